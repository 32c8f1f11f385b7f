/*
 * Reads a TIFF-structured block and can rebuild it with the image turned by a quarter. Parse
 * follows the chain of IFDs into m_ifds; the getters then look entries up in the first IFD or in
 * the EXIF IFD it points to, with a fallback or an error for what is absent. Rotate works in two
 * passes over the same entries: Rewriter::SizeOf adds up the room needed, then Rewriter::WriteIfd
 * copies everything into a new block and corrects the offsets. Only when that block is complete
 * does it replace the old one, which is then parsed afresh.
 */
#include "pictures/CTiffFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "errors/_w32_error.h"
#include "pictures/CTiffWriter.h"
#include "pictures/_TIFF_Error.h"

namespace dravik {

namespace {

enum : std::uint16_t {
    TAG_NEW_SUBFILE_TYPE = 254,
    TAG_IMAGE_WIDTH = 256,
    TAG_IMAGE_LENGTH = 257,
    TAG_BITS_PER_SAMPLE = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_STRIP_OFFSETS = 273,
    TAG_ORIENTATION = 274,
    TAG_SAMPLES_PER_PIXEL = 277,
    TAG_ROWS_PER_STRIP = 278,
    TAG_STRIP_BYTE_COUNTS = 279,
    TAG_PLANAR_CONFIG = 284,
    TAG_SOFTWARE = 305,
    TAG_EXTRA_SAMPLES = 338,
    TAG_THUMBNAIL_OFFSET = 513,
    TAG_THUMBNAIL_LENGTH = 514,
    TAG_EXPOSURE_TIME = 33434,
    TAG_FNUMBER = 33437,
    TAG_EXIF_IFD = 34665,
    TAG_GPS_IFD = 34853,
    TAG_ISO_SPEED = 34855,
    TAG_DATE_TIME_ORIGINAL = 36867,
    TAG_EXPOSURE_BIAS = 37380,
    TAG_METERING_MODE = 37383,
    TAG_LIGHT_SOURCE = 37384,
    TAG_FLASH = 37385,
    TAG_FOCAL_LENGTH = 37386,
    TAG_MAKER_NOTE = 37500,
    TAG_PIXEL_X = 40962,
    TAG_PIXEL_Y = 40963,
    TAG_INTEROP_IFD = 40965,
    // The same number as the image width: the maker note's IFD has a numbering of its own, so the
    // IFD being read decides which meaning holds.
    TAG_NOTE_DATA = 256,
};

// Stands for one strip holding the whole image; GetRowsPerStrip returns it when the entry is
// absent.
constexpr std::uint32_t kAllRows = 0xFFFFFFFFu;
// A rewritten block larger than this is refused as out of memory.
constexpr std::uint64_t kMaxRewrite = 1ull << 30;

// Where an IFD stands decides which pointers in it lead to further IFDs.
enum class Level { Chain, Exif, Other };

constexpr char kNoteSignature[6] = {'K', 'O', 'R', 'V', 'A', 0};

// A note of this kind has the signature in bytes 0 to 5, a 16-bit entry count at byte 8 and its
// entries from byte 10, hence the minimum of 10 bytes. The range is checked before it is compared.
bool IsOurNote(const TiffBlock& block, std::uint32_t at, std::uint64_t size)
{
    if (size < 10)
        return false;
    block.Check(at, size);
    return std::memcmp(block.Data() + at, kNoteSignature, 6) == 0;
}

// The bytes of the note's entry 256 in the source block, or 0.
std::uint64_t NoteDataSize(const TiffBlock& block, std::uint32_t at, std::uint64_t size)
{
    if (!IsOurNote(block, at, size))
        return 0;
    const std::uint16_t n = block.U16(std::uint64_t(at) + 8);
    // The entry table must fit in the note: 3 entries need 10 + 36 = 46 bytes. A note that is too
    // short counts as having no extra data.
    if (10 + 12ull * n > size)
        return 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        CTiffEntry e(block, at + 10 + 12 * j);
        if (e.Tag() == TAG_NOTE_DATA && e.OutOfLine()) {
            // The data is copied from the file behind the note (as the copy checks): a claimed
            // size alone never makes the rewrite reserve more than the file holds.
            block.Check(e.Offset(), e.DataSize());
            return e.DataSize();
        }
    }
    return 0;
}

// SizeOf and WriteIfd choose their branches by the same tags and levels. A kind of data added to
// one must be added to the other, or the block reserved will not match what is written.
class Rewriter {
public:
    Rewriter(const TiffBlock& source, CTiffWriter& writer) : m_src(source), m_w(writer) {}

