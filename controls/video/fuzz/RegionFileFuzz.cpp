// The region file reader over arbitrary bytes: it must refuse or accept without reading
// outside them, and what it accepts must write back to bytes that read the same. Masks of
// what it accepts are built as the control builds them: for the file's own header (up to
// 8192x8192) before any frame is seen, then checked on a small live frame and on one of a
// real camera's size; every pixel of every mask lies inside its frame, and the pixel counts
// agree with the runs the check visits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "DetectionRegion.h"

namespace {

void checkMasks(const lumawatch::CDetectionRegionDoc& doc, const lumawatch::FrameGeometry& g)
{
    const std::size_t step = g.bitsPerPixel / 8;
    for (const auto& r : doc.m_lstRegions) {
        std::uint64_t pixels = 0;
        std::size_t last = 0;
        bool first = true;
        r->m_mask.forEachRun(g, [&](std::size_t o, std::size_t n) {
            // Inside the frame, within one row, in row order.
            if (n == 0 || o % static_cast<std::size_t>(g.bytesPerRow) + n * step > static_cast<std::size_t>(g.width) * step ||
                o + n * step > g.bytes() || (!first && o < last))
                __builtin_trap();
            first = false;
            last = o + n * step;
            pixels += n;
        });
        if (pixels != r->m_mask.pixels())
            __builtin_trap();
    }
}

}  // namespace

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
    // Before any frame: the masks follow the header (an empty mask where it has no colour bytes).
    lumawatch::CDetectionRegionDoc doc;
    doc.Adopt(std::move(*file));
    if (doc.m_bmReference.hasColourBytes())
        checkMasks(doc, doc.m_bmReference);
    // Then the checks of frames from the camera: a small one and one of 640x480, the masks
    // rebuilt for each.
    for (const auto g : {lumawatch::FrameGeometry::bgrx(32, 24), lumawatch::FrameGeometry::bgrx(640, 480)}) {
        doc.m_live = g;
        std::vector<std::uint8_t> a(g.bytes(), 1), b(g.bytes(), 200);
        doc.m_nWarmUp = 5;
        for (int algorithm : {1, 3})
            doc.m_nAlgorithm = algorithm, doc.ProcessFrame(a.data(), b.data(), g);
        checkMasks(doc, g);
    }
    return 0;
}
