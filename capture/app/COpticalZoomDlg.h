#pragma once
// Optical Zoom Adjustment: the lens position on a slider, moved when the user lets the slider
// go, a test picture at a quarter of its size, and the range dialog.

#include <QDialog>

#include "app/CameraDialogSupport.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace dravik {

class CCamera;
class ICameraToolView;

// Moves the lens from where it is to `target`. A lens that does not move for the request is
// nudged on, 3 positions past its reading the first time and 2 more each time after, until it
// passes its starting position (at most kMaxZoomRequests requests). Returns the position read.
int NudgeZoom(CCamera& camera, int target);

class COpticalZoomDlg : public QDialog {
public:
    COpticalZoomDlg(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);
    ~COpticalZoomDlg() override;

    void OnZoomRange(bool unknownRange);
    void OnTest();
    bool IsBusy() const { return m_busy.IsBusy(); }

    void accept() override;
    void reject() override;

private:
    void OnSlider(int code);
    void SetUpSlider(const CValueRange& range, int position);
    void RestoreZoom();
    void EnableControls(bool enable);

    CCamera* m_camera;
    ICameraToolView* m_view;
    CBusyState m_busy;
    int m_savedZoom = 0;
    bool m_cancel = false, m_closed = false;
    QSlider* m_slider;
    QLineEdit* m_buddy;
    QLabel* m_minLabel;
    QLabel* m_maxLabel;
    QPushButton* m_rangeButton;
    QPushButton* m_testButton;
    QPushButton* m_ok;
    QPushButton* m_cancelButton;
};

}  // namespace dravik
