#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Win32/CCmdTarget.h"

class CDocument;
class CMDIChildWnd;
class CView;

// A multiple-document template of the class library: the resource number of its windows
// (menu, icon, document string), and makers of its document, frame and view classes. It
// keeps its open documents in order and counts untitled ones.
class CDocTemplate : public CCmdTarget {
public:
    enum Confidence { noAttempt = 0, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign,
                      yesAttemptNative, yesAlreadyOpen };
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId,
                          regFileTypeName };

    CDocTemplate(UINT resId, std::function<CDocument*()> makeDoc,
                 std::function<CMDIChildWnd*()> makeFrame, std::function<CView*()> makeView);
    ~CDocTemplate() override;

    virtual CDocument* OpenDocumentFile(const std::string& path, BOOL makeVisible = TRUE);
    virtual Confidence MatchDocType(const std::string& path, CDocument*& match);
    virtual CDocument* CreateNewDocument();
    virtual CMDIChildWnd* CreateNewFrame(CDocument* doc, CMDIChildWnd* other);
    virtual void InitialUpdateFrame(CMDIChildWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
    // Part n of the template's document string ("\nPicture\n...").
    std::string GetDocString(DocStringIndex index) const;
    void SetDefaultTitle(CDocument* doc);

    void AddDocument(CDocument* doc);
    void RemoveDocument(CDocument* doc);
    const std::vector<CDocument*>& Documents() const { return m_docs; }
    BOOL SaveAllModified();
    void CloseAllDocuments();
    UINT ResourceId() const { return m_nIDResource; }

    UINT m_nUntitledCount = 0;

protected:
    UINT m_nIDResource;
    std::function<CDocument*()> m_makeDoc;
    std::function<CMDIChildWnd*()> m_makeFrame;
    std::function<CView*()> m_makeView;

private:
    std::vector<CDocument*> m_docs;
};

using CMultiDocTemplate = CDocTemplate;
