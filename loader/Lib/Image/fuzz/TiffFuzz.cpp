// libFuzzer target: any bytes as a TIFF file, through the directory walk, the opening of every
// directory found and the reading of bands. Each must end with the picture's rows or a refusal
// documented for the TIFF road (ExpectDocumentedRefusal), never read outside the bytes
// (AddressSanitizer) or run into undefined behaviour (UndefinedBehaviorSanitizer).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Image/CImageBuffer.h"
#include "Image/CMemoryFile.h"
#include "Image/CTiffIfd.h"
#include "Image/CTiffImage.h"
#include "Image/ImageFormat.h"
#include "Image/fuzz/DocumentedRefusal.h"
#include "Win32/CException.h"

namespace {
void ReadSomeBands(CTiffImage& image)
{
    ImageRect b;
    image.GetBounds(&b);
    BandRegion region;
    region.imageWidth = b.right;
    region.imageHeight = b.bottom;
    // A first band of at most 64 rows, and one from an odd column and row.
    region.rect = ImageRect{0, 0, b.right, std::min(b.bottom, 64)};
    CImageBuffer band(region);
    image.ReadRows(&band);
    region.rect = ImageRect{b.right / 3, b.bottom / 2, b.right, std::min(b.bottom, b.bottom / 2 + 3)};
    band.SetRegion(region);
    image.ReadRows(&band);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    std::unique_ptr<CMemoryFile> file(new CMemoryFile(long(size)));
    file->Open(CComFile::modeReadWrite);
    std::memcpy(file->GetBuffer(), data, size);
    std::vector<long> offsets;
    try {
        offsets = TiffDirectoryOffsets(file.get());
    } catch (CException* e) {
        ExpectDocumentedRefusal(ImageFormatTiff, e);
    }
    if (offsets.size() > size)
        std::abort();
    offsets.insert(offsets.begin(), 0);
    for (size_t i = 0; i < offsets.size() && i < 4; ++i) {
        CTiffImage image(0x00480000, 0x00480000);
        image.SetStreamNotOwned(1);
        image.SetIfdPosition(offsets[i], 0);
        try {
            image.OpenRead(file.get());
            ImageRect b;
            image.GetBounds(&b);
            // Width is bounded by the 16-bit row byte count; rows by the checked strips.
            if (b.right <= 0 || b.bottom <= 0)
                std::abort();
            ReadSomeBands(image);
        } catch (CException* e) {
            ExpectDocumentedRefusal(ImageFormatTiff, e);
        }
    }
    return 0;
}
