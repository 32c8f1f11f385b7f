/*
 * Shows the document's picture at a zoom held as the fraction m_nZoomNum/m_nZoomDen and fits the
 * child window and scroll bars to it. The picture rectangle and the selection are kept in picture
 * pixels; painting scales them by the zoom and shifts them by the scroll offset, while mouse
 * points go the other way through ToPicture. After a change of picture size or zoom, UpdateLayout
 * has to run before the views are refreshed, because painting, scrolling and mouse limits all read
 * m_rcPicture. A selection also drives a timer that moves the dots of its outline.
 */
#include "CPhotoView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>

#include "CMainFrame.h"
#include "WindowPlacement.h"
#include "CPhotoDoc.h"
#include "CPhotoFrame.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "ErrorReport.h"
#include "Util.h"
#include "Image/CImageException.h"
#include "Win32/CDC.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWndTimer.h"

namespace {
// One step of the outline's dots per tick; the dash pattern repeats after 8 steps, so a full round
// takes 1.6 s.
constexpr unsigned kMarqueeInterval = 200;  // ms
// Thickness of both bars in pixels; a visible bar takes this much from the view's other dimension.
constexpr int kScrollBar = 16;

// Right and bottom are exclusive: with left 0 and right 100, x = 99 is inside and x = 100 is not.
bool Contains(const RECT& r, QPoint p) { return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom; }
}  // namespace

CPhotoView::CPhotoView()
{
    setObjectName("CPhotoView");
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    m_pMarqueeTimer = std::make_unique<CWndTimer>(this, [this] { OnTimer(); });
    m_pHScroll = new QScrollBar(Qt::Horizontal, this);
    m_pVScroll = new QScrollBar(Qt::Vertical, this);
    m_pHScroll->hide();
    m_pVScroll->hide();
    // Scrolling only asks for a repaint; the new offset is read from the bar while painting.
    connect(m_pHScroll, &QScrollBar::valueChanged, this, [this] { update(); });
    connect(m_pVScroll, &QScrollBar::valueChanged, this, [this] { update(); });

    OnCommand(57634, [this] { OnEditCopy(); });
    OnUpdateCommand(57634, [this](CCmdUI* ui) { ui->Enable(HasSelection()); });
    OnCommand(57642, [this] { OnEditSelectAll(); });
    OnUpdateCommand(57642, [](CCmdUI* ui) { ui->Enable(TRUE); });
    OnCommand(32776, [this] { ClearSelection(true); });
    OnUpdateCommand(32776, [this](CCmdUI* ui) { ui->Enable(HasSelection()); });
    OnCommand(32774, [this] { OnRevert(); });
    OnUpdateCommand(32774, [this](CCmdUI* ui) { ui->Enable(GetDocument() && GetDocument()->IsModified()); });
    // Undo and redo share one rule because both swap with the same kept image; SetUndoMenuItem
    // decides which of the two the menu shows.
    auto canUndo = [this](CCmdUI* ui) { ui->Enable(Picture() && Picture()->m_pUndoImage); };
    OnCommand(57643, [this] { OnEditUndo(); });
    OnUpdateCommand(57643, canUndo);
    OnCommand(57644, [this] { OnEditRedo(); });
    OnUpdateCommand(57644, canUndo);
    OnCommand(57607, [this] { OnFilePrint(FALSE); });
    OnUpdateCommand(57607, [this](CCmdUI* ui) { ui->Enable(Picture() != nullptr); });
    OnCommand(57608, [this] { OnFilePrint(TRUE); });
    OnUpdateCommand(57608, [this](CCmdUI* ui) { ui->Enable(Picture() != nullptr); });
    OnCommand(32807, [this] { OnZoomIn(); });
    // The limits match those in the handlers: zooming in ends at 4/1, zooming out at 1/4.
    OnUpdateCommand(32807, [this](CCmdUI* ui) { ui->Enable(m_nZoomNum < 4); });
    OnCommand(32808, [this] { OnZoomOut(); });
    OnUpdateCommand(32808, [this](CCmdUI* ui) { ui->Enable(m_nZoomDen < 4); });
    RegisterEditCommands();
}

CPhotoView::~CPhotoView() { StopMarquee(); }

CPhotoDoc* CPhotoView::GetDocument() const { return dynamic_cast<CPhotoDoc*>(CView::GetDocument()); }

