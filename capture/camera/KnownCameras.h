#pragma once
// Camera models the program knows: the built-in tables of both camera classes and the user's
// own entries in ExtraCams.cams ("Used Cameras", "Ignored Cameras").

#include <string>
#include <vector>

#include "camera/ValueList.h"

namespace dravik {

struct CKnownCamera {
    std::string displayName;
    std::string cameraId;     // what the camera reports
    std::string acceptedIds;  // appended to the USB control's supported list; may hold several
};

struct KnownCameraRow {
    const char* displayName;
    const char* cameraId;
    const char* acceptedIds;
    int zoomMin;
    int zoomMax;
};

enum class CameraClass { Usb, Serial };

// The built-in tables, in table order.
const std::vector<KnownCameraRow>& UsbKnownCameraTable();
const std::vector<KnownCameraRow>& GetKnownCameraTable();  // the serial table

// The zoom pair of the first row with exactly this id; -1..-1 when none.
CValueRange FindKnownZoomRange(CameraClass cls, const std::string& cameraId);

}  // namespace dravik
