// Printing a thumbnail sheet: the selected pictures one or four to a page at their physical
// size, or an index sheet that puts the screen's grid of cells on paper (one screen pixel is
// 1/80 inch) under a header with the folder and above a footer with the page number.
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "CPhotoDoc.h"
#include "CPrintDlg.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "CThumbDoc.h"
#include "CThumbView.h"
#include "PictureHelpers.h"
#include "Win32/CDC.h"
#include "Win32/CImagePalette.h"
#include "Win32/UDrawing.h"

namespace {

// Drops the fraction, so a positive scaled length never grows: 3.75 gives 3.
int Trunc(double v) { return static_cast<int>(v); }

// RECT's right and bottom lie just outside the area, while a QRect built from two points includes
// both, hence the minus 1: edges 0 and 10 give a width of 10.
QRect ToQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// A rectangle outline (the black pen, the white brush) with a line from its top-left to its
// bottom-right corner: the place of a picture that cannot be drawn.
void CrossedBox(QPainter* p, const RECT& r)
{
    p->setBrush(Qt::white);
    p->drawRect(ToQRect(r));
    p->drawLine(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

void PreparePainter(QPainter* p)
{
    // A pen of width 0 is cosmetic in Qt: it draws one device pixel wide at any printer
    // resolution.
    p->setPen(QPen(Qt::black, 0));
    p->setBrush(Qt::white);
    p->setBackgroundMode(Qt::OpaqueMode);
    p->setBackground(Qt::white);
}

}  // namespace

void CThumbView::OnFilePrint()
{
    // The flag keeps its value between jobs. Left true by the previous one, it would make
    // OnPrepareDC stop this job at once.
    m_bPrintDone = false;
    AfxPrintView(this);
}

BOOL CThumbView::OnPreparePrinting(CPrintInfo* pInfo)
{
    CThumbDoc* sheet = GetSheet();
    auto* dlg = new CPrintDlg(FALSE, 0x40000, nullptr, pInfo->m_pPrinter);
    pInfo->SetDialog(dlg);
    dlg->SetMode(sheet && sheet->m_nKind == 1 ? 1 : 2, sheet && sheet->HasSelection());
    pInfo->SetMinPage(1);
    // The number of pages is not worked out beforehand, so the upper limit is just a large one.
    // The job really ends when a page function sets m_bPrintDone and OnPrepareDC passes that on.
    pInfo->SetMaxPage(0xFFFF);
    return DoPreparePrinting(pInfo);
}

void CThumbView::OnPrepareDC(CDC*, CPrintInfo* pInfo) { pInfo->m_bContinuePrinting = !m_bPrintDone; }

void CThumbView::OnPrint(CDC* pDC, CPrintInfo* pInfo)
{
    CThumbDoc* sheet = GetSheet();
    const int n = static_cast<int>(pInfo->m_nCurPage);
    const QRect& d = pInfo->m_rectDraw;
    // Left plus width is used because QRect::right() is one less than that, and RECT needs the
    // edge just outside the area.
    RECT rect{d.left(), d.top(), d.left() + d.width(), d.top() + d.height()};
    PreparePainter(pDC->GetPainter());
    // Without a dialog the job falls back to layout 2, which the default branch prints as the
    // index sheet.
    const int layout = pInfo->GetDialog() ? pInfo->GetDialog()->GetLayout() : 2;
    switch (layout) {
    case 0: PrintPicturePage(pDC, n, rect); break;
    case 1: PrintFourUpPage(pDC, n, rect); break;
    default: {
        // The header and the footer each shrink rect, so both must run before PrintIndexPage works
        // out its rows from what is left.
        PrintHeader(pDC, sheet ? sheet->GetPathName() : std::string(), &rect);
        char footer[32];
        std::snprintf(footer, sizeof footer, "-%d-", n);
        PrintFooter(pDC, footer, &rect);
        PrintIndexPage(pDC, n, rect);
        break;
    }
    }
}

// Prefers the image of the thumbnail's open document, which stays owned by that document.
// Otherwise the file is loaded, and the unique_ptr frees that picture on return, also when the
// drawing failure is thrown.
void CThumbView::PrintPictureInBox(CDC* pDC, CQLThumbnail* thumbnail, const RECT& box)
{
    CQLImage* picture = nullptr;
    std::unique_ptr<CQLImage> loaded;
    if (thumbnail->m_pPhotoDoc && thumbnail->m_pPhotoDoc->m_pImage) {
        picture = thumbnail->m_pPhotoDoc->m_pImage;
    } else if (!thumbnail->m_strPath.empty()) {
        loaded.reset(LoadPictureFromFile(thumbnail->m_strPath, 1, true, false));
        picture = loaded.get();
    }
    if (!picture)
        return;
    int w = 0, h = 0, dx = 0, dy = 0;
    picture->GetSize(&w, &h);
    picture->GetResolution(&dx, &dy);
    // Pixels divided by the picture's resolution give inches, and the device's resolution turns
    // those into device pixels: 1600 pixels at 200 per inch on a 600 dpi printer give 4800.
    // Working in double keeps the division from truncating early.
    const int W = Trunc(double(pDC->GetDeviceCaps(LOGPIXELSX)) * w / dx);
    const int H = Trunc(double(pDC->GetDeviceCaps(LOGPIXELSY)) * h / dy);
    RECT fitted = FitRect(RECT{0, 0, W, H}, box, false);
    CSelectPalette palette(pDC, picture->GetPalette(), TRUE);
    if (!picture->Draw(pDC, &fitted, TRUE, TRUE))
        AfxThrowDrawFailure();  // the job is not printed without one of its pictures
}

// Prints the selected thumbnail whose rank among the selected ones equals page. Nothing is
// remembered between pages except m_bPrintDone, so the count starts afresh each time.
void CThumbView::PrintPicturePage(CDC* pDC, int page, const RECT& rect)
{
    CThumbDoc* sheet = GetSheet();
    if (!sheet) {
        m_bPrintDone = true;
        return;
    }
    const int count = static_cast<int>(sheet->m_thumbnails.size());
    int k = 0;
    for (int i = 0; i < count; ++i) {
        CQLThumbnail* t = sheet->m_thumbnails[i];
        // The counter only advances for selected thumbnails, since the first test short-circuits.
        // With indexes 2, 5 and 7 selected, page 2 stops at index 5.
        if (!t->m_bSelected || ++k != page)
            continue;
        PrintPictureInBox(pDC, t, rect);
        // The last selected one ends the job.
        bool later = false;
        // Looking ahead for another selected thumbnail ends the job on the last picture's own
        // page, so no blank page follows it.
        for (int j = i + 1; j < count && !later; ++j)
            later = sheet->m_thumbnails[j]->m_bSelected != 0;
        if (!later)
            m_bPrintDone = true;
        return;
    }
    // Reached when fewer than page thumbnails are selected, including none at all.
    m_bPrintDone = true;
}

void CThumbView::PrintFourUpPage(CDC* pDC, int page, const RECT& rect)
{
    CThumbDoc* sheet = GetSheet();
    if (!sheet) {
        m_bPrintDone = true;
        return;
    }
    const int count = static_cast<int>(sheet->m_thumbnails.size());
    // The rank, counted from 1, of the page's first picture among the selected ones: 1 for page 1,
    // 5 for page 2, 9 for page 3.
    const int wanted = 4 * page - 3;
    int first = -1;
    for (int i = 0, k = 0; i < count; ++i)
        if (sheet->m_thumbnails[i]->m_bSelected && ++k == wanted) {
            first = i;
            break;
        }
    if (first < 0) {
        m_bPrintDone = true;
        return;
    }
    // A margin of 0.2 inch on every side of each quarter: 120 pixels at 600 dpi, so neighbouring
    // boxes stand 240 apart.
    const int mx = Trunc(0.2 * pDC->GetDeviceCaps(LOGPIXELSX));
    const int my = Trunc(0.2 * pDC->GetDeviceCaps(LOGPIXELSY));
    const int halfW = (rect.right - rect.left) / 2;
    const int halfH = (rect.bottom - rect.top) / 2;
    int k = 0;
    int i = first;
    for (; i < count; ++i) {
        CQLThumbnail* t = sheet->m_thumbnails[i];
        if (!t->m_bSelected)
            continue;
        // Stops only on finding a fifth selected thumbnail, which leaves i below count. If the
        // fourth is the last selected one, the loop runs to the end and the test below it ends the
        // job without an empty page.
        if (k == 4)
            break;
        ++k;
        RECT q = rect;
        // The quarters fill row by row: 1 top left, 2 top right, 3 bottom left, 4 bottom right.
        if (k == 1 || k == 3)
            q.right = rect.left + halfW;
        else
            q.left = rect.left + halfW;
        if (k == 1 || k == 2)
            q.bottom = rect.top + halfH;
        else
            q.top = rect.top + halfH;
        q.left += mx;
        q.right -= mx;
        q.top += my;
        q.bottom -= my;
        PrintPictureInBox(pDC, t, q);
    }
    if (i >= count)
        m_bPrintDone = true;
}

// Takes one text line plus half a line height off the top of rect, with the rule a quarter below
// the text. For a line height of 100 the rule is at 125 and rect moves down 150. An empty text
// still gets the rule and the space.
void CThumbView::PrintHeader(CDC* pDC, const std::string& text, RECT* rect)
{
    QPainter* p = pDC->GetPainter();
    const int h = p->fontMetrics().height();
    const int q = h / 4;
    if (!text.empty())
        p->drawText(QRect(rect->left, rect->top, rect->right - rect->left, h), Qt::AlignHCenter | Qt::AlignTop,
                    QString::fromStdString(text));
    p->drawLine(rect->left, rect->top + h + q, rect->right, rect->top + h + q);
    rect->top += h + 2 * q;
}

// The mirror of PrintHeader: it measures from the bottom edge and raises rect->bottom by the same
// amount.
void CThumbView::PrintFooter(CDC* pDC, const std::string& text, RECT* rect)
{
    QPainter* p = pDC->GetPainter();
    const int h = p->fontMetrics().height();
    const int q = h / 4;
    if (!text.empty())
        p->drawText(QRect(rect->left, rect->bottom - h, rect->right - rect->left, h),
                    Qt::AlignHCenter | Qt::AlignBottom, QString::fromStdString(text));
    p->drawLine(rect->left, rect->bottom - h - q, rect->right, rect->bottom - h - q);
    rect->bottom -= h + 2 * q;
}

void CThumbView::PrintIndexPage(CDC* pDC, int page, const RECT& R)
{
    CThumbDoc* sheet = GetSheet();
    const int count = sheet ? static_cast<int>(sheet->m_thumbnails.size()) : 0;
    const double sx = pDC->GetDeviceCaps(LOGPIXELSX) / 80.0;
    const double sy = pDC->GetDeviceCaps(LOGPIXELSY) / 80.0;
    const int width = R.right - R.left, height = R.bottom - R.top;
    // Each column takes 132 units and the row needs 4 more for its closing margin. At 600 dpi sx
    // is 7.5, so a width of 4800 gives (4800 - 30) / 990 = 4.8, which is 4 columns.
    int c = Trunc((width - 4 * sx) / (132 * sx));
    int r = Trunc((height - 4 * sy) / (124 * sy));
    // At least one cell per page, however small the paper: zero columns would make the modulo
    // below divide by zero.
    c = std::max(c, 1);
    r = std::max(r, 1);
    const int first = (page - 1) * r * c;
    // Half of the width left over centres the grid: with 4 columns in 4800 pixels, (4800 - 3990) /
    // 2 = 405.
    const double ox = (width - (c * 132 * sx + 4 * sx)) / 2;
    const double oy = (height - (r * 124 * sy + 4 * sy)) / 2;
    const int x0 = R.left + Trunc(ox);
    const int y0 = R.top + Trunc(oy);
    int y = y0, x = x0;
    for (int i = first + 1; i <= first + c * r; ++i) {
        // i counts from 1 and first is a multiple of c, so a remainder of 1 marks the start of a
        // row. With a single column the remainder is always 0, hence the second test.
        if (i % c == 1 || c == 1) {
            y = Trunc(y + 4 * sy);
            // The first row needs only its margin; later rows must also pass the height of the row
            // above.
            if (i > first + 1)
                y = Trunc(y + 120 * sy);
            x = Trunc(x0 + 4 * sx);
        } else {
            x = Trunc(x + 4 * sx);
            x = Trunc(x + 128 * sx);
        }
        // Also covers an empty or absent sheet, where count is 0, before the thumbnail list is
        // touched.
        if (i > count) {
            m_bPrintDone = true;
            return;
        }
        PrintIndexCell(pDC, x, y, sheet->m_thumbnails[i - 1], sx, sy);
        // Set on the last thumbnail itself, so a sheet that exactly fills its page is not followed
        // by an empty one.
        if (i == count)
            m_bPrintDone = true;
    }
}

void CThumbView::PrintIndexCell(CDC* pDC, int x, int y, CQLThumbnail* thumbnail, double sx, double sy)
{
    QPainter* p = pDC->GetPainter();
    // The picture box is 80 by 60 units, 600 by 450 pixels at 600 dpi, centred in the cell's inner
    // width of 120 units.
    const int pw = Trunc(80 * sx), ph = Trunc(60 * sy);
    const RECT cell{x, y, Trunc(x + 128 * sx), Trunc(y + 120 * sy)};
    p->setBackgroundMode(Qt::OpaqueMode);
    p->setBrush(Qt::white);
    p->drawRect(ToQRect(cell));
    const RECT inner{cell.left + Trunc(4 * sx), cell.top + Trunc(4 * sy), cell.right - Trunc(4 * sx),
                     cell.bottom - Trunc(4 * sy)};
    // The name: one line, centred, cut with an ellipsis when too long.
    const RECT name{inner.left, inner.top, inner.right, Trunc(inner.top + 22 * sy)};
    const QRect nameRect(name.left, name.top, name.right - name.left, name.bottom - name.top);
    const QString elided =
        p->fontMetrics().elidedText(QString::fromStdString(thumbnail->GetName()), Qt::ElideRight, nameRect.width());
    p->drawText(nameRect, Qt::AlignCenter | Qt::TextSingleLine, elided);
    // The picture box below the name.
    RECT box;
    box.top = name.bottom;
    box.bottom = box.top + ph;
    box.left = inner.left + (inner.right - inner.left - pw) / 2;
    box.right = box.left + pw;
    if (thumbnail->HasImage()) {
        int w = 0, h = 0;
        thumbnail->GetSize(&w, &h);
        // One thumbnail pixel counts as one unit, so the picture keeps its screen size in
        // proportion to the cell.
        RECT fitted = FitRect(RECT{0, 0, Trunc(w * sx), Trunc(h * sy)}, box, false);
        CSelectPalette palette(pDC, thumbnail->GetPalette(), TRUE);
        if (!thumbnail->Draw(pDC, &fitted, TRUE, TRUE)) {
            // The error number is read right after Draw, before another call can replace it. Other
            // failures only leave a crossed box, and the job goes on.
            if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
                AfxThrowDrawFailure();  // a thumbnail the memory could not hold fails the job
            CrossedBox(p, fitted);
        }
    } else {
        CrossedBox(p, box);
    }
    // The date: its lines centred below the picture box.
    const QRect date(box.left, Trunc(box.bottom + 4 * sy), box.right - box.left,
                     inner.bottom - Trunc(box.bottom + 4 * sy));
    p->drawText(date, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(thumbnail->GetDateText()));
}
