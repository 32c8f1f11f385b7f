// Printing the picture window: one page, the picture at its natural size (its pixels at its
// own resolution) or at the size typed into the print dialog, shrunk to the printable area
// when it is larger, centred.
#include <QApplication>
#include <QPainter>

#include "CPhotoDoc.h"
#include "CPhotoView.h"
#include "CPrintDlg.h"
#include "CQLImage.h"
#include "PictureHelpers.h"
#include "Win32/CDC.h"
#include "Win32/CImagePalette.h"
#include "Win32/UDrawing.h"

void CPhotoView::OnFilePrint(BOOL direct)
{
    if (!Picture())
        return;
    AfxPrintView(this, direct);
}

BOOL CPhotoView::OnPreparePrinting(CPrintInfo* pInfo)
{
    auto* dlg = new CPrintDlg(FALSE, 0x40000, nullptr, pInfo->m_pPrinter);
    pInfo->SetDialog(dlg);
    pInfo->SetMinPage(1);
    pInfo->SetMaxPage(0xFFFF);
    dlg->SetMode(0, TRUE);
    if (CQLImage* picture = Picture()) {
        int w = 0, h = 0, rx = 0, ry = 0;
        picture->GetSize(&w, &h);
        picture->GetResolution(&rx, &ry);
        dlg->SetPrintSize(double(w) / rx, double(h) / ry, 0);
    }
    // The job has exactly one page.
    pInfo->SetMaxPage(1);
    return DoPreparePrinting(pInfo);
}

RECT CPhotoView::PrintRect(int width, int height, int resX, int resY, int dpiX, int dpiY, const CPrintDlg* dlg,
                           const RECT& page)
{
    double w = 0, h = 0;
    int units = 0;
    int cx = 0, cy = 0;
    if (dlg && dlg->GetPrintSize(&w, &h, &units)) {
        if (units == 1) {
            w /= 2.54;
            h /= 2.54;
        }
        cx = static_cast<int>(dpiX * w);
        cy = static_cast<int>(dpiY * h);
    } else {
        cx = static_cast<int>(double(dpiX) * width / resX);
        cy = static_cast<int>(double(dpiY) * height / resY);
    }
    return FitRect(RECT{0, 0, cx, cy}, page, false);
}

void CPhotoView::OnPrint(CDC* pDC, CPrintInfo* pInfo)
{
    CQLImage* picture = Picture();
    if (!picture)
        return;
    struct WaitCursor {
        WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    } wait;
    int w = 0, h = 0, rx = 0, ry = 0;
    picture->GetSize(&w, &h);
    picture->GetResolution(&rx, &ry);
    const QRect& d = pInfo->m_rectDraw;
    const RECT page{d.left(), d.top(), d.left() + d.width(), d.top() + d.height()};
    RECT target = PrintRect(w, h, rx, ry, pDC->GetDeviceCaps(LOGPIXELSX), pDC->GetDeviceCaps(LOGPIXELSY),
                            pInfo->GetDialog(), page);
    {
        // The picture's palette in the background while it is drawn.
        CSelectPalette palette(pDC, picture->GetPalette(), TRUE);
        if (!picture->Draw(pDC, &target, TRUE, TRUE))
            AfxThrowDrawFailure();  // the page is not printed without its picture
    }
}
