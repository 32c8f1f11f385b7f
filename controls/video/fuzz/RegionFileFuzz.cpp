// The region file reader over arbitrary bytes: it must refuse or accept without reading
// outside them, and what it accepts must write back to bytes that read the same. Masks of
// what it accepts are built for a small live frame, as the control builds them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "DetectionRegion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<lumawatch::RegionFile> header;
    auto file = lumawatch::decodeRegionFile(std::span(data, size), nullptr, &header);
    if (!file)
        return 0;
    const auto bytes = lumawatch::encodeRegionFile(file->geometry, file->adaptiveFrames, file->regions);
    auto again = lumawatch::decodeRegionFile(bytes);
    if (!again || again->regions.size() != file->regions.size())
        __builtin_trap();
    lumawatch::CDetectionRegionDoc doc;
    doc.m_live = lumawatch::FrameGeometry::bgrx(32, 24);
    doc.Adopt(std::move(*file));
    std::vector<std::uint8_t> a(32 * 24 * 4, 1), b(32 * 24 * 4, 200);
    doc.m_nWarmUp = 5;
    for (int algorithm : {1, 3})
        doc.m_nAlgorithm = algorithm, doc.ProcessFrame(a.data(), b.data(), *doc.m_live);
    return 0;
}
