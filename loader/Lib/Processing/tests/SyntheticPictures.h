/*
 * Generates repeatable test pictures from formulas plus seeded noise, and writes and reads them as
 * binary PPM or PGM. MakePhoto fills an RgbPicture pixel by pixel through At and Clamp8; WritePpm
 * stores its bytes unchanged after a text header, and ReadPpm turns such a file back into a
 * picture. An empty picture, with width and height 0, is how reading reports failure, so callers
 * must check for it.
 */
#pragma once

// Synthetic "photographs" for the image-processing tests and benchmarks, and PPM files to
// exchange them with the reference tool.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace synthetic {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // red, green, blue per pixel, rows without padding

    // There is no bounds check: x must be below width and y below height. In a picture 10 wide,
    // (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
    uint8_t* At(int x, int y) { return &pixels[(size_t(y) * width + x) * 3]; }
    const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 3]; }
};

// Limits are tested before rounding, so the result stays within 0 to 255: -3 gives 0, 254.6 gives
// 255 and 300 gives 255.
inline uint8_t Clamp8(double v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// Kind 0: a landscape (sky gradient, sun, hills, textured grass); 1: smooth colourful waves;
// 2: skin-like tones with soft shapes and grain.
inline RgbPicture MakePhoto(int kind, int width, int height, uint32_t seed = 1)
{
    RgbPicture p{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    // Each pixel draws three grain values, row by row, so a changed loop or draw order gives
    // another picture for the same seed.
    std::mt19937 rng(seed);
    std::normal_distribution<double> grain(0.0, kind == 1 ? 2.0 : 5.0);
    for (int y = 0; y < height; ++y) {
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            double r, g, b;
            if (kind == 0) {
                // The horizon lies between 0.49 and 0.75 of the height, as the two waves add at
                // most 0.13 either way.
                const double hill = 0.62 + 0.08 * std::sin(u * 9.0) + 0.05 * std::sin(u * 23.0 + 1.0);
                if (v < hill) {
                    r = 70 + 120 * v;
                    g = 130 + 90 * v;
                    b = 235 - 40 * v;
                    // Scaling the vertical part by height / width measures both parts in picture
                    // widths, which keeps the sun round in any format.
                    const double d = std::hypot(u - 0.75, (v - 0.2) * height / width);
                    if (d < 0.06) {
                        r = 255;
                        g = 240;
                        b = 180;
                    } else if (d < 0.12) {
                        // The glow fades from k = 1 at the sun's rim to 0 at d = 0.12. At d =
                        // 0.09, k is 0.5 and red moves 30% of the way to 255.
                        const double k = (0.12 - d) / 0.06;
                        r += (255 - r) * k * 0.6;
                        g += (230 - g) * k * 0.6;
                    }
                } else {
                    // The texture depends on pixel positions rather than u and v, so its grain
                    // size does not grow with the picture.
                    const double t = std::sin(x * 0.9) * std::sin(y * 1.3);
                    r = 60 + 40 * t + 50 * (v - hill);
                    g = 120 + 50 * t - 30 * (v - hill);
                    b = 40 + 20 * t;
                }
            } else if (kind == 1) {
                r = 128 + 120 * std::sin(u * 7.0 + std::cos(v * 5.0));
                g = 128 + 120 * std::sin(v * 6.0 + u * 3.0);
                b = 128 + 120 * std::cos((u + v) * 5.0);
            } else {
                // Distances here ignore the picture's proportions, so the shapes become ellipses
                // unless width equals height.
                const double d1 = std::hypot(u - 0.4, v - 0.45), d2 = std::hypot(u - 0.7, v - 0.7);
                r = 225 - 90 * d1 - 60 * d2;
                g = 180 - 100 * d1 - 40 * d2;
                b = 150 - 100 * d1 + 30 * d2;
                if (d1 < 0.05) {
                    r = 60;
                    g = 40;
                    b = 35;
                }
            }
            uint8_t* px = p.At(x, y);
            px[0] = Clamp8(r + grain(rng));
            px[1] = Clamp8(g + grain(rng));
            px[2] = Clamp8(b + grain(rng));
        }
    }
    return p;
}

inline bool WritePpm(const std::string& path, const RgbPicture& p)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << ' ' << p.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.pixels.data()), std::streamsize(p.pixels.size()));
    return bool(out);
}

inline bool WritePgm(const std::string& path, int width, int height, const std::vector<uint8_t>& grey)
{
    // Binary mode keeps bytes equal to a newline from being translated on Windows. grey must hold
    // width * height bytes to match the header.
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << ' ' << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(grey.data()), std::streamsize(grey.size()));
    return bool(out);
}

// Reads a binary PPM (P6) with maxval 255; an empty picture on any error.
inline RgbPicture ReadPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to look like whitespace.
    in.get();
    if (!in || magic != "P6" || maxval != 255 || w <= 0 || h <= 0)
        return {};
    RgbPicture p{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    in.read(reinterpret_cast<char*>(p.pixels.data()), std::streamsize(p.pixels.size()));
    // A file with too few pixel bytes sets the stream's fail state and gives the empty picture.
    return in ? p : RgbPicture{};
}

// The reference tool. The Debian package installs it at this path; another `convert` earlier
// on PATH is not used.
inline const char* ConvertTool()
{
    return "/usr/bin/convert";
}

} // namespace synthetic
