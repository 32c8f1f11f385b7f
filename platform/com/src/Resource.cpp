/*
 * Looks up embedded resources by type and id, in a table or in a loaded library's exported one,
 * and decodes two of their formats.
 */
#include "com/Resource.h"

#include <vector>

#include "com/SharedLibrary.h"

namespace zel {

const Resource* Resource::find(const Resource* table, std::string_view type, int id)
{
    if (!table)
        return nullptr;
    // The table has no length: a row with a null type must end it.
    for (const Resource* r = table; r->type; ++r)
        if (type == r->type && r->id == id)
            return r;
    return nullptr;
}

const Resource* Resource::find(const SharedLibrary& library, std::string_view type, int id)
{
    auto get = library.function<const Resource* (*)()>("DllGetResources");
    return get ? find(get(), type, id) : nullptr;
}

// The data is a little-endian byte count followed by 16-byte ids. A count of 32 needs exactly 36
// bytes and gives two ids; a count of 0 with nothing after it is a valid empty list.
bool Resource::readInterfaceIdList(std::span<const std::uint8_t> data, std::vector<Guid>& out)
{
    out.clear();
    if (data.size() < 4)
        return false;
    const std::uint32_t count = std::uint32_t(data[0]) | (std::uint32_t(data[1]) << 8) |
                                (std::uint32_t(data[2]) << 16) | (std::uint32_t(data[3]) << 24);
    if (count % 16 != 0 || count != data.size() - 4)
        return false;
    for (std::size_t off = 4; off < data.size(); off += 16)
        out.push_back(Guid::fromBytes(data.data() + off));
    return true;
}

std::map<std::string, std::string> Resource::readVersionStrings(std::span<const std::uint8_t> data)
{
    std::map<std::string, std::string> out;
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::size_t eq = line.find('=');
        // Lines without '=' or with nothing before it are skipped. Only the first '=' splits, and
        // emplace keeps the first value of a repeated key.
        if (eq != std::string_view::npos && eq > 0)
            out.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return out;
}

}  // namespace zel
