/*
 * Converts a source image into a new output image band by band, with optional scaling, pixel type
 * change and centring in a larger frame. A job is set up through Init and the setters, then Run
 * opens the output on the stream, opens files as needed, calls Convert and hands the finished
 * image to the caller. Convert reads, transforms and writes each band, then shows it to the
 * observers, which build a palette or a thumbnail from the same pixels. Progress callbacks can
 * abort at each step, and errors travel as thrown CException pointers. A successful Run uses up
 * the stream and the output, so another Run needs a new Init.
 */
#include "Image/CImageJob.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Image/CComFile.h"
#include "Image/CComImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CJpegImage.h"
#include "Image/CMemoryFile.h"
#include "Image/CScaler.h"
#include "Image/ImageFiles.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFormat.h"
#include "Image/PaletteHelpers.h"
#include "Image/PixelType.h"
#include "Processing/CColorQuantizer.h"
#include "Processing/CRotator.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

namespace {
constexpr int kBufferSize = 16384;

// Used on cleanup paths, where a second error must not replace the one already on its way.
// Exceptions are thrown as pointers, so the one swallowed here must be deleted; anything that is
// not a CException* still passes through.
void Quietly(void (*fn)(CComImage*), CComImage* image)
{
    try {
        fn(image);
    } catch (CException* e) {
        e->Delete();
    }
}

// Gives null for a null image, for other formats, and for an object of a JPEG-family format that
// is not a CJpegImage, so callers need only test the result.
CJpegImage* JpegOf(CComImage* image)
{
    return image && IsJpegFamily(image->GetFormat()) ? dynamic_cast<CJpegImage*>(image) : nullptr;
}
}

// ---- observers ------------------------------------------------------------------------------

CBandObserver::~CBandObserver() = default;

CPaletteObserver::CPaletteObserver() : m_pQuantizer(new CColorQuantizer(256)) {}

CPaletteObserver::~CPaletteObserver() { delete m_pQuantizer; }

// Chooses steps that keep about 100 samples in each direction, so a large picture costs little
// more than a small one. A width of 1000 gives a step of 10 and 350 gives 3; at 100 or less the
// step keeps its initial value.
void CPaletteObserver::Begin(CComImage* output)
{
    CBandObserver::Begin(output);
    ImageRect b;
    output->GetBounds(&b);
    const int64_t w = b.Width(), h = b.Height();
    if (w > 100)
        m_nStepX = int16_t(std::min<int64_t>(w / 100, INT16_MAX));
    if (h > 100)
        m_nStepY = int16_t(std::min<int64_t>(h / 100, INT16_MAX));
}

// Feeds a sparse grid of the band's pixels to the quantizer. Only types 7 and 8 are sampled; bands
// of other types, or without data, add nothing.
void CPaletteObserver::AddBand(CImageBuffer* band)
{
    const PixelFormat& f = band->Format();
    uint8_t* data = band->GetData();
    if (!data || (f.type != 7 && f.type != 8))
        return;
    const int width = band->Region().Width(), rows = band->Region().Height();
    // Type 8 has one extra sample ahead of red, which is skipped; after that both types are read
    // alike.
    const uint8_t* red = data + (f.type == 8 ? f.sampleStep : 0);
    // Samples per row: a width of 1000 with a step of 10 gives 100, each 10 pixels after the last.
    // Rows shifted by a phase take that many fewer, and a row left with none is skipped.
    const int count = width / m_nStepX;
    for (int y = 0; y < rows; y += m_nStepY) {
        const int phase = (y / m_nStepX) % m_nStepX;
        if (count - phase <= 0)
            continue;
        const uint8_t* r = red + size_t(y) * f.rowBytes + size_t(phase) * f.pixelStep;
        m_pQuantizer->AddPixels(r, r + f.sampleStep, r + 2 * f.sampleStep, nullptr, count - phase,
                                int16_t(m_nStepX * f.pixelStep));
    }
}

// The quantizer's steps build on one another: moments from the collected pixels, then the
// partition, then the palette. Must run after the last AddBand, since later pixels would not
// count.
void CPaletteObserver::End()
{
    m_pQuantizer->ComputeMoments();
    m_pQuantizer->Partition();
    PaletteData* palette = m_pQuantizer->MakePalette();
    if (!palette)
        AfxThrowMemoryException();
    m_pImage->SetPaletteData(palette);
}

CThumbnailObserver::~CThumbnailObserver()
{
    delete m_pStrip;
    delete m_pScaler;
    delete m_pThumbnail;
}

