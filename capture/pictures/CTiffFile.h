#pragma once
// The capture program's own TIFF reader and rewriter. It works over its owner's block (a
// picture's bytes, or an EXIF block) through references to the owner's pointer and length,
// so that a rewrite replaces the owner's block in place. Every read is checked against the
// block; a chain of IFDs that comes back to an earlier IFD ends there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictures/CTiffIfd.h"

namespace dravik {

struct TiffRational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
};

class CTiffFile {
public:
    // `data` is std::malloc'd; a rewrite frees it and puts the new block in its place.
    CTiffFile(std::uint8_t*& data, std::uint32_t& length);

    // Reads the header ("This is not TIFF format" unless 42) and builds the IFD list.
    void Parse();
    // Rewrites the block with the strips turned (1 clockwise, 3 counter-clockwise; 0 copies
    // them unturned; anything else raises _w32_error 87), then parses again. A failure leaves
    // the owner's block as it was.
    void Rotate(int quarterTurns);
    std::uint32_t GetLength() const { return m_length; }
    const std::vector<CTiffIfd>& Ifds() const { return m_ifds; }

    // IFD0.
    std::uint32_t GetNewSubfileType() const;
    std::uint32_t GetImageWidth() const;
    std::uint32_t GetImageLength() const;
    std::uint32_t GetBitsPerSample(std::uint32_t i) const;
    std::uint32_t GetCompression() const;
    std::uint32_t GetPhotometricInterpretation() const;
    std::uint32_t GetStripCount() const;
    std::uint32_t GetStripOffset(std::uint32_t strip) const;
    std::uint32_t GetStripByteCount(std::uint32_t strip) const;
    // The strip's bytes (checked to lie within the block).
    const std::uint8_t* GetStripData(std::uint32_t strip) const;
    std::uint32_t GetStripByteCountCount() const;
    std::uint32_t GetOrientation() const;
    std::uint32_t GetSamplesPerPixel() const;
    std::uint32_t GetRowsPerStrip() const;
    std::uint32_t GetPlanarConfiguration() const;
    std::uint32_t GetExtraSamples() const;
    std::optional<std::string> GetSoftware() const;

    // The EXIF sub-IFD of IFD0 (defaults when there is none).
    std::uint32_t GetIsoSpeed() const;
    TiffRational GetExposureTime() const;
    TiffRational GetFNumber() const;
    std::optional<std::string> GetDateTimeOriginal() const;
    TiffRational GetExposureBias() const;
    std::uint32_t GetMeteringMode() const;
    std::uint32_t GetLightSource() const;
    std::uint32_t GetFlash() const;
    TiffRational GetFocalLength() const;
    std::uint32_t GetPixelXDimension() const;
    std::uint32_t GetPixelYDimension() const;
    // The maker note's bytes and size (none: null).
    const std::uint8_t* GetMakerNote(std::uint32_t* size = nullptr) const;

    bool IsSupportedStripLayout() const;
    bool IsSupportedPixelFormat() const;

    std::optional<CTiffIfd> ExifIfd() const;

private:
    const CTiffIfd& Ifd0() const;
    TiffBlock Block() const { return TiffBlock(m_data, m_length); }
    std::uint32_t ExifScalar(std::uint16_t tag, std::uint32_t fallback) const;
    TiffRational ExifRational(std::uint16_t tag) const;

    std::uint8_t*& m_data;
    std::uint32_t& m_length;
    std::vector<CTiffIfd> m_ifds;
};

}  // namespace dravik
