// The application's camera commands: the camera's thumbnails into the camera sheet (first or
// last picture first), download of all pictures into a folder, upload of a picture file,
// deletion of all pictures, and the opening of camera pictures in picture windows (the
// shooting and camera-settings commands open their dialogs in QLAppCamDlg.cpp). Every command talks to the camera through the session
// layer behind a progress window; its failures reach the error reporter.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <optional>

#include "CDirDialogs.h"
#include "CFileOpenDlg.h"
#include "COverwriteDlg.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "CSaveTargetCheck.h"
#include "CThumbDoc.h"
#include "CThumbDocTemplate.h"
#include "ErrorReport.h"
#include "PictureHelpers.h"
#include "UQLCamera.h"
#include "Util.h"
#include "Camera/CCamException.h"
#include "Camera/CameraModel.h"
#include "Image/CComDiskFile.h"
#include "Image/CComImage.h"
#include "Image/CComException.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/CameraJpeg.h"
#include "Image/UComImg.h"
#include "Win32/AfxFormat.h"
#include "Win32/CCmdUI.h"
#include "Win32/CException.h"
#include "Win32/CResourceLibrary.h"

namespace {

constexpr const char* kSource = "QLAppCam";

[[noreturn]] void RaiseCamera(int code, int line) { ThrowCamException(code, kSource, line); }

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The camera's callbacks are removed on every way out of a block.
struct CallbacksBack {
    ~CallbacksBack() { SetCameraProgress(nullptr, false); }
};

// A progress window ended with OK unless a Cancel ended it before.
void EndUnlessEnded(CProgressDlg& dlg)
{
    if (dlg.result() < 1)
        dlg.EndDialog(1);
}

// The folder dialog's pixel type as the colour mode of a save.
PictureColorMode ColorModeOfPixelType(int pixelType)
{
    switch (pixelType) {
    case 8: return 9;
    case 6: return 7;
    case 5: return 5;
    case 4: return 3;
    case 1: return 1;
    default: return 8;
    }
}

bool FileExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

}  // namespace

void CQLApp::RegisterCameraCommands()
{
    OnUpdateCommand(32779, [this](CCmdUI* ui) { OnUpdateCameraThumbnails(ui); });
    OnCommand(32779, [this] { OnCameraThumbnails(); });
    OnUpdateCommand(32780, [](CCmdUI* ui) { ui->Enable(TRUE); });
    OnCommand(32780, [this] { OnDownloadAll(); });
    OnUpdateCommand(32785, [](CCmdUI* ui) { ui->Enable(TRUE); });
    OnCommand(32785, [this] { OnDeleteAll(); });
    OnUpdateCommand(32781, [](CCmdUI* ui) { ui->Enable(TRUE); });
    OnCommand(32781, [this] { OnUploadPicture(); });
    OnUpdateCommand(32812, [this](CCmdUI* ui) { OnUpdateCameraThumbnails(ui); });
    OnCommand(32812, [this] { OnCameraThumbnailsNewestFirst(); });
}

void CQLApp::OnUpdateCameraThumbnails(CCmdUI* ui)
{
    // One camera sheet at a time.
    ui->Enable(FindThumbDoc(0) == nullptr);
}

void CQLApp::OnCameraThumbnails() { ReadCameraThumbnails(TRUE); }

void CQLApp::OnCameraThumbnailsNewestFirst() { ReadCameraThumbnails(FALSE); }

