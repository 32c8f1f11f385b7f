#pragma once
// One picture's shooting data as texts. Made from the camera's tag record by the camera
// classes, or from the picture's own EXIF block (CExifPictureInfo).

#include <string>

namespace dravik {

class CPictureInfo {
public:
    virtual ~CPictureInfo();
    virtual std::string GetOrientation() = 0;
    virtual std::string GetExposureTime() = 0;
    virtual std::string GetAperture() = 0;
    virtual std::string GetDate() = 0;
    virtual std::string GetExposureBias() = 0;
    virtual std::string GetMeteringMode() = 0;
    virtual std::string GetLightSource() = 0;
    virtual std::string GetWhiteBalanceSetting() = 0;
    virtual std::string GetWhiteBalance() = 0;
    virtual std::string GetFlash() = 0;
    virtual std::string GetIsoSpeed() = 0;
    virtual std::string GetFocalLength() = 0;
    // The caller's printf format (the panel passes "%dx%d") filled with width and height.
    virtual std::string GetDimensions(const char* format) = 0;
    // The caller's format ("%d bytes") filled with the picture's byte size.
    virtual std::string GetSize(const char* format) = 0;
    virtual void SetDimensions(int width, int height) = 0;
    // A new object of the same class and content; the caller owns it.
    virtual CPictureInfo* Clone() = 0;
    virtual int GetResolution() = 0;
};

}  // namespace dravik
