/*
 * Turns class names, class ids and type library ids into loaded code and live objects, using the
 * registrations under HKEY_CLASSES_ROOT. A name leads to a class id, the id to a server path, the
 * path to an entry in the process-wide server table, and that library's exported function to the
 * class object that makes the instance. Classes with only a LocalServer32 key go through the
 * installed activator instead. Failures come back as a status with an optional reason in `why`,
 * while CreateObject throws.
 */
#include "com/ComRuntime.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "automation/ErrorInfo.h"
#include "automation/ErrorRecord.h"
#include "com/ComRegistration.h"
#include "com/ComResult.h"
#include "com/IClassFactory.h"
#include "com/SharedLibrary.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"

namespace zel {

namespace {

using GetClassObjectFn = HRESULT (*)(const Guid*, const Guid*, void**);
using CanUnloadNowFn = HRESULT (*)();
using GetTypeLibraryFn = const TypeLibrary* (*)();

constexpr int kMaxCurVerSteps = 8;

// A key that cannot be opened gives an empty string, which callers treat like a missing entry.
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

void say(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
}

// Why nothing could be looked up in the registry: the settings store that holds the
// registrations cannot be used (its file system keeps no locks, another program holds it, it
// is damaged), in the store's own words; empty when the store is in use, so that an entry not
// found there is one that is not registered.
std::string storeProblem()
{
    const std::shared_ptr<Registry> store = Registry::Default();
    if (!store)
        return Registry::DefaultStoreProblem();
    return store->Problem();
}

// Says why a class could not be found: the store that cannot be used, in its own words
// (REGDB_E_READREGDB: the registrations could not be read), or, where it was read, `missing`
// with `status`.
HRESULT notFound(std::string* why, HRESULT status, std::string missing)
{
    // The store is asked only after a lookup has failed. Its own problem outranks the caller's
    // status, because an unreadable store says nothing about whether the class is registered.
    if (std::string problem = storeProblem(); !problem.empty()) {
        say(why, std::move(problem));
        return REGDB_E_READREGDB;
    }
    say(why, std::move(missing));
    return status;
}

// An error a class met while it was being created, for the reason of a 429: "error 2101 in
// Source!: Description".
std::string describe(const ErrorRecord& e)
{
    std::string text = "error " + std::to_string(e.number());
    if (!e.source().empty())
        text += " in " + e.source();
    if (!e.description().empty())
        text += ": " + e.description();
    return text;
}

// Why a server's call failed: the error it left as the thread's error information, or the
// memory that ran out; empty when the status tells nothing more.
std::string causeOf(const std::optional<ErrorRecord>& cause, HRESULT hr)
{
    if (cause)
        return describe(*cause);
    if (hr == E_OUTOFMEMORY)
        return std::string(ErrorRecord::runtimeDescription(RuntimeError::OutOfMemory));
    return {};
}

// A ProgID is a registry key name of its own: not empty, no path separators, no control
// characters, at most 255 characters.
bool validProgId(std::string_view s)
{
    if (s.empty() || s.size() > 255)
        return false;
    // The cast keeps bytes of 0x80 and above from being negative where char is signed; without it
    // they would count as control characters and non-ASCII names would be refused.
    return std::none_of(s.begin(), s.end(), [](char c) {
        return c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20;
    });
}

// The servers loaded so far, by their resolved file, for the rest of the process (or until
// CoFreeUnusedLibraries).
struct Servers {
    struct Entry {
        std::unique_ptr<SharedLibrary> library;
        bool pinned = false;  // its type library was handed out: it stays loaded
    };
    std::mutex mutex;
    std::map<std::string, Entry> loaded;

    static Servers& instance()
    {
        static Servers* s = new Servers;  // outlives every static object that may use it
        return *s;
    }

