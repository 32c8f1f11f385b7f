/*
 * Answers a form-based program's calls for texts, window placement, metrics, special folders and
 * path parts, many of them phrased in Windows terms, with Qt and POSIX means. Apart from
 * LoadResources and the two window-text loaders, the methods run their bodies through member,
 * which marks errors with the method's name. Texts come from the table that LoadResources puts in
 * module_ and are empty until then. Window rectangles and column widths go to a late-bound
 * settings object as separated text and are split again on restore. Path tokens for system folders
 * are resolved through GetFolderPath, which asks folderFor and checks the disk.
 */
#include "CMiscUtils.h"

#include "FormsRuntime.h"
#include "ResourceLocalizer.h"
#include "automation/ErrorRecord.h"
#include "automation/IDispatch.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QWindow>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {
namespace {

constexpr size_t kMiscTextMax = 511;   // a 512-character buffer with its terminator

// Runs a member body; an error leaves with "CMiscUtils.<member>!" in front of its source.
template <class F>
decltype(auto) member(const char* name, F&& f) {
    return ErrorRecord::passOn(std::string("CMiscUtils.") + name, std::forward<F>(f));
}

// oSettings(key): the item's text, created empty when missing.
std::string settingGet(IDispatch* s, const std::string& key) {
    std::vector<Variant> args{Variant(key)};
    return LateBinding::invoke(s, DISPID_VALUE, DispatchKind::Get, args).toString();
}

// oSettings.Item(key, default)
std::string settingItem(IDispatch* s, const std::string& key, const std::string& def) {
    return LateBinding::call(s, "Item", {Variant(key), Variant(def)}).toString();
}

void settingSet(IDispatch* s, const std::string& key, const std::string& value) {
    std::vector<Variant> args{Variant(key), Variant(value)};
    LateBinding::invoke(s, DISPID_VALUE, DispatchKind::Let, args);
}

// Keeps empty fields, because callers count them: "10,,5" gives three and "10," gives two. An
// empty text gives no field at all, which is how callers meet a setting that holds nothing.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    size_t start = 0;
    for (size_t pos; (pos = s.find(sep, start)) != std::string::npos; start = pos + 1)
        out.push_back(s.substr(start, pos - start));
    out.push_back(s.substr(start));
    return out;
}

// A field of a stored rectangle or width list, read as the runtime reads a number.
double number(const std::string& field) { return Variant(field).toDouble(); }

// The counterpart of number. Its text is joined with commas by SaveFormPosition and with "~" by
// SaveLVColWidths, so it must hold neither.
std::string numberText(double v) { return Variant(v).toString(); }

// Upper case of the ASCII letters only, so byte offsets stay those of the original text.
std::string asciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

QWidget* need(QWidget* w) {
    if (!w) throw ErrorRecord::objectNotSet();
    return w;
}

// Pixels to the window's scale units.
float scaleX(QWidget* frm, double px) {
    // Scale mode 3 is pixels and passes the number through; other modes are treated as twips. At
    // 15 twips a pixel, 4 pixels become 60.
    return static_cast<float>(forms::scaleMode(frm) == 3 ? px : px * forms::twipsPerPixelX(frm));
}
float scaleY(QWidget* frm, double px) {
    return static_cast<float>(forms::scaleMode(frm) == 3 ? px : px * forms::twipsPerPixelY(frm));
}

// A window's frame parts are those of the frame it really has, the same that normalRect adds
// to its client area: without a window manager (or offscreen) a window has none, and
// subtracting the system's frame sizes from a height that holds no frame would cut the
// client area short.
QMargins actualFrame(QWidget* frm) { return forms::frameMargins(frm); }

