#pragma once
// The about box of a program: "About <title>", the program icon, the title, "Version
// major.minor.revision", the file description and the legal notice from the program's
// version information (VersionInfo.h), with OK (Enter and Esc too) and "System Info...".
//
// System Info starts the system information program whose path the registry names under
// HKEY_LOCAL_MACHINE: the value "PATH" of "SOFTWARE\Microsoft\Shared Tools\MSINFO", or else
// the value "MSINFO" of "SOFTWARE\Microsoft\Shared Tools Location" followed by "/MSINFO32"
// when that file exists. The registry is only read. Because that store is writable by the
// user, the path is started only when it is absolute and names an executable regular file,
// as a program with no arguments (an argument vector, never a shell); otherwise, or when
// the start fails, a message box says "System Information Is Unavailable At This Time".
#include <QDialog>

#include <functional>
#include <string>

#include "VersionInfo.h"
#include "automation/ErrorRecord.h"

class QLabel;

namespace zel::forms {

class frmAbout : public QDialog {
public:
    // showError: the program's error dialog, for a registry read that fails with an error
    // ("frmAbout.GetKeyValue!" in front of its source); such a read counts as not found.
    frmAbout(const VersionInfo& info, QWidget* owner = nullptr,
             std::function<void(const ErrorRecord&)> showError = {});

    // The path System Info would start (empty: none), as found in the registry.
    std::string systemInfoPath() const;
    // What the System Info button does.
    void StartSysInfo();

    static constexpr const char* kUnavailable = "System Information Is Unavailable At This Time";

private:
    std::string GetKeyValue(const std::string& key, const std::string& valueName) const;

    std::function<void(const ErrorRecord&)> showError_;
};

} // namespace zel::forms
