/*
 * Holds the current application object, which receives exception reports and message boxes from
 * its construction until its destruction. Run brackets the event loop with InitInstance and
 * ExitInstance. Document templates are kept here to be saved and closed as a group. Settings and
 * the recent file list live in the current user's registry, below a path that SetRegistryKey must
 * set before they are read or written.
 */
#include "Win32/CWinApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include <optional>

#include "FormsRuntime.h"
#include "UnattendedAnswers.h"
#include "StringTable.h"
#include "Win32/CDocTemplate.h"
#include "Win32/CException.h"
#include "registry/RegKey.h"

namespace {
CWinApp* g_app = nullptr;
constexpr UINT kAppExit = 57665;  // ID_APP_EXIT
}

CWinApp* AfxGetApp() { return g_app; }

int AfxMessageBox(const std::string& text, UINT type, UINT helpContext)
{
    if (g_app)
        return g_app->DoMessageBox(text, type, helpContext);
    return zel::forms::messageBox(QString::fromStdString(text), QString(), static_cast<int>(type));
}

CWinApp::CWinApp(const char* appName)
{
    // Without a name the program file's name stands in until the program sets its title.
    m_pszAppName = appName ? appName : QFileInfo(QString::fromStdString(zel::programFile())).baseName().toStdString();
    g_app = this;
    CException::SetReportHandler([](const std::string& text, unsigned type) {
        return AfxMessageBox(text, type);
    });
}

CWinApp::~CWinApp()
{
    // Emptied while g_app is still set, so anything this destroys can still call AfxGetApp.
    m_templates.clear();
    // An object that a later one has replaced must not clear the later one's registration.
    if (g_app == this) {
        g_app = nullptr;
        CException::SetReportHandler({});
    }
}

BOOL CWinApp::OnCmdMsg(UINT id, int code, CCmdUI* ui)
{
    if (CCmdTarget::OnCmdMsg(id, code, ui))
        return TRUE;
    // The class library's own command of the application: File Exit.
    if (id == kAppExit && code == CN_COMMAND) {
        OnAppExit();
        return TRUE;
    }
    return FALSE;
}

BOOL CWinApp::HasCommandHandler(UINT id) const
{
    // The exit command counts as handled without an entry of its own, in step with OnCmdMsg;
    // otherwise its menu item would be disabled.
    return id == kAppExit || CCmdTarget::HasCommandHandler(id);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run()
{
    if (!InitInstance()) {
        const int code = ExitInstance();
        // A nonzero m_nInitFailureCode wins over the answer of ExitInstance, which runs either
        // way.
        return m_nInitFailureCode ? m_nInitFailureCode : code;
    }
    QApplication::exec();
    // The event loop's own exit code is dropped; the result is what ExitInstance answers.
    return ExitInstance();
}

long CWinApp::ProcessWndProcException(CException* e, UINT)
{
    if (e)
        e->ReportError(MB_ICONSTOP);
    return 0;
}

void CWinApp::HandleWndProcException(CException* e, UINT msg)
{
    CExceptionHolder hold(e);
    ProcessWndProcException(e, msg);
}

void* CWinApp::OpenDocumentFile(const std::string&) { return nullptr; }

BOOL CWinApp::SaveAllModified()
{
    // Stops at the first template that refuses; those before it have already been asked.
    for (const auto& t : m_templates)
        if (!t->SaveAllModified())
            return FALSE;
    return TRUE;
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) { m_templates.emplace_back(docTemplate); }

void CWinApp::CloseAllDocuments()
{
    for (const auto& t : m_templates)
        t->CloseAllDocuments();
}

void CWinApp::OnAppExit()
{
    // Closing the window instead of quitting the loop lets its closeEvent refuse the exit.
    if (m_pMainWnd)
        m_pMainWnd->close();
}

void CWinApp::SetRegistryKey(const std::string& company)
{
    std::string key = company;
    // ProfileKeyPath adds its own separator, so a trailing one here would leave an empty part in
    // the path.
    while (!key.empty() && (key.back() == '\\' || key.back() == '/'))
        key.pop_back();
    m_pszRegistryKey = key;
    // Copied now, so a later change of m_pszAppName does not move the settings elsewhere.
    m_pszProfileName = m_pszAppName;
}

std::string CWinApp::ProfileKeyPath() const
{
    return "Software\\" + m_pszRegistryKey + "\\" + m_pszProfileName;
}

UINT CWinApp::GetProfileInt(const std::string& section, const std::string& entry,
                            int defaultValue) const
{
    zel::RegKey key;
    uint32_t value = 0;
    if (key.Open(zel::HKEY_CURRENT_USER, ProfileKeyPath() + "\\" + section, zel::KEY_READ) ==
            zel::ERROR_SUCCESS &&
        key.GetDWord(entry, value) == zel::ERROR_SUCCESS)
        return value;
    // A negative default comes back as a large unsigned number, -1 as 4294967295; converting to
    // int restores it. WriteProfileInt stores negative values by the same cast.
    return static_cast<UINT>(defaultValue);
}

BOOL CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value)
{
    zel::RegKey key;
    if (key.Create(zel::HKEY_CURRENT_USER, ProfileKeyPath() + "\\" + section) != zel::ERROR_SUCCESS)
        return FALSE;
    return key.SetDWord(entry, static_cast<uint32_t>(value)) == zel::ERROR_SUCCESS;
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& defaultValue) const
{
    zel::RegKey key;
    std::string value;
    if (key.Open(zel::HKEY_CURRENT_USER, ProfileKeyPath() + "\\" + section, zel::KEY_READ) ==
            zel::ERROR_SUCCESS &&
        key.GetString(entry, value) == zel::ERROR_SUCCESS)
        return value;
    return defaultValue;
}