int metricPx(std::int32_t code) {
    QStyle* style = QApplication::style();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Screen measures come from the primary screen and are 0 without one. Frame and border codes
    // give constants, not the measures of a real window; the border methods below take theirs from
    // actualFrame.
    switch (code) {
    case 0: return screen ? screen->geometry().width() : 0;    // SM_CXSCREEN
    case 1: return screen ? screen->geometry().height() : 0;   // SM_CYSCREEN
    case 4: return style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 22;   // SM_CYCAPTION
    case 5: case 6: return 1;                                   // SM_CXBORDER, SM_CYBORDER
    case 7: case 8: return 3;                                   // SM_CXDLGFRAME, SM_CYDLGFRAME
    case 15: return QMenuBar().sizeHint().height();            // SM_CYMENU
    case 16: return screen ? screen->availableGeometry().width() : 0;   // SM_CXFULLSCREEN
    case 17: return screen ? screen->availableGeometry().height() : 0;  // SM_CYFULLSCREEN
    case 32: case 33: return 4;                                 // SM_CXFRAME, SM_CYFRAME
    case 43: return 3;                                          // SM_CMOUSEBUTTONS
    case 51: return style ? style->pixelMetric(QStyle::PM_TitleBarHeight) * 4 / 5 : 18;  // SM_CYSMCAPTION
    case 80: return static_cast<int>(QGuiApplication::screens().size());   // SM_CMONITORS
    default: return 0;
    }
}

std::string dataHome() {
    const char* x = std::getenv("XDG_DATA_HOME");
    // Takes the variable only when it is an absolute path; unset, empty or relative, it gives way
    // to the default under the home folder. configHome follows the same rule.
    if (x && *x == '/') return x;
    return QDir::homePath().toStdString() + "/.local/share";
}

std::string configHome() {
    const char* x = std::getenv("XDG_CONFIG_HOME");
    if (x && *x == '/') return x;
    return QDir::homePath().toStdString() + "/.config";
}

std::string location(QStandardPaths::StandardLocation l) {
    return QStandardPaths::writableLocation(l).toStdString();
}

// Where each special folder lives on this system; empty for folders this system has not.
std::string folderFor(std::int32_t csidl) {
    // Expects the bare folder number, without the create flag, and does not look at the disk.
    // GetFolderPath turns the empty answer into E_INVALIDARG_FOLDER.
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return location(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL: return location(QStandardPaths::DocumentsLocation);
    case CSIDL_MYPICTURES: return location(QStandardPaths::PicturesLocation);
    case CSIDL_TEMPLATES: return QDir::homePath().toStdString() + "/Templates";
    case CSIDL_FONTS: return dataHome() + "/fonts";
    case CSIDL_APPDATA: return configHome();
    case CSIDL_LOCAL_APPDATA: return dataHome();
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return dataHome() + "/applications";
    case CSIDL_STARTUP: return configHome() + "/autostart";
    case CSIDL_RECENT: return dataHome() + "/recently-used";
    case CSIDL_SENDTO: return dataHome() + "/vellmar/SendTo";
    case CSIDL_INTERNET_CACHE: return location(QStandardPaths::GenericCacheLocation);
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: return "/usr/share/applications";
    case CSIDL_COMMON_STARTUP: return "/etc/xdg/autostart";
    case CSIDL_COMMON_APPDATA: return "/var/lib";
    case CSIDL_WINDOWS: return "/etc";
    case CSIDL_SYSTEM: return "/usr/lib";
    case CSIDL_PROGRAM_FILES: return "/opt";
    case CSIDL_PERSONAL_ROOT: return QDir::homePath().toStdString();
    default: return {};
    }
}

} // namespace

std::string privateTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base == '/' ? base : "/tmp") + "/vellmar-" + std::to_string(::getuid());
    // EEXIST is the normal result once the folder has been made, so only other failures stop here.
    // The umask can take bits away from 0700 but not add any.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw ErrorRecord(75, "", "The temporary folder " + dir + " cannot be created: " + std::strerror(errno));
    struct stat st {};
    // An entry found under this name may belong to someone else, so it is used only if it is a
    // real directory of this user with no rights for others. lstat does not follow a link, so a
    // link fails the directory test. Mode 0700 passes; 0755 leaves 055 after the mask and is
    // refused.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        throw ErrorRecord(75, "", "The temporary folder " + dir +
                                      " is not a private folder of this user and is not used.");
    return dir;
}

