#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Guid.h"

namespace zel {

class SharedLibrary;

// One item of a library's resources: data the library carries for others to read (lists of
// interface ids, version strings). A server exports its table through DllGetResources;
// the table ends with an entry whose `type` is null.
struct Resource {
    const char* type = nullptr;
    int id = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;

    std::span<const std::uint8_t> bytes() const { return {data, size}; }

    // The item of `type` and `id` in a table, or null.
    static const Resource* find(const Resource* table, std::string_view type, int id);
    // The same in a loaded library's exported table.
    static const Resource* find(const SharedLibrary& library, std::string_view type, int id);

    // The list of interface ids a class answers to: a 32-bit little-endian byte count, then
    // that many bytes of 16-byte identities. Built at compile time from the identities.
    template <std::size_t N>
    static constexpr std::array<std::uint8_t, 4 + 16 * N> interfaceIdList(const Guid (&ids)[N])
    {
        std::array<std::uint8_t, 4 + 16 * N> out{};
        const std::uint32_t count = 16 * N;
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<std::uint8_t>(count >> (8 * i));
        for (std::size_t k = 0; k < N; ++k) {
            const Guid& g = ids[k];
            std::uint8_t* b = out.data() + 4 + 16 * k;
            for (int i = 0; i < 4; ++i)
                b[i] = static_cast<std::uint8_t>(g.data1 >> (8 * i));
            b[4] = static_cast<std::uint8_t>(g.data2);
            b[5] = static_cast<std::uint8_t>(g.data2 >> 8);
            b[6] = static_cast<std::uint8_t>(g.data3);
            b[7] = static_cast<std::uint8_t>(g.data3 >> 8);
            for (int i = 0; i < 8; ++i)
                b[8 + i] = g.data4[i];
        }
        return out;
    }

    // Reads an interface-id list; false when the byte count disagrees with the data.
    static bool readInterfaceIdList(std::span<const std::uint8_t> data, std::vector<Guid>& out);

    // Version strings: "Name=Value" lines. Reads them into a map.
    static std::map<std::string, std::string> readVersionStrings(std::span<const std::uint8_t> data);
};

// The resource type of version strings.
inline constexpr const char* kVersionResource = "VERSION";

}  // namespace zel
