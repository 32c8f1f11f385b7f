/*
 * Converts a Guid to braced text and to and from its 16-byte memory form. The byte conversions
 * work by shifts, so the result does not depend on the byte order of the host.
 */
#include "automation/Guid.h"

#include <cstdio>

namespace zel {

std::string Guid::toString() const {
  // The text is 38 characters, which with the terminator fits in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(data1), static_cast<unsigned>(data2),
                static_cast<unsigned>(data3), data4[0], data4[1], data4[2], data4[3], data4[4],
                data4[5], data4[6], data4[7]);
  return buf;
}

std::array<std::uint8_t, 16> Guid::toBytes() const {
  std::array<std::uint8_t, 16> b{};
  // Lowest byte first: 0x00020400 is stored as 00 04 02 00.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<std::uint8_t>(data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<std::uint8_t>(data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = data4[i];
  return b;
}

// p must point to at least 16 readable bytes; no length is checked.
Guid Guid::fromBytes(const std::uint8_t* p) {
  Guid g;
  g.data1 = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
            (std::uint32_t{p[3]} << 24);
  g.data2 = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
  g.data3 = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
  for (int i = 0; i < 8; ++i) g.data4[i] = p[8 + i];
  return g;
}

}  // namespace zel
