/*
 * Builds type descriptions from dispatch tables and answers lookups in a type library.
 * dualInterfaceFrom turns each table row into a member through memberFrom, which maps the row's
 * kind with invokeOf. The lookups scan in order and return the first match or null. Names compare
 * without regard to case, and the pointers returned refer to the library's own entries, so they
 * last only as long as those do.
 */
#include "com/TypeLibrary.h"

#include <algorithm>
#include <cctype>

namespace zel {

TypeLibrary::Invoke TypeLibrary::invokeOf(DispatchKind kind) {
    switch (kind) {
    case DispatchKind::Get: return Invoke::Get;
    case DispatchKind::Let: return Invoke::Let;
    case DispatchKind::Set: return Invoke::Set;
    // Kinds other than the three property accessors are described as methods.
    default: return Invoke::Method;
    }
}

TypeLibrary::Member TypeLibrary::memberFrom(const MemberRow& row) {
    Member m;
    m.name = row.name;
    m.dispid = row.id;
    m.invoke = invokeOf(row.kind);
    m.result.vt = row.returnType;
    for (const DispatchParam& p : row.params) {
        Param q;
        q.name = p.name;
        q.type.vt = p.type;
        q.byRef = p.byRef;
        q.optional = p.optional;
        m.params.push_back(std::move(q));
    }
    return m;
}

// Describes a dispatch table as a dual interface with IDispatch as its base, always at major
// version 1. `extraFlags` can only add to the three fixed flags, not clear them.
TypeLibrary::Type TypeLibrary::dualInterfaceFrom(std::string name, const Guid& iid, const DispatchTable& table,
                                                 std::uint32_t extraFlags) {
    Type t;
    t.name = std::move(name);
    t.kind = Kind::Interface;
    t.guid = iid;
    t.major = 1;
    t.flags = Dual | OleAutomation | Hidden | extraFlags;
    t.base = "IDispatch";
    for (const MemberRow& row : table.members()) t.members.push_back(memberFrom(row));
    return t;
}

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    // Equal sizes are required first, because std::equal reads as many characters of `b` as `a`
    // has. The casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string TypeLibrary::versionText() const
{
    return std::to_string(major) + "." + std::to_string(minor);
}

const TypeLibrary::Type* TypeLibrary::find(std::string_view typeName) const
{
    for (const Type& t : types)
        if (sameName(t.name, typeName))
            return &t;
    return nullptr;
}

const TypeLibrary::Type* TypeLibrary::findByGuid(const Guid& id) const
{
    for (const Type& t : types)
        if (t.guid == id)
            return &t;
    return nullptr;
}

const TypeLibrary::Type* TypeLibrary::findInterface(const Guid& iid) const
{
    const Type* t = findByGuid(iid);
    // An alias is followed one step, by name. If the type found is itself an alias, the kind test
    // below rejects it and the result is null.
    if (t && t->kind == Kind::Alias)
        t = find(t->aliasOf);
    return t && t->kind == Kind::Interface ? t : nullptr;
}

// Lists only the aliases that name the interface directly; the interface itself is not among them.
std::vector<const TypeLibrary::Type*> TypeLibrary::aliasesOf(std::string_view interfaceName) const
{
    std::vector<const Type*> out;
    for (const Type& t : types)
        if (t.kind == Kind::Alias && sameName(t.aliasOf, interfaceName))
            out.push_back(&t);
    return out;
}

// Without `invoke` the first member of that name is returned, whatever its kind. A property with
// both get and let has two entries under one name, so a caller that needs the setter must pass
// Invoke::Let.
const TypeLibrary::Member* TypeLibrary::findMember(const Type& iface, std::string_view memberName,
                                                   std::optional<Invoke> invoke)
{
    for (const Member& m : iface.members)
        if (sameName(m.name, memberName) && (!invoke || m.invoke == *invoke))
            return &m;
    return nullptr;
}

// The id alone is not enough, because the accessors of one property can share a dispid.
const TypeLibrary::Member* TypeLibrary::findMember(const Type& iface, std::int32_t dispid,
                                                   Invoke invoke)
{
    for (const Member& m : iface.members)
        if (m.dispid == dispid && m.invoke == invoke)
            return &m;
    return nullptr;
}

std::string_view TypeLibrary::invokeName(Invoke invoke)
{
    switch (invoke) {
    case Invoke::Method:
        return "method";
    case Invoke::Get:
        return "get";
    case Invoke::Let:
        return "let";
    case Invoke::Set:
        return "set";
    }
    return "?";
}

}  // namespace zel
