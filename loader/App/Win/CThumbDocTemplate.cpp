#include "CThumbDocTemplate.h"

#include "CThumbDoc.h"
#include "CThumbFrame.h"
#include "CThumbView.h"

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
    m_nNextKind = 1;
    return doc;
}