void CQLApp::ReadCameraThumbnails(BOOL bAscending)
{
    CThumbnailList list;
    auto dropList = [&list] {
        for (CQLThumbnail* t : list)
            delete t;
        list.clear();
    };
    int n = 0;
    int free = 0;
    CComException* failure = nullptr;
    try {
        CProgressDlg dlg(151);
        dlg.Create(nullptr);
        dlg.ResetPos();
        SetCameraProgress(&dlg, false);
        CallbacksBack callbacksBack;
        bool ended = false;
        try {
            CCamSessionGuard guard(TRUE);
            UQLCamera::CheckMemory(FALSE);
            n = UQLCamera::CountImage();
            if (n < 1)
                RaiseCamera(CCamException::cause_NoPicture, __LINE__);
            free = UQLCamera::CountImageSpace();
            dlg.SetRange(0, n);
            for (int i = 1; i <= n; ++i) {
                const int p = bAscending ? i : n - (i - 1);
                dlg.SetText(AfxFormatNumbers2(AfxLoadString(712), i, n));
                try {
                    auto stream = std::make_unique<CMemoryFile>();
                    int protect = 0;
                    UQLCamera::GetThumbnail(p, *stream, &protect);
                    dlg.SetText(717);
                    auto thumbnail = std::make_unique<CQLThumbnail>(0, 0);
                    CMemoryFile* held = stream.release();
                    thumbnail->SetStream(held);
                    thumbnail->Load(p, held);
                    thumbnail->m_bProtected = protect == 1 ? 1 : 0;
                    list.push_back(thumbnail.release());
                    dlg.SetPos(i);
                } catch (CComException* e) {
                    // A picture without a thumbnail is left out; it still counts.
                    if (e->GetCode() != -6)
                        throw;
                    e->Delete();
                }
                if (dlg.CheckCancel()) {
                    dlg.EndDialog(2);
                    ended = true;
                    break;
                }
            }
        } catch (CComException* e) {
            failure = e;
        }
        if (!ended)
            EndUnlessEnded(dlg);
    } catch (...) {
        delete failure;
        dropList();
        throw;
    }
    // Reported once the session is closed and the progress window gone; the thumbnails read
    // so far still open.
    if (failure) {
        CExceptionHolder hold(failure);
        ReportComException(*failure);
    }
    SetCameraProgress(nullptr, false);
    if (list.empty())
        return;
    CThumbDoc* sheet = nullptr;
    {
        WaitCursor wait;
        sheet = m_pThumbTemplate ? m_pThumbTemplate->OpenThumbnails(list, 0, TRUE) : nullptr;
    }
    dropList();  // a sheet took them all; without one they go
    if (!sheet)
        return;
    sheet->m_nKind = 0;
    sheet->m_nCameraCount = n;
    sheet->m_nCameraFree = free;
    sheet->UpdateTitle();
    LinkCameraWindows(sheet);
}

void CQLApp::LinkCameraWindows(CThumbDoc* sheet)
{
    if (!sheet || !m_pPhotoTemplate)
        return;
    for (CDocument* d : m_pPhotoTemplate->Documents()) {
        auto* doc = dynamic_cast<CPhotoDoc*>(d);
        if (!doc || !doc->m_pImage || doc->m_pImage->m_nSource != 0)
            continue;
        for (CQLThumbnail* t : sheet->m_thumbnails)
            if (t->m_nPictureNumber == doc->m_pImage->m_nPictureNumber) {
                t->m_pPhotoDoc = doc;
                doc->m_pThumbnail = t;
            }
    }
}

