#pragma once

// The benchmark's pictures: 200 JPEG files with EXIF data as cameras write it (IFD0, Exif,
// GPS on every other picture, Interoperability, a thumbnail in IFD1), half in Intel and half
// in Motorola byte order, made at start-up with ImageMagick and exiftool and held in memory.

#include <cstdint>
#include <vector>

std::vector<std::vector<std::uint8_t>> MakeBenchPictures(int count);
