#pragma once

#include <cstdint>

#include "Image/BandRegion.h"
#include "Image/ImageRect.h"
#include "Image/ImageResolution.h"
#include "Image/PixelFormat.h"

class CColorQuantizer;
class CComFile;
class CComImage;
class CImageBuffer;
class CScaler;

// Progress of a conversion: position and total; answering 0 cancels (AbortedErr).
using ProgressFn = int (*)(int position, int total, void* data);

// Sees every band a job writes, in the output's pixel type and coordinates.
class CBandObserver {
public:
    virtual ~CBandObserver();
    virtual void Begin(CComImage* output) { m_pImage = output; }
    virtual void AddBand(CImageBuffer* band) = 0;
    virtual void End() = 0;

protected:
    CComImage* m_pImage = nullptr;
};

// Measures a 256-colour palette over about 100 x 100 pixels of an RGB output and gives it to
// the output image at the end.
class CPaletteObserver : public CBandObserver {
public:
    CPaletteObserver();
    ~CPaletteObserver() override;
    void Begin(CComImage* output) override;
    void AddBand(CImageBuffer* band) override;
    void End() override;

    int16_t m_nStepX = 1;
    int16_t m_nStepY = 1;

private:
    CColorQuantizer* m_pQuantizer;
};

// Builds an 80 x 60 copy of the output while its bands are written (a BMP image in memory) and
// embeds it into the output's file at the end. Does nothing for memory outputs and for formats
// that hold no thumbnail. Bands narrower than the picture (the tiles of a rotation) are gathered
// into a strip of their rows, which is made small once its columns are all there or when a band
// of other rows comes.
class CThumbnailObserver : public CBandObserver {
public:
    CThumbnailObserver() = default;
    ~CThumbnailObserver() override;
    void Begin(CComImage* output) override;
    void AddBand(CImageBuffer* band) override;
    void End() override;

    CComImage* m_pThumbnail = nullptr;
    CScaler* m_pScaler = nullptr;
    int16_t m_nSrcHeight = 0;
    int16_t m_nSrcWidth = 0;
    int16_t m_nThumbHeight = 0;
    int16_t m_nThumbWidth = 0;

private:
    void AddFullBand(CImageBuffer* band);
    void FlushStrip();

    ImageRect m_bounds{};
    CImageBuffer* m_pStrip = nullptr;
    long m_nStripCovered = 0;
};

// The base of the conversion jobs: reads the source band by band, converts each band and writes
// it into a new output image, with progress reports that may cancel. Run once; the output image
// then belongs to the caller (and owns the output stream). A cancel or any error destroys the
// output image and leaves the output stream with the caller.
class CImageJob {
public:
    virtual ~CImageJob();
    CImageJob(const CImageJob&) = delete;
    CImageJob& operator=(const CImageJob&) = delete;

    virtual void Init(CComImage* source, CComFile* stream);
    virtual void OpenOutput();
    virtual int ChangesColours() { return 0; }
    virtual int CopiesInfoBlock() { return 1; }
    virtual int GetBandHeight(CComImage* src, CComImage* dst, const ImageRect* srcBounds,
                              const ImageRect* dstBounds);
    virtual void Convert(CComImage* src, CComImage* dst);
    virtual void SetProgress(ProgressFn callback, void* data);
    virtual int GetKind() = 0;
    virtual CComImage* Run();

    void SetOutputFormat(int format);
    void SetPixelType(int type);
    void SetOptimalPalette(int on) { m_bOptimalPalette = on ? 1 : 0; }
    void SetScaleMethod(int method) { m_nScaleMethod = method; }
    void SetJpegQuality(int quality);
    void SetJpegRestartOption(int option);
    void SetRemoveOnDestroy(int flag) { m_bRemoveOnDestroy = flag; }
    void SetResolution(const ImageResolution* r) { m_resolution = *r; }
    void SetHalftoneMode(int mode) { m_nHalftoneMode = mode; }
    CComImage* GetOutputImage() const { return m_pOutput; }
    void GetOutputBounds(ImageRect* out) const { *out = m_outBounds; }
    void GetContentRect(ImageRect* out) const { *out = m_content; }
    int GetOutputFormat() const { return m_nOutputFormat; }
    int GetPixelType() const { return m_nPixelType; }
    int ObserverCount() const;
    // Takes over the observer (the first empty slot; one offered beyond five is destroyed).
    void AddObserver(CBandObserver* observer);
    void AddThumbnailObserver();

