// Fuzz target: reads the header of arbitrary bytes with the marker reader and checks the
// parameters, as the image library does when it opens a JPEG picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "JCmpImage.h"
#include "JCodecFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = JPEGInit(1) == 1;
  (void)started;
  std::vector<uint8_t> bytes(data, data + size);
  _JStream* s = JStream_CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  JCmpImage* image = JCmpImage_Create(JFF_JFIF);
  JCmpImage_SetStream(image, s);
  if (JCmpImage_BeginDecompress(image))
    JCmpImage_Prepare(image, 0);
  JCmpImage_EndDecompress(image);
  JCmpImage_Delete(image);
  JStream_Delete(s);
  JPEGClearError();
  return 0;
}
