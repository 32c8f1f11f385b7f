/*
 * Decides from a device's product identification whether it counts as a camera. IsSupported reads
 * one hive's text through ListText, and Matches cuts it into fragments and looks for each inside
 * the identification. The object keeps no list text between calls, so each check asks the registry
 * store again.
 */
#include "YarvSupportedCameraList.h"

YarvSupportedCameraList::YarvSupportedCameraList(std::shared_ptr<zel::Registry> registry)
    : m_registry(std::move(registry))
{
}

std::vector<std::string> YarvSupportedCameraList::Fragments(std::string_view listText)
{
    const std::size_t end = listText.find('\0');
    if (end != std::string_view::npos)
        listText = listText.substr(0, end);
    std::vector<std::string> fragments;
    std::size_t start = 0;
    // With <=, an empty text or a trailing comma still gets a round, whose empty piece the length
    // test drops. "YARV DSC,,AB,GorwinUZ" gives "YARV DSC" and "GorwinUZ".
    while (start <= listText.size()) {
        std::size_t comma = listText.find(',', start);
        if (comma == std::string_view::npos)
            comma = listText.size();
        const std::string_view piece = listText.substr(start, comma - start);
        // Blanks beside a comma stay in the fragment and must then match too.
        if (piece.size() >= kMinFragment && piece.find_first_not_of(' ') != std::string_view::npos)
            fragments.emplace_back(piece);
        start = comma + 1;
    }
    return fragments;
}

bool YarvSupportedCameraList::Matches(std::string_view productId, std::string_view listText)
{
    productId = productId.substr(0, kProductIdLength);
    for (const std::string& fragment : Fragments(listText))
        if (fragment.size() <= kProductIdLength && productId.find(fragment) != std::string_view::npos)
            return true;
    return false;
}

std::string YarvSupportedCameraList::ListText(zel::RegRoot root) const
{
    zel::RegKey key;
    const zel::RegKey hive = m_registry ? zel::RegKey::Root(m_registry, root) : zel::RegKey::Root(root);
    if (key.Open(hive, kKey, zel::KEY_READ) != zel::ERROR_SUCCESS)
        return {};
    zel::RegValue value;
    if (key.QueryValue(kValue, value) != zel::ERROR_SUCCESS)
        return {};
    // Whatever its type, the value is read as text up to its first NUL.
    std::string text(value.data.begin(), value.data.end());
    const std::size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

bool YarvSupportedCameraList::IsSupported(std::string_view productId) const
{
    // The machine's list is read whenever the user's does not match, so a user's list can add
    // cameras but cannot exclude one.
    if (Matches(productId, ListText(zel::HKEY_CURRENT_USER)))
        return true;
    return Matches(productId, ListText(zel::HKEY_LOCAL_MACHINE));
}
