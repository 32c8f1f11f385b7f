// The in-process server Lumawatch: the video control class Lumawatch (ProgID
// "LUMAWATCH.LumawatchCtrl.1") and the type library LUMAWATCHLib 1.0, with the control's
// string table as "STRING" resources.
#include <array>

#include "LUMAWATCHLib.h"
#include "Lumawatch.h"
#include "LumawatchStrings.h"
#include "automation/DispatchTable.h"
#include "com/ClassFactory.h"
#include "com/ComObject.h"
#include "com/InprocServer.h"
#include "com/Resource.h"
#include "com/TypeLibrary.h"

namespace {

using namespace zel;
using namespace LUMAWATCHLib;

// Events are listed by hand here, whereas the members of _DLumawatch come from the control's
// dispatch table, so a new event needs its own entry. Each name is paired with its DISPID constant
// rather than a literal, which keeps the published id and the constant from drifting apart.
TypeLibrary::Type eventInterface()
{
    using Inv = TypeLibrary::Invoke;
    TypeLibrary::Type t;
    t.name = "_DLumawatchEvents";
    t.kind = TypeLibrary::Kind::Interface;
    t.guid = DIID__DLumawatchEvents;
    t.helpString = "Event interface for Lumawatch Control";
    t.base = "IDispatch";
    t.members = {{"CaptureComplete", DISPID_CaptureComplete, Inv::Method, {}, {}},
                 {"SnapshotComplete", DISPID_SnapshotComplete, Inv::Method, {}, {}},
                 {"StatusUpdate", DISPID_StatusUpdate, Inv::Method, {}, {}},
                 {"AfterMotionCheck", DISPID_AfterMotionCheck, Inv::Method, {}, {}},
                 {"MotionMonitorChanged", DISPID_MotionMonitorChanged, Inv::Method, {}, {}},
                 {"MotionDetected", DISPID_MotionDetected, Inv::Method, {}, {}},
                 {"OnKeyPress", DISPID_OnKeyPress, Inv::Method, {}, {}}};
    return t;
}

// The description is built by the lambda on the first call and kept in a function-local static, so
// initialisation runs once even with several threads, and the returned reference stays good for
// server(), which stores its address.
const TypeLibrary& library()
{
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "LUMAWATCHLib";
        l.guid = LIBID_LUMAWATCHLib;
        l.major = 1;
        l.minor = 0;
        l.helpString = "Vellmar Lumawatch Control V1.0";
        // This GUID with version 2.0 identifies the standard OLE Automation library, which defines
        // IDispatch, the base named by the interfaces here.
        l.imports.push_back({"stdole", Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0});
        // Taking the members from Lumawatch::Table(), the same table that GetTypeInfo returns,
        // means a property or method added there shows up in the library without an edit here.
        l.types.push_back(TypeLibrary::dualInterfaceFrom("_DLumawatch", DIID__DLumawatch, Lumawatch::Table()));
        l.types.push_back(eventInterface());
        TypeLibrary::Type drawModes;
        drawModes.name = "DrawModeConstants";
        drawModes.kind = TypeLibrary::Kind::Enum;
        drawModes.helpString = "Video drawing method constants";
        drawModes.values = {{"dmOverlay", dmOverlay}, {"dmPreview", dmPreview}};
        l.types.push_back(drawModes);
        TypeLibrary::Type algorithms;
        algorithms.name = "DetectionAlgorythmConstants";
        algorithms.kind = TypeLibrary::Kind::Enum;
        algorithms.helpString = "Detection algorythm constants";
        algorithms.values = {{"daColorPart", daColorPart}, {"daOverall", daOverall}, {"daAdaptive", daAdaptive}};
        l.types.push_back(algorithms);
        // The region document's interface and class: declared, never created or called.
        TypeLibrary::Type docInterface;
        docInterface.name = "IDetectionRegionDoc";
        docInterface.kind = TypeLibrary::Kind::Interface;
        docInterface.guid = DIID_IDetectionRegionDoc;
        docInterface.base = "IDispatch";
        l.types.push_back(docInterface);
        TypeLibrary::Type docClass;
        docClass.name = "DetectionRegionDoc";
        docClass.kind = TypeLibrary::Kind::CoClass;
        docClass.guid = CLSID_DetectionRegionDoc;
        docClass.interfaces = {"IDetectionRegionDoc"};
        l.types.push_back(docClass);
        TypeLibrary::Type coclass;
        coclass.name = "Lumawatch";
        coclass.kind = TypeLibrary::Kind::CoClass;
        coclass.guid = CLSID_Lumawatch;
        // Only this coclass gets the CanCreate flag; DetectionRegionDoc keeps its default flags
        // and has no entry in classes.
        coclass.flags = TypeLibrary::CanCreate;
        coclass.helpString = "Vellmar Lumawatch Control V1.0";
        // Interfaces are referred to by plain strings, so these must match the names given to the
        // types pushed above; the compiler can't catch a misspelling.
        coclass.interfaces = {"_DLumawatch", "_DLumawatchEvents"};
        l.types.push_back(coclass);
        return l;
    }();
    return lib;
}

