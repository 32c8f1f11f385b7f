/*
 * Carries out picture jobs such as scaling, flipping, cropping, turning, toning and thumbnailing.
 * Setters fix the geometry in m_outBounds and m_content first, because the pixel loops size their
 * work from the output image's bounds. A loop reads a piece of the source into a buffer, changes
 * it there, writes it to the output and notifies the observers, counting one progress step after
 * the read and one after the write. All loops end in the same order: FinishWrite on the output,
 * then on the source, NotifyEnd, and the streams' Finish. The thumbnail job instead relies on the
 * base loop and then stores the result in the source's own file, undoing a TIFF append that
 * failed.
 */
#include "Image/CConversionJobs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Image/CComImage.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/ImageErrors.h"
#include "Image/MemBlock.h"
#include "Image/PixelType.h"
#include "Processing/CRotator.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

// ---- convert and scale ----------------------------------------------------------------------

CConvertJob::CConvertJob(CComImage* source, CComFile* stream) : CImageJob(source, stream) { PromotePixelType(); }

// Takes the same two steps as the constructor, so a job set up again for another source has its
// pixel type promoted like a new one.
void CConvertJob::Init(CComImage* source, CComFile* stream)
{
    CImageJob::Init(source, stream);
    PromotePixelType();
}

// Output and content are the same rectangle, so the picture fills the output without margins and
// its shape may change.
void CScaleJob::SetDestRect(const ImageRect* r)
{
    m_outBounds = *r;
    m_content = *r;
}

void CScaleJob::SetFramedSize(const ImageRect* frame, int maxWidth, int maxHeight)
{
    // The output takes the whole frame while the content is only the fitted picture; the
    // difference between the two becomes the margins.
    m_outBounds = *frame;
    m_pSource->GetBounds(&m_content);
    FitRectInto(&m_content, maxWidth, maxHeight);
}

void CScaleJob::FitInto(int maxWidth, int maxHeight)
{
    // FitRectInto works in place, so the rectangle has to hold the source's own bounds before the
    // call.
    m_pSource->GetBounds(&m_outBounds);
    FitRectInto(&m_outBounds, maxWidth, maxHeight);
    m_content = m_outBounds;
}

// ---- flip, crop, quarter turn ---------------------------------------------------------------

namespace {
// Converts the band to the output's pixel type (the same type leaves it as it is).
void ToOutputType(CImageBuffer& band, const PixelFormat& df, int mode)
{
    PixelFormat target = df;
    // The row length is worked out from the band's width, since df describes the whole output and
    // a band can be narrower. The max keeps an inverted region from giving a negative width.
    target.rowBytes = PixelTypeRowBytes(std::max(band.Region().Width(), 0), df.type);
    // Type 5 pixels are palette indexes: with equal types but different palettes the same index
    // would show another colour, so the band still has to be converted.
    if (band.Format().type != df.type || (df.type == 5 && !PaletteEqual(band.Format().palette, df.palette)))
        band.ConvertPixelType(target, mode);
}
}

void CFlipJob::Convert(CComImage* src, CComImage* dst)
{
    ImageRect sb, db;
    src->GetBounds(&sb);
    dst->GetBounds(&db);
    const int W = int(sb.Width()), H = int(sb.Height());
    CImageBuffer band(BandRegion{W, H, sb});
    int bandH = GetBandHeight(src, dst, &sb, &db);
    BeginProgress(2 * int(db.Height()));
    PixelFormat df;
    dst->GetPixelFormat(&df);
    CBandLoopStreams streams(src, dst, false);
    for (int row = 0; row < H;) {
        // The last band is cut to the rows that are left: with H = 100 and bands of 30 the fourth
        // covers only 10 rows.
        if (row + bandH > H)
            bandH = H - row;
        if (m_bVertical) {
            // For a vertical flip the source is read from the bottom up while the output is still
            // written from the top down. With H = 100 and bandH = 30 the first pass reads rows 70
            // to 100 and writes them as 0 to 30; the last reads 0 to 10 and writes 90 to 100. Flip
            // then reverses the rows inside the band.
            band.SetRegion(BandRegion{W, H, ImageRect{sb.left, H - row - bandH, sb.right, H - row}});
            src->ReadRows(&band);
            // Only the band's position changes here. Its size is the same as for the read, so the
            // pixels already in the buffer now count as the output rows starting at row.
            band.SetRegion(BandRegion{W, H, ImageRect{sb.left, row, sb.right, row + bandH}});
        } else {
            band.SetRegion(BandRegion{W, H, ImageRect{sb.left, row, sb.right, row + bandH}});
            src->ReadRows(&band);
        }
        // Half of this band's share: for the first band of 30 rows this reports 30, and the call
        // after the write reports 60.
        ReportProgress(2 * row + bandH);
        ToOutputType(band, df, m_nHalftoneMode);
        band.Flip(m_bHorizontal, m_bVertical);
        dst->WriteRows(&band);
        NotifyBand(&band);
        row += bandH;
        ReportProgress(2 * row);
    }
    dst->FinishWrite();
    src->FinishWrite();
    NotifyEnd();
    streams.Finish();
    EndProgress();
}