    // Adds up the IFD, its sub-IFDs and the data its entries point to, with one spare byte for
    // each copied item. Recursion goes no deeper than Chain, Exif, Other, because SubIfdLevel
    // finds nothing below Other; a pointer that leads back to an earlier IFD therefore cannot make
    // it endless.
    static std::uint64_t SizeOf(const TiffBlock& block, const CTiffIfd& ifd, Level level)
    {
        std::uint64_t size = ifd.Size();
        for (std::uint32_t i = 0; i < ifd.Count(); ++i) {
            const CTiffEntry e = ifd.Entry(i);
            const std::uint16_t tag = e.Tag();
            if (const auto sub = SubIfdLevel(tag, level)) {
                size += SizeOf(block, CTiffIfd(block, e.Offset()), *sub) + 1;
            } else if (level == Level::Chain && tag == TAG_STRIP_OFFSETS) {
            } else if (level == Level::Chain && tag == TAG_STRIP_BYTE_COUNTS) {
                // Strips are copied from the file, so each must lie in it (as the copy checks):
                // a claimed size alone never makes the rewrite reserve more than the file holds.
                const auto offsets = ifd.Find(TAG_STRIP_OFFSETS);
                // With arrays of different length only the pairs present in both count, as in
                // WriteStrips.
                const std::uint32_t strips = offsets ? std::min(offsets->Count(), e.Count()) : 0;
                for (std::uint32_t s = 0; s < strips; ++s) {
                    const std::uint32_t count = e.ArrayValue(s);
                    block.Check(offsets->ArrayValue(s), count);
                    size += std::uint64_t(count) + 1;
                }
            } else if (level == Level::Chain && tag == TAG_THUMBNAIL_OFFSET && ifd.Find(TAG_THUMBNAIL_LENGTH)) {
                const std::uint32_t length = ifd.Find(TAG_THUMBNAIL_LENGTH)->Scalar();
                block.Check(e.Scalar(), length);
                size += std::uint64_t(length) + 1;
            } else if (e.OutOfLine()) {
                block.Check(e.Offset(), e.DataSize());
                size += e.DataSize() + 1;
                if (level == Level::Exif && tag == TAG_MAKER_NOTE)
                    size += NoteDataSize(block, e.Offset(), e.DataSize()) + 1;
            }
            // Tested after every entry, so a block with many large claims is refused early, before
            // anything is allocated.
            if (size > kMaxRewrite)
                throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
        }
        return size;
    }

