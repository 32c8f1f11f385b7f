// The in-process server of the maker's older USB camera control: class YarvCtl (ProgID
// "YARVCTL.YarvCtrl.1") and its type library, whose interfaces are described from the
// control's member table.
#include "YARVCTLLib.h"
#include "YarvCtl.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;
using namespace YARVCTLLib;

const TypeLibrary& library()
{
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "YARVCTLLib";
        l.guid = LIBID_YARVCTLLib;
        l.major = 1;
        l.minor = 0;
        l.helpString = "Korvath USB camera control";
        l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});
        l.types.push_back(TypeLibrary::dualInterfaceFrom("_DYarvCtl", IID__DYarvCtl, YarvCtl::Table()));
        TypeLibrary::Type coclass;
        coclass.name = "YarvCtl";
        coclass.kind = TypeLibrary::Kind::CoClass;
        coclass.guid = CLSID_YarvCtl;
        coclass.flags = TypeLibrary::CanCreate;
        coclass.helpString = "Korvath USB camera control";
        coclass.interfaces = {"_DYarvCtl"};
        l.types.push_back(coclass);
        return l;
    }();
    return lib;
}

const CoClassEntry classes[] = {
    {CLSID_YarvCtl, "YarvCtl", kProgId, kVersionIndependentProgId, &ClassFactory<YarvCtl>::get, "Apartment"},
};

const InprocServer& server()
{
    static const InprocServer s(classes, &library());
    return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
