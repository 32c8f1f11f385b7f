// The default interface of Setting: one named value of a registry key, with the root and
// key it is written to and the registry type it is written under.
#pragma once

#include <cstdint>
#include <string>

#include "automation/Guid.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"

namespace zel {

class _Setting : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid iid = Guid::parse("{5C3CC3F1-ABED-4677-B1FC-34492BECAFB1}");

    // Each property: get, then let. Errors are thrown as ErrorRecord.
    virtual std::string get_RootKey() const = 0;
    virtual void put_RootKey(const std::string& value) = 0;
    virtual std::string get_SubKey() const = 0;
    virtual void put_SubKey(const std::string& value) = 0;
    virtual std::string get_Name() const = 0;
    virtual void put_Name(const std::string& value) = 0;
    virtual std::int32_t get_ValueType() const = 0;
    virtual void put_ValueType(std::int32_t value) = 0;
    // The default member (DISPID 0).
    virtual Variant get_Value() const = 0;
    virtual void put_Value(const Variant& value) = 0;
};

}  // namespace zel
