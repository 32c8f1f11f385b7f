#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zel {

// A 128-bit class, interface or library identity, written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". Parsing accepts either letter case and the form
// without braces; formatting writes upper case with braces, as the registry holds them.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    static constexpr std::optional<Guid> tryParse(std::string_view text);

    // For constants written in code: a malformed text is a compile-time error when the
    // call is evaluated as a constant, and std::invalid_argument otherwise.
    static constexpr Guid parse(std::string_view text)
    {
        auto g = tryParse(text);
        if (!g)
            throw std::invalid_argument("malformed GUID");
        return *g;
    }

    std::string toString() const;

    // The 16-byte form of files and resources: data1, data2, data3 little-endian, then data4.
    std::array<std::uint8_t, 16> toBytes() const;
    static Guid fromBytes(const std::uint8_t* bytes);

    constexpr bool isNull() const { return *this == Guid{}; }

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

private:
    static constexpr int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
};

constexpr std::optional<Guid> Guid::tryParse(std::string_view text)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return std::nullopt;
    std::uint8_t bytes[16]{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexDigit(text[i]);
        int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    Guid g;
    g.data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
              (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = bytes[8 + i];
    return g;
}

}  // namespace zel

template <>
struct std::hash<zel::Guid> {
    std::size_t operator()(const zel::Guid& g) const noexcept
    {
        std::uint64_t lo = 0;
        for (auto b : g.data4)
            lo = (lo << 8) | b;
        std::uint64_t hi = (std::uint64_t(g.data1) << 32) | (std::uint64_t(g.data2) << 16) | g.data3;
        return std::hash<std::uint64_t>{}(hi ^ (lo * 0x9E3779B97F4A7C15ull));
    }
};