void CCropJob::SetCropRect(const ImageRect* r)
{
    // m_crop stays in source coordinates while the output starts at 0,0. A crop from 10,20 to
    // 110,70 gives an output of 100 x 50.
    m_crop = *r;
    m_outBounds = ImageRect{0, 0, int32_t(r->Width()), int32_t(r->Height())};
    m_content = m_outBounds;
}

void CCropJob::Convert(CComImage* src, CComImage* dst)
{
    ImageRect sb, db;
    src->GetBounds(&sb);
    dst->GetBounds(&db);
    const int W = int(sb.Width()), H = int(sb.Height());
    const int outW = int(db.Width()), outH = int(db.Height());
    CImageBuffer band(BandRegion{W, H, sb});
    int bandH = GetBandHeight(src, dst, &sb, &db);
    BeginProgress(2 * outH);
    PixelFormat df;
    dst->GetPixelFormat(&df);
    CBandLoopStreams streams(src, dst, false);
    // The loop counts output rows; m_crop.top is added only for reading, so source rows outside
    // the crop are not asked for.
    for (int row = 0; row < outH;) {
        if (row + bandH > outH)
            bandH = outH - row;
        band.SetRegion(BandRegion{W, H, ImageRect{m_crop.left, m_crop.top + row, m_crop.right, m_crop.top + row + bandH}});
        src->ReadRows(&band);
        ReportProgress(2 * row + bandH);
        // Moves the band from source to output coordinates after the read. Width and height stay
        // those of the crop, so the pixels keep their place in the buffer. This must come before
        // WriteRows, which would otherwise get the source position.
        band.SetRegion(BandRegion{outW, outH, ImageRect{db.left, row, db.left + int32_t(m_crop.Width()), row + bandH}});
        ToOutputType(band, df, m_nHalftoneMode);
        dst->WriteRows(&band);
        NotifyBand(&band);
        row += bandH;
        ReportProgress(2 * row);
    }
    dst->FinishWrite();
    src->FinishWrite();
    NotifyEnd();
    streams.Finish();
    EndProgress();
}

CQuarterTurnJob::CQuarterTurnJob(CComImage* source, CComFile* stream) : CImageJob(source, stream)
{
    ImageRect b;
    source->GetBounds(&b);
    // The axes change places: a 640 x 480 source gives an output 480 wide and 640 high.
    m_outBounds = ImageRect{b.top, b.left, b.bottom, b.right};
    m_content = m_outBounds;
}

// Reads the source in upright strips w columns wide, as each strip becomes w whole output rows
// once turned. The output can thus be written from top to bottom without holding the whole
// picture.
void CQuarterTurnJob::Convert(CComImage* src, CComImage* dst)
{
    ImageRect sb, db;
    src->GetBounds(&sb);
    dst->GetBounds(&db);
    const int W = int(sb.Width()), H = int(sb.Height());
    // The band height counts output rows, which are source columns here, hence its use as a strip
    // width.
    int w = GetBandHeight(src, dst, &sb, &db);
    BeginProgress(2 * W);
    PixelFormat sf, df;
    src->GetPixelFormat(&sf);
    dst->GetPixelFormat(&df);
    CBandLoopStreams streams(src, dst, false, false);
    std::unique_ptr<CImageBuffer> band;
    for (int col = 0; col < W;) {
        if (col + w > W)
            w = W - col;
        // Turning clockwise makes the leftmost source column the top output row, so strips go from
        // left to right; the other way round they start at the right edge. With W = 640 and w =
        // 100, the first counter-clockwise strip is columns 540 to 640 and the last, cut to 40, is
        // 0 to 40.
        const BandRegion region{W, H,
                                m_bClockwise ? ImageRect{col, sb.top, col + w, sb.bottom}
                                             : ImageRect{W - col - w, sb.top, W - col, sb.bottom}};
        if (!band) {
            band = std::make_unique<CImageBuffer>(region);
            // A probe that the turned copy fits, and the whole source file in the buffer: every
            // strip reads every source row. Shortage here only costs speed.
            try {
                PixelFormat f = sf;
                f.rowBytes = PixelTypeRowBytes(w, sf.type);
                band->SetFormat(f);
                {
                    // The probe is freed at the closing brace, before the source is buffered. If
                    // it cannot be allocated, BufferSource is skipped and that memory stays
                    // available for the turning itself.
                    CImageBuffer probe(region);
                    probe.SetFormat(f);
                }
                streams.BufferSource();
            } catch (CException* e) {
                e->Delete();
            }
        }
        // Needed on each pass, as the turn leaves the band describing output rows instead of a
        // source strip.
        band->SetRegion(region);
        src->ReadRows(band.get());
        ReportProgress(2 * col + w);
        if (sf.type != df.type)
            ToOutputType(*band, df, m_nHalftoneMode);
        // No SetRegion follows before WriteRows, so the turn has to move the band's region into
        // output coordinates along with the pixels.
        band->QuarterTurn(m_bClockwise);
        dst->WriteRows(band.get());
        NotifyBand(band.get());
        col += w;
        ReportProgress(2 * col);
    }
    dst->FinishWrite();
    src->FinishWrite();
    NotifyEnd();
    streams.Finish();
    EndProgress();
}

