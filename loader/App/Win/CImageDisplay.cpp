/*
 * Turns a region of a picture into a small 8-bit bitmap and repaints it under changing colour
 * tables. Prepare sets up a conversion job and an empty bitmap; the first Draw runs the job, whose
 * observer copies each finished band into the bitmap and paints it. Later calls to Draw paint a
 * 32-bit copy of that bitmap, rebuilt when m_bShownValid is false. SetDisplaySize takes effect at
 * the next Prepare, and new tone tables show once ApplyTone runs again.
 */
#include "CImageDisplay.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#include "Image/CComFile.h"
#include "Image/CComImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CScaler.h"
#include "Image/ImageErrors.h"
#include "Image/CMemoryFile.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/PaletteData.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelFormat.h"
#include "Image/PixelType.h"
#include "Win32/CDC.h"
#include "Win32/CImagePalette.h"
#include "Win32/CMemoryException.h"

namespace {
constexpr int kBandRows = 8;
constexpr int kSteps = 17;

std::vector<QRgb> ColorsOf(const PaletteData* palette)
{
    std::vector<QRgb> colors;
    // A pixel index is one byte, so colours past 256 could not be reached.
    const int n = std::min(PaletteCount(palette), 256);
    const unsigned char* e = palette ? PaletteEntries(palette) : nullptr;
    for (int i = 0; i < n; ++i)
        colors.push_back(qRgb(e[3 * i], e[3 * i + 1], e[3 * i + 2]));
    return colors;
}
}  // namespace

// Sees the display image's bands as they are written: copies them into the drawing bitmap and
// draws each at once.
class CDisplayBands : public CBandObserver {
public:
    explicit CDisplayBands(CImageDisplay* owner) : m_pOwner(owner) {}
    void Begin(CComImage* output) override
    {
        CBandObserver::Begin(output);
        // The reduction's own colour table.
        PixelFormat f;
        output->GetPixelFormat(&f);
        // An output without a palette keeps the colours that Prepare put in place.
        if (f.palette)
            m_pOwner->UseColors(ColorsOf(f.palette));
    }
    void AddBand(CImageBuffer* band) override
    {
        const BandRegion& r = band->Region();
        const PixelFormat& f = band->Format();
        QImage& dib = m_pOwner->m_dib;
        // The smaller width, like the height test in the loop, keeps the copy inside the bitmap
        // when a band reaches past it.
        const int width = std::min<int>(dib.width(), int(r.rect.Width()));
        // The band's buffer begins at the band's own first row, so row y is found at y - top; with
        // one byte per pixel, width is also the byte count.
        for (int y = r.rect.top; y < r.rect.bottom && y < dib.height(); ++y)
            std::memcpy(dib.scanLine(y), band->GetData() + int64_t(y - r.rect.top) * f.rowBytes, size_t(width));
        m_pOwner->DrawBand(r.rect.top, int(r.rect.Height()), r.rect.bottom);
    }
    void End() override {}

private:
    CImageDisplay* m_pOwner;
};

// Converts the region of the source into the display image: bands of 8 display rows, scaled
// when the sizes differ, reduced to 8 bits through a palette.
class CDisplayJob : public CConvertJob {
public:
    CDisplayJob(CComImage* source, CComFile* stream, const ImageRect& region, const ImageRect& display,
                int pixelType, int scaleMethod)
        : CConvertJob(source, stream), m_region(region)
    {
        SetOutputFormat(ImageFormatBmp);
        m_outBounds = display;
        m_content = display;
        SetPixelType(pixelType);
        SetScaleMethod(scaleMethod);
        PixelFormat f;
        source->GetPixelFormat(&f);
        // A palette source keeps its palette; others are reduced to the default colours.
        SetOptimalPalette(f.type == 5 ? 1 : 0);
    }
    int GetKind() override { return 2; }
    void Convert(CComImage* src, CComImage* dst) override;

private:
    ImageRect m_region;
};

