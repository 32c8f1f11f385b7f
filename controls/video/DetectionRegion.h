#pragma once
// Detection regions of the video control: named polygons over the picture, each with a pixel
// mask, thresholds, statistics and a history ring; the region document that holds them with
// the reference frame and compares frames inside them; and the region file.
//
// Frames are bytes: rows of `bytesPerRow` bytes, top row first, pixels of bitsPerPixel / 8
// bytes whose first three are blue, green and red (the control's frames are 32-bit B,G,R,X).
// A mask holds the pixels of a region inside frames of the geometry it was built with, in
// proportion to its outline rather than to its area (RegionMask); masks are built only for 24-
// and 32-bit geometries and are rebuilt from the outline whenever a frame of another geometry
// is checked, so no check reads outside a frame.
//
// Region file, little-endian, no signature:
//   u16 bits per pixel, i32 width, i32 height, i32 bytes per row, i32 adaptive frames,
//   count (u16, or 0xFFFF and u32), then per region an object tag (the first: 0xFFFF, u16
//   schema 1, u16 16, "CDetectionRegion"; every later one: 0x8001) and its body: name
//   (u8 length, or 0xFF + u16, or 0xFF 0xFFFF + u32; the bytes, UTF-8), i32 colour
//   threshold, f64 motion threshold (percent), i32 adaptive frames, point count (u16, or
//   0xFFFF + u32), the points as i32 x, i32 y.
// The reader takes headers of 0, 8, 16, 24 or 32 bits per pixel with width and height 0 to
// 8192 and bytes per row from width x bpp / 8 to 16 bytes more; every count and length is
// checked against the bytes left; adaptive frames are clamped to 1-20; names that are not
// UTF-8 are read as Windows-1252.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/WholeFile.h"

namespace lumawatch {

struct FrameGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerRow = 0;
    std::uint16_t bitsPerPixel = 0;

    bool operator==(const FrameGeometry&) const = default;
    // Masks and pixel tests need three colour bytes per pixel.
    bool hasColourBytes() const { return (bitsPerPixel == 24 || bitsPerPixel == 32) && width > 0 && height > 0; }
    std::size_t bytes() const { return static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height); }
    static FrameGeometry bgrx(int width, int height) { return {width, height, width * 4, 32}; }
};

struct Point {
    std::int32_t x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

inline constexpr int kMaxHistory = 20;

// The pixels of a region inside frames of one geometry, in row order (top row first, left to
// right). Rows that share their runs of neighbouring pixels are kept once, as a band of rows
// with its runs, so a rectangle costs the same at any size; where the runs would take more
// room than one bit per pixel of the region's bounds (an outline whose rows are full of
// crossings), the mask keeps those bits instead. Either way a mask costs at most about one
// bit per pixel of its bounds, and usually a few bytes a row.
class RegionMask {
public:
    // Rows [row, row + rows) of the frame, each with the runs [run, run + runs) of runs_.
    struct Band {
        std::int32_t row = 0, rows = 0;
        std::uint32_t run = 0, runs = 0;
    };
    // `pixels` neighbouring pixels from frame column `column`.
    struct Run {
        std::int32_t column = 0, pixels = 0;
        bool operator==(const Run&) const = default;
    };

    std::uint64_t pixels() const { return pixels_; }
    bool empty() const { return pixels_ == 0; }
    bool isBitmap() const { return !bits_.empty(); }
    // The memory the mask holds, in bytes.
    std::size_t bytes() const;
    void clear();