    // Writes the IFD and everything it points to; returns the position of the written IFD.
    std::uint32_t WriteIfd(const CTiffIfd& src, Level level)
    {
        // The IFD starts here, and the data of its entries follows behind it. Every patch below is
        // worked out from this position.
        const std::uint32_t d = m_w.Position();
        const std::uint32_t n = src.Count();
        m_src.Check(src.Position(), 2 + 12ull * n);
        // The entries are copied raw, which works because the writer keeps the source's byte
        // order. Values stored in the entry itself are then already right; only offsets need new
        // values.
        m_w.Write(m_src.Data() + src.Position(), 2 + 12ull * n);
        // The next-IFD field stays 0 here; the chain sets it for the IFDs that have a follower.
        m_w.Reserve(4);
        for (std::uint32_t i = 0; i < n; ++i) {
            const CTiffEntry e = src.Entry(i);
            const std::uint16_t tag = e.Tag();
            // Position of the entry's 4-byte value field: 2 bytes of count, 12 for each earlier
            // entry, 8 into this one. For an IFD at 8 and i = 1 that is 8 + 2 + 12 + 8 = 30.
            const std::uint64_t value = std::uint64_t(d) + 2 + 12ull * i + 8;
            if (const auto sub = SubIfdLevel(tag, level)) {
                // Set before the recursion, since the sub-IFD begins exactly at the current
                // position; afterwards the position lies behind all its data.
                m_w.Put32(value, m_w.Position());
                WriteIfd(CTiffIfd(m_src, e.Offset()), *sub);
            } else if (level == Level::Chain && tag == TAG_STRIP_OFFSETS) {
                // Also fills in the byte counts entry, which is why the branch for that tag is
                // empty.
                WriteStrips(src, d, i);
            } else if (level == Level::Chain && tag == TAG_STRIP_BYTE_COUNTS) {
            } else if (level == Level::Chain && tag == TAG_THUMBNAIL_OFFSET && src.Find(TAG_THUMBNAIL_LENGTH)) {
                const std::uint32_t length = src.Find(TAG_THUMBNAIL_LENGTH)->Scalar();
                m_src.Check(e.Scalar(), length);
                m_w.Put32(value, m_w.Position());
                m_w.Write(m_src.Data() + e.Scalar(), length);
            } else if (e.OutOfLine()) {
                const std::uint32_t q = e.Offset();
                m_src.Check(q, e.DataSize());
                const std::uint32_t p = m_w.Position();
                m_w.Put32(value, p);
                m_w.Write(m_src.Data() + q, e.DataSize());
                // The test reads the source note, while the fix changes the copy just written at
                // p.
                if (level == Level::Exif && tag == TAG_MAKER_NOTE && IsOurNote(m_src, q, e.DataSize()))
                    FixMakerNote(p, q, e.DataSize());
            }
        }
        return d;
    }

    // Pointer tags count only at the level where they belong; elsewhere the same number is treated
    // as an ordinary entry and its value is copied without being followed.
    static std::optional<Level> SubIfdLevel(std::uint16_t tag, Level level)
    {
        if (level == Level::Chain && tag == TAG_EXIF_IFD)
            return Level::Exif;
        if (level == Level::Chain && tag == TAG_GPS_IFD)
            return Level::Other;
        if (level == Level::Exif && tag == TAG_INTEROP_IFD)
            return Level::Other;
        return std::nullopt;
    }

private:
    // The written IFD keeps the order of the source, so an index found here also locates the entry
    // in the copy.
    std::optional<std::uint32_t> IndexOf(const CTiffIfd& ifd, std::uint16_t tag)
    {
        for (std::uint32_t i = 0; i < ifd.Count(); ++i)
            if (ifd.Entry(i).Tag() == tag)
                return i;
        return std::nullopt;
    }

    // Turns the entry into a single 32-bit value (type 4, count 1) held in the entry itself. A
    // former 16-bit entry thus gets a full-width value that reads the same in either byte order,
    // and a former strip array no longer needs data outside the IFD.
    void SetLong(std::uint32_t d, std::optional<std::uint32_t> index, std::uint32_t value)
    {
        if (!index)
            return;  // entries the IFD lacks are not added
        const std::uint64_t at = std::uint64_t(d) + 2 + 12ull * *index;
        m_w.Put16(at + 2, 4);
        m_w.Put32(at + 4, 1);
        m_w.Put32(at + 8, value);
    }

