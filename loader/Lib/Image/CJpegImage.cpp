/*
 * Reads and writes JPEG pictures, baseline or lossless, in bands of rows on top of a C-style
 * codec. For reading, OpenRead turns the header into bounds, format and resolution, and DecodeRows
 * decodes forward one block line at a time; for writing, OpenWrite sets the codec up, WriteRows
 * gathers rows into block lines for EncodeRows, and FinishWrite closes the data. Both directions
 * share one codec, one stream, the buffer m_pLine and the row position m_nRow, so an object does
 * one or the other at a time. Methods that find the file closed open it and close it again, on
 * errors too.
 */
#include "Image/CJpegImage.h"

#include "Win32/CFileException.h"

#include <algorithm>
#include <cstring>

#include "Image/CComFile.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CheckedSize.h"
#include "Image/ImageErrors.h"
#include "Image/MemBlock.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "JCmpImage.h"
#include "JCodecFrame.h"
#include "JDriver.h"
#include "JHTable.h"
#include "JOrgImage.h"
#include "JQTable.h"
#include "JStream.h"
#include "Win32/CMemoryException.h"

namespace {

// OpenRead takes the object's info block from this segment, and OpenWrite stores it there for the
// baseline process.
constexpr uint16_t kApp12 = 0xEC;

// Built-in encodings: 0-5 sample every component 1 by 1, 6-10 luminance 2 by 2; the sample
// tables scaled to qualities 95 down to 45.
struct Preset {
    // Horizontal factor first, then vertical. The chroma factors have no field because ApplyPreset
    // sets them to 1 by 1 for every entry.
    uint8_t luma[2];
    int16_t quality;
};
// Index 7, for example, is luminance 2 by 2 at quality 85, which makes block lines of 16 rows.
const Preset kPresets[11] = {{{1, 1}, 95}, {{1, 1}, 90}, {{1, 1}, 85}, {{1, 1}, 75},
                             {{1, 1}, 65}, {{1, 1}, 55}, {{2, 2}, 95}, {{2, 2}, 85},
                             {{2, 2}, 75}, {{2, 2}, 60}, {{2, 2}, 45}};

// A memory codec stream over rows of ours, deleted with the object.
struct MemStream {
    // The rows stay with the caller and must outlive this object; WriteRows, for one, frees its
    // buffer only after EncodeRows has returned.
    _JStream* s;
    MemStream(uint8_t* data, long length)
        : s(JStream_CreateFromMemory(data, static_cast<int32_t>(length)))
    {
        if (!s)
            AfxThrowMemoryException();
    }
    ~MemStream() { JStream_Delete(s); }
};

// An uncompressed-image object of the codec, pixel layout, deleted with the object.
struct OrgImage {
    // Declare it after the MemStream it uses: locals are destroyed in reverse order, so the image
    // goes before the stream it points to.
    JOrgImage* org;
    OrgImage(_JStream* stream, long width, long height, int components)
        : org(JOrgImage_Create(IFF_Pixel))
    {
        if (!org)
            AfxThrowMemoryException();
        JOrgImage_SetStreams(org, JStreamList{1, {stream, nullptr, nullptr, nullptr}});
        JOrgImage_SetSize(org, ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
        JOrgImage_SetNumComponents(org, static_cast<int16_t>(components));
    }
    ~OrgImage() { JOrgImage_Delete(org); }
};

}  // namespace

CJpegImage::CJpegImage(ImageResolution res)
{
    SetResolutionValues(res.horizontal, res.vertical);
    // The tables are kept unscaled here; OpenWrite scales copies of them by m_nQuality as long as
    // m_bCustomTables is 0.
    std::memcpy(m_lumaTable, luminanceQTableSample, sizeof m_lumaTable);
    std::memcpy(m_chromaTable, chrominanceQTableSample, sizeof m_chromaTable);
    JPEGInit(1);
}

CJpegImage::~CJpegImage()
{
    // The codec and its stream must be gone before JPEGTerm, which pairs with the JPEGInit of the
    // constructor.
    DeleteCodec();
    FreeBuffers();
    JPEGTerm();
}

// Ends a running decompression while codec and stream still exist, then deletes the codec before
// the stream it was given. Cleared pointers make a second call harmless. A compression is not
// completed here: that is the work of FinishWrite.
void CJpegImage::DeleteCodec()
{
    if (m_pCodec && m_bDecoding)
        JCmpImage_EndDecompress(m_pCodec);
    m_bDecoding = false;
    if (m_pCodec)
        JCmpImage_Delete(m_pCodec);
    m_pCodec = nullptr;
    if (m_pStream)
        JStream_Delete(m_pStream);
    m_pStream = nullptr;
}

// Besides the memory, this forgets what the buffers stood for: the carried rows, the decoded
// lossless picture in m_pLine and the rows gathered for a block line but not yet coded.
void CJpegImage::FreeBuffers()
{
    m_pCarry = static_cast<uint8_t*>(MemFree(m_pCarry));
    m_pLine = static_cast<uint8_t*>(MemFree(m_pLine));
    m_carryRow[0] = m_carryRow[1] = m_carryRow[2] = -1;
    m_bLosslessDone = 0;
    m_nPending = 0;
}

// A null table leaves the stored one as it is. One table is enough to set the flag, and OpenWrite
// then scales neither of the two by m_nQuality.
void CJpegImage::SetQTables(const int16_t* luma, const int16_t* chroma)
{
    if (luma)
        std::memcpy(m_lumaTable, luma, sizeof m_lumaTable);
    if (chroma)
        std::memcpy(m_chromaTable, chroma, sizeof m_chromaTable);
    m_bCustomTables = (luma || chroma) ? 1 : 0;
}

// When reading, the flag keeps the last three block lines for bands that step back; when writing,
// it lets a band end inside a block line. The old carry is dropped, and DecodeRows allocates a new
// one when it needs it.
void CJpegImage::SetBandCarry(int flag)
{
    m_bBandCarry = flag;
    m_pCarry = static_cast<uint8_t*>(MemFree(m_pCarry));
    m_carryRow[0] = m_carryRow[1] = m_carryRow[2] = -1;
}

void CJpegImage::ApplyPreset(int index)
{
    if (index < 0 || index > 10)
        ThrowImageException(JPEGParamErr);
    const Preset& p = kPresets[index];
    m_lumaSampling[0] = p.luma[0];
    m_lumaSampling[1] = p.luma[1];
    m_chromaSampling[0] = m_chromaSampling[1] = 1;
    int16_t luma[64], chroma[64];
    std::memcpy(luma, luminanceQTableSample, sizeof luma);
    std::memcpy(chroma, chrominanceQTableSample, sizeof chroma);
    JPEGSet_QTable_Scale(luma, p.quality);
    JPEGSet_QTable_Scale(chroma, p.quality);
    // Going through SetQTables marks the tables as custom, so OpenWrite does not scale them a
    // second time.
    SetQTables(luma, chroma);
}

// Answers true only when this call opened the file. The caller closes it in that case alone, so a
// file that was already open stays open.
bool CJpegImage::EnsureOpen(CComFile* file, int mode)
{
    if (!file)
        ThrowImageException(JPEGParamErr);
    if (file->IsOpen())
        return false;
    if (mode == CComFile::modeRead)
        file->Open(mode);
    else
        file->OpenOrCreate(mode);
    return true;
}

void CJpegImage::ThrowCodecError()
{
    // Codes outside 10000 to 10058 are replaced by 10000, so a failure for which the codec left 0
    // still throws a codec error.
    int code = JPEGErrorNo();
    if (code < 10000 || code > 10058)
        code = 10000;
    ThrowImageException(code);
}

// A picture whose coded data ended early decodes to filler: it is cut, not read. (Where the
// data ran out after damage the codec decoded past, that is more of the same damage: the
// codec filled the rest with mid-grey and does not count the data as run out.)
void CJpegImage::CheckDamage()
{
    // DecodeRows calls this only when the last row has been decoded, so bands above the end of a
    // cut picture are still delivered and the error comes with the final one.
    if (m_pCodec && m_pCodec->dataRanOut)
        ThrowImageException(10054);
    NoteDamage();
}

// Only sets the flag, so damage seen in one block line stays on record while later ones decode
// cleanly.
void CJpegImage::NoteDamage()
{
    if (m_pCodec && (m_pCodec->undefinedTableUsed || m_pCodec->badCodeSeen))
        m_bDamaged = true;
}

// Vertical sampling of 2 gives 8 * 2 = 16 rows and sampling of 1 gives 8. Without a codec, or with
// maxV still 0, the answer is 8 as well.
int CJpegImage::BlockLineHeight() const
{
    return m_pCodec ? 8 * (m_pCodec->maxV ? m_pCodec->maxV : 1) : 8;
}

// Quantization tables go to fixed slots, 0 for luminance and 1 for chrominance, while the Huffman
// slots are whatever the codec hands back. Components 0 and 3 use the luminance set, 1 and 2 the
// chrominance set. The process must be set before this call when writing, because it decides about
// the AC tables.
void CJpegImage::InstallTables(const int16_t* luma, const int16_t* chroma)
{
    JPEGRegisterQTable(m_pCodec, luma, 0);
    JPEGRegisterQTable(m_pCodec, chroma, 1);
    int16_t dc0 = JPEGRegisterHTable(m_pCodec, &luminanceDCHTableSample, JHC_DC, 0);
    int16_t ac0 = JPEGRegisterHTable(m_pCodec, &luminanceACHTableSample, JHC_AC, 0);
    int16_t dc1 = JPEGRegisterHTable(m_pCodec, &chrominanceDCHTableSample, JHC_DC, 1);
    int16_t ac1 = JPEGRegisterHTable(m_pCodec, &chrominanceACHTableSample, JHC_AC, 1);
    for (int16_t c = 0; c < m_pCodec->numComponents && c < 4; ++c) {
        bool lum = c == 0 || c == 3;
        JCmpImage_SetQTable(m_pCodec, c, lum ? 0 : 1);
        // Lossless coding has no AC coefficients, so the AC slot is given as -1.
        if (m_pCodec->process == JP_Lossless)
            JCmpImage_SetHTable(m_pCodec, c, lum ? dc0 : dc1, -1);
        else
            JCmpImage_SetHTable(m_pCodec, c, lum ? dc0 : dc1, lum ? ac0 : ac1);
    }
}

void CJpegImage::ReadHeader()
{
    // Starting with a new codec lets OpenRead use this method to go back to the top of a picture
    // that is partly decoded.
    DeleteCodec();
    m_pCodec = JCmpImage_Create(JFF_JFIF);
    if (!m_pCodec)
        AfxThrowMemoryException();
    JCmpImage_SetDataFormat(m_pCodec, JDF_InterchangeImage);
    m_pStream = JStream_CreateFromComFile(m_pFile, JRead);
    if (!m_pStream)
        AfxThrowMemoryException();
    JCmpImage_SetStream(m_pCodec, m_pStream);
    // The sample tables are installed before the header is parsed, so the slots are already filled
    // when decoding starts.
    InstallTables(luminanceQTableSample, chrominanceQTableSample);
    JPEGClearError();
    // Set before the header is parsed, so that DeleteCodec also ends a decompression that fails
    // halfway through it.
    m_bDecoding = true;
    if (!JCmpImage_BeginDecompress(m_pCodec)) {
        // A valid picture of a kind the codec does not read (progressive, arithmetic coded,
        // ...) says so; every other header fault is a header that cannot be read.
        const int code = JPEGErrorNo();
        ThrowImageException(JPEGIsUnsupported(code) ? code : JPEGParamErr);
    }
    // The header call can succeed without having met a frame, and then there is no size and no
    // component to work with.
    if (!m_pCodec->frameSeen)
        ThrowImageException(JPEGParamErr);
    if (m_pCodec->process != JP_Baseline && m_pCodec->process != JP_Lossless)
        ThrowImageException(JPEGParamErr);
    // Four components (CMYK or YCCK) are valid pictures the library does not show.
    if (m_pCodec->numComponents == 4)
        ThrowImageException(NotSupportFormatErr);
    if (!JCmpImage_Prepare(m_pCodec, 0))
        ThrowCodecError();
    JColorSpace space = m_pCodec->colorSpace;
    // Colour spaces that are known but not shown get NotSupportFormatErr; anything else unexpected
    // counts as a bad header.
    if (space == JColorCMY || space == JColorFour)
        ThrowImageException(NotSupportFormatErr);
    if (space != JColorGray && space != JColorRGB && space != JColorYCbCr)
        ThrowImageException(JPEGParamErr);
    NoteDamage();
}

// Also the way back to row 0: DecodeRows calls it with the file already open, and then it stays
// open on return. Parsing again frees the line and carry buffers, so a caller that needs them must
// allocate them anew.
void CJpegImage::OpenRead(CComFile* file)
{
    bool opened = EnsureOpen(file, CComFile::modeRead);
    m_pFile = file;
    try {
        Seek(0, CComFile::seekStart);
        // A length that is already set is kept. Otherwise the picture reaches from m_nBase to the
        // end of the file: 5000 bytes with a base of 200 give 4800.
        if (m_nDataLength == 0)
            m_nDataLength = static_cast<int32_t>(file->GetLength() - m_nBase);
        FreeBuffers();
        ReadHeader();
        const ImgSize* size = JCmpImage_GetOverallSize(m_pCodec);
        m_bounds = ImageRect{0, 0, static_cast<int32_t>(size->width), static_cast<int32_t>(size->height)};
        // The size comes from the file, so it is checked here, before DecodeRows allocates buffers
        // from it. Grey counts as type 3 and colour as type 7.
        CheckDecodedPictureSize(size->width, size->height, m_pCodec->colorSpace == JColorGray ? 3 : 7);
        CheckPictureWidth(size->width, m_pCodec->colorSpace == JColorGray ? 3 : 7);
        if (m_pCodec->numComponents > 0) {
            // The file's sampling factors replace the object's own, so a later OpenWrite uses them
            // unless they are set again.
            m_lumaSampling[0] = m_pCodec->components[0].h;
            m_lumaSampling[1] = m_pCodec->components[0].v;
        }
        if (m_pCodec->numComponents > 1) {
            m_chromaSampling[0] = m_pCodec->components[1].h;
            m_chromaSampling[1] = m_pCodec->components[1].v;
        }
        const ImgResolution* r = JCmpImage_GetResolution(m_pCodec);
        // 72 dpi stands when the header gives no absolute unit. Unit 1 is dots per inch and unit 2
        // dots per centimetre: 118 per centimetre becomes 299.72, cut to 299.
        int32_t h = 72, v = 72;
        if (r->unit == 1) {
            h = r->horizontal;
            v = r->vertical;
        } else if (r->unit == 2) {
            h = static_cast<int32_t>(r->horizontal * 2.54);
            v = static_cast<int32_t>(r->vertical * 2.54);
        }
        // A density beyond what 16.16 fixed point holds is kept at its end.
        auto fixed = [](int32_t dpi) { return std::clamp<int32_t>(dpi, 0, 32767) * 65536; };
        // 32767 * 65536 = 2147418112 still fits a signed 32-bit value, which one step more would
        // not.
        m_resolution = ImageResolution{fixed(h), fixed(v)};
        int type = m_pCodec->colorSpace == JColorGray ? 3 : 7;
        if (type == 3 && m_pCodec->numComponents != 1)
            ThrowImageException(JPEGParamErr);
        if (type == 7 && m_pCodec->numComponents != 3)
            ThrowImageException(JPEGParamErr);
        PixelFormat format = PixelFormat::ForWidth(m_bounds.right, type);
        // The palette pointer is carried over into the new format. After that a grey picture
        // without a palette gets the grey ramp, and a colour picture gives its palette up.
        format.palette = m_format.palette;
        m_format = format;
        if (type == 3 && !m_format.palette)
            SetPaletteData(GrayRampPaletteData());
        else if (type == 7 && m_format.palette)
            SetPaletteData(nullptr);
        uint16_t length = 0;
        // The block is cleared when the file has none, so one from an earlier open does not
        // remain.
        const uint8_t* block = JCmpImage_GetAppMaker(m_pCodec, kApp12, &length);
        if (block && length)
            SetInfoBlock(block, length);
        else
            SetInfoBlock(nullptr, 0);
        // The codec counts from the start of the file, hence the base is added; m_nSavedPos below
        // is kept relative to the base instead.
        m_pCodec->compressedSize = m_nBase + m_nDataLength;
        m_nSavedPos = static_cast<int32_t>(JStream_Position(m_pStream) - m_nBase);
        m_bRestart = 0;
        m_nRow = 0;
        m_nMode = 1;
    } catch (...) {
        if (opened)
            file->Close();
        throw;
    }
    if (opened)
        file->Close();
}

int CJpegImage::Draw(CDC* dc, const RECT* dest, const ImageRect* src)
{
    const int drawn = CComImage::Draw(dc, dest, src);
    // Drawing may leave the decoder at any row, so the next DecodeRows is told to parse the header
    // again and begin at row 0.
    m_bRestart = 1;
    m_nRow = 0;
    return drawn;
}

void CJpegImage::ReadRows(CImageBuffer* band)
{
    // The mode tells FinishWrite to end a decompression instead of a compression.
    m_nMode = 1;
    DecodeRows(band);
}

// Wraps the buffer as a small picture one block line high and lets the codec decode into it,
// moving *row on. The buffer must hold width * components * block line height bytes: 100 RGB
// pixels at 16 rows need 4800.
void CJpegImage::DecodeBlockLine(uint8_t* out, int32_t* row)
{
    long width = m_bounds.right;
    int mh = BlockLineHeight();
    long bytes = CheckedMul(CheckedMul(width, Components()), mh);
    MemStream stream(out, bytes);
    OrgImage org(stream.s, width, mh, Components());
    int32_t first = *row;
    if (!org.org->cls->Validate(org.org, 1) || !org.org->cls->InitWrite(org.org, JP_Baseline, mh) ||
        !BaselineDecompressorOneBlockLine(m_pCodec, org.org, row, first)) {
        // TermWrite is called on the failing path too, before the exception leaves and the
        // destructors delete the image and the stream.
        org.org->cls->TermWrite(org.org);
        ThrowCodecError();
    }
    org.org->cls->TermWrite(org.org);
    NoteDamage();
}

void CJpegImage::DecodeRows(CImageBuffer* band)
{
    // A missing codec is accepted when a restart is due, because OpenRead creates one below.
    if (!m_pFile || (!m_pCodec && !m_bRestart))
        ThrowImageException(JPEGParamErr);
    BandRegion region;
    long rowBytes, width, height, startX, startY, clipWidth, clipHeight;
    GetBandGeometry(band, &region, &rowBytes, &width, &height, &startX, &startY, &clipWidth,
                    &clipHeight);
    PixelFormat format = m_format;
    format.rowBytes = static_cast<int32_t>(rowBytes);
    // The format is set before the test for an empty clip, so a band that lies outside the picture
    // still gets a valid one.
    band->SetFormat(format);
    if (clipHeight <= 0 || clipWidth <= 0)
        return;
    const ImageRect& r = region.rect;
    const int comps = Components();
    const long lineBytes = CheckedMul(m_bounds.right, comps);
    uint8_t* dst = band->GetData();
    // The target offset counts from the band's corner and the source offset from the picture's
    // left edge. With a band starting at column 40 and three components, the copy begins at byte 0
    // of the band row and byte 120 of the picture row.
    auto copyRow = [&](const uint8_t* pictureRow, long y) {
        std::memcpy(dst + (y - r.top) * rowBytes + (startX - r.left) * comps,
                    pictureRow + startX * comps, static_cast<size_t>(clipWidth * comps));
    };
    bool opened = EnsureOpen(m_pFile, CComFile::modeRead);
    try {
        if (m_bRestart) {
            OpenRead(m_pFile);
            m_nRow = 0;
            m_bRestart = 0;
        }
        long y = startY;
        const long end = startY + clipHeight;
        if (m_pCodec->process == JP_Lossless) {
            // The lossless picture is decoded whole at the first band.
            if (!m_bLosslessDone) {
                long bytes = CheckedMul(lineBytes, m_bounds.bottom);
                m_pLine = static_cast<uint8_t*>(MemFree(m_pLine));
                // At least one byte is requested, so that a null result can only mean lack of
                // memory.
                m_pLine = static_cast<uint8_t*>(MemAlloc(bytes ? bytes : 1, 1));
                if (!m_pLine)
                    AfxThrowMemoryException();
                MemStream stream(m_pLine, bytes);
                OrgImage org(stream.s, m_bounds.right, m_bounds.bottom, comps);
                int32_t row = 0;
                if (!org.org->cls->Validate(org.org, 1) ||
                    !LosslessDecompressor(m_pCodec, org.org, &row))
                    ThrowCodecError();
                // The check comes before the done flag, so a picture found to be cut is not served
                // to later bands as if it were whole.
                CheckDamage();
                m_bLosslessDone = 1;
                m_nRow = m_bounds.bottom;
            }
            for (; y < end; ++y)
                copyRow(m_pLine + y * lineBytes, y);
        } else {
            const int mh = BlockLineHeight();
            const long blockBytes = CheckedMul(lineBytes, mh);
            // Called a second time after a restart, because OpenRead frees both buffers.
            auto allocate = [&] {
                if (!m_pLine) {
                    m_pLine = static_cast<uint8_t*>(MemAlloc(blockBytes, 1));
                    if (!m_pLine)
                        AfxThrowMemoryException();
                }
                if (m_bBandCarry && !m_pCarry) {
                    // Room for three block lines, the oldest in slot 0 and the newest in slot 2.
                    // m_carryRow holds the first picture row of each slot, or -1 for an empty one.
                    m_pCarry = static_cast<uint8_t*>(MemAlloc(CheckedMul(blockBytes, 3), 1));
                    if (!m_pCarry)
                        AfxThrowMemoryException();
                    m_carryRow[0] = m_carryRow[1] = m_carryRow[2] = -1;
                }
            };
            allocate();
            // Rows before the decoding position come from the carried block lines; a band
            // that starts before them decodes again from the top.
            while (y < end && y < m_nRow) {
                int slot = -1;
                for (int s = 0; m_pCarry && s < 3; ++s)
                    if (m_carryRow[s] >= 0 && y >= m_carryRow[s] && y < m_carryRow[s] + mh)
                        slot = s;
                // With block lines of 16 and m_nRow at 64, the carry holds the lines from 16, 32
                // and 48: row 20 is row 4 of slot 0, while row 10 forces a restart. Without a
                // carry, any row above m_nRow does.
                if (slot < 0) {
                    OpenRead(m_pFile);
                    allocate();
                    // Rows copied so far are written again. OpenRead has set m_nRow to 0, so the
                    // loop below decodes from the top until it reaches the band.
                    y = startY;
                    break;
                }
                copyRow(m_pCarry + slot * blockBytes + (y - m_carryRow[slot]) * lineBytes, y);
                ++y;
            }
            while (y < end) {
                // The picture row at the top of m_pLine, saved because decoding moves m_nRow on to
                // the next block line.
                int32_t first = m_nRow;
                if (first >= m_bounds.bottom)
                    ThrowImageException(JPEGParamErr);
                DecodeBlockLine(m_pLine, &m_nRow);
                if (m_pCarry) {
                    // The oldest line drops out and the new one enters at the end. The ranges
                    // overlap, so this has to be memmove.
                    std::memmove(m_pCarry, m_pCarry + blockBytes, static_cast<size_t>(2 * blockBytes));
                    std::memcpy(m_pCarry + 2 * blockBytes, m_pLine, static_cast<size_t>(blockBytes));
                    m_carryRow[0] = m_carryRow[1];
                    m_carryRow[1] = m_carryRow[2];
                    m_carryRow[2] = first;
                }
                // Lines above the band copy nothing. For a band starting at row 40 with lines of
                // 16, those at 0 and 16 end before y, and the line at 32 delivers from its row 8
                // on.
                long last = std::min<long>(first + mh, end);
                for (; y < last; ++y)
                    if (y >= first)
                        copyRow(m_pLine + (y - first) * lineBytes, y);
                if (m_nRow >= m_bounds.bottom)
                    CheckDamage();
            }
        }
        m_nSavedPos = static_cast<int32_t>(JStream_Position(m_pStream) - m_nBase);
    } catch (...) {
        if (opened)
            m_pFile->Close();
        throw;
    }
    if (opened)
        m_pFile->Close();
}

// Takes over the palette in every case: the early parameter errors free it, and later it belongs
// to the object. On success the header has been written and WriteRows can start at row 0.
void CJpegImage::OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType,
                           const ImageResolution* res, PaletteData* palette)
{
    if (!file) {
        PaletteFree(palette);
        ThrowImageException(ImageParamErr);
    }
    if (pixelType != 3 && pixelType != 7) {
        PaletteFree(palette);
        ThrowImageException(JPEGParamErr);
    }
    bool opened = EnsureOpen(file, CComFile::modeReadWrite);
    try {
        SetPaletteData(palette);
        DeleteCodec();
        FreeBuffers();
        m_pFile = file;
        // A picture that starts its file empties it first, so that no tail of a longer old file
        // remains. With a base above 0 the bytes in front must survive, so nothing is cut.
        if (file->GetType() != CComFile::typeMemory && m_nBase == 0)
            file->SetLength(0);
        Seek(0, CComFile::seekStart);
        m_bounds = *bounds;
        long width = long(bounds->right) - bounds->left;
        long height = long(bounds->bottom) - bounds->top;
        // JPEG stores width and height in 16 bits each, which sets the limit of 65535.
        if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
            ThrowImageException(JPEGParamErr);
        PixelFormat format = PixelFormat::ForWidth(width, pixelType);
        format.palette = m_format.palette;
        m_format = format;
        m_resolution = *res;
        m_pCodec = JCmpImage_Create(m_nProcess == 1 ? JFF_JFIF : JFF_ZOPH);
        if (!m_pCodec)
            AfxThrowMemoryException();
        JCmpImage_SetDataFormat(m_pCodec, JDF_InterchangeImage);
        m_pStream = JStream_CreateFromComFile(file, JWrite);
        if (!m_pStream)
            AfxThrowMemoryException();
        JCmpImage_SetStream(m_pCodec, m_pStream);
        if (!m_bThumbnail && m_nInfoLength > 0) {
            // The record is written back before m_pInfoBlock is read, so the segment is set after
            // the update. Thumbnails carry no info block, and only the baseline process puts it
            // into a segment.
            CPictureInfoRecord record(this);
            record.SetType("KOR");
            record.WriteBack();
            if (m_nProcess == 1 &&
                !JCmpImage_SetAppMaker(m_pCodec, static_cast<const uint8_t*>(m_pInfoBlock),
                                       m_nInfoLength, kApp12))
                ThrowCodecError();
        }
        bool lossless = m_nProcess != 1;
        // Must come before InstallTables, which reads the process to decide about the AC tables.
        JCmpImage_SetProcess(m_pCodec, lossless ? JP_Lossless : JP_Baseline);
        JCmpImage_SetInterleave(m_pCodec, pixelType == 3 ? 0 : 1);
        // Restart markers let a decoder pick up again after damaged data; m_bNoRestart leaves them
        // out.
        if (!m_bNoRestart)
            JCmpImage_SetRestartIntervalRows(m_pCodec, 8);
        JCmpImage_SetIsThumbnailImage(m_pCodec, m_bThumbnail);
        // A lossless colour picture keeps its RGB samples: a colour transform would lose bits.
        JCmpImage_SetColorSpace(m_pCodec, pixelType == 3 ? JColorGray
                                          : lossless      ? JColorRGB
                                                          : JColorYCbCr);
        if (lossless)
            JCmpImage_SetPredictor(m_pCodec, 1);
        // Grey and lossless pictures are forced to 1 by 1 in this local copy, so the sampling
        // chosen for the object is not lost.
        uint8_t luma[2] = {m_lumaSampling[0], m_lumaSampling[1]};
        if (pixelType == 3 || lossless)
            luma[0] = luma[1] = 1;
        for (int16_t c = 0; c < m_pCodec->numComponents; ++c) {
            bool lum = c == 0 || c == 3;
            JSamplingFactor f = lum ? JSamplingFactor{luma[0], luma[1]}
                                    : JSamplingFactor{lossless ? uint8_t(1) : m_chromaSampling[0],
                                                      lossless ? uint8_t(1) : m_chromaSampling[1]};
            JCmpImage_SetSamplingFactor(m_pCodec, c, f);
        }
        // The object's tables stay as given, so that it can be opened for writing again.
        int16_t lumaTable[64], chromaTable[64];
        std::memcpy(lumaTable, m_lumaTable, sizeof lumaTable);
        std::memcpy(chromaTable, m_chromaTable, sizeof chromaTable);
        // Custom tables are used exactly as given; only the sample tables depend on m_nQuality.
        if (!m_bCustomTables) {
            JPEGSet_QTable_Scale(lumaTable, m_nQuality);
            JPEGSet_QTable_Scale(chromaTable, m_nQuality);
        }
        InstallTables(lumaTable, chromaTable);
        JCmpImage_SetOverallSize(m_pCodec, ImgSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
        // Unit 1 is dots per inch. The 16.16 value is cut to whole dots, so 4718592 / 65536 is
        // written as 72.
        JCmpImage_SetResolution(m_pCodec, ImgResolution{1, static_cast<uint16_t>(res->horizontal / 65536),
                                                        static_cast<uint16_t>(res->vertical / 65536)});
        // Clears an older error, so the code thrown below belongs to this start.
        JPEGClearError();
        if (!JCmpImage_Prepare(m_pCodec, 1) || !JCmpImage_BeginCompress(m_pCodec))
            ThrowCodecError();
        if (pixelType == 3 && !m_format.palette)
            SetPaletteData(GrayRampPaletteData());
        // The header leaves the buffers before the position is noted and the file may be closed.
        FlushStream();
        m_nSavedPos = static_cast<int32_t>(JStream_Position(m_pStream) - m_nBase);
        m_bRestart = 0;
        m_nRow = 0;
        m_nMode = 0;
    } catch (...) {
        if (opened)
            file->Close();
        throw;
    }
    if (opened)
        file->Close();
}

// Codes count rows of full picture width, starting at m_nRow, and moves m_nRow on. Baseline data
// is passed as one block line, lossless data as any number of rows. The cast is needed only
// because MemStream takes a writable pointer; the image is opened for reading.
void CJpegImage::EncodeRows(const uint8_t* rows, int32_t count)
{
    long width = m_bounds.right - m_bounds.left;
    long bytes = CheckedMul(CheckedMul(width, Components()), count);
    MemStream stream(const_cast<uint8_t*>(rows), bytes);
    OrgImage org(stream.s, width, count, Components());
    bool ok = org.org->cls->Validate(org.org, 1) && org.org->cls->InitRead(org.org);
    if (ok) {
        if (m_pCodec->process == JP_Lossless) {
            ok = LosslessCompressor(org.org, m_pCodec, &m_nRow) != 0;
        } else {
            int32_t row = m_nRow;
            ok = BaselineCompressorOneBlockLine(org.org, m_pCodec, &row, m_nRow) != 0;
            m_nRow = row;
        }
    }
    org.org->cls->TermRead(org.org);
    if (!ok)
        ThrowCodecError();
}

void CJpegImage::WriteRows(CImageBuffer* band)
{
    m_nMode = 0;
    if (!m_pCodec || !m_pFile || !band->GetData())
        ThrowImageException(JPEGParamErr);
    const ImageRect r = band->Region().rect;
    const long width = m_bounds.right - m_bounds.left;
    const long height = m_bounds.bottom - m_bounds.top;
    const int comps = Components();
    const long lineBytes = CheckedMul(width, comps);
    const long bandRowBytes = band->Format().rowBytes;
    // From here on rows and columns are relative to the picture's corner, as m_bounds need not
    // start at 0. Rows and columns of the band beyond the picture are cut off.
    long top = r.top - m_bounds.top;
    long bottom = std::min<long>(r.bottom - m_bounds.top, height);
    long left = r.left - m_bounds.left;
    if (top < 0 || left < 0 || r.right < r.left || bottom <= top)
        ThrowImageException(JPEGParamErr);
    long columns = std::min<long>(r.right - r.left, width - left);
    bool lossless = m_pCodec->process == JP_Lossless;
    const int mh = lossless ? 1 : BlockLineHeight();
    // Bands come top to bottom, each starting where the rows so far end; without band
    // carry every band starts on a block line.
    if (top != m_nRow + m_nPending || (!m_bBandCarry && !lossless && top % mh != 0))
        ThrowImageException(JPEGParamErr);
    bool opened = EnsureOpen(m_pFile, CComFile::modeReadWrite);
    try {
        if (lossless) {
            long rows = bottom - top;
            long bytes = CheckedMul(lineBytes, rows);
            // Lossless rows need no grouping into blocks, so the band is laid out in full picture
            // lines and coded at once.
            uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(bytes, 1));
            if (!buffer)
                AfxThrowMemoryException();
            for (long i = 0; i < rows; ++i)
                std::memcpy(buffer + i * lineBytes + left * comps, band->GetData() + i * bandRowBytes,
                            static_cast<size_t>(columns * comps));
            try {
                EncodeRows(buffer, static_cast<int32_t>(rows));
            } catch (...) {
                MemFree(buffer);
                throw;
            }
            MemFree(buffer);
            m_nRow = static_cast<int32_t>(bottom);
        } else {
            const long blockBytes = CheckedMul(lineBytes, mh);
            if (!m_pLine) {
                m_pLine = static_cast<uint8_t*>(MemAlloc(blockBytes, 1));
                if (!m_pLine)
                    AfxThrowMemoryException();
            }
            // With carry, lines of 16 and a first band of 20 rows, 16 rows are coded and 4 stay
            // pending, so the next band must start at 16 + 4 = 20.
            for (long y = top; y < bottom; ++y) {
                std::memcpy(m_pLine + m_nPending * lineBytes + left * comps,
                            band->GetData() + (y - top) * bandRowBytes, static_cast<size_t>(columns * comps));
                ++m_nPending;
                // The last line of a picture is usually short: at height 50 it is complete after
                // rows 48 and 49, since 48 + 2 reaches the height.
                bool full = m_nPending == mh || m_nRow + m_nPending == height;
                bool bandEnd = y + 1 == bottom;
                if (full || (bandEnd && !m_bBandCarry)) {
                    // The coder gets a whole block line even when fewer rows were gathered,
                    // because baseline data consists of whole blocks.
                    EncodeRows(m_pLine, mh);
                    m_nPending = 0;
                }
            }
        }
        m_nSavedPos = static_cast<int32_t>(JStream_Position(m_pStream) - m_nBase);
    } catch (...) {
        if (opened)
            m_pFile->Close();
        throw;
    }
    if (opened)
        m_pFile->Close();
}

