/*
 * Lets the user pick a tone strength with a slider and shows its effect in a small preview.
 * SetParams has to come before the dialog opens, because OnInitDialog builds the display from the
 * stored picture and rectangle and prepares the tone tables for the preset. After that a slider
 * move only reapplies the tone and repaints. The dialog owns the display and the preview control
 * merely borrows it.
 */
#include "CToneAdjustDlg.h"

#include <QSlider>
#include <algorithm>

#include "CPreviewStatic.h"
#include "CQLImage.h"
#include "ErrorReport.h"
#include "Image/CComImage.h"
#include "Image/CImageException.h"
#include "Image/ImageErrors.h"
#include "Win32/CDC.h"
#include "Win32/CException.h"
#include "Win32/CResourceLibrary.h"

namespace {
ImageRect ToImageRect(const RECT& r)
{
    return ImageRect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}
// The rectangle lives until the end of the constructor's initialiser.
const ImageRect* Address(const ImageRect& r) { return &r; }
}  // namespace

CAdjustDisplay::CAdjustDisplay(CQLImage* picture, const RECT& rect)
    : CImageDisplay(picture->m_pImage, Address(ToImageRect(rect)))
{
}

void CAdjustDisplay::Draw(CDC* dc, const RECT& rect)
{
    CImageDisplay::Draw(dc, rect);
    dc->SetBrushOrg(0, 0);
}

CImagePalette* CAdjustDisplay::GetPalette() const
{
    return m_pPalette ? m_pPalette : CComImage::SharedDefaultPalette();
}

CToneAdjustDlg::CToneAdjustDlg(QWidget* parent) : CDialog(135, parent, "CToneAdjustDlg") {}

CToneAdjustDlg::~CToneAdjustDlg()
{
    // The preview's borrowed pointer is cleared before the display is deleted, so the control
    // cannot draw through it while it is still alive.
    if (m_preview)
        m_preview->m_pDisplay = nullptr;
    m_pPicture = nullptr;
    delete m_pDisplay;
}

void CToneAdjustDlg::SetParams(int preset, CQLImage* picture, const RECT& rect)
{
    m_nPreset = preset;
    m_pPicture = picture;
    m_rcTarget = rect;
}

void CToneAdjustDlg::DoDataExchange(bool)
{
    // Created only once, however often data are exchanged. If the control cannot be attached the
    // pointer goes back to null, which the other methods check.
    if (!m_preview) {
        m_preview = new CPreviewStatic(this);
        if (!m_preview->SubclassDlgItem(1009, this)) {
            delete m_preview;
            m_preview = nullptr;
        }
    }
    m_slider = qobject_cast<QSlider*>(GetDlgItem(1006));
}

BOOL CToneAdjustDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The clamp keeps the caption within strings 148 to 150: a preset of 5 would show 150.
    setWindowTitle(QString::fromStdString(AfxLoadString(0x94 + unsigned(std::clamp(m_nPreset, 0, 2)))));
    m_nMin = 0;
    m_nMax = 16;
    m_nStrength = 0;
    bool failed = false;
    try {
        if (!m_pPicture || !m_pPicture->m_pImage)
            ThrowImageException(ImageParamErr);
        m_pDisplay = new CAdjustDisplay(m_pPicture, m_rcTarget);
        m_pDisplay->SetDisplaySize(160, 120);
        m_pDisplay->Prepare();
        // Presets count from 0 here but from 1 in the tone tables.
        m_pDisplay->BuildToneTables(m_nPreset + 1);
        m_pDisplay->ApplyTone(m_nStrength);
    } catch (CImageException* e) {
        CExceptionHolder hold(e);
        delete m_pDisplay;
        m_pDisplay = nullptr;
        ReportImageError(*e);
        failed = true;
    } catch (CException* e) {
        CExceptionHolder hold(e);
        delete m_pDisplay;
        m_pDisplay = nullptr;
        e->ReportError();
        failed = true;
    }
    // Queued, so the dialog closes from the event loop after this method has returned and not in
    // the middle of its own set-up.
    if (failed)
        QMetaObject::invokeMethod(this, [this] { EndDialog(2); }, Qt::QueuedConnection);
    if (m_preview) {
        m_preview->SetMode(2);
        m_preview->m_pDisplay = m_pDisplay;
    }
    if (m_slider) {
        m_slider->setRange(m_nMin, m_nMax);
        m_slider->setTickPosition(QSlider::TicksBelow);
        m_slider->setTickInterval(1);
        m_slider->setPageStep(3);
        m_slider->setSingleStep(1);
        m_slider->setValue(m_nStrength);
        // Connected after setValue, so setting the start value does not call OnHScroll; strength 0
        // has already been applied above.
        QObject::connect(m_slider, &QSlider::valueChanged, this, [this] { OnHScroll(); });
        m_slider->setFocus();
    }
    return TRUE;
}

void CToneAdjustDlg::OnHScroll()
{
    if (!m_slider)
        return;
    m_nStrength = m_slider->value();
    if (m_pDisplay) {
        m_pDisplay->ApplyTone(m_nStrength);
        if (m_preview)
            m_preview->repaint();
    }
}
