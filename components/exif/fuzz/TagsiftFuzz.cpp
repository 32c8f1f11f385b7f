// libFuzzer target: any bytes as a picture, through the decoder and through the component's
// object (which also builds the Variant table). Each must end with a table, "no header" or a
// refusal, never read outside the bytes (AddressSanitizer) or run into undefined behaviour
// (UndefinedBehaviorSanitizer).

#include "CExifDecoder.h"
#include "CTagsifter.h"
#include "automation/SafeArray.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<zel::ExifRow> rows;
  zel::CExifDecoder decoder;
  const auto result = decoder.Decode({data, size}, rows);
  if (result != zel::CExifDecoder::Result::Decoded && !rows.empty())
    std::abort(); // rows are only replaced by a decoded table
  if (rows.size() > zel::CExifDecoder::Limits{}.maxRows)
    std::abort();

  auto tagsifter = zel::CTagsifter::create();
  if (tagsifter->put_ImageData(zel::Variant(zel::SafeArray::fromBytes({data, size}))) != zel::S_OK)
    std::abort();
  const zel::HRESULT hr = tagsifter->DecodeExif();
  zel::Variant table;
  tagsifter->get_ExifData(&table);
  if (hr == zel::S_OK) {
    if (table.array().ubound(2) != static_cast<std::int32_t>(rows.size()))
      std::abort(); // one row per entry and the empty last row
  } else if (hr != zel::S_FALSE || !table.isEmpty()) {
    std::abort();
  }
  return 0;
}
