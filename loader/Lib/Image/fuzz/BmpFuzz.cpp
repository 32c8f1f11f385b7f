// libFuzzer target: any bytes as a BMP file, opened and read in bands (whole rows, a band
// from an odd column reaching outside the picture) and drawn to a bitmap. Each must end with
// rows or a refusal documented for the BMP road (ExpectDocumentedRefusal), never read or write
// outside (AddressSanitizer) or run into undefined behaviour (UndefinedBehaviorSanitizer).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Image/CBmpImage.h"
#include "Image/CImageBuffer.h"
#include "Image/CMemoryFile.h"
#include "Image/ImageFormat.h"
#include "Image/fuzz/DocumentedRefusal.h"
#include "Win32/CException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    std::unique_ptr<CMemoryFile> file(new CMemoryFile(long(size)));
    file->Open(CComFile::modeReadWrite);
    std::memcpy(file->GetBuffer(), data, size);
    CBmpImage image(0x00480000, 0x00480000);
    image.SetStreamNotOwned(1);
    try {
        image.OpenRead(file.get());
        ImageRect b;
        image.GetBounds(&b);
        if (b.right <= 0 || b.bottom <= 0)
            std::abort();
        BandRegion region;
        region.imageWidth = b.right;
        region.imageHeight = b.bottom;
        region.rect = ImageRect{0, 0, b.right, std::min(b.bottom, 64)};
        CImageBuffer band(region);
        image.ReadRows(&band);
        region.rect = ImageRect{-3, b.bottom - 2, std::min(b.right + 5, 4000), b.bottom + 1};
        band.SetRegion(region);
        image.ReadRows(&band);
        if (int64_t(b.right) * b.bottom < (1 << 22))
            image.GetDIBitmap(nullptr);
    } catch (CException* e) {
        ExpectDocumentedRefusal(ImageFormatBmp, e);
    }
    return 0;
}
