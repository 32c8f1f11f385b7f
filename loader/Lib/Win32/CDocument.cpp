/*
 * Keeps a document's path, title and modified flag, and tells its views and their frames about
 * changes. Closing runs from the document to its frames and ends, when auto-deletion is on, with
 * the document deleting itself. Loading and saving fail in this base until a derived class
 * overrides them.
 */
#include "Win32/CDocument.h"

#include <QFileInfo>
#include <algorithm>

#include "Win32/AfxFormat.h"
#include "Win32/CDocTemplate.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CView.h"
#include "Win32/CWinApp.h"

CDocument::CDocument() = default;

CDocument::~CDocument()
{
    for (CView* view : m_views)
        view->SetDocument(nullptr);
    // Leaves the template's list, so that the template does not delete the document a second time.
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnNewDocument()
{
    // The title is not touched, as the template has set it before this call.
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const std::string&) { return FALSE; }

BOOL CDocument::OnSaveDocument(const std::string&) { return FALSE; }

void CDocument::OnCloseDocument()
{
    const BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;  // the frames must not delete it while they go
    // The frames are gathered before any is destroyed, since their views may leave m_views on the
    // way. A frame that holds two views is listed once and so destroyed once.
    std::vector<CMDIChildWnd*> frames;
    for (CView* view : m_views)
        if (CMDIChildWnd* frame = view->GetParentFrame())
            if (std::find(frames.begin(), frames.end(), frame) == frames.end())
                frames.push_back(frame);
    for (CMDIChildWnd* frame : frames)
        frame->DestroyFrame();
    m_bAutoDelete = autoDelete;
    // The object may be gone after this call, so callers must not use it again.
    if (m_bAutoDelete)
        delete this;
}

// Without a path this returns FALSE and asks for no name.
BOOL CDocument::DoFileSave() { return !m_strPathName.empty() && OnSaveDocument(m_strPathName); }

BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    // An untitled document is named by its title, a saved one by its file name alone:
    // "/tmp/cat.bmp" shows as "cat.bmp".
    std::string name = m_strPathName.empty()
                           ? m_strTitle
                           : QFileInfo(QString::fromStdString(m_strPathName)).fileName().toStdString();
    switch (AfxMessageBox(AfxFormatString1(AfxLoadString(0xF103), name), 0x3 | MB_ICONEXCLAMATION)) {
    case IDCANCEL: return FALSE;
    // A failed save counts as a refusal, so the document stays open with its changes.
    case IDYES: return DoFileSave();
    default: return TRUE;
    }
}

void CDocument::SetPathName(const std::string& path, BOOL addToMRU)
{
    m_strPathName = path;
    SetTitle(QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    if (addToMRU)
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(path);
}

void CDocument::SetTitle(const std::string& title)
{
    m_strTitle = title;
    for (CView* view : m_views)
        if (CMDIChildWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle();
}

void CDocument::AddView(CView* view)
{
    // Adding a view twice has no effect, so UpdateAllViews reaches it once.
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CDocument::RemoveView(CView* view) { std::erase(m_views, view); }

void CDocument::UpdateAllViews(CView* sender, long hint, void* object)
{
    // The sender is skipped, as the change came from it; a null sender updates every view.
    for (CView* view : m_views)
        if (view != sender)
            view->OnUpdate(sender, hint, object);
}
