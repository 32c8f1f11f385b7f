#include "CUserErr.h"

#include "ResourceLocalizer.h"
#include "frmDisplayError.h"

#include "FormsRuntime.h"
#include "UnattendedAnswers.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"
#include "automation/IDispatch.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "files/AppendFile.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {
namespace {

constexpr size_t kUserErrTextMax = 254;   // a 255-character buffer with its terminator

std::string trimBlanks(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Runtime numbers for file failures, as the log operations report them.
std::int32_t fileError(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return 76;   // Path not found
    case ENOSPC: return 61;    // Disk full
    case EMFILE:
    case ENFILE: return 67;    // Too many files
    case EROFS:
    case EACCES:
    case EPERM: return 70;     // Permission denied
    default: return 75;        // Path/File access error
    }
}

// The name the log gives the component in its "ExeName" column.
constexpr const char* kComponentName = "ZelErr";

// A text field of the log: quoted, inner quotes doubled and line breaks escaped, so that a
// record is always one line that a CSV reader takes apart correctly.
std::string logText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += "\"\"";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

std::string logTime() {
    auto p = AutomationDate::toParts(Clock::current().now());
    char buf[40];
    if (p.hour == 0 && p.minute == 0 && p.second == 0)
        std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d#", p.year, p.month, p.day);
    else
        std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d %02d:%02d:%02d#", p.year, p.month, p.day,
                      p.hour, p.minute, p.second);
    return buf;
}

// The string table of a resource module, read once per process: every object of a component
// points its error object at the component's file again (a camera model at each creation),
// and reading a whole library each time would cost more than all else the creation does.
// A file that changed on disk since (another inode, size or time) is read again.
std::shared_ptr<const StringTable> sharedStringTable(const std::string& path) {
    struct Loaded {
        dev_t device;
        ino_t inode;
        off_t size;
        struct timespec modified;
        std::shared_ptr<const StringTable> table;
    };
    static std::mutex mutex;
    static auto* loaded = new std::map<std::string, Loaded>;  // outlives every static object
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return nullptr;
    auto same = [&](const Loaded& l) {
        return l.device == info.st_dev && l.inode == info.st_ino && l.size == info.st_size &&
               l.modified.tv_sec == info.st_mtim.tv_sec && l.modified.tv_nsec == info.st_mtim.tv_nsec;
    };
    {
        std::lock_guard lock(mutex);
        if (auto it = loaded->find(path); it != loaded->end() && same(it->second)) return it->second.table;
    }
    auto table = StringTable::loadFromFile(path);
    if (!table) return nullptr;
    auto shared = std::make_shared<const StringTable>(std::move(*table));
    std::lock_guard lock(mutex);
    (*loaded)[path] = Loaded{info.st_dev, info.st_ino, info.st_size, info.st_mtim, shared};
    return shared;
}

} // namespace

const StringTable& zelErrOwnTable() {
    static const StringTable table = [] {
        auto t = StringTable::loadFromFile(moduleFileOf(reinterpret_cast<const void*>(&zelErrOwnTable)));
        return t ? *t : StringTable();
    }();
    return table;
}

CUserErr::CUserErr() = default;

CUserErr::~CUserErr() {
    // The log is the client's to close; a log left open is still flushed and released.
    if (log_) std::fclose(log_);
}

void CUserErr::Init(const std::string& sResourceModule, std::int32_t nErrorMin, std::int32_t nErrorMax) {
    module_.reset();
    module_ = sharedStringTable(sResourceModule);
    errorMin_ = nErrorMin;
    errorMax_ = nErrorMax;
    logErrors_ = false;
}

std::optional<std::string> CUserErr::lookup(std::int32_t id) const {
    if (!module_) return std::nullopt;
    auto t = module_->find(id);
    if (!t) return std::nullopt;
    return utf8Left(*t, kUserErrTextMax);
}

std::string CUserErr::GetStringResource(std::int32_t nMessageID) const {
    return lookup(nMessageID).value_or(std::string());
}