// A region already at display size is copied in bands and converted only where the pixel format
// differs; any other size goes through the scaler. Both paths write a band to dst and then notify
// the observers, which is what makes the picture appear piece by piece during the first Draw.
void CDisplayJob::Convert(CComImage* src, CComImage* dst)
{
    ImageRect sb, db;
    src->GetBounds(&sb);
    dst->GetBounds(&db);
    const int srcW = int(sb.Width()), srcH = int(sb.Height());
    const int regW = int(m_region.Width()), regH = int(m_region.Height());
    const int dstW = int(db.Width()), dstH = int(db.Height());
    CImageBuffer srcBand(BandRegion{srcW, srcH, sb}), dstBand(BandRegion{dstW, dstH, db});
    CBandLoopStreams streams(src, dst, true);
    PixelFormat sf, df;
    src->GetPixelFormat(&sf);
    dst->GetPixelFormat(&df);
    if (regW == dstW && regH == dstH) {
        // Equal pixel types are not enough for palette images: the same index can mean another
        // colour, so the palettes are compared too.
        const bool needConvert = sf.type != df.type || (sf.type == 5 && !PalettesEqual(sf.palette, df.palette));
        for (int row = 0; row < regH; row += kBandRows) {
            // The last band may be shorter: 20 rows give bands of 8, 8 and 4.
            const int n = std::min(kBandRows, regH - row);
            srcBand.SetRegion(BandRegion{srcW, srcH,
                                         ImageRect{m_region.left, m_region.top + row, m_region.right, m_region.top + row + n}});
            src->ReadRows(&srcBand);
            // The pixels just read are relabelled from source to display coordinates. With a
            // region starting at row 100, source rows 108 to 116 become display rows 8 to 16.
            srcBand.SetRegion(BandRegion{dstW, dstH, ImageRect{0, row, dstW, row + n}});
            if (needConvert) {
                PixelFormat target = df;
                // The band is now dstW pixels wide, so its row length is worked out for that width
                // and the output's pixel type.
                target.rowBytes = PixelTypeRowBytes(dstW, df.type);
                srcBand.ConvertPixelType(target, m_nHalftoneMode);
            }
            dst->WriteRows(&srcBand);
            NotifyBand(&srcBand);
        }
    } else {
        std::unique_ptr<CScaler> scaler(CreateScaler(m_nScaleMethod));
        if (!scaler)
            AfxThrowMemoryException();
        // Sizes and tiles are given to the scaler height first, then width.
        const short srcSize[2] = {short(regH), short(regW)}, dstSize[2] = {short(dstH), short(dstW)};
        scaler->Init(srcSize, dstSize);
        const short dstTile[2] = {short(kBandRows), short(dstW)};
        short srcTile[2];
        // The output tile is fixed at 8 full display rows; the source tile needed to produce it is
        // derived from the scaler.
        scaler->GetSourceSpan(srcTile, dstTile);
        scaler->SetTileSizes(srcTile, dstTile);
        while (!scaler->IsDone()) {
            // sr counts from the region's corner and cr from the display's, so the read below has
            // to add the region's offset.
            BandRegion sr{regW, regH, {}}, cr{dstW, dstH, {}};
            scaler->MapRect(sr, cr);
            // The band in the source's own coordinates.
            srcBand.SetRegion(BandRegion{srcW, srcH,
                                         ImageRect{sr.rect.left + m_region.left, sr.rect.top + m_region.top,
                                                   sr.rect.right + m_region.left, sr.rect.bottom + m_region.top}});
            PixelFormat none = sf;
            srcBand.Attach(none, nullptr);
            dstBand.SetRegion(cr);
            src->ReadRows(&srcBand);
            // The scaler walks the region's coordinates.
            srcBand.SetRegion(sr);
            TransformBand(ResampleBandCallback, scaler.get(), 0, src, dst, &srcBand, &dstBand, sr, cr,
                          m_nHalftoneMode);
            // The written band must cover whole display rows and end inside the image: with a
            // height of 20, a tile spanning rows 16 to 24 is cut to end at 20.
            BandRegion placed = dstBand.Region();
            placed.imageWidth = dstW;
            placed.imageHeight = dstH;
            placed.rect.left = 0;
            placed.rect.right = dstW;
            placed.rect.bottom = std::min(placed.rect.bottom, int32_t(dstH));
            dstBand.SetRegion(placed);
            dst->WriteRows(&dstBand);
            NotifyBand(&dstBand);
        }
    }
    streams.EndCarries();
    dst->FinishWrite();
    src->FinishWrite();
    NotifyEnd();
    streams.Finish();
}

// The display rectangle starts as the bounds of the whole source even when a region is given, so
// SetDisplaySize is needed to give it the region's shape.
CImageDisplay::CImageDisplay(CComImage* source, const ImageRect* region) : m_pSource(source)
{
    source->GetBounds(&m_rcDisplay);
    source->GetResolution(&m_resolution);
    m_nFormat = source->GetFormat();
    m_rcRegion = region ? *region : m_rcDisplay;
}

CImageDisplay::~CImageDisplay()
{
    delete m_pPalette;
    DropJob();
}

// May be called at any time, even twice: deleting null does nothing and both pointers are cleared.
// The job goes before the stream it was given.
void CImageDisplay::DropJob()
{
    // Before a run the job's output leaves its stream to us.
    delete m_pJob;
    m_pJob = nullptr;
    delete m_pJobStream;
    m_pJobStream = nullptr;
}

