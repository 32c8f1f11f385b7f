#pragma once
// What the type library ZELGLIMVIEWLib gives the picture box's clients: the identities of the
// library, the class ZELGlimview, its interfaces, the ProgIDs and the dispatch ids. Windows
// create the class by ProgID, site it through IContainedControl, call it late-bound and take
// its events through a connection point; they never link its C++ classes.

#include <cstdint>

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace ZELGLIMVIEWLib {

inline constexpr zel::Guid LIBID_ZELGLIMVIEWLib = zel::Guid::parse("{57E27092-7963-4E87-9A56-3F9854568EAF}");
inline constexpr zel::Guid CLSID_ZELGlimview = zel::Guid::parse("{B5159E02-D808-4ED4-B811-02A3B8810041}");
inline constexpr zel::Guid IID__ZELGlimview = zel::Guid::parse("{1EDD8299-CAE8-4E34-BE1D-D85704ADDD2C}");
inline constexpr zel::Guid DIID___ZELGlimview = zel::Guid::parse("{025464FB-09E4-49B9-8061-AC7F0AB34B92}");
inline constexpr const char* kProgId = "ZELGLIMVIEWLib.ZELGlimview.1";
inline constexpr const char* kVersionIndependentProgId = "ZELGLIMVIEWLib.ZELGlimview";

// Members of _ZELGlimview.
inline constexpr std::int32_t DISPID_FitToWindow = 1;
inline constexpr std::int32_t DISPID_CenterInWindow = 2;
inline constexpr std::int32_t DISPID_PictureFile = 3;
inline constexpr std::int32_t DISPID_ZoomPercent = 5;
inline constexpr std::int32_t DISPID_Clear = 10;          // ClearPicture under its older id
inline constexpr std::int32_t DISPID_ClearPicture = 15;
inline constexpr std::int32_t DISPID_BackColor = -501;
// Events of __ZELGlimview.
inline constexpr std::int32_t DISPID_ZoomChanged = 1;
inline constexpr std::int32_t DISPID_KeyPress = 2;        // KeyAscii: 16-bit, by reference

// Error raised for a file that holds no picture the control can read.
inline constexpr std::int32_t kErrInvalidPicture = 481;
// The largest picture file the box reads (far above any camera's picture).
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t(512) << 20;

// The class's default interface, reached by dispatch id.
class _ZELGlimview : public zel::IDispatch {
 public:
  static constexpr zel::Guid iid = IID__ZELGlimview;
  using Base = zel::IDispatch;
};

}  // namespace ZELGLIMVIEWLib
