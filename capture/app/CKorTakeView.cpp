/*
 * Shows the document's pictures in a scrolling area and turns mouse, menu and timer events into
 * calls on the document. It has two states: one series picture with its information panel beside
 * or below it, or the focus samples as a row of crops above a reduced sample with a movable
 * square. Rectangles are kept in content coordinates; painting subtracts the scroll offsets m_x
 * and m_y, and mouse handlers add them. The document reports changes through OnUpdate, and most
 * handlers then rebuild the panel, update the scroll bars and repaint, in that order, because the
 * content size includes the panel.
 */
#include "app/CKorTakeView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include <new>

#include "FormsRuntime.h"
#include "app/CAboutDlg.h"
#include "app/CBatteryWarningDlg.h"
#include "app/CCapturePropertiesDlg.h"
#include "app/CClockTimer.h"
#include "app/CCompactInfoBitmap.h"
#include "app/CFocusSample.h"
#include "app/CInfoBitmap.h"
#include "app/CKorTakeDoc.h"
#include "app/CMainFrame.h"
#include "app/CRegKeyHolder.h"
#include "app/CSeriesPicture.h"
#include "app/CameraDialogs.h"
#include "app/CameraToolViewAdapter.h"
#include "app/CreateCamera.h"
#include "app/DravikCommands.h"
#include "app/DravikDialogHooks.h"
#include "app/ShowHelp.h"
#include "camera/CCamera.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"
#include "errors/_w32_error.h"
#include "pictures/CPictureInfo.h"

