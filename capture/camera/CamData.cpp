/*
 * Works out where camera data files live: a per-user folder, made and checked when asked for, and
 * a folder beside the executable that is consulted for reading when the user's folder has no entry
 * of that name. CamDataReadPath joins the two and goes through CamDataFolder first, so even a
 * lookup for reading can create folders or throw. Two override strings, shared by the lookups
 * under one mutex, replace the standard places while they are not empty.
 */
#include "camera/CamData.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "errors/_w32_error.h"

namespace dravik {
namespace {

// Guards both override strings. It is held just long enough to copy them, so the file system calls
// run without it.
std::mutex g_lock;
std::string g_user;
std::string g_installed;

std::string homeData() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

// Makes a folder 0700 when missing; an existing one must be a real folder of the user.
void ensureOwnFolder(const std::string& path, bool checkOwner) {
    // lstat does not follow a link, so a link in the folder's place fails the S_ISDIR test below.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // EEXIST is accepted because another process may make the folder after the first lstat;
        // the second lstat then examines whatever is there.
        if (errno != ENOENT) throw _w32_error(W32FromErrno(errno), path);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw _w32_error(W32FromErrno(errno), path);
        if (::lstat(path.c_str(), &st) != 0) throw _w32_error(W32FromErrno(errno), path);
    }
    if (!S_ISDIR(st.st_mode) || (checkOwner && st.st_uid != ::geteuid()))
        throw _w32_error(W32_ERROR_ACCESS_DENIED, path);
}

bool trustedEntry(const struct stat& st) {
    // 022 is the write bit of group and others: 0755 passes, 0775 leaves 020 and fails.
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & 022) == 0;
}

}  // namespace

void SetCamDataFolders(const std::string& user, const std::string& installed) {
    std::lock_guard<std::mutex> l(g_lock);
    g_user = user;
    g_installed = installed;
}

std::string CamDataFolder() {
    std::string user;
    {
        std::lock_guard<std::mutex> l(g_lock);
        user = g_user;
    }
    if (!user.empty()) {
        ensureOwnFolder(user, true);
        return user;
    }
    std::string base = homeData();
    // Every missing folder on the way is made 0700 (a fresh home has no ~/.local/share yet).
    std::string folder = base + "/vellmar/Dravik";
    // Makes one prefix per round: for "/home/u/..." first "/home", then "/home/u". When find
    // returns npos, substr yields the whole path and the loop ends after making it.
    for (size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        std::string p = folder.substr(0, at);
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) throw _w32_error(W32FromErrno(errno), p);
    }
    folder += "/CamData";
    ensureOwnFolder(folder, true);
    return folder;
}

std::string CamDataFolderPath() {
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (!g_user.empty()) return g_user;
    }
    return homeData() + "/vellmar/Dravik/CamData";
}

std::string InstalledCamDataFolder() {
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (!g_installed.empty()) return g_installed;
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + "CamData";
}

bool IsTrustedInstalledFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !trustedEntry(st)) return false;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;  // a bare name names no folder to check
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !trustedEntry(st)) return false;
    return true;
}

std::string CamDataReadPath(const std::string& fileName) {
    std::string user = CamDataFolder() + "/" + fileName;
    struct stat st {};
    if (::lstat(user.c_str(), &st) == 0) return user;
    std::string installed = InstalledCamDataFolder();
    if (!installed.empty()) {
        std::string path = installed + "/" + fileName;
        if (IsTrustedInstalledFile(path)) return path;
    }
    return user;
}

std::string SafeCamDataName(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fall under the
        // 0x20 test.
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f || (i == 0 && c == '.')) out[i] = '_';
    }
    return out;
}

}  // namespace dravik