void CQLApp::OnDownloadAll()
{
    // Count the pictures and take the camera's larger frame as the proposed size.
    int n = 0;
    long width = 0, height = 0;
    {
        CProgressDlg dlg(152);
        dlg.Create(nullptr);
        SetCameraProgress(&dlg, false);
        CallbacksBack callbacksBack;
        CCamSessionGuard guard(TRUE);
        UQLCamera::CheckMemory(FALSE);
        n = UQLCamera::CountImage();
        if (n < 1)
            RaiseCamera(CCamException::cause_NoPicture, __LINE__);
        GetModelFrameSize(UQLCamera::ModelIndex(), 2, &width, &height);
        EndUnlessEnded(dlg);
    }

    // Choose the folder until no target is read-only and replacing is settled. A picture
    // saved as it is (no file type chosen) is named by what it is, which only its bytes tell:
    // its target is checked just before it is written. A file type chosen names every picture
    // alike, and all targets are checked before anything is downloaded.
    std::string folder, extension;
    bool convert = false, changeColour = false, resize = false;
    int fileType = 0, quality = 0, pixelType = 0, outWidth = 0, outHeight = 0;
    // Runs the folder dialog; false when it was not answered with OK. What it chooses holds
    // for the pictures not yet begun.
    auto choose = [&]() {
        CDirSaveDlg dlg;
        if (width > 0 && height > 0) {
            dlg.m_nWidth = static_cast<int>(width);
            dlg.m_nHeight = static_cast<int>(height);
        }
        dlg.SetTitle(152);
        if (dlg.DoModal() != 1)
            return false;
        folder = dlg.GetFolder();
        convert = dlg.GetConvert(&fileType, &quality);
        changeColour = dlg.GetPixelType(&pixelType);
        resize = dlg.GetResize(&outWidth, &outHeight);
        extension = GetFileTypeExtension(convert ? fileType : 1);
        return true;
    };
    for (;;) {
        if (!choose())
            return;
        if (!convert)
            break;
        // Both name patterns count: a template is saved under its own pattern, and no file
        // may be replaced unasked.
        std::vector<std::string> targets;
        for (int i = 1; i <= n; ++i)
            for (bool isTemplate : {false, true})
                targets.push_back(folder + CameraPictureFileName(i, isTemplate, extension));
        bool again = false;
        for (const std::string& path : targets)
            if (FileExists(path) && IsReadOnlyForSave(path)) {
                ShowMessageArg(415, path);
                again = true;
                break;
            }
        if (again)
            continue;
        int answer = 1;
        for (const std::string& path : targets) {
            if (!FileExists(path))
                continue;
            COverwriteDlg ask;
            ask.m_strMessage = AfxFormatString1(AfxLoadString(304), path);
            answer = ask.DoModal();
            if (answer == 1 || answer == 2 || answer == 7)
                break;
        }
        if (answer == 2)
            return;
        if (answer == 7)
            continue;
        break;
    }
    // The targets of a file type chosen are settled above; a picture kept as it is is
    // settled here, under the name it is written under, just before it is written.
    CSaveTargetCheck targets(folder, convert, [&]() -> std::optional<std::string> {
        if (!choose())
            return std::nullopt;
        return folder;
    });

    CProgressDlg dlg(152);
    dlg.Create(nullptr);
    CallbacksBack callbacksBack;
    for (int i = 1; i <= n; ++i) {
        dlg.SetText(AfxFormatNumbers2(AfxLoadString(712), i, n));
        dlg.ResetPos();
        try {
            auto stream = std::make_unique<CMemoryFile>();
            SetCameraProgress(&dlg, true);
            UQLCamera::GetImage(i, *stream);
            SetCameraProgress(nullptr, false);
            dlg.FillPos();
            // This picture is written as the settings stand now, also when its target sends
            // the user back to the folder dialog.
            const bool convertNow = convert;
            const int fileTypeNow = fileType, qualityNow = quality;
            const std::string extensionNow = extension;
            const bool direct = !convert && !changeColour && !resize;
            const PictureColorMode colourMode = ColorModeOfPixelType(pixelType);
            const bool changeColourNow = changeColour;
            const ImageRect rect{0, 0, outWidth, outHeight};
            const bool resizeNow = resize;
            if (direct) {
                // The camera's bytes unchanged, named by what they are.
                const std::string name = CameraPictureBytesName(i, stream.get(), extensionNow);
                const std::string path = targets.Settle(name);
                if (path.empty())
                    break;
                dlg.SetText(AfxFormatString1(AfxLoadString(713), name));
                dlg.ResetPos();
                SavePictureBytes(stream.get(), path);
                dlg.FillPos();
            } else {
                dlg.SetText(717);
                dlg.ResetPos();
                auto picture = std::make_unique<CQLImage>(0, 1);
                CMemoryFile* held = stream.release();
                picture->SetStream(held);
                picture->Load(i, held);
                dlg.FillPos();
                const bool isTemplate = UComImg::IsTemplate(held, picture->m_pImage, nullptr) != 0;
                // Without a file type chosen the picture keeps its own format, and its name says it.
                const std::string path = targets.Settle(CameraPictureFileName(
                    i, isTemplate, SavedPictureExtension(held, convertNow ? &fileTypeNow : nullptr, extensionNow)));
                if (path.empty())
                    break;
                dlg.SetText(AfxFormatNumbers2(AfxLoadString(714), i, n));
                dlg.ResetPos();
                picture->SaveAs(path, FALSE, convertNow ? &fileTypeNow : nullptr, convertNow ? &qualityNow : nullptr,
                                changeColourNow ? &colourMode : nullptr, resizeNow ? &rect : nullptr);
                dlg.FillPos();
            }
        } catch (CComException* e) {
            // A picture without data is skipped; any other error ends the command.
            if (e->GetCode() != -6)
                throw;
            e->Delete();
            SetCameraProgress(nullptr, false);
            continue;
        }
        if (dlg.CheckCancel()) {
            dlg.EndDialog(2);
            break;
        }
    }
}

