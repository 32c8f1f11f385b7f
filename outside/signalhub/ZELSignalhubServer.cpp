// The in-process server ZELSignalhub: the class EventHandler (ProgID
// "ZELSignalhub.EventHandler.1", version-independent "ZELSignalhub.EventHandler") and the type
// library ZELSignalhub 1.0, whose default interface is described from the class's member
// table.
#include "ZELSignalhubLib.h"
#include "EventHandlerComponent.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;
using namespace ZELSignalhub;

TypeLibrary::Type defaultInterface() {
  // Built from the same member table that Invoke uses, so the names and dispatch ids described
  // here are those that calls accept.
  return TypeLibrary::dualInterfaceFrom("_EventHandler", IID__EventHandler, EventHandlerComponent::Table());
}

// The member table holds only the methods clients call, so the event is described by hand. Its
// dispatch id and single string argument must stay in step with what Fire_EventSignaled sends.
TypeLibrary::Type eventInterface() {
  TypeLibrary::Type t;
  t.name = "__EventHandler";
  t.kind = TypeLibrary::Kind::Interface;
  t.guid = DIID___EventHandler;
  t.flags = TypeLibrary::Hidden;
  t.base = "IDispatch";
  TypeLibrary::Param name;
  name.name = "sEventName";
  name.type.vt = VT_BSTR;
  t.members = {{"EventSignaled", DISPID_EventSignaled, TypeLibrary::Invoke::Method, {name}, {}}};
  return t;
}

const TypeLibrary& library() {
  // Built once, on the first call. Being static, it keeps a fixed address, which server() hands to
  // the InprocServer.
  static const TypeLibrary lib = [] {
    TypeLibrary l;
    l.name = "ZELSignalhub";
    l.guid = LIBID_ZELSignalhub;
    l.major = 1;
    l.minor = 0;
    l.helpString = "ZEL Named Event Manager";
    l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});
    l.types.push_back(defaultInterface());
    l.types.push_back(eventInterface());
    // The class lists its interfaces by name, so those strings must equal the names given to the
    // two types pushed above.
    TypeLibrary::Type coclass;
    coclass.name = "EventHandler";
    coclass.kind = TypeLibrary::Kind::CoClass;
    coclass.guid = CLSID_EventHandler;
    coclass.flags = TypeLibrary::CanCreate;
    coclass.helpString = "ZEL named event handler";
    // The default interface first, then the default source (event) interface.
    coclass.interfaces = {"_EventHandler", "__EventHandler"};
    l.types.push_back(coclass);
    return l;
  }();
  return lib;
}

// Ties the class id and both ProgIDs to the factory for EventHandlerComponent; the class id is
// also the one library() gives the coclass.
const CoClassEntry classes[] = {
    {CLSID_EventHandler, "EventHandler", kProgId, kVersionIndependentProgId,
     &ClassFactory<EventHandlerComponent>::get, "Apartment"},
};

const InprocServer& server() {
  static const InprocServer s(classes, &library());
  return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
