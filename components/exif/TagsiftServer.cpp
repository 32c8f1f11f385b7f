// The in-process server Tagsift: the class CTagsifter (ProgID "Tagsift.CTagsifter.1",
// version-independent "Tagsift.CTagsifter") and the type library ZELTAGSIFTER 1.0.

#include "CTagsifter.h"
#include "ICTagsifter.h"
#include "com/ClassFactory.h"
#include "com/ComResult.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"
#include "registry/RegKey.h"

namespace {

using namespace zel;

// Built once, on the first call, by the lambda that is run in place. Later calls return the same
// object, which matters because server() keeps a pointer to it.
const TypeLibrary& library() {
  static const TypeLibrary lib = [] {
    using M = TypeLibrary::Member;
    using I = TypeLibrary::Invoke;
    // Fills in just the name and the variant type of a parameter; its other fields keep their
    // defaults.
    auto param = [](const char* name, VARTYPE vt) {
      TypeLibrary::Param p;
      p.name = name;
      p.type.vt = vt;
      return p;
    };
    TypeLibrary l;
    l.name = "ZELTAGSIFTER";
    l.guid = tagsift::kLibraryId;
    l.major = 1;
    l.minor = 0;
    l.helpString = "ZelTagsifter 1.0 Type Library";
    // The standard OLE Automation library, version 2.0, which describes the IDispatch named as the
    // base below.
    l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});

    TypeLibrary::Type iface;
    iface.name = "ICTagsifter";
    iface.kind = TypeLibrary::Kind::Interface;
    iface.guid = ICTagsifter::iid;
    iface.major = 1;
    iface.flags = TypeLibrary::Dual | TypeLibrary::OleAutomation;
    iface.helpString = "ZEL ICTagsifter Interface";
    iface.base = "IDispatch";
    // ImageData stands here twice under one dispatch id: the read and the write are told apart by
    // their invoke kind. Ids come from the constants of ICTagsifter.h, so both descriptions stay
    // in step.
    iface.members = {
        M{"OnStartPage", tagsift::kDispOnStartPage, I::Method,
          {param("piUnk", VT_UNKNOWN)}, {VT_EMPTY, {}}},
        M{"OnEndPage", tagsift::kDispOnEndPage, I::Method, {}, {VT_EMPTY, {}}},
        M{"ExifData", tagsift::kDispExifData, I::Get, {}, {VT_VARIANT, {}}},
        M{"ImageData", tagsift::kDispImageData, I::Get, {}, {VT_VARIANT, {}}},
        M{"ImageData", tagsift::kDispImageData, I::Let, {param("pVal", VT_VARIANT)},
          {VT_EMPTY, {}}},
        M{"DecodeExif", tagsift::kDispDecodeExif, I::Method, {}, {VT_EMPTY, {}}},
    };
    l.types.push_back(iface);

    TypeLibrary::Type coclass;
    coclass.name = "CTagsifter";
    coclass.kind = TypeLibrary::Kind::CoClass;
    coclass.guid = tagsift::kClassId;
    coclass.flags = TypeLibrary::CanCreate;
    coclass.helpString = "ZEL CTagsifter Class";
    // Refers to the interface by name, so this text must stay equal to iface.name above.
    coclass.interfaces = {"ICTagsifter"};
    l.types.push_back(coclass);
    return l;
  }();
  return lib;
}

// "Apartment" has to match CTagsifter, which takes no locks and relies on being used on one
// thread.
const CoClassEntry classes[] = {
    {tagsift::kClassId, "CTagsifter Class", tagsift::kProgId,
     tagsift::kVersionIndependentProgId, &ClassFactory<CTagsifter>::get, "Apartment"},
};

const InprocServer& server() {
  // library() completes while s is being constructed, so it is destroyed after s and the pointer
  // held by s stays valid for its whole life.
  static const InprocServer s(classes, &library());
  return s;
}

// Registration as the class expects it: its class key replaced whole (nothing of an earlier
// registration stays under it), then the common entries, then the empty "Programmable" key
// that marks the class as usable from scripts.
HRESULT RegisterTagsift(const std::string& path) {
  const std::string classKey = "CLSID\\" + tagsift::kClassId.toString();
  RegKey root = RegKey::Root(HKEY_CLASSES_ROOT);
  const long removed = root.DeleteTree(classKey);
  // ERROR_FILE_NOT_FOUND is the normal case of a first registration. Any other failure stops here,
  // before new entries are written.
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
    return SELFREG_E_CLASS;
  // Has to follow the deletion, which would otherwise take the new entries away again.
  const HRESULT hr = server().registerServer(path);
  if (failed(hr))
    return hr;
  RegKey programmable;
  if (programmable.Create(HKEY_CLASSES_ROOT, classKey + "\\Programmable") != ERROR_SUCCESS) {
    // Takes the common entries back, so that a failed call does not leave them behind. The result
    // is ignored because the caller gets SELFREG_E_CLASS either way.
    server().unregisterServer();
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

} // namespace

// The entry points of the in-process server (as ZEL_INPROC_SERVER makes them, with the
// registration above). No exception leaves them.
ZEL_EXPORT zel::HRESULT DllGetClassObject(const zel::Guid* clsid, const zel::Guid* iid,
                                          void** out) {
  // Tested first because the next statement writes through it. From there on a failing call leaves
  // the caller a null pointer rather than an old value.
  if (!out)
    return zel::E_POINTER;
  *out = nullptr;
  if (!clsid || !iid)
    return zel::E_INVALIDARG;
  try {
    return server().getClassObject(*clsid, *iid, out);
  } catch (...) {
    // Callers expect a status across this C boundary, so an exception is turned into an HRESULT.
    return zel::StatusOfException(std::current_exception(), "DllGetClassObject");
  }
}

ZEL_EXPORT zel::HRESULT DllCanUnloadNow() { return zel::InprocServer::canUnloadNow(); }

ZEL_EXPORT zel::HRESULT DllRegisterServer() {
  try {
    // The address of a function in this module identifies the file to register; the path of the
    // host program would be the wrong one.
    return RegisterTagsift(
        zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject)));
  } catch (...) {
    return zel::StatusOfException(std::current_exception(), "DllRegisterServer");
  }
}

ZEL_EXPORT zel::HRESULT DllUnregisterServer() {
  try {
    return server().unregisterServer();
  } catch (...) {
    return zel::StatusOfException(std::current_exception(), "DllUnregisterServer");
  }
}

ZEL_EXPORT const zel::TypeLibrary* DllGetTypeLibrary() { return server().typeLibrary(); }
ZEL_EXPORT const zel::Resource* DllGetResources() { return nullptr; }