// --- texts -------------------------------------------------------------------------------

void CMiscUtils::LoadResources(const std::string& sResourceModule) {
    // The old table goes first, so if loading throws, texts come back empty and not from the
    // former module.
    module_.reset();
    module_ = StringTable::loadFromFile(sResourceModule);
}

std::string CMiscUtils::GetStringResource(std::int32_t nMessageID) const {
    return member("GetStringResource", [&]() -> std::string {
        if (!module_) return {};
        auto t = module_->find(nMessageID);
        return t ? utf8Left(*t, kMiscTextMax) : std::string();
    });
}

void CMiscUtils::LoadResStringsForm(QWidget* frm) const {
    try {
        // The window code asks back for each text by its number. An error ends the pass and does
        // not reach the caller.
        localizeWindow(frm, [this](std::int32_t id) { return GetStringResource(id); }, true);
    } catch (...) {
    }
}

void CMiscUtils::LoadResStringsAXControl(QWidget* frm) const {
    try {
        localizeWindow(frm, [this](std::int32_t id) { return GetStringResource(id); }, false);
    } catch (...) {
    }
}

// --- windows -------------------------------------------------------------------------------

std::int32_t CMiscUtils::SetTopMostWindow(QWidget* hWnd, bool Topmost) {
    return member("SetTopMostWindow", [&]() -> std::int32_t {
        forms::setTopMost(need(hWnd), Topmost);
        return Topmost ? 1 : 0;
    });
}

void CMiscUtils::SaveFormPosition(QWidget* frm, IDispatch* oSettings) {
    member("SaveFormPosition", [&] {
        need(frm);
        std::string key = frm->objectName().toStdString();
        int state = forms::windowState(frm);
        // State 0 is the normal window: its rectangle in twips and the state are written as five
        // fields, for example "1500,900,9000,6000,0".
        if (state == 0) {
            forms::TwipsRect r = forms::normalRect(frm);
            settingSet(oSettings, key,
                       numberText(r.left) + "," + numberText(r.top) + "," + numberText(r.width) + "," +
                           numberText(r.height) + "," + std::to_string(state));
            return;
        }
        // Minimised or maximised: the stored normal rectangle stays, only the state changes.
        auto fields = split(settingGet(oSettings, key), ',');
        // A window first saved while minimised or maximised has no stored rectangle: the empty
        // text has no fields and the call ends with this error. An old fifth field is replaced
        // below.
        if (fields.size() < 4) throw ErrorRecord::subscriptOutOfRange();
        settingSet(oSettings, key,
                   fields[0] + "," + fields[1] + "," + fields[2] + "," + fields[3] + "," + std::to_string(state));
    });
}

void CMiscUtils::SetFormPosition(QWidget* frm, IDispatch* oSettings) {
    member("SetFormPosition", [&] {
        need(frm);
        auto fields = split(settingGet(oSettings, frm->objectName().toStdString()), ',');
        if (fields.size() < 2) throw ErrorRecord::subscriptOutOfRange();
        int style = forms::borderStyle(frm);
        // Windows with border style 1, 3 or 4 are only moved and keep their size, so for them two
        // stored fields are enough. An MDI parent counts as sizable whatever its style.
        bool fixed = !forms::isMdiParent(frm) && (style == 1 || style == 3 || style == 4);
        double left = number(fields[0]), top = number(fields[1]);
        if (fixed) {
            forms::moveWindow(frm, left, top);
        } else {
            if (fields.size() < 4) throw ErrorRecord::subscriptOutOfRange();
            forms::moveWindow(frm, left, top, number(fields[2]), number(fields[3]));
        }
        // The state comes after the move, so the stored rectangle is applied before the window is
        // minimised or maximised. Four fields leave the state alone.
        if (fields.size() == 5) forms::setWindowState(frm, static_cast<int>(number(fields[4])));
    });
}

std::int32_t CMiscUtils::GetMenuHandle(QWidget* hWnd) {
    return member("GetMenuHandle", [&]() -> std::int32_t { return forms::hasMenu(need(hWnd)) ? 1 : 0; });
}