// ---- colour tone ----------------------------------------------------------------------------

namespace {
// Indexed by preset - 1, step and channel. The row for step 0 is all 1.0 in each preset and so
// leaves colours unchanged; by step 16 preset 1 lowers blue most, preset 2 raises all three
// channels and preset 3 raises blue while lowering red and green.
const double kTonePresets[3][17][3] = {
    {{1.0, 1.0, 1.0},
     {1.0002093, 0.995088, 0.98488},
     {1.0004186, 0.990176, 0.96976},
     {1.0006279, 0.985263, 0.954639},
     {1.0008372, 0.980351, 0.939519},
     {1.0019883, 0.973182, 0.933026},
     {1.0031394, 0.966012, 0.926533},
     {1.0042905, 0.958842, 0.920039},
     {1.0054416, 0.951672, 0.913546},
     {1.0023022, 0.945321, 0.909715},
     {0.9991628, 0.93897, 0.905883},
     {0.9960234, 0.932619, 0.902051},
     {0.9928841, 0.926268, 0.89822},
     {0.9905295, 0.917287, 0.890877},
     {0.988175, 0.908306, 0.883535},
     {0.9858204, 0.899325, 0.876193},
     {0.9834659, 0.890344, 0.868851}},
    {{1.0, 1.0, 1.0},
     {1.00478825, 1.020174, 1.016901},
     {1.00957651, 1.040348, 1.033802},
     {1.01596084, 1.054614, 1.042622},
     {1.02234518, 1.068881, 1.051442},
     {1.02000426, 1.084987, 1.066389},
     {1.01766333, 1.101092, 1.081335},
     {1.01723771, 1.112127, 1.11614},
     {1.01681209, 1.123161, 1.150945},
     {1.01781209, 1.130859, 1.160345},
     {1.01881209, 1.138557, 1.169745},
     {1.01981209, 1.146255, 1.179145},
     {1.02081209, 1.153953, 1.188545},
     {1.02181209, 1.161651, 1.197945},
     {1.02281209, 1.169349, 1.207345},
     {1.02381209, 1.177047, 1.216745},
     {1.02521813, 1.184741, 1.226418}},
    {{1.0, 1.0, 1.0},
     {0.99266, 0.99421, 1.013281},
     {0.98532, 0.98842, 1.026562},
     {0.97798, 0.98263, 1.039843},
     {0.97064, 0.97684, 1.053124},
     {0.9633, 0.97105, 1.066405},
     {0.95596, 0.96526, 1.079686},
     {0.94862, 0.95947, 1.092967},
     {0.94128, 0.95368, 1.106248},
     {0.9339844, 0.947899, 1.119532},
     {0.9266444, 0.942109, 1.132813},
     {0.9193044, 0.936319, 1.146094},
     {0.9119644, 0.930529, 1.159375},
     {0.9046244, 0.924739, 1.172656},
     {0.8972844, 0.918949, 1.185937},
     {0.8899444, 0.913159, 1.199218},
     {0.8826044, 0.907369, 1.212499}},
};
}

void GetToneCurveTable(int preset, double out[17][3])
{
    // The size is taken from the constant table because the parameter out is really a pointer,
    // whose sizeof would not be that of the 17 x 3 array.
    if (preset >= 1 && preset <= 3)
        std::memcpy(out, kTonePresets[preset - 1], sizeof kTonePresets[0]);
}

