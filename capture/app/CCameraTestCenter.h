#pragma once
// Camera Test Center: the hidden sheet (Alt+?) with the report page and the custom exposure
// page, for probing a camera by hand.

#include <QDialog>

class QTabWidget;

namespace dravik {

class CCamera;
class CCamTest;
class CTestExposure;
class ICameraToolView;

class CCameraTestCenter : public QDialog {
public:
    CCameraTestCenter(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);

    CCamTest* ReportPage() const { return m_camTest; }
    CTestExposure* ExposurePage() const { return m_exposure; }

    // OK applies the exposure page when it was changed and closes the sheet.
    void accept() override;

private:
    QTabWidget* m_tabs;
    CCamTest* m_camTest;
    CTestExposure* m_exposure;
};

}  // namespace dravik
