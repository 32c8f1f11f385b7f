/*
 * Holds the built-in camera tables and finds attached devices of the maker that the program does
 * not know yet. BuildCameraList joins the user's "Used Cameras" entries with the USB table.
 * FindUnknownCameras gathers product names from USB and SCSI, then removes those accepted by that
 * list and those under "Ignored Cameras". The list has to be built first, or no known camera is
 * removed. WriteCameraEntry stores the user's decision in the form ReadCameraSection reads back.
 * The lists and search paths are shared under one lock.
 */
#include "camera/KnownCameras.h"

#include <cstdlib>

namespace dravik {

// The third column lists accepted product names separated by commas; when it is empty,
// FindUnknownCameras compares the camera id instead. The last two are the zoom range, -1 where the
// table has no figures. The rows are built on the first call and shared afterwards.
const std::vector<KnownCameraRow>& UsbKnownCameraTable() {
    static const std::vector<KnownCameraRow> rows = {
        {"Halvik Zoom", "HalvikZOOM", "", 73, 210},
        {"Osmire Zoom/Lomarr Zoom", "OsmireZOOM/LomarrZOOM",
         "OsmireZ/LomarrZ,OsmireZOOM,LomarrZOOM,LomarrZOOM(U)", -1, -1},
        {"Norlen Zoom", "NorlenZOOM", "", -1, -1},
        {"Rostane Zoom", "RostaneZOOM", "RostaneZOOM,RostaneZ", 73, 210},
        {"Sevrin Zoom/Quarnel Zoom", "SevrinZ/QuarnelZ", "SevrinZ/QuarnelZ", 66, 191},
        {"Tamric Zoom", "TamricZ", "TamricZ", -1, -1},
        {"Pellar Zoom/Pellar Zoom", "Pellar", "Pellar", 75, 198},
        {"Brannoc RS", "BrannocRS", "", -1, -1},
        {"Alvane Ultra Zoom", "AlvaneUltraZoom", "AlvaneUltraZoom", -1, -1},
        {"Brisel Ultra Zoom", "BriselUZ", "BriselUZ", -1, -1},
        {"Fennor Ultra Zoom", "FennorUZ", "FennorUZ", -1, -1},
        {"Gorwin Ultra Zoom", "GorwinUZ", "GorwinUZ", -1, -1},
    };
    return rows;
}

// FindKnownZoomRange uses these rows for every class other than Usb. BuildCameraList does not add
// them to the list of known cameras.
const std::vector<KnownCameraRow>& GetKnownCameraTable() {
    static const std::vector<KnownCameraRow> rows = {
        {"WistelL", "WQ3LA", "", 0, 0},
        {"Yestrel Zoom", "WQ3LB", "", 54, 162},
        {"Zorvel Zoom", "WQ5MA", "", 54, 162},
        {"Jorvane Zoom", "WQ5MB", "", 54, 162},
        {"Istrel Ultra Zoom", "WQ5MC", "", 70, 700},
        {"Kivren Zoom", "WT2NB", "", 66, 191},
        {"Marvik Zoom", "WT2NA", "", 66, 191},
    };
    return rows;
}

// The id must match exactly, including case: "HalvikZOOM" with the Usb class gives 73 to 210, and
// with another class -1 to -1. A caller cannot tell an unknown id from a row that holds -1.
CValueRange FindKnownZoomRange(CameraClass cls, const std::string& cameraId) {
    const auto& rows = cls == CameraClass::Usb ? UsbKnownCameraTable() : GetKnownCameraTable();
    for (const auto& r : rows)
        if (cameraId == r.cameraId) return CValueRange(r.zoomMin, r.zoomMax);
    return CValueRange(-1, -1);
}

}  // namespace dravik

#include <dirent.h>

#include <algorithm>

#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "KorvathDeviceFolder.h"
#include "camera/CamDataIni.h"

namespace dravik {
namespace {

// Guards both lists and the three paths below. It is not recursive, so a function holding it must
// not call one that locks it, such as ListMakerUsbDevices.
std::mutex g_listLock;
std::unique_ptr<std::vector<CKnownCamera>> g_cameraList;
std::unique_ptr<std::vector<CKnownCamera>> g_unknownList;
std::string g_usbRoot = "/sys/bus/usb/devices";
std::string g_scsiGenericRoot = "/sys/class/scsi_generic";
// Empty means that the device folder class picks its own default location.
std::string g_driverFolder;

const char kExtraCams[] = "ExtraCams.cams";

// Gives an empty string both for a file that cannot be opened and for an empty first line.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Empty pieces are kept: "a,b" gives two pieces, "a," gives "a" and an empty one, and an empty
// text gives one empty piece.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t c = text.find(',', start);
        out.push_back(text.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos) break;
        start = c + 1;
    }
    return out;
}

}  // namespace