namespace dravik {

namespace {

// Drawn between the crops and the reduced sample. Its wrapped height decides where the sample
// starts, so a longer text moves the sample down.
constexpr char kInstructions[] =
    "Move square in the center of the sample picture below to the desired area and compare the samples above. Then "
    "double-click on the best sample to take the actual picture, or repeat adjusting focus narrowing focus range.";

// Qt keeps override cursors on a stack, so these objects may nest, and the destructor restores the
// cursor on early returns and exceptions too.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CKorTakeView::CKorTakeView(CKorTakeDoc* doc, CMainFrame* frame)
    : QAbstractScrollArea(frame), m_doc(doc), m_frame(frame) {
    setObjectName(QStringLiteral("CKorTakeView"));
    viewport()->setObjectName(QStringLiteral("CKorTakeViewport"));
    // Qt does not clear the background for an opaque widget, so paintEvent must cover the whole
    // exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // when it passes over the square.
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // Both timers are only created here; OnInitialUpdate starts the first, and its handler starts
    // the battery timer.
    m_connectionTimer = new CClockTimer(this, [this] { OnConnectionTimer(); });
    m_batteryTimer = new CClockTimer(this, [this] { OnBatteryTimer(); });
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setPageStep(25);
    verticalScrollBar()->setPageStep(25);
    m_toolView = std::make_unique<CCameraToolViewAdapter>(this);
}

// The modeless dialog goes before the adapter it talks to.
CKorTakeView::~CKorTakeView() { m_captureProperties.reset(); }

ICameraToolView& CKorTakeView::ToolView() { return *m_toolView; }

// Leaves m_captureProperties null, which OnTakePicture tests before it touches the dialog.
void CKorTakeView::OnCapturePropertiesClosed() { m_captureProperties.reset(); }

// Null when m_current is -1 or lies past the end, as it can for a moment after the document has
// dropped pictures. The picture still belongs to the document.
CSeriesPicture* CKorTakeView::Current() const {
    const auto& series = m_doc->Series();
    return m_current >= 0 && m_current < static_cast<int>(series.size()) ? series[m_current] : nullptr;
}

// Both parts are needed: the document can gain its first sample before m_sample exists, and can
// lose its samples while m_sample is still held.
bool CKorTakeView::InSampleMode() const { return m_sample && !m_doc->FocusSamples().empty(); }

QRect CKorTakeView::PictureRect() const {
    CSeriesPicture* item = Current();
    if (!item) return {};
    return QRect(0, 0, item->GetWidth(), item->GetHeight());
}

// A picture taller than wide has the panel on its right, any other has it below: 480x640 puts the
// panel at x 480, 640x480 at y 480. A square picture counts as wide. RebuildPanel chooses the kind
// of panel by the same test, so change both together.
QRect CKorTakeView::PanelRect() const {
    CSeriesPicture* item = Current();
    if (!item || !m_panel) return {};
    const int w = item->GetWidth(), h = item->GetHeight();
    if (w < h) return QRect(w, 0, m_panel->GetWidth(), m_panel->GetHeight());
    return QRect(0, h, m_panel->GetWidth(), m_panel->GetHeight());
}

QRect CKorTakeView::SampleRect() const {
    if (!m_sample) return {};
    return QRect(0, m_sampleTop, m_sample->GetWidth(), m_sample->GetHeight());
}

QSize CKorTakeView::ContentSize() const {
    if (InSampleMode()) {
        const int n = static_cast<int>(m_doc->FocusSamples().size());
        // Crops are 100 wide with a gap of 2, and the last has no gap after it: three crops need
        // 102 * 3 - 2 = 304.
        const int width = std::max(102 * n - 2, m_sample->GetWidth());
        return QSize(width, m_sampleTop + m_sample->GetHeight());
    }
    CSeriesPicture* item = Current();
    if (!item) return {};
    const QRect picture = PictureRect(), panel = PanelRect();
    // With the panel at the side the widths add up and the larger height counts; with the panel
    // below it is the other way round.
    if (picture.width() < picture.height())
        return QSize(picture.width() + panel.width(), std::max(picture.height(), panel.height()));
    return QSize(std::max(picture.width(), panel.width()), picture.height() + panel.height());
}

void CKorTakeView::OnInitialUpdate() {
    // A second call must not restart the connection timer or drop the current picture.
    if (m_initialUpdateDone) return;
    m_initialUpdateDone = true;
    WaitCursor wait;
    // The camera check waits for the timer, so this method returns without waiting for the camera.
    m_connectionTimer->Start(10);
    m_current = -1;
    // The starting reduction is the one ID_ZOOM_25 selects.
    m_reduction = 4;
    ResetScroll();
}

void CKorTakeView::OnConnectionTimer() {
    WaitCursor wait;
    // Stopped before the camera check, which makes this a single run: camera calls can pump
    // messages, and a running timer could enter here again.
    m_connectionTimer->Stop();
    m_doc->CheckCamera();
    if (!IsBatteryWarningSuppressed()) m_batteryTimer->Start(60000);
}

// Each check arms the next one only when CheckBattery returns true; a false result ends the
// polling. The timer is stopped during the check, so checks cannot overlap.
void CKorTakeView::OnBatteryTimer() {
    m_batteryTimer->Stop();
    if (m_doc->CheckBattery()) m_batteryTimer->Start(60000);
}

void CKorTakeView::ResetScroll() {
    // setValue calls scrollContentsBy at once. The flag makes it repaint everything instead of
    // shifting old pixels that do not belong to the content about to be shown.
    m_resetting = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    m_resetting = false;
    m_x = m_y = 0;
}

// Call this after anything that changes ContentSize. Content 1280 wide in a window 800 wide gives
// a range of 0 to 480; content that fits, or none, gives 0 to 0.
void CKorTakeView::UpdateScrollBars() {
    const QSize content = ContentSize();
    const QSize window = viewport()->size();
    const int overX = content.isEmpty() ? 0 : content.width() - window.width();
    const int overY = content.isEmpty() ? 0 : content.height() - window.height();
    // The bars run from 0 to the overflow with a page of 25; a bar without overflow hides.
    horizontalScrollBar()->setRange(0, std::max(0, overX));
    verticalScrollBar()->setRange(0, std::max(0, overY));
    // A smaller range can have pulled the bar values back, so the offsets are read again.
    m_x = horizontalScrollBar()->value();
    m_y = verticalScrollBar()->value();
}

// Qt calls this when a bar's value changes. The offsets must be taken over before any painting,
// since paintEvent and the mouse handlers place everything by them.
void CKorTakeView::scrollContentsBy(int dx, int dy) {
    m_x = horizontalScrollBar()->value();
    m_y = verticalScrollBar()->value();
    if (m_resetting) {
        viewport()->update();
        return;
    }
    // The contents move; only the uncovered strip is painted again.
    viewport()->scroll(dx, dy);
}

void CKorTakeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QPoint before(m_x, m_y);
    UpdateScrollBars();
    // A larger window can leave less to scroll and so move the offsets; then the whole picture
    // lies elsewhere and the newly exposed edge is not enough.
    if (QPoint(m_x, m_y) != before) viewport()->update();
}

void CKorTakeView::RebuildPanel() {
    // The old panel goes first, so that a failure below leaves no panel rather than one describing
    // another picture.
    m_panel.reset();
    CSeriesPicture* item = Current();
    if (!item) return;
    try {
        if (item->GetWidth() < item->GetHeight())
            m_panel = std::make_unique<CInfoBitmap>(viewport(), *item);
        else
            m_panel = std::make_unique<CCompactInfoBitmap>(viewport(), *item);
    } catch (...) {
        // Memory that ran out as not enough memory, another exception in its own words.
        m_frame->SetStatusText("Error.");
        // The exception ends here and callers carry on: without a panel PanelRect is empty and
        // paintEvent draws the picture alone.
        ReportException(std::current_exception());
    }
}

void CKorTakeView::paintEvent(QPaintEvent*) {
    QPainter dc(viewport());
    const QRect window = viewport()->rect();
    const QPoint shift(-m_x, -m_y);
    if (InSampleMode()) {
        dc.fillRect(window, Background());
        const auto& samples = m_doc->FocusSamples();
        // The square lies on a sample decoded at reduction 4, so its 25 pixels stand for 100
        // pixels of a crop. With the square at left 68 and 48 below the sample's top, the crops
        // start at 272, 192 in the samples.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i]->Draw(dc, 102 * static_cast<int>(i) - m_x, -m_y, 4 * m_square.left(),
                             4 * (m_square.top() - m_sampleTop), 100, 100);
        dc.setPen(palette().color(QPalette::WindowText));
        dc.drawText(m_instructions.translated(shift), Qt::TextWordWrap, QString::fromUtf8(kInstructions));
        m_sample->Draw(dc, -m_x, m_sampleTop - m_y, 0, 0, m_sample->GetWidth(), m_sample->GetHeight());
        QPen pen(Qt::white, 1, Qt::DashLine);
        dc.setPen(pen);
        dc.setBrush(Qt::NoBrush);
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, so both are cut
        // by one to keep the outline within the square.
        dc.drawRect(m_square.translated(shift).adjusted(0, 0, -1, -1));
        return;
    }
    CSeriesPicture* item = Current();
    if (!item) {
        dc.fillRect(window, Background());
        return;
    }
    // The background only where neither the picture nor the panel lies, so nothing flickers.
    QRegion gaps(window);
    const QRect picture = PictureRect().translated(shift), panel = PanelRect().translated(shift);
    gaps -= picture;
    gaps -= panel;
    for (const QRect& r : gaps) dc.fillRect(r, Background());
    item->Draw(dc, picture.left(), picture.top(), 0, 0, picture.width(), picture.height());
    if (m_panel) m_panel->Draw(dc, panel.left(), panel.top());
}

