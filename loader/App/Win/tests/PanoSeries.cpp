/*
 * Builds synthetic panorama shots whose correct pixels can be computed at any position. The scene
 * is a pure function of seed, coordinates and channel, so two shots that cover the same place
 * sample the same values there. Rendering yields packed RGB rows, which can be turned, copied into
 * a working image, compared with one, or written as a JPEG carrying series marks.
 */
#include "PanoSeries.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CPanoImage.h"
#include "Image/CComDiskFile.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CRawImage.h"
#include "Image/CameraInfoRecord.h"
#include "Image/ImageFormat.h"

namespace panotest {

namespace {

// Mixes seed, grid point and channel into a repeatable value from 0 to 1, taken from the low 16
// bits; negative coordinates wrap to unsigned.
double Hash(uint32_t seed, int64_t x, int64_t y, int channel)
{
    uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ uint64_t(x) * 0xC2B2AE3D27D4EB4Full ^
                 uint64_t(y) * 0x165667B19E3779F9ull ^ uint64_t(channel + 1) * 0x27D4EB2F165667C5ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return double(h & 0xFFFF) / 65535.0;
}

// Blends the four surrounding grid values bilinearly. Floor keeps the weights within 0 to 1 left
// of the origin: x = -1 with cell 5 gives u = -0.2, grid point -1 and a = 0.8, where truncation
// would give a = -0.2.
double Noise(uint32_t seed, double x, double y, int channel, double cell)
{
    const double u = x / cell, v = y / cell;
    const double fu = std::floor(u), fv = std::floor(v);
    const int64_t iu = int64_t(fu), iv = int64_t(fv);
    const double a = u - fu, b = v - fv;
    const double p00 = Hash(seed, iu, iv, channel), p01 = Hash(seed, iu + 1, iv, channel);
    const double p10 = Hash(seed, iu, iv + 1, channel), p11 = Hash(seed, iu + 1, iv + 1, channel);
    return p00 * (1 - a) * (1 - b) + p01 * a * (1 - b) + p10 * (1 - a) * b + p11 * a * b;
}

}  // namespace

double PanoScene::Sample(double x, double y, int channel) const
{
    // The weights add up to 1, so the result stays within 20 to 235 and fits a byte once rounded.
    const double v = 0.6 * Noise(seed, x, y, channel, 23.0) + 0.4 * Noise(seed + 7, x, y, channel, 5.0);
    return 20.0 + 215.0 * v;
}

std::vector<uint8_t> RenderShot(const PanoScene& scene, const SeriesShot& shot, int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const double a = shot.tilt * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The shift is added after the turn about the centre, so left moves along the scene's
            // x axis whatever the tilt.
            const double u = c * (x - cx) - s * (y - cy) + cx + shot.left;
            const double v = s * (x - cx) + c * (y - cy) + cy;
            for (int k = 0; k < 3; ++k)
                rgb[(size_t(y) * width + x) * 3 + k] = uint8_t(std::lround(scene.Sample(u, v, k)));
        }
    return rgb;
}

std::vector<uint8_t> TurnCounterClockwise(const std::vector<uint8_t>& rgb, int width, int height)
{
    // New picture: height wide, width high; new (x, y) shows old (width - 1 - y, x).
    std::vector<uint8_t> out(rgb.size());
    // For a 3 x 2 picture, new (0, 0) takes old (2, 0), the top right corner.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < height; ++x)
            std::memcpy(&out[(size_t(y) * height + x) * 3], &rgb[(size_t(x) * width + (width - 1 - y)) * 3], 3);
    return out;
}

void FillPano(CPanoImage* image, const std::vector<uint8_t>& rgb, int width, int height)
{
    image->Create(width, height);
    image->ownsPixels = 1;
    for (int y = 0; y < height; ++y)
        std::memcpy(image->Row(y), &rgb[size_t(y) * width * 3], size_t(width) * 3);
}

std::vector<uint8_t> SceneRows(const PanoScene& scene, int left, int width, int height)
{
    return RenderShot(scene, SeriesShot{double(left), 0.0}, width, height);
}

// columns is also the row length of rgb, so rgb must be packed to exactly that width; image
// columns beyond it are ignored. Both columns and the image height must be above 0.
double MeanError(const CPanoImage& image, const std::vector<uint8_t>& rgb, int columns)
{
    double sum = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < columns; ++x)
            for (int k = 0; k < 3; ++k)
                sum += std::abs(int(image.Row(y)[3 * x + k]) - int(rgb[(size_t(y) * columns + x) * 3 + k]));
    return sum / (double(image.height) * columns * 3);
}

void WriteSeriesJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height,
                     int direction, int index)
{
    auto* buffer = new CImageBuffer(BandRegion{width, height, ImageRect{0, 0, width, height}});
    const PixelFormat f = PixelFormat::ForWidth(width, 7);
    buffer->SetFormat(f);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer->GetData() + size_t(y) * f.rowBytes, &rgb[size_t(y) * width * 3], size_t(width) * 3);
    CRawImage raw(ImageResolution{0x480000, 0x480000});
    raw.CreateFromBuffer(buffer, 1);
    // A camera's block with the series marks in its user area.
    CameraInfoRecord info;
    MakeDefaultCameraInfo(&info);
    CPictureInfoRecord empty(nullptr, 0);
    uint8_t block[CPictureInfoRecord::kFormatMax];
    uint16_t length = 0;
    empty.FormatBlock(block, &length, 0, &info, 1);
    raw.SetInfoBlock(block, length);
    {
        CPictureInfoRecord record(&raw);
        // Each mark is one byte, so an index of 256 would be stored as 0.
        const uint8_t marks[2] = {uint8_t(direction), uint8_t(index)};
        record.SetUserMarks(marks);
        // The marks must be written back before the job below encodes the picture.
        record.WriteBack();
    }
    CConvertJob job(&raw, new CComDiskFile(path.c_str()));
    job.SetOutputFormat(ImageFormatJpeg);
    job.SetJpegQuality(92);
    // Declared last, so the returned image is destroyed before job and raw.
    std::unique_ptr<CComImage> written(job.Run());
}

}  // namespace panotest
