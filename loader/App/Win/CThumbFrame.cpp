#include "CThumbFrame.h"

#include <QIcon>
#include <QMdiArea>
#include <QPixmap>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "CQLApp.h"
#include "CThumbDoc.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CView.h"

POINT g_ptDefaultChild{0, 0};

namespace {

// The frame of the first view of a sheet of that kind; a sheet without views counts as none.
CThumbFrame* SheetFrame(int kind, const CThumbFrame* self)
{
    CQLApp* app = QLGetApp();
    CThumbDoc* sheet = app ? app->FindThumbDoc(kind) : nullptr;
    if (!sheet || sheet->Views().empty())
        return nullptr;
    auto* frame = dynamic_cast<CThumbFrame*>(sheet->Views().front()->GetParentFrame());
    return frame == self ? nullptr : frame;
}

}  // namespace

QPoint CThumbFrame::PreCreateWindow(QPoint requested)
{
    if (!(g_ptDefaultChild.x > 0 || g_ptDefaultChild.y > 0) && requested.x() > 0 && requested.y() > 0)
        g_ptDefaultChild = POINT{requested.x(), requested.y()};
    CThumbFrame* other = SheetFrame(1, this);
    if (!other)
        other = SheetFrame(0, this);
    if (!other || other->m_nCascade == 2)
        return QPoint(0, 0);
    m_nCascade = other->m_nCascade + 1;
    if (g_ptDefaultChild.x > 0 && g_ptDefaultChild.y > 0)
        return QPoint(g_ptDefaultChild.x, g_ptDefaultChild.y);
    return QPoint(-1, -1);
}

BOOL CThumbFrame::LoadFrame(UINT resId, CDocument* doc)
{
    // The creation asks for no position of its own: the client area places the frame.
    const QPoint at = PreCreateWindow(QPoint(0, 0));
    if (!CMDIChildWnd::LoadFrame(resId, doc))
        return FALSE;
    if (const CResourceLibrary* lib = AfxGetResourceLibrary()) {
        const QImage icon = lib->LoadIconImage(IconId(), 16);
        if (!icon.isNull())
            SubWindow()->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    }
    if (at.x() >= 0 && at.y() >= 0)
        SubWindow()->move(at);
    return TRUE;
}

QSize CThumbFrame::MinTrackSize() const
{
    CView* view = GetActiveView();
    if (!view)
        return QSize();
    // The view's window for a client area of 136 x 128: its scroll bars and edges around it.
    QSize viewSize(136, 128);
    if (auto* scroll = view->findChild<QScrollArea*>()) {
        viewSize += QSize(scroll->verticalScrollBar()->sizeHint().width(),
                          scroll->horizontalScrollBar()->sizeHint().height());
        viewSize += QSize(2 * scroll->frameWidth(), 2 * scroll->frameWidth());
    }
    // Plus what the frame puts around its client area.
    QSize frame = viewSize + (size() - view->size());
    if (QMdiSubWindow* sub = SubWindow())
        frame += sub->size() - size();
    return frame;
}

void CThumbFrame::UpdateMinimumSize()
{
    const QSize min = MinTrackSize();
    if (min.isValid() && SubWindow())
        SubWindow()->setMinimumSize(min);
}

void CThumbFrame::showEvent(QShowEvent* event)
{
    CMDIChildWnd::showEvent(event);
    UpdateMinimumSize();
}

void CThumbFrame::resizeEvent(QResizeEvent* event)
{
    CMDIChildWnd::resizeEvent(event);
    if (isVisible())
        UpdateMinimumSize();
}
