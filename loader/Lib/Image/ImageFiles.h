#pragma once

#include "Image/CImageJob.h"
#include "Image/ImageRect.h"

class CComFile;
class CComImage;
class CMemoryFile;

// The image library's front door: recognising, opening and loading picture files, their
// thumbnails, and memory streams sized for pictures. Every image returned belongs to the caller.

// The format code of the stream's content: 1 TIFF ("II", "MM"), 4 (first four bytes zero),
// 6 BMP ("BM"), 2 JPEG (FF D8), 3 X3K (0x80, any byte, "DSCIM"), else -1. The stream is left
// open or closed as it was; its byte order becomes the host's.
int DetectImageFormat(CComFile* s);
// A new image of the format opened for reading on s (it owns s unless told otherwise);
// optimalPalette 1 gives a true-colour picture its measured 256-colour palette. Unknown
// formats raise NotSupportFormatErr.
CComImage* OpenImage(CComFile* s, int format, int optimalPalette);
CComImage* OpenImageAuto(CComFile* s, int optimalPalette);
// The bounds, with an X3K picture's height as 576.
void GetDisplayBounds(CComImage* image, ImageRect* out);
// The picture of s as a new in-memory BMP-format image (types 2, 4, 8 become 3, 5, 7; X3K
// pictures 768 x 576). s stays the caller's.
CComImage* LoadImageFile(CComFile* s, ProgressFn callback, void* data);
CComImage* LoadImageFileEx(CComFile* s, ProgressFn callback, void* data);
// The thumbnail embedded in a TIFF, JPEG or X3K file, opened for reading over s; null when
// there is none.
CComImage* LoadThumbnailImage(CComFile* s, int optimalPalette);
// Makes the picture's 80 x 60 thumbnail and stores it into the picture's own file (a TIFF
// directory or a JFIF extension segment); null for BMP, raw and header-less JPEG images.
CComImage* AddImageThumbnail(CComImage* image, ProgressFn callback, void* data, long reserve);
// Stores an already made thumbnail into the picture's own file (a linked TIFF directory, or a
// JPEG-coded JFIF extension); null for BMP and raw pictures. Answers the image that wrote it.
CComImage* EmbedThumbnailImage(CComImage* image, CComImage* thumbnail);

// Zero-filled memory streams sized for a picture (rows rounded to 4 bytes, plus 2048 bytes of
// headers); null when memory is short, or the out-of-memory exception for the OrThrow forms.
CMemoryFile* CreateImageMemoryFile(CComImage* image, const ImageRect* rect);
CMemoryFile* CreateMemoryFileFor(const ImageRect* rect, int format, int pixelType);
CMemoryFile* CreateImageMemoryFileOrThrow(CComImage* image, const ImageRect* rect);
CMemoryFile* CreateMemoryFileForOrThrow(const ImageRect* rect, int format, int pixelType);
// The size CreateMemoryFileFor makes.
long MemoryFileSizeFor(const ImageRect* rect, int format, int pixelType);
