#include "CQLImage.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <memory>

#include "PictureDataOffset.h"
#include "PictureHelpers.h"
#include "PictureHost.h"
#include "PictureText.h"
#include "Image/CComDiskFile.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/CameraJpeg.h"
#include "UQLCamera.h"
#include "Image/CComImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/CSafeSave.h"
#include "Image/CheckedSize.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFormat.h"
#include "Image/ImageFiles.h"
#include "Image/MemBlock.h"
#include "Image/PixelFormat.h"
#include "Image/UComImg.h"
#include "JCodecFrame.h"
#include "Win32/AfxDefs.h"
#include "Win32/AfxFormat.h"
#include "Win32/CDC.h"
#include "Win32/CDIBitmap.h"
#include "Win32/CException.h"
#include "Win32/CImagePalette.h"
#include "Win32/CMemoryException.h"
#include "Win32/CResourceLibrary.h"

namespace {

// A new phase of the present operation's progress, with its text.
void NewPhase(const PictureProgress& progress, unsigned textId)
{
    if (progress.newPhase)
        progress.newPhase(progress.user, textId);
}

struct ImageDeleter {
    void operator()(CComImage* image) const { delete image; }
};
using ImageHolder = std::unique_ptr<CComImage, ImageDeleter>;

}  // namespace

CQLImage::CQLImage() = default;

CQLImage::CQLImage(int nSource, int nMode) : m_nSource(nSource), m_nMode(nMode) {}

CQLImage::CQLImage(CComImage* pImage, int nMode) : m_pImage(pImage), m_nSource(1), m_nMode(nMode) {}

CQLImage::~CQLImage()
{
    delete m_pImage;
    delete m_pUndoImage;
    delete m_pStream;
}

void CQLImage::SetStream(CComFile* pStream)
{
    if (pStream == m_pStream)
        return;
    delete m_pStream;
    m_pStream = pStream;
}

void CQLImage::ReplaceImage(CComImage* image)
{
    if (image == m_pImage)
        return;
    delete m_pImage;
    m_pImage = image;
}

void CQLImage::ClearUndo()
{
    delete m_pUndoImage;
    m_pUndoImage = nullptr;
}

std::string CQLImage::GetFileName() const
{
    const size_t cut = m_strPath.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? m_strPath : m_strPath.substr(cut + 1);
    if (name.size() > 255)
        name.resize(255);
    return name;
}

std::string CQLImage::GetTitle() const { return GetFileName(); }

int CQLImage::FormatToLibrary(PictureFormat format)
{
    switch (format) {
    case 1: return ImageFormatJpeg;
    case 2: return ImageFormatTiff;
    case 3: return ImageFormatBmp;
    case 4: return ImageFormatX3K;
    default: return -1;
    }
}

PictureFormat CQLImage::GetFileFormat(CComFile* pStream) const
{
    CComFile* s = pStream ? pStream : m_pStream;
    if (!s)
        return 0;
    switch (DetectImageFormat(s)) {
    case ImageFormatJpeg: return 1;
    case ImageFormatTiff: return 2;
    case ImageFormatBmp: return 3;
    case ImageFormatX3K: return 4;
    default: return 0;
    }
}

int CQLImage::ColorModeToPixelType(PictureColorMode mode)
{
    static const int kTypes[] = {-1, 1, 2, 4, 3, 5, 5, 6, 7, 8};
    return mode >= 0 && mode <= 9 ? kTypes[mode] : -1;
}

PictureColorMode CQLImage::AdjustColorMode(PictureFormat format, PictureColorMode mode)
{
    // JPEG and TIFF files hold no 16-bit RGB: such a picture is written with 24 bits.
    switch (format) {
    case 1: return (mode == 1 || mode == 5 || mode == 6 || mode == 7) ? 8 : mode;
    case 2: return mode == 7 ? 8 : mode;
    case 3: return mode == 2 ? 4 : mode == 3 ? 5 : mode;
    case 4: return 8;
    default: return mode;
    }
}