// The property page as a class of its own, registered with its type name (string 2) so that
// a container finds it by its class id; its page widget comes from the control's
// CreatePropertyPage. It publishes no members.
class LumawatchPropPage : public ComObject<LumawatchPropPage, IDispatch> {
public:
    static const DispatchTable& Table()
    {
        // Both member lists are empty, so the table carries just the type name.
        static const DispatchTable table("CLumawatchPropPage", {}, {});
        return table;
    }
    HRESULT GetIDsOfNames(std::string_view name, DispId* id) override
    {
        if (!id)
            return E_POINTER;
        // An unknown name still writes the output, DISPID_UNKNOWN, before the error is returned,
        // so the caller never reads a stale id.
        const auto found = Table().idOfName(name);
        *id = found ? *found : DISPID_UNKNOWN;
        return found ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t* argError) override
    {
        return Table().invoke(static_cast<IDispatch*>(this), id, kind, args, result, error, argError);
    }
    const DispatchTable* GetTypeInfo() const override { return &Table(); }
};

// Each row ties a class id to its display name, ProgIDs, factory and threading model. The property
// page has a single ProgID, which fills both the versioned and the version-independent column.
const CoClassEntry classes[] = {
    {CLSID_Lumawatch, "Lumawatch", kProgId, kVersionIndependentProgId, &ClassFactory<Lumawatch>::get, "Apartment"},
    {CLSID_LumawatchPropPage, lumawatch::loadString(2), kPropPageProgId, kPropPageProgId,
     &ClassFactory<LumawatchPropPage>::get, "Apartment"},
};

// Built on first use like library(), which it calls while constructing, so the type library exists
// before the server that points to it.
const InprocServer& server()
{
    static const InprocServer s(classes, &library());
    return s;
}

constexpr char kVersionStrings[] =
    "FileVersion=1.1.0.6\nProductVersion=1.1.0.6\nFileDescription=Lumawatch ActiveX Control Module\n";

// The array has one slot per string plus two: with the 11 entries of kStrings that makes 13. The
// strings take 0 to 10, the version text takes 11, and slot 12 stays zeroed to mark the end, since
// resources.data() is handed over without a count. Another entry after the version text needs a
// larger size in both places.
const std::array<Resource, std::size(lumawatch::kStrings) + 2> resources = [] {
    std::array<Resource, std::size(lumawatch::kStrings) + 2> r{};
    std::size_t i = 0;
    // The entries point at the literals behind kStrings instead of copying them, which works
    // because literals live as long as the module. The explicit size matters, as a string_view
    // promises no terminator.
    for (const auto& s : lumawatch::kStrings)
        r[i++] = {"STRING", s.id, reinterpret_cast<const std::uint8_t*>(s.text.data()),
                  static_cast<std::uint32_t>(s.text.size())};
    // One is subtracted because sizeof counts the literal's closing NUL, which is not part of the
    // resource.
    r[i++] = {kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(kVersionStrings), sizeof kVersionStrings - 1};
    return r;
}();

}  // namespace

ZEL_INPROC_SERVER(server(), resources.data())
