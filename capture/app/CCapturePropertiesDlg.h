#pragma once
// Capture Properties (modeless): nine lists of exposure settings kept in step with the camera
// while the user takes pictures, and a picture button that takes one. Every change reaches the
// camera at once and the list then shows what the camera answered.

#include <QDialog>

class QComboBox;
class QGridLayout;
class QPushButton;

namespace dravik {

class CCamera;
class CImageButton;
class ICameraToolView;

class CCapturePropertiesDlg : public QDialog {
public:
    CCapturePropertiesDlg(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);

    // Reads every value from the camera again (after a capture profile was loaded).
    void Refresh();
    // False disables the lists while a picture is taken; true enables them per program mode.
    void EnableControls(bool enable);

    int GetProgramMode() const { return m_programMode; }
    int GetAperture() const { return m_aperture; }
    int GetExposureTime() const { return m_exposureTime; }

    // Close and Escape ask the view to close the dialog.
    void reject() override;
    void accept() override { reject(); }

private:
    QComboBox* AddList(QGridLayout* grid, int row, int column, const char* label, const char* id);
    void EnableForMode(int mode);
    // Writes mode, aperture and exposure time and reads back what the camera took.
    void ApplyExposure();
    void ReadExposure();
    void OnProgramModeChanged();
    void OnExposureListChanged(QComboBox* list);
    void OnSettingChanged(QComboBox* list);

    CCamera* m_camera;
    ICameraToolView* m_view;
    int m_programMode = 0, m_aperture = 28, m_exposureTime = 25000;
    int m_flash = 0, m_isoSpeed = 0, m_whiteBalance = 0, m_metering = 0, m_exposureBias = 0, m_resolution = 0;
    bool m_updating = false;
    QComboBox* m_mode;
    QComboBox* m_apertureList;
    QComboBox* m_exposureList;
    QComboBox* m_bias;
    QComboBox* m_iso;
    QComboBox* m_flashList;
    QComboBox* m_whiteBalanceList;
    QComboBox* m_meteringList;
    QComboBox* m_resolutionList;
    CImageButton* m_take;
    QPushButton* m_close;
};

}  // namespace dravik