    // Writes the pixels as a single strip, turned if asked, and adjusts the IFD at d to match.
    // Sizes are reckoned at one byte a sample with the samples of a pixel side by side, the format
    // that IsSupportedPixelFormat accepts.
    void WriteStrips(const CTiffIfd& src, std::uint32_t d, std::uint32_t offsetsIndex)
    {
        const std::uint64_t width = src.Scalar(TAG_IMAGE_WIDTH, 0);
        const std::uint64_t height = src.Scalar(TAG_IMAGE_LENGTH, 0);
        const std::uint64_t samples = src.Scalar(TAG_SAMPLES_PER_PIXEL, 1);
        const auto countsIndex = IndexOf(src, TAG_STRIP_BYTE_COUNTS);
        if (width == 0 || height == 0 || samples == 0 || !countsIndex)
            throw _w32_error(W32_ERROR_INVALID_PARAMETER);
        const CTiffEntry offsets = src.Entry(offsetsIndex);
        const CTiffEntry counts = src.Entry(*countsIndex);
        const std::uint32_t strips = std::min(offsets.Count(), counts.Count());
        // For 640 by 480 pixels of 3 samples this is 921600 bytes. The result goes into a 32-bit
        // field, hence the limit.
        const std::uint64_t total = samples * width * height;
        if (total > 0xFFFFFFFFu)
            throw _w32_error(W32_RPC_S_INVALID_BOUND);
        const int turns = m_w.QuarterTurns();
        if (turns != 0 && turns != 1 && turns != 3)
            throw _w32_error(W32_ERROR_INVALID_PARAMETER);
        const std::uint32_t start = m_w.Position();
        SetLong(d, offsetsIndex, start);
        SetLong(d, countsIndex, static_cast<std::uint32_t>(total));
        if (turns == 0) {
            for (std::uint32_t s = 0; s < strips; ++s) {
                const std::uint32_t at = offsets.ArrayValue(s);
                const std::uint32_t size = counts.ArrayValue(s);
                m_src.Check(at, size);
                m_w.Write(m_src.Data() + at, size);
            }
            // The strips have become one, so it spans all rows.
            SetLong(d, IndexOf(src, TAG_ROWS_PER_STRIP), static_cast<std::uint32_t>(height));
            return;
        }
        std::uint8_t* out = m_w.Reserve(total);
        const std::uint64_t rowBytes = samples * width;
        std::uint64_t r = 0;
        for (std::uint32_t s = 0; s < strips && r < height; ++s) {
            const std::uint32_t at = offsets.ArrayValue(s);
            // Only whole rows are used: with 12 bytes a row, a strip of 40 bytes gives 3 rows and
            // its last 4 bytes are ignored. Rows beyond the image height are dropped by the loop
            // conditions.
            const std::uint64_t rows = counts.ArrayValue(s) / rowBytes;
            m_src.Check(at, rows * rowBytes);
            const std::uint8_t* row = m_src.Data() + at;
            for (std::uint64_t k = 0; k < rows && r < height; ++k, ++r, row += rowBytes) {
                for (std::uint64_t c = 0; c < width; ++c) {
                    // The turned image is height pixels wide. Clockwise, source row r becomes
                    // column height - 1 - r; counter-clockwise, source column c becomes row width
                    // - 1 - c. In an image 3 wide and 2 high the top left pixel goes to index 1
                    // (top right) clockwise, and to index 4 (bottom left) counter-clockwise.
                    const std::uint64_t target = turns == 1 ? c * height + (height - 1 - r)
                                                            : (width - 1 - c) * height + r;
                    std::memcpy(out + target * samples, row + c * samples, samples);
                }
            }
        }
        // Width and height change places, and the single strip has as many rows as the old image
        // had columns.
        SetLong(d, IndexOf(src, TAG_IMAGE_WIDTH), static_cast<std::uint32_t>(height));
        SetLong(d, IndexOf(src, TAG_IMAGE_LENGTH), static_cast<std::uint32_t>(width));
        SetLong(d, IndexOf(src, TAG_ROWS_PER_STRIP), static_cast<std::uint32_t>(width));
    }

