#pragma once
// The suite's window and file-system utilities: window texts from a string table, window
// positions and list-view column widths kept in a settings collection, frame metrics, path
// tokens, special folders, the folder dialog and small helpers.
//
// Every member but LoadResources and the two localisers passes a failure on with
// "CMiscUtils.<member>!" in front of its source.
#include "StringTable.h"
#include "automation/Variant.h"

#include <cstdint>
#include <optional>
#include <string>

class QObject;
class QWidget;

namespace zel {

class IDispatch;

// FilenameParts
enum FilenameParts : std::int32_t { fpPath = 0, fpName = 1, fpType = 2, fpNameAndType = 3 };

// SHGetSpecialFolderCSIDLs (the folders this edition knows; see GetFolderPath)
enum SHGetSpecialFolderCSIDLs : std::int32_t {
    CSIDL_DESKTOP = 0, CSIDL_INTERNET = 1, CSIDL_PROGRAMS = 2, CSIDL_CONTROLS = 3,
    CSIDL_PRINTERS = 4, CSIDL_PERSONAL = 5, CSIDL_FAVORITES = 6, CSIDL_STARTUP = 7,
    CSIDL_RECENT = 8, CSIDL_SENDTO = 9, CSIDL_BITBUCKET = 10, CSIDL_STARTMENU = 11,
    CSIDL_MAC = 12, CSIDL_DESKTOPDIRECTORY = 16, CSIDL_DRIVES = 17, CSIDL_NETWORK = 18,
    CSIDL_NETHOOD = 19, CSIDL_FONTS = 20, CSIDL_TEMPLATES = 21, CSIDL_COMMON_STARTMENU = 22,
    CSIDL_COMMON_PROGRAMS = 23, CSIDL_COMMON_STARTUP = 24, CSIDL_COMMON_DESKTOPDIRECTORY = 25,
    CSIDL_APPDATA = 26, CSIDL_PRINTHOOD = 27, CSIDL_LOCAL_APPDATA = 28, CSIDL_ALTSTARTUP = 29,
    CSIDL_COMMON_ALTSTARTUP = 30, CSIDL_COMMON_FAVORITES = 31, CSIDL_INTERNET_CACHE = 32,
    CSIDL_COOKIES = 33, CSIDL_HISTORY = 34, CSIDL_COMMON_APPDATA = 35, CSIDL_WINDOWS = 36,
    CSIDL_SYSTEM = 37, CSIDL_PROGRAM_FILES = 38, CSIDL_MYPICTURES = 39, CSIDL_PERSONAL_ROOT = 40,
    CSIDL_FLAG_CREATE = -32768,
};

// ShGetSpecialFolderErrors
enum ShGetSpecialFolderErrors : std::int32_t {
    S_OK_FOLDER = 0, S_FALSE_FOLDER = 1, E_INVALIDARG_FOLDER = -2147024809,
};

class CMiscUtils {
public:
    CMiscUtils() = default;

    // --- texts -----------------------------------------------------------------------
    void LoadResources(const std::string& sResourceModule);
    // At most 511 characters; empty when there is none.
    std::string GetStringResource(std::int32_t nMessageID) const;
    void LoadResStringsForm(QWidget* frm) const;
    void LoadResStringsAXControl(QWidget* frm) const;

    // --- windows -----------------------------------------------------------------------
    std::int32_t SetTopMostWindow(QWidget* hWnd, bool Topmost);
    void SaveFormPosition(QWidget* frm, IDispatch* oSettings);
    void SetFormPosition(QWidget* frm, IDispatch* oSettings);
    std::int32_t GetMenuHandle(QWidget* hWnd);
    std::int32_t GetSystemMetrics(std::int32_t nCode);
    std::int32_t SystemParametersInfo(std::int32_t uAction, std::int32_t uParam, Variant& lpvParam,
                                      std::int32_t fuWinIni);
    // The parts of the frame the window really has (none where no window manager frames it),
    // in the window's units; the client size is its outer size less those parts and the menu.
    float FormBorderWidth(QWidget* frm);
    float FormBorderHeight(QWidget* frm);
    float FormTitleBarHeight(QWidget* frm);
    float FormMenuHeight(QWidget* frm);
    float FormClientWidth(QWidget* frm);
    float FormClientHeight(QWidget* frm);
    void SaveLVColWidths(QWidget* frm, QObject* lv, IDispatch* oSettings);
    void SetLVColWidths(QWidget* frm, QObject* lv, IDispatch* oSettings);

    // --- paths and small utilities ---------------------------------------------------------
    // oApp: the program's application object; its Path property names $(AppPath).
    std::string SubstitutePathTokens(const std::string& sPath, IDispatch* oApp);
    // The same with the program folder given directly.
    std::string SubstitutePathTokens(const std::string& sPath, const std::string& appPath);
    std::string BrowseForDirectory(QWidget* hWnd, const std::string& szTitle = "Select Folder",
                                   const std::string& sStartAtFolder = {});
    std::int32_t GetFolderPath(std::int32_t lFolderIDL, std::string& strUNCPath);
    std::string FormatHex(const std::string& sHex, std::int32_t nlen);
    std::string ExtractFilenamePart(const std::string& sFilePath, std::int32_t fPart);
    std::string GetComputerName();
    std::string GetUserName();

private:
    std::optional<StringTable> module_;
};

// The per-user private temporary folder ($(TempPath)): created 0700 and refused when it
// exists with another owner, another mode or as a link. Throws ErrorRecord on failure.
std::string privateTempFolder();

} // namespace zel