    static constexpr int kObservers = 5;

    // The type a job's output takes for a source type: 4, 2 and 8 become 5, 3 and 7 (-1 stays).
    static int PromoteType(int type);

protected:
    CImageJob(CComImage* source, CComFile* stream);
    void PromotePixelType() { m_nPixelType = PromoteType(m_nPixelType); }
    CComImage* CreateOutputImage(int format);
    PaletteData* ChooseOutputPalette(int srcType, int dstType, PaletteData* srcPalette);
    int OutputPixelType() const;

    void BeginProgress(int n);
    void ReportProgress(int position);
    void EndProgress();
    void NotifyBegin(CComImage* image);
    void NotifyBand(CImageBuffer* band);
    void NotifyEnd();

    CComImage* m_pSource = nullptr;
    CComImage* m_pOutput = nullptr;
    CComFile* m_pStream = nullptr;
    ImageRect m_outBounds;
    ImageRect m_content;
    ImageResolution m_resolution{0, 0};
    int32_t m_nOutputFormat = 6;
    int32_t m_nPixelType = -1;
    int32_t m_nScaleMethod = 2;
    int32_t m_bRemoveOnDestroy = 0;
    ProgressFn m_pProgress = nullptr;
    void* m_pProgressData = nullptr;
    int32_t m_nProgressTotal = 0;
    int32_t m_nHalftoneMode = 1;
    int32_t m_bOptimalPalette = 1;
    CBandObserver* m_observers[kObservers] = {};
};

// Fits the rectangle into maxWidth x maxHeight keeping its shape, never enlarging:
// (0, 0, width x s, height x s) truncated.
void FitRectInto(ImageRect* rect, int maxWidth, int maxHeight);

// A 256-colour palette measured over the whole picture (types 7 and 8); the callback may be null.
PaletteData* MakeOptimalPalette(CComImage* image, ProgressFn fn, void* data);

// Runs callback(srcBand, dstBand, object) with grey or RGB samples: bilevel and 8-bit palette
// sources are expanded first, and the result comes back in the target pixel type (the output
// band's own format when useBufferFormat is 1, else the output image's).
using BandCallback = void (*)(CImageBuffer* src, CImageBuffer* dst, void* object);
void TransformBand(BandCallback callback, void* object, int useBufferFormat, CComImage* srcImage,
                   CComImage* dstImage, CImageBuffer* srcBand, CImageBuffer* dstBand,
                   const BandRegion& srcRegion, const BandRegion& dstRegion, int halftoneMode);
// The scaler's Resample; the rotator's Rotate. Both do nothing for a null object.
void ResampleBandCallback(CImageBuffer* src, CImageBuffer* dst, void* scaler);
void RotateBandCallback(CImageBuffer* src, CImageBuffer* dst, void* rotator);

// Stream buffers and JPEG band carries of one band loop, restored by Finish or on the way out.
class CBandLoopStreams {
public:
    CBandLoopStreams(CComImage* src, CComImage* dst, bool carries, bool bufferSource = true);
    ~CBandLoopStreams();
    // The whole source file in the buffer, when the source had no buffer at the start.
    void BufferSource();
    // Turns the JPEG band carries off (also done by Finish and on the way out).
    void EndCarries();
    // Gives the streams that had no buffer at the start none again; errors pass on.
    void Finish();
    bool SourceWasBuffered() const { return m_srcBuffered; }

private:
    void Restore();
    CComImage* m_pSrc;
    CComImage* m_pDst;
    bool m_srcBuffered;
    bool m_dstBuffered;
    bool m_carries;
    bool m_done = false;
};