std::int32_t CMiscUtils::GetSystemMetrics(std::int32_t nCode) {
    return member("GetSystemMetrics", [&]() -> std::int32_t { return metricPx(nCode); });
}

std::int32_t CMiscUtils::SystemParametersInfo(std::int32_t uAction, std::int32_t, Variant& lpvParam,
                                              std::int32_t) {
    return member("SystemParametersInfo", [&]() -> std::int32_t {
        // The three record actions hand back the record's bytes with its size in front;
        // this system has no other settings to report through this call.
        std::int32_t size = 0;
        switch (uAction) {
        case 41: size = 340; break;   // SPI_GETNONCLIENTMETRICS
        case 43: size = 80; break;    // SPI_GETMINIMIZEDMETRICS
        case 72: size = 8; break;     // SPI_GETANIMATION
        default: return 0;
        }
        SafeArray record(VT_UI1, 0, static_cast<std::uint32_t>(size));
        // The size goes in low byte first: 340 is 0x154, so the record starts with 0x54, 0x01, 0,
        // 0.
        for (int i = 0; i < 4; ++i) record.put(i, Variant(static_cast<std::uint8_t>((size >> (8 * i)) & 0xFF)));
        if (uAction == 41) {
            auto put32 = [&](int at, std::int32_t v) {
                for (int i = 0; i < 4; ++i)
                    record.put(at + i, Variant(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF)));
            };
            put32(4, 1);                    // iBorderWidth
            put32(8, 16);                   // iScrollWidth
            put32(12, 16);                  // iScrollHeight
            put32(16, metricPx(4));         // iCaptionWidth
            put32(20, metricPx(4));         // iCaptionHeight
        }
        // Only here is the caller's variable changed. Other actions have returned 0 above and left
        // it as it was, and the two unnamed arguments have no effect.
        lpvParam.store(Variant(std::move(record)));
        return 1;
    });
}

float CMiscUtils::FormBorderWidth(QWidget* frm) {
    return member("FormBorderWidth", [&]() -> float {
        int style = forms::borderStyle(need(frm));
        if (style == 0) return 0.0f;
        return scaleX(frm, actualFrame(frm).left());
    });
}

float CMiscUtils::FormBorderHeight(QWidget* frm) {
    return member("FormBorderHeight", [&]() -> float {
        int style = forms::borderStyle(need(frm));
        if (style == 0) return 0.0f;
        // The bottom margin stands for the border, because the top one also holds the title bar.
        return scaleY(frm, actualFrame(frm).bottom());
    });
}

float CMiscUtils::FormTitleBarHeight(QWidget* frm) {
    return member("FormTitleBarHeight", [&]() -> float {
        int style = forms::borderStyle(need(frm));
        if (style == 0) return 0.0f;
        const QMargins m = actualFrame(frm);
        // The top margin is title plus border, so the border is taken off: 28 above and 4 below
        // give 24 pixels. The limit at 0 covers frames whose bottom is larger than their top.
        return scaleY(frm, std::max(0, m.top() - m.bottom()));
    });
}

float CMiscUtils::FormMenuHeight(QWidget* frm) {
    return member("FormMenuHeight", [&]() -> float {
        if (!forms::hasMenu(need(frm))) return 0.0f;
        auto* mw = qobject_cast<QMainWindow*>(frm);
        // A main window's own menu widget is measured; for other windows that have a menu, the
        // height of an empty menu bar stands in.
        int px = mw && mw->menuWidget() ? mw->menuWidget()->sizeHint().height() : metricPx(15);
        return scaleY(frm, px);
    });
}

float CMiscUtils::FormClientWidth(QWidget* frm) {
    return member("FormClientWidth", [&]() -> float {
        return static_cast<float>(forms::normalRect(need(frm)).width) - 2 * FormBorderWidth(frm);
    });
}

