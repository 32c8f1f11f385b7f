/*
 * Turns the devices present into key texts, takes a product id back out of such a text, and keeps
 * the rules of a comma-separated id list. PresentDeviceKeys passes the devices it opens to AddKey,
 * whose INQUIRY answer DeviceKeyText formats; SplitDeviceKey later cuts that format apart. The two
 * stay in step because each field loses its "&" before the separators go in.
 */
#include "FinderRows.h"

#include "GenericDeviceFolder.h"
#include "KorvathDeviceFolder.h"

#include <algorithm>
#include <cctype>

namespace findkor {

namespace {

// Replaces byte for byte, so the length stays: "A,B" becomes "A_B". A "&" left in a vendor would
// shift the parts SplitDeviceKey counts.
std::string Clean(const std::string& field)
{
    std::string out = field;
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '&' || c == ',' || b < 0x20 || b > 0x7e)
            c = '_';
    }
    return out;
}

void AddKey(zel::scsi::ScsiDevice& device, std::vector<std::string>& keys)
{
    std::array<std::uint8_t, zel::scsi::kInquiryLength> data{};
    if (zel::scsi::Inquire(device, data, 5000))
        keys.push_back(DeviceKeyText(data));
}

}  // namespace

std::string DeviceKeyText(std::span<const std::uint8_t> inquiry)
{
    const zel::scsi::InquiryIdentity id = zel::scsi::ParseInquiry(inquiry);
    return "Disk&Ven_" + Clean(id.vendor) + "&Prod_" + Clean(id.product) + "&Rev_" + Clean(id.revision);
}

FinderRow SplitDeviceKey(const std::string& key)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The last part has no "&" behind it, so even an empty key yields one (empty) part.
    for (;;) {
        const std::size_t amp = key.find('&', start);
        parts.push_back(key.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    FinderRow row{{}, key};
    if (parts.size() < 3)
        return row;
    std::string vendor = parts[1];
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::transform(vendor.begin(), vendor.end(), vendor.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (vendor != "VEN_KORVATH")
        return row;
    const std::string& product = parts[2];
    const std::size_t underscore = product.find('_');
    row.id = underscore == std::string::npos ? product : product.substr(underscore + 1);
    return row;
}

std::vector<std::string> PresentDeviceKeys(const std::string& genericFolder, const std::string& driverFolder)
{
    std::vector<std::string> keys;
    const zel::scsi::GenericDeviceFolder generic(genericFolder);
    for (const std::string& path : generic.Paths()) {
        int error = 0;
        if (auto device = zel::scsi::GenericDeviceFolder::Open(path, true, error))
            AddKey(*device, keys);
    }
    const zel::scsi::KorvathDeviceFolder driver(driverFolder);
    const int count = driver.Count();
    for (int i = 0; i < count; ++i) {
        auto device = driver.Open(i);
        if (device && device->Connect())
            AddKey(*device, keys);
    }
    return keys;
}

bool AddableId(const std::string& id)
{
    if (id.empty())
        return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return c == ',' || b < 0x20 || b == 0x7f;
    });
}

bool ListHolds(const std::string& list, const std::string& id)
{
    // The added commas force whole entries: ",ABC1234," does not contain ",ABC123,". An id with a
    // "," could match across two entries, so AddableId comes first.
    return ("," + list + ",").find("," + id + ",") != std::string::npos;
}

std::string AppendToList(const std::string& list, const std::string& id)
{
    // An empty list counts as blank too, since all_of is true for no characters.
    const bool blank = std::all_of(list.begin(), list.end(), [](char c) { return c == ' '; });
    return blank ? id : list + "," + id;
}

}  // namespace findkor