    // The loaded server registered at `path`, loading it when needed.
    HRESULT get(const std::string& path, SharedLibrary*& out, std::string* why, bool pin = false)
    {
        // Held across the load, so two threads asking for the same path cannot both load it. The
        // pointer handed out is borrowed: the table owns the library until CoFreeUnusedLibraries
        // erases its entry.
        std::lock_guard lock(mutex);
        if (auto it = loaded.find(path); it != loaded.end()) {
            // Pinning is sticky: a later request without `pin` does not undo an earlier one.
            it->second.pinned = it->second.pinned || pin;
            out = it->second.library.get();
            return S_OK;
        }
        auto lib = std::make_unique<SharedLibrary>(SharedLibrary::load(path));
        // A failed load is not stored, so the next request tries the file again.
        if (!lib->isLoaded()) {
            say(why, lib->error());
            // Files refused by the path and permission checks give E_ACCESSDENIED, missing or
            // unloadable ones CO_E_DLLNOTFOUND. LoadRegTypeLib passes the first on and replaces
            // the second.
            switch (lib->status()) {
            case SharedLibrary::Status::NotAbsolute:
            case SharedLibrary::Status::NotRegularFile:
            case SharedLibrary::Status::Writable:
                return E_ACCESSDENIED;
            default:
                return CO_E_DLLNOTFOUND;
            }
        }
        out = lib.get();
        loaded.emplace(path, Entry{std::move(lib), pin});
        return S_OK;
    }
};

// Null while no activator is installed. The pointer is stored without ownership, so the activator
// has to stay alive as long as calls may use it.
std::atomic<LocalActivator*> g_activator{nullptr};

}  // namespace

void ComRuntime::setLocalActivator(LocalActivator* activator)
{
    g_activator = activator;
}

LocalActivator* ComRuntime::localActivator()
{
    return g_activator;
}

// Follows CurVer links from the given name and reads the CLSID of the last one reached. If
// \"App.Doc\" has the CurVer \"App.Doc.2\", the id comes from App.Doc.2\\CLSID, or from
// App.Doc\\CLSID when that is empty. `clsid` is cleared first, so a failure leaves a default Guid.
HRESULT ComRuntime::CLSIDFromProgID(std::string_view progId, Guid& clsid, std::string* why)
{
    clsid = Guid{};
    if (!validProgId(progId)) {
        say(why, "invalid class name \"" + std::string(progId) + "\"");
        return CO_E_CLASSSTRING;
    }
    std::string name(progId);
    std::vector<std::string> seen{name};
    for (int step = 0; step < kMaxCurVerSteps; ++step) {
        const std::string curVer = get(name + "\\CurVer");
        // A link is followed only to a valid, existing name not visited before. For A -> B -> A
        // the walk stops at B, because A is already in `seen`; a dangling link leaves the last
        // good name in force.
        if (curVer.empty() || !validProgId(curVer) ||
            std::find(seen.begin(), seen.end(), curVer) != seen.end() || !exists(curVer))
            break;
        name = curVer;
        seen.push_back(name);
    }
    std::string text = get(name + "\\CLSID");
    if (text.empty() && name != progId)
        text = get(std::string(progId) + "\\CLSID");
    auto id = Guid::tryParse(text);
    if (!id)
        return notFound(why, CO_E_CLASSSTRING, "class not registered: \"" + std::string(progId) + "\"");
    clsid = *id;
    return S_OK;
}

HRESULT ComRuntime::ProgIDFromCLSID(const Guid& clsid, std::string& progId)
{
    progId = get("CLSID\\" + clsid.toString() + "\\ProgID");
    return progId.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// A leading brace decides the reading: such text must parse as a class id and is not retried as a
// ProgID. Other text, the empty string included, goes to CLSIDFromProgID.
HRESULT ComRuntime::CLSIDFromString(std::string_view text, Guid& clsid, std::string* why)
{
    if (!text.empty() && text.front() == '{') {
        auto id = Guid::tryParse(text);
        if (!id) {
            say(why, "invalid class id \"" + std::string(text) + "\"");
            return CO_E_CLASSSTRING;
        }
        clsid = *id;
        return S_OK;
    }
    return CLSIDFromProgID(text, clsid, why);
}

// Looks only at InprocServer32; CoCreateInstance deals with LocalServer32 before it calls this. On
// success the caller owns the reference in `out`.
HRESULT ComRuntime::CoGetClassObject(const Guid& clsid, const Guid& iid, void** out,
                                     std::string* why)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const std::string key = "CLSID\\" + clsid.toString() + "\\InprocServer32";
    const std::string path = get(key);
    if (path.empty())
        return notFound(why, REGDB_E_CLASSNOTREG, "class not registered: " + clsid.toString());
    SharedLibrary* lib = nullptr;
    HRESULT hr = Servers::instance().get(path, lib, why);
    if (failed(hr))
        return hr;
    auto getClassObject = lib->function<GetClassObjectFn>("DllGetClassObject");
    if (!getClassObject) {
        say(why, "server has no DllGetClassObject: \"" + path + "\"");
        return CO_E_ERRORINDLL;
    }
    // An error left by earlier work on this thread would otherwise be reported as this server's.
    ClearErrorInfo();
    hr = getClassObject(&clsid, &iid, out);
    const std::optional<ErrorRecord> cause = TakeErrorInfo();
    if (failed(hr)) {
        const std::string met = causeOf(cause, hr);
        if (hr == CLASS_E_CLASSNOTAVAILABLE || met.empty())
            say(why, "server does not serve class " + clsid.toString() + ": \"" + path + "\"");
        else
            say(why, "server \"" + path + "\" could not give the class object of " + clsid.toString() + ": " + met);
    }
    return hr;
}

HRESULT ComRuntime::CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid,
                                     void** out, std::string* why)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const std::string key = "CLSID\\" + clsid.toString();
    // An in-process server wins when both kinds are registered. With neither key the code below
    // runs, and CoGetClassObject reports the class as not registered.
    if (!exists(key + "\\InprocServer32") && exists(key + "\\LocalServer32")) {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const std::string busName = get(key + "\\LocalServer32", "BusName");
        if (!ComRegistration::validBusName(busName)) {
            say(why, "local server of class " + clsid.toString() + " has no valid bus name");
            return REGDB_E_CLASSNOTREG;
        }
        // Read once into a local, so the null test and the call use the same pointer even if
        // setLocalActivator runs in between.
        LocalActivator* activator = g_activator;
        if (!activator) {
            say(why, "class " + clsid.toString() +
                         " is served by a program of its own, and this process cannot reach it");
            return REGDB_E_CLASSNOTREG;
        }
        ComPtr<IUnknown> object;
        HRESULT hr = activator->activate(clsid, busName, object, why);
        if (failed(hr))
            return hr;
        if (!object) {
            say(why, "the local server of class " + clsid.toString() + " made no object");
            return E_FAIL;
        }
        // The query gives the caller a reference of its own; the one from the activation goes when
        // `object` leaves scope.
        hr = object->QueryInterface(iid, out);
        if (failed(hr))
            say(why, "the object of class " + clsid.toString() + " lacks the interface asked for");
        return hr;
    }
    void* f = nullptr;
    HRESULT hr = CoGetClassObject(clsid, IClassFactory::iid, &f, why);
    if (failed(hr))
        return hr;
    auto factory = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory*>(f));
    // What the class left as the thread's error information during this call, and only
    // that, tells why it failed.
    ClearErrorInfo();
    hr = factory->CreateInstance(outer, iid, out);
    const std::optional<ErrorRecord> cause = TakeErrorInfo();
    if (failed(hr)) {
        std::string text = "the class " + clsid.toString() + " could not create an object";
        if (const std::string met = causeOf(cause, hr); !met.empty())
            text += ": " + met;
        say(why, text);
    }
    return hr;
}

