#pragma once
// Interfaces written once, as a description, from which the C++ abstract class (early
// binding), the member table (late binding, type library) and classes whose members do
// nothing are produced, so that the three cannot drift apart.
//
// A description file lists the members in vtable order, one line each:
//
//   ZEL_GET(Name, id, Type [, params...])     property get  -> get_Name, dispid 0x68030000+id
//   ZEL_LET(Name, id, params...)              property let  -> put_Name (value last)
//   ZEL_SET(Name, id, params...)              property set  -> putref_Name (value last)
//   ZEL_METHOD(Name, id, Type [, params...])  method        -> Name, dispid 0x60030000+id
//
// `id` is written as two hexadecimal digits (1A). `Type` is a zel::dt type (Long, String,
// Enum<FWK_LCDMode3>, Void, ...). A parameter is (IN, Type, name), (REF, Type, name) for
// by reference, (OPT, Type, name, default) / (OPTREF, Type, name, default) for optional ones
// with a default, (OPTND, Type, name) / (OPTREFND, Type, name) for optional ones without.
//
// Use: inside the abstract class, ZEL_DISPATCH_INTERFACE(Class) and
//   #include "com/DescribeAbstract.h"
//   #include "Class.members"
//   #include "com/DescribeEnd.h"
// In one source file, the member table:
//   ZEL_DEFINE_MEMBERS(Class) {
//   #define ZEL_SELF Class
//   #include "com/DescribeTable.h"
//   #include "Class.members"
//   #include "com/DescribeEnd.h"
//   ZEL_END_MEMBERS
// In a class that implements the interface with members that do nothing:
//   #include "com/DescribeEmpty.h" / "Class.members" / "com/DescribeEnd.h".

#include <cstdint>
#include <span>
#include <string_view>

#include "automation/IDispatch.h"
#include "com/DescriptionTypes.h"
#include "com/ForEach.h"
#include "com/InterfaceMembers.h"
#include "automation/DispatchTable.h"
#include "com/TypeLibrary.h"

#define ZEL_PP_TYPE(T) typename ::zel::dt::T::type

#define ZEL_PARAM_TYPE_IN(T) ::zel::dt::In<ZEL_PP_TYPE(T)>
#define ZEL_PARAM_TYPE_OPT(T) ::zel::dt::In<ZEL_PP_TYPE(T)>
#define ZEL_PARAM_TYPE_OPTND(T) ::zel::dt::In<ZEL_PP_TYPE(T)>
#define ZEL_PARAM_TYPE_REF(T) ZEL_PP_TYPE(T)&
#define ZEL_PARAM_TYPE_OPTREF(T) ZEL_PP_TYPE(T)&
#define ZEL_PARAM_TYPE_OPTREFND(T) ZEL_PP_TYPE(T)&

#define ZEL_PP_PARAM_DECL(p) ZEL_PP_PARAM_DECL_ p
#define ZEL_PP_PARAM_DECL_(kind, T, name, ...) ZEL_PARAM_TYPE_##kind(T) name
#define ZEL_PP_PARAM_TYPE(p) ZEL_PP_PARAM_TYPE_ p
#define ZEL_PP_PARAM_TYPE_(kind, T, name, ...) ZEL_PARAM_TYPE_##kind(T)

#define ZEL_PARAM_DESC_IN(T, name) ::zel::dt::param<::zel::dt::T>(name, false, false)
#define ZEL_PARAM_DESC_REF(T, name) ::zel::dt::param<::zel::dt::T>(name, true, false)
#define ZEL_PARAM_DESC_OPT(T, name, def) \
    ::zel::dt::param<::zel::dt::T>(name, false, true, ::zel::dt::defaultOf(def))
#define ZEL_PARAM_DESC_OPTREF(T, name, def) \
    ::zel::dt::param<::zel::dt::T>(name, true, true, ::zel::dt::defaultOf(def))
