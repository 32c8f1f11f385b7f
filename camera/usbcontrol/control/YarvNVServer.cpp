// The in-process server YarvNV: the class YarvNVControl with its type library YARVNVLib,
// its registration (the class and ProgID entries of a control on top of the usual ones)
// and its resources (project name, toolbox picture, version strings).
#include <string>
#include <vector>

#include "CYarvNVControl.h"
#include "YARVNVLib.h"
#include "YarvNVTypeLibrary.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/Resource.h"
#include "registry/RegKey.h"

namespace {

using namespace YARVNVLib;

// Status bits of the control's content aspect: recompose on resize, cannot link inside,
// inside-out, activate when visible, invisible at run time, set client site first.
constexpr const char* kMiscStatus = "132497";

// One row for each class served: its id, description, ProgIDs, class factory and threading model.
// RegisterControlEntries handles just YarvNVControl, so a further row here would get no control
// entries.
const zel::CoClassEntry classes[] = {
    {CLSID_YarvNVControl, "YarvNVControl Class", kProgId, kVersionIndependentProgId,
     &zel::ClassFactory<CYarvNVControl>::get, "Apartment"},
};

// Gives the exports one shared server object, built together with the type library on the first
// call.
const zel::InprocServer& server()
{
    static const zel::InprocServer s(classes, &YarvNVTypeLibrary::Library());
    return s;
}

// The entries that mark the class as a control, beside what every class gets.
zel::HRESULT RegisterControlEntries(const std::string& modulePath)
{
    // The paths below are relative to the classes root.
    const zel::RegKey root = zel::RegKey::Root(zel::HKEY_CLASSES_ROOT);
    const std::string clsidKey = "CLSID\\" + CLSID_YarvNVControl.toString();
    // Creates a key and, when a value is given, stores it under the empty name, which is the key's
    // default value. With no value the key's mere presence is the mark.
    auto create = [&](const std::string& path, const char* value = nullptr) {
        zel::RegKey key;
        if (key.Create(root, path) != zel::ERROR_SUCCESS)
            return false;
        return value == nullptr || key.SetString("", value) == zel::ERROR_SUCCESS;
    };
    // The module path followed by a resource number. The 101 must stay equal to the id of the
    // BITMAP row in Resources().
    const std::string toolbox = modulePath + ", 101";
    // The chain stops at the first failure and leaves the keys already made in place;
    // DllRegisterServer then calls unregisterServer. The subkey 1 under MiscStatus is the content
    // aspect, and the 0 above it serves the other aspects.
    const bool ok = create(clsidKey + "\\Programmable") && create(clsidKey + "\\Control") &&
                    create(clsidKey + "\\Insertable") && create(clsidKey + "\\ToolboxBitmap32", toolbox.c_str()) &&
                    create(clsidKey + "\\MiscStatus", "0") && create(clsidKey + "\\MiscStatus\\1", kMiscStatus) &&
                    create(std::string(kProgId) + "\\Insertable");
    return ok ? zel::S_OK : zel::E_UNEXPECTED;
}

// The toolbox picture: a 16 x 16 bitmap (24 bits per pixel) of a small camera.
std::vector<std::uint8_t> MakeToolboxBitmap()
{
    constexpr int side = 16;
    // Bitmap rows must fill a multiple of 4 bytes. 16 * 3 = 48 does so already; another side
    // length could need padding.
    constexpr int rowBytes = side * 3;
    constexpr std::uint32_t pixels = rowBytes * side;
    // 54 is the 14-byte file header plus the 40-byte info header, so the whole is 54 + 768 = 822
    // bytes. Header fields not set below stay 0, which for the compression field means
    // uncompressed.
    std::vector<std::uint8_t> bmp(54 + pixels, 0);
    // Writes the low byte first, as the format demands: 822 (0x336) becomes 36 03 00 00.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    // A positive height means that rows are stored bottom first, so y = 0 below is the lowest row
    // of the picture.
    put32(22, side);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, pixels);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool body = y >= 3 && y <= 11 && x >= 1 && x <= 14;
            const int dx = x - 8;
            const int dy = y - 7;
            // A disc of radius 3 around (8, 7), which wins over the body: (11, 7) gives 9 and is
            // lens, (11, 8) gives 10 and is body.
            const bool lens = dx * dx + dy * dy <= 9;
            const std::uint8_t level = lens ? 0xE0 : body ? 0x40 : 0xC0;
            std::uint8_t* p = bmp.data() + 54 + y * rowBytes + x * 3;
            p[0] = p[1] = p[2] = level;
        }
    return bmp;
}

const std::vector<std::uint8_t>& ToolboxBitmap()
{
    // Kept until the process ends, because the resource table holds a bare pointer into it.
    static const std::vector<std::uint8_t> bitmap = MakeToolboxBitmap();
    return bitmap;
}

constexpr char kProjectName[] = "YarvNV";
constexpr char kVersionStrings[] =
    "FileVersion=3, 4, 7, 0\n"
    "ProductVersion=3, 4, 7, 0\n"
    "FileDescription=YarvNV Module\n"
    "ProductName=YarvNV Module\n"
    "InternalName=YarvNV\n"
    "OriginalFilename=YarvNV.DLL\n"
    "OLESelfRegister=\n";

const zel::Resource* Resources()
{
    // The text sizes leave out the closing NUL, so kProjectName counts 6 bytes. The caller gets a
    // pointer without a count, hence the empty last row as end mark.
    static const zel::Resource table[] = {
        {"STRING", 100, reinterpret_cast<const std::uint8_t*>(kProjectName), sizeof kProjectName - 1},
        {"BITMAP", 101, ToolboxBitmap().data(), static_cast<std::uint32_t>(ToolboxBitmap().size())},
        {zel::kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(kVersionStrings), sizeof kVersionStrings - 1},
        {},
    };
    return table;
}

}  // namespace

ZEL_EXPORT zel::HRESULT DllGetClassObject(const zel::Guid* clsid, const zel::Guid* iid, void** out)
{
    // The result is cleared before the ids are checked, so a caller that passes a null id still
    // finds a null object.
    if (!out)
        return zel::E_POINTER;
    *out = nullptr;
    if (!clsid || !iid)
        return zel::E_INVALIDARG;
    try {
        return server().getClassObject(*clsid, *iid, out);
    } catch (...) {
        return zel::StatusOfException(std::current_exception(), "DllGetClassObject");
    }
}

ZEL_EXPORT zel::HRESULT DllCanUnloadNow() { return zel::InprocServer::canUnloadNow(); }

ZEL_EXPORT zel::HRESULT DllRegisterServer()
{
    try {
        // The address of a function in this library finds the library's own path, not that of the
        // host program.
        const std::string path = zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject));
        const zel::HRESULT hr = server().registerServer(path);
        if (zel::failed(hr))
            return hr;
        // The control entries come after the usual ones. If they fail, the registration is
        // withdrawn and their error is returned, whatever the withdrawal reports.
        const zel::HRESULT extra = RegisterControlEntries(path);
        if (zel::failed(extra))
            server().unregisterServer();
        return extra;
    } catch (...) {
        return zel::StatusOfException(std::current_exception(), "DllRegisterServer");
    }
}

ZEL_EXPORT zel::HRESULT DllUnregisterServer()
{
    try {
        return server().unregisterServer();
    } catch (...) {
        return zel::StatusOfException(std::current_exception(), "DllUnregisterServer");
    }
}

ZEL_EXPORT const zel::TypeLibrary* DllGetTypeLibrary() { return server().typeLibrary(); }
ZEL_EXPORT const zel::Resource* DllGetResources() { return Resources(); }
