#pragma once
// A 16-byte interface or class identity, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zel {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  // Parses the braced form (braces optional, hex digits of either case). In a constant
  // expression a malformed text fails to compile; at run time it throws
  // std::invalid_argument. Use tryParse for outside input.
  static constexpr Guid parse(std::string_view text) {
    auto g = tryParse(text);
    if (!g) throw std::invalid_argument("malformed GUID");
    return *g;
  }

  static constexpr std::optional<Guid> tryParse(std::string_view t) {
    if (t.size() == 38) {
      if (t.front() != '{' || t.back() != '}') return std::nullopt;
      t = t.substr(1, 36);
    }
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
      return std::nullopt;
    std::uint8_t bytes[16]{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 36;) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        ++i;
        continue;
      }
      const int hi = hex(t[i]), lo = hex(t[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
      i += 2;
    }
    Guid g;
    g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
  }

  // Upper-case braced text.
  std::string toString() const;

  // The 16 bytes in the Windows memory order (data1..3 little-endian), as they appear in
  // binary resources and type libraries.
  std::array<std::uint8_t, 16> toBytes() const;
  static Guid fromBytes(const std::uint8_t* sixteen);

  bool isNull() const { return *this == Guid{}; }
  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

 private:
  static constexpr int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
};

}  // namespace zel

template <>
struct std::hash<zel::Guid> {
  std::size_t operator()(const zel::Guid& g) const noexcept {
    std::size_t h = g.data1;
    h = h * 31 + g.data2;
    h = h * 31 + g.data3;
    for (auto b : g.data4) h = h * 131 + b;
    return h;
  }
};
