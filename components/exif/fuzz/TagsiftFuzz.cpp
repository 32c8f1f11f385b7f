// libFuzzer target: any bytes as a picture. The decoder must end with a table, "no header"
// or a refusal, never read outside the bytes (AddressSanitizer) or run into undefined
// behaviour (UndefinedBehaviorSanitizer).

#include "CExifDecoder.h"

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
  return 0;
}