void CQLApp::OnUploadPicture()
{
    CFileOpenDlg dlg(true, AfxLoadString(200), nullptr);
    if (dlg.DoModal() == IDOK)
        UploadPicture(dlg.GetPathName());
}

void CQLApp::UploadPicture(const std::string& path)
{
    bool isTemplate = false;
    {
        CComDiskFile file(path.c_str());
        CProgressDlg dlg(153);
        dlg.Create(nullptr);
        dlg.SetText(722);
        SetCameraProgress(nullptr, false);
        CallbacksBack callbacksBack;

        // Describe the camera.
        CameraFrameInfo standard, high;
        CameraInfoRecord info{};
        {
            WaitCursor wait;
            CCamSessionGuard guard(TRUE);
            UQLCamera::CheckMemory(TRUE);
            UQLCamera::GetCameraInfo(standard, high, info);
        }
        info.protectDefault = 0;

        // A picture of this camera's model, or a template, goes unchanged.
        int32_t res = -1;
        const int model = GetPictureCameraModel(&file, &res);
        isTemplate = UComImg::IsTemplate(&file, nullptr, nullptr) != 0;
        char type[sizeof info.type + 1] = {};
        std::memcpy(type, info.type, sizeof info.type);
        const bool unchanged = isTemplate || LookupCameraModel(type) == model;
        dlg.FillPos();
        dlg.ResetPos();
        std::unique_ptr<CMemoryFile> stream;
        int mode = info.resolution;
        if (unchanged) {
            dlg.SetText(717);
            // A template whose block records no resolution keeps the camera's mode.
            if (model != -1 && res > 0)
                mode = res;
            stream.reset(LoadFileToMemory(&file));
            dlg.FillPos();
        } else {
            const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
            dlg.SetText(AfxFormatString1(AfxLoadString(711), name));
            std::unique_ptr<CQLImage> picture(LoadPictureFromFile(path, 1, true, true));
            if (!picture)
                throw new CComException(-2, -1, "", kSource, __LINE__);
            dlg.FillPos();
            int w = 0, h = 0;
            picture->GetSize(&w, &h);
            const CameraFrameInfo* frame = nullptr;
            if (w == standard.width && h == standard.height) {
                mode = 1;
                frame = &standard;
            } else if (w == high.width && h == high.height) {
                mode = 2;
                frame = &high;
            } else {
                RaiseCamera(CCamException::cause_NotSupportedImageSize, __LINE__);
            }
            info.resolution = mode;
            dlg.SetText(717);
            dlg.ResetPos();
            stream.reset(picture->MakeCameraJpeg(*frame, info));
            if (!stream)
                throw new CComException(-2, -1, "", kSource, __LINE__);
            picture.reset();
            dlg.FillPos();
        }

        // Make room.
        {
            WaitCursor wait;
            CCamSessionGuard guard(TRUE);
            dlg.SetText(722);
            UQLCamera::SetResolution(mode);
            if (UQLCamera::CountImageSpace() < 1)
                RaiseCamera(CCamException::cause_NoMorePicture, __LINE__);
        }

        // Send.
        dlg.SetText(725);
        dlg.ResetPos();
        SetCameraProgress(&dlg, true);
        UQLCamera::PutImage(*stream);
        SetCameraProgress(nullptr, false);
        stream.reset();
        dlg.FillPos();
        EndUnlessEnded(dlg);
    }

    // Bring the camera sheet up to date.
    CThumbDoc* sheet = FindThumbDoc(0);
    if (!sheet)
        return;
    if (isTemplate) {
        sheet->OnCloseDocument();
        if (!FindThumbDoc(0))
            ReadCameraThumbnails(TRUE);
        return;
    }
    std::unique_ptr<CQLImage> thumbnail;
    {
        CProgressDlg dlg(153);
        dlg.Create(nullptr);
        dlg.SetText(718);
        dlg.ResetPos();
        sheet->CountNewPicture();
        SetCameraProgress(nullptr, false);
        const int m = UQLCamera::CountImage();
        dlg.SetText(AfxFormatString1(AfxLoadString(711), AfxFormatString1(AfxLoadString(705), m)));
        thumbnail.reset(LoadPictureFromCamera(m, 0));
        dlg.FillPos();
        EndUnlessEnded(dlg);
    }
    if (auto* t = dynamic_cast<CQLThumbnail*>(thumbnail.get())) {
        thumbnail.release();
        sheet->AddThumbnail(t);
    }
}

