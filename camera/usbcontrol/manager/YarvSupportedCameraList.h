#pragma once
// The supported-camera list "Type_S": a text value under
// "Software\Korvath\Yarv\SupportedCamera", first in HKEY_CURRENT_USER, then in
// HKEY_LOCAL_MACHINE, holding product-id fragments separated by commas. A device is a
// camera when its 16-character SCSI product identification contains one fragment of the
// current user's list, or else of the machine's list, letter case and blanks included.
//
// The reader only reads: a missing key is not created, and a key or value that is missing
// or unreadable makes that hive match nothing. Empty fragments are skipped, and so are
// fragments shorter than kMinFragment characters or made of blanks only: such a fragment
// ("A", "   ") would match almost any device, and every accepted device receives vendor
// commands.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegKey.h"

class YarvSupportedCameraList {
public:
    static constexpr const char* kKey = "Software\\Korvath\\Yarv\\SupportedCamera";
    static constexpr const char* kValue = "Type_S";
    static constexpr std::size_t kProductIdLength = 16;
    static constexpr std::size_t kMinFragment = 3;

    // The default store, or a given one.
    explicit YarvSupportedCameraList(std::shared_ptr<zel::Registry> registry = nullptr);

    // True when the product identification is accepted by either hive's list.
    bool IsSupported(std::string_view productId) const;
    // The hive's list as stored (up to its first NUL); empty when missing or unreadable.
    std::string ListText(zel::RegRoot root) const;

    // The fragments a list text holds, in order (empty and too short ones skipped).
    static std::vector<std::string> Fragments(std::string_view listText);
    // True when productId (at most its first 16 characters) contains a fragment of the list.
    static bool Matches(std::string_view productId, std::string_view listText);

private:
    std::shared_ptr<zel::Registry> m_registry;
};
