// Shared body of the image-class fuzz targets: opens arbitrary bytes as a picture from a
// memory stream and reads every row in bands. A damaged picture either decodes or fails
// with JPEGParamErr, ImageParamErr (rows wider than the library's row limit), a codec error
// number (10000-10058) or the out-of-memory exception;
// anything else ends the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/ImageErrors.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

template <typename Image>
int FuzzImageClass(const uint8_t* data, size_t size)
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
    } catch (CImageException* e) {
        int code = e->m_nCode;
        e->Delete();
        if (code != JPEGParamErr && code != ImageParamErr && (code < 10000 || code > 10058)) {
            std::fprintf(stderr, "unexpected image error %d\n", code);
            std::abort();
        }
    } catch (CMemoryException* e) {
        e->Delete();
    }
    return 0;
}
