// Both panorama joins on pictures of arbitrary sizes (tiny and odd included), contents and
// search fractions: result codes only, no access outside the blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CPanoImage.h"

namespace {

// Reads past the end give 0 and leave at unchanged, so at never exceeds size and short input still
// yields every parameter.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Byte() { return at < size ? data[at++] : 0; }
    int Word() { return Byte() | (Byte() << 8); }
};

// The input repeats over the whole block, row padding included; adding i / 7 shifts the repeats,
// and empty input gets a pattern from i alone.
void Fill(CPanoImage* image, int width, int height, const uint8_t* data, size_t size)
{
    if (!image->Create(width, height))
        return;
    image->ownsPixels = 1;
    for (long i = 0; i < long(image->rowBytes) * height; ++i)
        image->pixels[i] = size ? uint8_t(data[size_t(i) % size] + i / 7) : uint8_t(i * 31);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size};
    const int lw = r.Word() % 700, rw = r.Word() % 700;
    int lh = r.Word() % 420;
    const int rh = (r.Byte() & 1) ? lh : r.Word() % 420;
    const int flags = r.Byte();
    // fx reaches 255 / 128, about 1.99, so fractions above 1 are tried too, while fy stops at 1.
    const double fx = (flags & 2) ? r.Byte() / 128.0 : 0.1;
    const double fy = (flags & 4) ? r.Byte() / 255.0 : 0.0;
    CPanoImage left, right, output;
    Fill(&left, lw, lh, data + r.at, size - r.at);
    // Starting at half the offset makes the right contents a shifted overlap of the left's.
    Fill(&right, rw, rh, data + r.at / 2, size - r.at / 2);
    output.ownsPixels = 1;
    if (flags & 1)
        PanoJoinFull(&output, &left, &right, fx, fy);
    else
        PanoJoinQuick(&output, &left, &right, fx, fy);
    return 0;
}
