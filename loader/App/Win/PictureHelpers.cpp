/*
 * Moves pictures between files, the camera and memory, and builds palettes from colour tables. A
 * camera transfer fills a memory stream first, so a picture is decoded, named or saved only once
 * its transfer has ended. The camera link's callbacks are shared state: each transfer installs
 * them before it starts and removes them when it ends or throws. Files are rewritten through
 * CSafeSave, with Commit on success, or cleanup and Discard on failure. LoadPictureFromFile
 * reports its errors itself, while the camera and writing functions pass theirs to the caller.
 */
#include "PictureHelpers.h"

#include <algorithm>

#include <QApplication>
#include <sys/stat.h>
#include <cstring>
#include <memory>
#include <vector>

#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "ErrorReport.h"
#include "Util.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/CSafeSave.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "files/WholeFile.h"
#include "Image/UComImg.h"
#include "Image/CComException.h"
#include "CSaveTargetCheck.h"
#include "UQLCamera.h"
#include "Win32/AfxFormat.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"
#include "Win32/CPalette.h"
#include "Win32/CResourceLibrary.h"

std::string GetFileTypeExtension(FileType type)
{
    // The strings follow the order of the types, so type 3 loads 202 + 3 - 1 = 204.
    if (type >= 1 && type <= 4)
        return AfxLoadString(202 + static_cast<unsigned>(type) - 1);
    return ".???";
}

// The quality matters for JPEG alone: 100 gives 1, 30 gives 3, and a null pointer or any other
// value gives 2, the entry for 70. An unknown type also falls back to 2.
SaveType FileTypeToSaveType(FileType type, const int* quality)
{
    switch (type) {
    case 0: return 7;
    case 1:
        if (quality && *quality == 100)
            return 1;
        if (quality && *quality == 30)
            return 3;
        return 2;
    case 2: return 4;
    case 3: return 6;
    case 4: return 5;
    default: return 2;
    }
}

// Reverses FileTypeToSaveType by table. The last two entries are crossed, since save type 5 is
// file type 4 and save type 6 is file type 3. Save type 7 (keep the type) lies outside the tables
// and gives type 0 with quality 70, as any unknown number does. Either pointer may be null.
void SaveTypeToFileType(SaveType saveType, FileType* type, int* quality)
{
    static const int kTypes[] = {1, 1, 1, 2, 4, 3};
    static const int kQualities[] = {100, 70, 30, 70, 70, 70};
    const bool known = saveType >= 1 && saveType <= 6;
    if (type)
        *type = known ? kTypes[saveType - 1] : 0;
    if (quality)
        *quality = known ? kQualities[saveType - 1] : 70;
}

bool CanEmbedThumbnail(FileType type)
{
    // Without an application object there are no settings to ask, so the answer is false.
    const CQLApp* app = QLGetApp();
    return app && app->m_settings.makeThumb == 0 && (type == 1 || type == 2 || type == 4);
}

