/*
 * Allocates a working block as one piece of memory, the header first and the sample planes packed
 * behind it, and spreads edge samples over the part of the planes that holds no valid data.
 * Creation fixes the logical size; the physical size, which says how much of a plane is valid, has
 * to be set before a fill function is called. The fills work in place and do nothing when the
 * physical size is below 1 or already reaches the logical size.
 */
#include "JSampleBlock.h"

#include <cstdio>
#include <cstring>

#include "JMemory.h"

JSampleBlock* JSampleBlock_Create(int16_t components, ImgSize size) {
  if (components < 1 || components > 4 || size.width > 65536 * 2u || size.height > 65536u)
    return nullptr;
  uint64_t plane = static_cast<uint64_t>(size.width) * size.height;
  // The sum is kept in 64 bits because the largest accepted size, 131072 by 65536 with four
  // components, needs 2^35 bytes and would wrap in 32 bits before the limit is tested.
  uint64_t total = sizeof(JSampleBlock) + plane * static_cast<uint64_t>(components);
  if (total > 0xFFFFFFF0u)
    return nullptr;
  JSampleBlock* b = static_cast<JSampleBlock*>(JMemAlloc(static_cast<uint32_t>(total), 1));
  if (!b)
    return nullptr;
  b->numComponents = components;
  b->logicalWidth = static_cast<int32_t>(size.width);
  b->logicalHeight = static_cast<int32_t>(size.height);
  uint8_t* data = reinterpret_cast<uint8_t*>(b + 1);
  for (int c = 0; c < components; ++c)
    b->planes[c] = data + plane * static_cast<uint64_t>(c);
  return b;
}

// The planes lie in the same allocation as the header, so one release covers them and no plane
// pointer may be kept afterwards.
void JSampleBlock_Delete(JSampleBlock* block) { JMemFree(block); }

void JSampleBlock_FillHPad(JSampleBlock* b) {
  if (b->physicalWidth < 1 || b->physicalWidth >= b->logicalWidth)
    return;
  for (int c = 0; c < b->numComponents; ++c) {
    for (int r = 0; r < b->logicalHeight; ++r) {
      uint8_t* row = b->planes[c] + r * b->logicalWidth;
      // With a physical width of 5 and a logical width of 8, sample 4 is repeated into columns 5
      // to 7.
      std::memset(row + b->physicalWidth, row[b->physicalWidth - 1],
                  static_cast<size_t>(b->logicalWidth - b->physicalWidth));
    }
  }
}

void JSampleBlock_FillVPad(JSampleBlock* b) {
  if (b->physicalHeight < 1 || b->physicalHeight >= b->logicalHeight)
    return;
  for (int c = 0; c < b->numComponents; ++c) {
    const uint8_t* last = b->planes[c] + (b->physicalHeight - 1) * b->logicalWidth;
    for (int r = b->physicalHeight; r < b->logicalHeight; ++r)
      std::memcpy(b->planes[c] + r * b->logicalWidth, last, static_cast<size_t>(b->logicalWidth));
  }
}

void JSampleBlock_FillPad(JSampleBlock* b) {
  // The horizontal fill treats the rows below the valid ones too; the vertical fill then replaces
  // those with the last valid row, right padding included.
  JSampleBlock_FillHPad(b);
  JSampleBlock_FillVPad(b);
}

void JSampleBlock_Describe(JSampleBlock* b) {
  std::fprintf(stderr, "# of components = %d\n", b->numComponents);
  std::fprintf(stderr, "Logical size = (%d, %d), Physical size = (%d, %d)\n", b->logicalWidth,
               b->logicalHeight, b->physicalWidth, b->physicalHeight);
  for (int c = 0; c < b->numComponents; ++c) {
    std::fprintf(stderr, "[component#%d]\n", c);
    std::fprintf(stderr, b->logicalWidth == 8
                             ? "    +0 +1 +2 +3 +4 +5 +6 +7\n"
                             : "    +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +a +b +c +d +e +f\n");
    for (int r = 0; r < b->logicalHeight; ++r) {
      std::fprintf(stderr, "%2x:", r);
      for (int x = 0; x < b->logicalWidth; ++x)
        std::fprintf(stderr, " %02x", b->planes[c][r * b->logicalWidth + x]);
      std::fprintf(stderr, "\n");
    }
  }
}