// Prepares a BMP thumbnail of at most 80 by 60 in a memory file. For the outputs ruled out below
// m_pThumbnail stays null, and AddBand and End then do nothing.
void CThumbnailObserver::Begin(CComImage* output)
{
    CBandObserver::Begin(output);
    const int format = output->GetFormat();
    if (!output->GetFile() || output->GetFile()->GetType() == CComFile::typeMemory || format == 4 || format == 5 ||
        format == ImageFormatBmp || format == ImageFormatRaw)
        return;
    ImageRect b, t;
    output->GetBounds(&b);
    m_bounds = b;
    t = b;
    FitRectInto(&t, 80, 60);
    // A very flat picture can shrink to nothing: 1000 by 10 is scaled by 0.08 to 80 by 0, and gets
    // no thumbnail.
    if (t.IsEmpty())
        return;
    PixelFormat f;
    output->GetPixelFormat(&f);
    ImageResolution res;
    output->GetResolution(&res);
    std::unique_ptr<CComImage> thumb(CComImage::CreateByFormat(ImageFormatBmp));
    CMemoryFile* stream = CreateImageMemoryFileOrThrow(output, &t);
    thumb->SetStreamNotOwned(0);
    try {
        // Type 8 is replaced by 7 for the thumbnail; other types are kept. The palette is copied
        // because the output keeps its own.
        thumb->OpenWrite(stream, &t, f.type == 8 ? 7 : f.type, &res, CopyPaletteData(f.palette));
    } catch (...) {
        delete stream;
        throw;
    }
    thumb->SetStreamNotOwned(0);
    std::unique_ptr<CScaler> scaler(CreateScaler(3));
    if (!scaler)
        AfxThrowMemoryException();
    m_nSrcHeight = int16_t(b.Height());
    m_nSrcWidth = int16_t(b.Width());
    m_nThumbHeight = int16_t(t.Height());
    m_nThumbWidth = int16_t(t.Width());
    // The scaler takes sizes as height first, then width.
    const short src[2] = {m_nSrcHeight, m_nSrcWidth}, dst[2] = {m_nThumbHeight, m_nThumbWidth};
    scaler->Init(src, dst);
    // The members are set only once everything has succeeded, so a non-null m_pThumbnail also
    // means that m_pScaler is ready.
    m_pThumbnail = thumb.release();
    m_pScaler = scaler.release();
}

// Accepts full-width bands as well as tiles. Tiles are gathered in a strip until it spans the
// picture's width, because AddFullBand scales whole rows.
void CThumbnailObserver::AddBand(CImageBuffer* band)
{
    if (!m_pThumbnail)
        return;
    const ImageRect& r = band->Region().rect;
    if (r.left <= m_bounds.left && r.right >= m_bounds.right) {
        // Tiles still waiting go out first, so that they are not held back behind the new rows.
        FlushStrip();
        AddFullBand(band);
        return;
    }
    const long left = std::max<long>(r.left, m_bounds.left), right = std::min<long>(r.right, m_bounds.right);
    if (right <= left || r.bottom <= r.top)
        return;
    // A tile with another row range starts a new strip; the old one is passed on even if its width
    // was not filled.
    if (m_pStrip && (m_pStrip->Region().rect.top != r.top || m_pStrip->Region().rect.bottom != r.bottom))
        FlushStrip();
    if (!m_pStrip) {
        auto strip = std::make_unique<CImageBuffer>(
            BandRegion{m_nSrcWidth, m_nSrcHeight, ImageRect{m_bounds.left, r.top, m_bounds.right, r.bottom}});
        PixelFormat f = band->Format();
        f.rowBytes = PixelTypeRowBytes(int(m_bounds.Width()), f.type);
        strip->SetFormat(f);
        m_pStrip = strip.release();
        m_nStripCovered = 0;
    }
    CopyTileToStrip(band, m_pStrip);
    // Coverage is a sum of tile widths, not a map of columns, so it relies on tiles that do not
    // overlap. With a width of 1000, tiles of 256, 256, 256 and 232 reach 1000 and the strip is
    // flushed.
    m_nStripCovered += right - left;
    if (m_nStripCovered >= m_bounds.Width())
        FlushStrip();
}

void CThumbnailObserver::FlushStrip()
{
    if (!m_pStrip)
        return;
    // The strip is detached from the member first, so it is freed exactly once even if AddFullBand
    // throws.
    std::unique_ptr<CImageBuffer> strip(m_pStrip);
    m_pStrip = nullptr;
    m_nStripCovered = 0;
    AddFullBand(strip.get());
}

