// Builds small JPEG streams segment by segment for the reader and writer tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "JHTable.h"

namespace jpegtest {

class Segments {
 public:
  Segments& Soi() { return Raw({0xFF, 0xD8}); }
  Segments& Eoi() { return Raw({0xFF, 0xD9}); }
  Segments& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes)
      data.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  Segments& Raw(const std::vector<uint8_t>& bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A segment: marker, length (payload + 2 unless given), payload.
  Segments& Seg(int marker, const std::vector<uint8_t>& payload, int length = -1) {
    int n = length >= 0 ? length : static_cast<int>(payload.size()) + 2;
    Raw({0xFF, marker, (n >> 8) & 0xFF, n & 0xFF});
    return Raw(payload);
  }
  Segments& Dqt(int id, int value = 1) {
    std::vector<uint8_t> p(65, static_cast<uint8_t>(value));
    p[0] = static_cast<uint8_t>(id);
    return Seg(0xDB, p);
  }
  Segments& Dht(int tcth, const JBasicHTable& t) {
    std::vector<uint8_t> p{static_cast<uint8_t>(tcth)};
    int n = 0;
    for (int l = 0; l < 16; ++l) {
      p.push_back(t.bits[l]);
      n += t.bits[l];
    }
    p.insert(p.end(), t.values, t.values + (n < 256 ? n : 256));
    for (int k = 256; k < n; ++k)
      p.push_back(0);  // the values of a table with too many codes
    return Seg(0xC4, p);
  }
  // Frame of `n` components, each (id k+1, factors hv, table 0).
  Segments& Sof(int marker, int width, int height, int n, int hv = 0x11, int precision = 8) {
    std::vector<uint8_t> p{static_cast<uint8_t>(precision), static_cast<uint8_t>(height >> 8),
                           static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(width), static_cast<uint8_t>(n)};
    for (int k = 0; k < n; ++k) {
      p.push_back(static_cast<uint8_t>(k + 1));
      p.push_back(static_cast<uint8_t>(hv));
      p.push_back(0);
    }
    return Seg(marker, p);
  }
  // Scan of the components with ids in `ids`, tables 0/0.
  Segments& Sos(std::initializer_list<int> ids, int ss = 0, int se = 63, int ahal = 0) {
    std::vector<uint8_t> p{static_cast<uint8_t>(ids.size())};
    for (int id : ids) {
      p.push_back(static_cast<uint8_t>(id));
      p.push_back(0x00);
    }
    p.push_back(static_cast<uint8_t>(ss));
    p.push_back(static_cast<uint8_t>(se));
    p.push_back(static_cast<uint8_t>(ahal));
    return Seg(0xDA, p);
  }
  Segments& Jfif(int unit, int hd, int vd, int tw = 0, int th = 0) {
    std::vector<uint8_t> p{'J', 'F', 'I', 'F', 0, 1, 2, static_cast<uint8_t>(unit),
                           static_cast<uint8_t>(hd >> 8), static_cast<uint8_t>(hd),
                           static_cast<uint8_t>(vd >> 8), static_cast<uint8_t>(vd),
                           static_cast<uint8_t>(tw), static_cast<uint8_t>(th)};
    for (int k = 0; k < 3 * tw * th; ++k)
      p.push_back(static_cast<uint8_t>(k));
    return Seg(0xE0, p);
  }
  // Tables of one grey component, the frame and its scan, then some coded bytes and EOI.
  Segments& GreyPicture(int width = 8, int height = 8) {
    Dqt(0, 2).Sof(0xC0, width, height, 1).Dht(0x00, luminanceDCHTableSample);
    Dht(0x10, luminanceACHTableSample).Sos({1});
    return Raw({0x00, 0x00, 0xFF, 0xD9});
  }

  std::vector<uint8_t> data;
};

}  // namespace jpegtest
