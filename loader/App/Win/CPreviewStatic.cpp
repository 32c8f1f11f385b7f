/*
 * Paints a picture, a tone display or a placeholder bitmap into a label, according to the paint
 * mode. The owner places the widget with SubclassDlgItem, picks a mode and stores the pointers,
 * which paintEvent reads at each paint and which must stay valid until they are replaced or
 * cleared. Neither SetMode nor storing a pointer asks for a repaint, so the caller has to.
 */
#include "CPreviewStatic.h"

#include <QApplication>
#include <QPainter>

#include "CQLImage.h"
#include "CToneAdjustDlg.h"
#include "ErrorReport.h"
#include "PictureHelpers.h"
#include "Image/CImageException.h"
#include "Win32/CDC.h"
#include "Win32/CDialog.h"
#include "Win32/CException.h"
#include "Win32/CResourceLibrary.h"

namespace {
constexpr unsigned kEmptyPreview = 184;

// Restoring in the destructor undoes the override cursor even when drawing throws.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// RECT excludes its right and bottom edges while QRect's corners are inclusive, hence the - 1. For
// a widget 100 wide, left 2 and right 98 become columns 2 to 97, a width of 96.
QRect ToQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
}  // namespace

CPreviewStatic::CPreviewStatic(QWidget* parent) : QLabel(parent) { setObjectName("CPreviewStatic"); }

CPreviewStatic::~CPreviewStatic()
{
    m_pPicture = nullptr;
    m_pDisplay = nullptr;
}

void CPreviewStatic::SetMode(int mode)
{
    m_nPaintMode = mode;
    m_bHalftonePalette = mode == 1;
}

bool CPreviewStatic::SubclassDlgItem(unsigned id, CDialog* dialog)
{
    QWidget* old = dialog ? dialog->GetDlgItem(id) : nullptr;
    if (!old)
        return false;
    setParent(old->parentWidget());
    setGeometry(old->geometry());
    old->setObjectName(QString());
    old->hide();
    old->deleteLater();
    setObjectName(QString::number(id));
    // setParent hides a widget even if it was visible, so it has to be shown again.
    show();
    return true;
}

void CPreviewStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CDC dc(&painter);
    WaitCursor wait;
    const RECT r{2, 2, width() - 2, height() - 2};
    const QColor face = palette().color(QPalette::Button);
    try {
        switch (m_nPaintMode) {
        case 0:
        case 3:
            painter.fillRect(ToQRect(r), face);
            if (m_pPicture) {
                RECT dest = r;
                m_pPicture->Draw(&dc, &dest, TRUE, FALSE);
            }
            break;
        case 1:
            if (m_pPicture) {
                // The camera's live preview is small: it is scaled up to the area, its shape
                // kept, on the face colour.
                painter.fillRect(ToQRect(r), face);
                RECT dest = r;
                // The last argument differs from modes 0 and 3: here the picture may be enlarged.
                m_pPicture->Draw(&dc, &dest, TRUE, TRUE);
            } else {
                painter.fillRect(ToQRect(r), face);
                const CResourceLibrary* lib = AfxGetResourceLibrary();
                const QImage bitmap = lib ? lib->Bitmap(kEmptyPreview) : QImage();
                if (!bitmap.isNull()) {
                    const RECT dest = FitRect(RECT{0, 0, bitmap.width(), bitmap.height()}, r, false);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.drawImage(ToQRect(dest), bitmap);
                }
            }
            break;
        case 2:
            if (m_pDisplay) {
                const ImageRect& size = m_pDisplay->DisplayRect();
                const RECT dest = FitRect(RECT{0, 0, int(size.Width()), int(size.Height())}, r, false);
                m_pDisplay->Draw(&dc, dest);
            }
            break;
        default: break;
        }
    } catch (CImageException* e) {
        // Image errors are reported here because an exception must not pass from an event handler
        // into Qt.
        CExceptionHolder hold(e);
        ReportImageException(*e);
    }
}
