// DravikI: the registration library that makes the capture program's installed CamData folder
// beside itself (0755, not writable by others) and records it under HKLM
// "SOFTWARE\Orvelle\Dravik" "CamDataFolder"; unregistering removes the parameter files, the
// folder when nothing else is left in it, and exactly the registry entries it wrote.
//
// The exports return S_OK, or E_FAIL after the error was reported: the registration tool has
// no window, so the error text goes to stderr (memory that ran out as not enough memory, a
// failure outside the program's errors as the unknown error in its own words).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "automation/HResult.h"
#include "com/InprocServer.h"
#include "com/SharedLibrary.h"
#include "errors/ReportError.h"
#include "errors/_w32_error.h"
#include "registry/RegKey.h"
#include "registry/RegKeyInfo.h"

namespace {

using dravik::_kor_take_error;
using dravik::_w32_error;

const char kKeyPath[] = "SOFTWARE\\Orvelle\\Dravik";
const char kValueName[] = "CamDataFolder";
constexpr size_t kFilesPerPass = 10;

void Report(_kor_take_error& e) {
    if (e.HasCode())
        std::fprintf(stderr, "Error: %s(0x%02x)\n%s\n", e.GetName().c_str(), e.GetCode(), e.GetContext().c_str());
    else
        std::fprintf(stderr, "Unknown Error\n\n%s\n", e.GetContext().c_str());
}

void Report(std::uint32_t code, const std::string& context) {
    _w32_error e(code, context);
    Report(e);
}

// The error being handled: one of the family as it is, memory that ran out as not enough
// memory, another exception as the unknown error in its own words.
void ReportCurrent() {
    try {
        std::rethrow_exception(dravik::FamilyError(std::current_exception()));
    } catch (_kor_take_error& e) {
        Report(e);
    } catch (...) {
    }
}

std::string CamDataPath() {
    std::string lib = zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&CamDataPath));
    return lib.substr(0, lib.rfind('/') + 1) + "CamData";
}

std::uint32_t RegistryCode(long rc) { return static_cast<std::uint32_t>(rc); }

bool CreateCamDataFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;  // an existing folder stays as it is
        Report(dravik::W32_ERROR_ALREADY_EXISTS, "Cannot create CamData Directory.\n" + path);
        return false;
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        Report(dravik::W32FromErrno(errno), "Cannot create CamData Directory.\n" + path);
        return false;
    }
    if (::chmod(path.c_str(), 0755) != 0) {
        // The folder just made goes again: none is left behind without its rights.
        const int err = errno;
        ::rmdir(path.c_str());
        Report(dravik::W32FromErrno(err), "Cannot create CamData Directory.\n" + path);
        return false;
    }
    return true;
}

bool RecordFolder(const std::string& path) {
    zel::RegKey key;
    long rc = key.Create(zel::HKEY_LOCAL_MACHINE, kKeyPath);
    if (rc == zel::ERROR_SUCCESS) rc = key.SetString(kValueName, path);
    if (rc != zel::ERROR_SUCCESS) {
        Report(RegistryCode(rc), "Cannot record the CamData folder in the registry.");
        return false;
    }
    return true;
}

// Deletes "*.camd" entries in passes of at most 10 names. A name a pass could not delete is
// passed over by the later passes, which go on until one finds no other name; entries are
// unlinked, never followed.
void DeleteCamdFiles(const std::string& folder) {
    std::set<std::string> undeletable;
    for (;;) {
        std::vector<std::string> names;
        DIR* d = ::opendir(folder.c_str());
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".camd") == 0 && !undeletable.count(n)) names.push_back(n);
            if (names.size() == kFilesPerPass) break;
        }
        ::closedir(d);
        if (names.empty()) return;
        for (const auto& n : names) {
            std::string p = folder + "/" + n;
            struct stat st {};
            if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || ::unlink(p.c_str()) != 0) undeletable.insert(n);
        }
    }
}

bool DeleteCamDataFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            Report(dravik::W32_ERROR_ACCESS_DENIED, "Not the CamData Directory.\n" + path);
            return false;
        }
        DeleteCamdFiles(path);
        ::rmdir(path.c_str());  // kept silently while other files remain
    }
    zel::RegKey key;
    if (key.Open(zel::HKEY_LOCAL_MACHINE, kKeyPath, zel::KEY_ALL_ACCESS) != zel::ERROR_SUCCESS) return true;
    std::string recorded;
    if (key.GetString(kValueName, recorded) == zel::ERROR_SUCCESS && recorded == path) {
        long rc = key.DeleteValue(kValueName);
        if (rc != zel::ERROR_SUCCESS) {
            Report(RegistryCode(rc), "Cannot remove the CamData folder from the registry.");
            return false;
        }
    }
    zel::RegKeyInfo info;
    if (key.QueryInfo(info) == zel::ERROR_SUCCESS && info.values == 0 && info.subKeys == 0) {
        key.Close();
        zel::RegKey parent;
        if (parent.Open(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvelle", zel::KEY_ALL_ACCESS) == zel::ERROR_SUCCESS)
            parent.DeleteKey("Dravik");
    }
    return true;
}

}  // namespace

ZEL_EXPORT zel::HRESULT DllRegisterServer() {
    try {
        std::string path = CamDataPath();
        return CreateCamDataFolder(path) && RecordFolder(path) ? zel::S_OK : zel::E_FAIL;
    } catch (...) {
        ReportCurrent();
    }
    return zel::E_FAIL;
}

ZEL_EXPORT zel::HRESULT DllUnregisterServer() {
    try {
        return DeleteCamDataFolder(CamDataPath()) ? zel::S_OK : zel::E_FAIL;
    } catch (...) {
        ReportCurrent();
    }
    return zel::E_FAIL;
}
