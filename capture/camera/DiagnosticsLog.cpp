/*
 * Collects the state of the system around a failed control call into one text record and appends
 * that record to a log file. MakeDiagnosticsRecord copies the configured places, then runs small
 * probes that each add their lines to the same string. A probe that cannot read its source writes
 * a text saying so, or adds nothing, and the remaining probes still run. WriteDiagnosticsRecord is
 * a separate step that takes the finished text, so building a record does not touch the log.
 */
#include "camera/DiagnosticsLog.h"

#include "files/AppendFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "automation/AutomationDate.h"
#include "automation/Clock.h"
#include "camera/CamData.h"
#include "camera/KnownCameras.h"
#include "errors/SystemMessages.h"
#include "errors/_w32_error.h"
#include "registry/RegKey.h"

namespace dravik {
namespace {

// Guards g_places. Readers take a copy under the lock and look at the file system after releasing
// it.
std::mutex g_placesLock;
DiagnosticsPlaces g_places;

// Names in a folder, without those that start with a dot. The opened flag lets a caller tell a
// folder that cannot be read from one that is empty, since both give an empty list.
std::vector<std::string> Entries(const std::string& folder, bool& opened) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    opened = d != nullptr;
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    ::closedir(d);
    // readdir returns names in no fixed order; sorting keeps the lines of successive records
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// True means only that the file could be opened: an empty file gives true with an empty line, so
// callers check the text as well.
bool FirstLine(const std::string& path, std::string& line) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, line);
    return true;
}

std::string OsName(const std::string& osRelease) {
    std::ifstream in(osRelease);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
        std::string v = line.substr(12);
        // Removes one pair of matching quotes, single or double: "Linux 1" in quotes becomes Linux
        // 1. The size check keeps a lone quote from being taken as both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        // Control characters are dropped so that the name cannot break the record's line
        // structure. If nothing is left, the search goes on with the next line of the file.
        std::string out;
        for (unsigned char c : v)
            if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
        if (!out.empty()) return out;
    }
    return "Unknown";
}

std::string TimeLine() {
    // With the names held here the month does not follow the process's locale.
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    zel::AutomationDate::Parts p;
    try {
        p = zel::AutomationDate::toParts(zel::Clock::current().now());
    } catch (...) {
    }
    char line[64];
    std::snprintf(line, sizeof line, "%s %02d, %04d %02d:%02d:%02d", kMonths[(p.month - 1) % 12], p.day, p.year,
                  p.hour, p.minute, p.second);
    return line;
}

// One line per removable block device: its readiness from the medium size.
void DriveLines(const std::string& sysRoot, std::string& out) {
    // The flag is not looked at: without a block folder the record simply has no drive lines.
    bool opened = false;
    for (const auto& name : Entries(sysRoot + "/block", opened)) {
        std::string removable;
        if (!FirstLine(sysRoot + "/block/" + name + "/removable", removable) || removable != "1") continue;
        out += "Removable Drive: \"/dev/" + name + "\"";
        std::string size;
        // Cleared first, because a failed stream open is reported only through errno and an older
        // value would otherwise be taken for its cause. If errno is still 0 afterwards, EIO stands
        // in.
        errno = 0;
        if (!FirstLine(sysRoot + "/block/" + name + "/size", size)) {
            const int err = errno != 0 ? errno : EIO;
            const std::uint32_t code = W32FromErrno(err);
            char tail[32];
            std::snprintf(tail, sizeof tail, "(%u)", code);
            out += " Error checking the drive: " + SystemMessage(code) + tail;
        } else if (std::strtoull(size.c_str(), nullptr, 10) == 0) {
            // A drive without a medium shows a size of 0. Text that does not start with a number
            // also parses as 0 and lands here.
            out += " is NOT ready - is this Camera drive in PC mode? Than it is OK";
        } else {
            out += " IS READY - is this Camera drive NOT in PC mode? Than it is NOT OK";
        }
        out += "\r\n";
    }
}

