#pragma once
// The suite's error object: numbered errors whose texts come from the client's own string
// table, the source chain, the error log and the error window.
//
// Every program and component keeps one instance, points it at its own file with Init and
// raises errors through it. The object is single-threaded (the client's UI thread).
#include "StringTable.h"
#include "automation/ErrorRecord.h"
#include "automation/Variant.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace zel {

class IDispatch;
class frmDisplayError;

// ZELMessageSeverity
enum ZELMessageSeverity : std::int32_t {
    zelmsINFO = static_cast<std::int32_t>(0xA0048000u),
    zelmsWARNING = static_cast<std::int32_t>(0xA0040000u),
    zelmsERROR = static_cast<std::int32_t>(0xE0000000u),
};

// ZELMessageTypes
enum ZELMessageTypes : std::int32_t {
    zelmtInformational = 1,
    zelmtWarning = 2,
    zelmtError = 4,
};

class CUserErr {
public:
    CUserErr();
    ~CUserErr();
    CUserErr(const CUserErr&) = delete;
    CUserErr& operator=(const CUserErr&) = delete;

    // Points the object at a client file whose string table gives the texts of the numbers
    // nErrorMin..nErrorMax. A file that cannot be read leaves no table (and no error).
    // Switches logging off; an open log stays open.
    void Init(const std::string& sResourceModule, std::int32_t nErrorMin = 1000,
              std::int32_t nErrorMax = 1999);

    // The stored error record (filled by CopyErrorInfo, emptied by Clear).
    std::int32_t Number() const { return number_; }
    const std::string& Source() const { return source_; }
    void setSource(std::string s) { source_ = std::move(s); }
    const std::string& Description() const { return description_; }
    const std::string& HelpFile() const { return helpFile_; }
    std::int32_t HelpContext() const { return helpContext_; }

    // The error log (one per object; closed until OpenLog). Each returns 0 or the number
    // of the error that stopped it; none raises.
    const std::string& LogPath() const { return logPath_; }
    bool IsLogOpen() const { return log_ != nullptr; }
    std::int32_t OpenLog(const std::string& sNewPath);
    std::int32_t CloseLog();
    std::int32_t FlushLog();
    std::int32_t WriteLog(const std::string& sFunctionName, std::int32_t nError = 0,
                          const std::string& sMessage = {});
    bool LogErrors() const { return logErrors_; }
    void setLogErrors(bool on) { logErrors_ = on; }

    static std::int32_t MakeErrorCode(std::int32_t nCode, std::int32_t fType);

    // Raises nNumber (unmasked). A blank description of a number inside the Init range
    // becomes the formatted message text; a help context of 0 becomes the message number.
    [[noreturn]] void Raise(std::int32_t nNumber, const std::string& sSource = {},
                            const std::string& sDescription = {}, const std::string& sHelpFile = {},
                            std::int32_t nHelpContext = 0, const Variant& vMessageData = Variant::missing());

    // The text of a message with its "%" marks filled in order from vMessageData (an
    // array). Never raises.
    std::string FormatMessage(std::int32_t nMessageID, const Variant& vMessageData = Variant::missing()) const;

    void Clear();
    CUserErr& CopyErrorInfo(const ErrorRecord& err);

    // Shows an error to the user: a message box for information and warning codes (and
    // for style 64), the error window for everything else. Logs it when LogErrors is set.
    void DisplayError(const ErrorRecord& err, std::int32_t fStyle = 0);
    void DisplayError(const CUserErr& err, std::int32_t fStyle = 0);
    // Any object with the readable properties Source, Number and Description.
    void DisplayError(IDispatch* oErr, std::int32_t fStyle = 0);
    // What DisplayError does besides its window, for an error that nobody could answer a
    // window about (no window can be seen and nothing answers one): the error is logged when
    // LogErrors is set and written to standard error where no window can be seen.
    void ReportError(const ErrorRecord& err);

    // Text of the Init file's table, at most 254 characters; empty when there is none.
    std::string GetStringResource(std::int32_t nMessageID) const;
    void LoadResStringsForm(QWidget* frm) const;
    void LoadResStringsAXControl(QWidget* frm) const;

    // The error window while it is shown (for tests and for a second error shown meanwhile).
    frmDisplayError* errorWindow() const { return window_; }

private:
    std::optional<std::string> lookup(std::int32_t id) const;
    void displayError(const std::string& source, std::int32_t n, const std::string& description,
                      std::int32_t fStyle);
    void showErrorDialog(std::int32_t n, const std::string& source, const std::string& description);
    void reportError(const std::string& source, std::int32_t n, const std::string& description);
    // The error's line on standard error, numbered as its window shows it.
    static void writeErrorLine(const std::string& source, std::int32_t n, const std::string& description);

    std::int32_t number_ = 0;
    std::string source_;
    std::string description_;
    std::string helpFile_;
    std::int32_t helpContext_ = 0;

    std::string logPath_;
    std::FILE* log_ = nullptr;
    bool logErrors_ = false;

    std::int32_t errorMin_ = 0;
    std::int32_t errorMax_ = 0;
    std::shared_ptr<const StringTable> module_;  // shared with every error object of the process
    frmDisplayError* window_ = nullptr;
};

// The component's own texts (log header, error window).
const StringTable& zelErrOwnTable();

} // namespace zel