// The picture stays in a unique_ptr until the final release, so no failed load leaks it. bReport
// silences only the message for an unknown format; the exception handlers report in any case.
CQLImage* LoadPictureFromFile(const std::string& path, int nLoadKind, bool bReport, bool bNoEmbed)
{
    std::unique_ptr<CQLImage> picture;
    if (nLoadKind == 1 || nLoadKind == 2)
        picture = std::make_unique<CQLImage>(1, nLoadKind);
    else
        picture = std::make_unique<CQLThumbnail>(1, 0);
    try {
        if (!picture->Open(path, bNoEmbed ? 1 : 0)) {
            // With no slash in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the
            // whole path is shown.
            if (bReport)
                ShowMessageArg(407, path.substr(path.find_last_of('/') + 1));
            return nullptr;
        }
    } catch (CImageException* e) {
        // Unlike the handlers below, this one leaves the stop flag alone. In each handler the
        // picture is destroyed before the message appears, so a half-loaded picture does not hold
        // its memory while the user reads.
        CExceptionHolder hold(e);
        picture.reset();
        ReportImageError(*e);
        return nullptr;
    } catch (CException* e) {
        CExceptionHolder hold(e);
        picture.reset();
        ReportSaveLoadError(path, e, false);
        if (CQLApp* app = QLGetApp())
            app->m_bStopFlag = true;
        return nullptr;
    } catch (const std::bad_alloc&) {
        // Memory that ran out (a large picture under a memory limit) is said as the memory
        // exception is, then the picture that could not be opened: never a picture (a printed
        // page, a sheet's cell) left empty without a word.
        picture.reset();
        ReportSaveLoadError(path, CMemoryException::Shared(), false);
        if (CQLApp* app = QLGetApp())
            app->m_bStopFlag = true;
        return nullptr;
    } catch (const std::exception& e) {
        // Another failure in its own words, then the picture that could not be opened.
        picture.reset();
        AfxMessageBox(e.what(), MB_OK | MB_ICONEXCLAMATION);
        ReportSaveLoadError(path, nullptr, false);
        if (CQLApp* app = QLGetApp())
            app->m_bStopFlag = true;
        return nullptr;
    } catch (...) {
        // Nothing to tell of it but the picture that could not be opened.
        picture.reset();
        ReportSaveLoadError(path, nullptr, false);
        if (CQLApp* app = QLGetApp())
            app->m_bStopFlag = true;
        return nullptr;
    }
    return picture.release();
}

// Copies the file to the one CSafeSave gives, embeds the thumbnail there, and commits only if
// AddImageThumbnail returned an image. A false result and an exception both end in Discard.
bool EmbedThumbnail(const std::string& path)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt stacks override cursors, so each set needs one restore; the destructor gives it on every
    // way out, exceptions included.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    CQLApp* app = QLGetApp();
    CProgressDlg* dlg = app ? app->m_pProgressDlg : nullptr;
    if (dlg)
        dlg->SetText(721);
    // The thumbnail goes into a copy of the file beside it, which replaces the file in one
    // step once it is complete; the file itself is never written into.
    CSafeSave save(new CComDiskFile(path.c_str()));
    save.SetNameMaker(&MakeTempFileNameInPlace);
    save.SetTempForNewTarget(true);
    CComDiskFile* copy = nullptr;
    bool made = false;
    try {
        copy = save.GetWriteFile();
        {
            // The block ends the source's life before the thumbnail work starts, and the copy is
            // closed by then, so OpenImageAuto does not meet a copy still open for writing.
            CComDiskFile source(path.c_str());
            source.Open(CComFile::modeRead);
            copy->Open(CComFile::modeWrite);
            CComFile::Copy(&source, copy);
            copy->Close();
            source.Close();
        }
        {
            std::unique_ptr<CComImage> image(OpenImageAuto(copy, 0));
            // The copy is closed and deleted further down, so the image must not delete it as
            // well.
            image->SetStreamNotOwned(TRUE);
            std::unique_ptr<CComImage> written(AddImageThumbnail(image.get(), dlg ? &ProgressCallback : nullptr, dlg, 0));
            // Null means that no thumbnail was written. The result is noted here because both
            // images are gone at the end of this block, before the copy is closed and committed.
            made = written != nullptr;
        }
        if (dlg)
            dlg->FillPos();
        if (copy->IsOpen())
            copy->Close();
        if (made)
            save.Commit();
    } catch (...) {
        save.NameTargetInCurrentError();
        made = false;
        // Only a separate temporary is removed and deleted here; removing the target would take
        // the user's own picture with it. A failure to remove is swallowed, so that the final
        // throw still passes on the first error.
        if (copy && copy != save.GetTarget()) {
            try {
                copy->Remove();
            } catch (CException* e) {
                e->Delete();
            }
            delete copy;
            copy = nullptr;
        }
        save.Discard();
        throw;
    }
    if (!made) {
        // Nothing was written (a format without thumbnails): the copy goes.
        copy->Remove();
        delete copy;
        save.Discard();
        return false;
    }
    delete copy;
    return true;
}