CToneJob::~CToneJob() { MemFree(m_pTable); }

void CToneJob::SetTone(int preset, int step, const ImageRect* rect)
{
    // Checked before anything is changed. GetToneCurveTable leaves its output untouched for
    // another preset, so curve would be read uninitialised, and step indexes its 17 rows directly.
    if (preset < 1 || preset > 3 || step < 0 || step > 16)
        ThrowImageException(ImageParamErr);
    if (rect)
        m_toneRect = *rect;
    else
        m_pSource->GetBounds(&m_toneRect);
    double curve[17][3];
    GetToneCurveTable(preset, curve);
    // 256 input values times three channels, stored as red, green and blue side by side, so value
    // i of channel c is found at 3 * i + c.
    auto* table = static_cast<uint8_t*>(MemAlloc(768));
    if (!table)
        AfxThrowMemoryException();
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            // The product is cut to a whole number and capped at 255. With preset 3 at step 16,
            // blue 200 gives 242.4998 and becomes 242, while blue 220 gives about 266.7 and
            // becomes 255.
            const int v = int(i * curve[step][c]);
            table[3 * i + c] = uint8_t(v >= 255 ? 255 : v);
        }
    // The old table is released only once the new one is filled, so a failed allocation above
    // leaves m_pTable pointing at a usable table.
    MemFree(m_pTable);
    m_pTable = table;
}

void CToneJob::Convert(CComImage* src, CComImage* dst)
{
    ImageRect sb, db;
    src->GetBounds(&sb);
    dst->GetBounds(&db);
    const int W = int(sb.Width()), H = int(sb.Height());
    CImageBuffer band(BandRegion{W, H, sb});
    int bandH = GetBandHeight(src, dst, &sb, &db);
    BeginProgress(2 * int(db.Height()));
    PixelFormat df;
    dst->GetPixelFormat(&df);
    CBandLoopStreams streams(src, dst, false);
    for (int row = 0; row < H;) {
        if (row + bandH > H)
            bandH = H - row;
        band.SetRegion(BandRegion{W, H, ImageRect{sb.left, row, sb.right, row + bandH}});
        src->ReadRows(&band);
        ReportProgress(2 * row + bandH);
        // Conversion comes first, so the tone factors act on pixels in the output's type. The band
        // keeps its picture coordinates, against which m_toneRect is measured.
        ToOutputType(band, df, m_nHalftoneMode);
        // Without SetTone there is no table: the picture is copied as it is.
        band.ApplyToneTable(m_toneRect, m_pTable);
        dst->WriteRows(&band);
        NotifyBand(&band);
        row += bandH;
        ReportProgress(2 * row);
    }
    dst->FinishWrite();
    src->FinishWrite();
    NotifyEnd();
    streams.Finish();
    EndProgress();
}

// ---- free-angle rotation --------------------------------------------------------------------

int CRotateJob::GetTileSize(CComImage*, CComImage*, const ImageRect*, const ImageRect*) { return 256; }

// Sets the output bounds only. The rotation loop takes its size from the output image and does not
// use m_content.
void CRotateJob::SetAngle(double radians)
{
    m_dAngle = radians;
    ImageRect b;
    m_pSource->GetBounds(&b);
    IntRect out;
    GetRotatedBounds(IntRect(b), radians, out);
    m_outBounds = out.ToImageRect();
}

// Rows are limited to those the two regions share, but columns are not: the tile's region has to
// lie within the strip from left to right. Convert ensures this by trimming the tile's region
// before the call.
void CopyTileToStrip(const CImageBuffer* tile, CImageBuffer* strip)
{
    const PixelFormat& tf = tile->Format();
    const PixelFormat& sf = strip->Format();
    const ImageRect& t = tile->Region().rect;
    const ImageRect& s = strip->Region().rect;
    const int width = t.right - t.left;
    if (width <= 0 || !tile->GetData() || !strip->GetData())
        return;
    const int top = std::max(t.top, s.top), bottom = std::min(t.bottom, s.bottom);
    // Type 1 packs eight pixels into a byte, so whole bytes are copied and the tile has to start a
    // multiple of 8 pixels into the strip. Tiles of 256 do: the third starts at pixel 512, byte
    // 64, and a width of 88 takes 11 bytes.
    if (tf.type == 1) {
        const size_t bytes = size_t(width + 7) / 8;
        for (int y = top; y < bottom; ++y)
            std::memcpy(strip->GetData() + size_t(y - s.top) * sf.rowBytes + size_t(t.left - s.left) / 8,
                        tile->GetData() + size_t(y - t.top) * tf.rowBytes, bytes);
        return;
    }
    // pixelStep leads from pixel to pixel and sampleStep from one sample of a pixel to the next.
    // Using each buffer's own steps lets tile and strip arrange their samples differently.
    const int planes = PixelTypeSamplesPerPixel(tf.type);
    for (int p = 0; p < planes; ++p)
        for (int y = top; y < bottom; ++y) {
            const uint8_t* in = tile->GetData() + size_t(y - t.top) * tf.rowBytes + size_t(p) * tf.sampleStep;
            uint8_t* out = strip->GetData() + size_t(y - s.top) * sf.rowBytes + size_t(t.left - s.left) * sf.pixelStep +
                           size_t(p) * sf.sampleStep;
            for (int x = 0; x < width; ++x)
                out[size_t(x) * sf.pixelStep] = in[size_t(x) * tf.pixelStep];
        }
}