namespace {
PictureColorMode ModeOfType(int type, int isDefault)
{
    switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 3: return 4;
    case 5: return isDefault ? 6 : 5;
    case 6: return 7;
    case 7: return 8;
    case 8: return 9;
    default: return 0;
    }
}
}  // namespace

PictureColorMode CQLImage::GetColorMode() const
{
    int type = -1;
    CComFile* stream = (m_nMode != 0 || m_nSource != 0) ? m_pStream : nullptr;
    int isDefault = UComImg::GetImageInfo(stream, m_nMode == 1 ? m_pImage : nullptr,
                                          m_nMode == 0 ? m_pImage : nullptr, &type);
    const PictureColorMode fileMode = ModeOfType(type, isDefault);
    if (m_nMode != 1 || !m_pImage || !stream)
        return fileMode;
    // A loaded picture is what the user sees and edits: its own pixels decide, except where
    // they only widen the file's (16 greys, 16 colours and four samples are held as 256
    // greys, 256 colours and RGB 24 bits).
    int held = -1;
    isDefault = UComImg::GetImageInfo(nullptr, nullptr, m_pImage, &held);
    const PictureColorMode pictureMode = ModeOfType(held, isDefault);
    const bool widened = (fileMode == 2 && pictureMode == 4) || (fileMode == 3 && pictureMode == 5) ||
                         (fileMode == 9 && pictureMode == 8);
    return widened || pictureMode == fileMode ? fileMode : pictureMode;
}

void CQLImage::GetSize(int* width, int* height) const
{
    ImageRect b;
    if (m_pImage)
        m_pImage->GetBounds(&b);
    if (width)
        *width = int(b.Width());
    if (height)
        *height = int(b.Height());
}

void CQLImage::GetResolution(int* x, int* y) const
{
    ImageResolution r{0, 0};
    if (m_pImage)
        m_pImage->GetResolution(&r);
    const int fallback = m_nMode == 1 ? 144 : 72;
    const int rx = r.horizontal >> 16, ry = r.vertical >> 16;
    if (x)
        *x = rx ? rx : fallback;
    if (y)
        *y = ry ? ry : fallback;
}

CImagePalette* CQLImage::GetPalette() const
{
    if (!m_pImage)
        return nullptr;
    // The display is true colour: every picture is shown through the shared palette's
    // colours only when it carries indices, which the drawing maps itself.
    return CComImage::SharedDefaultPalette();
}

void CQLImage::CheckPictureFitsInMemory(CComFile* pStream)
{
    // From the header alone, before anything is decoded: the picture's pixels in memory (rows of
    // its own depth, padded to four bytes), a copy of the file's bytes (compressed pictures are
    // decoded from memory) and what drawing or printing it takes beside them (it goes to the
    // device in bands: the band and the copies the device makes of it, well within
    // kDrawingReserve). A picture whose size cannot be had is refused as out of memory rather
    // than ending as an empty window or page.
    constexpr long long kDrawingReserve = 64LL << 20;
    // A header that cannot be read is left to the loading, which reports it as it does; one
    // whose JPEG data are not valid is refused here, as the loading would refuse the same
    // bytes, so the codec reads (and tells of) a damaged header once.
    long long need = 0, file = 0;
    bool copiedWhole = false;
    try {
        // The header as the library reads it (its own error, not the holder's generic one).
        UComImg::CImageOpener opener;
        opener.SetImage(OpenImageAuto(pStream, 0), 0);
        CComImage* header = opener.Image();
        if (!header)
            return;
        ImageRect b;
        GetDisplayBounds(header, &b);
        PixelFormat f;
        header->GetPixelFormat(&f);
        const long long h = std::max<long long>(b.Height(), 0);
        const long long rowBytes = (static_cast<long long>(f.rowBytes) + 3) / 4 * 4;
        const long long fileBytes = std::max<long long>(pStream->GetFileSize(), 0);
        // A file read from a copy in memory that is longer than any copy made is refused for
        // what it is, whatever the memory.
        const int format = header->GetFormat();
        copiedWhole = format == ImageFormatJpeg || format == ImageFormatX3K;
        file = fileBytes;
        need = rowBytes * h + kDrawingReserve + fileBytes;
    } catch (CImageException* e) {
        if (e->m_nCode == JPEGParamErr || JPEGIsDataError(e->m_nCode))
            throw;
        e->Delete();
        return;
    } catch (CException* e) {
        e->Delete();
        return;
    }
    if (copiedWhole)
        CheckPictureFileSize(file);
    const long long available = MemAvailable();
    if (available >= 0 && need > available)
        AfxThrowMemoryException();
}

