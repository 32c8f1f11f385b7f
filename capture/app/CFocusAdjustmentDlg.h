#pragma once
// Focus Adjustment: auto, macro or manual focus with the manual position on a slider, the
// digital zoom while adjusting, and focus sampling: a row of pictures taken at positions a step
// apart (or in the auto or macro mode) for the view to compare.

#include <QDialog>

#include "app/CameraDialogSupport.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;

namespace dravik {

class CCamera;
class ICameraToolView;

class CFocusAdjustmentDlg : public QDialog {
public:
    CFocusAdjustmentDlg(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);
    ~CFocusAdjustmentDlg() override;

    // The resolution the camera had at opening; the view keeps it as the user's resolution.
    int GetSavedResolution() const { return m_savedResolution; }
    // The step between samples, kept for the whole program run.
    static int SampleStep() { return s_step; }
    static void SetSampleStep(int step) { s_step = step; }

    // Focus sampling ("&Test").
    void OnTest();
    bool IsBusy() const { return m_busy.IsBusy(); }

    void done(int result) override;
    void accept() override;
    void reject() override;

private:
    int Radio() const;
    void SetRadio(int index);
    bool ReadData();
    void ShowData();
    void EnableManualControls();
    void EnableWhileSampling(bool enable);
    void OnRadio();
    void OnSlider(int code);
    void OnDigitalZoom();
    void RestoreOnClose();

    static int s_step;

    CCamera* m_camera;
    ICameraToolView* m_view;
    CBusyState m_busy;
    int m_samples = 1, m_savedSamples = 1;
    bool m_cancel = false, m_samplesStarted = false, m_manualCount = false, m_restored = false;
    int m_savedResolution = 0, m_savedDigitalZoom = 0, m_currentDigitalZoom = 0;
    int m_savedMode = 0, m_savedPosition = 0;
    int m_min = 0, m_max = 0;

    QRadioButton* m_auto;
    QRadioButton* m_macro;
    QRadioButton* m_manual;
    QSlider* m_slider;
    QLineEdit* m_buddy;
    QLabel* m_minLabel;
    QLabel* m_maxLabel;
    QLabel* m_positionText;
    QLineEdit* m_samplesField;
    QLineEdit* m_stepField;
    QScrollBar* m_samplesSpin;
    QScrollBar* m_stepSpin;
    QLabel* m_samplesText;
    QLabel* m_stepText;
    QLabel* m_rangeText;
    QComboBox* m_digitalZoom;
    QPushButton* m_test;
    QPushButton* m_ok;
    QPushButton* m_cancelButton;
};

}  // namespace dravik