// Works backwards from the output: for each output tile the rotator names the source area it
// needs, that area is read and turned into the tile, and the tiles of one row are gathered in a
// strip. The strip is written when its row of tiles is complete, so the output still receives its
// rows in order.
void CRotateJob::Convert(CComImage* src, CComImage* dst)
{
    ImageRect sb, db;
    src->GetBounds(&sb);
    dst->GetBounds(&db);
    const int srcW = int(sb.Width()), srcH = int(sb.Height());
    const int dstW = int(db.Width()), dstH = int(db.Height());
    CImageBuffer srcBand(BandRegion{srcW, srcH, sb});
    CImageBuffer tile(BandRegion{dstW, dstH, db});
    CImageBuffer strip(BandRegion{dstW, dstH, ImageRect{db.left, db.top, db.left + dstW, db.bottom}});
    const int t = GetTileSize(src, dst, &sb, &db);
    // Rounded up so that a partial tile counts: an output 600 wide with tiles of 256 has (600 +
    // 255) / 256 = 3 across.
    const int tilesX = (dstW + t - 1) / t, tilesY = (dstH + t - 1) / t;
    BeginProgress(2 * tilesX * tilesY);
    CBandLoopStreams streams(src, dst, true);
    std::unique_ptr<CRotator> rotator(new (std::nothrow) CRotator(IntRect(sb), m_dAngle));
    if (!rotator)
        AfxThrowMemoryException();
    // Frees the rotator's buffer when an exception leaves the loop. It is declared after rotator
    // and so is destroyed first, while the pointer is still valid. On the normal path FreeBuffer
    // has already run by then, so it has to bear a second call.
    struct FreeOnExit {
        CRotator* r;
        ~FreeOnExit() { r->FreeBuffer(); }
    } freeOnExit{rotator.get()};
    PixelFormat sf, df;
    src->GetPixelFormat(&sf);
    dst->GetPixelFormat(&df);
    // The type used to size the tile's rows: types 1 and 5 are given the row length of types 3 and
    // 7, the others their own.
    const int work = sf.type == 1 ? 3 : sf.type == 5 ? 7 : sf.type;
    int n = 0;
    for (int ty = 0; ty < dstH; ty += t) {
        const int th = std::min(t, dstH - ty);
        strip.SetRegion(BandRegion{dstW, dstH, ImageRect{db.left, ty, db.left + dstW, ty + th}});
        PixelFormat stripFormat = df;
        stripFormat.rowBytes = PixelTypeRowBytes(dstW, df.type);
        strip.SetFormat(stripFormat);
        for (int tx = 0; tx < dstW; tx += t) {
            const int tw = std::min(t, dstW - tx);
            // The full tile size is used even at the right and bottom edges, so each tile is
            // turned alike. In an output 600 wide the third tile is worked as 512 to 768 and
            // trimmed to 512 to 600 before it is copied.
            const IntRect full(tx, ty, tx + t, ty + t);
            IntRect need, area;
            // need is the source area that is read for this tile; area only helps to size the work
            // buffer.
            rotator->GetDestRectRounded(full, need);
            rotator->GetDestRect(full, area);
            const BandRegion srcRegion{srcW, srcH, need.ToImageRect()};
            srcBand.SetRegion(srcRegion);
            // The work area holds the rotator's work, the tile and the source area.
            const int ww = std::max({area.right, t, need.right - need.left});
            const int wh = std::max({area.bottom, t, need.bottom - need.top});
            tile.SetRegion(BandRegion{dstW, dstH, ImageRect{0, 0, ww, wh}});
            PixelFormat tf = df;
            tf.rowBytes = PixelTypeRowBytes(ww, work);
            // The format is set while the region still spans the whole work area, so the buffer is
            // sized for that. Only afterwards is the region changed to the tile's real place in
            // the output.
            tile.SetFormat(tf);
            const BandRegion tileRegion{dstW, dstH, full.ToImageRect()};
            tile.SetRegion(tileRegion);
            src->ReadRows(&srcBand);
            ReportProgress(++n);
            TransformBand(RotateBandCallback, rotator.get(), 1, src, dst, &srcBand, &tile, srcRegion, tileRegion,
                          m_nHalftoneMode);
            // Cuts the region to the part inside the output. Without this, CopyTileToStrip would
            // copy columns beyond the end of the strip's rows at the right edge.
            tile.SetRegion(BandRegion{dstW, dstH, ImageRect{tx, ty, tx + tw, ty + th}});
            CopyTileToStrip(&tile, &strip);
            NotifyBand(&tile);
            ReportProgress(++n);
        }
        dst->WriteRows(&strip);
    }
    streams.EndCarries();
    rotator->FreeBuffer();
    dst->FinishWrite();
    src->FinishWrite();
    NotifyEnd();
    streams.Finish();
    EndProgress();
}