BOOL CWinApp::WriteProfileString(const std::string& section, const std::string& entry,
                                 const std::string& value)
{
    zel::RegKey key;
    if (key.Create(zel::HKEY_CURRENT_USER, ProfileKeyPath() + "\\" + section) != zel::ERROR_SUCCESS)
        return FALSE;
    return key.SetString(entry, value) == zel::ERROR_SUCCESS;
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU)
{
    m_nMaxMRU = maxMRU;
    m_recentFiles.clear();
    // Empty slots are skipped: with only File1 and File3 filled, File3 becomes the second entry.
    for (UINT i = 1; i <= maxMRU; ++i) {
        std::string file = GetProfileString("Recent File List", "File" + std::to_string(i));
        if (!file.empty())
            m_recentFiles.push_back(file);
    }
}

void CWinApp::AddToRecentFileList(const std::string& path)
{
    if (m_nMaxMRU == 0)
        return;
    // Removing the path first moves a reopened file to the top instead of listing it twice. The
    // comparison is exact, so two spellings of one path count as two files.
    std::erase(m_recentFiles, path);
    m_recentFiles.insert(m_recentFiles.begin(), path);
    if (m_recentFiles.size() > m_nMaxMRU)
        m_recentFiles.resize(m_nMaxMRU);
    SaveRecentFiles();
}

void CWinApp::SaveRecentFiles()
{
    // Slots beyond the list are overwritten with empty strings, which loading skips; otherwise old
    // entries would come back after the list had shrunk.
    for (UINT i = 0; i < m_nMaxMRU; ++i)
        WriteProfileString("Recent File List", "File" + std::to_string(i + 1),
                           i < m_recentFiles.size() ? m_recentFiles[i] : std::string());
}

int CWinApp::DoMessageBox(const std::string& text, UINT type, UINT)
{
    // Where no window can be seen, an error or warning box is also one line on standard error.
    const UINT icon = type & 0xF0;
    // Declared outside the condition so that it lasts until the messageBox call below has
    // returned.
    std::optional<zel::forms::UnattendedAnswers::Reported> reported;  // the box's text is said
    if ((icon == MB_ICONSTOP || icon == MB_ICONEXCLAMATION) && zel::forms::windowsInvisible()) {
        zel::forms::reportLine(text);
        reported.emplace();
    }
    return zel::forms::messageBox(QString::fromStdString(text),
                                  QString::fromStdString(m_pszAppName), static_cast<int>(type),
                                  m_pMainWnd);
}