std::string CleanDeviceText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Besides control characters this drops the marks that structure the camera file, such as
        // "=" between key and value and "," between fields. "AB=C,D" becomes "ABCD".
        if (c < 0x20 || c == 0x7f || c == '=' || c == '[' || c == ']' || c == ';' || c == ',') continue;
        out += static_cast<char>(c);
        // The limit counts bytes that were kept, not bytes read.
        if (out.size() == 64) break;
    }
    return out;
}

std::vector<CKnownCamera> ReadCameraSection(const std::string& section) {
    std::vector<CKnownCamera> out;
    auto lines = CCamDataIni(kExtraCams).ReadSection(section);
    if (!lines) return out;
    for (const auto& line : *lines) {
        CKnownCamera cam;
        size_t eq = line.find('=');
        std::string value;
        // A line without "=" is taken whole as the camera id, and the other two fields stay empty.
        if (eq == std::string::npos) {
            cam.cameraId = line;
        } else {
            cam.cameraId = line.substr(0, eq);
            // Blanks before the "=" are cut, so "X1 = X1,My cam" gives the id "X1".
            while (!cam.cameraId.empty() && (cam.cameraId.back() == ' ' || cam.cameraId.back() == '\t'))
                cam.cameraId.pop_back();
            value = line.substr(eq + 1);
            size_t b = value.find_first_not_of(" \t");
            value = b == std::string::npos ? std::string() : value.substr(b);
        }
        // Only the first comma separates, so the display name may contain more of them: "X1,My
        // cam, old" gives the accepted id "X1" and the name "My cam, old". Without a comma the
        // whole value is the accepted id.
        size_t comma = value.find(',');
        cam.acceptedIds = value.substr(0, comma);
        if (comma != std::string::npos) cam.displayName = value.substr(comma + 1);
        out.push_back(std::move(cam));
    }
    return out;
}

const std::vector<CKnownCamera>& BuildCameraList() {
    // The user's entries come before the built-in rows. The file is read before the lock is taken,
    // so other threads do not wait for it.
    auto list = std::make_unique<std::vector<CKnownCamera>>(ReadCameraSection("Used Cameras"));
    for (const auto& r : UsbKnownCameraTable()) list->push_back({r.displayName, r.cameraId, r.acceptedIds});
    std::lock_guard<std::mutex> l(g_listLock);
    // This frees the previous list. A reference from an earlier call ends here, and the one
    // returned now lasts until the next build or ReleaseCameraLists.
    g_cameraList = std::move(list);
    return *g_cameraList;
}

bool WriteCameraEntry(const std::string& id, const std::string& description, bool used) {
    // The key is cleaned in the same way as the device texts, so a stored entry compares equal to
    // the name found on the bus. An id with nothing left is refused.
    std::string key = CleanDeviceText(id);
    if (key.empty()) return false;
    CCamDataIni file(kExtraCams);
    // The key is repeated as the first field of the value, which ReadCameraSection reads back as
    // the accepted id. For the id "X1" and the description "My cam" the value is "X1,My cam".
    return file.WriteString(used ? "Used Cameras" : "Ignored Cameras", key,
                            key + "," + CleanDeviceText(description));
}

// Pointers and references handed out by BuildCameraList and FindUnknownCameras are invalid after
// this.
void ReleaseCameraLists() {
    std::lock_guard<std::mutex> l(g_listLock);
    g_cameraList.reset();
    g_unknownList.reset();
}

void SetUsbDeviceRoot(const std::string& root) {
    std::lock_guard<std::mutex> l(g_listLock);
    g_usbRoot = root.empty() ? "/sys/bus/usb/devices" : root;
}

std::vector<std::string> ListMakerUsbDevices() {
    std::string root;
    {
        // The path is copied so that the slow directory scan runs without the lock.
        std::lock_guard<std::mutex> l(g_listLock);
        root = g_usbRoot;
    }
    std::vector<std::string> out;
    DIR* d = ::opendir(root.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        std::string dev = root + "/" + name;
        std::string vendor = firstLine(dev + "/idVendor");
        if (vendor.empty()) continue;
        unsigned long v = std::strtoul(vendor.c_str(), nullptr, 16);
        if (v != kMakerUsbVendorId) continue;
        // A device without a usable product text is left out, as there would be no name to compare
        // or store.
        std::string product = CleanDeviceText(firstLine(dev + "/product"));
        if (!product.empty()) out.push_back(product);
    }
    ::closedir(d);
    return out;
}

std::string ProductShortName(const std::string& productId) {
    // The product field of an INQUIRY reply is 16 bytes long and may be padded with blanks or zero
    // bytes.
    std::string name = productId.substr(0, 16);
    const size_t end = name.find('\0');
    if (end != std::string::npos) name.resize(end);
    const size_t word = name.find_first_not_of(' ');
    if (word == std::string::npos) return name;
    // The search starts at the first character that is not a blank, so leading blanks do not end
    // the name early: "X1 ZOOM" gives "X1".
    const size_t blank = name.find(' ', word);
    if (blank != std::string::npos) name.resize(blank);
    return name;
}

void SetScsiGenericRoot(const std::string& root) {
    std::lock_guard<std::mutex> l(g_listLock);
    g_scsiGenericRoot = root.empty() ? "/sys/class/scsi_generic" : root;
}

