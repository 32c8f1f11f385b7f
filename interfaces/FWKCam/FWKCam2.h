#pragma once
// The type library FWKCam2: the contract between the host program, the camera modules and
// the snap-ins. Include this header to build against it (link FWKCam2); the server FWKCam
// publishes and registers the library and its three placeholder classes.

#include "automation/Guid.h"
#include "com/TypeLibrary.h"
#include "FWKCam2Enums.h"
#include "FWK_Camera3.h"
#include "FWK_Command.h"
#include "FWK_SnapIn.h"

namespace FWKCam2 {

inline constexpr zel::Guid kLibraryId = zel::Guid::parse("{32E03048-4F8F-4135-8CDA-80BEA72EC25D}");
inline constexpr std::uint16_t kMajorVersion = 3;
inline constexpr std::uint16_t kMinorVersion = 6;

// The creatable classes (their default interfaces are the three interfaces).
inline constexpr zel::Guid CLSID_FWK_Camera3 = zel::Guid::parse("{764A3DBB-9F86-4318-A81E-B9A1013C294D}");
inline constexpr zel::Guid CLSID_FWK_Command = zel::Guid::parse("{A5E63FD2-4339-4848-8F7C-C6CD2CCC6218}");
inline constexpr zel::Guid CLSID_FWK_SnapIn = zel::Guid::parse("{CF9CE929-C2B7-44E7-A562-EC1670E44520}");

// The library as data, in the library's order: interfaces with their classes and hidden
// aliases (earlier identities), then the enumerations.
const zel::TypeLibrary& typeLibrary();

}  // namespace FWKCam2
