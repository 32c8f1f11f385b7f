/*
 * Holds the value assignment of a setting and its late-bound face. An assigned object is first
 * reduced to its default value, and the registry type is then derived from the kind of what was
 * stored. Late-bound calls go through one shared member table, which finds ids by name and calls
 * the typed accessors, so both routes end in the same code.
 */
#include "settings/Setting.h"

#include "automation/DispatchBinding.h"
#include "settings/ZelRegTypes.h"
#include "settings/modRUDeclares.h"

namespace zel {

void Setting::put_Value(const Variant& value) {
    Variant v = value.deref();
    if (v.valueType() == VT_DISPATCH) {
        // An object stands for its default value, as an Automation assignment does.
        ComPtr<IDispatch> object = v.toDispatch();
        // An object variant may hold a null pointer, which has no default value to ask for.
        if (!object) throw ErrorRecord::objectNotSet();
        Variant result;
        ErrorRecord error;
        // The default member may be a method or a property, so both kinds are offered.
        HRESULT hr = object->Invoke(DISPID_VALUE, DispatchKind::Method | DispatchKind::Get, {}, &result, &error,
                                    nullptr);
        // Only this result means that the object filled in the error record; other failures carry
        // just their code.
        if (hr == DISP_E_EXCEPTION) throw error;
        if (failed(hr)) throw ErrorRecord::fromHResult(hr);
        v = result.deref();
        // The default value is resolved one level deep: an object whose default is again an object
        // is refused, not followed.
        if (v.isObject()) throw ErrorRecord::typeMismatch();
    }
    value_ = v;
    valueType_ = zelreg::modRUDeclares::ConvertType(value_.vt());
}

}  // namespace zel

namespace zel {

const DispatchTable& Setting::Table() {
    using B = DispatchBinding;
    // Built on the first call and shared by all settings. The get and let of a property have the
    // same name and id, and the kind of the call tells them apart. Value sits at DISPID_VALUE,
    // which makes it the default member.
    static const DispatchTable table("Setting",
                                     {
                                         B::get<&Setting::get_RootKey>("RootKey", zelreg::kDispRootKey),
                                         B::let<&Setting::put_RootKey>("RootKey", zelreg::kDispRootKey, {"RootKey"}),
                                         B::get<&Setting::get_SubKey>("SubKey", zelreg::kDispSubKey),
                                         B::let<&Setting::put_SubKey>("SubKey", zelreg::kDispSubKey, {"SubKey"}),
                                         B::get<&Setting::get_Name>("Name", zelreg::kDispName),
                                         B::let<&Setting::put_Name>("Name", zelreg::kDispName, {"Name"}),
                                         B::get<&Setting::get_ValueType>("ValueType", zelreg::kDispValueType),
                                         B::let<&Setting::put_ValueType>("ValueType", zelreg::kDispValueType,
                                                                         {"ValueType"}),
                                         B::get<&Setting::get_Value>("Value", DISPID_VALUE),
                                         B::let<&Setting::letValue>("Value", DISPID_VALUE, {"Value"}),
                                     },
                                     {_Setting::iid});
    return table;
}

HRESULT Setting::GetIDsOfNames(std::string_view name, DispId* id) {
    if (!id) return E_POINTER;
    // An unknown name also overwrites the caller's id, so no earlier id is left there to be used
    // by mistake.
    auto found = Table().idOfName(name);
    *id = found ? *found : DISPID_UNKNOWN;
    return found ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT Setting::Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                        std::uint32_t* argError) {
    return Table().invoke(this, id, kind, args, result, error, argError);
}

const DispatchTable* Setting::GetTypeInfo() const { return &Table(); }

}  // namespace zel