void CImageDisplay::SetDisplaySize(int maxWidth, int maxHeight)
{
    m_pSource->GetResolution(&m_resolution);
    const int w = int(m_rcRegion.Width()), h = int(m_rcRegion.Height());
    // The tighter side decides: 400 x 300 into 100 x 100 gives min(0.25, 0.333) = 0.25, so 100 x
    // 75. Fractions are cut off, so 1000 x 2 into the same box becomes 100 x 0, which Prepare
    // rejects as empty.
    const double s = std::min(double(maxWidth) / w, double(maxHeight) / h);
    m_rcDisplay = ImageRect{0, 0, w, h};
    if (s < 1.0)
        m_rcDisplay = ImageRect{0, 0, int32_t(w * s), int32_t(h * s)};
}

// Can be called again to start over: the old job is dropped and the rendered mark cleared, so the
// next Draw converts afresh. The region must lie wholly inside the source, otherwise this throws
// before anything is changed.
void CImageDisplay::Prepare()
{
    ImageRect bounds;
    m_pSource->GetBounds(&bounds);
    const ImageRect& r = m_rcRegion;
    if (r.IsEmpty() || r.left < bounds.left || r.top < bounds.top || r.right > bounds.right || r.bottom > bounds.bottom ||
        m_rcDisplay.IsEmpty())
        ThrowImageException(ImageParamErr);
    DropJob();
    m_bRendered = 0;
    CComFile* memory = CreateImageMemoryFileOrThrow(m_pSource, &m_rcDisplay);
    // Until m_pJobStream takes the stream over, no member would free it, so a failure here has to
    // release both it and the job.
    try {
        m_pJob = new CDisplayJob(m_pSource, memory, m_rcRegion, m_rcDisplay, m_nPixelType, m_nScaleMethod);
        m_pJob->AddObserver(new CDisplayBands(this));
    } catch (...) {
        delete m_pJob;
        m_pJob = nullptr;
        delete memory;
        throw;
    }
    m_pJobStream = memory;
    m_dib = QImage(int(m_rcDisplay.Width()), int(m_rcDisplay.Height()), QImage::Format_Indexed8);
    if (m_dib.isNull())
        AfxThrowMemoryException();
    // A new QImage has undefined contents; rows not converted yet must still hold a valid index.
    m_dib.fill(0);
    m_bShownValid = false;
    // The source's palette, or the default colours the reduction will use.
    PixelFormat f;
    m_pSource->GetPixelFormat(&f);
    // Either way the block belongs to this method and is freed below, once UseColors has taken the
    // colours.
    PaletteData* colors = f.type == 5 && f.palette ? CopyPaletteData(f.palette) : DefaultPaletteData();
    UseColors(ColorsOf(colors));
    PaletteFree(colors);
}

void CImageDisplay::BuildToneTables(int preset)
{
    double factors[kSteps][3];
    // A factor of 1.0 leaves a value as it is, so that is the effect of any entry
    // GetToneCurveTable does not fill.
    for (auto& step : factors)
        step[0] = step[1] = step[2] = 1.0;
    GetToneCurveTable(preset, factors);
    m_toneTables.assign(size_t(kSteps) * 256 * 3, 0);
    for (int s = 0; s < kSteps; ++s)
        for (int v = 0; v < 256; ++v)
            for (int c = 0; c < 3; ++c) {
                // Results are cut to whole numbers and capped: with a factor of 1.5, 101 gives 151
                // and 200 gives 255. A step takes 768 bytes, three channels for each of 256
                // values.
                const double x = v * factors[s][c];
                m_toneTables[size_t(s) * 768 + size_t(v) * 3 + size_t(c)] = x >= 255.0 ? 255 : uint8_t(int(x));
            }
}

// Before BuildToneTables has run, values pass through unchanged. Once tables exist the arguments
// index them directly, so they must be in range.
int CImageDisplay::ToneTableValue(int step, int value, int channel) const
{
    if (m_toneTables.empty())
        return value;
    return m_toneTables[size_t(step) * 768 + size_t(value) * 3 + size_t(channel)];
}

void CImageDisplay::UseColors(const std::vector<QRgb>& colors)
{
    // The unadjusted colours are kept so that every tone step starts from them and not from the
    // result of the previous step. Applying m_nStep again carries the chosen step over to a new
    // colour list.
    m_sourceColors = colors;
    ApplyTone(m_nStep);
}

