#pragma once
// Builds TIFF blocks for the tests, in either byte order: IFDs with inline and out-of-line
// values, camera-style TIFF pictures with an EXIF sub-IFD, the camera maker's note, GPS and
// interoperability IFDs and a JPEG thumbnail in IFD1.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace picturetest {

using Bytes = std::vector<std::uint8_t>;

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian);

    struct Entry {
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        Bytes data;  // width x count bytes, in the block's order
    };
    Entry Byte(std::uint16_t tag, const Bytes& values) const;
    Entry Short(std::uint16_t tag, const std::vector<std::uint16_t>& values) const;
    Entry Long(std::uint16_t tag, const std::vector<std::uint32_t>& values) const;
    Entry Rational(std::uint16_t tag, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values,
                   bool isSigned = false) const;
    Entry Ascii(std::uint16_t tag, const std::string& text) const;
    Entry Undefined(std::uint16_t tag, const Bytes& bytes) const;

    struct Written {
        std::uint32_t at = 0;
        std::uint32_t nextField = 0;
        std::map<std::uint16_t, std::uint32_t> field;  // value field of each tag
        std::map<std::uint16_t, std::uint32_t> data;   // where each tag's data stands
    };
    // Writes the header (first IFD at 8).
    void Header();
    // Writes an IFD (entries sorted by tag) followed by its out-of-line data.
    Written WriteIfd(std::vector<Entry> entries);
    std::uint32_t Append(const Bytes& bytes);
    std::uint32_t Position() const { return static_cast<std::uint32_t>(m_out.size()); }
    void Patch16(std::uint32_t at, std::uint16_t value);
    void Patch32(std::uint32_t at, std::uint32_t value);
    Bytes U16(std::uint16_t v) const;
    Bytes U32(std::uint32_t v) const;
    const Bytes& Result() const { return m_out; }

private:
    bool m_bigEndian;
    Bytes m_out;
};

// The pixel of a test picture at (x, y).
void TestPixel(int x, int y, std::uint8_t rgb[3]);

struct CameraTiffShape {
    bool bigEndian = false;
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    std::uint32_t rowsPerStrip = 16;
    std::uint16_t compression = 1;
    bool extras = true;        // EXIF sub-IFD, maker note, GPS, interoperability, thumbnail
    bool pixelDimensions = true;
    Bytes thumbnail;           // JPEG bytes of the thumbnail (extras only)
};

struct CameraTiff {
    Bytes bytes;
    Bytes noteData;  // the maker note's entry 256 data
};

CameraTiff MakeCameraTiff(const CameraTiffShape& shape);

}  // namespace picturetest
