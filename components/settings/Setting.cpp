#include "settings/Setting.h"

#include "settings/modRUDeclares.h"

namespace zel {

HRESULT Setting::QueryInterface(const Guid& interfaceId, void** object) {
    if (!object) return E_POINTER;
    if (interfaceId == IUnknown::iid || interfaceId == IDispatch::iid || interfaceId == _Setting::iid) {
        AddRef();
        *object = static_cast<_Setting*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t Setting::Release() {
    std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

void Setting::put_Value(const Variant& value) {
    Variant v = value.deref();
    if (v.valueType() == VT_DISPATCH) {
        // An object stands for its default value, as an Automation assignment does.
        ComPtr<IDispatch> object = v.toDispatch();
        if (!object) throw ErrorRecord::objectNotSet();
        Variant result;
        ErrorRecord error;
        HRESULT hr = object->Invoke(DISPID_VALUE, DispatchKind::Method | DispatchKind::Get, {}, &result, &error,
                                    nullptr);
        if (hr == DISP_E_EXCEPTION) throw error;
        if (failed(hr)) throw ErrorRecord::fromHResult(hr);
        v = result.deref();
        if (v.isObject()) throw ErrorRecord::typeMismatch();
    }
    value_ = v;
    valueType_ = zelreg::modRUDeclares::ConvertType(value_.vt());
}

}  // namespace zel

namespace zel {

// Late binding comes with the automation layer's member tables.
HRESULT Setting::GetIDsOfNames(std::string_view, DispId* id) {
    if (id) *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT Setting::Invoke(DispId, DispatchKind, std::span<Variant>, Variant*, ErrorRecord*, std::uint32_t*) {
    return DISP_E_MEMBERNOTFOUND;
}

const DispatchTable* Setting::GetTypeInfo() const { return nullptr; }

}  // namespace zel