// ---- thumbnail ------------------------------------------------------------------------------

#include "Image/CComFile.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CTiffIfd.h"
#include "Image/CTiffImage.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"

#include <vector>

namespace {
// Keeps a copy of every row written into the thumbnail, so that it can be coded again.
class CKeptRowsObserver : public CBandObserver {
public:
    // Sets aside one buffer for the whole thumbnail in the output's pixel type, with a row length
    // worked out from the width alone.
    void Begin(CComImage* output) override
    {
        CBandObserver::Begin(output);
        ImageRect b;
        output->GetBounds(&b);
        PixelFormat f;
        output->GetPixelFormat(&f);
        f = PixelFormat::ForWidth(b.Width(), f.type);
        m_rows = std::make_unique<CImageBuffer>(BandRegion{int32_t(b.Width()), int32_t(b.Height()), b});
        m_rows->SetFormat(f);
    }
    void AddBand(CImageBuffer* band) override
    {
        uint8_t* to = m_rows ? m_rows->GetData() : nullptr;
        const uint8_t* from = band->GetData();
        if (!to || !from)
            return;
        const ImageRect& whole = m_rows->Region().rect;
        const ImageRect& r = band->Region().rect;
        const long step = band->Format().pixelStep;
        // The rows are copied as raw bytes, so a band with another type or pixel spacing is
        // skipped.
        if (band->Format().type != m_rows->Format().type || step != m_rows->Format().pixelStep)
            return;
        const long left = std::max<long>(r.left, whole.left), right = std::min<long>(r.right, whole.right);
        // Copies just the area that band and thumbnail share. The left < right test stops a band
        // lying wholly to one side, whose negative width would turn into a huge size_t.
        for (long y = std::max<long>(r.top, whole.top); y < std::min<long>(r.bottom, whole.bottom) && left < right; ++y)
            std::memcpy(to + (y - whole.top) * m_rows->Format().rowBytes + (left - whole.left) * step,
                        from + (y - r.top) * band->Format().rowBytes + (left - r.left) * step,
                        size_t((right - left) * step));
    }
    // The rows have to outlive the band loop, because CodeWithinReserve reads them after it has
    // ended.
    void End() override {}
    CImageBuffer* Rows() const { return m_rows.get(); }

private:
    std::unique_ptr<CImageBuffer> m_rows;
};
}

CThumbnailJob::CThumbnailJob(CComImage* source, CComFile* stream) : CImageJob(source, stream)
{
    PromotePixelType();
    // The output made while the base was being built carries no information block either.
    if (m_pOutput)
        m_pOutput->SetInfoBlock(nullptr, 0);
}

void CThumbnailJob::Init(CComImage* source, CComFile* stream)
{
    CImageJob::Init(source, stream);
    // Forgets the observer of an earlier run; OpenOutput sets the pointer again only when a
    // reserve calls for it.
    m_pKeptRows = nullptr;
    PromotePixelType();
}

void CThumbnailJob::FitInto(int maxWidth, int maxHeight)
{
    m_pSource->GetBounds(&m_outBounds);
    FitRectInto(&m_outBounds, maxWidth, maxHeight);
    m_content = m_outBounds;
}

// Takes the size as given, without keeping the source's shape.
void CThumbnailJob::SetSize(int width, int height)
{
    m_outBounds = ImageRect{0, 0, width, height};
    m_content = m_outBounds;
}

