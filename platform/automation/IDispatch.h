#pragma once
// Late binding: members reached by name or dispatch id, arguments passed as Variants.
//
// Invoke's arguments are in the declared order (args[0] is the first parameter). For a
// property let or set the new value is the last argument, after any index arguments.
// A by-reference parameter receives a by-reference Variant (Variant::byRef) when the
// caller wants to see what the callee writes. An optional argument may be left off the
// end or passed as Variant::missing().

#include <cstdint>
#include <span>
#include <string_view>

#include "automation/ErrorRecord.h"
#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"
#include "automation/Variant.h"

namespace zel {

class DispatchTable;

using DispId = std::int32_t;
inline constexpr DispId DISPID_VALUE = 0;     // the default member
inline constexpr DispId DISPID_UNKNOWN = -1;

// What an Invoke asks for. Method and Get may be combined ("call it or read it"), as a
// caller does that does not know which of the two a name is.
enum class DispatchKind : std::uint16_t { Method = 1, Get = 2, Let = 4, Set = 8 };
constexpr DispatchKind operator|(DispatchKind a, DispatchKind b) {
  return static_cast<DispatchKind>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr bool hasKind(DispatchKind set, DispatchKind k) {
  return (static_cast<std::uint16_t>(set) & static_cast<std::uint16_t>(k)) != 0;
}

class IDispatch : public IUnknown {
 public:
  static constexpr Guid iid = Guid::parse("{00020400-0000-0000-C000-000000000046}");

  // The dispatch id of a member, the name compared without regard to case.
  // DISP_E_UNKNOWNNAME when there is no such member.
  virtual HRESULT GetIDsOfNames(std::string_view name, DispId* id) = 0;

  // Calls member id as kind with args (see the file comment); result, error and argError
  // may be null. Returns:
  //  S_OK                    done; *result holds the return value (Empty for none);
  //  DISP_E_EXCEPTION        the member raised an error, *error holds it;
  //  DISP_E_MEMBERNOTFOUND   no member id of that kind;
  //  DISP_E_BADPARAMCOUNT    too many arguments;
  //  DISP_E_PARAMNOTFOUND    a required argument left out (*argError its index);
  //  DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW
  //                          an argument cannot be converted to its declared type, or a
  //                          by-reference result cannot be stored back (*argError its
  //                          index).
  virtual HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                         ErrorRecord* error, std::uint32_t* argError) = 0;

  // The member table the object publishes, when it has one (used to marshal calls and to
  // describe the object); null otherwise.
  virtual const DispatchTable* GetTypeInfo() const { return nullptr; }
};

}  // namespace zel
