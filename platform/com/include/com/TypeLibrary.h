#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/DispatchTable.h"
#include "automation/Guid.h"
#include "automation/VarType.h"

namespace zel {

// A type library as data: the description of a library's interfaces with their members and
// dispatch ids, its classes, aliases, records and enumerations, with the library's identity
// and version. A server publishes it (DllGetTypeLibrary) and registers it with its classes;
// name lookup and the out-of-process marshaller read it.
class TypeLibrary {
public:
    enum class Kind { Enum, Record, Interface, CoClass, Alias };
    // How a member is called: a method, or a property read (get), assigned by value (let)
    // or assigned an object reference (set).
    enum class Invoke { Method, Get, Let, Set };

    // Type flags, as the library states them.
    static constexpr std::uint32_t Hidden = 0x1;
    static constexpr std::uint32_t Dual = 0x2;
    static constexpr std::uint32_t NonExtensible = 0x4;
    static constexpr std::uint32_t OleAutomation = 0x8;
    static constexpr std::uint32_t CanCreate = 0x10;
    static constexpr std::uint32_t Restricted = 0x20;

    // The type of a parameter, a result or a field: an automation type code (VT_EMPTY as a
    // result: none) and, for enumerations, records and typed objects, the type's name.
    struct TypeRef {
        VARTYPE vt = VT_EMPTY;
        std::string name;
        friend bool operator==(const TypeRef&, const TypeRef&) = default;
    };

    // A default value of an optional parameter, as the library writes it.
    struct DefaultValue {
        VARTYPE vt = VT_EMPTY;  // VT_I2, VT_I4, VT_BOOL, VT_R8 or VT_BSTR
        std::int64_t integer = 0;
        double real = 0;
        std::string text;
        friend bool operator==(const DefaultValue&, const DefaultValue&) = default;
    };

    struct Param {
        std::string name;
        TypeRef type;
        bool byRef = false;
        bool optional = false;
        std::optional<DefaultValue> defaultValue;
    };

    struct Member {
        std::string name;
        std::int32_t dispid = 0;
        Invoke invoke = Invoke::Method;
        std::vector<Param> params;
        TypeRef result;
    };

    struct EnumValue {
        std::string name;
        std::int32_t value = 0;
    };

    struct Field {
        std::string name;
        TypeRef type;
    };

    struct Type {
        std::string name;
        Kind kind = Kind::Interface;
        Guid guid;
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
        std::uint32_t flags = 0;
        std::string helpString;
        std::string base;                      // Interface: the base interface ("IDispatch")
        std::vector<Member> members;           // Interface: in vtable order
        std::vector<std::string> interfaces;   // CoClass: implemented, the default first
        std::string aliasOf;                   // Alias: the aliased type
        std::vector<EnumValue> values;         // Enum
        std::vector<Field> fields;             // Record
    };

    struct Import {
        std::string name;
        Guid guid;
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
    };

    std::string name;
    Guid guid;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint32_t lcid = 0;
    std::string helpString;
    std::string helpFile;
    std::vector<Import> imports;
    std::vector<Type> types;

    // How a member-table row is called, as a library states it.
    static Invoke invokeOf(DispatchKind kind);
    // A member described by a member-table row: name, dispatch id, call kind, parameters
    // (names, types, by-reference, optional) and result type. Default values are left to the
    // caller, as libraries state them differently.
    static Member memberFrom(const MemberRow& row);
    // A dual automation interface (hidden, major version 1, based on IDispatch) described by
    // the rows of a member table, in table order.
    static Type dualInterfaceFrom(std::string name, const Guid& iid, const DispatchTable& table,
                                  std::uint32_t extraFlags = 0);

    // "3.6"
    std::string versionText() const;

    // Lookup by name (names compare without regard to case, as type names do) or identity.
    const Type* find(std::string_view typeName) const;
    const Type* findByGuid(const Guid& id) const;
    // The interface that answers to `iid`: by its own identity or through a hidden alias
    // that carries one of its earlier identities.
    const Type* findInterface(const Guid& iid) const;
    // The earlier identities of an interface (its aliases' identities, in library order).
    std::vector<const Type*> aliasesOf(std::string_view interfaceName) const;

    // Members of an interface by name (without regard to case) and kind; the first member
    // of that name when `invoke` is not given.
    static const Member* findMember(const Type& iface, std::string_view memberName,
                                    std::optional<Invoke> invoke = std::nullopt);
    static const Member* findMember(const Type& iface, std::int32_t dispid, Invoke invoke);

    static std::string_view invokeName(Invoke invoke);
};

}  // namespace zel