void CQLImage::CreateImage(CComFile* pStream)
{
    CComImage* image = nullptr;
    const PictureProgress dlg = CurrentPictureProgress();
    if (m_nMode == 0) {
        if (m_nSource == 1) {
            image = LoadThumbnailImage(pStream, 1);
        } else {
            image = OpenImageAuto(pStream, 1);
            image->SetStreamNotOwned(TRUE);
        }
    } else if (m_nMode == 1) {
        CheckPictureFitsInMemory(pStream);
        image = LoadImageFile(pStream, dlg.callback, dlg.user);
    } else {
        image = OpenImageAuto(pStream, 0);
        image->SetStreamNotOwned(TRUE);
    }
    if (image && m_nMode == 0 && m_nSource == 1)
        image->SetStreamNotOwned(TRUE);
    ReplaceImage(image);
}

int CQLImage::Open(const std::string& path, int bNoThumbnail)
{
    auto* stream = new CComDiskFile(path.c_str());
    int detected = -1;
    try {
        detected = DetectImageFormat(stream);
    } catch (...) {
        delete stream;
        throw;
    }
    if (detected == -1 || detected == ImageFormatZero) {
        delete stream;
        return FALSE;
    }
    try {
        CreateImage(stream);
        if (m_nMode == 0 && !bNoThumbnail && !m_pImage && PictureMayEmbedThumbnail(GetFileFormat(stream))) {
            // The file is replaced by a copy with the thumbnail: read it afresh.
            if (stream->IsOpen())
                stream->Close();
            EmbedPictureThumbnail(path);
            CreateImage(stream);
        }
    } catch (...) {
        // An image made over the new stream goes with it; the object keeps what it had.
        if (m_pImage && m_pImage->GetFile() == stream)
            ReplaceImage(nullptr);
        delete stream;
        throw;
    }
    SetStream(stream);
    m_strPath = path;
    return TRUE;
}

int CQLImage::Load(int nPictureNumber, CComFile* pStream)
{
    CreateImage(pStream);
    SetStream(pStream);
    m_nPictureNumber = nPictureNumber;
    return TRUE;
}

CComImage* CQLImage::WriteFile(const std::string& path, PictureFormat format, PictureColorMode mode,
                               const int* pQuality, const ImageRect* pDestRect, bool scale)
{
    if (!m_pImage)
        ThrowImageException(ImageParamErr);
    const int libFormat = FormatToLibrary(format);
    if (libFormat < 0)
        ThrowImageException(NotSupportFormatErr);
    const PictureProgress dlg = CurrentPictureProgress();
    CSafeSave save(new CComDiskFile(path.c_str()));
    if (const PictureHost* host = GetPictureHost(); host && host->makeTempName)
        save.SetNameMaker(host->makeTempName);
    save.SetTempForNewTarget(true);
    CComDiskFile* out = nullptr;
    CComImage* saved = nullptr;
    try {
        out = save.GetWriteFile();
        std::unique_ptr<CConvertJob> job(scale ? new CScaleJob(m_pImage, out) : new CConvertJob(m_pImage, out));
        job->SetOutputFormat(libFormat);
        job->SetPixelType(ColorModeToPixelType(mode));
        if (mode == 6)
            job->SetOptimalPalette(0);
        if (pQuality)
            job->SetJpegQuality(*pQuality);
        if (scale && pDestRect)
            static_cast<CScaleJob*>(job.get())->SetDestRect(pDestRect);
        // The thumbnail goes into the new file before it takes the target's name.
        if (PictureMayEmbedThumbnail(format))
            job->AddThumbnailObserver();
        job->SetProgress(dlg.callback, dlg.user);
        // A resized picture's information block tells its new size: the job copies the
        // source's block, which gets its own back when the snapshot goes.
        std::unique_ptr<CPictureInfoSnapshot> snapshot;
        if (scale && pDestRect) {
            snapshot = std::make_unique<CPictureInfoSnapshot>(m_pImage);
            const IntPoint size(int32_t(pDestRect->Width()), int32_t(pDestRect->Height()));
            UComImg::UpdateEditedInfo(m_pImage, &size);
        }
        saved = job->Run();
        snapshot.reset();
        // Everything written reaches the file now: a failure shows here, before the rename.
        if (saved->GetFile() && saved->GetFile()->IsOpen())
            saved->GetFile()->Close();
        save.Commit();
    } catch (...) {
        save.NameTargetInCurrentError();
        if (saved) {
            saved->SetStreamNotOwned(TRUE);
            delete saved;
        }
        if (out && out != save.GetTarget()) {
            try {
                out->Remove();
            } catch (CException* e) {
                e->Delete();
            }
            delete out;
        }
        save.Discard();
        throw;
    }
    return saved;
}