void CThumbnailObserver::AddFullBand(CImageBuffer* band)
{
    const ImageRect& r = band->Region().rect;
    // Both edges use the same rounding, so bands that meet in the picture also meet in the
    // thumbnail. From 480 rows to 60, rows 64 to 128 become 8 to 16. A band too thin to reach a
    // new thumbnail row is dropped.
    const int top = r.top * m_nThumbHeight / m_nSrcHeight, bottom = r.bottom * m_nThumbHeight / m_nSrcHeight;
    if (bottom <= top)
        return;
    const BandRegion thumbRegion{m_nThumbWidth, m_nThumbHeight, ImageRect{0, top, m_nThumbWidth, bottom}};
    CImageBuffer small(thumbRegion);
    PixelFormat bf = band->Format();
    bf.rowBytes = PixelTypeRowBytes(m_nThumbWidth, bf.type);
    small.SetFormat(bf);
    // The job's output image stands as the source here, because the bands arrive in its pixel
    // format. The last argument but several, 1, makes the small band keep the format just set on
    // it; conversion to the thumbnail's own type follows separately.
    TransformBand(ResampleBandCallback, m_pScaler, 1, m_pImage, m_pThumbnail, band, &small, band->Region(),
                  thumbRegion, 1);
    PixelFormat tf;
    m_pThumbnail->GetPixelFormat(&tf);
    small.ConvertPixelType(tf, 101);
    CComFile* file = m_pThumbnail->GetFile();
    // The memory file is opened when the first band is written, not in Begin.
    if (!file->IsOpen())
        file->Open(CComFile::modeReadWrite);
    m_pThumbnail->WriteRows(&small);
}

// Flushes a strip that never reached full width, then completes the thumbnail before it is
// embedded in the output. The image that the embedding returns is not needed and is deleted at
// once.
void CThumbnailObserver::End()
{
    if (!m_pThumbnail)
        return;
    FlushStrip();
    m_pThumbnail->FinishWrite();
    delete EmbedThumbnailImage(m_pImage, m_pThumbnail);
}

// ---- the job ----------------------------------------------------------------------------------

CImageJob::CImageJob(CComImage* source, CComFile* stream) { CImageJob::Init(source, stream); }

// Deletes the observers and an output that was not handed over. The source and an unused stream
// remain the caller's.
CImageJob::~CImageJob()
{
    for (CBandObserver*& o : m_observers) {
        delete o;
        o = nullptr;
    }
    delete m_pOutput;
}

// Maps types 4, 2 and 8 to 5, 3 and 7. SetPixelType applies all three, whereas Init changes only
// 8, so a source of type 2 or 4 keeps its type until SetPixelType is called.
int CImageJob::PromoteType(int type)
{
    switch (type) {
    case 4: return 5;
    case 2: return 3;
    case 8: return 7;
    default: return type;
    }
}

// Resets the job to its defaults: same size, resolution and pixel type as the source. With a
// stream the source's format is kept, without one it is BMP. Earlier observers and any output not
// yet handed over are deleted, so observers must be added after this.
void CImageJob::Init(CComImage* source, CComFile* stream)
{
    m_pSource = source;
    m_pStream = stream;
    delete m_pOutput;
    m_pOutput = nullptr;
    source->GetBounds(&m_outBounds);
    source->GetResolution(&m_resolution);
    m_content = m_outBounds;
    m_nOutputFormat = stream ? source->GetFormat() : ImageFormatBmp;
    m_pOutput = CreateOutputImage(m_nOutputFormat);
    PixelFormat f;
    source->GetPixelFormat(&f);
    m_nPixelType = f.type;
    m_nScaleMethod = 2;
    m_pProgress = nullptr;
    m_pProgressData = nullptr;
    m_nProgressTotal = 0;
    m_bRemoveOnDestroy = 0;
    m_nHalftoneMode = 1;
    m_bOptimalPalette = 1;
    for (CBandObserver*& o : m_observers) {
        delete o;
        o = nullptr;
    }
    if (m_nPixelType == 8)
        m_nPixelType = 7;
}

CComImage* CImageJob::CreateOutputImage(int format)
{
    std::unique_ptr<CComImage> image(CComImage::CreateByFormat(format));
    if (CopiesInfoBlock()) {
        unsigned short length = 0;
        const void* block = m_pSource->GetInfoBlockData(&length);
        if (block && length > 0) {
            const auto* bytes = static_cast<const uint8_t*>(block);
            // Of two zero bytes at the end one is dropped: a block of 10 bytes ending in two zeros
            // is passed on as 9. A block with a single closing zero is passed whole.
            if (length >= 2 && bytes[length - 1] == 0 && bytes[length - 2] == 0)
                --length;
            image->SetInfoBlock(block, length);
        }
    }
    return image.release();
}

// Replaces the output object, so JPEG settings made on the previous one are lost; choose the
// format before calling SetJpegQuality or SetJpegRestartOption.
void CImageJob::SetOutputFormat(int format)
{
    m_nOutputFormat = format;
    delete m_pOutput;
    // Cleared before the new image is created: if that throws, the destructor must not delete the
    // old one a second time.
    m_pOutput = nullptr;
    m_pOutput = CreateOutputImage(format);
}

void CImageJob::SetPixelType(int type) { m_nPixelType = PromoteType(type); }

// Has no effect unless the current output is a JPEG image.
void CImageJob::SetJpegQuality(int quality)
{
    if (CJpegImage* jpeg = IsJpegFamily(m_nOutputFormat) ? JpegOf(m_pOutput) : nullptr)
        jpeg->SetQuality(int16_t(quality));
}

