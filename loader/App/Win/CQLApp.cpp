#include "CQLApp.h"

#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "CAboutBoxDlg.h"
#include "CDirDialogs.h"
#include "CFileOpenDlg.h"
#include "CMainFrame.h"
#include "CPanoDlg.h"
#include "CPhotoDoc.h"
#include "CPhotoDocTemplate.h"
#include "CPhotoView.h"
#include "CPrintInfo.h"
#include "CPictureInfoDlg.h"
#include "CQLThumbnail.h"
#include "CQLImage.h"
#include "PictureHelpers.h"
#include "PictureHost.h"
#include "CPrefPropertySheet.h"
#include "CShootingDlg.h"
#include "CThumbDoc.h"
#include "CThumbDocTemplate.h"
#include "PictureHelpers.h"
#include "UQLCamera.h"
#include "Util.h"
#include "Win32/AfxFormat.h"
#include "Win32/CMDIChildWnd.h"
#include "Win32/CView.h"
#include "CProgressDlg.h"
#include "ErrorReport.h"
#include "FormsRuntime.h"
#include "HelpViewer.h"
#include "Image/CComException.h"
#include "Image/CImageException.h"
#include "StringTable.h"
#include "automation/ErrorRecord.h"
#include "ipc/NamedMutex.h"
#include "registry/Registry.h"

const char* const kResourceMissingText = "Error! not found file:\n     libLumbraRes.so";

namespace {
constexpr unsigned kCameraCommands[] = {32779, 32780, 32782, 32783, 32785, 32781, 32812};

// The picture object's host: progress goes to the application's progress window while one
// is open, thumbnails follow the profile and are written safely, and temporary files of saves
// are checked for room.
PictureProgress AppPictureProgress()
{
    const CQLApp* app = QLGetApp();
    CProgressDlg* dlg = app ? app->m_pProgressDlg : nullptr;
    if (!dlg)
        return {};
    PictureProgress progress;
    progress.callback = &ProgressCallback;
    progress.user = dlg;
    progress.newPhase = [](void* user, unsigned textId) {
        auto* d = static_cast<CProgressDlg*>(user);
        d->FillPos();
        d->SetText(textId);
        d->ResetPos();
    };
    return progress;
}

const PictureHost kAppPictureHost{&AppPictureProgress, &CanEmbedThumbnail, &EmbedThumbnail, &MakeTempFileNameInPlace};
}  // namespace

CQLApp* QLGetApp() { return dynamic_cast<CQLApp*>(AfxGetApp()); }