// Called with a DocHint after a document change. Deleting, rotating and decoding again need only
// the repaint here, because the handlers that start them rebuild the panel and scroll bars once
// the document call returns.
void CKorTakeView::OnUpdate(int hint) {
    viewport()->update();
    switch (hint) {
    case kHintAppended:
        ShowLastPicture();
        break;
    case kHintSampleAppended:
        EnterSampleMode();
        break;
    case kHintSamplesCleared:
        m_sample.reset();
        UpdateScrollBars();
        viewport()->repaint();
        break;
    default:
        break;
    }
}

// Dropping m_sample first leaves sample mode, so that the sizes computed below are those of the
// picture. An empty series gives index -1 and an empty view.
void CKorTakeView::ShowLastPicture() {
    m_sample.reset();
    ResetScroll();
    m_current = static_cast<int>(m_doc->Series().size()) - 1;
    RebuildPanel();
    UpdateScrollBars();
    viewport()->repaint();
    m_frame->UpdateCommands();
}

// Shows the newest sample reduced, with the crops of all samples above it. The layout is built
// from top to bottom, and each part needs the one before: text width, text height, top of the
// sample, then the square.
void CKorTakeView::EnterSampleMode() {
    const auto& samples = m_doc->FocusSamples();
    if (samples.empty()) {
        // Cancelling the series comes here too: the view shows what remains.
        m_sample.reset();
        // An index past the end moves to the last picture that remains, or to -1 when there is
        // none.
        if (m_current >= static_cast<int>(m_doc->Series().size())) m_current = static_cast<int>(m_doc->Series().size()) - 1;
        RebuildPanel();
        UpdateScrollBars();
        viewport()->repaint();
        return;
    }
    ResetScroll();
    try {
        if (m_sample)
            m_sample->CopyFrom(*samples.back(), true);
        else
            m_sample = std::make_unique<CSeriesPicture>(*samples.back(), true);
    } catch (const std::bad_alloc&) {
        // This one is not reported here: it leaves through OnUpdate to whoever changed the
        // document.
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    // The reduction must stay 4, because paintEvent multiplies the square's position by 4 to find
    // the crops' area.
    m_sample->Decode(1, 4);
    const int n = static_cast<int>(samples.size());
    const int width = std::max(102 * n - 2, m_sample->GetWidth());
    // The height of 100000 is only a bound large enough not to matter; the width alone decides how
    // the text wraps.
    const QRect measured = QFontMetrics(font()).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                             QString::fromUtf8(kInstructions));
    // The crops take the first 100 rows and 10 more separate them from the text.
    m_instructions = QRect(0, 110, width, measured.height());
    m_sampleTop = 110 + measured.height();
    UpdateScrollBars();
    // Centres the 25x25 square, in content coordinates. A sample of 160x120 whose top is at 158
    // gives left 80 - 12 = 68 and top 158 + 60 - 12 = 206.
    m_square = QRect(m_sample->GetWidth() / 2 - 12, m_sampleTop + m_sample->GetHeight() / 2 - 12, 25, 25);
    viewport()->repaint();
}