// Looked up anew at each use, so the view holds no pointer of its own that a change in the
// document could leave stale. Null without a document or a picture, which callers have to test.
CQLImage* CPhotoView::Picture() const
{
    const CPhotoDoc* doc = GetDocument();
    return doc ? doc->m_pImage : nullptr;
}

// Scales all four edges, as a selection needs. The division drops the fraction: at 1/3 an edge at
// 100 lands on 33.
RECT CPhotoView::ZoomRect(const RECT& r) const
{
    return RECT{r.left * m_nZoomNum / m_nZoomDen, r.top * m_nZoomNum / m_nZoomDen, r.right * m_nZoomNum / m_nZoomDen,
                r.bottom * m_nZoomNum / m_nZoomDen};
}

// Scales right and bottom only. For the picture rectangle, which starts at 0,0, this gives the
// zoomed width and height.
RECT CPhotoView::ZoomRectSize(const RECT& r) const
{
    return RECT{r.left, r.top, r.right * m_nZoomNum / m_nZoomDen, r.bottom * m_nZoomNum / m_nZoomDen};
}

QPoint CPhotoView::ScrollOffset() const
{
    return QPoint(m_pHScroll->isVisible() ? m_pHScroll->value() : 0, m_pVScroll->isVisible() ? m_pVScroll->value() : 0);
}

RECT CPhotoView::DisplayedPicture() const
{
    RECT r = ZoomRect(m_rcPicture);
    const QPoint o = ScrollOffset();
    return RECT{r.left - o.x(), r.top - o.y(), r.right - o.x(), r.bottom - o.y()};
}

// Undoes painting in reverse order: the scroll offset is added first, then the zoom is divided
// out. At zoom 2/1 with the bar at 30, client x 11 becomes 41 and then picture column 20.
QPoint CPhotoView::ToPicture(QPoint client) const
{
    const QPoint d = client + ScrollOffset();
    return QPoint(d.x() * m_nZoomDen / m_nZoomNum, d.y() * m_nZoomDen / m_nZoomNum);
}

// A rectangle without width or without height counts as no selection.
bool CPhotoView::HasSelection() const
{
    return m_rcSelection.right != m_rcSelection.left && m_rcSelection.bottom != m_rcSelection.top;
}

RECT CPhotoView::GetSelectionOrPicture() const { return HasSelection() ? m_rcSelection : m_rcPicture; }

void CPhotoView::OnInitialUpdate()
{
    if (Picture()) {
        UpdateLayout();
        if (CPhotoDoc* doc = GetDocument())
            doc->UpdateTitle(m_nZoomNum, m_nZoomDen);
    }
    if (CMDIChildWnd* frame = GetParentFrame())
        if (QMdiSubWindow* sub = frame->SubWindow())
            connect(sub, &QMdiSubWindow::windowStateChanged, this,
                    [this, frame](Qt::WindowStates before, Qt::WindowStates now) {
                        // The signal also comes for other state changes, so only a flip of the
                        // maximised bit reapplies the limit: lifted when maximised, put back when
                        // restored.
                        if ((before & Qt::WindowMaximized) != (now & Qt::WindowMaximized))
                            if (auto* photo = dynamic_cast<CPhotoFrame*>(frame))
                                photo->ApplyMaxClientSize();
                        // Activation reaches the view through the same signal and starts or stops
                        // the moving outline.
                        if ((before & Qt::WindowActive) != (now & Qt::WindowActive))
                            OnActivateView((now & Qt::WindowActive) != 0);
                    });
    CView::OnInitialUpdate();
}

