#pragma once
// The capture view as the camera tool dialogs see it: status panes of the main frame, the
// view's Take Picture, the document's series and focus samples, the program's help. The view
// owns one and hands it to the dialogs.

#include "app/CameraToolView.h"

namespace dravik {

class CKorTakeView;

class CCameraToolViewAdapter : public ICameraToolView {
public:
    explicit CCameraToolViewAdapter(CKorTakeView* view) : m_view(view) {}

    QWidget* Window() override;
    void SetStatusText(const std::string& text) override;
    void SetPictureCounter(int number, int total) override;
    void SetFocusStatus(int mode, int position, bool redraw) override;
    void SetZoomStatus(int zoom, bool redraw) override;
    void SetLcdStatus(bool on, bool redraw) override;
    bool TakePicture() override;
    bool TakePictureAt(int reduction) override;
    void PostTakePicture() override;
    void CapturePropertiesClosed() override;
    void ShowHelp(QWidget* owner, const char* topic) override;
    int GetPictureCount() override;
    CSeriesPicture* GetPicture(int index) override;
    bool DeletePicture(int index) override;
    bool ClearSeriesAndFocusSamples() override;
    void ClearFocusSamples() override;
    bool TakeFocusSample(int focus, int index) override;
    void ClearPictureCounter() override;

private:
    CKorTakeView* m_view;
};

// Registers the dialogs of the view's commands 32778, 32791, 32821, 32780, 32781, 32822 and
// 32820 as their dialog hooks. The program does it once at start-up.
void RegisterCameraToolDialogs();

}  // namespace dravik