void CThumbnailJob::SetFramedSize(const ImageRect* frame, int maxWidth, int maxHeight)
{
    m_outBounds = *frame;
    m_pSource->GetBounds(&m_content);
    FitRectInto(&m_content, maxWidth, maxHeight);
}

// Both sides have to be TIFF, since the thumbnail becomes a further directory of the source file.
// When neither this nor JpegCase holds, Convert leaves the thumbnail in the output and does not
// touch the source.
bool CThumbnailJob::TiffCase() const
{
    return m_nOutputFormat == ImageFormatTiff && m_pSource->GetFormat() == ImageFormatTiff;
}

bool CThumbnailJob::JpegCase() const
{
    return m_nOutputFormat == ImageFormatJpeg && IsJpegFamily(m_pSource->GetFormat());
}

void CThumbnailJob::OpenOutput()
{
    CMemoryFile* made = nullptr;
    try {
        if (m_pSource->GetFormat() == ImageFormatX3K) {
            // Overrides any size set earlier for this format. 768 x 576 fitted into 80 x 60 gives
            // exactly 80 x 60, as both have the shape 4:3.
            m_outBounds.right = 768;
            m_outBounds.bottom = 576;
            FitRectInto(&m_outBounds, 80, 60);
            m_content = m_outBounds;
        }
        const int type = OutputPixelType();
        if (TiffCase()) {
            auto* source = static_cast<CTiffImage*>(m_pSource);
            auto* out = static_cast<CTiffImage*>(m_pOutput);
            const long end = source->LinkNextIfdAtEnd();
            // From here on a value of 0 or more tells Run that the file has to be cut back if
            // something fails.
            m_nTiffEnd = end;
            m_nReplacedLink = source->ReplacedNextIfd();
            out->SetIfdPosition(end, 1);
            // Later pages stay reachable behind the thumbnail.
            out->SetNextIfdForWrite(m_nReplacedLink);
        }
        if (JpegCase()) {
            // The JPEG thumbnail is first coded into memory, because its final length has to be
            // known before it is inserted into the source file.
            made = CreateImageMemoryFileOrThrow(m_pSource, &m_outBounds);
            m_pStream = made;
            auto* out = static_cast<CJpegImage*>(m_pOutput);
            out->SetThumbnailFlag(1);
            out->SetNoRestart(1);
            out->SetQuality(30);
            // A reserved length is never passed: the rows are kept for coding them again.
            if (m_nReserve > 0 && ObserverCount() < kObservers) {
                // If no observer place is free, no rows are kept, and a thumbnail longer than the
                // reserve is then refused instead of being coded again.
                auto* kept = new (std::nothrow) CKeptRowsObserver;
                if (!kept)
                    AfxThrowMemoryException();
                // Has to be added before NotifyBegin below, whose Begin call allocates the buffer
                // for the rows.
                AddObserver(kept);
                m_pKeptRows = kept;
            }
        }
        // Without a stream of its own the output is written into the source's file, which is how
        // the TIFF directory gets there.
        CComFile* stream = m_pStream ? m_pStream : m_pSource->GetFile();
        if (!stream)
            ThrowImageException(ImageParamErr);
        PixelFormat sf;
        m_pSource->GetPixelFormat(&sf);
        PaletteData* palette = ChooseOutputPalette(sf.type, type, sf.palette);
        // While OpenWrite can still throw, the output does not own the stream, so the handler
        // below can delete the memory file exactly once. After success the output takes over that
        // file, but not a stream that came from elsewhere.
        m_pOutput->SetStreamNotOwned(1);
        m_pOutput->OpenWrite(stream, &m_outBounds, type, &m_resolution, palette);
        m_pOutput->SetStreamNotOwned(made ? 0 : 1);
        // Ownership has passed to the output; if NotifyBegin throws, deleting the output is
        // enough.
        made = nullptr;
        m_pStream = nullptr;
        NotifyBegin(m_pOutput);
    } catch (...) {
        // The output goes before the memory file it may still refer to, and the null pointer keeps
        // it from being used again.
        delete m_pOutput;
        m_pOutput = nullptr;
        if (made) {
            m_pStream = nullptr;
            delete made;
        }
        throw;
    }
}