void SupportedListLine(std::string& out) {
    // An unopened key and an unreadable value produce different texts, so the log shows which step
    // failed.
    zel::RegKey key;
    if (key.Open(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera", zel::KEY_READ) !=
        zel::ERROR_SUCCESS) {
        out += "Type_S=***ERROR opening key***\r\n";
        return;
    }
    std::string value;
    if (key.GetString("Type_S", value) != zel::ERROR_SUCCESS)
        out += "Type_S=***ERROR reading value***\r\n";
    else
        out += "Type_S=" + value + "\r\n";
}

// The maker's USB devices (by vendor id), and the interfaces the USB storage driver holds.
void UsbLines(const std::string& sysRoot, std::string& out) {
    out += "Installed Cameras (LocationInformation):\r\n";
    const std::string usb = sysRoot + "/bus/usb/devices";
    bool opened = false;
    std::vector<std::string> devices = Entries(usb, opened);
    if (!opened) {
        out += "***ERROR opening KORVATH USB key***\r\n";
    } else {
        for (const auto& name : devices) {
            std::string vendor;
            // Vendor ids in sysfs are hexadecimal text, hence base 16. Entries for interfaces have
            // no idVendor file and drop out here too.
            if (!FirstLine(usb + "/" + name + "/idVendor", vendor) ||
                std::strtoul(vendor.c_str(), nullptr, 16) != kMakerUsbVendorId || vendor.empty())
                continue;
            std::string product;
            // A maker's device without a product text is still reported, under its bus name.
            if (!FirstLine(usb + "/" + name + "/product", product)) {
                out += "***ERROR reading LocationInformation for" + name + " key***\r\n";
                continue;
            }
            out += "    " + name + " " + CleanDeviceText(product) + "\r\n";
        }
    }
    out += "Installed Cameras in USBSTOR:\r\n";
    std::vector<std::string> storage = Entries(sysRoot + "/bus/usb/drivers/usb-storage", opened);
    if (!opened) {
        out += "***ERROR opening USBSTOR***\r\n";
        return;
    }
    // The driver's folder also holds control files such as bind and unbind. Interface names look
    // like 1-2:1.0, so the colon picks them out.
    for (const auto& name : storage)
        if (name.find(':') != std::string::npos) out += "    " + name + "\r\n";
}

}  // namespace

void SetDiagnosticsPlaces(const DiagnosticsPlaces& places) {
    std::lock_guard<std::mutex> l(g_placesLock);
    g_places = places;
    // A freshly made struct carries the default paths, so each empty field is restored on its own
    // and the others keep the caller's value.
    const DiagnosticsPlaces standard;
    if (g_places.sysRoot.empty()) g_places.sysRoot = standard.sysRoot;
    if (g_places.osRelease.empty()) g_places.osRelease = standard.osRelease;
    if (g_places.devRoot.empty()) g_places.devRoot = standard.devRoot;
}

DiagnosticsPlaces GetDiagnosticsPlaces() {
    std::lock_guard<std::mutex> l(g_placesLock);
    return g_places;
}

bool IsAdministrator() {
    if (::geteuid() == 0) return true;
    const std::string dev = GetDiagnosticsPlaces().devRoot;
    // The flag is ignored: a device folder that cannot be opened gives no names, and the answer is
    // then true.
    bool opened = false;
    for (const auto& name : Entries(dev, opened)) {
        if (name.compare(0, 2, "sg") != 0) continue;
        // One device without both read and write access settles the answer.
        if (::access((dev + "/" + name).c_str(), R_OK | W_OK) != 0) return false;
    }
    return true;
}

std::string DiagnosticsMethodName(const std::string& context) {
    std::string name = context;
    // Seven characters are "return" and its blank. The size test matters for a bare "return",
    // which has six: substr(7) would throw, so the name becomes empty instead.
    if (name.find("return") != std::string::npos) name = name.size() > 7 ? name.substr(7) : std::string();
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    const size_t paren = name.find('(');
    if (paren != std::string::npos) name.resize(paren);
    return name;
}

std::string MakeDiagnosticsRecord(std::uint32_t code, const std::string& errorName, const std::string& context,
                                  const std::string& cameraId) {
    // One copy serves the system, drive and USB lines, so a change of places halfway cannot mix
    // them. IsAdministrator fetches its own copy.
    const DiagnosticsPlaces places = GetDiagnosticsPlaces();
    std::string out;
    char line[600];
    std::snprintf(line, sizeof line, "ERROR: %s(0x%X) produced by %s\r\n", errorName.c_str(), code,
                  DiagnosticsMethodName(context).c_str());
    out += line;
    out += "Camera: " + cameraId + "\r\n";
    out += TimeLine() + "\r\n";
    out += "OS: " + OsName(places.osRelease) + "\r\n";
    out += IsAdministrator() ? "User IS Administrator\r\n" : "User is NOT Administrator\r\n";
    DriveLines(places.sysRoot, out);
    SupportedListLine(out);
    UsbLines(places.sysRoot, out);
    out += "\r\n";
    return out;
}

bool WriteDiagnosticsRecord(const std::string& record) {
    const std::string folder = CamDataFolderPath();
    struct stat st {};
    // lstat does not follow links, so a link in place of the folder fails the directory test. The
    // folder must also belong to the effective user.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const std::string path = folder + "/ErrorLog.txt";
    // Only a regular file is written: a named pipe at the name would hold the program until
    // something reads it.
    zel::files::FileWriteResult opened;
    const int fd = zel::files::openAppendFile(path, opened, 0600, false);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    // write may take only part of the data, so the loop continues from the count already written
    // and repeats a call interrupted by a signal. A result of 0 also ends it, as it could
    // otherwise spin forever. After a failure partway, the bytes already written stay in the file.
    while (done < record.size()) {
        const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace dravik