// The caller moves m_square first and passes the rectangle it had before. The margin of one pixel
// around both leaves no trace of the outline.
void CKorTakeView::RepaintSquare(const QRect& old) {
    // Only the old and the new square are painted again.
    const QPoint shift(-m_x, -m_y);
    viewport()->repaint(QRegion(old.translated(shift).adjusted(-1, -1, 1, 1)) +
                        QRegion(m_square.translated(shift).adjusted(-1, -1, 1, 1)));
}

void CKorTakeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPoint content = event->position().toPoint() + QPoint(m_x, m_y);
    if (InSampleMode()) {
        if (m_square.contains(content)) {
            // Remembers where inside the square it was gripped, so it does not jump to put its
            // corner under the pointer.
            m_grab = content - m_square.topLeft();
            m_dragging = true;
            viewport()->setCursor(Qt::SizeAllCursor);
            // With the mouse grabbed, moves and the release arrive even when the pointer has left
            // the window, so the drag gets its end.
            viewport()->grabMouse();
        }
        return;
    }
    if (Current() && PictureRect().contains(content)) m_doc->DragPicture(this, m_current);
}

void CKorTakeView::mouseMoveEvent(QMouseEvent* event) {
    if (!InSampleMode()) return;
    const QPoint content = event->position().toPoint() + QPoint(m_x, m_y);
    if (m_dragging) {
        // Outside the sample the square stays where it last was and follows again once the pointer
        // returns.
        if (SampleRect().contains(content)) {
            const QRect old = m_square;
            m_square.moveTopLeft(content - m_grab);
            RepaintSquare(old);
        }
        return;
    }
    // An override cursor, such as the wait cursor, takes precedence, so the square's cursor is
    // left alone meanwhile.
    if (QApplication::overrideCursor()) return;
    viewport()->setCursor(m_square.contains(content) ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void CKorTakeView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging) return QAbstractScrollArea::mouseReleaseEvent(event);
    // Cleared before the repaints below; a release without a drag has already gone to the base
    // class.
    m_dragging = false;
    viewport()->releaseMouse();
    const QPoint content = event->position().toPoint() + QPoint(m_x, m_y);
    if (SampleRect().contains(content)) {
        const QRect old = m_square;
        m_square.moveTopLeft(content - m_grab);
        RepaintSquare(old);
        // The crops show the new area.
        viewport()->repaint(QRect(0, 0, viewport()->width(), 110));
    }
}

