#pragma once

#include <string>

#include "Win32/WinGdi.h"

// File types of the picture files: 0 none (or keep the picture's own), 1 JPEG, 2 TIFF, 3 BMP,
// 4 X3K; save types number the save dialogs' type entries from 1 (JPEG 100, 70, 30, TIFF,
// X3K, BMP, keep the type).
using FileType = int;
using SaveType = int;

// The extension of a file type (strings 202 to 205, with the dot); ".???" for any other.
std::string GetFileTypeExtension(FileType type);
SaveType FileTypeToSaveType(FileType type, const int* quality);
void SaveTypeToFileType(SaveType saveType, FileType* type, int* quality);
// Whether a thumbnail may be written into a picture file of that type: only while the
// profile's MAKE_THUMB is 0, and only into JPEG, TIFF and X3K files.
bool CanEmbedThumbnail(FileType type);
// The picture's rectangle scaled into the box (never enlarged unless asked), keeping its
// aspect ratio, centred. A picture without width or height gives the empty rectangle at the
// box's centre.
RECT FitRect(const RECT& picture, const RECT& box, bool enlarge);
