// Memory blocks of the codec (the image library's blocks). Every codec record and buffer
// comes from here; a failed allocation gives null, never an exception.
#pragma once

#include <cstdint>

void* JMemAlloc(uint32_t size, int zeroFill);
void* JMemRealloc(void* block, uint32_t size);  // null (old block kept) when memory is short
void* JMemFree(void* block);                    // always null, for `p = JMemFree(p)`
void JMemMove(void* dst, const void* src, uint32_t count);