bool IsReadOnlyFile(const std::string& path)
{
    // 0222 are the write bits of owner, group and others: mode 0444 leaves 0 and counts as
    // read-only, 0644 leaves 0200 and does not. A directory or other special file is never
    // reported.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

bool IsReadOnlyForSave(const std::string& path)
{
    // The mode bits are tested first, so a 0444 file counts as read-only even for a user such as
    // root, whom the system would let write it.
    return IsReadOnlyFile(path) || (!path.empty() && zel::files::isReadOnlyForThisUser(path));
}

// ---- camera pictures ----

int CamProgressCallback(unsigned long done, unsigned long total, long dlg)
{
    // The camera link carries its user data as a long, so the window's pointer travels as a
    // number; this needs a long as wide as a pointer.
    return ProgressCallback(static_cast<int>(done), static_cast<int>(total), reinterpret_cast<void*>(dlg));
}

int CamCancelCallback(unsigned long done, unsigned long total, long dlg)
{
    return CancelCallback(static_cast<int>(done), static_cast<int>(total), reinterpret_cast<void*>(dlg));
}

// The callbacks belong to the camera link as a whole, not to one transfer. Call it again with null
// after each transfer, or the link would keep a pointer to a window that may be gone.
void SetCameraProgress(CProgressDlg* dlg, bool moveBar)
{
    if (!dlg)
        UQLCamera::SetCallbacks(nullptr, nullptr, 0);
    else
        UQLCamera::SetCallbacks(nullptr, moveBar ? &CamProgressCallback : &CamCancelCallback,
                                reinterpret_cast<long>(dlg));
}

// Runs in two phases, the transfer into memory and then the loading from it, with the camera
// callbacks in place only during the first.
CQLImage* LoadPictureFromCamera(int nPicture, int nLoadKind)
{
    CQLApp* app = QLGetApp();
    CProgressDlg* dlg = app ? app->m_pProgressDlg : nullptr;
    const bool full = nLoadKind == 1 || nLoadKind == 2;
    auto stream = std::make_unique<CMemoryFile>();
    std::unique_ptr<CQLImage> picture;
    try {
        SetCameraProgress(dlg, true);
        // Only GetThumbnail fills this in; exactly 1 sets the thumbnail's mark, and any other
        // value clears it.
        int protect = 0;
        if (full)
            UQLCamera::GetImage(nPicture, *stream);
        else
            UQLCamera::GetThumbnail(nPicture, *stream, &protect);
        SetCameraProgress(nullptr, false);
        if (full) {
            picture = std::make_unique<CQLImage>(0, nLoadKind);
        } else {
            auto thumbnail = std::make_unique<CQLThumbnail>(0, 0);
            thumbnail->m_bProtected = protect == 1 ? 1 : 0;
            picture = std::move(thumbnail);
        }
        // The bar is filled to close the transfer, then takes a new text and starts again for the
        // loading.
        if (dlg) {
            dlg->FillPos();
            dlg->SetText(717);
            dlg->ResetPos();
        }
        // The picture keeps the stream from here on, also when loading fails.
        CMemoryFile* held = stream.release();
        picture->SetStream(held);
        picture->Load(nPicture, held);
    } catch (...) {
        // This also runs when loading fails after the callbacks were removed; removing them twice
        // does no harm.
        SetCameraProgress(nullptr, false);
        throw;
    }
    return picture.release();
}

std::string CameraPictureFileName(int nPicture, bool isTemplate, const std::string& extension)
{
    return AfxFormatString1(AfxLoadString(isTemplate ? 727 : 705), nPicture) + extension;
}

std::string CameraPictureBytesName(int nPicture, CComFile* bytes, const std::string& fallback)
{
    const bool isTemplate = UComImg::IsTemplate(bytes, nullptr, nullptr) != 0;
    return CameraPictureFileName(nPicture, isTemplate, PictureBytesExtension(bytes, fallback));
}

// The name depends on the bytes, so the whole picture is in memory before targets is asked. An
// empty path then ends the command with nothing written, and the stream is simply dropped.
std::string DownloadPictureToFile(int nPicture, CSaveTargetCheck& targets, const std::string& fallback)
{
    CQLApp* app = QLGetApp();
    CProgressDlg* dlg = app ? app->m_pProgressDlg : nullptr;
    auto stream = std::make_unique<CMemoryFile>();
    try {
        SetCameraProgress(dlg, true);
        UQLCamera::GetImage(nPicture, *stream);
        SetCameraProgress(nullptr, false);
    } catch (...) {
        SetCameraProgress(nullptr, false);
        throw;
    }
    if (dlg)
        dlg->FillPos();
    const std::string name = CameraPictureBytesName(nPicture, stream.get(), fallback);
    const std::string path = targets.Settle(name);
    if (path.empty())
        return path;
    if (dlg) {
        dlg->SetText(AfxFormatString1(AfxLoadString(713), name));
        dlg->ResetPos();
    }
    SavePictureBytes(stream.get(), path);
    if (dlg)
        dlg->FillPos();
    return path;
}

std::string PictureBytesExtension(CComFile* stream, const std::string& fallback)
{
    switch (DetectImageFormat(stream)) {
    case ImageFormatJpeg: return GetFileTypeExtension(1);
    case ImageFormatTiff: return GetFileTypeExtension(2);
    case ImageFormatBmp: return GetFileTypeExtension(3);
    case ImageFormatX3K: return GetFileTypeExtension(4);
    default: return fallback;
    }
}

std::string SavedPictureExtension(CComFile* bytes, const int* fileType, const std::string& fallback)
{
    return fileType ? GetFileTypeExtension(*fileType) : PictureBytesExtension(bytes, fallback);
}

void SavePictureBytes(CComFile* stream, const std::string& path)
{
    // The bytes go to a temporary file beside the target, which takes the target's name only
    // once it is complete; an existing file stays as it was until then.
    CSafeSave save(new CComDiskFile(path.c_str()));
    save.SetNameMaker(&MakeTempFileNameInPlace);
    save.SetTempForNewTarget(true);
    CComDiskFile* out = nullptr;
    try {
        out = save.GetWriteFile();
        CComFile::Copy(stream, out);
        save.Commit();
    } catch (...) {
        save.NameTargetInCurrentError();
        // The temporary is closed if still open, then removed and deleted. When out is the target
        // object itself, it is left to save.
        if (out && out != save.GetTarget()) {
            try {
                if (out->IsOpen())
                    out->Close();
                out->Remove();
            } catch (CException* e) {
                e->Delete();
            }
            delete out;
        }
        save.Discard();
        throw;
    }
    // The same ownership rule holds after success: a separate write file is deleted here, the
    // target object is not.
    if (out != save.GetTarget())
        delete out;
}

namespace {
// The panorama's progress function during its camera transfer (user-interface thread only).
ProgressFn g_panoProgress = nullptr;
// Read only while g_panoProgress is set, which is why clearing the function alone ends its use.
void* g_panoData = nullptr;
// The caller's data is a void pointer and comes through g_panoData, so the link's own long is
// ignored. Without a function the answer is 1, since 0 would mean Cancel.
int PanoTransferProgress(unsigned long done, unsigned long total, long)
{
    return g_panoProgress ? g_panoProgress(static_cast<int>(done), static_cast<int>(total), g_panoData) : 1;
}
}  // namespace

// The progress function and its data sit in globals, so only one such download may run at a time.
// They are set before the callback is installed and the function is cleared after the callback is
// removed, so the callback finds them complete.
void CameraPanoramaDownload(int nPicture, CComFile* stream, ProgressFn progress, void* data)
{
    auto* memory = dynamic_cast<CMemoryFile*>(stream);
    // The cast also gives null for a null stream, so that ends in the same exception.
    if (!memory)
        throw new CComException(-2, -1, "", "PictureHelpers", __LINE__);
    g_panoProgress = progress;
    g_panoData = data;
    UQLCamera::SetCallbacks(nullptr, progress ? &PanoTransferProgress : nullptr, 0);
    try {
        UQLCamera::GetImage(nPicture, *memory);
    } catch (...) {
        UQLCamera::SetCallbacks(nullptr, nullptr, 0);
        g_panoProgress = nullptr;
        throw;
    }
    UQLCamera::SetCallbacks(nullptr, nullptr, 0);
    g_panoProgress = nullptr;
}

// For 4 bits per pixel the table can hold 16 colours: a used count of 10 gives 10, while 0 or 300
// gives 16. A null header counts as 0 colours.
CPalette* CreateDIBPalette(const BITMAPINFOHEADER* header, int* pCount)
{
    int count = 0;
    if (header) {
        const int bits = header->biBitCount;
        if (bits == 1) {
            count = 2;
        } else if (bits == 4 || bits == 8) {
            const DWORD most = DWORD(1) << bits;
            // A used-colour count beyond what the pixels can index would read past the table.
            count = int(header->biClrUsed != 0 && header->biClrUsed < most ? header->biClrUsed : most);
        }
    }
    if (pCount)
        *pCount = count;
    if (count <= 0)
        return nullptr;
    // The table starts biSize bytes after the header's start, so longer header versions work too.
    // Its entries are copied out with memcpy because the address need not be aligned.
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(header) + header->biSize);
    std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(count), 0);
    auto* record = reinterpret_cast<LOGPALETTE*>(block.data());
    record->palVersion = 0x300;
    record->palNumEntries = WORD(count);
    for (int i = 0; i < count; ++i) {
        RGBQUAD colour;
        std::memcpy(&colour, table + i, sizeof colour);
        // RGBQUAD stores blue first and PALETTEENTRY red first, so the colours are moved by name
        // and not as a block.
        record->palPalEntry[i] = PALETTEENTRY{colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0};
    }
    auto palette = std::make_unique<CPalette>();
    // Null can also come from here, with *pCount already set above 0, so a caller must test the
    // pointer and not the count.
    if (!palette->CreatePalette(record))
        return nullptr;
    return palette.release();
}