// Rereads the picture's size and fits the window to the zoomed result. A 300 by 200 picture at 2/1
// needs 600 by 400; with a border of 4 and a title bar of 24 the window becomes 608 by 428, if the
// title and the main window allow it.
void CPhotoView::UpdateLayout()
{
    int w = 0, h = 0;
    if (CQLImage* picture = Picture())
        picture->GetSize(&w, &h);
    m_rcPicture = RECT{0, 0, w, h};
    const RECT total = ZoomRectSize(m_rcPicture);
    const int tw = total.right, th = total.bottom;
    // Needed here for the early returns below, where the window keeps its size but the picture's
    // extent may have changed.
    UpdateScrollBars();
    auto* frame = dynamic_cast<CPhotoFrame*>(GetParentFrame());
    if (!frame)
        return;
    QMdiSubWindow* sub = frame->SubWindow();
    // The sub-window's title bar and borders around the frame.
    const int border = sub ? sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub) : 0;
    // Never narrower than its title bar needs to show the title whole: a smaller picture sits
    // at the window's top-left corner on the window colour, as in a maximised window.
    const int titled = sub ? zel::forms::mdiWidthForTitle(sub) - 2 * border : 0;
    frame->SetMaxClientSize(std::max(tw, titled), th);
    if (!sub || sub->isMaximized())
        return;
    // The window fits the picture, pulled back where it would leave the main window's client
    // area (less the status bar).
    const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
    int fw = std::max(tw, titled) + 2 * border, fh = th + title + border;
    if (QMdiArea* area = sub->mdiArea()) {
        const QRect client = area->viewport()->rect();
        // Only the room right of and below the window's present position counts: in an area 800
        // wide, a window at x = 300 gets at most 500.
        fw = std::min(fw, client.width() - sub->x());
        fh = std::min(fh, client.height() - sub->y());
    }
    // The limit is lifted during the resize and put back afterwards, since the minimum of 80 by 60
    // can exceed what a tiny picture allows.
    frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    sub->resize(std::max(fw, 80), std::max(fh, 60));
    // Read back from the window after the resize; KeepTitleWhole compares against it to tell a
    // fitted width from one the user dragged.
    m_nFittedWidth = sub->width();
    frame->ApplyMaxClientSize();
    UpdateScrollBars();
}

void CPhotoView::KeepTitleWhole()
{
    auto* frame = dynamic_cast<CPhotoFrame*>(GetParentFrame());
    QMdiSubWindow* sub = frame ? frame->SubWindow() : nullptr;
    // In these states the window's width is not its normal width, so there is nothing useful to
    // compare or change.
    if (!sub || !sub->isVisible() || sub->isMaximized() || sub->isMinimized())
        return;
    const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
    const int tw = ZoomRectSize(m_rcPicture).right;
    // A window as the layout fitted it is fitted again (it may narrow with its title); a width
    // the user chose only grows.
    const bool fitted = sub->width() == m_nFittedWidth;
    // With a picture 200 wide, a border of 4 and a title needing 250, a fitted window 300 wide
    // goes to 250, the larger of 250 and 208. Had the user chosen those 300, they would stay.
    int wanted = std::max(zel::forms::mdiWidthForTitle(sub), fitted ? tw + 2 * border : sub->width());
    if (QMdiArea* area = sub->mdiArea())
        wanted = std::min(wanted, area->viewport()->width() - sub->x());
    wanted = std::max(wanted, 80);
    if (wanted == sub->width())
        return;
    // The frame's width limit has to follow the new window width, or the wider title would not get
    // its room; the height limit stays as it was.
    frame->SetMaxClientSize(std::max(tw, wanted - 2 * border), frame->m_sizeMaxClient.height());
    frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    sub->resize(wanted, sub->height());
    frame->ApplyMaxClientSize();
    // A width that began as the user's choice is not recorded, so it goes on counting as the
    // user's.
    if (fitted)
        m_nFittedWidth = sub->width();
    UpdateScrollBars();
}

// Decides which bars are needed and sets their place and range. One bar can call for the other: in
// a 100 by 100 view a 90 by 150 picture needs the vertical bar, which leaves 84 columns for 90, so
// the horizontal one appears too.
void CPhotoView::UpdateScrollBars()
{
    const RECT total = ZoomRectSize(m_rcPicture);
    bool needH = total.right > width(), needV = total.bottom > height();
    needH = needH || (needV && total.right > width() - kScrollBar);
    needV = needV || (needH && total.bottom > height() - kScrollBar);
    const int vw = width() - (needV ? kScrollBar : 0), vh = height() - (needH ? kScrollBar : 0);
    m_pHScroll->setVisible(needH);
    m_pVScroll->setVisible(needV);
    m_pHScroll->setGeometry(0, height() - kScrollBar, vw, kScrollBar);
    m_pVScroll->setGeometry(width() - kScrollBar, 0, kScrollBar, vh);
    // The range ends where the picture's far edge meets the view's edge: 150 rows in 84 visible
    // ones give 0 to 66.
    m_pHScroll->setRange(0, std::max(0, int(total.right) - vw));
    m_pHScroll->setPageStep(std::max(1, vw));
    m_pVScroll->setRange(0, std::max(0, int(total.bottom) - vh));
    m_pVScroll->setPageStep(std::max(1, vh));
}

