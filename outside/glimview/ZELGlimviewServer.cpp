// The in-process server ZELGlimview: the picture box class ZELGlimview (ProgID
// "ZELGLIMVIEWLib.ZELGlimview.1", version-independent "ZELGLIMVIEWLib.ZELGlimview") and the
// type library ZELGLIMVIEWLib 1.0, whose default interface is described from the class's
// member table.
#include "ZELGLIMVIEWLib.h"
#include "ZELGlimview.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;
using namespace ZELGLIMVIEWLib;

TypeLibrary::Type eventInterface() {
  TypeLibrary::Type t;
  t.name = "__ZELGlimview";
  t.kind = TypeLibrary::Kind::Interface;
  t.guid = DIID___ZELGlimview;
  t.flags = TypeLibrary::Hidden;
  t.base = "IDispatch";
  t.members = {{"ZoomChanged", DISPID_ZoomChanged, TypeLibrary::Invoke::Method, {}, {}},
               {"KeyPress", DISPID_KeyPress, TypeLibrary::Invoke::Method, {}, {}}};
  return t;
}

// Built on the first call and kept until the process ends, so the address handed to the server
// below stays valid.
const TypeLibrary& library() {
  static const TypeLibrary lib = [] {
    TypeLibrary l;
    l.name = "ZELGLIMVIEWLib";
    l.guid = LIBID_ZELGLIMVIEWLib;
    l.major = 1;
    l.minor = 0;
    l.helpString = "ZEL Picture Viewer Control";
    l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});
    l.types.push_back(TypeLibrary::dualInterfaceFrom("_ZELGlimview", IID__ZELGlimview, ZELGlimview::Table()));
    l.types.push_back(eventInterface());
    TypeLibrary::Type coclass;
    coclass.name = "ZELGlimview";
    coclass.kind = TypeLibrary::Kind::CoClass;
    coclass.guid = CLSID_ZELGlimview;
    coclass.flags = TypeLibrary::CanCreate;
    coclass.helpString = "ZEL picture viewer";
    // The interfaces are listed by name, so these strings must match the names given to the two
    // types pushed above.
    coclass.interfaces = {"_ZELGlimview", "__ZELGlimview"};
    l.types.push_back(coclass);
    return l;
  }();
  return lib;
}

// One row per creatable class: its CLSID, both ProgIDs, the factory and the threading model. In
// COM, "Apartment" means that an object's calls run on the thread of the apartment it was created
// in.
const CoClassEntry classes[] = {
    {CLSID_ZELGlimview, "ZELGlimview", kProgId, kVersionIndependentProgId, &ClassFactory<ZELGlimview>::get,
     "Apartment"},
};

const InprocServer& server() {
  // library() has finished before this object is complete, so at exit the server is destroyed
  // first and its pointer does not outlive the library.
  static const InprocServer s(classes, &library());
  return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
