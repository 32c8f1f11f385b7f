#pragma once

#include <cstddef>
#include <functional>

// Memory blocks: heap allocations with an 8-byte header (a reserved zero word, then the
// data size as 32-bit unsigned) in front of the data, so a block's size travels with its
// pointer. Callers only see the data pointer.

// Allocates n bytes (zero-filled, header included, when zero is 1). Null when memory is
// short or n does not fit the header's 32-bit size (a negative size converted to size_t
// lands there too): sizes never wrap.
void* MemAlloc(size_t n, int zero = 0);
// The recorded size of a block.
unsigned MemSize(const void* block);
// A new block of n bytes holding the first min(old, n) bytes of block, which is freed.
// Null (and block left alone) when memory is short or n does not fit.
void* MemRealloc(void* block, size_t n);
// Raises CImageException 100 when p lies below the block's data, 101 when it lies beyond
// data + size (the end itself is accepted).
void MemCheck(const void* block, const void* p);
// Frees a block (null is accepted); returns null, so that callers write p = MemFree(p).
void* MemFree(void* block);
// Copies n bytes, right for overlapping ranges; nothing when n <= 0.
void MemMove(void* dst, const void* src, long long n);

// The bytes this process can still obtain: the least of what its address-space and data-segment
// limits (ulimit -v, -d) leave beside what it uses already, and of what the system has to give
// (available memory and free swap). -1 when none of them can be told.
long long MemAvailable();

// Test seam: while installed, an allocation of n bytes fails when the hook returns true. It is
// asked for every request, also one that fails anyway for its size.
using MemFailureHook = std::function<bool(size_t n)>;
void MemSetFailureHook(MemFailureHook hook);
