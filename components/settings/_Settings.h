// The default interface of Settings: the named values of one registry key, loaded, changed
// in memory and saved back.
#pragma once

#include <cstdint>
#include <string>

#include "automation/ComPtr.h"
#include "automation/Guid.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"
#include "settings/_Setting.h"

namespace zel {

class _Settings : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid iid = Guid::parse("{FEF4B3ED-2CEA-4D30-9745-752C068DCA63}");

    // Errors are thrown as ErrorRecord.
    virtual ComPtr<_Setting> Add(const std::string& RootKey, const std::string& SubKey, const std::string& Name,
                                 const Variant& Value) = 0;
    // The default member (DISPID 0). vntIndexKey: a name (any case) or a position from 1.
    // A missing name is added with vntDefaultValue (the empty text when it is missing).
    virtual ComPtr<_Setting> get_Item(const Variant& vntIndexKey,
                                      const Variant& vntDefaultValue = Variant::missing()) = 0;
    virtual std::int32_t get_Count() = 0;
    virtual void Remove(const Variant& vntIndexKey) = 0;
    // An enumerator (IEnumVARIANT) over the Setting objects in collection order (DISPID -4).
    virtual ComPtr<IUnknown> get_NewEnum() = 0;
    virtual std::int32_t Load(const std::string& RootKey, const std::string& SubKey) = 0;
    virtual void Save() = 0;
};

}  // namespace zel