#define ZEL_PARAM_DESC_OPTND(T, name) ::zel::dt::param<::zel::dt::T>(name, false, true)
#define ZEL_PARAM_DESC_OPTREFND(T, name) ::zel::dt::param<::zel::dt::T>(name, true, true)
#define ZEL_PP_PARAM_DESC(p) ZEL_PP_PARAM_DESC_ p
#define ZEL_PP_PARAM_DESC_(kind, T, name, ...) ZEL_PARAM_DESC_##kind(T, #name __VA_OPT__(, ) __VA_ARGS__)

#define ZEL_PROPERTY_ID(id) (0x68030000 + 0x##id)
#define ZEL_METHOD_ID(id) (0x60030000 + 0x##id)

// Late binding of an abstract interface class over its own member table.
#define ZEL_DISPATCH_INTERFACE(Class)                                                          \
public:                                                                                        \
    static const ::zel::InterfaceMembers<Class>& members();                                    \
    static const ::zel::DispatchTable& dispatchTable();                                        \
    const ::zel::DispatchTable* GetTypeInfo() const override { return &dispatchTable(); }      \
    ::zel::HRESULT GetIDsOfNames(std::string_view name, ::zel::DispId* id) override            \
    {                                                                                          \
        return members().getIDsOfNames(name, id);                                              \
    }                                                                                          \
    ::zel::HRESULT Invoke(::zel::DispId id, ::zel::DispatchKind kind,                          \
                          std::span<::zel::Variant> args, ::zel::Variant* result,              \
                          ::zel::ErrorRecord* error, std::uint32_t* argError) override         \
    {                                                                                          \
        return members().invoke(this, id, kind, args, result, error, argError);               \
    }

#define ZEL_DEFINE_MEMBERS(Class)                                                              \
    const ::zel::InterfaceMembers<Class>& Class::members()                                     \
    {                                                                                          \
        static const ::zel::InterfaceMembers<Class> table =
#define ZEL_END_MEMBERS                                                                        \
        ;                                                                                      \
        return table;                                                                          \
    }

// The same members as the automation layer's DispatchTable (what GetTypeInfo gives):
//   ZEL_DEFINE_DISPATCH_TABLE(Class) {
//   #define ZEL_SELF Class
//   #include "com/DescribeRows.h"
//   #include "Class.members"
//   #include "com/DescribeEnd.h"
//   ZEL_END_DISPATCH_TABLE(Class)
#define ZEL_DEFINE_DISPATCH_TABLE(Class)                                                       \
    const ::zel::DispatchTable& Class::dispatchTable()                                         \
    {                                                                                          \
        static const ::zel::DispatchTable table(Class::typeName,
#define ZEL_END_DISPATCH_TABLE(Class)                                                          \
        , ::zel::interfaceIds<Class>());                                                       \
        return table;                                                                          \
    }

// An enumeration of 32-bit values, with what the type library records of it.
//   ZEL_ENUM(FWK_LCDMode3, "{9A0F571B-...}", (lcdOff, 0), (lcdMonitor, 1))
#define ZEL_PP_ENUM_MEMBER(p) ZEL_PP_ENUM_MEMBER_ p
#define ZEL_PP_ENUM_MEMBER_(name, value) name = value,
#define ZEL_PP_ENUM_VALUE(p) ZEL_PP_ENUM_VALUE_ p
#define ZEL_PP_ENUM_VALUE_(name, value) ::zel::TypeLibrary::EnumValue{#name, value}
#define ZEL_ENUM(Name, idText, ...)                                                            \
    enum Name : std::int32_t { ZEL_FOR_EACH(ZEL_PP_ENUM_MEMBER, __VA_ARGS__) };                \
    constexpr const char* zelEnumName(Name) { return #Name; }                                  \
    inline ::zel::TypeLibrary::Type zelEnumType(Name)                                          \
    {                                                                                          \
        ::zel::TypeLibrary::Type t;                                                            \
        t.name = #Name;                                                                        \
        t.kind = ::zel::TypeLibrary::Kind::Enum;                                               \
        t.guid = ::zel::Guid::parse(idText);                                                   \
        t.values = {ZEL_FOR_EACH_COMMA(ZEL_PP_ENUM_VALUE, __VA_ARGS__)};                       \
        return t;                                                                              \
    }
