#pragma once
// Optical Zoom Range: the lens's smallest and largest zoom positions, typed in or found by
// driving the lens to its ends, kept for this camera model when the user wants.

#include <QDialog>

#include "app/CameraDialogSupport.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace dravik {

class CCamera;
class ICameraToolView;

// Most zoom requests one search for a lens end makes: a lens that never settles ends the
// search at the last position it reported.
constexpr int kMaxZoomRequests = 200;

// Drives the lens from 10000 up in steps of 100 until a read repeats; the largest position.
// `requests` counts the zoom requests made.
int FindMaximumZoom(CCamera& camera, int* requests = nullptr);
// Zoom 0 read back, then FindMaximumZoom: the lens's range.
CValueRange MeasureZoomRange(CCamera& camera);

class COpticalZoomRangeDlg : public QDialog {
public:
    COpticalZoomRangeDlg(CCamera* camera, ICameraToolView* view, bool unknownRange, QWidget* parent = nullptr);

    void OnTestRange();
    int GetMinZoom() const { return m_minZoom; }
    int GetMaxZoom() const { return m_maxZoom; }

    void accept() override;
    void reject() override;

private:
    bool ReadData();
    void ShowData();
    void RestoreZoom();
    void EnableControls(bool enable);

    CCamera* m_camera;
    ICameraToolView* m_view;
    bool m_unknown;
    CBusyState m_busy;
    int m_savedZoom = 0, m_minZoom = 0, m_maxZoom = 0;
    QLabel* m_firstLine;
    QLineEdit* m_minField;
    QLineEdit* m_maxField;
    QPushButton* m_testButton;
    QPushButton* m_ok;
    QPushButton* m_cancelButton;
};

}  // namespace dravik