void CQLApp::OnDeleteAll()
{
    if (CThumbDoc* sheet = FindThumbDoc(0)) {
        sheet->DeleteAllPictures();
        return;
    }
    try {
        SetCameraProgress(nullptr, false);
        int n = 0;
        {
            CProgressDlg dlg(157);
            dlg.Create(nullptr);
            CCamSessionGuard guard(TRUE);
            UQLCamera::CheckMemory(TRUE);
            n = UQLCamera::CountImage();
            if (n < 1)
                RaiseCamera(CCamException::cause_NoPicture, __LINE__);
        }
        if (!AskYesNoArg(300, n))
            return;
        CProgressDlg dlg(157);
        dlg.Create(nullptr);
        dlg.SetText(715);
        UQLCamera::DeleteAllImages();
        dlg.FillPos();
    } catch (CComException* e) {
        CExceptionHolder hold(e);
        ReportComException(*e);
    }
}

CPhotoDoc* CQLApp::OpenCameraPicture(int n, BOOL visible)
{
    std::unique_ptr<CQLImage> picture;
    try {
        picture.reset(LoadPictureFromCamera(n, 1));
    } catch (CImageException* e) {
        // A damaged picture from the camera is reported; nothing opens.
        CExceptionHolder hold(e);
        ReportImageError(*e);
        return nullptr;
    } catch (CComException* e) {
        CExceptionHolder hold(e);
        ReportComException(*e);
        return nullptr;
    }
    if (!picture || !m_pPhotoTemplate)
        return nullptr;
    picture->m_strPath = AfxFormatString1(AfxLoadString(705), n);
    if (picture->m_pImage && picture->m_pImage->IsDamaged())
        ReportPictureDamage(picture->m_strPath);
    auto* doc = dynamic_cast<CPhotoDoc*>(m_pPhotoTemplate->OpenPicture(std::string(), picture.release(), visible));
    if (doc)
        doc->SetModifiedFlag(FALSE);  // the picture is the camera's own, unchanged
    return doc;
}

CPhotoDoc* CQLApp::OpenThumbnailPicture(CQLThumbnail* thumbnail, BOOL activate, BOOL* wasOpen)
{
    if (wasOpen)
        *wasOpen = FALSE;
    if (!thumbnail)
        return nullptr;
    if (thumbnail->m_pPhotoDoc) {
        if (wasOpen)
            *wasOpen = TRUE;
        if (activate)
            ActivateDocument(thumbnail->m_pPhotoDoc);
        return thumbnail->m_pPhotoDoc;
    }
    CPhotoDoc* doc = nullptr;
    if (thumbnail->m_nSource == 1) {
        if (!m_pPhotoTemplate)
            return nullptr;
        doc = dynamic_cast<CPhotoDoc*>(m_pPhotoTemplate->OpenPicture(thumbnail->m_strPath, nullptr, activate));
    } else {
        CProgressDlg dlg(131);
        dlg.Create(nullptr);
        dlg.SetText(AfxFormatString1(AfxLoadString(711), thumbnail->GetName()));
        doc = OpenCameraPicture(thumbnail->m_nPictureNumber, activate);
        if (doc && doc->m_pImage)
            doc->m_pImage->m_strPath = thumbnail->GetName();
        if (doc)
            doc->UpdateTitle();
    }
    if (doc) {
        doc->m_pThumbnail = thumbnail;
        thumbnail->m_pPhotoDoc = doc;
    }
    return doc;
}