// Ends whichever direction m_nMode names; without a codec it only resets the state. Afterwards a
// restart is due, so the next read parses the header of the finished picture from the start.
void CJpegImage::FinishWrite()
{
    if (m_pCodec) {
        bool opened = m_pFile && EnsureOpen(m_pFile, m_nMode == 0 ? CComFile::modeReadWrite
                                                                  : CComFile::modeRead);
        try {
            if (m_nMode == 0) {
                if (!JCmpImage_EndCompress(m_pCodec))
                    ThrowCodecError();
                // Flushed before writeFailed is looked at, so that a failure of these last bytes
                // is noticed as well.
                FlushStream();
                // A write the codec saw fail leaves the picture incomplete: never a success.
                if (m_pStream && m_pStream->writeFailed)
                    AfxThrowFileException(m_pStream->writeCause, long(m_pStream->writeOsError),
                                          m_pFile->GetName());
                // A memory stream is made larger than the picture: the picture ends where
                // writing ended, not at the end of the block.
                const long end = m_pFile->GetType() == CComFile::typeMemory ? m_pFile->Tell()
                                                                            : m_pFile->GetLength();
                m_nDataLength = static_cast<int32_t>(end - m_nBase);
                // The codec is kept after the end of writing, because the thumbnail and segment
                // methods below still need its header offsets.
                m_pCodec->compressedSize = m_nBase + m_nDataLength;
            } else if (m_bDecoding) {
                JCmpImage_EndDecompress(m_pCodec);
                m_bDecoding = false;
            }
            m_nSavedPos = 0;
            Seek(0, CComFile::seekStart);
        } catch (...) {
            if (opened)
                m_pFile->Close();
            // After a failure the gathered rows are worthless, and a later read has to begin again
            // at the header.
            FreeBuffers();
            m_bRestart = 1;
            throw;
        }
        if (opened)
            m_pFile->Close();
    }
    FreeBuffers();
    m_bRestart = 1;
    m_nRow = 0;
}