// Joins name resolution and creation for callers that expect an exception. Both steps write to the
// same `why`, so the 429 text carries the reason of the one that failed, such as (class not
// registered: \"Foo.Bar\").
ComPtr<IUnknown> ComRuntime::CreateObject(std::string_view progIdOrClsid)
{
    std::string why;
    Guid clsid;
    HRESULT hr = CLSIDFromString(progIdOrClsid, clsid, &why);
    void* out = nullptr;
    if (succeeded(hr))
        hr = CoCreateInstance(clsid, nullptr, IUnknown::iid, &out, &why);
    if (failed(hr))
        throw ErrorRecord(429, "", "ActiveX component can't create object (" + why + ")");
    return ComPtr<IUnknown>::adopt(static_cast<IUnknown*>(out));
}

void ComRuntime::throwNoInterface(std::string_view name)
{
    throw ErrorRecord(430, "",
                      "Class does not support Automation or does not support expected interface (" +
                          std::string(name) + ")");
}

// Picks the highest registered minor of the requested major, loads its file and checks the
// library's id. Asked for 1.2 with 1.1, 1.9 and 1.10 registered, it takes 1.10, since minors are
// compared as numbers and not as text.
HRESULT ComRuntime::LoadRegTypeLib(const Guid& libid, std::uint16_t major, std::uint16_t minor,
                                   const TypeLibrary*& out, std::string* why)
{
    out = nullptr;
    RegKey lib;
    if (lib.Open(HKEY_CLASSES_ROOT, "TypeLib\\" + libid.toString()) != ERROR_SUCCESS) {
        say(why, "type library not registered: " + libid.toString());
        return TYPE_E_LIBNOTREGISTERED;
    }
    // The highest registered minor version of this major version, at least `minor`.
    int best = -1;
    std::string bestName;
    std::string name;
    for (std::uint32_t i = 0; lib.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
        unsigned ma = 0, mi = 0;
        char dot = 0;
        // Subkeys that do not start with number, dot, number are skipped; %c captures the
        // separator, so \"1-2\" is rejected.
        if (std::sscanf(name.c_str(), "%u%c%u", &ma, &dot, &mi) != 3 || dot != '.')
            continue;
        if (ma == major && mi >= minor && int(mi) > best) {
            best = int(mi);
            bestName = name;
        }
    }
    if (best < 0) {
        say(why, "type library " + libid.toString() + " is not registered in version " +
                     std::to_string(major) + "." + std::to_string(minor));
        return TYPE_E_LIBNOTREGISTERED;
    }
    RegKey version;
    version.Open(lib, bestName);
    std::string path;
    std::string lcid;
    for (std::uint32_t i = 0; version.EnumKey(i, lcid) == ERROR_SUCCESS && path.empty(); ++i) {
        RegKey platform;
        if (platform.Open(version, lcid + "\\linux") == ERROR_SUCCESS)
            platform.GetString("", path);
    }
    if (path.empty()) {
        say(why, "type library " + libid.toString() + " has no file");
        return TYPE_E_LIBNOTREGISTERED;
    }
    SharedLibrary* server = nullptr;
    HRESULT hr = Servers::instance().get(path, server, why, true);
    if (failed(hr))
        return hr == E_ACCESSDENIED ? hr : TYPE_E_CANTLOADLIBRARY;
    auto getLibrary = server->function<GetTypeLibraryFn>("DllGetTypeLibrary");
    const TypeLibrary* library = getLibrary ? getLibrary() : nullptr;
    // A missing entry point, a null library and a library with another id end in the same error,
    // so a stale registration cannot yield the wrong library.
    if (!library || library->guid != libid) {
        say(why, "file holds no type library " + libid.toString() + ": \"" + path + "\"");
        return TYPE_E_CANTLOADLIBRARY;
    }
    out = library;
    return S_OK;
}