    // The note moved from q to p: its IFD's offsets move along, and the data of entry 256,
    // which lies outside the note, is copied behind it.
    void FixMakerNote(std::uint32_t p, std::uint32_t q, std::uint64_t noteSize)
    {
        // Count and entries are read from the copy, which at this point still holds the source's
        // offsets.
        const std::uint16_t n = m_w.Get16(std::uint64_t(p) + 8);
        if (10 + 12ull * n > noteSize)
            return;
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint64_t at = std::uint64_t(p) + 10 + 12ull * j;
            const std::uint16_t tag = m_w.Get16(at);
            const std::uint64_t size = std::uint64_t(TiffTypeWidth(m_w.Get16(at + 2))) * m_w.Get32(at + 4);
            // Up to 4 bytes are stored in the entry itself and moved with it.
            if (size <= 4)
                continue;
            const std::uint32_t old = m_w.Get32(at + 8);
            if (tag == TAG_NOTE_DATA) {
                m_src.Check(old, size);
                m_w.Put32(at + 8, m_w.Position());
                m_w.Write(m_src.Data() + old, size);
            } else {
                // Unsigned arithmetic wraps, so this also holds when the note moves towards the
                // start: with q = 500 and p = 300 an offset of 520 becomes 320.
                m_w.Put32(at + 8, old + (p - q));
            }
        }
    }

    const TiffBlock& m_src;
    CTiffWriter& m_w;
};

}  // namespace

// Nothing is read yet: until Parse has run, the getters that need the first IFD throw.
CTiffFile::CTiffFile(std::uint8_t*& data, std::uint32_t& length) : m_data(data), m_length(length) {}

void CTiffFile::Parse()
{
    const TiffBlock block = Block();
    // The header holds the byte order mark, the number 42 at byte 2 and the first IFD's offset at
    // byte 4. It is read before m_ifds is cleared, so a bad header leaves the earlier list alone.
    if (block.U16(2) != 42)
        throw _TIFF_Error(0, "This is not TIFF format");
    std::uint32_t at = block.U32(4);
    m_ifds.clear();
    std::set<std::uint32_t> seen;
    // Ends at a next-offset of 0 or at an offset already visited: a chain 8, 200, 8 gives two IFDs
    // instead of running forever.
    while (seen.insert(at).second) {
        m_ifds.emplace_back(block, at);
        at = m_ifds.back().Next();
        if (at == 0)
            break;
    }
}

const CTiffIfd& CTiffFile::Ifd0() const
{
    if (m_ifds.empty())
        throw _TIFF_Error(W32_TYPE_E_OUTOFBOUNDS);
    return m_ifds.front();
}

std::uint32_t CTiffFile::GetNewSubfileType() const { return Ifd0().Scalar(TAG_NEW_SUBFILE_TYPE, 0); }
std::uint32_t CTiffFile::GetImageWidth() const { return Ifd0().Scalar(TAG_IMAGE_WIDTH, 0); }
std::uint32_t CTiffFile::GetImageLength() const { return Ifd0().Scalar(TAG_IMAGE_LENGTH, 0); }

std::uint32_t CTiffFile::GetBitsPerSample(std::uint32_t i) const
{
    const auto e = Ifd0().Find(TAG_BITS_PER_SAMPLE);
    // An absent entry gives 0, which IsSupportedPixelFormat rejects because it wants 8.
    return e ? e->ArrayValue(i) : 0;
}

std::uint32_t CTiffFile::GetCompression() const { return Ifd0().Scalar(TAG_COMPRESSION, 1); }
std::uint32_t CTiffFile::GetPhotometricInterpretation() const { return Ifd0().Scalar(TAG_PHOTOMETRIC, 0); }

std::uint32_t CTiffFile::GetStripCount() const
{
    const auto e = Ifd0().Find(TAG_STRIP_OFFSETS);
    return e ? e->Count() : 0;
}

std::uint32_t CTiffFile::GetStripByteCountCount() const
{
    const auto e = Ifd0().Find(TAG_STRIP_BYTE_COUNTS);
    return e ? e->Count() : 0;
}

std::uint32_t CTiffFile::GetStripOffset(std::uint32_t strip) const
{
    const auto e = Ifd0().Find(TAG_STRIP_OFFSETS);
    if (!e)
        throw _TIFF_Error(W32_TYPE_E_OUTOFBOUNDS);
    return e->ArrayValue(strip);
}

std::uint32_t CTiffFile::GetStripByteCount(std::uint32_t strip) const
{
    const auto e = Ifd0().Find(TAG_STRIP_BYTE_COUNTS);
    if (!e)
        throw _TIFF_Error(W32_TYPE_E_OUTOFBOUNDS);
    return e->ArrayValue(strip);
}

