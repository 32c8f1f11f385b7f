/*
 * Writes and removes the entries under HKEY_CLASSES_ROOT that lead from a class id, a ProgID or an
 * interface id to the server or type library behind it. Both kinds of class registration write
 * their server entry first and then share registerNames. Registration stops at the first failed
 * write and leaves earlier entries in place, while removal carries on past a failure and reports
 * it at the end. Before a name or an interface is removed, the owner recorded in its entry is
 * checked.
 */
#include "com/ComRegistration.h"

#include <filesystem>

#include "com/ComResult.h"
#include "registry/RegKey.h"

namespace zel {

namespace {

// Sets the default value (or the named value) of a key under HKEY_CLASSES_ROOT, creating
// the key.
bool put(const std::string& path, const std::string& value, std::string_view name = {})
{
    RegKey key;
    if (key.Create(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS)
        return false;
    return key.SetString(name, value) == ERROR_SUCCESS;
}

// The default value (or a named value) of a key; empty when missing.
std::string get(const std::string& path, std::string_view name = {})
{
    RegKey key;
    std::string out;
    if (key.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS)
        key.GetString(name, out);
    return out;
}

bool exists(const std::string& path)
{
    RegKey key;
    return key.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS;
}

bool removeTree(const std::string& path)
{
    RegKey root = RegKey::Root(HKEY_CLASSES_ROOT);
    long rc = root.DeleteTree(path);
    // A key that is already gone counts as removed, so unregistering twice still succeeds.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// A ProgID key belongs to the class when it names the class's id (or names none).
bool progIdBelongsTo(const std::string& progId, const Guid& clsid)
{
    if (progId.empty() || !exists(progId))
        return false;
    const std::string named = get(progId + "\\CLSID");
    auto id = Guid::tryParse(named);
    // An id that is present but malformed fails to parse and counts as someone else's, so the key
    // stays.
    return named.empty() || (id && *id == clsid);
}

}  // namespace

HRESULT ComRegistration::registerClass(const CoClassEntry& cls, const std::string& serverPath,
                                       const TypeLibrary* library)
{
    const std::string key = "CLSID\\" + cls.clsid.toString();
    if (!(put(key + "\\InprocServer32", serverPath) &&
          put(key + "\\InprocServer32", std::string(cls.threadingModel), "ThreadingModel")))
        return SELFREG_E_CLASS;
    return registerNames(cls, library);
}

HRESULT ComRegistration::registerLocalServerClass(const CoClassEntry& cls,
                                                  const std::string& programPath,
                                                  const std::string& busName,
                                                  const TypeLibrary* library)
{
    // Checked before the first write, so a relative path or a bad bus name leaves the registry
    // untouched.
    if (programPath.empty() || programPath[0] != '/' || !validBusName(busName))
        return SELFREG_E_CLASS;
    const std::string key = "CLSID\\" + cls.clsid.toString();
    if (!(put(key + "\\LocalServer32", programPath) &&
          put(key + "\\LocalServer32", busName, "BusName")))
        return SELFREG_E_CLASS;
    return registerNames(cls, library);
}

// Accepts dot-separated elements of letters, digits, '_' and '-', none of them empty or starting
// with a digit. "org.zel.App" passes with three elements; "zel" fails for having one, "org..App"
// at its second dot and "org.7z" at the 7.
bool ComRegistration::validBusName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.back() == '.')
        return false;
    int elements = 1;
    bool elementStart = true;
    for (char c : name) {
        if (c == '.') {
            if (elementStart)
                return false;
            ++elements;
            elementStart = true;
            continue;
        }
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && !elementStart))
            return false;
        elementStart = false;
    }
    return elements >= 2;
}

