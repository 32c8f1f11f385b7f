#pragma once
// Camera Info: the camera's type, its editable ID and its clock, ticking every second, with
// the choice to set the clock to the computer's time on OK.

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QLabel;
class QTimer;

namespace dravik {

class CCamera;
class ICameraToolView;

class CCameraInfoDlg : public QDialog {
public:
    CCameraInfoDlg(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);

    // The timer's tick: reads the camera's clock into the date and time texts.
    void OnTimer();

    // Seconds the computer's local time is ahead of UTC now, daylight saving included.
    static long UtcOffsetSeconds();
    // The camera's clock value as shown (camera value minus the offset) and back.
    static double ShownFromCamera(double cameraValue, long offsetSeconds);
    static double CameraFromLocal(double localValue, long offsetSeconds);
    // "%B %d, %Y" and "%H:%M:%S" of an automation date, month names in English.
    static std::string DateText(double date);
    static std::string TimeText(double date);

protected:
    void accept() override;

private:
    void ReadClock();

    CCamera* m_camera;
    ICameraToolView* m_view;
    std::string m_idAtOpening;
    bool m_errorShown = false;
    QLineEdit* m_type;
    QLineEdit* m_id;
    QLabel* m_date;
    QLabel* m_time;
    QCheckBox* m_setTime;
    QTimer* m_timer;
};

}  // namespace dravik
