#pragma once

// Reads what exiftool finds in a picture, as the oracle of the decoder's tests: for each
// entry of IFD0, IFD1, the Exif and GPS directories (and others), its directory, tag, type,
// count, the bytes of its value and where they stand in the file. Taken from exiftool's
// most verbose listing, which dumps every value in full.

#include <cstdint>
#include <string>
#include <vector>

struct ExifToolEntry {
  std::string directory; // "IFD0", "IFD1", "ExifIFD", "GPS", "InteropIFD" ...
  std::string name;      // exiftool's own name for the tag
  std::string shown;     // the value as exiftool shows it (raw form)
  std::uint16_t tag = 0;
  std::uint16_t type = 0; // TIFF field type number
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bytes; // the value's bytes as stored
  std::uint64_t address = 0;       // file offset of the value's bytes
};

struct ExifToolListing {
  std::string byteOrder; // "II" or "MM"
  std::vector<ExifToolEntry> entries;
};

// Runs exiftool on `path` and parses its listing; throws std::runtime_error when exiftool
// cannot be run or its listing cannot be read.
ExifToolListing RunExifTool(const std::string& path);

// Runs a program (no shell) and returns its standard output; throws on a failure to start
// or a non-zero exit.
std::string RunProgram(const std::vector<std::string>& argv);