// Without a codec only the length is set, to 0; the other outputs keep what the caller had in
// them.
const uint8_t* CJpegImage::GetThumbnail(int32_t* length, uint8_t* kind, uint8_t* width,
                                        uint8_t* height, uint8_t** palette)
{
    if (!m_pCodec) {
        *length = 0;
        return nullptr;
    }
    return JCmpImage_GetThumbnail(m_pCodec, length, kind, width, height, palette);
}

int32_t CJpegImage::GetThumbnailOffset(int32_t* length, uint8_t* kind, uint8_t* width,
                                       uint8_t* height, uint8_t** palette)
{
    if (!m_pCodec) {
        *length = 0;
        return 0;
    }
    int32_t at = JCmpImage_GetThumbnailOffset(m_pCodec, length, kind, width, height, palette);
    // A found offset is made relative to the picture: 220 in a file with a base of 200 becomes 20.
    // Zero or a negative answer is passed on unchanged.
    return at > 0 ? at - m_nBase : at;
}

bool CJpegImage::HasHeader() const { return m_pCodec && m_pCodec->insertionOffset > 0; }

long CJpegImage::GetPicLenBase() const
{
    if (!m_pCodec)
        return m_nDataLength;
    // The length without what precedes the tables: with 5000 bytes, a base of 200 and tables at
    // 700, 4500 remain.
    return m_nDataLength - (m_pCodec->tablesOffset - m_nBase);
}

