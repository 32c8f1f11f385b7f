/*
 * Paints one cell of a thumbnail sheet and turns clicks on it into selection, opening and write
 * protection. The cell keeps no picture of its own: painting, indicators and the protect button
 * fetch the thumbnail through Thumbnail() by index, so a sorted sheet needs only a repaint.
 * Painting ends in UpdateIndicators, which gives the child widgets new icons just where the number
 * has changed. Clicks go to the view, which holds the selection, while protection changes the
 * file's mode first and the thumbnail's flag after it.
 */
#include "CThumbCell.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cerrno>
#include <sys/stat.h>

#include "CQLThumbnail.h"
#include "CThumbDoc.h"
#include "CThumbView.h"
#include "ErrorReport.h"
#include "Win32/CDC.h"
#include "Win32/CFileException.h"
#include "Win32/CResourceLibrary.h"

namespace {

// Without a resource library the pixmap is empty, so an indicator then shows nothing.
QPixmap Icon(unsigned id)
{
    if (const CResourceLibrary* lib = AfxGetResourceLibrary())
        return QPixmap::fromImage(lib->LoadIconImage(id, 16));
    return {};
}

// The class library's standard box for a file error.
void FileError(const std::string& path, int err)
{
    CFileException e(CFileException::ErrnoToCause(err), err, path);
    e.ReportError();
}

}  // namespace

CThumbCell::CThumbCell(CThumbView* view) : m_pView(view)
{
    setObjectName("CThumbCell");
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    m_pProtectButton = new QPushButton(this);
    m_pProtectButton->setObjectName(QString::number(0x744C434B));
    // A click on the button leaves the keyboard focus where it was.
    m_pProtectButton->setFocusPolicy(Qt::NoFocus);
    m_pProtectButton->setIconSize(QSize(16, 16));
    m_pProtectButton->setGeometry(97, 25, 20, 20);
    QObject::connect(m_pProtectButton, &QPushButton::clicked, m_pProtectButton, [this] { OnProtectClicked(); });
    m_pResolutionIcon = new QLabel(this);
    m_pResolutionIcon->setAlignment(Qt::AlignCenter);
    // Clicks on the mark fall through to the cell, so they select the picture like clicks
    // elsewhere on it.
    m_pResolutionIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pResolutionIcon->setGeometry(97, 45, 20, 20);
    m_pPanoramaIcon = new QLabel(this);
    m_pPanoramaIcon->setAlignment(Qt::AlignCenter);
    m_pPanoramaIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pPanoramaIcon->setGeometry(97, 65, 20, 20);
}

CThumbCell::~CThumbCell() = default;

// Null when there is no sheet or the index is outside its list, which can happen while thumbnails
// have been removed but the cells not yet rebuilt. Callers here check for null before use.
CQLThumbnail* CThumbCell::Thumbnail() const
{
    CThumbDoc* sheet = m_pView ? m_pView->GetSheet() : nullptr;
    if (!sheet || m_nIndex < 0 || m_nIndex >= static_cast<int>(sheet->m_thumbnails.size()))
        return nullptr;
    return sheet->m_thumbnails[m_nIndex];
}

void CThumbCell::InvalidateSelection()
{
    // Only the two-pixel ring at the outer edge.
    QRegion ring(rect());
    ring -= QRegion(rect().adjusted(2, 2, -2, -2));
    if (!ring.isEmpty())
        update(ring);
}

void CThumbCell::InvalidatePicture() { update(PictureBox()); }

void CThumbCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect inner = rect().adjusted(3, 3, -3, -3);
    const QRect area = inner.adjusted(8, 14 + 8, -8, -8);
    // QRect::right() is the last pixel inside, hence the + 1. For a cell of 128 x 120 the area
    // runs from x 11 to 116 and starts at y 25, so the button lands at 116 + 1 - 20 = 97, 25, as
    // in the constructor.
    const QRect button(area.right() + 1 - 20, area.top(), 20, 20);
    m_pProtectButton->setGeometry(button);
    m_pResolutionIcon->setGeometry(button.translated(0, 20));
    m_pPanoramaIcon->setGeometry(button.translated(0, 40));
}

