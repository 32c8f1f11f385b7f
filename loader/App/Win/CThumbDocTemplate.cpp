/*
 * Builds thumbnail sheets as document, frame and view, and sees that the sheet's kind is set
 * before the frame loads, because the frame picks its icon by it. OpenSheetOfKind passes the kind
 * through m_nNextKind to CreateNewDocument, which stamps it on the new sheet. OpenThumbnails sets
 * it on the sheet directly, has CreateNewFrame copy it, and then fills the sheet from the ready
 * list.
 */
#include "CThumbDocTemplate.h"

#include "CThumbDoc.h"
#include "CThumbFrame.h"
#include "CThumbView.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

CThumbDocTemplate::CThumbDocTemplate()
    : CDocTemplate(0x82, [] { return new CThumbDoc; }, [] { return new CThumbFrame; },
                   [] { return new CThumbView; })
{
}

CMDIChildWnd* CThumbDocTemplate::CreateNewFrame(CDocument* doc, CMDIChildWnd* other)
{
    // The kind is copied into the frame before its window is loaded.
    auto* sheet = dynamic_cast<CThumbDoc*>(doc);
    auto* frame = new CThumbFrame;
    // A document that is no thumbnail sheet gives the frame the folder kind.
    frame->m_nKind = sheet ? sheet->m_nKind : 1;
    if (!frame->LoadFrame(m_nIDResource, doc)) {
        delete frame;
        return nullptr;
    }
    (void)other;
    auto* view = new CThumbView;
    view->SetDocument(doc);
    frame->SetView(view);
    return frame;
}

CDocument* CThumbDocTemplate::CreateNewDocument()
{
    CDocument* doc = CDocTemplate::CreateNewDocument();
    if (auto* sheet = dynamic_cast<CThumbDoc*>(doc))
        sheet->m_nKind = m_nNextKind;
    return doc;
}

CDocument* CThumbDocTemplate::OpenSheetOfKind(int kind, const std::string& path, BOOL makeVisible)
{
    m_nNextKind = kind;
    CDocument* doc = OpenDocumentFile(path, makeVisible);
    // Back to the folder kind, so that a later plain open does not inherit this caller's kind.
    m_nNextKind = 1;
    return doc;
}

CThumbDoc* CThumbDocTemplate::OpenThumbnails(std::vector<CQLThumbnail*>& list, int kind, BOOL makeVisible)
{
    CDocument* created = CreateNewDocument();
    auto* sheet = dynamic_cast<CThumbDoc*>(created);
    if (!sheet) {
        delete created;
        AfxMessageBox(AfxLoadString(0xF104), MB_OK);
        return nullptr;
    }
    // The kind reaches the frame (its icon) before the frame is made.
    sheet->m_nKind = kind;
    // Auto-delete is off while the frame is made, so that the sheet still exists for the delete
    // below if that fails.
    const BOOL autoDelete = sheet->m_bAutoDelete;
    sheet->m_bAutoDelete = FALSE;
    CMDIChildWnd* frame = CreateNewFrame(sheet, nullptr);
    sheet->m_bAutoDelete = autoDelete;
    if (!frame) {
        AfxMessageBox(AfxLoadString(0xF104), MB_OK);
        delete sheet;
        return nullptr;
    }
    if (!makeVisible)
        sheet->m_bEmbedded = TRUE;
    if (!sheet->InitFromThumbnails(list)) {
        frame->DestroyFrame();
        return nullptr;
    }
    InitialUpdateFrame(frame, sheet, makeVisible);
    return sheet;
}