void CQLImage::Save()
{
    const PictureFormat format = GetFileFormat(nullptr);
    const PictureColorMode mode = AdjustColorMode(format, GetColorMode());
    ImageHolder saved(WriteFile(m_strPath, format, mode, nullptr, nullptr, false));
    saved.reset();
    SetStream(new CComDiskFile(m_strPath.c_str()));
    ClearUndo();
    if (format == 4) {
        const PictureProgress dlg = CurrentPictureProgress();
        NewPhase(dlg, 0x2cd);
        ReplaceImage(LoadImageFile(m_pStream, dlg.callback, dlg.user));
    }
    if (format == 3)
        SetUserTexts(std::string(), std::string());
}

void CQLImage::SaveAs(const std::string& path, int bBecomeCurrent, const PictureFormat* pFormat,
                      const int* pQuality, const PictureColorMode* pColorMode, const ImageRect* pDestRect)
{
    const PictureFormat format = pFormat ? *pFormat : GetFileFormat(nullptr);
    const PictureColorMode colour = pColorMode ? *pColorMode : GetColorMode();
    const PictureColorMode mode = AdjustColorMode(format, colour);
    ImageHolder saved(WriteFile(path, format, mode, pQuality, pDestRect, true));
    if (!bBecomeCurrent)
        return;
    const bool keepPicture = !pFormat && !pColorMode && !pDestRect && format != 4 && m_nSource == 1 &&
                             m_strPath.find('/') != std::string::npos && !IsMemoryStream();
    saved.reset();
    auto* stream = new CComDiskFile(path.c_str());
    if (!keepPicture) {
        const PictureProgress dlg = CurrentPictureProgress();
        NewPhase(dlg, 0x2cd);
        CComImage* loaded = nullptr;
        try {
            loaded = LoadImageFile(stream, dlg.callback, dlg.user);
        } catch (...) {
            delete stream;
            throw;
        }
        ReplaceImage(loaded);
    }
    SetStream(stream);
    ClearUndo();
    m_strPath = path;
    m_nSource = 1;
    if (format == 3)
        SetUserTexts(std::string(), std::string());
}

template <class Job, class Setup>
int CQLImage::RunEdit(Setup setup, bool sizeChanges)
{
    if (!m_pImage)
        ThrowImageException(ImageParamErr);
    CMemoryFile* memory = CreateImageMemoryFileOrThrow(m_pImage, nullptr);
    CComImage* result = nullptr;
    try {
        const PictureProgress dlg = CurrentPictureProgress();
        Job job(m_pImage, memory);
        job.SetOutputFormat(ImageFormatBmp);
        setup(job);
        job.SetProgress(dlg.callback, dlg.user);
        result = job.Run();
        if (sizeChanges) {
            ImageRect b;
            result->GetBounds(&b);
            const IntPoint size(int32_t(b.Width()), int32_t(b.Height()));
            UComImg::UpdateEditedInfo(result, &size);
        }
    } catch (...) {
        if (result) {
            result->SetStreamNotOwned(TRUE);
            delete result;
        }
        delete memory;
        throw;
    }
    delete m_pUndoImage;
    m_pUndoImage = m_pImage;
    m_pImage = result;
    return TRUE;
}

