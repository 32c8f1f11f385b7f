#include "Image/MemBlock.h"

#include "Image/CImageException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {
constexpr size_t kHeader = 8;

MemFailureHook& Hook()
{
    static MemFailureHook hook;
    return hook;
}

uint32_t* Header(const void* block)
{
    return reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(const_cast<void*>(block)) - kHeader);
}

void* RawAlloc(size_t n)
{
    // The hook sees every request, also those refused for their size.
    if (Hook() && Hook()(n))
        return nullptr;
    if (n > UINT32_MAX)
        return nullptr;
    void* raw = std::malloc(n + kHeader);  // n + 8 cannot wrap: n is at most 2^32 - 1
    // Whole pictures are blocks of many megabytes: asking for large pages where the block
    // covers them spares a page fault for every 4 KB written into it.
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    if (raw && n >= 4 * kLargePage) {
        const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kLargePage - 1) & ~(kLargePage - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(raw) + n + kHeader) & ~(kLargePage - 1);
        if (end > start)
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return raw;
}
}

void* MemAlloc(size_t n, int zero)
{
    auto* raw = static_cast<unsigned char*>(RawAlloc(n));
    if (!raw)
        return nullptr;
    if (zero == 1)
        std::memset(raw, 0, n + kHeader);
    auto* header = reinterpret_cast<uint32_t*>(raw);
    header[0] = 0;
    header[1] = static_cast<uint32_t>(n);
    return raw + kHeader;
}

unsigned MemSize(const void* block) { return block ? Header(block)[1] : 0; }

void* MemRealloc(void* block, size_t n)
{
    void* fresh = MemAlloc(n, 0);
    if (!fresh)
        return nullptr;
    if (block) {
        const size_t keep = MemSize(block) < n ? MemSize(block) : n;
        std::memcpy(fresh, block, keep);
        MemFree(block);
    }
    return fresh;
}

void MemCheck(const void* block, const void* p)
{
    const auto start = reinterpret_cast<uintptr_t>(block);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < start)
        ThrowImageException(MemBelowBlockErr);
    if (at - start > MemSize(block))
        ThrowImageException(MemBeyondBlockErr);
}

void* MemFree(void* block)
{
    if (block)
        std::free(Header(block));
    return nullptr;
}

void MemMove(void* dst, const void* src, long long n)
{
    if (n <= 0 || dst == src)
        return;
    std::memmove(dst, src, static_cast<size_t>(n));
}

void MemSetFailureHook(MemFailureHook hook) { Hook() = std::move(hook); }