    // Calls f(offset, n) for each run of n neighbouring pixels whose first pixel lies at byte
    // `offset` of a frame of geometry g (the geometry the mask was built for), in row order.
    template <class F>
    void forEachRun(const FrameGeometry& g, F&& f) const;
    // The byte offset of every pixel, in row order (for small masks: a test's reference).
    std::vector<std::size_t> offsets(const FrameGeometry& g) const;

private:
    friend class MaskBuilder;
    std::uint64_t pixels_ = 0;
    std::vector<Band> bands_;
    std::vector<Run> runs_;
    // The bit form: rows [bitsRow_, bitsRow_ + bitsRows_) and columns from bitsColumn_, each
    // row `wordsPerRow_` words, bit j of a row (word j / 64, bit j % 64) for column
    // bitsColumn_ + j.
    std::int32_t bitsRow_ = 0, bitsRows_ = 0, bitsColumn_ = 0, bitsColumns_ = 0;
    std::size_t wordsPerRow_ = 0;
    std::vector<std::uint64_t> bits_;
};

template <class F>
void RegionMask::forEachRun(const FrameGeometry& g, F&& f) const
{
    const std::size_t stride = static_cast<std::size_t>(g.bytesPerRow), step = g.bitsPerPixel / 8;
    if (bits_.empty()) {
        for (const Band& b : bands_)
            for (std::int32_t y = b.row; y < b.row + b.rows; ++y)
                for (std::uint32_t i = b.run; i < b.run + b.runs; ++i)
                    f(static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(runs_[i].column) * step,
                      static_cast<std::size_t>(runs_[i].pixels));
        return;
    }
    for (std::int32_t r = 0; r < bitsRows_; ++r) {
        const std::uint64_t* w = bits_.data() + static_cast<std::size_t>(r) * wordsPerRow_;
        const std::size_t rowOffset = static_cast<std::size_t>(bitsRow_ + r) * stride;
        std::size_t j = 0;
        const std::size_t n = static_cast<std::size_t>(bitsColumns_);
        while (j < n) {
            // The next set bit at or after j, then the next clear one after it.
            std::uint64_t word = w[j / 64] & (~std::uint64_t{0} << (j % 64));
            std::size_t k = j / 64;
            while (word == 0 && ++k < wordsPerRow_)
                word = w[k];
            if (word == 0)
                break;
            const std::size_t from = k * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
            word = ~w[k] & (~std::uint64_t{0} << (from % 64));
            while (word == 0 && ++k < wordsPerRow_)
                word = ~w[k];
            const std::size_t to = word == 0 ? n : std::min(n, k * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
            f(rowOffset + (static_cast<std::size_t>(bitsColumn_) + from) * step, to - from);
            j = to;
        }
    }
}

// A ring of the last n changed-pixel counts (n from 1 to 20).
struct HistoryRing {
    std::int32_t entries[kMaxHistory] = {};
    std::int32_t pos = 0;

    void reset(int n);
    // Moves on, stores `count` and returns the mean of the n entries (the newest included).
    std::int32_t push(int n, std::int32_t count);
    void stepBack(int n);
};

class CDetectionRegion {
public:
    std::string m_strName;
    std::vector<Point> m_arrPoints;
    // The region's pixels in frames of m_maskGeometry.
    RegionMask m_mask;
    double m_dMaxRatio = 0.0;
    double m_dSumRatio = 0.0;
    double m_dSamples = 0.0;
    double m_dRegionMotionThreshold = 0.0;
    std::int32_t m_nRegionColorThreshold = 0;
    std::int32_t m_nAdaptiveFrames = 1;
    Rect m_rcBounds;
    HistoryRing m_history;
    // The geometry the mask was built for (nothing: not built).
    std::optional<FrameGeometry> m_maskGeometry;

    // How BuildMask combines the outline's crossings: as it judges best, or (for tests) always
    // as sorted crossings row by row, always in rows of bits with one edge after another, or
    // always in rows of bits with long edges stepped a row at a time side by side.
    enum class Fill { Chosen, Crossings, Bits, BitsByRow };

    void ComputeBounds();
    bool PointInRegion(std::int32_t x, std::int32_t y) const;
    // Builds bounds and mask for `g` (an empty mask unless g has three colour bytes).
    void BuildMask(const FrameGeometry& g, Fill fill = Fill::Chosen);
    void ResetHistory() { m_history.reset(m_nAdaptiveFrames); }
    std::int32_t PushHistory(std::int32_t count) { return m_history.push(m_nAdaptiveFrames, count); }
    void StepBackHistory() { m_history.stepBack(m_nAdaptiveFrames); }
};

// The pixel test: algorithm 1 compares each colour byte, 2 and 3 the sums of the three; any
// other algorithm finds no change. `o` is a pixel's offset in both frames.
inline bool PixelChanged(int algorithm, const std::uint8_t* a, const std::uint8_t* b, std::size_t o, int t)
{
    switch (algorithm) {
    case 1: {
        const int d0 = a[o] - b[o], d1 = a[o + 1] - b[o + 1], d2 = a[o + 2] - b[o + 2];
        return (d0 < 0 ? -d0 : d0) > t || (d1 < 0 ? -d1 : d1) > t || (d2 < 0 ? -d2 : d2) > t;
    }
    case 2:
    case 3: {
        const int d = (a[o] + a[o + 1] + a[o + 2]) - (b[o] + b[o + 1] + b[o + 2]);
        return (d < 0 ? -d : d) > t;
    }
    default:
        return false;
    }
}

// The number of changed pixels among `n` neighbouring pixels of `step` bytes from offset o.
std::size_t CountChanged(int algorithm, const std::uint8_t* a, const std::uint8_t* b, std::size_t o, std::size_t n,
                         std::size_t step, int t);

// The region file's contents.
struct RegionFile {
    FrameGeometry geometry;
    std::int32_t adaptiveFrames = 1;
    std::vector<std::unique_ptr<CDetectionRegion>> regions;
};

std::vector<std::uint8_t> encodeRegionFile(const FrameGeometry& g, std::int32_t adaptiveFrames,
                                           const std::vector<std::unique_ptr<CDetectionRegion>>& regions);
// Reads a region file. On failure gives nothing and, in `why`, what was wrong; `header`
// receives the header when it was read whole (also when a later part fails).
std::optional<RegionFile> decodeRegionFile(std::span<const std::uint8_t> bytes, std::string* why = nullptr,
                                           std::optional<RegionFile>* header = nullptr);
// Writes bytes to a temporary file beside `path` and renames it into place (zel::files'
// whole-file writer: a link stays a link, a folder, pipe or device at the name is refused).
zel::files::FileWriteResult writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

// Reads the whole file at `path`, which a user or a setting names: it is opened without
// blocking and read only when it is a regular file of at most `limit` bytes, so a folder, a
// device (/dev/zero), a FIFO or a huge file never blocks or exhausts memory.
enum class FileRead { Read, NotAFile, TooLarge, Failed };
FileRead readRegularFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes);
// Far above any real region file (a million-point outline takes 8 MB).
inline constexpr std::size_t kMaxRegionFileBytes = 64u << 20;

// A region file read from its name: opened as readRegularFile opens it, and decoded straight
// from the file, a buffer at a time, so loading holds the regions and little else.
struct RegionFileLoad {
    // Read: the file's bytes were read (`file` holds the regions, or nothing and `why` says
    // what was wrong with them); otherwise the file could not be read at all.
    FileRead read = FileRead::Read;
    std::optional<RegionFile> file;
    std::string why;
    std::optional<RegionFile> header;  // as decodeRegionFile gives it
    std::uint64_t size = 0;            // the file's size
};
RegionFileLoad loadRegionFile(const std::string& path, std::size_t limit = kMaxRegionFileBytes);

// The region document: the regions in order, the reference frame and the comparison.
class CDetectionRegionDoc {
public:
    using Event = std::function<void(const std::string& name, double changed, double total)>;

