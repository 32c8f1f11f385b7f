#pragma once
// The test center's exposure page: a raw program mode, aperture and exposure time sent to the
// camera, and what the camera made of them.

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace dravik {

class CCamera;
class ICameraToolView;

class CTestExposure : public QWidget {
public:
    CTestExposure(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);

    // OK and Apply: sends the exposure and shows what the camera took; false when a field is
    // not valid.
    bool OnApply();
    bool IsModified() const { return m_modified; }

private:
    bool ReadData();
    void ShowData();
    void EnableForMode();

    CCamera* m_camera;
    ICameraToolView* m_view;
    int m_mode = 0, m_aperture = 0, m_exposureTime = 0;
    bool m_modified = false;
    QComboBox* m_modeList;
    QLineEdit* m_exposureField;
    QLineEdit* m_apertureField;
};

}  // namespace dravik
