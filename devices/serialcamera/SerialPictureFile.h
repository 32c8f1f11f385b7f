#pragma once
// What makes the serial camera's JPEG files its own: the picture-information block the camera
// writes into an APP12 segment (key lines, "[user]", a 256-byte user area, "[end]"), a JFXX
// thumbnail in an APP0 segment, and the scenes of panorama series (overlapping crops of one
// wide scene).

#include <cstdint>
#include <string>
#include <vector>

namespace korvath::serialsim {

struct PictureBlockFields {
    std::int32_t timeDate = -1;   // local seconds since 1970, -1 unknown
    std::int32_t shutter = 0;
    std::int32_t flash = 0;
    std::int32_t resolution = 0;
    std::int32_t protect = 0;
    std::int32_t macro = 0;
    std::int32_t width = 0;       // long form only
    std::int32_t height = 0;
    std::string type;             // 4-character type code; "TMPL" marks a template
    std::string serial;
    std::string version;
    std::string id;
    std::int32_t picLen = 0;      // JpegPictureLength
    std::int32_t thumbnailLength = 0;
    std::int8_t signedMark = 0;   // user-area byte 226: panorama direction 1-4
    std::uint8_t unsignedMark = 0;  // user-area byte 227: index in the series from 1
};

// The block of the short form (loader models 1-3 and any other camera) or of the long form
// (models 4-6: the block's length in the maker field, picture size, colour mode, zoom, macro).
std::vector<std::uint8_t> FormatPictureBlock(const PictureBlockFields& fields, bool longForm);

// The picture length the block records: the bytes from the first quantisation table to the
// end of the file, plus 20 (0 when the file has no table).
std::int32_t JpegPictureLength(const std::vector<std::uint8_t>& jpeg);

// The JPEG with a JFXX thumbnail segment (a JPEG-coded thumbnail; none when empty) and an
// APP12 segment holding the block, both behind the file's leading APP0/APP1 segments.
std::vector<std::uint8_t> WithCameraSegments(const std::vector<std::uint8_t>& jpeg,
                                             const std::vector<std::uint8_t>& block,
                                             const std::vector<std::uint8_t>& thumbnail);

// The width and height of a JPEG's frame header (false when it has none).
bool JpegFrameSize(const std::vector<std::uint8_t>& jpeg, int& width, int& height);

// Baseline JPEG of RGB rows (no application segments).
std::vector<std::uint8_t> EncodeRgbJpeg(const std::vector<std::uint8_t>& rgb, int width, int height, int quality);

// Shot `index` (0-based) of a panorama series of `count` shots, each width x height: an
// overlapping crop (a third overlaps its neighbour) of one scene, in the order the camera
// took them for `direction` (1 panned right, 2 left: the shots reversed; 3 and 4 as 1 and 2
// with the camera held on its side, so each shot is turned a quarter counter-clockwise).
// Returns RGB rows; outWidth/outHeight give the shot's size after turning.
std::vector<std::uint8_t> PanoramaShot(int direction, int index, int count, int width, int height, int& outWidth,
                                       int& outHeight);

}  // namespace korvath::serialsim
