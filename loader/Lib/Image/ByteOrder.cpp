#include "Image/ByteOrder.h"

#include <cstdint>
#include <cstring>

namespace {
template <int W>
void SwapWords(const void* src, void* dst, int nBytes)
{
    if (nBytes < W)
        return;
    const int count = nBytes / W;
    const auto* s = static_cast<const unsigned char*>(src);
    auto* d = static_cast<unsigned char*>(dst);
    auto one = [&](int i) {
        unsigned char word[W];
        std::memcpy(word, s + i * W, W);  // read the whole word before writing any of it
        for (int b = 0; b < W; ++b)
            d[i * W + b] = word[W - 1 - b];
    };
    const auto span = static_cast<uintptr_t>(count) * W;
    const auto sa = reinterpret_cast<uintptr_t>(s);
    const auto da = reinterpret_cast<uintptr_t>(d);
    if (da <= sa || da >= sa + span) {
        for (int i = 0; i < count; ++i)
            one(i);
    } else {
        // The destination starts inside the source, above it: last word first, so no source
        // word is overwritten before it is read.
        for (int i = count - 1; i >= 0; --i)
            one(i);
    }
}
}

int IsLittleEndianHost()
{
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first != 0 ? 1 : 0;
}

int SwapByteOrder() { return IsLittleEndianHost(); }

void SwapByteOrder16(const void* src, void* dst, int nBytes) { SwapWords<2>(src, dst, nBytes); }

void SwapByteOrder32(const void* src, void* dst, int nBytes) { SwapWords<4>(src, dst, nBytes); }
