#pragma once

#include <functional>
#include <string>

// Where a picture's pixel data begin in its file: a BMP's pixel-data offset, a TIFF's first
// strip (or, without strips, its JPEG stream), a JPEG's first scan data (behind every header,
// table and application segment) and an X3K's first scan data behind its header. 0 when the
// bytes do not tell (another format, a damaged or cut header, an offset outside the file).
//
// The bytes are outside input: every offset and length is checked against the length before
// it is followed, and a walk over segments or directory entries stops after a fixed count.

// readAt(position, buffer, n) copies up to n bytes from position and answers how many.
using PictureByteReader = std::function<long(long position, void* buffer, long n)>;
long PictureDataOffset(const PictureByteReader& readAt, long length);
// The same over bytes in memory and over a file (0 when it cannot be read).
long PictureDataOffsetOfMemory(const void* data, long length);
long PictureDataOffsetOfFile(const std::string& path);
