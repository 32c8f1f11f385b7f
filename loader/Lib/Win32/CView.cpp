/*
 * Ties a widget to a document: painting goes to OnDraw through a device context, and commands the
 * view does not handle fall to the document. SetDocument registers the view with its document, and
 * the destructor takes it out again.
 */
#include "Win32/CView.h"

#include <QPainter>

#include "Win32/CDC.h"
#include "Win32/CDocument.h"
#include "Win32/CMDIChildWnd.h"

CView::CView() { setObjectName("59648"); }  // AFX_IDW_PANE_FIRST

CView::~CView()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

void CView::SetDocument(CDocument* doc)
{
    // Setting the same document again must not remove and re-add the view.
    if (m_pDocument == doc)
        return;
    if (m_pDocument)
        m_pDocument->RemoveView(this);
    m_pDocument = doc;
    if (doc)
        doc->AddView(this);
}

CMDIChildWnd* CView::GetParentFrame() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* frame = dynamic_cast<CMDIChildWnd*>(w))
            return frame;
    return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, long, void*) { update(); }

void CView::OnDraw(CDC*) {}

void CView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Declared after the painter it draws with, so it is destroyed before it.
    CDC dc(&painter);
    OnDraw(&dc);
}

BOOL CView::OnCmdMsg(UINT id, int code, CCmdUI* ui)
{
    if (CCmdTarget::OnCmdMsg(id, code, ui))
        return TRUE;
    return m_pDocument ? m_pDocument->OnCmdMsg(id, code, ui) : FALSE;
}

BOOL CView::HasCommandHandler(UINT id) const
{
    return CCmdTarget::HasCommandHandler(id) || (m_pDocument && m_pDocument->HasCommandHandler(id));
}
