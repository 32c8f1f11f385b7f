// The in-process server of ZelErr: the classes CUserErr and CMiscUtils and the type library
// ZelErr2 2.6 described from their member tables.
#include "ZelErrComponents.h"

#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;

// Describes a class that clients may create. iface is the name of an interface, not its id, so it
// has to match the name under which library() adds that interface.
TypeLibrary::Type coclass(const char* name, const Guid& clsid, const char* iface, const char* help) {
    TypeLibrary::Type t;
    t.name = name;
    t.kind = TypeLibrary::Kind::CoClass;
    t.guid = clsid;
    t.flags = TypeLibrary::CanCreate;
    t.helpString = help;
    t.interfaces = {iface};
    return t;
}

// Describes an earlier interface id as another name for the current interface, hidden from object
// browsers.
TypeLibrary::Type alias(const char* name, const Guid& id, const char* of) {
    TypeLibrary::Type t;
    t.name = name;
    t.kind = TypeLibrary::Kind::Alias;
    t.guid = id;
    t.flags = TypeLibrary::Hidden;
    t.aliasOf = of;
    return t;
}

const TypeLibrary& library() {
    // Built on first use, which also builds the two member tables if no call has done so yet;
    // nothing depends on the order in which files are initialised.
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "ZelErr2";
        l.guid = zelerr::kLibraryId;
        l.major = 2;
        l.minor = 6;
        l.helpString = "Vellmar Error Handler and Misc Utilities V1.2";
        l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});
        l.types.push_back(TypeLibrary::dualInterfaceFrom("_CUserErr", _CUserErr::iid, CUserErrComponent::Table()));
        l.types.push_back(alias("_CUserErr___v0", _CUserErr::earlierIids[0], "_CUserErr"));
        l.types.push_back(coclass("CUserErr", zelerr::kCUserErrClassId, "_CUserErr",
                                  "Vellmar Error and String Resource Handler"));
        l.types.push_back(TypeLibrary::dualInterfaceFrom("_CMiscUtils", _CMiscUtils::iid, CMiscUtilsComponent::Table()));
        // Counts up from 0 to number the names, in the order of earlierIids.
        int n = 0;
        for (const Guid& g : _CMiscUtils::earlierIids)
            l.types.push_back(alias(("_CMiscUtils___v" + std::to_string(n++)).c_str(), g, "_CMiscUtils"));
        l.types.push_back(coclass("CMiscUtils", zelerr::kCMiscUtilsClassId, "_CMiscUtils",
                                  "Vellmar - Misc global utilities V1.0"));
        return l;
    }();
    return lib;
}

// Each row ties a class id to its names and its factory. "Apartment" keeps an object on the thread
// of the apartment that created it, which suits the single-threaded CUserErr. A new class needs a
// row here and a coclass entry in library().
const CoClassEntry classes[] = {
    {zelerr::kCUserErrClassId, "CUserErr", "ZelErr.CUserErr.1", zelerr::kCUserErrProgId,
     &ClassFactory<CUserErrComponent>::get, "Apartment"},
    {zelerr::kCMiscUtilsClassId, "CMiscUtils", "ZelErr.CMiscUtils.1", zelerr::kCMiscUtilsProgId,
     &ClassFactory<CMiscUtilsComponent>::get, "Apartment"},
};

const InprocServer& server() {
    // library() finishes its static object before s is complete, so C++ destroys s first and the
    // library it points to outlives it.
    static const InprocServer s(classes, &library());
    return s;
}

} // namespace

ZEL_INPROC_SERVER(server(), nullptr)