// Choosing a sample sets its focus and ends sample mode. The sample itself joins the series if it
// has the user's resolution; otherwise a new picture is taken.
void CKorTakeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Camera calls pump messages, so a double-click can arrive in the middle of one; it is ignored
    // then.
    if (!InSampleMode() || m_doc->IsBusy() || m_doc->InCameraCall()) return;
    const QPoint content = event->position().toPoint() + QPoint(m_x, m_y);
    const auto& samples = m_doc->FocusSamples();
    CFocusSample* chosen = nullptr;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int left = 102 * static_cast<int>(i);
        // The gap between crops belongs to none: x 101 hits nothing, while x 205 falls in the
        // third crop, which covers 204 to 303.
        if (content.x() >= left && content.x() < left + 100 && content.y() >= 0 && content.y() < 110) chosen = samples[i];
    }
    if (!chosen) return;
    m_doc->SetFocus(chosen->GetFocus());
    std::unique_ptr<CSeriesPicture> copy;
    try {
        // The chosen sample belongs to the document and goes with CancelFocusSamples, so
        // everything needed from it is taken before that call.
        CPictureInfo* info = chosen->GetInfo();
        if (info && info->GetResolution() == m_userResolution)
            copy = std::make_unique<CSeriesPicture>(*chosen, chosen->GetReduction() == m_reduction);
        m_doc->CancelFocusSamples(this);
        m_sample.reset();
        viewport()->repaint();
        if (!copy) {
            OnTakePicture();
            return;
        }
        // The copy is decoded only if it has another reduction than the view or holds no bitmap
        // yet.
        if (copy->GetReduction() != m_reduction || !copy->GetDibInfo()) {
            m_frame->SetStatusText("Decompresing picture...");
            copy->Decode(1, m_reduction);
        }
        // From here the document owns the picture, so the pointer is released rather than lent.
        m_doc->AppendPicture(copy.release(), this);
        ShowLastPicture();
        m_frame->SetStatusText("Ready");
    } catch (...) {
        // Memory that ran out as not enough memory, another exception in its own words.
        m_frame->SetStatusText("Error.");
        ReportException(std::current_exception());
    }
}

void CKorTakeView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu shows the frame's own actions, so their state is brought up to date before it
    // opens.
    m_frame->UpdateCommands();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("134"));
    // A 0 stands for a separator. The two rotations must stay last, because their texts are
    // replaced by counting from the end.
    for (int id : std::initializer_list<int>{ID_CAPTURE_PROPERTIES, ID_CAMERA_INFO, ID_DETECT_CAPABILITIES, 0, ID_AUTO_FOCUS, ID_MACRO_FOCUS,
                   ID_ADJUST_FOCUS, ID_OPTICAL_ZOOM, 0, ID_ZOOM_100, ID_ZOOM_50, ID_ZOOM_25, 0, ID_LCD_ON, ID_LCD_OFF,
                   ID_LCD_BRIGHTNESS, 0, ID_ROTATE_CLOCKWISE, ID_ROTATE_COUNTERCLOCKWISE}) {
        if (id == 0)
            menu.addSeparator();
        else
            menu.addAction(m_frame->Action(id));
    }
    // The context menu's own texts for the rotations.
    menu.actions().at(menu.actions().size() - 2)->setText(QStringLiteral("Rotate Clockwis&e"));
    menu.actions().back()->setText(QStringLiteral("Rotate Counterclock&wise"));
    menu.exec(event->globalPos());
    // The actions are shared with the frame, so their usual texts are put back as soon as the menu
    // closes.
    m_frame->Action(ID_ROTATE_CLOCKWISE)->setText(QStringLiteral("Rotate C&lockwise"));
    m_frame->Action(ID_ROTATE_COUNTERCLOCKWISE)->setText(QStringLiteral("Rotate C&ounterclockwise"));
}

// Returns whether a picture joined the series; if none did, the view keeps showing what it showed.
// The wait cursor lasts for the whole call.
bool CKorTakeView::OnTakePicture() {
    WaitCursor wait;
    // The open Capture Properties dialog's lists wait while the picture is taken.
    if (m_captureProperties) m_captureProperties->EnableControls(false);
    const bool taken = m_doc->TakePicture(this, m_reduction);
    if (taken) ShowLastPicture();
    if (m_captureProperties) m_captureProperties->EnableControls(true);
    return taken;
}

bool CKorTakeView::OnSave(const char* pathWithoutExtension, const char* failureNote) {
    return m_doc->SavePicture(m_frame, m_current, pathWithoutExtension, failureNote);
}

void CKorTakeView::RunCommandLine(const std::string& commandTemplate, const std::string& path, bool wait) {
    if (!m_doc->Series().empty()) m_doc->RunCommandLine(commandTemplate, path, m_current, wait);
}

// Decodes the current picture at another reduction, which also becomes the one for later pictures.
void CKorTakeView::OnZoom(int reduction) {
    if (m_doc->Series().empty()) return;
    WaitCursor wait;
    if (m_doc->RedecodePicture(this, m_current, reduction)) {
        // Taken over only after success, so that a failed zoom leaves the old reduction in force.
        m_reduction = reduction;
        ResetScroll();
        RebuildPanel();
        UpdateScrollBars();
        viewport()->update();
    }
}