const std::uint8_t* CTiffFile::GetStripData(std::uint32_t strip) const
{
    const std::uint32_t at = GetStripOffset(strip);
    // Offset and length come from the file, so the whole strip is checked before a pointer into
    // the block is handed out. The pointer lasts only as long as the block, which Rotate frees.
    Block().Check(at, GetStripByteCount(strip));
    return m_data + at;
}

std::uint32_t CTiffFile::GetOrientation() const { return Ifd0().Scalar(TAG_ORIENTATION, 1); }
std::uint32_t CTiffFile::GetSamplesPerPixel() const { return Ifd0().Scalar(TAG_SAMPLES_PER_PIXEL, 1); }
std::uint32_t CTiffFile::GetRowsPerStrip() const { return Ifd0().Scalar(TAG_ROWS_PER_STRIP, kAllRows); }
std::uint32_t CTiffFile::GetPlanarConfiguration() const { return Ifd0().Scalar(TAG_PLANAR_CONFIG, 1); }
std::uint32_t CTiffFile::GetExtraSamples() const { return Ifd0().Scalar(TAG_EXTRA_SAMPLES, 0); }

std::optional<std::string> CTiffFile::GetSoftware() const
{
    const auto e = Ifd0().Find(TAG_SOFTWARE);
    if (!e)
        return std::nullopt;
    return e->Text();
}

std::optional<CTiffIfd> CTiffFile::ExifIfd() const
{
    const auto e = Ifd0().Find(TAG_EXIF_IFD);
    if (!e)
        return std::nullopt;
    // Built from the block on each call, so nothing has to be refreshed after Rotate has replaced
    // the bytes.
    return CTiffIfd(Block(), e->Offset());
}

std::uint32_t CTiffFile::ExifScalar(std::uint16_t tag, std::uint32_t fallback) const
{
    const auto exif = ExifIfd();
    return exif ? exif->Scalar(tag, fallback) : fallback;
}

TiffRational CTiffFile::ExifRational(std::uint16_t tag) const
{
    // Without an EXIF IFD or without the entry, the default-constructed value is returned.
    TiffRational r;
    if (const auto exif = ExifIfd())
        if (const auto e = exif->Find(tag))
            e->Rational(r.numerator, r.denominator);
    return r;
}

std::uint32_t CTiffFile::GetIsoSpeed() const { return ExifScalar(TAG_ISO_SPEED, 0); }
TiffRational CTiffFile::GetExposureTime() const { return ExifRational(TAG_EXPOSURE_TIME); }
TiffRational CTiffFile::GetFNumber() const { return ExifRational(TAG_FNUMBER); }

std::optional<std::string> CTiffFile::GetDateTimeOriginal() const
{
    if (const auto exif = ExifIfd())
        if (const auto e = exif->Find(TAG_DATE_TIME_ORIGINAL))
            return e->Text();
    return std::nullopt;
}

TiffRational CTiffFile::GetExposureBias() const { return ExifRational(TAG_EXPOSURE_BIAS); }
std::uint32_t CTiffFile::GetMeteringMode() const { return ExifScalar(TAG_METERING_MODE, 0); }
std::uint32_t CTiffFile::GetLightSource() const { return ExifScalar(TAG_LIGHT_SOURCE, 0); }
std::uint32_t CTiffFile::GetFlash() const { return ExifScalar(TAG_FLASH, 0); }
TiffRational CTiffFile::GetFocalLength() const { return ExifRational(TAG_FOCAL_LENGTH); }
std::uint32_t CTiffFile::GetPixelXDimension() const { return ExifScalar(TAG_PIXEL_X, 0); }
std::uint32_t CTiffFile::GetPixelYDimension() const { return ExifScalar(TAG_PIXEL_Y, 0); }

