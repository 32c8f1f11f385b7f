// The in-process server ZELTicker: the class ZELTicker (ProgID "ZELTicker1.ZELTicker.1",
// version-independent "ZELTicker1.ZELTicker") and the type library ZELTicker1 1.0, whose
// default interface is described from the class's member table.
#include "ZELTicker1.h"
#include "ZELTickerComponent.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;
using namespace ZELTicker1;

TypeLibrary::Type defaultInterface() {
  return TypeLibrary::dualInterfaceFrom("_ZELTicker", IID__ZELTicker, ZELTickerComponent::Table());
}

TypeLibrary::Type eventInterface() {
  TypeLibrary::Type t;
  t.name = "__ZELTicker";
  t.kind = TypeLibrary::Kind::Interface;
  t.guid = DIID___ZELTicker;
  t.flags = TypeLibrary::Hidden;
  t.base = "IDispatch";
  t.members = {{"Timer", DISPID_Timer, TypeLibrary::Invoke::Method, {}, {}}};
  return t;
}

const TypeLibrary& library() {
  static const TypeLibrary lib = [] {
    TypeLibrary l;
    l.name = "ZELTicker1";
    l.guid = LIBID_ZELTicker1;
    l.major = 1;
    l.minor = 0;
    l.helpString = "ZEL Interval Timer and Mutex Utilities";
    l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});
    l.types.push_back(defaultInterface());
    l.types.push_back(eventInterface());
    TypeLibrary::Type coclass;
    coclass.name = "ZELTicker";
    coclass.kind = TypeLibrary::Kind::CoClass;
    coclass.guid = CLSID_ZELTicker;
    coclass.flags = TypeLibrary::CanCreate;
    coclass.helpString = "ZEL interval timer";
    // The default interface first, then the default source (event) interface.
    coclass.interfaces = {"_ZELTicker", "__ZELTicker"};
    l.types.push_back(coclass);
    return l;
  }();
  return lib;
}

const CoClassEntry classes[] = {
    {CLSID_ZELTicker, "ZELTicker", kProgId, kVersionIndependentProgId, &ClassFactory<ZELTickerComponent>::get,
     "Apartment"},
};

const InprocServer& server() {
  static const InprocServer s(classes, &library());
  return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
