// The in-process server of the serial camera control: class Tressel (ProgID
// "TRESSELLib.Tressel") and its type library, whose default interface is described from
// the control's member table.
#include "TRESSELLib.h"
#include "Tressel.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;
using namespace TRESSELLib;

const TypeLibrary& library()
{
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "TRESSELLib";
        l.guid = LIBID_TRESSELLib;
        l.major = 1;
        l.minor = 0;
        l.helpString = "Korvath serial camera control";
        l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});
        l.types.push_back(TypeLibrary::dualInterfaceFrom("_DTressel", IID__DTressel, Tressel::Table()));
        TypeLibrary::Type coclass;
        coclass.name = "Tressel";
        coclass.kind = TypeLibrary::Kind::CoClass;
        coclass.guid = CLSID_Tressel;
        coclass.flags = TypeLibrary::CanCreate;
        coclass.helpString = "Korvath serial camera control";
        coclass.interfaces = {"_DTressel"};
        l.types.push_back(coclass);
        return l;
    }();
    return lib;
}

const CoClassEntry classes[] = {
    {CLSID_Tressel, "Tressel", kProgId, "", &ClassFactory<Tressel>::get, "Apartment"},
};

const InprocServer& server()
{
    static const InprocServer s(classes, &library());
    return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