void CImageJob::SetJpegRestartOption(int option)
{
    if (CJpegImage* jpeg = IsJpegFamily(m_nOutputFormat) ? JpegOf(m_pOutput) : nullptr)
        jpeg->SetNoRestart(option);
}

void CImageJob::SetProgress(ProgressFn callback, void* data)
{
    m_pProgress = callback;
    m_pProgressData = data;
}

// Takes ownership of the observer. Slots fill from the front without gaps, which lets the notify
// loops stop at the first empty one. When all are taken the observer is deleted, so the caller
// must not use the pointer afterwards.
void CImageJob::AddObserver(CBandObserver* observer)
{
    for (CBandObserver*& o : m_observers)
        if (!o) {
            o = observer;
            return;
        }
    delete observer;
}

void CImageJob::AddThumbnailObserver()
{
    auto* observer = new (std::nothrow) CThumbnailObserver;
    if (!observer)
        AfxThrowMemoryException();
    AddObserver(observer);
}

int CImageJob::ObserverCount() const
{
    int n = 0;
    while (n < kObservers && m_observers[n])
        ++n;
    return n;
}

// A stored type of -1 means the source's own type.
int CImageJob::OutputPixelType() const
{
    if (m_nPixelType != -1)
        return m_nPixelType;
    PixelFormat f;
    m_pSource->GetPixelFormat(&f);
    return f.type;
}

// Returns a new palette for OpenOutput to hand on or free, or null if none is needed yet. It may
// also add a CPaletteObserver, so it has to run before NotifyBegin.
PaletteData* CImageJob::ChooseOutputPalette(int srcType, int dstType, PaletteData* srcPalette)
{
    PaletteData* p = nullptr;
    // Reducing to type 5 needs a palette. The source's own is preferred when an optimal one is
    // wanted, then a gray ramp for type 1; otherwise one is computed, which reads the whole source
    // an extra time, or the default is used.
    if (dstType != srcType && dstType == 5) {
        if (srcPalette && m_bOptimalPalette == 1 &&
            (srcType == 2 || srcType == 3 || srcType == 4 || srcType == 7 || srcType == 8))
            p = CopyPaletteData(srcPalette);
        else if (srcType == 1)
            p = GrayRampPaletteData();
        else if (m_bOptimalPalette == 1)
            p = MakeOptimalPalette(m_pSource, nullptr, nullptr);
        else
            p = DefaultPaletteData();
    }
    if (dstType == 5 && srcType == 5 && m_bOptimalPalette == 0)
        p = DefaultPaletteData();
    if (dstType == 3 && !p)
        p = GrayRampPaletteData();
    else if (!p && srcPalette)
        p = CopyPaletteData(srcPalette);
    // Types 7 and 8 can be written before their palette is known. If the source has none, or the
    // job changes colours so that the old one no longer fits, an observer collects one from the
    // written bands and sets it at the end.
    if ((dstType == 7 || dstType == 8) && (!p || ChangesColours())) {
        auto* observer = new (std::nothrow) CPaletteObserver;
        if (!observer) {
            PaletteFree(p);
            AfxThrowMemoryException();
        }
        AddObserver(observer);
    }
    return p;
}

void CImageJob::OpenOutput()
{
    try {
        // This format has a fixed 768 by 480 frame. The picture is fitted into 768 by 576, then
        // its height is reduced by 480/576. A picture of 1536 by 1024 becomes 768 by 512, then 768
        // by 426, and Convert centres it with margins of 27 rows above and below.
        if (m_nOutputFormat == ImageFormatX3K) {
            FitRectInto(&m_outBounds, 768, 576);
            m_content = m_outBounds;
            const int h = int(m_outBounds.Height());
            m_content.bottom = m_content.top + (h == 576 ? 480 : h * 480 / 576);
            m_outBounds = ImageRect{0, 0, 768, 480};
        }
        const int type = OutputPixelType();
        PixelFormat sf;
        m_pSource->GetPixelFormat(&sf);
        PaletteData* palette = ChooseOutputPalette(sf.type, type, sf.palette);
        // The stream stays the caller's until the run has succeeded.
        m_pOutput->SetStreamNotOwned(1);
        if (!m_pStream) {
            // Nothing has taken the palette yet, so it must be freed here before the throw.
            PaletteFree(palette);
            ThrowImageException(ImageParamErr);
        }
        m_pOutput->OpenWrite(m_pStream, &m_outBounds, type, &m_resolution, palette);
        m_pOutput->SetStreamNotOwned(1);
        // The job lets go of the stream once the output is open on it.
        m_pStream = nullptr;
        // Comes after OpenWrite because observers read the output's bounds, format and resolution
        // when they begin.
        NotifyBegin(m_pOutput);
    } catch (...) {
        delete m_pOutput;
        m_pOutput = nullptr;
        throw;
    }
}