void CThumbCell::paintEvent(QPaintEvent* event)
{
    CQLThumbnail* t = Thumbnail();
    if (!t)
        return;
    QPainter painter(this);
    const QPalette pal = palette();
    if (t->m_bSelected) {
        painter.setPen(pal.color(QPalette::Highlight));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the given width and height, so 127 x 119
        // touches the last pixel of a 128 x 120 cell. The second outline lies one pixel further
        // in, and both together fill the ring that InvalidateSelection repaints.
        painter.drawRect(QRect(0, 0, 127, 119));
        painter.drawRect(QRect(1, 1, 125, 117));
    }
    // Etched frame (3, 10) - (125, 117).
    const QRect etched(3, 10, 122, 107);
    // The dark outline spans x 3 to 123, the light one x 4 to 124 and one pixel lower; this offset
    // makes the line look engraved.
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawRect(etched.adjusted(0, 0, -2, -2));
    painter.setPen(pal.color(QPalette::Light));
    painter.drawRect(etched.adjusted(1, 1, -1, -1));
    // The name interrupts the frame's top line like a group box caption.
    const QString name = QString::fromStdString(t->GetName());
    if (!name.isEmpty()) {
        painter.setFont(m_pView->m_fontTitle);
        const QRect line(7, 3, 114, 14);
        const QString shown = painter.fontMetrics().elidedText(name, Qt::ElideRight, line.width());
        QRect textRect = painter.fontMetrics().boundingRect(line, Qt::AlignHCenter | Qt::AlignVCenter, shown);
        // Only the text's own rectangle is filled, so the frame line at y 10 stays visible to the
        // left and right of the name.
        painter.fillRect(textRect.intersected(line.adjusted(0, 0, 0, 0)), pal.color(QPalette::Button));
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    // Sunken edge around the picture box.
    const QRect edge(9, 23, 84, 64);
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
    const QRect box = PictureBox();
    // A repaint of the selection ring alone does not touch the box, so changing the selection does
    // not draw the picture again.
    if (event->region().intersects(box)) {
        bool drawn = false;
        {
            CDC dc(&painter);
            // RECT excludes its right and bottom edges, so they are left + width and top + height
            // (91 and 85), not QRect's right() and bottom() (90 and 84).
            RECT r{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
            drawn = t->Draw(&dc, &r, 1, 0) != 0;
        }
        // A thumbnail that cannot draw itself gets a white box with a black border and one
        // diagonal.
        if (!drawn) {
            painter.fillRect(box, Qt::white);
            painter.setPen(Qt::black);
            painter.drawRect(box.adjusted(0, 0, -1, -1));
            painter.drawLine(box.topLeft(), box.bottomRight());
        }
    }
    const QString date = QString::fromStdString(t->GetDateText());
    if (!date.isEmpty()) {
        painter.setFont(m_pView->m_fontSmall);
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.drawText(QRect(11, 91, 80, 24), Qt::AlignHCenter | Qt::AlignTop, date);
    }
    // The painter is finished before the child widgets get new icons.
    painter.end();
    UpdateIndicators();
}

// Works out the three icon numbers from the thumbnail and its picture values. Without values the
// resolution and panorama marks fall back to 212, while the protect icon depends on the flag
// alone.
void CThumbCell::UpdateIndicators()
{
    CQLThumbnail* t = Thumbnail();
    if (!t)
        return;
    ::PictureSummary info{};
    const bool available = t->GetPictureValues(&info) != 0;
    const unsigned protectIcon = t->m_bProtected ? 205 : 204;
    unsigned resolutionIcon = 212;
    if (available && info.resolution == 1)
        resolutionIcon = 209;
    else if (available && info.resolution == 2)
        resolutionIcon = 208;
    unsigned panoramaIcon = 212;
    // The direction is shown only for a picture that belongs to a panorama group. Directions 1 to
    // 4 give icons 213 to 216, so direction 3 shows 215; other values keep 212.
    if (available && t->m_nPanoramaGroup != 0) {
        const int direction = info.signedMark;
        if (direction >= 1 && direction <= 4)
            panoramaIcon = 212 + direction;
    }
    // This runs at the end of each paint, so an icon is loaded and set only when its number
    // differs. The stored numbers start at 0, which none of the icons uses, so the first call sets
    // all three.
    if (protectIcon != m_nProtectIcon) {
        m_nProtectIcon = protectIcon;
        m_pProtectButton->setIcon(QIcon(Icon(protectIcon)));
    }
    if (resolutionIcon != m_nResolutionIcon) {
        m_nResolutionIcon = resolutionIcon;
        m_pResolutionIcon->setPixmap(Icon(resolutionIcon));
    }
    if (panoramaIcon != m_nPanoramaIcon) {
        m_nPanoramaIcon = panoramaIcon;
        m_pPanoramaIcon->setPixmap(Icon(panoramaIcon));
    }
}

void CThumbCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    int mode = CThumbView::SelectSingle;
    // Shift wins when Shift and Ctrl are held together.
    if (event->modifiers() & Qt::ShiftModifier)
        mode = CThumbView::SelectRange;
    else if (event->modifiers() & Qt::ControlModifier)
        mode = CThumbView::SelectToggle;
    m_pView->SetSelection(mode, m_nIndex);
}

void CThumbCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Opens every selected picture (the click before selected this one), after the event.
    CThumbView* view = m_pView;
    // The call captures the view and not the cell, because the cell may be gone when it runs. With
    // the view as context object, Qt drops the call if the view is destroyed first.
    QMetaObject::invokeMethod(view, [view] { view->OnCmdMsg(32772, 0, nullptr); }, Qt::QueuedConnection);
}

void CThumbCell::OnProtectClicked()
{
    CQLThumbnail* t = Thumbnail();
    if (!t)
        return;
    const int was = t->m_bProtected;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every return below, including the error returns.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    if (t->m_nSource == 1) {
        // The file's write permission for its owner stands for its read-only attribute.
        struct stat st {};
        if (stat(t->m_strPath.c_str(), &st) != 0) {
            FileError(t->m_strPath, errno);
            return;
        }
        // Protecting takes write permission from everyone, unprotecting gives it back to the owner
        // only: 0664 becomes 0444 and then 0644. The mask 07777 drops the file type bits that
        // st_mode also carries.
        const mode_t mode = was ? (st.st_mode | S_IWUSR) : (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
        if (chmod(t->m_strPath.c_str(), mode & 07777) != 0) {
            FileError(t->m_strPath, errno);
            return;
        }
    } else if (t->m_nSource == 0) {
        // Camera pictures are protected through the camera session (camera sheets).
        return;
    } else {
        return;
    }
    // Reached only after chmod succeeded, so the flag and the icon do not run ahead of the file.
    t->m_bProtected = !was;
    UpdateIndicators();
}