void CImageDisplay::ApplyTone(int step)
{
    // Out-of-range steps go to the nearest end, so 20 becomes 16; the table lookup relies on this.
    m_nStep = std::clamp(step, 0, kSteps - 1);
    QVector<QRgb> table;
    table.reserve(int(m_sourceColors.size()));
    PaletteData* block = PaletteAlloc(int(m_sourceColors.size()));
    if (!block)
        AfxThrowMemoryException();
    unsigned char* e = PaletteEntries(block);
    for (size_t i = 0; i < m_sourceColors.size(); ++i) {
        const QRgb c = m_sourceColors[i];
        const int r = ToneTableValue(m_nStep, qRed(c), 0), g = ToneTableValue(m_nStep, qGreen(c), 1),
                  b = ToneTableValue(m_nStep, qBlue(c), 2);
        table.push_back(qRgb(r, g, b));
        e[3 * i] = uint8_t(r);
        e[3 * i + 1] = uint8_t(g);
        e[3 * i + 2] = uint8_t(b);
    }
    // Filled up with black so that any byte in the bitmap has a colour; the palette block keeps
    // just the real ones.
    while (table.size() < 256)
        table.push_back(qRgb(0, 0, 0));
    if (!m_dib.isNull())
        m_dib.setColorTable(table);
    m_bShownValid = false;
    // The palette object is replaced on each call, so a pointer taken from Palette() earlier is no
    // longer valid.
    delete m_pPalette;
    m_pPalette = new CImagePalette;
    m_pPalette->CreateFromData(block);
    PaletteFree(block);
}

void CImageDisplay::Draw(CDC* dc, const RECT& dest)
{
    // Stored before the job runs, because DrawBand is called from inside Run and needs both the
    // device and the target rectangle.
    m_hDrawDC = dc;
    m_rcDest = dest;
    if (!m_bRendered) {
        if (!m_pJob)
            ThrowImageException(ImageParamErr);
        m_nBandTop = int(dest.top);
        m_bands.clear();
        CComImage* output = nullptr;
        try {
            output = m_pJob->Run();
        } catch (...) {
            // After a failed run there is no job left, so another Draw throws ImageParamErr until
            // Prepare is called again.
            DropJob();
            throw;
        }
        delete output;  // the bands are in the drawing bitmap; the image owns its stream
        // The stream was deleted along with the output; clearing the pointer keeps DropJob from
        // deleting it a second time.
        m_pJobStream = nullptr;
        delete m_pJob;
        m_pJob = nullptr;
        m_bRendered = 1;
        m_bShownValid = false;
        return;
    }
    QPainter* p = dc ? dc->GetPainter() : nullptr;
    if (!p)
        return;
    if (!m_bShownValid && !m_dib.isNull()) {
        // Each index through the colour table, on this thread (converting through Qt would
        // hand so small an image to its worker threads and wait for them).
        const QList<QRgb> colours = m_dib.colorTable();
        QRgb lookup[256];
        for (int i = 0; i < 256; ++i)
            lookup[i] = i < colours.size() ? colours[i] : qRgb(0, 0, 0);
        // The 32-bit image is reused from one tone step to the next and allocated again after a
        // size change.
        if (m_shown.size() != m_dib.size())
            m_shown = QImage(m_dib.size(), QImage::Format_RGB32);
        if (m_shown.isNull())
            AfxThrowMemoryException();
        const int width = m_dib.width(), height = m_dib.height();
        for (int y = 0; y < height; ++y) {
            const uchar* src = m_dib.constScanLine(y);
            auto* dst = reinterpret_cast<QRgb*>(m_shown.scanLine(y));
            for (int x = 0; x < width; ++x)
                dst[x] = lookup[src[x]];
        }
        m_bShownValid = true;
    }
    // RECT excludes its right and bottom edges while a QRect made from two points includes both,
    // hence the - 1.
    p->drawImage(QRect(QPoint(dest.left, dest.top), QPoint(dest.right - 1, dest.bottom - 1)), m_bShownValid ? m_shown : m_dib);
}

void CImageDisplay::DrawBand(int, int, int bottom)
{
    const double ky = double(m_rcDest.bottom - m_rcDest.top) / std::max(1, m_dib.height());
    // Maps the band's lower edge to the screen and starts each strip where the last one ended, so
    // rounding leaves no gap. A bitmap 100 high drawn 150 high from top 10 gives edges 22 and 34
    // for bottoms 8 and 16.
    const int screenBottom = int(bottom * ky + m_rcDest.top);
    const QRect strip(QPoint(m_rcDest.left, m_nBandTop), QPoint(m_rcDest.right - 1, screenBottom - 1));
    m_bands.push_back(strip);
    m_nBandTop = screenBottom;
    // Without a painter the strip is still recorded and the conversion goes on; nothing is
    // painted.
    QPainter* p = m_hDrawDC ? m_hDrawDC->GetPainter() : nullptr;
    if (!p)
        return;
    p->save();
    // Only the new band reaches the screen.
    p->setClipRect(strip, Qt::ReplaceClip);
    // The whole bitmap is drawn under the clip, so each strip is scaled exactly as in one full
    // drawing and the bands line up.
    p->drawImage(QRect(QPoint(m_rcDest.left, m_rcDest.top), QPoint(m_rcDest.right - 1, m_rcDest.bottom - 1)), m_dib);
    p->restore();
}
