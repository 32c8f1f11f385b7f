// The panorama command (source unit "PanoDlg"): fetching the pictures, the quick and the full
// build with the panorama engine, and the panorama dialog.
#include "CPanoDlg.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CPanoImage.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "ErrorReport.h"
#include "Image/CComDiskFile.h"
#include "Image/CComException.h"
#include "Image/CComImage.h"
#include "Image/CConversionJobs.h"
#include "Image/CImageBuffer.h"
#include "Image/CImageException.h"
#include "Image/CImgException.h"
#include "Image/CMemoryFile.h"
#include "Image/CPictureInfoRecord.h"
#include "Image/ImageErrors.h"
#include "Image/ImageFiles.h"
#include "Image/ImageFormat.h"
#include "Image/PixelType.h"
#include "Image/UComImg.h"
#include "Util.h"
#include "FormsRuntime.h"
#include "Win32/AfxFormat.h"
#include "Win32/CForeignException.h"
#include "Win32/CMemoryException.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

namespace {

// Marks this unit's own exceptions. MakePanorama compares m_strFile with it, so a CComException
// carrying this name ends silently while one from elsewhere gets message 744. A throw here with
// another name would bring up a second message after the build's own.
constexpr const char* kUnit = "PanoDlg";
// Shares of the picture size that the engine searches. With 0.1, two pictures 640 wide give a
// strip of 64 columns. With 0.0 for the height, a feature is looked for only on its own row in the
// right picture, so the joins move no rows.
constexpr double kFractionX = 0.1, kFractionY = 0.0;

PanoCameraDownload& CameraDownload()
{
    // A function-local static is built at the first call, so a hook can be set during another
    // unit's static initialisation too.
    static PanoCameraDownload download;
    return download;
}

PanoWindowOpener& WindowOpener()
{
    // Kept in a local static for the same reason as the download hook.
    static PanoWindowOpener opener;
    return opener;
}

// The exception is a heap object thrown by pointer, so whoever catches it must call Delete().
[[noreturn]] void ThrowInternal(int line) { throw new CComException(-2, -1, "", kUnit, line); }

CProgressDlg* CurrentProgress()
{
    // Null when there is no application object or it holds no progress dialog, so the callers test
    // the result before use.
    CQLApp* app = QLGetApp();
    return app ? app->m_pProgressDlg : nullptr;
}

// The wait cursor while a join runs.
struct WaitCursor {
    // Qt stacks override cursors, so each set needs exactly one restore. Tying the pair to a scope
    // keeps that true when a join throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Moves the output's pixels into left (the panorama so far) and leaves the output empty.
void TakeOver(CPanoImage* left, CPanoImage* output)
{
    // The block that left held must be freed before the call, because its pointer is overwritten
    // here. PanoReset then clears the output's pointer without freeing, so the block ends up with
    // one owner.
    left->width = output->width;
    left->height = output->height;
    left->rowBytes = output->rowBytes;
    left->pixels = output->pixels;
    left->ownsPixels = 1;
    PanoReset(output);
}

// A message string followed by a failure's own words on a line of their own (the string alone
// when there are none).
void ShowMessageWithWords(unsigned stringId, const std::string& words)
{
    if (words.empty()) {
        ShowMessage(stringId);
        return;
    }
    zel::forms::beep(MB_ICONEXCLAMATION);
    AfxMessageBox(AfxLoadString(stringId) + "\n" + words, MB_OK | MB_ICONEXCLAMATION);
}

bool IsCancel(const CException* e)
{
    // A cancel arrives as an image exception with AbortedErr. A CComException is never taken for
    // one here, whatever its code.
    if (const auto* image = dynamic_cast<const CImageException*>(e))
        return image->m_nCode == AbortedErr;
    return false;
}

void ReportBuildFailure(const PanoBuildResult& why)
{
    // Meant to run once per failed build, before the caller throws its silent internal failure.
    // Both height codes share message 740, and an engine code without a case of its own, such as
    // PanoMissing, falls to 744.
    switch (why.failure) {
    case PanoFailure::None:
    case PanoFailure::Cancelled: return;
    case PanoFailure::Image: ReportImageError(why.imageCode, why.imageWidth, why.imageWidthLimit); return;
    case PanoFailure::Engine:
        switch (why.engineCode) {
        case PanoFullHeights:
        case PanoQuickHeights: ShowMessage(740); return;
        case PanoTooSmall: ShowMessage(741); return;
        case PanoOverlapTooWide: ShowMessage(742); return;
        case PanoNoMemory: ShowMessage(743); return;
        default: ShowMessage(744); return;
        }
    case PanoFailure::Other: ShowMessageWithWords(744, why.words); return;
    }
}

}  // namespace

void SetPanoramaCameraDownload(PanoCameraDownload download) { CameraDownload() = std::move(download); }
void SetPanoramaWindowOpener(PanoWindowOpener opener) { WindowOpener() = std::move(opener); }

CPanoSelectionItem PanoramaItemForFile(const std::string& path)
{
    // A file that can't be opened or has no mark keeps the direction -1. The error isn't lost for
    // good: if this item comes first in the selection, LoadPanoramaPictures rejects the direction
    // later.
    CPanoSelectionItem item;
    item.fromFile = 1;
    item.path = path;
    try {
        CComDiskFile file(path.c_str());
        PictureSummary summary{};
        if (UComImg::GetPictureInfo(&file, nullptr, nullptr, &summary) && summary.signedMark != -1)
            item.panoramaDirection = summary.signedMark;
    } catch (CException* e) {
        e->Delete();
    }
    return item;
}

void ThrowPanoramaError(int code)
{
    // The exception serves to leave the join loop and doesn't carry the engine code. BuildPanorama
    // therefore stores the code before it calls this.
    switch (code) {
    case PanoMissing:
    case PanoOverlapTooWide: throw new CImgException(-1, 4000, "", kUnit, __LINE__);
    case PanoFullHeights: throw new CImgException(-1, 4001, "", kUnit, __LINE__);
    case PanoQuickHeights: throw new CImgException(-1, 4002, "", kUnit, __LINE__);
    case PanoTooSmall: throw new CImgException(-1, 4003, "", kUnit, __LINE__);
    case PanoNoMemory: throw new CComException(-2, -1, "", kUnit, __LINE__);
    default:
        if (code < 0)
            throw new CImgException(-1, 4000, "", kUnit, __LINE__);
    }
}

void DeletePanoramaStreams(CPanoStreamList* list)
{
    // The entries become null but the list keeps its length, so a second call on the same list
    // does no harm.
    for (CComFile*& s : *list) {
        delete s;
        s = nullptr;
    }
}

void LoadPanoramaPictures(const CPanoSelection& selection, CPanoStreamList* list)
{
    // On a throw, the streams already in the list stay there and the caller must delete them.
    // MakePanorama does so with DeletePanoramaStreams on its way out.
    CProgressDlg* progress = CurrentProgress();
    const int n = int(selection.size());
    if (n == 0 || !selection[0])
        ThrowInternal(__LINE__);
    // The first picture's direction decides for the whole selection; those of the others are not
    // looked at.
    const int direction = selection[0]->panoramaDirection;
    // The list must run from left to right. Directions 1 and 3 keep the sheet order, while 2 and 4
    // put each new picture in front, so A, B, C becomes C, B, A.
    const bool append = direction == 1 || direction == 3;
    for (int i = 0; i < n; ++i) {
        const CPanoSelectionItem* item = selection[size_t(i)];
        if (!item)
            ThrowInternal(__LINE__);
        if (progress) {
            progress->SetText(AfxFormatNumbers2(AfxLoadString(712), i + 1, n));
            progress->ResetPos();
        }
        // These two hold what isn't in the list yet, and the handler below deletes them. A pointer
        // is set to null as soon as its stream moves on, or the stream would be deleted twice.
        CComFile* fetched = nullptr;
        CComFile* turned = nullptr;
        try {
            if (!item->fromFile) {
                fetched = new CMemoryFile();
                if (!CameraDownload())
                    ThrowInternal(__LINE__);
                CameraDownload()(item->cameraNumber, fetched, ProgressCallback, progress);
            } else {
                fetched = new CComDiskFile(item->path.c_str());
            }
            if (progress) {
                progress->FillPos();
                progress->SetText(AfxLoadString(717));
                progress->ResetPos();
            }
            CComFile* stream = nullptr;
            // Directions 1 and 2 join the pictures as they are, so the fetched stream goes into
            // the list itself.
            if (direction == 1 || direction == 2) {
                stream = fetched;
                fetched = nullptr;
            } else if (direction == 3 || direction == 4) {
                UComImg::CImageOpener opener(fetched, 1);
                CComImage* opened = opener.Image();
                turned = CreateImageMemoryFileOrThrow(opened, nullptr);
                if (!turned)
                    ThrowInternal(__LINE__);
                std::unique_ptr<CComImage> result;
                {
                    // The job has a scope of its own, so it is gone before the image it returned
                    // is released.
                    CQuarterTurnJob job(opened, turned);
                    job.SetProgress(ProgressCallback, progress);
                    job.SetClockwise(1);
                    job.SetOutputFormat(ImageFormatTiff);
                    result.reset(job.Run());
                }
                if (!result)
                    ThrowInternal(__LINE__);
                // The turned image is not needed, but its stream is. Without this call, deleting
                // the image could take the stream that is about to enter the list.
                result->SetStreamNotOwned(1);
                result.reset();
                delete fetched;
                fetched = nullptr;
                stream = turned;
                turned = nullptr;
            } else {
                // No panorama direction: the command ends without a message.
                ThrowInternal(__LINE__);
            }
            if (append)
                list->push_back(stream);
            else
                list->insert(list->begin(), stream);
        } catch (...) {
            delete turned;
            delete fetched;
            throw;
        }
    }
}

CComImage* BuildPanorama(CPanoStreamList* list, int quick, PanoBuildResult* result)
{
    PanoBuildResult local;
    // Lets the code below record a reason without testing whether the caller asked for one. It is
    // cleared first, so a result reused from an earlier build can't carry an old reason.
    PanoBuildResult& why = result ? *result : local;
    why = PanoBuildResult{};
    CProgressDlg* progress = CurrentProgress();
    const int n = int(list->size());
    CPanoImage left, right, output;
    // Puts the three images into a state that the cleanup at the end can free, however early the
    // build fails.
    PanoReset(&left);
    PanoReset(&right);
    PanoReset(&output);
    try {
        if (progress) {
            progress->SetText(717u);
            progress->SetRange(0, n);
            progress->ResetPos();
        }
        if (n == 0 || !(*list)[0])
            ThrowInternal(__LINE__);
        PanoLoadPicture((*list)[0], &left, nullptr, nullptr);
        // With a single picture this loop doesn't run, the output stays empty and the build ends
        // as an internal failure, so a panorama needs at least two.
        for (int i = 1; i < n; ++i) {
            CComFile* stream = (*list)[size_t(i)];
            // A null entry ends the joining, and the pictures before it still make the panorama.
            if (!stream)
                break;
            // From the second join on, the panorama so far becomes the left picture. For A, B, C
            // the first round joins A and B, and the second joins that result with C. This must
            // come before the join, which stores a new block in output without freeing the old
            // one.
            if (i > 1) {
                PanoFree(&left);
                TakeOver(&left, &output);
            }
            if (!left.pixels)
                ThrowInternal(__LINE__);
            // PanoLoadPicture overwrites the pixel pointer, so the last round's block has to go
            // first.
            PanoFree(&right);
            PanoLoadPicture(stream, &right, CancelCallback, progress);
            if (!right.pixels)
                ThrowInternal(__LINE__);
            int code = 0;
            {
                // The inner scope restores the cursor before a failure is thrown.
                WaitCursor wait;
                code = quick ? PanoJoinQuick(&output, &left, &right, kFractionX, kFractionY)
                             : PanoJoinFull(&output, &left, &right, kFractionX, kFractionY);
            }
            // Stored before the throw: the handler below leaves a reason that is already set
            // alone, so the exact engine code reaches the message.
            if (code < 0) {
                why.failure = PanoFailure::Engine;
                why.engineCode = code;
            }
            ThrowPanoramaError(code);
            if (!output.pixels)
                ThrowInternal(__LINE__);
            // The panorama becomes a 24-bit BMP picture, whose rows hold so many pixels: a wider
            // one is refused as a picture wider than the library opens, before it is made (or
            // joined further).
            CheckPictureWidth(output.width, PixelRgb24, 4);
            if (progress)
                progress->SetPos(i);
        }
        if (!output.pixels)
            ThrowInternal(__LINE__);
        if (progress) {
            progress->FillPos();
            progress->ResetPos();
        }
        output.image = PanoMakeImage(&output, ProgressCallback, progress);
        if (progress)
            progress->FillPos();
        if (!output.image)
            ThrowInternal(__LINE__);
        PanoFree(&left);
        PanoFree(&right);
        // Taken out of output so that no later cleanup deletes the picture being returned. It has
        // a memory file of its own, so the working pixels can go.
        CComImage* made = output.image;
        output.image = nullptr;
        PanoEmpty(&output);
        return made;
    } catch (CException* e) {
        if (why.failure == PanoFailure::None) {
            // A cancel is an image exception too, so it must be tested before the general image
            // case, or it would be reported as an error.
            if (IsCancel(e))
                why.failure = PanoFailure::Cancelled;
            else if (const auto* image = dynamic_cast<const CImageException*>(e)) {
                why.failure = PanoFailure::Image;
                why.imageCode = image->m_nCode;
                why.imageWidth = image->m_nWidth;
                why.imageWidthLimit = image->m_nWidthLimit;
            } else if (dynamic_cast<const CMemoryException*>(e)) {
                why.failure = PanoFailure::Engine;
                why.engineCode = PanoNoMemory;
            } else {
                why.failure = PanoFailure::Other;
                why.words = e->Describe();
            }
        }
        e->Delete();
    } catch (...) {
        // Memory that ran out says so, another failure its own words.
        if (why.failure == PanoFailure::None) {
            CExceptionHolder hold(CForeignException::Of(std::current_exception()));
            if (dynamic_cast<const CMemoryException*>(hold.get())) {
                why.failure = PanoFailure::Engine;
                why.engineCode = PanoNoMemory;
            } else {
                why.failure = PanoFailure::Other;
                why.words = hold->Describe();
            }
        }
    }
    // Reached only after a failure. It also deletes a picture that output already holds.
    PanoFree(&left);
    PanoFree(&right);
    PanoFree(&output);
    return nullptr;
}

int MakePanorama(const CPanoSelection& selection)
{
    CProgressDlg progress(159);
    progress.Create(nullptr);
    CPanoStreamList list;
    CComImage* result = nullptr;
    CComFile* resultStream = nullptr;
    try {
        // The streams are loaded once and read by both builds, so they must stay alive until the
        // full panorama is done.
        LoadPanoramaPictures(selection, &list);
        PanoBuildResult why;
        CComImage* preview = BuildPanorama(&list, 1, &why);
        if (!preview) {
            ReportBuildFailure(why);
            // The reason has just been shown. This exception carries kUnit, so the handler adds no
            // second message.
            ThrowInternal(__LINE__);
        }
        CPanoDlg dialog(nullptr);
        // The dialog owns the preview from here on and deletes it in its destructor.
        dialog.SetImage(preview);
        if (dialog.DoModal() != IDOK)
            throw new CComException(-3, -1, "", kUnit, __LINE__);
        result = BuildPanorama(&list, 0, &why);
        if (!result) {
            ReportBuildFailure(why);
            ThrowInternal(__LINE__);
        }
        // The picture and its stream are handed on as two separate objects, so the picture must no
        // longer count as the stream's owner.
        resultStream = result->GetFile();
        result->SetStreamNotOwned(1);
        CComImage* image = result;
        CComFile* stream = resultStream;
        // Cleared before the hook is called: if the hook throws, the deletes at the end must not
        // touch objects it has taken over.
        result = nullptr;
        resultStream = nullptr;
        if (WindowOpener())
            WindowOpener()(image, stream);
        else {
            delete image;
            delete stream;
        }
    } catch (CException* e) {
        // Cancels and internal failures end silently (a failed build has told its reason);
        // camera and serial-link errors and pictures that cannot be read are reported.
        if (const auto* com = dynamic_cast<const CComException*>(e)) {
            // Camera and serial errors are told apart by class name before the unit name is looked
            // at, so they are reported wherever they were thrown.
            const std::string kind = com->GetRuntimeClassName();
            if (kind == "CCamException" || kind == "CCommException")
                ReportComException(*com);
            else if (com->m_strFile != kUnit)
                ShowMessage(744);  // a picture that could not be opened for turning
        } else if (const auto* image = dynamic_cast<const CImageException*>(e)) {
            if (!IsCancel(e))
                ReportImageException(*image);
        } else if (!dynamic_cast<const CMemoryException*>(e)) {
            ShowMessageWithWords(744, e->Describe());
        } else {
            ShowMessage(743);
        }
        e->Delete();
    }
    // The picture goes before the stream it reads from. Both are null once they were handed on.
    delete result;
    delete resultStream;
    DeletePanoramaStreams(&list);
    progress.DestroyWindow();
    return 1;
}

// ---- the dialog ---------------------------------------------------------------------------------

CPanoDlg::CPanoDlg(QWidget* parent) : CDialog(203, parent, "CPanoDlg") {}

CPanoDlg::~CPanoDlg() { delete m_pImage; }

void CPanoDlg::SetImage(CComImage* image)
{
    // Setting the same picture again must not delete it and keep a dangling pointer.
    if (image == m_pImage)
        return;
    delete m_pImage;
    m_pImage = image;
    // Before the dialog is initialised there is no label yet; OnInitDialog then shows the picture.
    if (m_pPreview)
        ShowPreview();
}

void CPanoDlg::DoDataExchange(bool)
{
    // Gives null when the control is missing or is no label, and ShowPreview then does nothing.
    m_pPreview = qobject_cast<QLabel*>(GetDlgItem(1090));
}

BOOL CPanoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ShowPreview();
    return TRUE;
}

