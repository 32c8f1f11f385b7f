// The in-process server Tagsift: the class CTagsifter (ProgID "Tagsift.CTagsifter.1",
// version-independent "Tagsift.CTagsifter") and the type library ZELTAGSIFTER 1.0.

#include "CTagsifter.h"
#include "ICTagsifter.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;

const TypeLibrary& library() {
  static const TypeLibrary lib = [] {
    using M = TypeLibrary::Member;
    using I = TypeLibrary::Invoke;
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
    l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});

    TypeLibrary::Type iface;
    iface.name = "ICTagsifter";
    iface.kind = TypeLibrary::Kind::Interface;
    iface.guid = ICTagsifter::iid;
    iface.major = 1;
    iface.flags = TypeLibrary::Dual | TypeLibrary::OleAutomation;
    iface.helpString = "ZEL ICTagsifter Interface";
    iface.base = "IDispatch";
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
    coclass.interfaces = {"ICTagsifter"};
    l.types.push_back(coclass);
    return l;
  }();
  return lib;
}

const CoClassEntry classes[] = {
    {tagsift::kClassId, "CTagsifter Class", tagsift::kProgId,
     tagsift::kVersionIndependentProgId, &ClassFactory<CTagsifter>::get, "Apartment"},
};

const InprocServer& server() {
  static const InprocServer s(classes, &library());
  return s;
}

} // namespace

ZEL_INPROC_SERVER(server(), nullptr)
