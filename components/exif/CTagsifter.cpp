#include "CTagsifter.h"

#include "CExifDecoder.h"
#include "CExifTable.h"
#include "IScriptingContext.h"
#include "automation/SafeArray.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <utility>

namespace zel {

namespace {

constexpr const char* kErrorSource = "Tagsift.CTagsifter";

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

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

HRESULT CTagsifter::GetIDsOfNames(std::string_view name, DispId* id) {
  if (!id)
    return E_POINTER;
  static constexpr std::pair<std::string_view, DispId> kNames[] = {
      {"OnStartPage", tagsift::kDispOnStartPage}, {"OnEndPage", tagsift::kDispOnEndPage},
      {"ExifData", tagsift::kDispExifData},       {"ImageData", tagsift::kDispImageData},
      {"DecodeExif", tagsift::kDispDecodeExif},
  };
  for (const auto& [n, d] : kNames) {
    if (SameName(n, name)) {
      *id = d;
      return S_OK;
    }
  }
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CTagsifter::Invoke(DispId id, DispatchKind kind, std::span<Variant> args,
                           Variant* result, ErrorRecord* error, std::uint32_t* argError) {
  try {
    return InvokeMember(id, kind, args, result, error, argError);
  } catch (const ErrorRecord& e) {
    if (argError)
      *argError = 0;
    return e.number() == RuntimeError::TypeMismatch ? DISP_E_TYPEMISMATCH : E_UNEXPECTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTagsifter::InvokeMember(DispId id, DispatchKind kind, std::span<Variant> args,
                                 Variant* result, ErrorRecord* error,
                                 std::uint32_t* argError) {
  (void)argError;
  Variant ignored;
  Variant* out = result ? result : &ignored;
  *out = Variant();
  auto fail = [&](HRESULT hr, ErrorRecord record) {
    if (error)
      *error = std::move(record);
    return hr == S_OK ? DISP_E_EXCEPTION : hr;
  };
  auto expectArgs = [&](std::size_t n) { return args.size() == n; };

  switch (id) {
  case tagsift::kDispExifData:
    if (!hasKind(kind, DispatchKind::Get))
      return DISP_E_MEMBERNOTFOUND;
    if (!expectArgs(0))
      return DISP_E_BADPARAMCOUNT;
    return get_ExifData(out);
  case tagsift::kDispImageData:
    if (hasKind(kind, DispatchKind::Let)) {
      if (!expectArgs(1))
        return DISP_E_BADPARAMCOUNT;
      const HRESULT hr = put_ImageData(args[0]);
      if (failed(hr))
        return fail(DISP_E_EXCEPTION, ImageDataTypeError());
      return S_OK;
    }
    if (!hasKind(kind, DispatchKind::Get))
      return DISP_E_MEMBERNOTFOUND;
    if (!expectArgs(0))
      return DISP_E_BADPARAMCOUNT;
    return get_ImageData(out);
  case tagsift::kDispDecodeExif: {
    if (!hasKind(kind, DispatchKind::Method))
      return DISP_E_MEMBERNOTFOUND;
    if (!expectArgs(0))
      return DISP_E_BADPARAMCOUNT;
    const HRESULT hr = DecodeExif();
    if (failed(hr))
      return fail(DISP_E_EXCEPTION, ErrorRecord::fromHResult(hr));
    return S_OK;
  }
  case tagsift::kDispOnEndPage:
    if (!hasKind(kind, DispatchKind::Method))
      return DISP_E_MEMBERNOTFOUND;
    return OnEndPage();
  case tagsift::kDispOnStartPage: {
    if (!hasKind(kind, DispatchKind::Method))
      return DISP_E_MEMBERNOTFOUND;
    if (!expectArgs(1))
      return DISP_E_BADPARAMCOUNT;
    const HRESULT hr = OnStartPage(args[0].toUnknown().get());
    if (failed(hr))
      return fail(DISP_E_EXCEPTION, ErrorRecord::fromHResult(hr));
    return S_OK;
  }
  default:
    return DISP_E_MEMBERNOTFOUND;
  }
}

} // namespace zel