void CPhotoView::showEvent(QShowEvent* event)
{
    CView::showEvent(event);
    // The window is sized to the picture once it is on the screen (the MDI area gives a new
    // window a size of its own when it first shows it).
    if (!m_bShownOnce && Picture()) {
        // Done for the first show only, so a window hidden and shown again keeps the size it had.
        m_bShownOnce = true;
        UpdateLayout();
    }
}

void CPhotoView::resizeEvent(QResizeEvent* event)
{
    CView::resizeEvent(event);
    // Only the bars follow a resize. Calling UpdateLayout here would size the window again from
    // within its own resize and undo what the user dragged.
    UpdateScrollBars();
}

void CPhotoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Outside the picture: the window colour (the picture area is not erased).
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // The background is filled before the shift, in client coordinates; after it OnDraw can work
    // as if nothing were scrolled, with the picture's corner at 0,0.
    const QPoint o = ScrollOffset();
    painter.translate(-o);
    CDC dc(&painter);
    OnDraw(&dc);
}

void CPhotoView::OnDraw(CDC* dc)
{
    CQLImage* picture = Picture();
    if (picture && !m_bDrawFailed) {
        RECT dest = ZoomRectSize(m_rcPicture);
        try {
            // Thrown inside the try so that the handler below reports it like any other failure.
            if (!picture->Draw(dc, &dest, FALSE, FALSE) && GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
                AfxThrowMemoryException();  // a band of the picture could not be made
        } catch (CImageException* e) {
            CExceptionHolder hold(e);
            // Set before the message box opens, because the box can cause another paint, which
            // would otherwise fail and report again.
            m_bDrawFailed = true;
            ReportImageError(*e);
        } catch (CException* e) {
            CExceptionHolder hold(e);
            m_bDrawFailed = true;
            e->ReportError();
        }
    }
    if (HasSelection() && dc->GetPainter())
        DrawMarquee(*dc->GetPainter());
}

void CPhotoView::DrawMarquee(QPainter& painter)
{
    const RECT r = ZoomRect(m_rcSelection);
    // The selection's right and bottom are exclusive, so the outline runs on the last pixels
    // inside it.
    const int right = r.right - 1, bottom = r.bottom - 1;
    // The phases are zoomed coordinates. After a new selection or another zoom they may lie
    // outside the outline and then start again from its left and bottom edges.
    if (m_nMarqueePhaseX < r.left || m_nMarqueePhaseX > right)
        m_nMarqueePhaseX = r.left;
    if (m_nMarqueePhaseY < r.top || m_nMarqueePhaseY > bottom)
        m_nMarqueePhaseY = bottom;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // White under black dots: the dots travel with the phase.
    painter.setPen(QPen(Qt::white, 0));
    painter.drawRect(QRect(QPoint(r.left, r.top), QPoint(right, bottom)));
    QPen dots(Qt::black, 0, Qt::CustomDashLine);
    dots.setDashPattern({4, 4});
    // A falling offset moves the dots to the right: phase r.left gives 8, three ticks later it is
    // 5. On the vertical sides the offset grows instead, which moves the dots up.
    dots.setDashOffset(8 - (m_nMarqueePhaseX - r.left));
    painter.setPen(dots);
    painter.drawLine(r.left, r.top, right, r.top);
    painter.drawLine(r.left, bottom, right, bottom);
    dots.setDashOffset(bottom - m_nMarqueePhaseY);
    painter.setPen(dots);
    painter.drawLine(r.left, r.top, r.left, bottom);
    painter.drawLine(right, r.top, right, bottom);
    painter.restore();
}

void CPhotoView::OnTimer()
{
    if (!HasSelection())
        return;
    const RECT r = ZoomRect(m_rcSelection);
    const int right = r.right - 1, bottom = r.bottom - 1;
    // Runs through at most 8 positions and starts over. A selection only 3 pixels wide at 10 wraps
    // sooner: 10, 11, 12, then 10 again.
    m_nMarqueePhaseX = (m_nMarqueePhaseX < right && m_nMarqueePhaseX < r.left + 7) ? m_nMarqueePhaseX + 1 : r.left;
    m_nMarqueePhaseY = (m_nMarqueePhaseY > r.top && m_nMarqueePhaseY > bottom - 7) ? m_nMarqueePhaseY - 1 : bottom;
    const RECT d = DisplayedPicture();
    const QRect outline(r.left + d.left, r.top + d.top, r.right - r.left, r.bottom - r.top);
    // Repaints a ring two pixels thick around the edge, so a tick does not redraw the whole inside
    // of the selection.
    update(QRegion(outline.adjusted(-1, -1, 1, 1)).subtracted(QRegion(outline.adjusted(1, 1, -1, -1))));
}

bool CPhotoView::MarqueeRunning() const { return m_pMarqueeTimer->IsRunning(); }

// Does nothing when already running or without a selection, so callers need not test first.
void CPhotoView::StartMarquee()
{
    if (!m_pMarqueeTimer->IsRunning() && HasSelection())
        m_pMarqueeTimer->Start(kMarqueeInterval);
}

void CPhotoView::StopMarquee()
{
    if (m_pMarqueeTimer)
        m_pMarqueeTimer->Stop();
}

void CPhotoView::ClearSelection(bool invalidate)
{
    StopMarquee();
    // The old outline has to be worked out before the rectangle is emptied. Callers that refresh
    // the whole view anyway pass false.
    if (invalidate && HasSelection()) {
        const RECT z = ZoomRect(m_rcSelection);
        const QPoint o = ScrollOffset();
        const QRect outline(z.left - o.x(), z.top - o.y(), z.right - z.left, z.bottom - z.top);
        update(QRegion(outline.adjusted(-1, -1, 1, 1)).subtracted(QRegion(outline.adjusted(1, 1, -1, -1))));
    }
    m_rcSelection = RECT{};
}

void CPhotoView::OnActivateView(bool activate)
{
    m_bActive = activate;
    if (activate) {
        StartMarquee();
        SelectForegroundPalette();
    } else {
        StopMarquee();
    }
}

void CPhotoView::mousePressEvent(QMouseEvent* event)
{
    CView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Any left press drops the old selection, so a click beside the picture simply deselects.
    ClearSelection(true);
    const RECT shown = DisplayedPicture();
    // The tracker works in client coordinates, hence the bound is the picture as shown, with zoom
    // and scroll applied.
    m_tracker.m_rectBound = shown;
    const QPoint at = event->position().toPoint();
    if (!Contains(shown, at))
        return;
    m_tracker.BeginRubberBand(at);
    m_bTracking = true;
}

void CPhotoView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bTracking)
        return;
    m_tracker.TrackTo(event->position().toPoint());
    // The band as it is now, in picture pixels.
    const RECT n = m_tracker.NormalizedRect();
    // Both corners are rounded down to whole picture pixels: at 4/1 a band from 10 to 30 selects
    // columns 2 to 7, with 7 exclusive. A band from 9 to 11 gives 2 to 2, which is empty.
    const QPoint a = ToPicture(QPoint(n.left, n.top)), b = ToPicture(QPoint(n.right, n.bottom));
    m_rcSelection = RECT{a.x(), a.y(), b.x(), b.y()};
    update();
}

void CPhotoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bTracking)
        return;
    m_bTracking = false;
    m_tracker.TrackTo(event->position().toPoint());
    const RECT n = m_tracker.NormalizedRect();
    const QPoint a = ToPicture(QPoint(n.left, n.top)), b = ToPicture(QPoint(n.right, n.bottom));
    m_rcSelection = RECT{a.x(), a.y(), b.x(), b.y()};
    // A plain click or a band too thin for one pixel leaves a flat rectangle; it is cleared
    // completely so that no stray coordinates stay behind.
    if (!HasSelection())
        m_rcSelection = RECT{};
    StartMarquee();
    update();
}

void CPhotoView::AfterPictureChange()
{
    // The layout comes first, so the refreshed views already use the new picture's size.
    UpdateLayout();
    if (CPhotoDoc* doc = GetDocument())
        doc->UpdateAllViews(nullptr);
    SelectForegroundPalette();
}

// Steps through 1/4, 1/3, 1/2, 1/1, 2/1, 3/1, 4/1. One side of the fraction is always 1: below 1/1
// the denominator shrinks (1/3 to 1/2), from 1/1 on the numerator grows.
void CPhotoView::OnZoomIn()
{
    if (m_nZoomDen < 2) {
        m_nZoomNum = std::min(m_nZoomNum + 1, 4);
        m_nZoomDen = 1;
    } else {
        m_nZoomNum = 1;
        m_nZoomDen = std::max(m_nZoomDen - 1, 1);
    }
    CPhotoDoc* doc = GetDocument();
    // The title is set before the layout because the window's width depends on the title's length.
    if (doc)
        doc->UpdateTitle(m_nZoomNum, m_nZoomDen);
    UpdateLayout();
    if (doc) {
        doc->UpdateAllViews(nullptr);
        doc->RefreshInfoDlg(FALSE);
    }
}

