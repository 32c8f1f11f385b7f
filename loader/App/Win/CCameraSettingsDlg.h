#pragma once

#include <ctime>
#include <string>

#include "UQLCamera.h"
#include "Win32/CDialog.h"

class QSlider;

// The camera's user settings (dialog 0x95): camera ID (1012, at most 31 characters), LCD
// brightness (slider 1058) and date format (combo 1021), the power-down times in the field,
// attached to the PC and of the LCD (sliders 1054, 1055, 1056 in steps of 30 s with their
// texts 1060, 1061, 1062), compression (slider 1081, positions 2 and 3), the camera clock
// (1042) ticking on a one-second window timer, the button that sets the camera clock to the
// PC's time (1053) and the default values (1057). OK writes the settings in a session of its
// own under the progress window and stays open when the write fails.
class CCameraSettingsDlg : public CDialog {
public:
    explicit CCameraSettingsDlg(QWidget* parent = nullptr);
    ~CCameraSettingsDlg() override;

    void SetSettings(const CameraSettings& settings);
    void SetCameraTime(long cameraTime);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnButton(UINT id) override;
    void OnTimer(UINT id) override;
    void DoDataExchange(bool save) override;

    void OnClose();
    void OnHScroll();
    void OnSetClock();
    void OnDefaults();
    // The clock text: short date, two blanks, the time of string 0x2C2; empty without a clock.
    void ShowClock();

    // Compression of the camera <-> slider position (position = 5 - compression).
    static int CompressionToPosition(int compression);
    static int PositionToCompression(int position);
    // A power-down slider's position in steps of 30 (a remainder above 15 rounds up).
    static int SnapPowerDown(int value);

    UINT m_nTimer = 0;
    int m_bHasCompression = 0;
    int m_bHasLcd = 1;
    int m_nCompressionPos = 2;
    std::time_t m_clock = 0;
    int m_nDateFormat = 2;
    int m_nLcdBrightness = 4;
    int m_nFieldPowerDown = 180;
    int m_nAttachedPowerDown = 180;
    int m_nLcdPowerDown = 180;
    std::string m_strId;
    std::string m_strFieldPowerDown;
    std::string m_strAttachedPowerDown;
    std::string m_strLcdPowerDown;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QSlider* Slider(UINT id) const;
    void SelectDateFormat(int code);
    void KillClockTimer();

    // While the dialog moves values into the controls their change signals are ignored.
    bool m_bExchanging = false;
};
