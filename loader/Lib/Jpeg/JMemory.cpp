#include "JMemory.h"

#include "Image/MemBlock.h"

// The codec's memory is the image library's memory blocks.

void* JMemAlloc(uint32_t size, int zeroFill) { return MemAlloc(size, zeroFill); }

void* JMemRealloc(void* block, uint32_t size) {
  return block ? MemRealloc(block, size) : MemAlloc(size, 0);
}

void* JMemFree(void* block) { return MemFree(block); }

void JMemMove(void* dst, const void* src, uint32_t count) { MemMove(dst, src, count); }
