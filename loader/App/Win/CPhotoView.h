#pragma once

#include <QPoint>
#include <functional>
#include <memory>

#include "CBoundedTracker.h"
#include "CPrintInfo.h"
#include "Win32/CView.h"
#include "Win32/WinGdi.h"

class CPhotoDoc;
class CPrintDlg;
class CQLImage;
class CWndTimer;
class QScrollBar;

// The picture window's view: the document's picture at one of seven zoom factors (1/4 .. 4),
// scrolled when it is larger than the window, a rectangular selection drawn with the mouse
// and shown as marching ants, and the window's commands: copy, select all, clear the
// selection, revert, undo and redo (one level), zoom in and out.
class CPhotoView : public CView, public CPrintableView {
public:
    CPhotoView();
    ~CPhotoView() override;

    CPhotoDoc* GetDocument() const;
    CQLImage* Picture() const;

    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;
    void OnActivateView(bool activate);

    void UpdateLayout();
    // Grows the window (never shrinks it) where a changed title needs more room to show whole.
    void KeepTitleWhole();
    void ClearSelection(bool invalidate);
    RECT GetSelectionOrPicture() const;
    bool HasSelection() const;
    void SelectForegroundPalette() {}
    void SetUndoMenuItem(bool undo);
    RECT ZoomRect(const RECT& r) const;
    RECT ZoomRectSize(const RECT& r) const;
    // Display point (client coordinates) to picture coordinates.
    QPoint ToPicture(QPoint client) const;
    // The picture's rectangle in client coordinates.
    RECT DisplayedPicture() const;

    // Printing (57607 with the dialog, 57608 straight to the printer): one page with the
    // picture at its natural or a typed size, shrunk to the page when larger, centred.
    void OnFilePrint(BOOL direct = FALSE);
    BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
    void OnPrint(CDC* pDC, CPrintInfo* pInfo) override;
    // The rectangle the picture covers on a page of the device's dots per inch.
    static RECT PrintRect(int width, int height, int resX, int resY, int dpiX, int dpiY, const CPrintDlg* dlg,
                          const RECT& page);

    void OnZoomIn();
    void OnZoomOut();
    void OnEditUndo();
    void OnEditRedo();
    void OnRevert();
    void OnEditSelectAll();
    void OnEditCopy();
    bool MarqueeRunning() const;
    // One step of the marching ants (the timer's action).
    void OnTimer();

    // The picture's edit commands: turns (32786, 32789, 32790), mirrors (32791, 32792),
    // resize (32793), crop to the selection (32796), colour modes (32797-32802) and the
    // three tone adjustments (32804-32806), each with its enable rule.
    void RegisterEditCommands();
    void OnTurn(UINT id);
    void OnMirror(UINT id);
    void OnResizePicture();
    void OnCropPicture();
    void OnColorMode(UINT id);
    void OnAdjustTone(UINT id);
    // Runs one edit of the picture under a progress window captioned by string caption;
    // TRUE when the picture changed (the view, the document and the Edit menu follow). An
    // error of the library is reported here; with reportOtherErrors (the resize) any other
    // failure too (memory that ran out as "Out of memory.", another in its own words), else it
    // goes on to the caller.
    BOOL RunEditCommand(unsigned caption, const std::function<int(CQLImage&)>& edit, bool layoutChanges,
                        bool reportOtherErrors = false);

    RECT m_rcPicture{};
    int m_nZoomNum = 1;
    int m_nZoomDen = 1;
    int m_nMarqueePhaseX = 0;
    int m_nMarqueePhaseY = 0;
    RECT m_rcSelection{};

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void StartMarquee();
    void StopMarquee();
    void DrawMarquee(class QPainter& painter);
    void UpdateScrollBars();
    QPoint ScrollOffset() const;
    void AfterPictureChange();

    std::unique_ptr<CWndTimer> m_pMarqueeTimer;
    QScrollBar* m_pHScroll = nullptr;
    QScrollBar* m_pVScroll = nullptr;
    CBoundedTracker m_tracker;
    bool m_bTracking = false;
    bool m_bActive = false;
    // A picture that failed to draw is reported once, not on every paint.
    bool m_bDrawFailed = false;
    bool m_bShownOnce = false;
    int m_nFittedWidth = -1;  // the window's width as the layout last fitted it
};
