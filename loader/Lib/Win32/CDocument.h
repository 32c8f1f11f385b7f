#pragma once

#include <string>
#include <vector>

#include "Win32/CCmdTarget.h"

class CDocTemplate;
class CView;

// A document of the class library: path and title, the modified flag, its views, and the
// new/open/save/close steps that document classes override. Commands reach it after its
// active view.
class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;

    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const std::string& path);
    virtual BOOL OnSaveDocument(const std::string& path);
    // Closes the document's windows (and with the last one the document).
    virtual void OnCloseDocument();
    // Asks to save a modified document (Yes saves, No drops, Cancel keeps it open); false
    // keeps the document open.
    virtual BOOL SaveModified();
    virtual BOOL DoFileSave();

    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
    BOOL IsModified() const { return m_bModified; }
    virtual void SetPathName(const std::string& path, BOOL addToMRU = TRUE);
    const std::string& GetPathName() const { return m_strPathName; }
    virtual void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_strTitle; }

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return m_views; }
    void UpdateAllViews(CView* sender, long hint = 0, void* object = nullptr);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    BOOL m_bAutoDelete = TRUE;
    BOOL m_bEmbedded = FALSE;
    CDocTemplate* m_pDocTemplate = nullptr;

private:
    std::string m_strPathName;
    std::string m_strTitle;
    BOOL m_bModified = FALSE;
    std::vector<CView*> m_views;
};
