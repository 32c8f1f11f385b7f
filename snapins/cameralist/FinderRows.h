#pragma once
// What the finder lists: one row per device present now, its key text made from the
// device's INQUIRY identity ("Disk&Ven_<vendor>&Prod_<product>&Rev_<revision>") and, for the
// camera maker's devices, the product id that the supported-camera list needs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace findkor {

struct FinderRow {
    std::string id;   // the product id of a Korvath device, otherwise empty
    std::string key;  // the whole key text
};

// The key text of a device from its INQUIRY data (bytes 8-15, 16-31, 32-35, trailing blanks
// removed). "&", "," and unprintable bytes become "_"; inner blanks stay blanks, as the
// supported-camera list is matched against the product id with its blanks.
std::string DeviceKeyText(std::span<const std::uint8_t> inquiry);

// Splits a key text at "&": the second part upper-cased equal to "VEN_KORVATH" makes the
// third part (after its first "_", or whole without one) the id. A key without those parts
// gives an empty id.
FinderRow SplitDeviceKey(const std::string& key);

// Key texts of the devices present now: the SCSI generic devices (opened read-only, INQUIRY
// only) and the maker's driver devices, in that order. Devices that cannot be opened or do
// not answer are left out.
std::vector<std::string> PresentDeviceKeys(const std::string& genericFolder, const std::string& driverFolder);

// Whether an id may be added to the list: not empty, no "," and no control character.
bool AddableId(const std::string& id);
// True when the list holds the id as a whole entry (case-sensitive).
bool ListHolds(const std::string& list, const std::string& id);
// The list with the id appended: the id alone when the list is blank, else list + "," + id.
std::string AppendToList(const std::string& list, const std::string& id);

}  // namespace findkor