CQLApp::CQLApp()
{
    SetPictureHost(&kAppPictureHost);
    m_strResourcePath =
        QFileInfo(QString::fromStdString(zel::programFile())).absolutePath().toStdString() +
        "/libLumbraRes.so";
    OnCommand(57664, [this] { OnAppAbout(); });
    OnCommand(57601, [this] { OnFileOpen(); });
    OnUpdateCommand(32771, [this](CCmdUI* ui) { OnUpdateOpenFolder(ui); });
    OnCommand(32771, [this] { OnOpenFolder(); });
    OnUpdateCommand(32778, [this](CCmdUI* ui) { OnUpdatePreferences(ui); });
    OnCommand(32778, [this] { OnPreferences(); });
    for (unsigned id : kCameraCommands) {
        OnUpdateCommand(id, [this](CCmdUI* ui) { OnUpdateCameraCommand(ui); });
        OnCommand(id, [] {});
    }
    // The camera dialogs' commands are always enabled.
    for (unsigned id : {32782u, 32783u})
        OnUpdateCommand(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
    OnCommand(32782, [this] { OnShooting(); });
    OnCommand(32783, [this] { OnCameraSettings(); });
    OnCommand(57606, [this] { OnFilePrintSetup(); });
    OnCommand(57666, [this] { OnHelpIndex(); });

    // The camera commands of QLAppCam.cpp take their places in the map.
    RegisterCameraCommands();
}

CQLApp::~CQLApp() = default;

BOOL CQLApp::InitInstance()
{
    // One instance per user: a second start says so on standard error and ends without doing
    // what it was asked (exit code 1), so a script or a user at a terminal learns why.
    try {
        m_mutex = std::make_unique<zel::ipc::NamedMutex>("Lumbra");
        if (!m_mutex->lock(0)) {
            m_mutex.reset();
            zel::forms::reportLine("Lumbra is already running.");
            m_nInitFailureCode = 1;
            return FALSE;
        }
    } catch (const zel::ErrorRecord& e) {
        m_mutex.reset();
        zel::forms::reportLine("Lumbra cannot start: " + e.description());
        m_nInitFailureCode = 1;
        return FALSE;
    }
    m_hMutex = m_mutex.get();

    m_hSavedResource = AfxGetResourceHandle();
    m_resources = std::make_unique<CResourceLibrary>();
    if (!m_resources->Load(m_strResourcePath)) {
        m_resources.reset();
        zel::forms::beep(MB_ICONSTOP);
        AfxMessageBox(kResourceMissingText, MB_OK | MB_ICONSTOP);
        m_nInitFailureCode = 1;
        return FALSE;
    }
    m_hResourceDll = m_resources.get();
    AfxSetResourceHandle(m_hResourceDll);
    m_pszAppName = m_hResourceDll->LoadString(0xE000);

    if (m_bShowSplash) {
        CAboutBoxDlg splash(3000);
        splash.DoModal();
    }

    SetRegistryKey("KORVATH\\");
    // A settings store that cannot be used is named with its reason; the program goes on
    // with its defaults and keeps nothing, and says so.
    const std::string storeProblem = zel::Registry::DefaultStoreProblem();
    if (!storeProblem.empty())
        AfxMessageBox(storeProblem + " Lumbra goes on without saving its settings.", MB_OK | MB_ICONEXCLAMATION);
    LoadStdProfileSettings(4);

    if (!m_pPhotoTemplate) {
        m_pPhotoTemplate = new CPhotoDocTemplate;
        AddDocTemplate(m_pPhotoTemplate);
    }
    m_pThumbTemplate = new CThumbDocTemplate;
    AddDocTemplate(m_pThumbTemplate);

    m_pMainFrame = new CMainFrame;
    if (!m_pMainFrame->LoadFrame(0x80)) {
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
        return FALSE;
    }
    m_pMainWnd = m_pMainFrame;
    m_pMainFrame->setAcceptDrops(true);

    // Printing from the command line: "/p FILE" on the default printer, "/pt FILE PRINTER" on
    // that printer; the program ends after the job.
    for (size_t i = 1; i < m_argv.size(); ++i) {
        const std::string& arg = m_argv[i];
        if (arg == "/p" || arg == "-p" || arg == "/pt" || arg == "-pt") {
            const bool to = arg.size() == 3;
            const std::string file = i + 1 < m_argv.size() ? m_argv[i + 1] : std::string();
            const std::string printer = to && i + 2 < m_argv.size() ? m_argv[i + 2] : std::string();
            if (file.empty()) {
                // Nothing to print: one line names what is missing, and the start fails.
                zel::forms::reportLine(arg + " needs the picture to print: lumbra " + arg +
                                       (to ? " PICTURE PRINTER" : " PICTURE"));
                m_nInitFailureCode = 1;
                return FALSE;
            }
            m_nInitFailureCode = PrintFromCommandLine(file, printer) ? 0 : 1;
            return FALSE;
        }
    }

    // The command line: a named file is opened; start-up ends when it cannot be.
    for (size_t i = 1; i < m_argv.size(); ++i) {
        const std::string& arg = m_argv[i];
        if (arg.empty() || arg[0] == '-')
            continue;  // an option, not a file
        if (!OpenDocumentFile(arg)) {
            m_nInitFailureCode = 1;
            return FALSE;
        }
        break;
    }

    if (m_nCmdShow == 3 /* SW_SHOWMAXIMIZED */)
        m_pMainFrame->showMaximized();
    else
        m_pMainFrame->show();
    m_pMainFrame->UpdateCommandUI();

    LoadProfileSettings(m_settings);
    // The camera session reads port and speed from the application's settings record, and a
    // built panorama opens in an untitled picture window.
    UQLCamera::SetProfileSource([]() -> const ProfileSettings* {
        CQLApp* app = QLGetApp();
        return app ? &app->m_settings : nullptr;
    });
    SetPanoramaWindowOpener([this](CComImage* image, CComFile* stream) { OpenPanoramaWindow(image, stream); });
    SetPanoramaCameraDownload(CameraPanoramaDownload);
    // The shooting dialog opens a new picture, finds the camera sheet and makes the new
    // picture's thumbnail for it through the application.
    CShootingDlg::SetCameraPictureOpener([this](int n, int visible) { OpenCameraPicture(n, visible); });
    CShootingDlg::SetCameraSheetFinder([this] { return FindThumbDoc(0); });
    CShootingDlg::SetCameraThumbnailMaker([](int n) -> CQLThumbnail* {
        std::unique_ptr<CQLImage> picture(LoadPictureFromCamera(n, 0));
        auto* thumbnail = dynamic_cast<CQLThumbnail*>(picture.get());
        if (thumbnail)
            picture.release();
        return thumbnail;
    });
    return TRUE;
}

void CQLApp::OpenPanoramaWindow(CComImage* image, CComFile* stream)
{
    // The picture object takes over the image and its memory stream, as a duplicate does.
    auto* picture = new CQLImage(image, 1);
    picture->SetStream(stream);
    OpenImageWindow(picture, TRUE);
}

int CQLApp::ExitInstance()
{
    CloseAllDocuments();
    if (m_pMainFrame) {
        m_pMainWnd = nullptr;
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
    }
    if (m_hSavedResource || m_hResourceDll)
        AfxSetResourceHandle(m_hSavedResource);
    if (m_hResourceDll) {
        m_resources.reset();
        m_hResourceDll = nullptr;
    }
    if (m_hMutex) {
        m_mutex->unlock();
        m_hMutex = nullptr;
    }
    return CWinApp::ExitInstance();
}

long CQLApp::ProcessWndProcException(CException* e, UINT msg)
{
    const long result = msg == WM_COMMAND ? 1 : 0;
    if (auto* com = dynamic_cast<CComException*>(e)) {
        ReportComException(*com);
        return result;
    }
    if (auto* image = dynamic_cast<CImageException*>(e)) {
        ReportImageError(*image);
        return result;
    }
    return CWinApp::ProcessWndProcException(e, msg);
}

void* CQLApp::OpenDocumentFile(const std::string& given)
{
    // A path in double quotes (the closing one may be missing) is the bare path. Paths are not
    // cut to a length: a cut path would name another file.
    std::string path = given;
    if (!path.empty() && path.front() == '"')
        path.erase(0, 1);
    const auto quote = path.find_last_of('"');
    if (quote != std::string::npos)
        path.erase(quote);
    // The full path; a symbolic link (the shell's shortcut) stands for its target.
    QFileInfo info(QString::fromStdString(path));
    path = (info.exists() ? info.canonicalFilePath() : info.absoluteFilePath()).toStdString();
    if (!m_pPhotoTemplate)
        return nullptr;

    CDocument* open = nullptr;
    m_pPhotoTemplate->MatchDocType(path, open);
    const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    if (open) {
        ActivateDocument(open);
        ShowMessageArg(0x195, name);
        return open;
    }
    CProgressDlg progress(0x83);
    progress.Create(nullptr);
    progress.SetText(AfxFormatString1(AfxLoadString(0x2C7), name));
    progress.ResetPos();
    return m_pPhotoTemplate->OpenPicture(path, nullptr, TRUE);
}

CDocument* CQLApp::OpenImageWindow(CQLImage* image, BOOL makeVisible)
{
    if (!m_pPhotoTemplate) {
        delete image;
        return nullptr;
    }
    return m_pPhotoTemplate->OpenPicture(std::string(), image, makeVisible);
}

void CQLApp::ActivateDocument(CDocument* doc)
{
    if (!doc || doc->Views().empty())
        return;
    CMDIChildWnd* frame = doc->Views().front()->GetParentFrame();
    if (!frame)
        return;
    frame->ActivateFrame();
    if (m_pMainWnd && m_pMainWnd != frame) {
        m_pMainWnd->raise();
        m_pMainWnd->activateWindow();
    }
}

void CQLApp::LoadProfileSettings(ProfileSettings& rec)
{
    rec.action = static_cast<int32_t>(GetProfileInt("Camera", "ACTION", 0));
    rec.preview = static_cast<int32_t>(GetProfileInt("Camera", "PREVIEW", 0));
    rec.port = static_cast<int32_t>(GetProfileInt("Camera", "PORT", 0));
    rec.speed = static_cast<int32_t>(GetProfileInt("Camera", "SPEED", 3));
    rec.makeThumb = static_cast<int32_t>(GetProfileInt("File", "MAKE_THUMB", 0));
}

void CQLApp::SaveProfileSettings(const ProfileSettings& rec)
{
    WriteProfileInt("Camera", "ACTION", rec.action);
    WriteProfileInt("Camera", "PREVIEW", rec.preview);
    WriteProfileInt("Camera", "PORT", rec.port);
    WriteProfileInt("Camera", "SPEED", rec.speed);
    WriteProfileInt("File", "MAKE_THUMB", rec.makeThumb);
}

void CQLApp::OnFileOpen()
{
    CFileOpenDlg dlg(true, AfxLoadString(200), m_pMainWnd);
    if (dlg.DoModal() == IDOK)
        OpenDocumentFile(dlg.GetPathName());
}

CThumbDoc* CQLApp::FindThumbDoc(int kind) const
{
    if (!m_pThumbTemplate)
        return nullptr;
    for (CDocument* doc : m_pThumbTemplate->Documents())
        if (auto* sheet = dynamic_cast<CThumbDoc*>(doc); sheet && sheet->m_nKind == kind)
            return sheet;
    return nullptr;
}

bool CQLApp::IsInfoWindowAt(const QWidget* skip, const QRect& rect) const
{
    auto at = [&](const CPictureInfoDlg* w) { return w && w != skip && w->frameGeometry() == rect; };
    if (m_pThumbTemplate)
        for (CDocument* doc : m_pThumbTemplate->Documents())
            if (auto* sheet = dynamic_cast<CThumbDoc*>(doc))
                for (const CQLThumbnail* t : sheet->m_thumbnails)
                    if (at(t->m_pInfoDlg))
                        return true;
    if (m_pPhotoTemplate)
        for (CDocument* doc : m_pPhotoTemplate->Documents())
            if (auto* picture = dynamic_cast<CPhotoDoc*>(doc); picture && at(picture->m_pInfoDlg))
                return true;
    return false;
}

void CQLApp::OnUpdateOpenFolder(CCmdUI* ui)
{
    // One folder sheet at a time; available once folder sheets can be read.
    ui->Enable(m_bFolderSheets && FindThumbDoc(1) == nullptr);
}

void CQLApp::OnOpenFolder()
{
    CDirOpenDlg dlg(m_pMainWnd);
    if (dlg.DoModal() != IDOK)
        return;
    OpenFolderSheet(dlg.GetFolder());
}

CThumbDoc* CQLApp::OpenFolderSheet(const std::string& folder)
{
    if (!m_pThumbTemplate || folder.empty())
        return nullptr;
    const std::string path = folder.back() == '/' ? folder : folder + "/";
    CProgressDlg progress(132);
    progress.Create(nullptr);
    auto* sheet = dynamic_cast<CThumbDoc*>(m_pThumbTemplate->OpenDocumentFile(path, TRUE));
    progress.DestroyWindow();
    return sheet;
}

void CQLApp::OnUpdatePreferences(CCmdUI* ui) { ui->Enable(TRUE); }

void CQLApp::OnPreferences()
{
    CPrefPropertySheet sheet(0x8D, nullptr);
    sheet.SetSettings(m_settings);
    if (sheet.DoModal() == IDOK) {
        sheet.GetSettings(m_settings);
        SaveProfileSettings(m_settings);
    }
}

void CQLApp::OnAppAbout()
{
    CAboutBoxDlg about(0);
    about.DoModal();
}

void CQLApp::OnFilePrintSetup()
{
    QPageSetupDialog dlg(AfxGetPrinter(), m_pMainWnd);
    dlg.setObjectName("CPageSetupDialog");
    dlg.exec();
}

void CQLApp::OnHelpIndex()
{
    // The suite's own help window: it needs no desktop opener. A page that cannot be shown
    // says why.
    const QString page =
        QFileInfo(QString::fromStdString(zel::programFile())).absolutePath() + "/lumbra-help.html";
    QString why;
    if (!zel::forms::showHelpFile(page, m_pMainWnd, &why))
        AfxMessageBox(why.toStdString(), MB_OK | MB_ICONEXCLAMATION);
}

void CQLApp::OnUpdateCameraCommand(CCmdUI* ui)
{
    // The camera link is not part of the program yet.
    ui->Enable(FALSE);
}

BOOL CQLApp::PrintFromCommandLine(const std::string& file, const std::string& printerName)
{
    if (file.empty())
        return FALSE;
    QPrinter* printer = AfxGetPrinter();
    if (!printerName.empty()) {
        const QString name = QString::fromStdString(printerName);
        if (name.endsWith(".pdf", Qt::CaseInsensitive)) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QFileInfo(name).absoluteFilePath());
        } else {
            // A name without ".pdf" is a printer's, as /pt has it; one the print system does
            // not know (a file name such as /dev/stdout among them) is said as such.
            if (QPrinterInfo::printerInfo(name).isNull()) {
                AfxMessageBox("There is no printer named '" + printerName +
                                  "'. A file to print into has a name that ends in \".pdf\".",
                              MB_OK | MB_ICONEXCLAMATION);
                return FALSE;
            }
            printer->setOutputFormat(QPrinter::NativeFormat);
            printer->setPrinterName(name);
        }
    }
    auto* doc = dynamic_cast<CPhotoDoc*>(static_cast<CDocument*>(OpenDocumentFile(file)));
    if (!doc || doc->Views().empty())
        return FALSE;
    auto* view = dynamic_cast<CPhotoView*>(doc->Views().front());
    return view && view->Picture() && AfxPrintView(view, TRUE, TRUE);
}
