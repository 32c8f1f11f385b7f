#pragma once

#include <memory>
#include <string>

#include "ProfileSettings.h"
#include "Win32/CResourceLibrary.h"
#include "Win32/CWinApp.h"

class CComFile;
class CComImage;
class CDocument;
class CMainFrame;
class CPhotoDocTemplate;
class CQLImage;
class CProgressDlg;
class CThumbDoc;
class CThumbDocTemplate;
class QRect;
class QWidget;
class CPhotoDoc;
class CQLThumbnail;
namespace zel::ipc { class NamedMutex; }

// The picture loader's application object: start-up (single instance, resource library,
// splash, profile, main frame, command line), shut-down, the profile settings, the command
// map and the hook for errors that escape a handler.
class CQLApp : public CWinApp {
public:
    CQLApp();
    ~CQLApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    long ProcessWndProcException(CException* e, UINT msg) override;
    void* OpenDocumentFile(const std::string& path) override;

    void LoadProfileSettings(ProfileSettings& rec);
    void SaveProfileSettings(const ProfileSettings& rec);

    void OnFileOpen();
    void OnUpdateOpenFolder(CCmdUI* ui);
    void OnOpenFolder();
    // Opens a thumbnail sheet of the folder behind a progress window; the sheet or null.
    CThumbDoc* OpenFolderSheet(const std::string& folder);
    // Prints a picture file straight to the printer (a name ending in ".pdf" is a PDF file;
    // none: the printer as set up); FALSE when it cannot be opened or printed.
    BOOL PrintFromCommandLine(const std::string& file, const std::string& printerName);
    void OnUpdatePreferences(CCmdUI* ui);
    void OnPreferences();
    void OnAppAbout();
    void OnFilePrintSetup();
    void OnHelpIndex();
    // The camera commands: routed here; each is enabled once the camera link can serve it.
    void OnUpdateCameraCommand(CCmdUI* ui);
    // The camera settings (32783) and shooting (32782) commands (QLAppCamDlg.cpp).
    void OnCameraSettings();
    void OnShooting();

    // ---- the camera commands (QLAppCam.cpp) ----
    void RegisterCameraCommands();
    void OnUpdateCameraThumbnails(CCmdUI* ui);
    void OnCameraThumbnails();
    void OnCameraThumbnailsNewestFirst();
    // Reads every thumbnail of the camera (the first picture first, or the last) into the
    // camera sheet; a cancel or an error opens the thumbnails read so far.
    void ReadCameraThumbnails(BOOL bAscending);
    void OnDownloadAll();
    void OnUploadPicture();
    // Sends a picture file into the camera and brings an open camera sheet up to date.
    void UploadPicture(const std::string& path);
    void OnDeleteAll();
    // Downloads camera picture n and opens it in a new picture window titled string 705 with
    // the number; null when nothing was loaded (the failure was reported).
    CPhotoDoc* OpenCameraPicture(int n, BOOL visible);
    // The picture window of a thumbnail: its open one (brought forward when activate is set),
    // else a new one for its file or camera picture, linked both ways with the thumbnail.
    CPhotoDoc* OpenThumbnailPicture(CQLThumbnail* thumbnail, BOOL activate, BOOL* wasOpen);
    // Links every open picture window of a camera picture with the sheet's thumbnail of the
    // same number, both ways.
    void LinkCameraWindows(CThumbDoc* sheet);

    // The first open thumbnail sheet of a kind (1 folder, 0 camera) in the template's order.
    CThumbDoc* FindThumbDoc(int kind) const;
    // True when a picture-information window other than skip (of a thumbnail of an open
    // sheet, or of an open picture document) has exactly that screen rectangle.
    bool IsInfoWindowAt(const QWidget* skip, const QRect& rect) const;
    // Brings a document's window and the main window to the front.
    void ActivateDocument(CDocument* doc);
    // A picture window for a picture without a file (the window's document takes it).
    CDocument* OpenImageWindow(CQLImage* image, BOOL makeVisible);
    // Opens a built panorama (an image over its own memory stream, both taken over) in an
    // untitled picture window.
    void OpenPanoramaWindow(CComImage* image, CComFile* stream);

    // Where the resource library is loaded from: libLumbraRes.so beside the program file.
    std::string m_strResourcePath;
    // Shows the splash at start-up (tests of later steps may leave it out).
    bool m_bShowSplash = true;
    // Folder sheets can be read (they come with the thumbnail objects).
    bool m_bFolderSheets = true;

    CPhotoDocTemplate* m_pPhotoTemplate = nullptr;  // owned by the application's template list
    CThumbDocTemplate* m_pThumbTemplate = nullptr;
    ProfileSettings m_settings{};
    const CResourceModule* m_hSavedResource = nullptr;
    CResourceLibrary* m_hResourceDll = nullptr;
    zel::ipc::NamedMutex* m_hMutex = nullptr;
    CProgressDlg* m_pProgressDlg = nullptr;
    int32_t m_bProgressCancelled = 0;
    CMainFrame* m_pMainFrame = nullptr;
    // Raised when a picture could not be read for a reason other than its content; a folder
    // scan stops on it.
    bool m_bStopFlag = false;

private:
    std::unique_ptr<CResourceLibrary> m_resources;
    std::unique_ptr<zel::ipc::NamedMutex> m_mutex;
};

// The text of the stop box shown when the resource library is missing.
extern const char* const kResourceMissingText;
// The application object, when one exists.
CQLApp* QLGetApp();
