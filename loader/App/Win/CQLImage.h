#pragma once

#include <QImage>
#include <cstdint>
#include <string>

#include "Image/CPictureInfoRecord.h"
#include "Image/ImageRect.h"
#include "Win32/WinGdi.h"

class CComFile;
class CComImage;
class CDC;
class CImagePalette;
class CMemoryFile;
struct CameraFrameInfo;
struct CameraInfoRecord;

// The application's format codes: 0 none or not a picture, 1 JPEG, 2 TIFF, 3 BMP, 4 X3K.
using PictureFormat = int;
// The application's colour modes: 0 not recognised, 1 bilevel, 2 16 greys, 3 16 colours,
// 4 256 greys, 5 256 colours (own palette), 6 256 colours (default palette), 7 RGB 16 bits,
// 8 RGB 24 bits, 9 four samples of 8 bits.
using PictureColorMode = int;

// The application's picture: one image object of the image library with the stream it is
// read from, the picture's path, its number in the camera and a one-step undo image. Saving
// and every edit run the image library's jobs; progress goes to the application's progress
// window when one is open. Errors of the library pass to the caller.
class CQLImage {
public:
    // What the thumbnail sheet and the information window show of a picture.
    struct PictureSummary {
        std::string title;
        int format = 0;
        int colorMode = 0;
        int width = 0;
        int height = 0;
        int dataOffset = 0;
        std::string location;
        int64_t fileSize = -1;
        int64_t created = -1;
        int64_t modified = -1;
        ::PictureSummary info{};
        std::string userComment;
        std::string userText;
    };

    CQLImage();
    CQLImage(int nSource, int nMode);
    // Adopts an image object (source 1, no stream, no path).
    CQLImage(CComImage* pImage, int nMode);
    virtual ~CQLImage();
    CQLImage(const CQLImage&) = delete;
    CQLImage& operator=(const CQLImage&) = delete;

    virtual const char* GetRuntimeClassName() const { return "CQLImage"; }
    virtual std::string GetTitle() const;
    // Opens a picture file: FALSE (nothing changed) when it holds no picture of a known format.
    virtual int Open(const std::string& path, int bNoThumbnail);
    // Takes a picture from a stream (the object keeps it).
    virtual int Load(int nPictureNumber, CComFile* pStream);

    void SetStream(CComFile* pStream);
    std::string GetFileName() const;
    PictureFormat GetFileFormat(CComFile* pStream = nullptr) const;
    PictureFormat GetFileType() const { return GetFileFormat(nullptr); }
    PictureColorMode GetColorMode() const;
    bool IsTrueColor() const { return GetColorMode() > 7; }
    void GetSize(int* width, int* height) const;
    void GetResolution(int* x, int* y) const;
    CImagePalette* GetPalette() const;
    void GetSummary(PictureSummary& summary) const;

    static int FormatToLibrary(PictureFormat format);
    static int ColorModeToPixelType(PictureColorMode mode);
    static PictureColorMode AdjustColorMode(PictureFormat format, PictureColorMode mode);

    // Writes the picture back into its own file in the file's format.
    void Save();
    // Writes the picture to path, converted as asked; with bBecomeCurrent the object then
    // stands for that file.
    void SaveAs(const std::string& path, int bBecomeCurrent, const PictureFormat* pFormat,
                const int* pQuality, const PictureColorMode* pColorMode, const ImageRect* pDestRect);

    int Rotate(int direction);
    int Flip(int direction);
    int Crop(const ImageRect& rect);
    int ConvertColors(PictureColorMode mode);
    int Resize(const ImageRect& rect);
    int AdjustTone(int preset, int strength, const ImageRect& rect);
    void SwapUndo();
    CQLImage* Duplicate() const;
    int Reload();
    int IsMemoryStream() const;

    // Draws the picture into *pRect (fitted into it with bFit); FALSE without a picture and
    // where it could not be drawn (the last error: ERROR_NOT_ENOUGH_MEMORY for a band of it
    // that could not be made).
    int Draw(CDC* pDC, RECT* pRect, int bFit, int bEnlarge);
    // The pixels of rect (picture coordinates) as the screen shows them.
    QImage CreateBitmap(const ImageRect& rect) const;
    void SetUserTexts(const std::string& comment, const std::string& text);
    // The picture in the camera's JPEG form: fitted into the frame, below its size limit,
    // with a picture-information block describing the camera of info; progress goes to the
    // application's progress window. The caller owns the stream; errors of the library pass.
    CMemoryFile* MakeCameraJpeg(const CameraFrameInfo& frame, const CameraInfoRecord& info);

    CComImage* m_pImage = nullptr;
    int m_nSource = 1;
    int m_nMode = 1;
    std::string m_strPath;
    CComFile* m_pStream = nullptr;
    int m_nPictureNumber = -1;
    CComImage* m_pUndoImage = nullptr;

protected:
    void CreateImage(CComFile* pStream);
    // Raises CMemoryException when the picture of the stream, once decoded, would need more
    // memory than the process can obtain (checked from its header, before decoding).
    static void CheckPictureFitsInMemory(CComFile* pStream);

private:
    // Runs job setup over m_pImage into a fresh memory stream; the new image replaces the
    // picture and the old one becomes the undo image.
    template <class Job, class Setup>
    int RunEdit(Setup setup, bool sizeChanges);
    // Writes m_pImage to path (through a temporary file in its folder); the written image.
    CComImage* WriteFile(const std::string& path, PictureFormat format, PictureColorMode mode,
                         const int* pQuality, const ImageRect* pDestRect, bool scale);
    void ReplaceImage(CComImage* image);
    void ClearUndo();
};