QImage LoadResourceBitmap(const CResourceLibrary* module, unsigned id, CPalette** ppPalette)
{
    const QImage resource = module ? module->Bitmap(id) : QImage();
    if (resource.isNull())
        return {};
    // The resource's colour table, laid out as a bitmap's header and table, gives the palette.
    CPalette* palette = nullptr;
    // Taken before the conversion at the end, because an RGB32 image has no colour table.
    const QList<QRgb> colours = resource.colorTable();
    if (!colours.isEmpty() && colours.size() <= 256) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = resource.width();
        info.bmiHeader.biHeight = resource.height();
        info.bmiHeader.biPlanes = 1;
        // The smallest depth that can index the table is chosen: 10 colours give 4 bits, and
        // biClrUsed then limits the palette to 10 entries. With one or two colours the depth is 1,
        // for which CreateDIBPalette makes 2 entries whatever biClrUsed says.
        info.bmiHeader.biBitCount = WORD(colours.size() <= 2 ? 1 : colours.size() <= 16 ? 4 : 8);
        info.bmiHeader.biClrUsed = DWORD(colours.size());
        for (int i = 0; i < colours.size(); ++i)
            info.bmiColors[i] = RGBQUAD{BYTE(qBlue(colours[i])), BYTE(qGreen(colours[i])), BYTE(qRed(colours[i])), 0};
        int count = 0;
        palette = CreateDIBPalette(&info.bmiHeader, &count);
    }
    // A caller that passes no pointer cannot take the palette over, so it is deleted here.
    if (ppPalette)
        *ppPalette = palette;
    else
        delete palette;
    return resource.convertToFormat(QImage::Format_RGB32);
}