// Returns an image that the caller owns. On failure the output is deleted, files opened here are
// closed again and the exception goes on; files that were open beforehand are left open.
CComImage* CImageJob::Run()
{
    // A source without a stream (a raw image that holds no rows) has nothing to read.
    if (!m_pOutput || !m_pSource->GetFile())
        ThrowImageException(ImageParamErr);
    CComFile* srcFile = m_pSource->GetFile();
    const bool srcWasOpen = srcFile && srcFile->IsOpen();
    bool openedShared = false, openedSrc = false, openedDst = false;
    CComFile* dstFile = nullptr;
    // Cleanup for the failure path only. An error while closing is swallowed so that the first
    // error is the one reported.
    auto closeOpened = [&] {
        try {
            if (openedShared)
                srcFile->Close();
            if (openedDst)
                dstFile->Close();
            if (openedSrc)
                srcFile->Close();
        } catch (CException* e) {
            e->Delete();
        }
        openedShared = openedDst = openedSrc = false;
    };
    try {
        OpenOutput();
        dstFile = m_pOutput->GetFile();
        // An output that took no stream (a raw image: no output format was chosen for a raw
        // source) has nowhere to put the rows.
        if (!dstFile)
            ThrowImageException(ImageParamErr);
        // Source and output may use the same file object, which must then be opened once for both
        // reading and writing.
        if (dstFile && dstFile == srcFile) {
            if (!dstFile->IsOpen()) {
                dstFile->Open(CComFile::modeReadWrite);
                openedShared = true;
            }
        } else {
            if (srcFile && !srcWasOpen) {
                srcFile->Open(GetKind() == 3 ? CComFile::modeReadWrite : CComFile::modeRead);
                openedSrc = true;
            }
            if (dstFile && !dstFile->IsOpen()) {
                dstFile->Open(CComFile::modeWrite);
                openedDst = true;
            }
        }
        Convert(m_pSource, m_pOutput);
        // On success files are closed without catching errors, since a failed close can mean lost
        // output. Each flag is cleared only after its close has returned.
        if (openedShared)
            srcFile->Close();
        openedShared = false;
        if (openedDst)
            dstFile->Close();
        openedDst = false;
        if (openedSrc)
            srcFile->Close();
        openedSrc = false;
    } catch (...) {
        // A null output means OpenOutput failed, and then no file had been opened yet.
        if (m_pOutput)
            closeOpened();
        delete m_pOutput;
        m_pOutput = nullptr;
        throw;
    }
    // Except for kind 3, the output takes over the stream now that the run has succeeded.
    if (GetKind() != 3) {
        m_pOutput->SetStreamNotOwned(0);
        m_pOutput->SetRemoveOnDestroy(m_bRemoveOnDestroy);
    }
    // Damage met while the source was read stays known with what was made of it.
    if (m_pSource->IsDamaged())
        m_pOutput->SetDamaged(true);
    return std::exchange(m_pOutput, nullptr);
}

// Adds a tenth to the total so that the bar is not full when the last band is written: 200 steps
// give 220, and EndProgress reports the rest. A callback that returns zero aborts the run by an
// exception.
void CImageJob::BeginProgress(int n)
{
    m_nProgressTotal = int(n * 1.1);
    if (m_pProgress && !m_pProgress(0, m_nProgressTotal, m_pProgressData))
        ThrowImageException(AbortedErr);
}

void CImageJob::ReportProgress(int position)
{
    if (m_pProgress && !m_pProgress(position, m_nProgressTotal, m_pProgressData))
        ThrowImageException(AbortedErr);
}

void CImageJob::EndProgress() { ReportProgress(m_nProgressTotal); }

void CImageJob::NotifyBegin(CComImage* image)
{
    for (CBandObserver* o : m_observers) {
        if (!o)
            break;
        o->Begin(image);
    }
}

// Observers receive the band after it was written, in the output's pixel type. Margin bands are
// not passed to them.
void CImageJob::NotifyBand(CImageBuffer* band)
{
    for (CBandObserver* o : m_observers) {
        if (!o)
            break;
        o->AddBand(band);
    }
}

void CImageJob::NotifyEnd()
{
    for (CBandObserver* o : m_observers) {
        if (!o)
            break;
        o->End();
    }
}

// Chooses the output rows per band so that the source rows needed stay near 128 or fewer. Reducing
// 4000 rows to 500, 64 output rows would need 512 source rows, so the height is halved to 16,
// which needs 128. It does not go below 8, so a stronger reduction can exceed 128.
int CImageJob::GetBandHeight(CComImage*, CComImage*, const ImageRect* srcBounds, const ImageRect* dstBounds)
{
    const double ratio = double(dstBounds->Height()) / double(srcBounds->Height());
    int n = 64;
    while (n / ratio > 128.0 && n > 8)
        n /= 2;
    return n;
}

// ---- stream buffers of a band loop ------------------------------------------------------------