// The same steps downwards: 2/1 goes to 1/1, and from there the denominator grows to 1/2 and on to
// 1/4.
void CPhotoView::OnZoomOut()
{
    if (m_nZoomNum < 2) {
        m_nZoomDen = std::min(m_nZoomDen + 1, 4);
        m_nZoomNum = 1;
    } else {
        m_nZoomDen = 1;
        m_nZoomNum = std::max(m_nZoomNum - 1, 1);
    }
    CPhotoDoc* doc = GetDocument();
    if (doc)
        doc->UpdateTitle(m_nZoomNum, m_nZoomDen);
    UpdateLayout();
    if (doc) {
        doc->UpdateAllViews(nullptr);
        doc->RefreshInfoDlg(FALSE);
    }
}

// The menu has one place for both commands; true puts Undo there, false Redo. Without an MDI main
// frame nothing happens.
void CPhotoView::SetUndoMenuItem(bool undo)
{
    CQLApp* app = QLGetApp();
    auto* frame = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    if (!frame)
        return;
    if (undo)
        frame->ReplaceMenuItem(57644, 57643, QString::fromStdString(AfxLoadString(0x8b)));
    else
        frame->ReplaceMenuItem(57643, 57644, QString::fromStdString(AfxLoadString(0x8c)));
}

void CPhotoView::OnEditUndo()
{
    CQLImage* picture = Picture();
    if (!picture)
        return;
    picture->SwapUndo();
    // The swapped-in picture may have another size, so the selection goes before the layout.
    // Clearing m_bDrawFailed lets this picture be drawn even if the last one failed.
    ClearSelection(false);
    m_bDrawFailed = false;
    AfterPictureChange();
    SetUndoMenuItem(false);
    if (CPhotoDoc* doc = GetDocument())
        doc->RefreshInfoDlg(FALSE);
}

void CPhotoView::OnEditRedo()
{
    CQLImage* picture = Picture();
    if (!picture)
        return;
    // The same swap as in undo, since only one other image is kept; just the menu item turns the
    // other way.
    picture->SwapUndo();
    ClearSelection(false);
    m_bDrawFailed = false;
    AfterPictureChange();
    SetUndoMenuItem(true);
    if (CPhotoDoc* doc = GetDocument())
        doc->RefreshInfoDlg(FALSE);
}

void CPhotoView::OnRevert()
{
    if (!AskYesNo(0x12f))
        return;
    CQLImage* picture = Picture();
    if (!picture)
        return;
    ClearSelection(false);
    picture->Reload();
    ClearSelection(false);
    m_bDrawFailed = false;
    UpdateLayout();
    CPhotoDoc* doc = GetDocument();
    if (doc) {
        doc->UpdateAllViews(nullptr);
        // After the reload a picture from a memory stream still counts as modified, any other as
        // unchanged.
        doc->SetModifiedFlag(picture->IsMemoryStream() ? TRUE : FALSE);
    }
    SelectForegroundPalette();
    if (doc)
        doc->RefreshInfoDlg(TRUE);
}

void CPhotoView::OnEditSelectAll()
{
    ClearSelection(true);
    // Kept in picture pixels, so it still covers the whole picture after a zoom. Without a picture
    // it is empty and the timer does not start.
    m_rcSelection = m_rcPicture;
    StartMarquee();
    update();
}

void CPhotoView::OnEditCopy()
{
    CQLImage* picture = Picture();
    if (!picture)
        return;
    // The rectangle is in picture pixels, so the copy has the picture's own resolution at any
    // zoom; without a selection the whole picture is copied.
    const RECT r = GetSelectionOrPicture();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        ShowMessage(0x19a);
        return;
    }
    try {
        const QImage bitmap = picture->CreateBitmap(ImageRect{r.left, r.top, r.right, r.bottom});
        if (bitmap.isNull()) {
            ShowMessage(0x19b);
            return;
        }
        clipboard->setImage(bitmap);
    } catch (CImageException* e) {
        CExceptionHolder hold(e);
        ReportImageError(*e);
    } catch (CException* e) {
        CExceptionHolder hold(e);
        e->ReportError();
    }
}
