#pragma once

#include <cstdint>

#include "Image/CComImage.h"

struct _JCmpImage;
struct _JStream;

// A JPEG picture: baseline pictures in JFIF files, lossless ones in ZOPH files, read and
// written band by band through the loader's codec in units of one block line (8 rows times
// the largest vertical sampling factor). The picture-information block travels as the data
// of an APP12 segment. Application segments and a JFIF extension thumbnail can be inserted
// or rewritten in place in an opened file.
//
// Errors: CImageException JPEGParamErr for a header that cannot be read, an unsupported
// process, colour space or pixel type; the codec's error number (10000-10058) for a failed
// codec call and for a picture whose data is damaged or cut short; the out-of-memory
// exception for allocation failures.
class CJpegImage : public CComImage {
public:
    explicit CJpegImage(ImageResolution res);
    ~CJpegImage() override;

    int GetFormat() override { return ImageFormatJpegCode; }
    void OpenRead(CComFile* file) override;
    void OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType,
                   const ImageResolution* res, PaletteData* palette) override;
    int Draw(CDC* dc, const RECT* dest, const ImageRect* src) override;
    void ReadRows(CImageBuffer* band) override;
    void WriteRows(CImageBuffer* band) override;
    void FinishWrite() override;
    virtual void DecodeRows(CImageBuffer* band);

    void SetQuality(int16_t quality) { m_nQuality = quality; }
    void SetLumaSampling(const uint8_t pair[2]) { m_lumaSampling[0] = pair[0]; m_lumaSampling[1] = pair[1]; }
    void SetChromaSampling(const uint8_t pair[2]) { m_chromaSampling[0] = pair[0]; m_chromaSampling[1] = pair[1]; }
    void GetLumaSampling(uint8_t pair[2]) const { pair[0] = m_lumaSampling[0]; pair[1] = m_lumaSampling[1]; }
    void GetChromaSampling(uint8_t pair[2]) const { pair[0] = m_chromaSampling[0]; pair[1] = m_chromaSampling[1]; }
    void SetQTables(const int16_t* luma, const int16_t* chroma);
    void SetBandCarry(int flag);
    void SetThumbnailFlag(int flag) { m_bThumbnail = flag; }
    void SetNoRestart(int flag) { m_bNoRestart = flag; }
    void SetProcess(int process) { m_nProcess = process; }
    // Where the JPEG stream starts in the stream (before OpenRead), for a stream embedded in
    // another file; positions of the picture count from there.
    void SetStreamBase(long offset) { m_nBase = static_cast<int32_t>(offset); }
    // Where the JPEG stream starts (an X3K picture: where its header says).
    long GetStreamBase() const { return m_nBase; }
    // Sampling and custom tables of one of 11 built-in encodings (0-10, coarser upwards).
    void ApplyPreset(int index);

    const uint8_t* GetThumbnail(int32_t* length, uint8_t* kind, uint8_t* width, uint8_t* height,
                                uint8_t** palette);
    int32_t GetThumbnailOffset(int32_t* length, uint8_t* kind, uint8_t* width, uint8_t* height,
                               uint8_t** palette);
    void InsertThumbnail(const uint8_t* data, int32_t length, uint8_t kind, uint8_t width,
                         uint8_t height);
    void InsertAppSegment(const uint8_t* data, uint16_t length, uint16_t marker);
    bool ReplaceAppSegment(const uint8_t* data, uint16_t length, uint16_t marker);
    bool HasHeader() const;
    long GetPicLenBase() const;

protected:
    static constexpr int ImageFormatJpegCode = 2;
    // Opens the stream when it is closed; answers whether it did (the caller closes it then).
    bool EnsureOpen(CComFile* file, int mode);

    _JCmpImage* m_pCodec = nullptr;
    int16_t m_nMode = 1;
    int32_t m_nSavedPos = 0;
    int16_t m_nQuality = 75;
    int32_t m_nRow = 0;
    int32_t m_bBandCarry = 0;
    uint8_t* m_pCarry = nullptr;
    uint8_t* m_pLine = nullptr;
    int32_t m_bRestart = 0;
    int32_t m_bThumbnail = 0;
    int32_t m_bNoRestart = 1;
    int32_t m_nProcess = 1;
    uint8_t m_lumaSampling[2] = {2, 1};
    uint8_t m_chromaSampling[2] = {1, 1};
    int32_t m_bCustomTables = 0;
    int16_t m_lumaTable[64];
    int16_t m_chromaTable[64];

private:
    void DeleteCodec();
    void FreeBuffers();
    void InstallTables(const int16_t* luma, const int16_t* chroma);
    void ThrowCodecError();
    void CheckDamage();
    // Notes damage that does not stop the decoding: a scan that used a Huffman table the
    // stream never defined, or codes no table holds (the codec's 10032).
    void NoteDamage();
    int BlockLineHeight() const;
    int Components() const { return m_format.type == 7 ? 3 : 1; }
    void ReadHeader();
    void DecodeBlockLine(uint8_t* out, int32_t* row);
    void EncodeRows(const uint8_t* rows, int32_t count);

    _JStream* m_pStream = nullptr;
    // The codec object holds decoding streams of its own until decompression ends.
    bool m_bDecoding = false;
    // Carry of the reading side: the last three decoded block lines and their first rows.
    int32_t m_carryRow[3] = {-1, -1, -1};
    // Writing side: rows waiting in the block-line buffer.
    int32_t m_nPending = 0;
    // Lossless reading: the whole picture is decoded into m_pLine at the first band.
    int32_t m_bLosslessDone = 0;
};
