#pragma once

#include <QFont>
#include <vector>

#include "CPrintInfo.h"
#include "Win32/CView.h"
#include "Win32/WinGdi.h"

class QScrollArea;
class CThumbCell;
class CThumbDoc;
class CQLThumbnail;
class CDC;

// The thumbnail sheet's view: a scrolling grid of cells, one per thumbnail (128 x 120 at a
// pitch of 132 x 124 with a margin of 4), and the selection rules. The selection itself is
// the thumbnails' own mark; the view changes it and repaints the rings that changed.
class CThumbView : public CView, public CPrintableView {
public:
    enum SelectMode { SelectAll = 0, SelectNone = 1, SelectSingle = 2, SelectRange = 3, SelectToggle = 4 };

    CThumbView();
    ~CThumbView() override;

    CThumbDoc* GetSheet() const;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint, void* object) override;

    void CreateCells();
    void RemoveAllCells();
    void LayoutCells();
    void SetSelection(int mode, int index);
    void OnOpenSelected();
    void ScrollToTop();
    // Realizes a halftone palette for the pictures (foreground only); when that changed any
    // colour, the cells' picture boxes repaint. Answers whether colours changed.
    BOOL DoRealizePalette(BOOL background);
    // Activating the sheet's window realizes the halftone palette in the foreground.
    void OnActivateView(bool activate);

    // The grid for the view's current client width.
    int Columns() const;
    QSize ScrollExtent() const;
    QWidget* Canvas() const { return m_pCanvas; }
    int ClientWidth() const;

    // Printing (command 57607): the chosen layout page after page until the last picture.
    void OnFilePrint();
    BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo) override;
    void OnPrint(CDC* pDC, CPrintInfo* pInfo) override;
    void PrintPicturePage(CDC* pDC, int page, const RECT& rect);
    void PrintFourUpPage(CDC* pDC, int page, const RECT& rect);
    void PrintIndexPage(CDC* pDC, int page, const RECT& rect);
    void PrintIndexCell(CDC* pDC, int x, int y, CQLThumbnail* thumbnail, double sx, double sy);
    void PrintHeader(CDC* pDC, const std::string& text, RECT* rect);
    void PrintFooter(CDC* pDC, const std::string& text, RECT* rect);
    // Draws a thumbnail's picture (its open window's, else its file's) at its physical size
    // fitted into the box; nothing when the file cannot be loaded (reported).
    void PrintPictureInBox(CDC* pDC, CQLThumbnail* thumbnail, const RECT& box);

    std::vector<CThumbCell*> m_cells;
    QFont m_fontTitle;
    QFont m_fontSmall;
    int m_nAnchor = -1;
    bool m_bInitialized = false;
    bool m_bPrintDone = false;

    static constexpr int kCellWidth = 128;
    static constexpr int kCellHeight = 120;
    static constexpr int kGap = 4;
    static constexpr int kPitchX = 132;
    static constexpr int kPitchY = 124;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* m_pScroll = nullptr;
    QWidget* m_pCanvas = nullptr;
};
