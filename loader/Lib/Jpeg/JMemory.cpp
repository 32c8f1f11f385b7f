#include "JMemory.h"

#include <cstdlib>
#include <cstring>

void* JMemAlloc(uint32_t size, int zeroFill) {
  // A zero-sized request still yields a distinct block, as the callers expect.
  void* p = zeroFill ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
  return p;
}

void* JMemRealloc(void* block, uint32_t size) {
  return std::realloc(block, size ? size : 1);
}

void* JMemFree(void* block) {
  std::free(block);
  return nullptr;
}

void JMemMove(void* dst, const void* src, uint32_t count) {
  if (count)
    std::memmove(dst, src, count);
}
