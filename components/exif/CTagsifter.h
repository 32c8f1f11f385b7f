#pragma once

#include "ICTagsifter.h"
#include "automation/ComPtr.h"
#include "automation/DispatchTable.h"
#include "automation/Variant.h"
#include "com/ComObject.h"

namespace zel {

// The EXIF reader object: keeps its own copy of one picture's bytes, finds the EXIF or TIFF
// header in them and builds the tag table (see CExifDecoder and CExifTable). Apartment
// threaded: an object is used on one thread and takes no locks.
class CTagsifter : public ComObject<CTagsifter, ICTagsifter> {
public:
  // ICTagsifter
  HRESULT OnStartPage(IUnknown* piUnk) override;
  HRESULT OnEndPage() override;
  HRESULT get_ExifData(Variant* pVal) override;
  HRESULT get_ImageData(Variant* pVal) override;
  HRESULT put_ImageData(const Variant& newVal) override;
  HRESULT DecodeExif() override;

  // IDispatch, over the member table of ICTagsifter.
  HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
  HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                 ErrorRecord* error, std::uint32_t* argError) override;
  const DispatchTable* GetTypeInfo() const override { return &Table(); }

  // The members of ICTagsifter for late binding.
  static const DispatchTable& Table();

  // The error of an ImageData write that is not a one-dimensional byte array.
  static ErrorRecord ImageDataTypeError();

  bool startedPage() const { return m_onStartPageCalled; }

private:
  void ReleasePageObjects();

  // The members as late-bound callers reach them: failures are raised as error records.
  void StartPage(ComPtr<IUnknown> piUnk);
  void EndPage();
  Variant ExifData();
  Variant ImageData();
  void SetImageData(const Variant& value);
  void Decode();

  // Page objects of the scripting context, in the order they are released.
  ComPtr<IUnknown> m_request, m_response, m_server, m_session, m_application;
  bool m_onStartPageCalled = false;
  Variant m_exifData;  // Empty or the tag table
  Variant m_imageData; // Empty or a one-dimensional byte array
};

} // namespace zel