// Does nothing without a known insertion point or for a negative length, so a caller cannot tell
// from the return that no thumbnail went in.
void CJpegImage::InsertThumbnail(const uint8_t* data, int32_t length, uint8_t kind, uint8_t width,
                                 uint8_t height)
{
    if (!HasHeader() || length < 0)
        return;
    bool opened = EnsureOpen(m_pFile, CComFile::modeReadWrite);
    try {
        // The codec needs the current end of the picture before it moves data, and it is given the
        // new one after the insertion.
        m_pCodec->compressedSize = m_nBase + m_nDataLength;
        JPEGClearError();
        int32_t t = JCmpImage_ForceToWriiteThumbnail(m_pCodec, data, static_cast<uint32_t>(length),
                                                     kind, width, height, nullptr);
        // Success is a positive number of added bytes. If the codec left no code of its own above
        // 10000, JPEGParamErr is thrown.
        if (t <= 0)
            ThrowImageException(JPEGErrorNo() > 10000 ? JPEGErrorNo() : JPEGParamErr);
        m_nDataLength += t;
        m_pCodec->compressedSize = m_nBase + m_nDataLength;
    } catch (...) {
        if (opened)
            m_pFile->Close();
        throw;
    }
    if (opened)
        m_pFile->Close();
}

// Works like InsertThumbnail: silent without an insertion point, and the added bytes lengthen the
// picture, so several segments can be inserted one after another.
void CJpegImage::InsertAppSegment(const uint8_t* data, uint16_t length, uint16_t marker)
{
    if (!HasHeader())
        return;
    bool opened = EnsureOpen(m_pFile, CComFile::modeReadWrite);
    try {
        m_pCodec->compressedSize = m_nBase + m_nDataLength;
        JPEGClearError();
        int32_t t = JCmpImage_ForceToWriiteAppXXMarker(m_pCodec, data, length, marker);
        if (t <= 0)
            ThrowImageException(JPEGErrorNo() > 10000 ? JPEGErrorNo() : JPEGParamErr);
        m_nDataLength += t;
        m_pCodec->compressedSize = m_nBase + m_nDataLength;
    } catch (...) {
        if (opened)
            m_pFile->Close();
        throw;
    }
    if (opened)
        m_pFile->Close();
}

// Answers false, without throwing a codec error, when there is no codec or the codec did not make
// the change; the caller has to look at the result.
bool CJpegImage::ReplaceAppSegment(const uint8_t* data, uint16_t length, uint16_t marker)
{
    if (!m_pCodec)
        return false;
    bool opened = EnsureOpen(m_pFile, CComFile::modeReadWrite);
    bool done = false;
    try {
        m_pCodec->compressedSize = m_nBase + m_nDataLength;
        int16_t change = 0;
        done = JCmpImage_ChangeAndWriteAppMaker(m_pCodec, data, length, marker, &change) != 0;
        if (done) {
            // The change is signed: a segment that becomes 12 bytes shorter gives -12, and the
            // recorded length shrinks with it.
            m_nDataLength += change;
            m_pCodec->compressedSize = m_nBase + m_nDataLength;
            // The codec moves the tail down; the bytes left behind the new end go.
            if (change < 0)
                m_pFile->SetLength(m_nBase + m_nDataLength);
        }
    } catch (...) {
        if (opened)
            m_pFile->Close();
        throw;
    }
    if (opened)
        m_pFile->Close();
    return done;
}