int CQLImage::Rotate(int direction)
{
    if (direction == 2)
        return RunEdit<CFlipJob>([](CFlipJob& j) { j.SetFlip(TRUE, TRUE); }, false);
    return RunEdit<CQuarterTurnJob>([direction](CQuarterTurnJob& j) { j.SetClockwise(direction == 0); }, true);
}

int CQLImage::Flip(int direction)
{
    return RunEdit<CFlipJob>([direction](CFlipJob& j) { j.SetFlip(direction == 0, direction == 1); }, false);
}

int CQLImage::Crop(const ImageRect& rect)
{
    return RunEdit<CCropJob>([&rect](CCropJob& j) { j.SetCropRect(&rect); }, true);
}

int CQLImage::ConvertColors(PictureColorMode mode)
{
    return RunEdit<CConvertJob>(
        [mode](CConvertJob& j) {
            j.SetPixelType(ColorModeToPixelType(mode));
            if (mode == 6)
                j.SetOptimalPalette(0);
        },
        false);
}

int CQLImage::Resize(const ImageRect& rect)
{
    return RunEdit<CScaleJob>(
        [&rect](CScaleJob& j) {
            j.SetDestRect(&rect);
            j.SetScaleMethod(1);
        },
        true);
}

int CQLImage::AdjustTone(int preset, int strength, const ImageRect& rect)
{
    return RunEdit<CToneJob>(
        [&](CToneJob& j) {
            if (preset >= 0 && preset <= 2)
                j.SetTone(preset + 1, strength, &rect);
        },
        false);
}

void CQLImage::SwapUndo() { std::swap(m_pImage, m_pUndoImage); }

CQLImage* CQLImage::Duplicate() const
{
    if (!m_pImage)
        ThrowImageException(ImageParamErr);
    CMemoryFile* memory = CreateImageMemoryFileOrThrow(m_pImage, nullptr);
    CComImage* copy = nullptr;
    try {
        const PictureProgress dlg = CurrentPictureProgress();
        CConvertJob job(m_pImage, memory);
        job.SetOutputFormat(ImageFormatBmp);
        job.SetProgress(dlg.callback, dlg.user);
        copy = job.Run();
    } catch (...) {
        delete memory;
        throw;
    }
    copy->SetStreamNotOwned(TRUE);
    auto* result = new CQLImage(1, 1);
    result->SetStream(memory);
    result->m_pImage = copy;
    return result;
}

int CQLImage::Reload()
{
    if (!m_pStream)
        ThrowImageException(ImageParamErr);
    ReplaceImage(LoadImageFile(m_pStream, nullptr, nullptr));
    ClearUndo();
    return TRUE;
}

int CQLImage::IsMemoryStream() const { return m_pStream && m_pStream->GetType() == 4; }

int CQLImage::Draw(CDC* pDC, RECT* pRect, int bFit, int bEnlarge)
{
    if (!m_pImage)
        return FALSE;
    RECT r = *pRect;
    if (bFit) {
        int w = 0, h = 0;
        GetSize(&w, &h);
        r = FitRect(RECT{0, 0, w, h}, r, bEnlarge != 0);
    }
    const int drawn = m_pImage->Draw(pDC, &r, nullptr);
    pDC->SetBrushOrg(0, 0);
    *pRect = r;
    return drawn ? TRUE : FALSE;
}

