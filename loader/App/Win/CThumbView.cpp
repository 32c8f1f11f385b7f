/*
 * Shows a sheet's thumbnails as a scrolling grid of cells and handles selecting and opening them.
 * Cell i stands for thumbnail i of the document; the selection flags live in the thumbnails, so
 * the cells are only told to redraw. OnInitialUpdate creates the cells, fits the frame to them and
 * then sets m_bInitialized, and from then on a resize lays the grid out again. The selection
 * commands and background clicks end in SetSelection, which also keeps the anchor for range
 * selection.
 */
#include "CThumbView.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>

#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLThumbnail.h"
#include "CThumbCell.h"
#include "CThumbDoc.h"
#include "Win32/AfxFormat.h"
#include "Win32/CCmdUI.h"
#include "Win32/CDC.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/UDrawing.h"
#include "CThumbFrame.h"
#include <QMdiSubWindow>
#include <vector>

CThumbView::CThumbView()
{
    setObjectName("CThumbView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pScroll = new QScrollArea(this);
    m_pScroll->setFrameShape(QFrame::NoFrame);
    // The canvas keeps the size LayoutCells gives it; a resizable widget would be sized by the
    // scroll area instead.
    m_pScroll->setWidgetResizable(false);
    m_pScroll->setBackgroundRole(QPalette::Button);
    m_pCanvas = new QWidget;
    m_pCanvas->setObjectName("CThumbViewCanvas");
    m_pCanvas->setAutoFillBackground(true);
    m_pCanvas->setBackgroundRole(QPalette::Button);
    m_pCanvas->installEventFilter(this);
    m_pScroll->setWidget(m_pCanvas);
    m_pScroll->viewport()->installEventFilter(this);
    layout->addWidget(m_pScroll);

    m_fontTitle.setPixelSize(14);
    m_fontTitle.setWeight(QFont::DemiBold);
    m_fontSmall.setPixelSize(10);
    m_fontSmall.setStyleHint(QFont::TypeWriter);
    m_fontSmall.setFixedPitch(true);

    auto hasThumbnails = [this](CCmdUI* ui) {
        CThumbDoc* sheet = GetSheet();
        ui->Enable(sheet && !sheet->m_thumbnails.empty());
    };
    auto hasSelection = [this](CCmdUI* ui) {
        CThumbDoc* sheet = GetSheet();
        ui->Enable(sheet && sheet->HasSelection());
    };
    OnUpdateCommand(57642, hasThumbnails);
    OnCommand(57642, [this] { SetSelection(SelectAll, -1); });
    OnUpdateCommand(32776, hasSelection);
    OnCommand(32776, [this] { SetSelection(SelectNone, -1); });
    OnUpdateCommand(32772, hasSelection);
    OnCommand(32772, [this] { OnOpenSelected(); });
    OnUpdateCommand(57607, [](CCmdUI* ui) { ui->Enable(TRUE); });
    OnCommand(57607, [this] { OnFilePrint(); });
}

// The cells are also children of the canvas; Qt drops a deleted child from its parent, so none is
// deleted twice.
CThumbView::~CThumbView() { RemoveAllCells(); }

CThumbDoc* CThumbView::GetSheet() const { return dynamic_cast<CThumbDoc*>(GetDocument()); }

int CThumbView::ClientWidth() const { return m_pScroll->viewport()->width(); }

// How many whole pitches fit after the leading gap. The result is at least 1, even in a very
// narrow window, because ScrollExtent and LayoutCells divide by it.
int CThumbView::Columns() const
{
    const int c = (ClientWidth() - kGap) / kPitchX;
    return c > 0 ? c : 1;
}

QSize CThumbView::ScrollExtent() const
{
    const int c = Columns();
    const int n = static_cast<int>(m_cells.size());
    // A started row counts in full: 7 cells in 3 columns give 2 + 1 = 3 rows, 6 cells give 2.
    const int r = n / c + (n % c ? 1 : 0);
    return QSize(kPitchX * c + kGap, kPitchY * r + kGap);
}

// Expects m_cells to be empty: pointers already in it would be overwritten without their cells
// being deleted.
void CThumbView::CreateCells()
{
    CThumbDoc* sheet = GetSheet();
    const int n = sheet ? static_cast<int>(sheet->m_thumbnails.size()) : 0;
    m_cells.resize(n, nullptr);
    for (int i = 0; i < n; ++i) {
        auto* cell = new CThumbCell(this);
        cell->setParent(m_pCanvas);
        cell->m_nIndex = i;
        cell->show();
        m_cells[i] = cell;
    }
    LayoutCells();
}

void CThumbView::RemoveAllCells()
{
    for (CThumbCell* cell : m_cells)
        delete cell;
    m_cells.clear();
}

void CThumbView::LayoutCells()
{
    const int c = Columns();
    // Fills row by row: with 3 columns, cell 7 goes to column 7 % 3 = 1 and row 7 / 3 = 2, both
    // counted from 0.
    for (int k = 0; k < static_cast<int>(m_cells.size()); ++k)
        if (m_cells[k])
            m_cells[k]->setGeometry(kGap + kPitchX * (k % c), kGap + kPitchY * (k / c), kCellWidth, kCellHeight);
    m_pCanvas->resize(ScrollExtent());
    // One scroll step moves by one whole cell pitch.
    m_pScroll->horizontalScrollBar()->setSingleStep(kPitchX);
    m_pScroll->horizontalScrollBar()->setPageStep(kPitchX);
    m_pScroll->verticalScrollBar()->setSingleStep(kPitchY);
    m_pScroll->verticalScrollBar()->setPageStep(kPitchY);
}

void CThumbView::ScrollToTop() { m_pScroll->verticalScrollBar()->setValue(0); }

void CThumbView::OnInitialUpdate()
{
    CView::OnInitialUpdate();
    CreateCells();
    // The frame shrinks to the grid, never grows.
    if (CMDIChildWnd* frame = GetParentFrame()) {
        // The extent uses the columns that fit now, so dw is the unused strip at the right. A
        // client 500 wide with an extent of 430 makes the frame 70 narrower; a negative difference
        // is clamped to 0 below.
        const QSize extent = ScrollExtent();
        const QSize client = m_pScroll->viewport()->size();
        const int dw = client.width() - extent.width();
        const int dh = client.height() - extent.height();
        if (dw > 0 || dh > 0) {
            QWidget* outer = frame->parentWidget() ? frame->parentWidget() : frame;
            outer->resize(outer->width() - std::max(dw, 0), outer->height() - std::max(dh, 0));
        }
    }
    if (CThumbDoc* sheet = GetSheet())
        sheet->UpdateTitle();
    if (auto* frame = dynamic_cast<CThumbFrame*>(GetParentFrame())) {
        frame->UpdateMinimumSize();
        if (QMdiSubWindow* sub = frame->SubWindow())
            connect(sub, &QMdiSubWindow::windowStateChanged, this,
                    [this](Qt::WindowStates before, Qt::WindowStates now) {
                        // The signal also comes for changes such as minimizing, so only a flip of
                        // the active bit is passed on.
                        if ((before & Qt::WindowActive) != (now & Qt::WindowActive))
                            OnActivateView((now & Qt::WindowActive) != 0);
                    });
    }
    // Set last, so that resize events during the set-up above do not start a layout.
    m_bInitialized = true;
}

// Realizes the palette in the foreground only and returns TRUE when entries were mapped; the cells
// that have an image are then redrawn.
BOOL CThumbView::DoRealizePalette(BOOL background)
{
    if (background)
        return FALSE;
    // The halftone palette: a 6 x 6 x 6 colour cube and a ramp of greys.
    std::vector<unsigned char> record(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    // LOGPALETTE already contains one entry, so the 255 added to the buffer make room for 256.
    auto* pal = reinterpret_cast<LOGPALETTE*>(record.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = 256;
    int n = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                pal->palPalEntry[n++] = PALETTEENTRY{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0};
    // The cube takes 216 entries, which leaves 40 greys: i runs from 0 to 39, so v goes from 0 up
    // to 39 * 255 / 39 = 255.
    for (int i = 0; n < 256; ++i, ++n) {
        const BYTE v = BYTE(i * 255 / 39);
        pal->palPalEntry[n] = PALETTEENTRY{v, v, v, 0};
    }
    CDrawPalette halftone;
    halftone.CreatePalette(pal);
    QImage screen(1, 1, QImage::Format_RGB32);
    CDC dc(&screen);
    bool changed = false;
    {
        // The count is read while the palette is selected; the inner block ends the selection
        // before any cell is invalidated.
        CSelectPalette select(&dc, &halftone, FALSE);
        changed = select.MappedEntries() > 0;
    }
    if (changed) {
        CThumbDoc* sheet = GetSheet();
        for (size_t i = 0; sheet && i < m_cells.size() && i < sheet->m_thumbnails.size(); ++i)
            if (sheet->m_thumbnails[i]->HasImage() && m_cells[i])
                m_cells[i]->InvalidatePicture();
    }
    return changed ? TRUE : FALSE;
}

void CThumbView::OnActivateView(bool activate)
{
    if (activate)
        DoRealizePalette(FALSE);
}

// Repaints only. Cells are neither added nor removed here, so a change in the number of thumbnails
// needs RemoveAllCells and CreateCells.
void CThumbView::OnUpdate(CView*, long, void*)
{
    m_pCanvas->update();
    for (CThumbCell* cell : m_cells)
        cell->update();
}

void CThumbView::resizeEvent(QResizeEvent* event)
{
    CView::resizeEvent(event);
    if (m_bInitialized) {
        ScrollToTop();
        LayoutCells();
    }
}

void CThumbView::paintEvent(QPaintEvent*)
{
    // The cells draw themselves; the background is the canvas's.
}

bool CThumbView::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport is watched itself because its width, which decides the columns, can change
    // without the view being resized, for instance when a scroll bar appears.
    if (watched == m_pScroll->viewport() && event->type() == QEvent::Resize && m_bInitialized) {
        ScrollToTop();
        LayoutCells();
    }
    if (watched == m_pCanvas && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // A click on the background between or beside the cells clears the selection.
        SetSelection(SelectNone, -1);
        return true;
    }
    return CView::eventFilter(watched, event);
}

// Applies a selection mode to all thumbnails and redraws just the cells whose state changes. The
// index is the clicked cell, or -1 when there is none.
void CThumbView::SetSelection(int mode, int index)
{
    CThumbDoc* sheet = GetSheet();
    if (!sheet)
        return;
    // Stays within both lists in case their lengths differ.
    const int n = std::min(static_cast<int>(m_cells.size()), static_cast<int>(sheet->m_thumbnails.size()));
    const int a = m_nAnchor;
    for (int i = 0; i < n; ++i) {
        CQLThumbnail* t = sheet->m_thumbnails[i];
        int selected = t->m_bSelected;
        switch (mode) {
        case SelectAll: selected = 1; break;
        case SelectNone: selected = 0; break;
        case SelectSingle: selected = i == index; break;
        // Works in both directions and clears everything outside: anchor 5 and index 2 select 2 to
        // 5, as do anchor 2 and index 5. With the anchor at -1, index 3 selects 0 to 3.
        case SelectRange: selected = a < index ? (a <= i && i <= index) : (index <= i && i <= a); break;
        case SelectToggle:
            if (i == index)
                selected = !selected;
            break;
        default: break;
        }
        if ((selected != 0) != (t->m_bSelected != 0)) {
            t->m_bSelected = selected ? 1 : 0;
            if (m_cells[i])
                m_cells[i]->InvalidateSelection();
        }
    }
    // A range keeps its anchor, so the next range starts from the same cell.
    if (mode != SelectRange)
        m_nAnchor = index;
}

void CThumbView::OnOpenSelected()
{
    CThumbDoc* sheet = GetSheet();
    if (!sheet)
        return;
    // Counted once before the loop, so the total in the progress text stays the same while
    // pictures open.
    const int total = sheet->SelectedCount();
    CProgressDlg progress(133);
    progress.Create(nullptr);
    const std::string format = AfxLoadString(712);
    int k = 0;
    CQLApp* app = QLGetApp();
    for (int i = 0; i < static_cast<int>(sheet->m_thumbnails.size()); ++i) {
        if (sheet->m_thumbnails[i]->m_bSelected) {
            ++k;
            // The loaded text is used as a format only if it takes exactly two integers; otherwise
            // it is shown as it is. The second of five pictures passes 2 and 5.
            if (AfxFormatKinds(format) == "dd") {
                char text[512];
                std::snprintf(text, sizeof text, format.c_str(), k, total);
                progress.SetText(std::string(text));
            } else {
                progress.SetText(format);
            }
            progress.ResetPos();
            // A picture that fails to open is skipped, unless the application's stop flag is set,
            // which ends the whole run.
            if (!sheet->OpenPicture(i) && app && app->m_bStopFlag)
                break;
            progress.FillPos();
        }
        // Checked after unselected thumbnails too, so a cancel is noticed between two selected
        // ones that lie far apart.
        if (progress.CheckCancel()) {
            progress.EndDialog(2);
            break;
        }
    }
    progress.DestroyWindow();
}
