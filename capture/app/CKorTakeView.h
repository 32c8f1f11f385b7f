#pragma once
// The view of the capture document: the current picture of the series with its information
// panel (or, after focus samples, the samples' crops over the newest sample), its own scroll
// bars, the connection and battery timers, and the handlers of every menu command.

#include <QAbstractScrollArea>
#include <QRect>

#include <memory>
#include <string>

namespace dravik {

class CCameraToolViewAdapter;
class CCapturePropertiesDlg;
class CClockTimer;
class CKorTakeDoc;
class CMainFrame;
class CMemoryBitmap;
class CSeriesPicture;
class ICameraToolView;

class CKorTakeView : public QAbstractScrollArea {
public:
    CKorTakeView(CKorTakeDoc* doc, CMainFrame* frame);
    ~CKorTakeView() override;

    CKorTakeDoc* GetDocument() const { return m_doc; }
    CMainFrame* GetFrame() const { return m_frame; }
    int GetCurrentIndex() const { return m_current; }
    int GetReduction() const { return m_reduction; }
    int GetUserResolution() const { return m_userResolution; }
    void SetUserResolution(int resolution) { m_userResolution = resolution; }
    bool InSampleMode() const;
    // The content's size and the focus square, in content pixels.
    QSize ContentSize() const;
    QRect FocusSquare() const { return m_square; }
    int SampleTop() const { return m_sampleTop; }
    QPoint ScrollPosition() const { return {m_x, m_y}; }
    // The window's background colour.
    static QColor Background() { return QColor(210, 230, 255); }

    void OnInitialUpdate();
    void OnUpdate(int hint);
    void OnDestroy();
    // Runs a menu command (the frame has checked that it is enabled).
    void OnCommand(int command);

    bool OnTakePicture();
    // Saves the current picture (Auto Take: under the path plus its extension); a failure is
    // reported by the document, with `failureNote` as the box's last line when given.
    bool OnSave(const char* pathWithoutExtension, const char* failureNote = nullptr);
    void RunCommandLine(const std::string& commandTemplate, const std::string& path, bool wait);
    void OnRotateClockwise();
    void OnRotateCounterclockwise();
    void OnZoom(int reduction);
    void OnBack();
    void OnForward();
    // Delete (Backspace): the current picture goes; one never saved only after the question.
    void OnDelete();
    // Cancel Series (Del, Ctrl+X): asks first when pictures of the series were not saved.
    void OnCancelSeries();
    // Asks whether the unsaved pictures of the series (or `unsaved` of them) may go (they are
    // no longer on the camera); No, the default, keeps them. True at once when none is unsaved.
    bool AskDropUnsaved();
    bool AskDropUnsaved(int unsaved);
    void OnSelectCameraType();
    void OnSaveCaptureSettings();
    void OnLoadCaptureSettings();
    void OnDownloadAll();
    void OnAutoTake();
    void ShowLastPicture();
    // Deletes a picture of the series (the camera tool dialogs' test pictures); the view keeps
    // showing a remaining picture.
    bool DeleteSeriesPicture(int index);

    // The view as the camera tool dialogs use it, and the open Capture Properties dialog
    // (modeless, none while closed).
    ICameraToolView& ToolView();
    std::unique_ptr<CCapturePropertiesDlg>& CapturePropertiesDialog() { return m_captureProperties; }
    // The Capture Properties dialog asked to be closed: it is deleted.
    void OnCapturePropertiesClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnConnectionTimer();
    void OnBatteryTimer();
    void EnterSampleMode();
    void RebuildPanel();
    void ResetScroll();
    void UpdateScrollBars();
    void DialogCommand(int command);
    void Rotate(int quarterTurns);
    // Pane 0 for the current picture: "Ready", or the note that it is damaged.
    void ShowPictureStatus();
    // Shows the current picture after paging.
    void ShowPaged();
    CSeriesPicture* Current() const;
    QRect PictureRect() const;  // content coordinates
    QRect PanelRect() const;
    QRect SampleRect() const;
    void RepaintSquare(const QRect& old);

    CKorTakeDoc* m_doc;
    CMainFrame* m_frame;
    CClockTimer* m_connectionTimer;
    CClockTimer* m_batteryTimer;
    bool m_initialUpdateDone = false;
    int m_current = -1;
    int m_reduction = 4;
    int m_x = 0, m_y = 0;
    bool m_resetting = false;
    std::unique_ptr<CMemoryBitmap> m_panel;
    std::unique_ptr<CSeriesPicture> m_sample;
    QRect m_square;
    QRect m_instructions;
    int m_sampleTop = 0;
    QPoint m_grab;
    bool m_dragging = false;
    int m_userResolution = 0;
    std::unique_ptr<CCameraToolViewAdapter> m_toolView;
    std::unique_ptr<CCapturePropertiesDlg> m_captureProperties;
};

}  // namespace dravik
