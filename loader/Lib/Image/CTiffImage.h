#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Image/CComImage.h"

class CTiffIfd;
class CJpegImage;

// TIFF pictures (format code 1). Reads one directory of a file (the first, or one chosen with
// SetIfdPosition): uncompressed chunky strips of 1 or 8 bits per sample (bilevel, grey,
// palette, RGB, also RGB with extra samples; bits stored lowest first with FillOrder 2),
// JPEG-coded pictures whose data is one JPEG stream starting at the first strip offset
// (decoded by a CJpegImage over the same stream, whose frame header is checked against the
// directory when the file opens), and the picture-information block in tag 2002. Other
// compressions raise TIFFNotSupportCompressionErr and tiled pictures TIFFNotSupportModeErr,
// told before the directory's entries are parsed.
// Writes pixel types 1, 3, 5 and 7 uncompressed as one strip behind one directory, as a new
// file or as a further directory appended to an existing file (a thumbnail).
//
// Every strip the picture needs is checked against the stream when the file is opened, so no
// byte reaches a band from a file whose layout does not hold.
class CTiffImage : public CComImage {
public:
    CTiffImage(long xResolution, long yResolution);
    ~CTiffImage() override;

    int GetFormat() override;
    void OpenRead(CComFile* file) override;
    void OpenWrite(CComFile* file, const ImageRect* bounds, int pixelType, const ImageResolution* res,
                   PaletteData* palette) override;
    void ReadRows(CImageBuffer* band) override;
    void WriteRows(CImageBuffer* band) override;
    // A JPEG-coded picture is damaged when its JPEG stream is.
    bool IsDamaged() const override;

    // The directory to read (before OpenRead) or the place to append one (before OpenWrite)
    // with its NewSubfileType; offset 0 is the first directory, or a new file.
    void SetIfdPosition(long offset, short subfileType);
    short GetSubfileType() const { return short(m_nSubfileType); }
    // Makes the stream's end the next-directory offset of the directory read (in memory) and
    // answers it; the link it replaces is kept for ReplacedNextIfd.
    long LinkNextIfdAtEnd();
    // Writes the next-directory offset into the file at the directory's link position.
    void WriteNextIfdLink();
    // The next-directory offset the directory held before LinkNextIfdAtEnd.
    long ReplacedNextIfd() const { return m_nReplacedLink; }
    // The next-directory offset a directory written by OpenWrite carries (0 by default). An
    // appended thumbnail gets the link it replaces, so later pages stay reachable.
    void SetNextIfdForWrite(long offset) { m_nNextForWrite = offset; }
    CTiffIfd* GetIfd() const { return m_pIfd; }

    CTiffIfd* m_pIfd = nullptr;
    int32_t m_nSubfileType = 0;
    // Decodes a JPEG-coded picture; made by the first ReadRows, kept until the image goes.
    CJpegImage* m_pJpeg = nullptr;
    int16_t m_nCompression = 1;

private:
    void CheckLayout();

    void ReadJpegRows(CImageBuffer* band);
    std::unique_ptr<CJpegImage> OpenJpegStream();

    long m_nReplacedLink = 0;
    // Where the JPEG stream of a JPEG-coded picture starts.
    long m_nJpegOffset = 0;
    long m_nNextForWrite = 0;
    // Read layout, checked at opening.
    int m_nBits = 0;
    int m_nFileSamples = 1;
    int m_nPhotometric = 1;
    bool m_bReverseBits = false;  // FillOrder 2: each byte's bits stored lowest first
    long m_nRowsPerStrip = 0;
    int64_t m_nFileRowBytes = 0;
    std::vector<uint32_t> m_strips;
};