float CMiscUtils::FormClientHeight(QWidget* frm) {
    return member("FormClientHeight", [&]() -> float {
        // Twice the border plus the title gives both frame edges: with 28 above and 4 below, 2 * 4
        // + 24 = 32 = 28 + 4. The helpers must keep that split, or the sum is off.
        return static_cast<float>(forms::normalRect(need(frm)).height) - 2 * FormBorderHeight(frm) -
               FormTitleBarHeight(frm) - FormMenuHeight(frm);
    });
}

void CMiscUtils::SaveLVColWidths(QWidget* frm, QObject* lv, IDispatch* oSettings) {
    member("SaveLVColWidths", [&] {
        if (!lv) throw ErrorRecord::objectNotSet();
        // Form and list names together make the key, so SetLVColWidths must build it the same way,
        // and renaming either object loses sight of the saved widths.
        std::string key = need(frm)->objectName().toStdString() + "_" + lv->objectName().toStdString();
        std::string value;
        for (int i = 0; i < forms::columnCount(lv); ++i) {
            if (i) value += "~";
            value += numberText(std::round(forms::columnWidth(lv, i)));
        }
        settingSet(oSettings, key, value);
    });
}

void CMiscUtils::SetLVColWidths(QWidget* frm, QObject* lv, IDispatch* oSettings) {
    member("SetLVColWidths", [&] {
        if (!lv) throw ErrorRecord::objectNotSet();
        std::string key = need(frm)->objectName().toStdString() + "_" + lv->objectName().toStdString();
        // A missing setting gives the empty default, split then yields no parts and the columns
        // keep their widths. Surplus stored widths are ignored, and columns beyond the stored ones
        // are left alone.
        auto parts = split(settingItem(oSettings, key, ""), '~');
        for (size_t i = 0; i < parts.size(); ++i) {
            if (static_cast<int>(i) >= forms::columnCount(lv)) break;
            forms::setColumnWidth(lv, static_cast<int>(i), number(parts[i]));
        }
    });
}

// --- paths and small utilities ---------------------------------------------------------------

std::string CMiscUtils::SubstitutePathTokens(const std::string& sPath, IDispatch* oApp) {
    return member("SubstitutePathTokens", [&] {
        // $(AppPath) is only looked up when the path holds it.
        std::string appPath;
        if (asciiUpper(sPath).find("$(APPPATH)") != std::string::npos) {
            appPath = LateBinding::get(oApp, "Path").toString();
        }
        return SubstitutePathTokens(sPath, appPath);
    });
}

std::string CMiscUtils::SubstitutePathTokens(const std::string& sPath, const std::string& appPath) {
    return member("SubstitutePathTokens", [&] {
        struct Token { const char* name; std::int32_t folder; };
        // Folder -1: the program's folder; -2: the private temporary folder.
        const Token tokens[] = {
            {"$(AppPath)", -1},
            {"$(ProgramFiles)", CSIDL_PROGRAM_FILES},
            {"$(WinSysPath)", CSIDL_SYSTEM},
            {"$(TempPath)", -2},
            {"$(WinPath)", CSIDL_WINDOWS},
            {"$(MyDocumentsPath)", CSIDL_PERSONAL | CSIDL_FLAG_CREATE},
            {"$(MyPicturesPath)", CSIDL_MYPICTURES | CSIDL_FLAG_CREATE},
            {"$(SendToPath)", CSIDL_SENDTO},
        };
        std::string s = sPath;
        // Works through the table in order, each token once at its first place. A later token is
        // also found in text that an earlier one brought in.
        for (const Token& t : tokens) {
            size_t at = asciiUpper(s).find(asciiUpper(t.name));
            if (at == std::string::npos) continue;
            std::string replacement;
            if (t.folder == -1) {
                // Trailing slashes go, so that "$(AppPath)/x" with "/opt/app/" gives "/opt/app/x"
                // and no double slash; a lone "/" stays.
                replacement = appPath;
                while (replacement.size() > 1 && replacement.back() == '/') replacement.pop_back();
            } else if (t.folder == -2) {
                replacement = privateTempFolder();
            } else {
                std::int32_t r = GetFolderPath(t.folder, replacement);
                // Not zero for a number that has no folder here and for a folder that is not on
                // disk. Only the two tokens with CSIDL_FLAG_CREATE ask for theirs to be made.
                if (r != 0) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(r));
                    throw ErrorRecord(76, "", std::string("The folder for ") + t.name +
                                                  " is not available on this system (code " + hex + ").");
                }
            }
            s = s.substr(0, at) + replacement + s.substr(at + std::strlen(t.name));
        }
        return s;
    });
}