QImage CQLImage::CreateBitmap(const ImageRect& rect) const
{
    if (!m_pImage)
        ThrowImageException(ImageParamErr);
    CMemoryFile* memory = CreateImageMemoryFileOrThrow(m_pImage, &rect);
    CComImage* cropped = nullptr;
    try {
        CCropJob job(m_pImage, memory);
        job.SetOutputFormat(ImageFormatBmp);
        job.SetCropRect(&rect);
        cropped = job.Run();
    } catch (...) {
        delete memory;
        throw;
    }
    ImageHolder hold(cropped);
    ImageRect b;
    cropped->GetBounds(&b);
    CDIBitmap* dib = cropped->GetDIBitmap(&b);
    if (!dib || !dib->GetBitmapInfo())
        ThrowImageException(ImageParamErr);
    return DibToImage(dib->GetBitmapInfo(), dib->GetBits()).copy();
}

void CQLImage::SetUserTexts(const std::string& comment, const std::string& text)
{
    if (!m_pImage)
        ThrowImageException(ImageParamErr);
    // Only the comment is stored, in the bytes that read back as the same text; one that
    // cannot be stored whole is refused rather than cut inside a character.
    (void)text;
    std::string stored;
    if (!EncodePictureText(comment, CPictureInfoRecord::kUserTextSize - 1, &stored))
        ThrowImageException(ImageParamErr);
    CPictureInfoRecord record(m_pImage);
    record.SetUserText(stored.c_str());
    record.WriteBack();
}

void CQLImage::GetSummary(PictureSummary& summary) const
{
    summary = PictureSummary{};
    summary.title = GetTitle();
    summary.format = GetFileFormat(nullptr);
    summary.colorMode = GetColorMode();
    if (m_nMode == 0) {
        const IntPoint size = UComImg::GetImageSize(m_nSource == 1 ? m_pStream : nullptr, m_pImage, nullptr);
        summary.width = size.x;
        summary.height = size.y;
    } else {
        GetSize(&summary.width, &summary.height);
    }
    // Where the picture's pixel data begin in its file (or in the camera's bytes), also for a
    // thumbnail that holds no image of its own.
    if (IsMemoryStream())
        summary.dataOffset = int(PictureDataOffsetOfMemory(m_pStream->GetBuffer(), m_pStream->GetFileSize()));
    else if (m_pStream && m_nSource == 1 && !m_strPath.empty())
        summary.dataOffset = int(PictureDataOffsetOfFile(m_strPath));
    if (m_nSource == 1) {
        const QFileInfo info(QString::fromStdString(m_strPath));
        if (!m_strPath.empty() && info.exists()) {
            summary.fileSize = info.size();
            const QDateTime born = info.birthTime();
            summary.created = (born.isValid() ? born : info.lastModified()).toSecsSinceEpoch();
            summary.modified = info.lastModified().toSecsSinceEpoch();
            summary.location = info.absoluteFilePath().toStdString();
        }
    } else {
        summary.location = AfxFormatString1(AfxLoadString(0x2bf), m_nPictureNumber);
    }
    CComFile* stream = (m_nMode != 0 || m_nSource != 0) ? m_pStream : nullptr;
    CComImage* preview = m_nMode == 0 ? m_pImage : nullptr;
    CComImage* loaded = m_nMode == 1 ? m_pImage : nullptr;
    // A loaded picture carries its own block (a comment edited since, the size after an
    // edit): it goes before the file's.
    unsigned short blockLength = 0;
    if (loaded && loaded->GetInfoBlockData(&blockLength) && blockLength > 0) {
        preview = loaded;
        stream = nullptr;
    }
    UComImg::GetPictureInfo(stream, loaded, preview, &summary.info);
    char comment[256] = {};
    char second[256] = {};
    UComImg::GetUserTexts(stream, loaded, preview, comment, second);
    summary.userComment = DecodePictureText(comment, sizeof comment);
    summary.userText = DecodePictureText(second, sizeof second);
}

CMemoryFile* CQLImage::MakeCameraJpeg(const CameraFrameInfo& frame, const CameraInfoRecord& info)
{
    if (!m_pImage)
        ThrowImageException(ImageParamErr);
    const PictureProgress progress = CurrentPictureProgress();
    CPictureInfoRecord record(m_pImage);
    const CameraFrame cameraFrame{frame.width, frame.height, frame.maxBytes};
    return ::MakeCameraJpeg(&record, &cameraFrame, &info, progress.callback, progress.user, progress.callback,
                            progress.user);
}
