#pragma once
// What the program knows about a camera model's settings: three named ranges and ten value
// lists, built-in defaults of the camera class overridden by the model's parameter file
// ("<camera id>.camd" in the CamData folder).

#include <array>
#include <string>

#include "camera/ValueList.h"

namespace dravik {

enum { kValueListCount = 10 };

// The built-in values a camera class starts from.
struct CameraParameterDefaults {
    CValueRange focus;
    CValueRange opticalZoom;
    CValueRange lcdBrightness;
    std::array<const ValueText*, kValueListCount> lists;
    std::array<CValueRange, kValueListCount> listRanges;
};

// The USB camera's defaults for a camera id (zoom and digital zoom depend on it).
CameraParameterDefaults UsbCameraDefaults(const std::string& cameraId);
// The serial camera's defaults.
CameraParameterDefaults SerialCameraDefaults(const std::string& cameraId);

class CCameraParameters {
public:
    CCameraParameters() = default;

    // Reads the parameter file of cameraId over the defaults (older layout converted first).
    void LoadParameters(const std::string& cameraId, const CameraParameterDefaults& defaults);
    void FreeParameters();
    bool IsLoaded() const { return m_loaded; }

    CValueRange GetRange(const std::string& name) const;
    int SetRange(const std::string& name, CValueRange range, bool save);
    const ValueText* GetValueList(const std::string& key) const;
    int SetValueList(const std::string& key, const ValueText* pairs, bool save);
    CValueRange GetValueRange(const std::string& key) const;
    // 0 with the path copied when it fits (length < size), else 122; size becomes the length.
    int GetParameterFile(char* buffer, unsigned long& size) const;
    void SaveParameters();
    // Deletes the file, then loads the defaults (and whatever the installed folder has) again.
    void ResetParameters();

    std::string GetParameterFilePath() const;

private:
    CNamedRange* findRange(const std::string& name);
    CValueList* findList(const std::string& key);
    const CValueList* findList(const std::string& key) const;

    bool m_loaded = false;
    std::string m_cameraId;
    CameraParameterDefaults m_defaults{};
    std::array<CNamedRange, 3> m_ranges{};
    std::vector<CValueList> m_lists;
};

}  // namespace dravik
