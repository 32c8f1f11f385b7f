// Shared body of the JPEG-class fuzz targets: opens arbitrary bytes as a picture from a
// memory stream and reads every row in bands. A damaged picture either decodes or fails with a
// refusal documented for its road (format 2 JPEG, 3 X3K: ExpectDocumentedRefusal); anything
// else ends the run.
#pragma once

#include <cstdint>
#include <cstring>

#include "Image/CImageBuffer.h"
#include "Image/CMemoryFile.h"
#include "Image/fuzz/DocumentedRefusal.h"
#include "Win32/CException.h"

template <typename Image>
int FuzzImageClass(const uint8_t* data, size_t size, int format)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    Image image(ImageResolution{72 << 16, 72 << 16});
    auto* file = new CMemoryFile(static_cast<long>(size));
    file->Open(CComFile::modeRead);
    std::memcpy(file->GetBuffer(), data, size);
    file->Seek(0, CComFile::seekStart);
    try {
        image.OpenRead(file);
        ImageRect b;
        image.GetBounds(&b);
        // Pictures far larger than their data are skipped: they only measure the allocator.
        const int64_t pixels = static_cast<int64_t>(b.right) * b.bottom;
        if (pixels > 4'000'000)
            return 0;
        // Without band carry, a band of 24 rows that starts inside a block line of 16 makes
        // the class decode again from the top: about rows / 48 passes over the picture, which
        // are kept to the work of four.
        const bool carry = size & 1;
        if (!carry && pixels * (b.bottom / 48) > 16'000'000)
            return 0;
        image.SetBandCarry(carry);
        for (int top = 0; top < b.bottom; top += 24) {
            CImageBuffer band(BandRegion{b.right, b.bottom, ImageRect{0, top, b.right, top + 24}});
            image.ReadRows(&band);
        }
    } catch (CException* e) {
        ExpectDocumentedRefusal(format, e);
    }
    return 0;
}
