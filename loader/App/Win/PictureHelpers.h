#pragma once

#include <QImage>
#include <string>

#include "Image/CImageJob.h"
#include "Win32/WinGdi.h"

class CPalette;
class CQLImage;
class CResourceLibrary;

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

// Opens a picture file as a full picture (load kind 1 or 2: a CQLImage of that kind) or as a
// thumbnail (any other kind: a CQLThumbnail). Never throws: a file of no known format gives
// null (and message 407 with bReport), errors of the image library are reported by code,
// other errors with the file name (they also raise the application's stop flag). The caller
// owns the result.
CQLImage* LoadPictureFromFile(const std::string& path, int nLoadKind, bool bReport, bool bNoEmbed);
// Writes the picture's thumbnail into the file: the file is read into memory, the thumbnail
// embedded there, and the result written back through a temporary file that replaces it in
// one step. FALSE when the format holds no thumbnail (nothing written). Errors pass on.
bool EmbedThumbnail(const std::string& path);
// Whether the file's permissions allow nobody to write it (its read-only attribute); false
// when its status cannot be read.
bool IsReadOnlyFile(const std::string& path);
// Whether a save treats the file as read-only before it writes: read-only as above, or one
// this user may not write itself (another user's file the user may only read).
bool IsReadOnlyForSave(const std::string& path);

class CMemoryFile;

// The camera link's callbacks over the progress window given as their data: a transfer that
// moves the bar, and one that only keeps the window alive; both answer 0 after a Cancel.
int CamProgressCallback(unsigned long done, unsigned long total, long dlg);
int CamCancelCallback(unsigned long done, unsigned long total, long dlg);
// Routes the camera link's progress to the window (null: removes the callbacks).
void SetCameraProgress(class CProgressDlg* dlg, bool moveBar);

// Downloads camera picture n as a full picture (load kind 1 or 2: a CQLImage of that kind)
// or as its thumbnail (any other kind: a CQLThumbnail with the camera's protect mark), under
// the application's progress window when one is open. The caller owns the result. Errors of
// the camera link and of the image library pass on; nothing is left behind then.
CQLImage* LoadPictureFromCamera(int nPicture, int nLoadKind);
// The name of a camera picture's file: string 705 (or 727 for a template) with its number,
// followed by the extension.
std::string CameraPictureFileName(int nPicture, bool isTemplate, const std::string& extension);
// The extension of what the picture bytes of stream are (JPEG, TIFF, BMP, X3K: strings
// 202-205); fallback for bytes of no known format.
std::string PictureBytesExtension(class CComFile* stream, const std::string& fallback);
// The extension a picture is saved under by the commands that save several pictures into a
// folder (download all, save the selected pictures): the chosen file type's when one is chosen,
// else that of what its bytes are, since it keeps its own format (fallback for bytes of no
// known format).
std::string SavedPictureExtension(class CComFile* bytes, const int* fileType, const std::string& fallback);
// The file name of camera picture n kept as it is: its pattern (a template's own) and the
// extension of what its bytes are (fallback for bytes of no known format).
std::string CameraPictureBytesName(int nPicture, class CComFile* bytes, const std::string& fallback);
// Copies camera picture n unchanged into the folder of targets, named by what its bytes are
// (CameraPictureBytesName), under the application's progress window when one is open: the
// name is settled by targets just before the bytes are written (read-only file, existing
// file), and the bytes go through a temporary file that takes the name only when complete.
// Errors pass on; no temporary and no partial file stays behind. The written path, or empty
// when targets ended the command (nothing written).
std::string DownloadPictureToFile(int nPicture, class CSaveTargetCheck& targets, const std::string& fallback);
// Writes the whole stream to path through a temporary file beside it that takes the name only
// once complete; errors pass on and leave no temporary behind.
void SavePictureBytes(class CComFile* stream, const std::string& path);
// The panorama command's camera download: picture n into the memory stream, the progress
// given to the camera transfer. Errors of the camera link pass on.
void CameraPanoramaDownload(int nPicture, class CComFile* stream, ProgressFn progress, void* data);
// A logical palette made from the colour table that follows a bitmap-information header:
// 2 colours for 1 bit per pixel; for 4 and 8 bits the used-colour count when it is not 0
// (never more than the depth can index), else 16 or 256; 0 for any other depth. *pCount
// always receives the count (when the pointer is not null). Null for a count of 0; the
// caller owns the palette.
CPalette* CreateDIBPalette(const BITMAPINFOHEADER* header, int* pCount);
// The bitmap resource of the number as the screen shows it (32-bit RGB); a null image when
// the module has no such bitmap (*ppPalette untouched then). *ppPalette receives the palette
// of the bitmap's colour table, or null when it has none (a true-colour bitmap); the caller
// owns it.
QImage LoadResourceBitmap(const CResourceLibrary* module, unsigned id, CPalette** ppPalette);
