#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CPanoImage;

namespace panotest {

// A wide, textured scene defined everywhere: two octaves of value noise per channel, so a
// picture cut from it at any place and slight angle is exact.
struct PanoScene {
    uint32_t seed = 1;
    double Sample(double x, double y, int channel) const;
};

// One picture of a series: its left column in the scene and its tilt (degrees, about its centre).
struct SeriesShot {
    double left = 0;
    double tilt = 0;
};

// Red, green, blue rows (width x 3 bytes each, no padding) of the picture cut from the scene.
std::vector<uint8_t> RenderShot(const PanoScene& scene, const SeriesShot& shot, int width, int height);
// The same rows turned a quarter counter-clockwise (height x width after the turn).
std::vector<uint8_t> TurnCounterClockwise(const std::vector<uint8_t>& rgb, int width, int height);
// Fills a working image with packed rows.
void FillPano(CPanoImage* image, const std::vector<uint8_t>& rgb, int width, int height);
// The scene's own rows from column left, width x height.
std::vector<uint8_t> SceneRows(const PanoScene& scene, int left, int width, int height);
// Mean absolute difference of every byte of the working image's pixels against packed rows.
double MeanError(const CPanoImage& image, const std::vector<uint8_t>& rgb, int columns);
// Writes the rows as a JPEG file (quality 92) whose picture-information block carries the
// panorama direction and index in its user area.
void WriteSeriesJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height,
                     int direction, int index);

}  // namespace panotest
