/*
 * Shows a window filled with a picture and a line of version text, either until the user clicks or
 * until a time-out ends it. The constructor only stores the time-out and the version record.
 * OnInitDialog then prepares the font, takes the window size from the bitmap and starts the timer,
 * and paintEvent draws with that same bitmap and font.
 */
#include "CAboutBoxDlg.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "Win32/CResourceLibrary.h"

CAboutBoxDlg::CAboutBoxDlg(unsigned timeoutMs, QWidget* parent)
    : CDialog(100, parent, "CAboutBoxDlg"), m_nTimeout(timeoutMs), m_pVersion(ProgramVersionRecord())
{
    // With a time-out it is the start-up splash, which ends by itself: where nobody can see
    // it, the forms layer closes it at once.
    if (timeoutMs > 0)
        setProperty("splash", true);
}

BOOL CAboutBoxDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_font = QFont();
    m_font.setStyleHint(QFont::SansSerif);
    m_font.setPixelSize(15);
    m_font.setBold(true);
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    const QImage bitmap = lib ? lib->Bitmap(173) : QImage();
    if (!bitmap.isNull())
        setFixedSize(bitmap.size());
    // The window must have its final size by now: half of the current rect is subtracted from the
    // screen centre, so resizing afterwards would leave it off centre.
    move(QGuiApplication::primaryScreen()->availableGeometry().center() - rect().center());
    // A time-out of 0 starts no timer, and a timer already running is not started twice.
    if (m_nTimeout > 0 && m_nTimer == 0)
        m_nTimer = SetTimer(1109, m_nTimeout);
    return TRUE;
}

void CAboutBoxDlg::OnTimer(UINT id)
{
    if (id == 1109)
        EndDialog(1);
}

void CAboutBoxDlg::mousePressEvent(QMouseEvent* event)
{
    CDialog::mousePressEvent(event);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        EndDialog(1);
}

QString CAboutBoxDlg::VersionText() const
{
    return QString::fromStdString(AboutVersionText(m_pVersion));
}

void CAboutBoxDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const CResourceLibrary* lib = AfxGetResourceLibrary();
    const QImage bitmap = lib ? lib->Bitmap(173) : QImage();
    if (bitmap.isNull()) {
        p.fillRect(rect(), QColor(24, 32, 64));  // no picture: a plain dark face
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), bitmap);
    }
    const QString text = VersionText();
    if (text.isEmpty())
        return;
    const QRect area = rect().adjusted(10, 10, -10, -10);
    p.setFont(m_font);
    p.setPen(Qt::white);
    // Text wider than the window less 10 pixels on each side loses its middle, so its start and
    // end stay readable.
    const QString shown = QFontMetrics(m_font).elidedText(text, Qt::ElideMiddle, area.width());
    p.drawText(area, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, shown);
}