HRESULT ComRuntime::LoadTypeLibOfInterface(const Guid& iid, const TypeLibrary*& out,
                                           std::string* why)
{
    out = nullptr;
    const std::string key = "Interface\\" + iid.toString() + "\\TypeLib";
    auto libid = Guid::tryParse(get(key));
    if (!libid) {
        say(why, "interface not registered: " + iid.toString());
        return TYPE_E_LIBNOTREGISTERED;
    }
    unsigned major = 0, minor = 0;
    // A missing or unreadable Version leaves 0.0, which then matches only libraries registered
    // with major version 0.
    std::sscanf(get(key, "Version").c_str(), "%u.%u", &major, &minor);
    return LoadRegTypeLib(*libid, std::uint16_t(major), std::uint16_t(minor), out, why);
}

// Drops the servers that are not pinned and whose DllCanUnloadNow answers S_OK; one without that
// function stays. Erasing an entry destroys its SharedLibrary, which closes the file. The mutex is
// held during the question, so DllCanUnloadNow must not call back into the server table.
void ComRuntime::CoFreeUnusedLibraries()
{
    Servers& s = Servers::instance();
    std::lock_guard lock(s.mutex);
    for (auto it = s.loaded.begin(); it != s.loaded.end();) {
        auto canUnload = it->second.library->function<CanUnloadNowFn>("DllCanUnloadNow");
        if (!it->second.pinned && canUnload && canUnload() == S_OK)
            it = s.loaded.erase(it);
        else
            ++it;
    }
}

}  // namespace zel
