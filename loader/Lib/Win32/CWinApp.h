#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Win32/CCmdTarget.h"

class CDocTemplate;
class CException;
class QWidget;

// Message numbers the exception hook is told about.
constexpr UINT WM_COMMAND = 0x0111;

// Message-box styles and answers (the system's numbers).
constexpr UINT MB_OK = 0x0, MB_YESNO = 0x4, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

// The application object of the class library: start-up and shut-down hooks, the profile
// (values under HKEY_CURRENT_USER\Software\<company>\<application>\<section> of the registry
// store), the recent-file list, the application message box and the last stop for commands.
// One exists per process; AfxGetApp finds it.
class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;
    BOOL HasCommandHandler(UINT id) const override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // InitInstance, then the event loop while it answered non-zero, then ExitInstance.
    virtual int Run();
    // An error escaped a handler of message msg. The default reports it with its own box
    // and answers 0.
    virtual long ProcessWndProcException(CException* e, UINT msg);
    // Opens a document (the application's templates decide); null when it cannot.
    virtual void* OpenDocumentFile(const std::string& path);
    // Asks about modified documents before closing; false keeps the program running.
    virtual BOOL SaveAllModified();
    // Document templates: owned by the application from here on, in the order added.
    void AddDocTemplate(CDocTemplate* docTemplate);
    const std::vector<std::unique_ptr<CDocTemplate>>& DocTemplates() const { return m_templates; }
    void CloseAllDocuments();

    // Profile: SetRegistryKey("KORVATH\\") keeps it under Software\KORVATH\<m_pszProfileName>.
    void SetRegistryKey(const std::string& company);
    UINT GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    BOOL WriteProfileInt(const std::string& section, const std::string& entry, int value);
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = {}) const;
    BOOL WriteProfileString(const std::string& section, const std::string& entry,
                            const std::string& value);
    // The registry path of the profile key, "Software\<company>\<profile>".
    std::string ProfileKeyPath() const;

    // Recent files: "Recent File List"/"File1".."FileN" of the profile.
    void LoadStdProfileSettings(UINT maxMRU = 4);
    void AddToRecentFileList(const std::string& path);
    const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }

    // The application message box: the application's name as its caption, the main window
    // as owner, through the forms layer (so scripts answer it).
    virtual int DoMessageBox(const std::string& text, UINT type, UINT helpContext = 0);

    // Routes an exception from a message handler to ProcessWndProcException and deletes it.
    void HandleWndProcException(CException* e, UINT msg);

    std::string m_pszAppName;
    std::string m_pszRegistryKey;
    std::string m_pszProfileName;
    QWidget* m_pMainWnd = nullptr;
    int m_nCmdShow = 1;  // SW_SHOWNORMAL
    std::vector<std::string> m_argv;
    // The exit code when InitInstance ended start-up because of an error (0: a silent end).
    int m_nInitFailureCode = 0;

protected:
    void OnAppExit();

private:
    void SaveRecentFiles();
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
    UINT m_nMaxMRU = 0;
    std::vector<std::string> m_recentFiles;
};

CWinApp* AfxGetApp();
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpContext = 0);
