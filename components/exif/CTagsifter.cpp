#include "CTagsifter.h"

#include "CExifDecoder.h"
#include "CExifTable.h"
#include "IScriptingContext.h"
#include "automation/DispatchBinding.h"
#include "automation/SafeArray.h"

#include <new>
#include <utility>

namespace zel {

namespace {

constexpr const char* kErrorSource = "Tagsift.CTagsifter";

} // namespace

ErrorRecord CTagsifter::ImageDataTypeError() {
  return ErrorRecord(tagsift::kErrImageDataType, kErrorSource, tagsift::kErrImageDataTypeText,
                     "", 0);
}

HRESULT CTagsifter::OnStartPage(IUnknown* piUnk) {
  if (!piUnk)
    return E_POINTER;
  void* raw = nullptr;
  const HRESULT hr = piUnk->QueryInterface(IScriptingContext::iid, &raw);
  if (failed(hr))
    return hr;
  auto context = ComPtr<IScriptingContext>::adopt(static_cast<IScriptingContext*>(raw));

  // Request, Response, Server, Session, Application, in this order; a failure releases
  // what this call took.
  struct Step {
    HRESULT (IScriptingContext::*get)(IUnknown**);
    ComPtr<IUnknown>* slot;
  };
  const Step steps[] = {
      {&IScriptingContext::get_Request, &m_request},
      {&IScriptingContext::get_Response, &m_response},
      {&IScriptingContext::get_Server, &m_server},
      {&IScriptingContext::get_Session, &m_session},
      {&IScriptingContext::get_Application, &m_application},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    IUnknown* object = nullptr;
    const HRESULT step = (context.get()->*steps[i].get)(&object);
    if (failed(step)) {
      for (std::size_t k = 0; k < i; ++k)
        *steps[k].slot = nullptr;
      return step;
    }
    *steps[i].slot = ComPtr<IUnknown>::adopt(object);
  }
  m_onStartPageCalled = true;
  return S_OK;
}

HRESULT CTagsifter::OnEndPage() {
  m_onStartPageCalled = false;
  ReleasePageObjects();
  return S_OK;
}

void CTagsifter::ReleasePageObjects() {
  m_request = nullptr;
  m_response = nullptr;
  m_server = nullptr;
  m_session = nullptr;
  m_application = nullptr;
}

HRESULT CTagsifter::get_ExifData(Variant* pVal) {
  if (!pVal)
    return E_POINTER;
  try {
    *pVal = m_exifData; // the arrays are shared until either side changes its copy
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTagsifter::get_ImageData(Variant* pVal) {
  if (!pVal)
    return E_POINTER;
  try {
    *pVal = m_imageData;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTagsifter::put_ImageData(const Variant& newVal) {
  m_imageData = Variant();
  // Only a byte array held directly: a by-reference array (VT_BYREF) is refused too.
  if (newVal.vt() != VT_BYTE_ARRAY || newVal.array().dims() != 1)
    return ImageDataTypeError().hresult();
  try {
    Variant copy = newVal;
    copy.array(); // a copy of our own, not shared with the caller's array
    m_imageData = std::move(copy);
    return S_OK;
  } catch (const std::bad_alloc&) {
    m_imageData = Variant();
    return ImageDataTypeError().hresult();
  }
}

HRESULT CTagsifter::DecodeExif() {
  if (m_imageData.isEmpty())
    return E_INVALIDARG;
  try {
    // Read through the const view: the array may be shared with a caller's copy.
    const std::vector<std::uint8_t>& bytes = std::as_const(m_imageData).array().bytes();
    std::vector<ExifRow> rows;
    CExifDecoder decoder;
    // A picture without a header, or one refused as hostile, has no EXIF data for its
    // clients: the table is left as it was.
    if (decoder.Decode(bytes, rows) != CExifDecoder::Result::Decoded)
      return S_FALSE;
    m_exifData = CExifTable::Build(rows);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

const DispatchTable& CTagsifter::Table() {
  using B = DispatchBinding;
  static const DispatchTable table(
      "CTagsifter",
      {
          B::method<&CTagsifter::StartPage>("OnStartPage", tagsift::kDispOnStartPage, {"piUnk"}),
          B::method<&CTagsifter::EndPage>("OnEndPage", tagsift::kDispOnEndPage),
          B::get<&CTagsifter::ExifData>("ExifData", tagsift::kDispExifData),
          B::get<&CTagsifter::ImageData>("ImageData", tagsift::kDispImageData),
          B::let<&CTagsifter::SetImageData>("ImageData", tagsift::kDispImageData, {"pVal"}),
          B::method<&CTagsifter::Decode>("DecodeExif", tagsift::kDispDecodeExif),
      },
      {ICTagsifter::iid});
  return table;
}

HRESULT CTagsifter::GetIDsOfNames(std::string_view name, DispId* id) {
  if (!id)
    return E_POINTER;
  if (auto found = Table().idOfName(name)) {
    *id = *found;
    return S_OK;
  }
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CTagsifter::Invoke(DispId id, DispatchKind kind, std::span<Variant> args,
                           Variant* result, ErrorRecord* error, std::uint32_t* argError) {
  return Table().invoke(this, id, kind, args, result, error, argError);
}

namespace {

// A failed status of a member, raised for a late-bound caller.
void RaiseIfFailed(HRESULT hr) {
  if (failed(hr))
    throw ErrorRecord::fromHResult(hr);
}

} // namespace

void CTagsifter::StartPage(ComPtr<IUnknown> piUnk) { RaiseIfFailed(OnStartPage(piUnk.get())); }

void CTagsifter::EndPage() { RaiseIfFailed(OnEndPage()); }

Variant CTagsifter::ExifData() {
  Variant v;
  RaiseIfFailed(get_ExifData(&v));
  return v;
}

Variant CTagsifter::ImageData() {
  Variant v;
  RaiseIfFailed(get_ImageData(&v));
  return v;
}

void CTagsifter::SetImageData(const Variant& value) {
  if (failed(put_ImageData(value)))
    throw ImageDataTypeError();
}

void CTagsifter::Decode() { RaiseIfFailed(DecodeExif()); }

} // namespace zel
