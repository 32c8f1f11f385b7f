#pragma once

#include <cstdint>

#include "Image/BandRegion.h"
#include "Image/ImageRect.h"
#include "Image/ImageResolution.h"
#include "Image/PixelFormat.h"
#include "Win32/WinGdi.h"

class CComFile;
class CDC;
class CDIBitmap;
class CImageBuffer;
class CImagePalette;

// The abstract picture of the image library: one picture held in one stream. It knows the
// picture's size, pixel layout, resolution, palette and picture-information block and reads
// or writes its rows band by band through the operations each file format implements.
//
// Ownership: the image deletes its stream unless SetStreamNotOwned was given non-zero, and
// removes the stream's file or data on destruction when SetRemoveOnDestroy was given 1. The
// palette block of the pixel format and the information block are the image's own.
class CComImage {
public:
    CComImage();
    virtual ~CComImage();
    CComImage(const CComImage&) = delete;
    CComImage& operator=(const CComImage&) = delete;

    virtual int GetFormat();
    virtual void SetStreamNotOwned(int flag);
    virtual short RowBytes(int width, int pixelType);
    virtual short BitsPerSample(int pixelType);
    virtual short SamplesPerPixel(int pixelType);
    // Takes the stream, reads the headers, sets bounds, pixel format, resolution, palette and
    // information block.
    virtual void OpenRead(CComFile* file) = 0;
    // Takes the stream, sets bounds, pixel format and resolution, writes the headers; takes
    // ownership of the palette block.
    virtual void OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType,
                           const ImageResolution* res, PaletteData* palette) = 0;
    // Draws the picture (src null = the whole bounds) into dest. 0 when it could not be drawn
    // (the last error says why, as CDIBitmap::Draw sets it).
    virtual int Draw(CDC* dc, const RECT* dest, const ImageRect* src);
    // The device-independent bitmap of the rectangle, made once and cached while the same
    // rectangle is asked for; owned by the image.
    virtual CDIBitmap* GetDIBitmap(const ImageRect* rect);
    // Fills the band with the rows and columns of its region.
    virtual void ReadRows(CImageBuffer* band) = 0;
    // Writes the band's rows into the picture; bands come from top to bottom.
    virtual void WriteRows(CImageBuffer* band) = 0;
    virtual void FinishWrite();
    // True once reading the picture met damage it decoded past (the picture is shown, but
    // parts of it may be wrong): a JPEG scan with codes no table holds or with a table the
    // stream never defined. A conversion's output takes its source's mark.
    virtual bool IsDamaged() const { return m_bDamaged; }
    void SetDamaged(bool damaged) { m_bDamaged = damaged; }

    // A new, unopened image of the format's class at 72 x 72 dpi; any other code raises
    // NotSupportFormatErr. The caller owns the result.
    static CComImage* CreateByFormat(int format);
    // The pixel-type tables (ImageParamErr for an unknown type); the virtual RowBytes,
    // BitsPerSample and SamplesPerPixel forward to them.
    static short TypeRowBytes(int width, int pixelType);
    static short TypeBitsPerSample(int pixelType);
    static short TypeSamplesPerPixel(int pixelType);

    CComFile* GetFile() const { return m_pFile; }
    void SetFile(CComFile* file) { m_pFile = file; }
    void SetRemoveOnDestroy(int flag) { m_bRemoveFile = flag; }
    long GetDataLength() const { return m_nDataLength; }
    void SetBufferSize(int n);
    int IsBuffered() const;
    long Tell();
    void Seek(long pos, int origin);
    int Read(void* buf, int n);
    void Write(const void* buf, int n);
    void FlushStream();
    void RemoveStream();
    void GetBounds(ImageRect* out) const { *out = m_bounds; }
    void GetResolution(ImageResolution* out) const { *out = m_resolution; }
    void GetPixelFormat(PixelFormat* out) const { *out = m_format; }
    // Frees the current palette block, takes the new one (null allowed), rebuilds the display
    // palette.
    void SetPaletteData(PaletteData* block);
    int HasDefaultPalette() const;
    void SetInfoBlock(const void* data, unsigned short length);
    void GetInfoBlock(void* out, unsigned short* length) const;
    const void* GetInfoBlockData(unsigned short* length) const;
    // Selects the picture's palette (or the shared default) and realises it; answers the
    // number of entries mapped.
    unsigned RealizePalette(CDC* dc, BOOL background);
    // Fills a bitmap header with its colour table for types 1-5 and 7 (6 and 8 cannot be
    // shown: ImageParamErr); answers row bytes x height + 1.
    static long MakeBitmapInfo(BITMAPINFO* out, int width, int height, const PixelFormat* fmt,
                               const ImageResolution* res);
    void GetBandGeometry(CImageBuffer* band, BandRegion* region, long* rowBytes, long* width,
                         long* height, long* startX, long* startY, long* clipWidth,
                         long* clipHeight);

    // The shared default palette (exists while any image exists) and the instance count.
    static CImagePalette* SharedDefaultPalette();
    static int InstanceCount();

protected:
    // Subclasses store the resolution given to their constructors.
    void SetResolutionValues(int32_t horizontal, int32_t vertical);

    CComFile* m_pFile = nullptr;
    int32_t m_bFileNotOwned = 0;
    int32_t m_bRemoveFile = 0;
    int32_t m_nDataLength = 0;
    int32_t m_nDataOffset = 0;
    int32_t m_nBase = 0;
    PixelFormat m_format;
    ImageResolution m_resolution{0, 0};
    ImageRect m_bounds;
    ImageRect m_dibRect;
    CDIBitmap* m_pDib = nullptr;
    CImagePalette* m_pPalette = nullptr;
    void* m_pInfoBlock = nullptr;
    uint16_t m_nInfoLength = 0;
    bool m_bDamaged = false;

private:
    void RebuildPalette();
};