    std::vector<std::unique_ptr<CDetectionRegion>> m_lstRegions;
    // The reference frame: the last picture grabbed from the capture window.
    std::vector<std::uint8_t> m_reference;
    FrameGeometry m_referenceGeometry;  // geometry of m_reference (what is painted)
    FrameGeometry m_bmReference;        // the frames' geometry: last grab, or a loaded header
    std::int32_t m_nAdaptiveFrames = 1;
    HistoryRing m_history;
    std::int32_t m_nWarmUp = 0;
    std::int32_t m_nAlgorithm = 1;
    bool m_bTrackStats = true;
    // Editing state.
    bool m_bDrawing = false;
    CDetectionRegion* m_pCurrentRegion = nullptr;
    bool m_bShowRegions = false;
    Point m_ptOffset;

    // Set by the control.
    std::function<bool(std::vector<std::uint8_t>& bytes, FrameGeometry& g)> grabCapture;
    Event onMotionDetected;  // the control stops its timer around it and restarts the warm-up
    Event onAfterMotionCheck;
    std::function<std::int32_t()> colorThreshold;
    std::function<double()> motionThreshold;

    void AddRegion(const std::string& name, std::int32_t colourThreshold, double motionThreshold);
    void DeleteContents();
    void DeleteRegion(const std::string& name);
    void OnNewDocument() { DeleteContents(); }
    bool GrabReferenceFrame();
    void InitRegions();
    void ShowRegions();
    const CDetectionRegion* FindRegion(const std::string& name) const;
    void SetAdaptiveFrames(std::int32_t n);
    // Picture points of a control point: the offset taken off, never negative.
    Point ToPicture(std::int32_t x, std::int32_t y) const;
    void AddPoint(std::int32_t x, std::int32_t y);
    void EndRegion(std::int32_t x, std::int32_t y);
    CDetectionRegion* RegionAt(std::int32_t x, std::int32_t y) const;
    // The geometry masks are built for: the live frame's, else the header's when it has
    // three colour bytes.
    FrameGeometry maskGeometry() const;
    // Replaces the regions by a decoded file (masks built for maskGeometry()).
    void Adopt(RegionFile&& file);

    // One motion tick over two frames of geometry `g` (A this tick's, B the previous one).
    void ProcessFrame(const std::uint8_t* a, const std::uint8_t* b, const FrameGeometry& g);

    // The live frame geometry (set by grabs and by the monitor's frames).
    std::optional<FrameGeometry> m_live;
    // Grows with every change of the region list.
    std::uint64_t m_generation = 0;
};

}  // namespace lumawatch