CBandLoopStreams::CBandLoopStreams(CComImage* src, CComImage* dst, bool carries, bool bufferSource)
    : m_pSrc(src), m_pDst(dst), m_srcBuffered(src->IsBuffered()), m_dstBuffered(dst->IsBuffered()),
      m_carries(carries)
{
    try {
        if (bufferSource && !m_srcBuffered)
            src->SetBufferSize(kBufferSize);
        if (!m_dstBuffered)
            dst->SetBufferSize(kBufferSize);
        if (carries) {
            if (CJpegImage* j = JpegOf(src))
                j->SetBandCarry(1);
            if (CJpegImage* j = JpegOf(dst))
                j->SetBandCarry(1);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was already
        // changed has to be undone here.
        Restore();
        throw;
    }
}

// Restores the streams only if the loop was left early; after Finish there is nothing to do.
CBandLoopStreams::~CBandLoopStreams()
{
    if (!m_done)
        Restore();
}

void CBandLoopStreams::BufferSource()
{
    if (!m_srcBuffered)
        m_pSrc->SetBufferSize(-1);
}

// May be called repeatedly: the flag is cleared first, so Finish or Restore after it does not
// switch the carries off again.
void CBandLoopStreams::EndCarries()
{
    if (m_carries) {
        m_carries = false;
        if (CJpegImage* j = JpegOf(m_pSrc))
            j->SetBandCarry(0);
        if (CJpegImage* j = JpegOf(m_pDst))
            j->SetBandCarry(0);
    }
}

void CBandLoopStreams::Finish()
{
    // Set first, so that the destructor does not start a Restore if a step below throws.
    m_done = true;
    EndCarries();
    // Dropping a buffer writes out what it holds: a failure to do so is the run's failure.
    if (!m_srcBuffered)
        m_pSrc->SetBufferSize(0);
    if (!m_dstBuffered)
        m_pDst->SetBufferSize(0);
}

// Counterpart of Finish for failures: errors from dropping a buffer are swallowed, and trouble
// with the source does not keep the output from being handled. Streams that were buffered
// beforehand keep their buffers.
void CBandLoopStreams::Restore()
{
    m_done = true;
    EndCarries();
    if (!m_srcBuffered)
        Quietly([](CComImage* i) { i->SetBufferSize(0); }, m_pSrc);
    if (!m_dstBuffered)
        Quietly([](CComImage* i) { i->SetBufferSize(0); }, m_pDst);
}

// ---- the base band loop -----------------------------------------------------------------------

void CImageJob::Convert(CComImage* src, CComImage* dst)
{
    ImageRect sb, db;
    src->GetBounds(&sb);
    dst->GetBounds(&db);
    const int srcW = int(sb.Width()), srcH = int(sb.Height());
    const int dstW = int(db.Width()), dstH = int(db.Height());
    const int contW = int(m_content.Width()), contH = int(m_content.Height());
    // An odd remainder goes to the bottom: a content height of 427 in a frame of 480 leaves 26
    // rows above and 27 below.
    const int topM = (dstH - contH) / 2, botM = dstH - topM - contH;
    BandRegion srcRegion{srcW, srcH, sb}, dstRegion{dstW, dstH, db};
    CImageBuffer srcBand(srcRegion), dstBand(dstRegion);
    int bandH = GetBandHeight(src, dst, &sb, &db);
    // Each content row counts twice, once when read and once when written.
    BeginProgress(2 * contH);
    CBandLoopStreams streams(src, dst, true);
    std::unique_ptr<CScaler> scaler;
    // A frame larger than an unscaled source goes the framed way too (the scaler copies at
    // 1:1), so that every output row and column is written, the margins as zeros.
    if (contW != srcW || contH != srcH || dstW != contW || dstH != contH) {
        const double s = std::min(double(contW) / srcW, double(contH) / srcH);
        // For reductions to 8 percent or less, method 1 is replaced by method 2.
        scaler.reset(CreateScaler(s <= 0.08 && m_nScaleMethod == 1 ? 2 : m_nScaleMethod));
        if (!scaler)
            AfxThrowMemoryException();
        const short srcSize[2] = {short(srcH), short(srcW)}, contSize[2] = {short(contH), short(contW)};
        scaler->Init(srcSize, contSize);
        // Tells the scaler how many output rows are wanted at a time and asks how much source that
        // takes; the tile sizes then drive MapRect in the loop below.
        const short dstTile[2] = {short(bandH), short(contW)};
        short srcTile[2];
        scaler->GetSourceSpan(srcTile, dstTile);
        scaler->SetTileSizes(srcTile, dstTile);
    }
    PixelFormat sf, df;
    src->GetPixelFormat(&sf);
    dst->GetPixelFormat(&df);

    if (scaler) {
        int done = 0;
        int lastBottom = db.top + topM;
        if (topM > 0) {
            dstBand.SetRegion(BandRegion{dstW, dstH, ImageRect{db.left, db.top, db.right, db.top + topM}});
            dstBand.SetFormat(df);
            dstBand.Fill(0);
            dst->WriteRows(&dstBand);
        }
        while (!scaler->IsDone()) {
            BandRegion sr{srcW, srcH, {}}, cr{contW, contH, {}};
            // Fills in the next source rectangle and the content rectangle it produces, the latter
            // relative to the content and not to the output frame.
            scaler->MapRect(sr, cr);
            srcBand.SetRegion(sr);
            PixelFormat none = sf;
            srcBand.Attach(none, nullptr);
            dstBand.SetRegion(cr);
            // The last tile may reach past the content. With 100 rows and bands of 64, the second
            // covers 64 to 128 and is cut to 36 rows.
            if (cr.rect.bottom > contH)
                bandH = contH - cr.rect.top;
            src->ReadRows(&srcBand);
            ReportProgress(2 * done + bandH);
            TransformBand(ResampleBandCallback, scaler.get(), 0, src, dst, &srcBand, &dstBand, sr, cr,
                          m_nHalftoneMode);
            // Widens the rows to the whole frame, with the content in the middle, before the band
            // gets its place in the output.
            if (contW != dstW)
                dstBand.ResizeWidthCentred(dstW, df.rowBytes);
            // Moves the band from content to output coordinates; the top margin is added by
            // Offset. With a margin of 27, content row 64 lands on output row 91.
            BandRegion placed;
            dstBand.GetRegion(placed);
            placed.imageWidth = dstW;
            placed.imageHeight = dstH;
            placed.rect.left = db.left;
            placed.rect.right = db.left + (contW != dstW ? dstW : contW);
            placed.rect.top = cr.rect.top + db.top;
            placed.rect.bottom = placed.rect.top + bandH;
            dstBand.SetRegion(placed);
            if (topM > 0)
                dstBand.Offset(0, short(topM));
            dst->WriteRows(&dstBand);
            NotifyBand(&dstBand);
            ReportProgress(2 * done + 2 * bandH);
            lastBottom = dstBand.Region().rect.bottom;
            // Counts content rows only, so the margin and the frame's origin are taken off again.
            done = lastBottom - topM - db.top;
        }
        if (botM > 0) {
            dstBand.SetRegion(BandRegion{dstW, dstH, ImageRect{db.left, lastBottom, db.right, db.bottom}});
            dstBand.SetFormat(df);
            dstBand.Fill(0);
            dst->WriteRows(&dstBand);
        }
    } else {
        // Two images of type 5 still need converting if their palettes differ, since the same
        // index would then show another colour.
        const bool needConvert = sf.type != df.type || (sf.type == 5 && !PalettesEqual(sf.palette, df.palette));
        for (int row = 0; row < srcH;) {
            if (row + bandH > srcH)
                bandH = srcH - row;
            srcBand.SetRegion(BandRegion{srcW, srcH, ImageRect{sb.left, row, sb.right, row + bandH}});
            src->ReadRows(&srcBand);
            ReportProgress(2 * row + bandH);
            if (needConvert) {
                PixelFormat target = df;
                target.rowBytes = PixelTypeRowBytes(srcW, df.type);
                srcBand.ConvertPixelType(target, m_nHalftoneMode);
            }
            dst->WriteRows(&srcBand);
            row += bandH;
            NotifyBand(&srcBand);
            ReportProgress(2 * row);
        }
    }
    // The order matters: carries end before the images finish, observers finish on a completed
    // output that is still buffered, and only then are the buffers dropped. Full progress is
    // reported last, so a callback can still abort at that point.
    streams.EndCarries();
    scaler.reset();
    dst->FinishWrite();
    src->FinishWrite();
    NotifyEnd();
    streams.Finish();
    EndProgress();
}

// ---- shared pieces ------------------------------------------------------------------------------

void FitRectInto(ImageRect* rect, int maxWidth, int maxHeight)
{
    // Only shrinks, never enlarges, and moves the origin to 0,0. Sizes are cut to whole pixels, so
    // one side can become 0.
    const double width = double(rect->Width()), height = double(rect->Height());
    double s = std::min(maxWidth / width, maxHeight / height);
    if (s > 1.0)
        s = 1.0;
    *rect = ImageRect{0, 0, int32_t(width * s), int32_t(height * s)};
}

// Reads the whole image in bands of 32 rows and builds up to 256 colours from it; the caller owns
// the result. Only bands of type 7 or 8 contribute pixels. The file and the buffer are returned to
// their former state, on failure as well.
PaletteData* MakeOptimalPalette(CComImage* image, ProgressFn fn, void* data)
{
    CColorQuantizer quantizer(256);
    CComFile* file = image->GetFile();
    const bool opened = file && !file->IsOpen();
    bool buffered = false;
    try {
        if (opened)
            file->Open(CComFile::modeRead);
        if (!image->IsBuffered()) {
            image->SetBufferSize(kBufferSize);
            buffered = true;
        }
        ImageRect b;
        image->GetBounds(&b);
        const int w = int(b.Width()), h = int(b.Height());
        CImageBuffer band(BandRegion{w, h, b});
        const int n = 2 * h;
        auto report = [&](int position) {
            if (fn && !fn(position, n, data))
                ThrowImageException(AbortedErr);
        };
        report(0);
        for (int y = 0; y < h; y += 32) {
            const int rows = std::min(32, h - y);
            band.SetRegion(BandRegion{w, h, ImageRect{b.left, b.top + y, b.right, b.top + y + rows}});
            image->ReadRows(&band);
            report(y + rows);
            const PixelFormat& f = band.Format();
            if (f.type == 7 || f.type == 8) {
                // As in CPaletteObserver::AddBand, the sample ahead of red in type 8 is skipped.
                const size_t first = f.type == 8 ? size_t(f.sampleStep) : 0;
                for (int r = 0; r < rows; ++r) {
                    const uint8_t* p = band.GetData() + size_t(r) * f.rowBytes + first;
                    quantizer.AddPixels(p, p + f.sampleStep, p + 2 * f.sampleStep, nullptr, w,
                                        int16_t(f.pixelStep));
                }
            }
            report(y + rows);
        }
        image->FinishWrite();
        if (opened)
            file->Close();
        quantizer.ComputeMoments();
        quantizer.Partition();
        PaletteData* palette = quantizer.MakePalette();
        if (buffered)
            image->SetBufferSize(0);
        if (!palette)
            AfxThrowMemoryException();
        return palette;
    } catch (...) {
        // Closes only a file that was opened here, and quietly, so that the first error is passed
        // on.
        if (file && opened && file->IsOpen())
            Quietly([](CComImage* i) { i->GetFile()->Close(); }, image);
        if (buffered)
            Quietly([](CComImage* i) { i->SetBufferSize(0); }, image);
        throw;
    }
}

void ResampleBandCallback(CImageBuffer* src, CImageBuffer* dst, void* scaler)
{
    if (scaler)
        static_cast<CScaler*>(scaler)->Resample(src, dst);
}

void RotateBandCallback(CImageBuffer* src, CImageBuffer* dst, void* rotator)
{
    if (rotator)
        static_cast<CRotator*>(rotator)->Rotate(src, dst);
}

// Runs a callback such as the scaler or rotator on a band in a pixel type it can work with, then
// converts the result to the target type. With useBufferFormat 1 the target is the format already
// set on dstBand; otherwise it is that of dstImage.
void TransformBand(BandCallback callback, void* object, int useBufferFormat, CComImage* srcImage,
                   CComImage* dstImage, CImageBuffer* srcBand, CImageBuffer* dstBand,
                   const BandRegion& srcRegion, const BandRegion& dstRegion, int halftoneMode)
{
    PixelFormat sf;
    srcImage->GetPixelFormat(&sf);
    PixelFormat target;
    if (useBufferFormat == 1)
        target = dstBand->Format();
    else
        dstImage->GetPixelFormat(&target);
    // Resampling mixes neighbouring values, which is meaningless for palette indices. Type 5 is
    // therefore expanded to 7 and type 1 to 3 before the callback, and the result is converted to
    // the target afterwards.
    const bool expand = sf.type == 1 || sf.type == 5;
    bool convertAfter = sf.type != target.type;
    if (expand) {
        const int work = sf.type == 1 ? 3 : 7;
        if (target.type == work)
            convertAfter = false;
        PixelFormat wf = PixelFormat::ForWidth(std::max(srcRegion.Width(), 0), work);
        // The band's own palette takes precedence over the image's for turning indices into
        // colours.
        wf.palette = work == 7 ? (srcBand->Format().palette ? srcBand->Format().palette : sf.palette) : nullptr;
        srcBand->ConvertPixelType(wf, halftoneMode);
        PixelFormat of = target;
        of.type = work;
        of.pixelStep = PixelTypePixelStep(work);
        of.sampleStep = 1;
        if (useBufferFormat != 1)
            of.rowBytes = PixelTypeRowBytes(std::max(dstRegion.Width(), 0), work);
        dstBand->SetFormat(of);
    } else if (useBufferFormat != 1) {
        // Without expansion the callback works in the source's type, so the output band takes the
        // source's pixel layout with row bytes for its own width.
        PixelFormat of = target;
        of.type = sf.type;
        of.pixelStep = sf.pixelStep;
        of.sampleStep = sf.sampleStep;
        of.palette = sf.palette;
        of.rowBytes = PixelTypeRowBytes(std::max(dstRegion.Width(), 0), sf.type);
        dstBand->SetFormat(of);
    }
    callback(srcBand, dstBand, object);
    if (expand || convertAfter) {
        PixelFormat final = target;
        // Uses the band's width as it is after the callback, with the row size of the target type
        // rather than that of the working type.
        if (useBufferFormat != 1)
            final.rowBytes = PixelTypeRowBytes(std::max(dstBand->Region().Width(), 0), target.type);
        dstBand->ConvertPixelType(final, halftoneMode);
    }
}
