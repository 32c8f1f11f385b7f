#pragma once
// Camera creation at start: the camera-type identifiers, CreateCamera and the one-time notice
// for the owners of one camera model.

#include <functional>
#include <string>

class QWidget;

namespace dravik {

class CCamera;
class IStatusText;

inline constexpr char kSerialCameraType[] = "KOR_SDK2.0";
inline constexpr char kUsbCameraType[] = "KOR_SDK3.0";
// The program's key under HKEY_CURRENT_USER.
inline constexpr char kDravikKey[] = "SOFTWARE\\Orvelle\\Dravik";

// Makes the camera object of a class (usb true: the USB camera); the default makes the real
// classes over their controls created by class id. Tests put other makers in place.
using CameraClassMaker = std::function<CCamera*(bool usb)>;
void SetCameraClassMaker(CameraClassMaker maker);

// The camera of a type, initialised, or none. No type (or an empty one) reads
// LastUsedCameraType. An unknown type makes no camera. Interactive: an initialisation failure
// is swallowed and the camera-type dialog (143 when a type was known, else 141) lets the user
// choose; after OK LastUsedCamera and LastUsedCameraType are written. Not interactive: the
// failure passes to the caller. The caller owns the camera.
CCamera* CreateCamera(QWidget* frame, const char* type, bool interactive, IStatusText* status = nullptr);

// The notice for the owners of "SevrinZ/QuarnelZ": dialog 152 once per user (NoQuarnelMsg).
void ShowOwnerNoticeOnce(CCamera& camera);
// The same notice without its closing remarks (dialog 153), leaving the registry alone.
void ShowOwnerNotice(QWidget* parent);

}  // namespace dravik