// The picture fitted into the preview, its shape kept, centred.
void CPanoDlg::ShowPreview()
{
    if (!m_pPreview)
        return;
    m_pPreview->setAlignment(Qt::AlignCenter);
    if (!m_pImage) {
        m_pPreview->clear();
        return;
    }
    ImageRect b;
    m_pImage->GetBounds(&b);
    const int width = int(b.Width()), height = int(b.Height());
    if (width <= 0 || height <= 0)
        return;
    try {
        CImageBuffer band(BandRegion{width, height, b});
        PixelFormat f;
        m_pImage->GetPixelFormat(&f);
        // The band is as wide as the whole picture, so its row length is worked out from that
        // width and the pixel type.
        f.rowBytes = PixelTypeRowBytes(width, f.type);
        band.SetFormat(f);
        m_pImage->ReadRows(&band);
        // Format_RGB888 needs three bytes per pixel, so other types are converted first. The
        // band's format is read again afterwards because the row length may have changed.
        if (f.type != 7)
            band.ConvertPixelType(PixelFormat::ForWidth(width, 7), -1);
        const PixelFormat& bf = band.Format();
        QImage picture(width, height, QImage::Format_RGB888);
        // Copied row by row because QImage pads its rows to four bytes, which need not match the
        // band's row length.
        for (int y = 0; y < height; ++y)
            std::memcpy(picture.scanLine(y), band.GetData() + size_t(y) * bf.rowBytes, size_t(width) * 3);
        // A label without a size yet gets 616 by 220 instead. A picture of 1232 by 330 is then
        // halved to 616 by 165, as the width is the tighter limit.
        const QSize room = m_pPreview->size().isEmpty() ? QSize(616, 220) : m_pPreview->size();
        m_pPreview->setPixmap(
            QPixmap::fromImage(picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } catch (CException* e) {
        // A preview that can't be made leaves the label empty but the dialog open, so OK can still
        // start the full build.
        e->Delete();
        m_pPreview->clear();
    }
}
