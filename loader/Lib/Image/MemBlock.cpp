/*
 * Allocates heap blocks that carry their own size and estimates how much memory the process can
 * still get. New memory comes from RawAlloc, MemAlloc fills in the header, and the other block
 * functions find it by stepping back from the data pointer. They therefore accept only pointers
 * that MemAlloc or MemRealloc returned, not ones from malloc or into the middle of a block.
 */
#include "Image/MemBlock.h"

#include "Image/CImageException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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
        // Start is rounded up and end down, so the advice stays inside the block: 8 MB of data in
        // a block at 3 MB gives the range 4 MB to 10 MB. The result is ignored, as the block works
        // without large pages.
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
    // Both blocks exist during the copy, so even shrinking needs room for the new one. On success
    // the data has moved, and pointers into the old block are no longer valid.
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
    // Tested first, because the unsigned subtraction below would wrap for a lower address.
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

long long MemAvailable()
{
    long long least = -1;
    // Keeps the smallest figure. Use beyond a limit counts as 0, since a negative value in least
    // means that nothing is known yet.
    auto keep = [&](long long bytes) {
        if (bytes < 0)
            bytes = 0;
        if (least < 0 || bytes < least)
            least = bytes;
    };
    // What the process uses now: its whole address space and its data (heap and stacks).
    long long size = -1, data = -1;
    {
        std::ifstream statm("/proc/self/statm");
        long long pages = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
        // The data size is the sixth field, so the ones before it are read to reach it. If reading
        // fails, both sizes stay -1 and the limits are skipped.
        if (statm >> pages >> resident >> shared >> text >> lib >> dataPages) {
            const long long page = ::sysconf(_SC_PAGESIZE);
            size = pages * page;
            data = dataPages * page;
        }
    }
    struct rlimit limit {};
    if (size >= 0 && ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        keep(static_cast<long long>(limit.rlim_cur) - size);
    if (data >= 0 && ::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        keep(static_cast<long long>(limit.rlim_cur) - data);
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    long long value = 0, available = -1, swapFree = -1;
    std::string unit;
    while (meminfo >> name >> value) {
        // Drops the rest of the line, so lines with and without a unit both parse. The two figures
        // used are in kB, hence the factor 1024.
        std::getline(meminfo, unit);
        if (name == "MemAvailable:")
            available = value * 1024;
        else if (name == "SwapFree:")
            swapFree = value * 1024;
    }
    if (available >= 0)
        keep(available + (swapFree > 0 ? swapFree : 0));
    return least;
}