std::string CMiscUtils::BrowseForDirectory(QWidget* hWnd, const std::string& szTitle,
                                           const std::string& sStartAtFolder) {
    return member("BrowseForDirectory", [&] {
        return forms::browseForFolder(hWnd, QString::fromStdString(szTitle), QString::fromStdString(sStartAtFolder))
            .toStdString();
    });
}

std::int32_t CMiscUtils::GetFolderPath(std::int32_t lFolderIDL, std::string& strUNCPath) {
    return member("GetFolderPath", [&]() -> std::int32_t {
        // Bit 0x8000 asks for the folder to be created, and the lower 15 bits are the folder
        // number.
        bool create = (lFolderIDL & 0x8000) != 0;
        std::string folder = folderFor(lFolderIDL & 0x7FFF);
        if (folder.empty()) return E_INVALIDARG_FOLDER;
        // The result is not looked at, since the stat below decides whether the folder is there.
        // stat follows links, so a linked folder counts. strUNCPath is written only on success.
        if (create) QDir().mkpath(QString::fromStdString(folder));
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return S_FALSE_FOLDER;
        strUNCPath = folder;
        return S_OK_FOLDER;
    });
}

std::string CMiscUtils::FormatHex(const std::string& sHex, std::int32_t nlen) {
    return member("FormatHex", [&] {
        std::int64_t have = static_cast<std::int64_t>(utf8Length(sHex));
        if (have >= nlen) return "0x" + sHex;
        // "FF" with length 4 becomes "0x00FF"; a text that is long enough is not cut. At most 16
        // zeros are added, so a huge nlen cannot ask for a huge string.
        std::int64_t zeros = std::min<std::int64_t>(nlen - have, 16);
        return "0x" + std::string(static_cast<size_t>(zeros), '0') + sHex;
    });
}

std::string CMiscUtils::ExtractFilenamePart(const std::string& sFilePath, std::int32_t fPart) {
    return member("ExtractFilenamePart", [&]() -> std::string {
        if (fPart < fpPath || fPart > fpNameAndType) return {};
        if (sFilePath.empty()) throw ErrorRecord::subscriptOutOfRange();
        // Both "\" and "/" separate folders.
        size_t sep = sFilePath.find_last_of("\\/");
        std::string folder = sep == std::string::npos ? std::string() : sFilePath.substr(0, sep + 1);
        std::string file = sep == std::string::npos ? sFilePath : sFilePath.substr(sep + 1);
        size_t dot = file.find_last_of('.');
        // "/a/b.tar.gz" gives the path "/a/", the name "b.tar" and the type "gz". Without a dot,
        // name and type are both the whole file name.
        switch (fPart) {
        case fpPath: return folder;
        case fpName: return dot == std::string::npos ? file : file.substr(0, dot);
        case fpType: return dot == std::string::npos ? file : file.substr(dot + 1);
        default: return file;
        }
    });
}

std::string CMiscUtils::GetComputerName() {
    return member("GetComputerName", [&] {
        // gethostname need not terminate a name it cuts off; the zeroed buffer with its last byte
        // held back does.
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) throw ErrorRecord(75, "", std::strerror(errno));
        return std::string(buf);
    });
}

std::string CMiscUtils::GetUserName() {
    return member("GetUserName", [&] {
        // Looked up by the real user id and not from the environment. The entry lies in static
        // storage that a later call may overwrite, so the name is copied at once.
        struct passwd* pw = ::getpwuid(::getuid());
        if (!pw || !pw->pw_name) throw ErrorRecord(75, "", "The user name cannot be read.");
        return std::string(pw->pw_name).substr(0, 255);
    });
}

} // namespace zel