void CKorTakeView::ShowPictureStatus() {
    CSeriesPicture* item = Current();
    // With no picture this passes false, which shows "Ready".
    m_doc->ShowPictureStatus(item && item->IsDamaged());
}

// Needs a valid m_current, since Current() is used without a test; both callers check the index
// before they change it.
void CKorTakeView::ShowPaged() {
    RebuildPanel();
    // A picture decoded at another reduction is decoded again, which says what it shows.
    if (Current()->GetReduction() != m_reduction)
        OnZoom(m_reduction);
    else
        ShowPictureStatus();
    // Still needed when no zoom ran or it failed, because the new picture can have another size or
    // shape.
    UpdateScrollBars();
    viewport()->repaint();
}

void CKorTakeView::OnBack() {
    // Paging stops at the oldest picture, and OnForward at the newest; neither wraps round.
    if (m_doc->Series().size() < 2 || m_current <= 0) return;
    --m_current;
    ShowPaged();
}

void CKorTakeView::OnForward() {
    const int count = static_cast<int>(m_doc->Series().size());
    if (count < 2 || m_current >= count - 1) return;
    ++m_current;
    ShowPaged();
}

void CKorTakeView::OnDelete() {
    if (m_doc->Series().empty()) return;
    // A picture never saved is on neither the card nor the disk once it goes.
    if (!m_doc->IsSaved(m_current) && !AskDropUnsaved(1)) return;
    if (m_doc->DeletePicture(this, m_current)) {
        const int count = static_cast<int>(m_doc->Series().size());
        // The index stays, so the next newer picture moves into view. Deleting the last of three
        // gives index 1, and deleting the only picture gives -1.
        if (m_current >= count) m_current = count - 1;
        m_panel.reset();
        if (Current()) RebuildPanel();
        UpdateScrollBars();
        viewport()->repaint();
        ShowPictureStatus();
    }
}

// Unlike OnDelete this asks nothing about unsaved pictures, so that question is left to the
// caller. When the document refuses, the view is left as it was.
bool CKorTakeView::DeleteSeriesPicture(int index) {
    if (!m_doc->DeletePicture(this, index)) return false;
    const int count = static_cast<int>(m_doc->Series().size());
    if (m_current >= count) m_current = count - 1;
    m_panel.reset();
    if (Current()) RebuildPanel();
    UpdateScrollBars();
    viewport()->repaint();
    m_frame->UpdateCommands();
    return true;
}

bool CKorTakeView::AskDropUnsaved() { return AskDropUnsaved(m_doc->UnsavedCount()); }

// True means the pictures may go; with nothing unsaved no box appears.
bool CKorTakeView::AskDropUnsaved(int unsaved) {
    if (unsaved == 0) return true;
    const QString text = QStringLiteral("%1 picture(s) of the series were not saved. They are no longer on the camera.\n"
                                        "Discard them?")
                             .arg(unsaved);
    // Yes/No with the exclamation mark, No the default button: a stray Enter keeps the pictures.
    return zel::forms::messageBox(text, QStringLiteral("Dravik"), 4 | 48 | 0x100, m_frame) == 6;
}

void CKorTakeView::OnCancelSeries() {
    if (!AskDropUnsaved()) return;
    m_doc->CancelSeries(this);
    // The series is gone, so no index is valid; Current() then returns null and the view paints
    // only background.
    m_current = -1;
    m_panel.reset();
    UpdateScrollBars();
    viewport()->repaint();
}

void CKorTakeView::Rotate(int quarterTurns) {
    WaitCursor wait;
    m_frame->SetStatusText("Rotating...");
    const bool turned = m_doc->RotatePicture(this, m_current, quarterTurns);
    // A quarter turn swaps width and height, which can change both the kind of panel and its side,
    // so scroll position, panel and bars are all renewed.
    ResetScroll();
    RebuildPanel();
    UpdateScrollBars();
    viewport()->repaint();
    // A refused turn (its box has said why) leaves "Error.", unless the picture it left as
    // taken is damaged: the status keeps saying so.
    CSeriesPicture* item = Current();
    if (turned || (item && item->IsDamaged())) ShowPictureStatus();
}

