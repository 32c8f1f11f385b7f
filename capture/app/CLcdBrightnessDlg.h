#pragma once
// LCD Brightness Adjustment: the camera display's brightness on a slider, set when the user
// lets the slider go; Cancel puts back the brightness of the opening.

#include <QDialog>

class QLineEdit;
class QSlider;

namespace dravik {

class CCamera;
class ICameraToolView;

class CLcdBrightnessDlg : public QDialog {
public:
    CLcdBrightnessDlg(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);

    void reject() override;

private:
    void OnSlider(int code);

    CCamera* m_camera;
    ICameraToolView* m_view;
    int m_savedBrightness = 0;
    QSlider* m_slider;
    QLineEdit* m_buddy;
};

}  // namespace dravik