void CThumbnailJob::Convert(CComImage* src, CComImage* dst)
{
    CImageJob::Convert(src, dst);
    if (TiffCase()) {
        // The link is written last, when the thumbnail's rows and directory are complete, so a
        // failure before this point leaves the old chain of pages in the file. Clearing m_nTiffEnd
        // then tells Run not to cut the thumbnail off again.
        static_cast<CTiffImage*>(src)->WriteNextIfdLink();
        m_nTiffEnd = -1;
    } else if (JpegCase()) {
        if (m_nReserve > 0)
            CodeWithinReserve(dst);
        const auto* data = static_cast<const uint8_t*>(dst->GetFile()->GetBuffer());
        const std::vector<uint8_t> bytes =
            PadThumbnailData(data, dst->GetDataLength(), dst->GetFile()->GetLength(), m_nReserve);
        const long length = long(bytes.size());
        ImageRect tb;
        dst->GetBounds(&tb);
        CComFile* file = src->GetFile();
        // A file that was closed is opened just for the insertion and closed again on both paths,
        // while one already open stays open.
        const bool opened = !file->IsOpen();
        if (opened)
            file->Open(CComFile::modeWrite);
        try {
            // Width and height are passed as one byte each, so the thumbnail may measure at most
            // 255 pixels either way.
            static_cast<CJpegImage*>(src)->InsertThumbnail(bytes.data(), int32_t(length), 0x10, uint8_t(tb.right),
                                                           uint8_t(tb.bottom));
        } catch (...) {
            if (opened)
                file->Close();
            throw;
        }
        if (opened)
            file->Close();
    }
}

// A thumbnail coded longer than the reserve is coded again from the same rows at coarser
// qualities (20, 10, 0); one that does not fit even then is refused.
void CThumbnailJob::CodeWithinReserve(CComImage* dst)
{
    auto* out = static_cast<CJpegImage*>(dst);
    // The length is tested first, so a thumbnail that already fits is left alone. If qualities 20,
    // 10 and 0 are all too long, quality reaches -10 and the check below throws.
    for (int quality = 20; dst->GetDataLength() > m_nReserve; quality -= 10) {
        CImageBuffer* rows = m_pKeptRows ? static_cast<CKeptRowsObserver*>(m_pKeptRows)->Rows() : nullptr;
        if (quality < 0 || !rows)
            ThrowImageException(ImageParamErr);
        ImageRect bounds;
        dst->GetBounds(&bounds);
        PixelFormat format;
        dst->GetPixelFormat(&format);
        ImageResolution res;
        dst->GetResolution(&res);
        out->SetQuality(int16_t(quality));
        out->OpenWrite(dst->GetFile(), &bounds, format.type, &res, CopyPaletteData(format.palette));
        // The kept rows go in as one band directly, outside the band loop, so the observers are
        // not notified a second time.
        out->WriteRows(rows);
        out->FinishWrite();
    }
}

std::vector<uint8_t> PadThumbnailData(const uint8_t* data, long dataLength, long available, long reserve)
{
    dataLength = std::max<long>(dataLength, 0);
    if (reserve > 0 && dataLength > reserve)
        ThrowImageException(ImageParamErr);
    // Rounds up to a multiple of 4. Ten bytes without a reserve give 12: the data and two zeros.
    // With a reserve of 20 they are followed by two zeros and eight bytes of 0xFF; with a reserve
    // of 11 by a single zero.
    const long rounded = (dataLength + 3) / 4 * 4;
    const long size = reserve > 0 ? reserve : rounded;
    std::vector<uint8_t> bytes(size_t(size), 0);
    // When fewer bytes are available than the coded length claims, only those are read and the
    // rest stays zero.
    const long copied = std::min(dataLength, std::max<long>(available, 0));
    if (copied > 0 && data)
        std::memcpy(bytes.data(), data, size_t(copied));
    if (size > rounded)
        std::fill(bytes.begin() + rounded, bytes.end(), uint8_t(0xFF));
    return bytes;
}

CComImage* CThumbnailJob::Run()
{
    try {
        return CImageJob::Run();
    } catch (...) {
        // A TIFF thumbnail that was not linked leaves no bytes behind in the picture's file, and
        // the directory read keeps its old link.
        if (m_nTiffEnd >= 0) {
            auto* source = static_cast<CTiffImage*>(m_pSource);
            // Puts the link back in the directory held in memory; the bytes appended to the file
            // are removed separately below.
            if (source->GetIfd())
                source->GetIfd()->SetNextIfd(m_nReplacedLink);
            CComFile* file = source->GetFile();
            try {
                const bool opened = !file->IsOpen();
                if (opened)
                    file->Open(CComFile::modeReadWrite);
                if (file->GetLength() > m_nTiffEnd)
                    file->SetLength(m_nTiffEnd);
                if (opened)
                    file->Close();
            } catch (CException* e) {
                // A failure while cleaning up is dropped, so that the rethrow at the end passes on
                // the error that stopped the run.
                e->Delete();
            }
            m_nTiffEnd = -1;
        }
        throw;
    }
}
