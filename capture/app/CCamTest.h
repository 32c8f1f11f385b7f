#pragma once
// The test center's report page: system, camera, zoom range and firmware gathered into a text.

#include <QWidget>
#include <string>

#include "app/CameraDialogSupport.h"

class QPlainTextEdit;
class QPushButton;

namespace dravik {

class CCamera;
class ICameraToolView;

// The system's name for the report: os-release's PRETTY_NAME at the diagnostics places, else
// "Unknown".
std::string OperatingSystemName();

class CCamTest : public QWidget {
public:
    CCamTest(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);

    void OnGather();
    std::string GetReport() const;

private:
    void Report(const std::string& line);

    CCamera* m_camera;
    ICameraToolView* m_view;
    CBusyState m_busy;
    QPlainTextEdit* m_report;
    QPushButton* m_gather;
};

}  // namespace dravik