void CKorTakeView::OnRotateClockwise() { Rotate(1); }
// Three quarter turns clockwise equal one counterclockwise.
void CKorTakeView::OnRotateCounterclockwise() { Rotate(3); }

void CKorTakeView::OnSelectCameraType() {
    CRegKeyHolder key;
    const std::string type = key.ReadString("LastUsedCameraType");
    CCamera* slot = m_doc->GetCamera();
    // The document lets go of the camera while the dialog works with it, so GetCamera returns null
    // until the camera is put back.
    m_doc->ReleaseCamera();
    CSelectCameraTypeDlg dialog(142, type, slot, m_frame, m_frame);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    // Done before the answer is looked at, so the document gets a camera back after Cancel too.
    m_doc->SetCamera(slot);
    if (!confirmed) return;
    // The choice is stored only once confirmed, and before CheckCamera runs.
    CRegKeyHolder write;
    write.WriteString("LastUsedCameraType", dialog.GetCameraType());
    write.WriteString("LastUsedCamera", dialog.GetCameraName());
    m_doc->CheckCamera();
}

void CKorTakeView::DialogCommand(int command) {
    // ID_TEST_CENTER is the one command here that works without a camera.
    if (command != ID_TEST_CENTER && !m_doc->GetCamera()) {
        zel::forms::messageBox(
            QStringLiteral("Camera type is not known.\nPlease connect camera to the computer and select its type."),
            QStringLiteral("Dravik"), 48, m_frame);
        return;
    }
    // False means that no dialog was run for this command, and the user is told so.
    if (!RunDialogHook(command, *this)) {
        zel::forms::messageBox(QStringLiteral("This window is not available in this version of Dravik."),
                               QStringLiteral("Dravik"), 64, m_frame);
        return;
    }
    // Reached only after the dialog has run; after these three the display is restored through the
    // document.
    if (command == ID_ADJUST_FOCUS || command == ID_OPTICAL_ZOOM || command == ID_LCD_BRIGHTNESS) m_doc->RestoreLcd(this);
}

// Commands without a case go to DialogCommand, so a new command needs either a case here or a
// dialog hook; otherwise it ends in a message box.
void CKorTakeView::OnCommand(int command) {
    switch (command) {
    case ID_TAKE_PICTURE: OnTakePicture(); break;
    case ID_SAVE: OnSave(nullptr); break;
    case ID_CANCEL_SERIES: OnCancelSeries(); break;
    case ID_DELETE: OnDelete(); break;
    case ID_EDIT_COPY: m_doc->CopyPicture(this, m_current); break;
    case ID_ROTATE_CLOCKWISE: OnRotateClockwise(); break;
    case ID_ROTATE_COUNTERCLOCKWISE: OnRotateCounterclockwise(); break;
    case ID_ZOOM_100: OnZoom(1); break;
    case ID_ZOOM_50: OnZoom(2); break;
    case ID_ZOOM_25: OnZoom(4); break;
    case ID_LCD_ON: m_doc->LcdOn(this); break;
    case ID_LCD_OFF: m_doc->LcdOff(this); break;
    case ID_AUTO_FOCUS: m_doc->SetAutoOrMacroFocus(true); break;
    case ID_MACRO_FOCUS: m_doc->SetAutoOrMacroFocus(false); break;
    case ID_BACK: OnBack(); break;
    case ID_FORWARD: OnForward(); break;
    case ID_HELP_MANUAL: ShowHelp(this, nullptr); break;
    case ID_SELECT_CAMERA_TYPE: OnSelectCameraType(); break;
    case ID_SAVE_CAPTURE_SETTINGS: OnSaveCaptureSettings(); break;
    case ID_LOAD_CAPTURE_SETTINGS: OnLoadCaptureSettings(); break;
    case ID_DOWNLOAD_ALL: OnDownloadAll(); break;
    case ID_AUTO_TAKE: OnAutoTake(); break;
    case ID_NOTICE: ShowOwnerNotice(m_frame); break;
    case ID_APP_ABOUT: CAboutDlg(m_frame).exec(); break;
    default: DialogCommand(command); break;
    }
}

void CKorTakeView::OnDestroy() {
    // The timers stop first, so that neither handler starts a camera or battery check while the
    // view is being taken apart.
    m_connectionTimer->Stop();
    m_batteryTimer->Stop();
    m_captureProperties.reset();
    m_sample.reset();
    m_panel.reset();
    CHtmlHelpOwner::CloseAll();
}

}  // namespace dravik
