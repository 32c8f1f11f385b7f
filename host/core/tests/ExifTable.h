#pragma once
// For tests that read back a saved picture: the file's bytes, and its EXIF table as the EXIF
// reader component (Tagsift, created by its ProgID) reads it, tag -> value.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "ICTagsifter.h"
#include "automation/HResult.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"

namespace exiftest {

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::map<std::int32_t, zel::Variant> exifOf(const std::vector<std::uint8_t>& bytes) {
  auto reader = zel::ComRuntime::CreateObjectAs<zel::ICTagsifter>(zel::tagsift::kVersionIndependentProgId);
  EXPECT_FALSE(zel::failed(reader->put_ImageData(zel::Variant(zel::SafeArray::fromBytes(bytes)))));
  EXPECT_FALSE(zel::failed(reader->DecodeExif()));
  zel::Variant table;
  EXPECT_FALSE(zel::failed(reader->get_ExifData(&table)));
  std::map<std::int32_t, zel::Variant> tags;
  if (!table.isArray()) return tags;
  const zel::SafeArray& t = table.array();
  for (std::int32_t row = t.lbound(2); row <= t.ubound(2); ++row)
    if (!t.get(2, row).isEmpty()) tags[t.get(2, row).toI4()] = t.get(1, row);
  return tags;
}

}  // namespace exiftest