HRESULT ComRegistration::registerNames(const CoClassEntry& cls, const TypeLibrary* library)
{
    const std::string clsid = cls.clsid.toString();
    const std::string name(cls.name);
    const std::string progId(cls.progId);
    const std::string vi(cls.versionIndependentProgId);
    const std::string key = "CLSID\\" + clsid;
    bool ok = put(key, name);
    if (ok && !progId.empty())
        ok = put(key + "\\ProgID", progId) && put(progId, name) && put(progId + "\\CLSID", clsid);
    // When both names are equal the block above has already written the key, and CurVer would only
    // point the name at itself.
    if (ok && !vi.empty() && vi != progId)
        ok = put(key + "\\VersionIndependentProgID", vi) && put(vi, name) &&
             put(vi + "\\CLSID", clsid) && put(vi + "\\CurVer", progId);
    if (ok && library)
        ok = put(key + "\\TypeLib", library->guid.toString()) &&
             put(key + "\\Version", library->versionText());
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT ComRegistration::unregisterClass(const CoClassEntry& cls)
{
    bool ok = true;
    const std::string progId(cls.progId);
    const std::string vi(cls.versionIndependentProgId);
    // Ownership is tested first because another class may have taken over the ProgID since; its
    // key must survive this removal.
    if (progIdBelongsTo(progId, cls.clsid))
        ok = removeTree(progId) && ok;
    if (!vi.empty() && vi != progId && progIdBelongsTo(vi, cls.clsid))
        ok = removeTree(vi) && ok;
    // The removal stands to the left of && so that it runs even when an earlier one failed;
    // swapping the operands would skip it.
    ok = removeTree("CLSID\\" + cls.clsid.toString()) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT ComRegistration::registerTypeLibrary(const TypeLibrary& library,
                                             const std::string& serverPath)
{
    const std::string libid = library.guid.toString();
    const std::string version = library.versionText();
    const std::string key = "TypeLib\\" + libid + "\\" + version;
    // HELPDIR gets the server's folder with a closing slash: "/opt/zel/libx.so" gives "/opt/zel/".
    // A bare file name has no parent and leaves it empty.
    std::string folder = std::filesystem::path(serverPath).parent_path().string();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    bool ok = put(key, library.helpString.empty() ? library.name : library.helpString) &&
              put(key + "\\" + std::to_string(library.lcid) + "\\linux", serverPath) &&
              put(key + "\\FLAGS", "0") && put(key + "\\HELPDIR", folder);
    // Every interface, and every earlier identity it answers to, leads the marshaller to
    // this library.
    for (const auto& t : library.types) {
        if (!ok)
            break;
        // An alias counts only when it names an interface directly; one that leads to an
        // enumeration, to another alias or to nothing is skipped. The entry is still written under
        // the alias's own identity and name, not those of its target.
        const TypeLibrary::Type* iface = t.kind == TypeLibrary::Kind::Interface ? &t
                                         : t.kind == TypeLibrary::Kind::Alias
                                             ? library.find(t.aliasOf)
                                             : nullptr;
        if (!iface || iface->kind != TypeLibrary::Kind::Interface)
            continue;
        const std::string ikey = "Interface\\" + t.guid.toString();
        ok = put(ikey, t.name) && put(ikey + "\\ProxyStubClsid32", kAutomationMarshaller.toString()) &&
             put(ikey + "\\TypeLib", libid) && put(ikey + "\\TypeLib", version, "Version");
    }
    return ok ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT ComRegistration::unregisterTypeLibrary(const TypeLibrary& library)
{
    const std::string libid = library.guid.toString();
    bool ok = true;
    for (const auto& t : library.types) {
        // Aliases are not resolved here as they are on registration: one that never got an entry
        // has no owner to read and is passed over below.
        if (t.kind != TypeLibrary::Kind::Interface && t.kind != TypeLibrary::Kind::Alias)
            continue;
        const std::string ikey = "Interface\\" + t.guid.toString();
        auto owner = Guid::tryParse(get(ikey + "\\TypeLib"));
        // Owners are compared as parsed identities, so letter case and braces in the stored text
        // do not matter. An interface since registered by another library keeps its entry.
        if (exists(ikey) && owner && *owner == library.guid)
            ok = removeTree(ikey) && ok;
    }
    ok = removeTree("TypeLib\\" + libid + "\\" + library.versionText()) && ok;
    // The library's key goes when no other version of it is left.
    RegKey libKey;
    if (libKey.Open(HKEY_CLASSES_ROOT, "TypeLib\\" + libid) == ERROR_SUCCESS) {
        std::string sub;
        // Asking for subkey 0 is enough to tell whether any version is left. This has to follow
        // the removal of this version's key, which would otherwise be found here. Any result other
        // than ERROR_NO_MORE_ITEMS keeps the library's key.
        if (libKey.EnumKey(0, sub) == ERROR_NO_MORE_ITEMS) {
            // Closed first so that no handle of our own is open on the key while it is deleted.
            libKey.Close();
            ok = removeTree("TypeLib\\" + libid) && ok;
        }
    }
    return ok ? S_OK : SELFREG_E_TYPELIB;
}

}  // namespace zel
