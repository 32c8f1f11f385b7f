#pragma once
// The capture program's camera: every part of the program reaches the one camera through this
// interface. CControlCamera carries what both camera classes share.

#include <string>

#include "camera/ValueList.h"

class QWidget;

namespace zel {
class Variant;
}

namespace dravik {

class CSeriesPicture;
class CProfileBuffer;

// Cached capture settings, pushed to the camera again before every capture.
class CCaptureSettings {
public:
    explicit CCaptureSettings(int metering) : m_metering(metering) {}
    void SetExposureBias(int v) { m_bias = v, m_biasSet = true; }
    void SetWhiteBalance(int v) { m_whiteBalance = v, m_whiteBalanceSet = true; }
    void SetMetering(int v) { m_metering = v, m_meteringSet = true; }
    void SetIsoSpeed(int v) { m_iso = v, m_isoSet = true; }
    int GetExposureBias() const { return m_bias; }
    int GetWhiteBalance() const { return m_whiteBalance; }
    int GetMetering() const { return m_metering; }
    int GetIsoSpeed() const { return m_iso; }
    // The raised settings through the camera's setters: bias, white balance, metering, ISO.
    void Apply(class CCamera& camera) const;

private:
    int m_bias = 0;
    bool m_biasSet = false;
    int m_whiteBalance = 0;
    bool m_whiteBalanceSet = false;
    int m_metering;
    bool m_meteringSet = false;
    int m_iso = 0;
    bool m_isoSet = false;
};

class CCamera {
public:
    virtual ~CCamera() = default;
    // Makes the control, finds the camera and loads its parameters; the parent is the main
    // window (none in tests). Throws the camera's error when no camera can be reached.
    virtual void InitCameraControl(bool interactive, QWidget* parent) = 0;
    virtual int Connect() = 0;
    virtual int Disconnect() = 0;
    virtual int GetOpticalZoom() = 0;
    virtual void SetOpticalZoom(int v) = 0;
    virtual int GetDigitalZoom() = 0;
    virtual void SetDigitalZoom(int v) = 0;
    virtual int GetFlash() = 0;
    virtual void SetFlash(int v) = 0;
    virtual int GetResolution() = 0;
    virtual void SetResolution(int v) = 0;
    virtual int GetPortSpeed() = 0;
    virtual void SetPortSpeed(int v) = 0;
    virtual std::string GetCameraId() = 0;
    virtual void SetCameraId(const char* id) = 0;
    virtual double GetCameraTime() = 0;
    virtual void SetCameraTime(double date) = 0;
    virtual std::string GetCameraType() = 0;
    virtual std::string GetFileName() = 0;
    virtual int GetPictureCount() = 0;
    virtual int GetPictureSize() = 0;
    virtual void SetCancel(bool cancel) = 0;
    virtual bool IsReady() = 0;
    virtual void SetCurrentPicture(int number) = 0;
    virtual int GetWhiteBalance() = 0;
    virtual void SetWhiteBalance(int v) = 0;
    virtual int GetExposureBias() = 0;
    virtual void SetExposureBias(int v) = 0;
    virtual int GetMetering() = 0;
    virtual void SetMetering(int v) = 0;
    virtual int GetIsoSpeed() = 0;
    virtual void SetIsoSpeed(int v) = 0;
    virtual void SetFocusMode(int mode) = 0;
    virtual int GetFocusMode() = 0;
    virtual int GetFocusPosition() = 0;
    virtual void SetFocusPosition(int v) = 0;
    virtual int GetLcdBrightness() = 0;
    virtual void SetLcdBrightness(int v) = 0;
    virtual void Capture() = 0;
    virtual void GetPicture(int size, zel::Variant& bytes) = 0;
    virtual void EraseLast() = 0;
    virtual void ErasePicture() = 0;
    virtual void ReleaseCameraLists() = 0;
    virtual std::string GetDisplayName() = 0;
    virtual std::string GetCameraModel() = 0;
    virtual int GetPictureType() = 0;
    // Fetches the newest picture with its information into the item and returns its number
    // on the card. The picture stays on the card: the caller erases it (EraseNumberedPicture)
    // once the item is kept where the user can save it.
    virtual int DownloadLastPicture(CSeriesPicture& item) = 0;
    virtual int GetBatteryLevel() = 0;
    virtual int GetRemainingCount() = 0;
    virtual void GetExposure(int& programMode, int& aperture, int& exposureTime) = 0;
    virtual void SetExposure(int programMode, int aperture, int exposureTime) = 0;
    virtual void LcdOn() = 0;
    virtual void LcdOff() = 0;
    virtual bool IsLcdOn() = 0;
    virtual bool IsSampleResolution() = 0;
    virtual void SetSampleResolution() = 0;
    virtual void DigitalZoomOff() = 0;
    virtual void SetLowResolution() = 0;
    virtual void FlashOff() = 0;
    virtual CValueRange GetRange(const char* name) = 0;
    virtual int SetRange(const char* name, CValueRange range, bool save) = 0;
    virtual const ValueText* GetValueList(const char* key) = 0;
    virtual int SetValueList(const char* key, const ValueText* pairs, bool save) = 0;
    virtual CValueRange GetValueRange(const char* key) = 0;
    virtual int GetParameterFile(char* buffer, unsigned long& size) = 0;
    virtual void SaveParameters() = 0;
    virtual void ResetParameters() = 0;
    virtual void WriteCaptureProfile(CProfileBuffer& buffer) = 0;
    virtual void ReadCaptureProfile(CProfileBuffer& buffer) = 0;

    // Asked just before the picture read from the camera is put in place: throws the camera's
    // busy error when another program may have taken or used the current picture since this
    // one read it (its bytes are then neither saved nor the picture erased). A camera only this
    // program reaches has nothing to ask.
    virtual void CheckPictureStillOurs() {}

    // Selects picture `number` and erases it, in one connection (a new connection may start
    // with another picture selected).
    void EraseNumberedPicture(int number) {
        Connect();
        try {
            SetCurrentPicture(number);
            ErasePicture();
        } catch (...) {
            Disconnect();
            throw;
        }
        Disconnect();
    }
};

}  // namespace dravik
