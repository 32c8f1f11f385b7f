#pragma once

// The interface of the EXIF reader component Tagsift, for its clients: the class, interface
// and type-library identities, and the dual interface ICTagsifter (usable through its
// virtual table or late-bound through IDispatch with the dispatch ids below).

#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IDispatch.h"
#include "automation/IUnknown.h"
#include "automation/Variant.h"

namespace zel {

namespace tagsift {
inline constexpr Guid kClassId = Guid::parse("{DE1952F5-A9F3-4B91-A839-EB734999B817}");
inline constexpr Guid kLibraryId = Guid::parse("{18E8DA46-CC4B-44E3-BE08-0EA689E1CB5A}");
inline constexpr const char* kProgId = "Tagsift.CTagsifter.1";
inline constexpr const char* kVersionIndependentProgId = "Tagsift.CTagsifter";

// Dispatch ids of ICTagsifter.
inline constexpr DispId kDispOnStartPage = 0x60020000;
inline constexpr DispId kDispOnEndPage = 0x60020001;
inline constexpr DispId kDispExifData = 1;
inline constexpr DispId kDispImageData = 2;
inline constexpr DispId kDispDecodeExif = 3;

// The one error the component raises: writing ImageData with anything but a
// one-dimensional byte array.
inline constexpr std::int32_t kErrImageDataType = 1001;
inline constexpr const char* kErrImageDataTypeText =
    "Type Mismatch. ImageData parameter requires a one-dimensional byte array passed by "
    "reference";
} // namespace tagsift

// Reads the EXIF block of one picture: write the picture's bytes into ImageData, call
// DecodeExif, read the tag table from ExifData.
class ICTagsifter : public IDispatch {
public:
  static constexpr Guid iid = Guid::parse("{8265B2BE-DF9A-4872-90E5-D054BBAA8030}");
  using Base = IDispatch;

  // Takes the page objects of a web page's scripting context; E_POINTER for null.
  virtual HRESULT OnStartPage(IUnknown* piUnk) = 0;
  // Releases the page objects.
  virtual HRESULT OnEndPage() = 0;
  // A copy of the tag table (a 5-column, n-row Variant array), or Empty.
  virtual HRESULT get_ExifData(Variant* pVal) = 0;
  // A copy of the picture bytes, or Empty.
  virtual HRESULT get_ImageData(Variant* pVal) = 0;
  // Keeps a copy of the picture bytes: the value must be a one-dimensional byte array held
  // directly (type VT_ARRAY | VT_UI1). Anything else fails with error 1001
  // (0x800A03E9 through this table; the number and its description through IDispatch)
  // and leaves ImageData Empty.
  virtual HRESULT put_ImageData(const Variant& newVal) = 0;
  // S_OK when an EXIF or TIFF header was found and the table rebuilt; S_FALSE when the
  // bytes hold none (the table is left as it was); E_INVALIDARG without ImageData.
  virtual HRESULT DecodeExif() = 0;
};

} // namespace zel
