/*
 * Builds the pictures in a temporary folder with external programs and returns their bytes.
 * ImageMagick draws four base pictures and a thumbnail, and the base pictures are copied in turn
 * until there are `count` files. One exiftool run then writes the tags of all the copies from a
 * single argument file. The finished files are read back in index order and the folder is removed,
 * so callers work from memory alone. Tag values are computed from the picture's index, which makes
 * the pictures differ from one another.
 */
#include "BenchPictures.h"

#include "ExifToolOracle.h" // RunProgram

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

std::vector<std::vector<std::uint8_t>> MakeBenchPictures(int count) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tagsift-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and `pattern`
  // names the real folder only after this call.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary folder");
  const fs::path dir = pattern;
  const std::string convert = "/usr/bin/convert";
  const char* sizes[] = {"640x480", "800x600", "1024x768", "480x640"};
  // Drawing is slow compared with copying, so just four pictures are drawn. Picture 5, for
  // example, becomes a copy of base1.jpg (5 % 4 = 1) at 800x600.
  for (int i = 0; i < 4; ++i)
    RunProgram({convert, "-size", sizes[i], "plasma:fractal", "-seed", std::to_string(i),
                "-quality", "85", (dir / ("base" + std::to_string(i) + ".jpg")).string()});
  RunProgram({convert, "-size", "160x120", "gradient:white-navy", "-quality", "75",
              (dir / "thumb.jpg").string()});

  // exiftool takes each line of this file as one argument. Values with spaces, such as "Korvath
  // Imaging", therefore need no quotes, and each option must end with a line break.
  std::ofstream args(dir / "args.txt");
  for (int i = 0; i < count; ++i) {
    const fs::path file = dir / ("pic" + std::to_string(i) + ".jpg");
    // Each picture needs a file of its own because exiftool changes it in place.
    fs::copy_file(dir / ("base" + std::to_string(i % 4) + ".jpg"), file);
    // A "#" after a tag name makes exiftool take the raw number instead of its text. For i = 5 the
    // lines give Motorola order, Make Vellmar (5 % 3 is not 0), Model ZX 105, Orientation 1 + 5 =
    // 6, resolution 72 + 2 * 108 = 288 and exposure time 1/35. Days run from 10 to 29 and minutes
    // from 10 to 59, so both have two digits and remain valid for any index.
    args << "-overwrite_original\n"
         << "-ExifByteOrder=" << (i % 2 ? "MM" : "II") << "\n"
         << "-EXIF:Make=" << (i % 3 ? "Vellmar" : "Korvath Imaging") << "\n"
         << "-EXIF:Model=ZX " << 100 + i << "\n"
         << "-EXIF:Orientation#=" << 1 + i % 8 << "\n"
         << "-EXIF:XResolution=" << 72 + i % 3 * 108 << "\n"
         << "-EXIF:YResolution=" << 72 + i % 3 * 108 << "\n"
         << "-EXIF:ResolutionUnit#=2\n"
         << "-EXIF:Software=Firmware 1." << i % 10 << "\n"
         << "-EXIF:ModifyDate=2024:03:" << 10 + i % 20 << " 12:" << 10 + i % 50 << ":00\n"
         << "-EXIF:Artist=Photographer " << i << "\n"
         << "-EXIF:Copyright=(c) 2024\n"
         << "-EXIF:ImageDescription=Picture number " << i << " of the benchmark series\n"
         << "-EXIF:YCbCrPositioning#=2\n"
         << "-EXIF:ExposureTime=1/" << 30 + i << "\n"
         << "-EXIF:FNumber=" << 2 + i % 9 << ".8\n"
         << "-EXIF:ExposureProgram#=" << i % 9 << "\n"
         << "-EXIF:ISO=" << 100 + 25 * (i % 16) << "\n"
         << "-EXIF:ExifVersion=0220\n"
         << "-EXIF:DateTimeOriginal=2024:03:" << 10 + i % 20 << " 12:" << 10 + i % 50 << ":00\n"
         << "-EXIF:CreateDate=2024:03:" << 10 + i % 20 << " 12:" << 10 + i % 50 << ":00\n"
         << "-EXIF:ComponentsConfiguration#=1 2 3 0\n"
         << "-EXIF:CompressedBitsPerPixel=" << 2 + i % 3 << "\n"
         << "-EXIF:ShutterSpeedValue=1/" << 30 + i << "\n"
         << "-EXIF:ApertureValue=" << 2 + i % 9 << ".8\n"
         << "-EXIF:BrightnessValue=" << (i % 7) - 3 << ".5\n"
         << "-EXIF:ExposureCompensation=" << (i % 5) - 2 << "/3\n"
         << "-EXIF:MaxApertureValue=2.8\n"
         << "-EXIF:SubjectDistance=" << 1 + i % 10 << "\n"
         << "-EXIF:MeteringMode#=" << i % 7 << "\n"
         << "-EXIF:LightSource#=" << i % 25 << "\n"
         << "-EXIF:Flash#=" << i % 96 << "\n"
         << "-EXIF:FocalLength=" << 5 + i % 30 << ".4\n"
         << "-EXIF:UserComment=Comment " << i << "\n"
         << "-EXIF:SubSecTimeOriginal=" << i % 100 << "\n"
         << "-EXIF:FlashpixVersion=0100\n"
         << "-EXIF:ColorSpace#=1\n"
         << "-EXIF:ExifImageWidth#=" << 640 + i << "\n"
         << "-EXIF:ExifImageHeight#=" << 480 + i << "\n"
         << "-EXIF:FocalPlaneXResolution=" << 3000 + i << "\n"
         << "-EXIF:FocalPlaneYResolution=" << 3000 + i << "\n"
         << "-EXIF:FocalPlaneResolutionUnit#=2\n"
         << "-EXIF:SensingMethod#=2\n"
         << "-EXIF:FileSource#=3\n"
         << "-EXIF:SceneType#=1\n"
         << "-EXIF:CFAPattern#=2 2 0 1 1 2\n"
         << "-EXIF:CustomRendered#=0\n"
         << "-EXIF:ExposureMode#=" << i % 3 << "\n"
         << "-EXIF:WhiteBalance#=" << i % 2 << "\n"
         << "-EXIF:DigitalZoomRatio=1\n"
         << "-EXIF:FocalLengthIn35mmFormat#=" << 28 + i % 100 << "\n"
         << "-EXIF:SceneCaptureType#=" << i % 4 << "\n"
         << "-EXIF:GainControl#=0\n"
         << "-EXIF:Contrast#=0\n"
         << "-EXIF:Saturation#=0\n"
         << "-EXIF:Sharpness#=0\n"
         << "-EXIF:SubjectDistanceRange#=" << i % 4 << "\n"
         << "-EXIF:InteropIndex=R98\n";
    // Even indexes are also the ones written in "II" order above, so GPS data appears in Intel
    // pictures and in none of the Motorola ones.
    if (i % 2 == 0)
      args << "-EXIF:GPSVersionID=2.2.0.0\n"
           << "-EXIF:GPSLatitudeRef=N\n-EXIF:GPSLatitude=" << 40 + i % 10 << ".25\n"
           << "-EXIF:GPSLongitudeRef=E\n-EXIF:GPSLongitude=" << 5 + i % 20 << ".5\n"
           << "-EXIF:GPSAltitudeRef#=0\n-EXIF:GPSAltitude=" << 100 + i << "\n"
           << "-EXIF:GPSTimeStamp=10:" << 10 + i % 50 << ":00\n"
           << "-EXIF:GPSMapDatum=WGS-84\n";
    // "<=" loads the tag's value from a file. "-execute" ends the options of this picture, so they
    // do not carry over to the next one and a single process handles the whole series.
    args << "-ThumbnailImage<=" << (dir / "thumb.jpg").string() << "\n"
         << file.string() << "\n-execute\n";
  }
  // Flushes the buffered text to disk; without it exiftool could read a file that is cut short.
  args.close();
  RunProgram({"exiftool", "-q", "-@", (dir / "args.txt").string()});

  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < count; ++i) {
    std::ifstream in(dir / ("pic" + std::to_string(i) + ".jpg"), std::ios::binary);
    pictures.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Possible now because the bytes are in memory and each input stream was closed at the end of
  // its loop pass.
  fs::remove_all(dir);
  return pictures;
}
