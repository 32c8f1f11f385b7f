/*
 * Creates, opens and closes the documents of one kind together with their windows.
 * OpenDocumentFile makes the document, then its frame and view, then fills the document as new or
 * from a path, and shows the frame last. The list holds plain pointers: AddDocument links both
 * sides, and a document's destructor takes it off the list again through RemoveDocument.
 */
#include "Win32/CDocTemplate.h"

#include <QFileInfo>
#include <algorithm>

#include "Win32/CDocument.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CView.h"
#include "Win32/CWinApp.h"

CDocTemplate::CDocTemplate(UINT resId, std::function<CDocument*()> makeDoc,
                           std::function<CMDIChildWnd*()> makeFrame, std::function<CView*()> makeView)
    : m_nIDResource(resId), m_makeDoc(std::move(makeDoc)), m_makeFrame(std::move(makeFrame)),
      m_makeView(std::move(makeView))
{
}

CDocTemplate::~CDocTemplate()
{
    // A copy, because each deleted document erases itself from m_docs during the loop.
    const std::vector<CDocument*> docs = m_docs;
    for (CDocument* doc : docs)
        delete doc;
}

void CDocTemplate::AddDocument(CDocument* doc)
{
    doc->m_pDocTemplate = this;
    m_docs.push_back(doc);
}

void CDocTemplate::RemoveDocument(CDocument* doc)
{
    std::erase(m_docs, doc);
    // A document that has meanwhile been given to another template keeps that link.
    if (doc->m_pDocTemplate == this)
        doc->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument()
{
    CDocument* doc = m_makeDoc ? m_makeDoc() : nullptr;
    if (doc)
        AddDocument(doc);
    return doc;
}

CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CMDIChildWnd*)
{
    CMDIChildWnd* frame = m_makeFrame ? m_makeFrame() : nullptr;
    if (!frame)
        return nullptr;
    // A frame that cannot load its resources is deleted here, so the caller gets either a loaded
    // frame or null.
    if (!frame->LoadFrame(m_nIDResource, doc)) {
        delete frame;
        return nullptr;
    }
    // The view is optional. It gets its document before the frame gets the view.
    if (CView* view = m_makeView ? m_makeView() : nullptr) {
        view->SetDocument(doc);
        frame->SetView(view);
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument* doc, BOOL makeVisible)
{
    frame->InitialUpdateFrame(doc, makeVisible);
}

std::string CDocTemplate::GetDocString(DocStringIndex index) const
{
    // Parts are separated by line feeds. With "\nPicture\n", part 0 is empty, part 1 runs from
    // position 1 to 8 and gives "Picture", and part 3 is past the end and gives an empty string.
    const std::string text = AfxLoadString(m_nIDResource);
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void CDocTemplate::SetDefaultTitle(CDocument* doc)
{
    std::string name = GetDocString(docName);
    if (name.empty())
        name = AfxLoadString(0xF003);
    // The counter goes up before use: a name of "Picture" gives "Picture1", then "Picture2".
    // Nothing here lowers it, so closing a document does not free its number.
    doc->SetTitle(name + std::to_string(++m_nUntitledCount));
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(const std::string& path, CDocument*& match)
{
    match = nullptr;
    // Paths are compared as plain text, so two spellings of one file do not match.
    for (CDocument* doc : m_docs)
        if (doc->GetPathName() == path) {
            match = doc;
            return yesAlreadyOpen;
        }
    return yesAttemptForeign;
}

CDocument* CDocTemplate::OpenDocumentFile(const std::string& path, BOOL makeVisible)
{
    CDocument* doc = CreateNewDocument();
    if (!doc) {
        AfxMessageBox(AfxLoadString(0xF104), MB_OK);
        return nullptr;
    }
    // Auto-deletion is off while the frame is made, so that a frame failing halfway cannot take
    // along the document, which is still used and, on failure, deleted below.
    const BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;
    CMDIChildWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        AfxMessageBox(AfxLoadString(0xF104), MB_OK);
        delete doc;
        return nullptr;
    }
    if (path.empty()) {
        SetDefaultTitle(doc);
        if (!makeVisible)
            doc->m_bEmbedded = TRUE;
        if (!doc->OnNewDocument()) {
            frame->DestroyFrame();
            return nullptr;
        }
    } else {
        if (!doc->OnOpenDocument(path)) {
            frame->DestroyFrame();
            return nullptr;
        }
        // Set only after a successful load, so a file that fails to open reaches neither the title
        // nor the recent files.
        doc->SetPathName(path);
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

BOOL CDocTemplate::SaveAllModified()
{
    // The first refusal or failed save stops the round; documents saved before it stay saved.
    for (CDocument* doc : std::vector<CDocument*>(m_docs))
        if (!doc->SaveModified())
            return FALSE;
    return TRUE;
}

void CDocTemplate::CloseAllDocuments()
{
    // Closing can delete the document and shrink m_docs, hence the copy. Nobody is asked about
    // changes here, so SaveAllModified has to come first.
    for (CDocument* doc : std::vector<CDocument*>(m_docs))
        doc->OnCloseDocument();
}