void SetDriverDeviceFolder(const std::string& folder) {
    std::lock_guard<std::mutex> l(g_listLock);
    g_driverFolder = folder;
}

namespace {

// SCSI vendor names are padded to a fixed width, so the padding is removed from this copy before
// comparing.
bool IsMakerVendor(std::string vendor) {
    while (!vendor.empty() && (vendor.back() == ' ' || vendor.back() == '\0')) vendor.pop_back();
    return vendor == kMakerScsiVendor;
}

// Standard INQUIRY on a driver device; the vendor and product identification on success.
bool InquireDriverDevice(zel::scsi::ScsiDevice& device, std::string& vendor, std::string& product) {
    std::uint8_t data[36] = {};
    zel::scsi::ScsiCommand command;
    // A standard INQUIRY in six bytes; the fifth is the reply length allowed, here the 36 bytes of
    // the buffer.
    command.cdb = {0x12, 0, 0, 0, static_cast<std::uint8_t>(sizeof data), 0};
    command.cdbLength = 6;
    command.direction = zel::scsi::ScsiDirection::FromDevice;
    command.dataIn = data;
    command.timeoutMs = 5000;
    if (!device.BeginExclusive(command.timeoutMs)) return false;
    bool good = false;
    std::size_t length = 0;
    // An exception is treated like a failed command, so that EndExclusive below is reached and the
    // device is not left held.
    try {
        zel::scsi::ScsiOutcome outcome = device.Execute(command);
        good = outcome.Good();
        length = outcome.dataInLength;
    } catch (const std::exception&) {
    }
    device.EndExclusive();
    // The vendor occupies bytes 8 to 15 and the product bytes 16 to 31, so a reply shorter than 32
    // bytes does not contain both.
    if (!good || length < 32) return false;
    vendor.assign(reinterpret_cast<const char*>(data + 8), 8);
    product.assign(reinterpret_cast<const char*>(data + 16), 16);
    return true;
}

}  // namespace

std::vector<std::string> ListMakerScsiDevices() {
    std::string genericRoot, driverFolder;
    {
        std::lock_guard<std::mutex> l(g_listLock);
        genericRoot = g_scsiGenericRoot;
        driverFolder = g_driverFolder;
    }
    std::vector<std::string> out;
    // If this folder cannot be opened, the driver's devices below are still examined.
    if (DIR* d = ::opendir(genericRoot.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.compare(0, 2, "sg") == 0) names.push_back(name);
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const std::string dev = genericRoot + "/" + name + "/device";
            if (!IsMakerVendor(firstLine(dev + "/vendor"))) continue;
            std::string text = CleanDeviceText(ProductShortName(firstLine(dev + "/model")));
            if (!text.empty()) out.push_back(text);
        }
    }
    zel::scsi::KorvathDeviceFolder folder = driverFolder.empty() ? zel::scsi::KorvathDeviceFolder()
                                                                 : zel::scsi::KorvathDeviceFolder(driverFolder);
    const int count = folder.Count();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<zel::scsi::SocketScsiDevice> device = folder.Open(i);
        std::string vendor, product;
        // A device that does not open, does not answer properly or has another vendor is passed
        // over, and the loop goes on.
        if (!device || !InquireDriverDevice(*device, vendor, product) || !IsMakerVendor(vendor)) continue;
        std::string text = CleanDeviceText(ProductShortName(product));
        if (!text.empty()) out.push_back(text);
    }
    return out;
}

const std::vector<CKnownCamera>* FindUnknownCameras() {
    // A set, so a camera reported through both USB and SCSI counts once, and the result comes out
    // sorted.
    std::set<std::string> found;
    for (auto& text : ListMakerUsbDevices()) found.insert(text);
    for (auto& text : ListMakerScsiDevices()) found.insert(text);
    {
        std::lock_guard<std::mutex> l(g_listLock);
        // Without a built list nothing is subtracted and known cameras remain in the result.
        if (g_cameraList)
            for (const auto& r : *g_cameraList)
                for (const auto& piece : splitCommas(r.acceptedIds.empty() ? r.cameraId : r.acceptedIds))
                    found.erase(piece);
    }
    // Matches the accepted id, the field WriteCameraEntry fills with the cleaned key. This reads a
    // file, so it runs between the two locked parts.
    for (const auto& r : ReadCameraSection("Ignored Cameras")) found.erase(r.acceptedIds);
    std::lock_guard<std::mutex> l(g_listLock);
    // The old result goes even when nothing new is found, so a pointer from an earlier call ends
    // here. A null return means that no unknown camera is attached.
    g_unknownList.reset();
    if (found.empty()) return nullptr;
    g_unknownList = std::make_unique<std::vector<CKnownCamera>>();
    // Only the product text is known, so it serves as display name, camera id and accepted id
    // alike.
    for (const auto& t : found) g_unknownList->push_back({t, t, t});
    return g_unknownList.get();
}

}  // namespace dravik