const std::uint8_t* CTiffFile::GetMakerNote(std::uint32_t* size) const
{
    const auto exif = ExifIfd();
    if (!exif)
        return nullptr;
    const auto e = exif->Find(TAG_MAKER_NOTE);
    if (!e)
        return nullptr;
    const std::uint64_t bytes = e->DataSize();
    // A note of at most 4 bytes sits in the entry's value field, 8 bytes into the entry; a longer
    // one lies at the stored offset.
    const std::uint64_t at = e->OutOfLine() ? e->Offset() : e->Position() + 8;
    Block().Check(at, bytes);
    if (size != nullptr)
        *size = static_cast<std::uint32_t>(bytes);
    return m_data + at;
}

bool CTiffFile::IsSupportedStripLayout() const
{
    const std::uint64_t r = GetRowsPerStrip();
    const std::uint64_t n = GetStripCount();
    const std::uint64_t h = GetImageLength();
    // The strip count must be the height divided by the rows per strip, rounded up: 1000 rows at
    // 64 a strip need (64 + 999) / 64 = 16 strips. Testing r for 0 first keeps the division valid.
    return n != 0 && n == GetStripByteCountCount() && r != 0 && (r == kAllRows || n == (r + h - 1) / r) &&
           GetImageWidth() != 0 && h != 0;
}

bool CTiffFile::IsSupportedPixelFormat() const
{
    if (GetSamplesPerPixel() != 3 || GetExtraSamples() != 0)
        return false;
    for (std::uint32_t i = 0; i < 3; ++i)
        if (GetBitsPerSample(i) != 8)
            return false;
    // In TIFF terms: uncompressed, samples interleaved, RGB, and a full image rather than a
    // reduced copy or a mask.
    return GetCompression() == 1 && GetPlanarConfiguration() == 1 && GetPhotometricInterpretation() == 2 &&
           GetNewSubfileType() == 0;
}

void CTiffFile::Rotate(int quarterTurns)
{
    // A half turn is refused here. With 0 the file is still rewritten, its strips joined into one.
    if (quarterTurns != 0 && quarterTurns != 1 && quarterTurns != 3)
        throw _w32_error(W32_ERROR_INVALID_PARAMETER);
    if (m_ifds.empty())
        Parse();
    const TiffBlock source = Block();
    // The 8 bytes of the header; the IFDs and their data are added below.
    std::uint64_t capacity = 8;
    for (const CTiffIfd& ifd : m_ifds) {
        capacity += Rewriter::SizeOf(source, ifd, Level::Chain);
        if (capacity > kMaxRewrite)
            throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    // The zeroed block belongs to the smart pointer until the end, so an exception while writing
    // frees it and leaves the picture's own bytes untouched.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> out(
        static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(capacity))), &std::free);
    if (!out)
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    CTiffWriter writer(out.get(), static_cast<std::uint32_t>(capacity), source.BigEndian(), quarterTurns);
    const std::uint8_t order = source.BigEndian() ? 0x4D : 0x49;
    const std::uint8_t mark[2] = {order, order};
    writer.Write(mark, 2);
    writer.Put16(2, 42);
    // The first IFD follows the header directly: the 2 bytes of the mark and the 6 reserved next
    // bring the writer to position 8.
    writer.Put32(4, 8);
    writer.Reserve(6);
    Rewriter rewriter(source, writer);
    for (std::size_t k = 0; k < m_ifds.size(); ++k) {
        const std::uint32_t d = rewriter.WriteIfd(m_ifds[k], Level::Chain);
        const std::uint64_t nextField = std::uint64_t(d) + 2 + 12ull * m_ifds[k].Count();
        // Once an IFD and its data are written, the current position is where the next one will
        // start; the last gets 0 to end the chain. For an IFD at 8 with 10 entries the field is at
        // 8 + 2 + 120 = 130.
        writer.Put32(nextField, k + 1 < m_ifds.size() ? writer.Position() : 0);
    }
    // The parsed IFDs hold positions in the old block, so they go before it is freed. The old
    // block must come from malloc, since std::free releases it.
    m_ifds.clear();
    std::free(m_data);
    m_data = out.release();
    // The length is the whole reserved size, so unused room at the end stays in the file.
    m_length = static_cast<std::uint32_t>(capacity);
    Parse();
}

}  // namespace dravik