std::string CUserErr::FormatMessage(std::int32_t nMessageID, const Variant& vMessageData) const {
    try {
        std::string text = lookup(nMessageID).value_or(std::string());
        if (text.empty())
            return "Message '" + std::to_string(nMessageID) + "' was not found in the resource table.";
        Variant data = vMessageData.deref();
        if (data.isMissing() || text.find('%') == std::string::npos) return text;

        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t pos; (pos = text.find('%', start)) != std::string::npos; start = pos + 1)
            parts.push_back(text.substr(start, pos - start));
        parts.push_back(text.substr(start));

        std::optional<SafeArray> array;
        if (data.isArray()) array = data.toArray();
        std::string result = parts[0];
        for (size_t k = 1; k < parts.size(); ++k) {
            // Element k-1 by index, whatever the lower bound; a mark without its element
            // takes nothing, neither data nor the text after it.
            std::int32_t index = static_cast<std::int32_t>(k - 1);
            if (!array || array->dims() != 1 || index < array->lbound(1) || index > array->ubound(1))
                continue;
            try {
                result += array->get(index).toString();
            } catch (const ErrorRecord&) {
                continue;
            }
            result += parts[k];
        }
        return result;
    } catch (...) {
        return {};
    }
}

void CUserErr::Raise(std::int32_t nNumber, const std::string& sSource, const std::string& sDescription,
                     const std::string& sHelpFile, std::int32_t nHelpContext, const Variant& vMessageData) {
    std::int32_t m = nNumber & 0x7FFF;
    std::string description = sDescription;
    if (trimBlanks(sDescription).empty() && m >= errorMin_ && m <= errorMax_)
        description = FormatMessage(m, vMessageData);
    std::int32_t helpContext = nHelpContext == 0 ? m : nHelpContext;
    if (logErrors_) WriteLog(sSource, nNumber, description);
    throw ErrorRecord(nNumber, sSource, description, sHelpFile, helpContext);
}

std::int32_t CUserErr::MakeErrorCode(std::int32_t nCode, std::int32_t fType) {
    auto u = static_cast<std::uint32_t>(nCode);
    switch (fType) {
    case zelmtInformational: return static_cast<std::int32_t>(u | 0xA0048000u);
    case zelmtWarning: return static_cast<std::int32_t>(u | 0xA0040000u);
    case zelmtError: return static_cast<std::int32_t>(u | 0xE0040000u);
    default: return 0;
    }
}

void CUserErr::Clear() {
    number_ = 0;
    source_.clear();
    description_.clear();
    helpFile_.clear();
    helpContext_ = 0;
}

CUserErr& CUserErr::CopyErrorInfo(const ErrorRecord& err) {
    number_ = err.number();
    source_ = err.source();
    description_ = err.description();
    helpFile_ = err.helpFile();
    helpContext_ = err.helpContext();
    return *this;
}

// --- log ---------------------------------------------------------------------------------

std::int32_t CUserErr::OpenLog(const std::string& sNewPath) {
    if (log_) return 0;
    if (sNewPath.empty()) return 75;
    // Opened without blocking and kept only as a regular file: a named pipe would hold a
    // plain open until a reader came (for ever), and a folder, a device or a link loop is no
    // log either. The caller runs on without a log.
    zel::files::FileWriteResult opened;
    const int fd = zel::files::openAppendFile(sNewPath, opened);
    if (fd < 0) return fileError(opened.error);
    std::FILE* f = ::fdopen(fd, "ab");
    if (!f) {
        const int err = errno;
        ::close(fd);
        return fileError(err);
    }
    const StringTable& own = zelErrOwnTable();
    std::string header;
    for (int id = 10; id <= 14; ++id) {
        if (id > 10) header += ',';
        header += logText(own.find(id).value_or(std::string()));
    }
    header += "\r\n";
    if (std::fwrite(header.data(), 1, header.size(), f) != header.size() || std::fflush(f) != 0) {
        int err = errno;
        std::fclose(f);
        return fileError(err);
    }
    log_ = f;
    logPath_ = sNewPath;
    return 0;
}

std::int32_t CUserErr::CloseLog() {
    if (!log_) return 0;
    int rc = std::fclose(log_);
    log_ = nullptr;
    return rc == 0 ? 0 : fileError(errno);
}

std::int32_t CUserErr::FlushLog() {
    if (!log_) return 0;
    if (std::fflush(log_) != 0) return fileError(errno);
    if (::fsync(fileno(log_)) != 0 && errno != EINVAL) return fileError(errno);
    return 0;
}

std::int32_t CUserErr::WriteLog(const std::string& sFunctionName, std::int32_t nError,
                                const std::string& sMessage) {
    if (!log_) return 0;
    std::string line = logTime() + "," + logText(kComponentName) + "," + logText(sFunctionName) +
                       "," + std::to_string(nError) + "," + logText(sMessage) + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), log_) != line.size()) return fileError(errno);
    return FlushLog();
}

// --- showing errors ---------------------------------------------------------------------

void CUserErr::DisplayError(const ErrorRecord& err, std::int32_t fStyle) {
    displayError(err.source(), err.number(), err.description(), fStyle);
}

