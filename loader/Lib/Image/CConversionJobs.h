#pragma once

#include <vector>

#include <cstdint>

#include "Image/CImageJob.h"

// Writes the source into another format or pixel type at the same size (kind 1).
class CConvertJob : public CImageJob {
public:
    CConvertJob(CComImage* source, CComFile* stream);
    void Init(CComImage* source, CComFile* stream) override;
    int GetKind() override { return 1; }
};

// Also resizes (kind 2): the band loop scales the source into the content rectangle and centres
// it in the output bounds with zero margins.
class CScaleJob : public CConvertJob {
public:
    CScaleJob(CComImage* source, CComFile* stream) : CConvertJob(source, stream) {}
    int GetKind() override { return 2; }
    // Stretches the picture to exactly r.
    void SetDestRect(const ImageRect* r);
    // The picture fitted into maxWidth x maxHeight (shape kept, never enlarged) in the middle of
    // frame.
    void SetFramedSize(const ImageRect* frame, int maxWidth, int maxHeight);
    // Output and content: the source fitted into maxWidth x maxHeight.
    void FitInto(int maxWidth, int maxHeight);
};

// Makes the picture's thumbnail and stores it into the picture's own file (kind 3): a further
// TIFF directory (new-subfile type 1) at the end of a TIFF file, or a JPEG-coded JFIF extension
// thumbnail (quality 30, no restart markers) in a JPEG or X3K file. The returned image is the
// thumbnail. A TIFF run that fails cuts the file back to its old length.
class CThumbnailJob : public CImageJob {
public:
    CThumbnailJob(CComImage* source, CComFile* stream);
    void Init(CComImage* source, CComFile* stream) override;
    int GetKind() override { return 3; }
    int CopiesInfoBlock() override { return 0; }
    void OpenOutput() override;
    void Convert(CComImage* src, CComImage* dst) override;
    CComImage* Run() override;
    void FitInto(int maxWidth, int maxHeight);
    void SetSize(int width, int height);
    void SetFramedSize(const ImageRect* frame, int maxWidth, int maxHeight);
    // When above 0 the embedded JPEG thumbnail always occupies exactly that many bytes: 0xFF
    // padding behind a shorter one, a longer one coded again at coarser qualities (ImageParamErr
    // when even quality 0 does not fit).
    void SetReserve(int bytes) { m_nReserve = bytes; }

    int32_t m_nReserve = 0;

private:
    bool TiffCase() const;
    bool JpegCase() const;
    void CodeWithinReserve(CComImage* dst);
    // The observer keeping the thumbnail's rows while a reserve is set (owned by the job).
    CBandObserver* m_pKeptRows = nullptr;
    // The source TIFF file's length before the thumbnail was appended (-1: nothing appended).
    long m_nTiffEnd = -1;
    long m_nReplacedLink = 0;
};

// Mirrors the picture horizontally, vertically or both (kind 4).
class CFlipJob : public CImageJob {
public:
    CFlipJob(CComImage* source, CComFile* stream) : CImageJob(source, stream) {}
    int GetKind() override { return 4; }
    void SetFlip(int horizontal, int vertical)
    {
        m_bHorizontal = horizontal;
        m_bVertical = vertical;
    }
    void Convert(CComImage* src, CComImage* dst) override;

    int32_t m_bHorizontal = 0;
    int32_t m_bVertical = 0;
};

// Keeps a rectangle of the picture (kind 5).
class CCropJob : public CImageJob {
public:
    CCropJob(CComImage* source, CComFile* stream) : CImageJob(source, stream) {}
    int GetKind() override { return 5; }
    void SetCropRect(const ImageRect* r);
    void Convert(CComImage* src, CComImage* dst) override;

    ImageRect m_crop;
};

// Turns the picture by 90 degrees (kind 6), clockwise unless SetClockwise(0).
class CQuarterTurnJob : public CImageJob {
public:
    CQuarterTurnJob(CComImage* source, CComFile* stream);
    int GetKind() override { return 6; }
    void SetClockwise(int clockwise) { m_bClockwise = clockwise; }
    void Convert(CComImage* src, CComImage* dst) override;

    int32_t m_bClockwise = 1;
};

// The factors (red, green, blue) of the 17 steps of tone preset 1, 2 or 3; other presets leave
// out untouched.
void GetToneCurveTable(int preset, double out[17][3]);

// Multiplies red, green and blue by a tone preset's factors inside a rectangle (kind 8).
class CToneJob : public CImageJob {
public:
    CToneJob(CComImage* source, CComFile* stream) : CImageJob(source, stream) {}
    ~CToneJob() override;
    int GetKind() override { return 8; }
    int ChangesColours() override { return 1; }
    // rect null: the whole picture. A preset other than 1-3 or a step outside 0-16 raises
    // ImageParamErr.
    void SetTone(int preset, int step, const ImageRect* rect);
    void Convert(CComImage* src, CComImage* dst) override;
    const uint8_t* GetTable() const { return m_pTable; }

    ImageRect m_toneRect;

private:
    uint8_t* m_pTable = nullptr;
};

// Turns the picture by any angle (kind 7) in 256 x 256 output tiles gathered into strips.
class CRotateJob : public CConvertJob {
public:
    CRotateJob(CComImage* source, CComFile* stream) : CConvertJob(source, stream) {}
    int GetKind() override { return 7; }
    virtual int GetTileSize(CComImage* src, CComImage* dst, const ImageRect* srcBounds, const ImageRect* dstBounds);
    // Radians, counter-clockwise as displayed; the output bounds become the turned bounds.
    void SetAngle(double radians);
    void SetAngleDegrees(double degrees) { SetAngle(degrees * 0.017453292519444445); }
    void Convert(CComImage* src, CComImage* dst) override;

    double m_dAngle = 0.0;
};

// Copies the tile's rows into the strip at the tile's place.
void CopyTileToStrip(const CImageBuffer* tile, CImageBuffer* strip);

// The bytes of a JPEG thumbnail as they are embedded: the coded data (dataLength bytes, of which
// the first available are copied from data), zeros up to a multiple of 4, then 0xFF up to
// reserve when reserve is longer. With a reserve the result is exactly reserve bytes (the zeros
// stop there too); coded data longer than the reserve raises ImageParamErr.
std::vector<uint8_t> PadThumbnailData(const uint8_t* data, long dataLength, long available, long reserve);