void CUserErr::DisplayError(const CUserErr& err, std::int32_t fStyle) {
    displayError(err.Source(), err.Number(), err.Description(), fStyle);
}

void CUserErr::DisplayError(IDispatch* oErr, std::int32_t fStyle) {
    if (!oErr) throw ErrorRecord::objectNotSet();
    std::string source = LateBinding::get(oErr, "Source").toString();
    std::int32_t n = LateBinding::get(oErr, "Number").toI4();
    std::string description = LateBinding::get(oErr, "Description").toString();
    displayError(source, n, description, fStyle);
}

void CUserErr::displayError(const std::string& source, std::int32_t n, const std::string& description,
                            std::int32_t fStyle) {
    reportError(source, n, description);
    // Where no window can be seen the error's line is written: the box or window that shows
    // it does not write it again.
    forms::UnattendedAnswers::Reported reported;
    auto u = static_cast<std::uint32_t>(n);
    if (fStyle == 64) {
        forms::beep(0);
        forms::messageBox(QString::fromStdString(description), "Message", 64);
        return;
    }
    bool customer = (u & 0x20000000u) != 0;
    bool severe = (u & 0xC0000000u) == 0xC0000000u;
    if (customer && !severe) {
        forms::beep(0);
        bool info = (u & 0x8000u) != 0;
        forms::messageBox(QString::fromStdString(description), info ? "Message" : "Warning", info ? 64 : 48);
        return;
    }
    showErrorDialog(n, source, description);
}

void CUserErr::ReportError(const ErrorRecord& err) { reportError(err.source(), err.number(), err.description()); }

void CUserErr::reportError(const std::string& source, std::int32_t n, const std::string& description) {
    if (logErrors_) WriteLog(source, n, description);
    // Nobody sees the window: the error goes to standard error as well.
    if (forms::windowsInvisible()) writeErrorLine(source, n, description);
}

void CUserErr::writeErrorLine(const std::string& source, std::int32_t n, const std::string& description) {
    // Numbered as the window shows it; a component's failure code (negative) in hex.
    auto u = static_cast<std::uint32_t>(n);
    std::int32_t shown = (u & 0x20000000u) ? (n & 0x7FFF) : n;
    std::string number = std::to_string(shown);
    if (shown < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(shown));
        number = hex;
    }
    forms::reportLine("error " + number + " in " + (source.empty() ? std::string("?") : source) + ": " + description);
}

void CUserErr::showErrorDialog(std::int32_t n, const std::string& source, const std::string& description) {
    auto fill = [&](frmDisplayError* w) {
        w->setViewButtonCaption(QString::fromStdString(zelErrOwnTable().find(15).value_or("")));
        w->Source = source;
        w->Description = description;
        w->Number = (static_cast<std::uint32_t>(n) & 0x20000000u) ? (n & 0x7FFF) : n;
        forms::beep(0x30);
    };
    if (window_ && window_->isVisible()) {
        // A second error while the window shows one (an event that ran during its modal
        // display, such as a slide show's next tick): the new error takes the window's place
        // and stays until OK, under the display already running. The window cannot be run
        // modally a second time inside itself, and a wait per error would pile one event loop
        // onto the stack for every error that comes while nobody answers.
        fill(window_);
        window_->activate();
        window_->raise();
        return;
    }
    // Where the address space left cannot hold a window (memory has run out, as the error itself
    // may say), the error is written as its line and no window is built: building one then hung
    // the program in its display connection or ended it. (Where no one sees windows the line is
    // written already.)
    if (!forms::roomForAWindow()) {
        if (!forms::windowsInvisible()) writeErrorLine(source, n, description);
        return;
    }
    // A window held but hidden belongs to a display that is just ending; its caller releases
    // it. This error gets a window of its own.
    frmDisplayError* const ending = window_;
    auto* w = new frmDisplayError();
    QObject::connect(w, &frmDisplayError::LogMessage, [this](const QString& s, const QString& m) {
        WriteLog(s.toStdString(), 0, m.toStdString());
    });
    window_ = w;
    fill(w);
    w->exec();
    // The window object ends here: it logs its end and the error object holds no window.
    window_ = ending;
    delete w;
}

void CUserErr::LoadResStringsForm(QWidget* frm) const {
    localizeWindow(frm, [this](std::int32_t id) { return GetStringResource(id); }, true);
}

void CUserErr::LoadResStringsAXControl(QWidget* frm) const {
    localizeWindow(frm, [this](std::int32_t id) { return GetStringResource(id); }, false);
}

} // namespace zel
