#pragma once
// The file-open dialog of the common dialog control: a title, a filter in the system's form
// ("Log files (*.log)|*.log|All files (*.*)|*.*": description and pattern pairs split by
// "|"), the system's flags (0x1000 file must exist; the explorer style 0x80000 is what Qt
// shows anyway) and a start folder. The answer is the chosen file's full path; "" when the
// user cancelled.
//
// The window is named "FileOpen" for scripted answers: its file name box is "txtFileName",
// its buttons "cmdOpen" and "cmdCancel" ("FileOpen set:txtFileName=/tmp/a.rgn click:cmdOpen").
// Tests may answer it through a hook instead.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace zel::forms {

constexpr int cdlOFNFileMustExist = 0x1000;
constexpr int cdlOFNExplorer = 0x80000;

QString fileOpenDialog(QWidget* owner, const QString& title, const QString& filter, int flags,
                       const QString& startFolder = {});
using FileOpenHook = std::function<QString(const QString& title, const QString& filter, int flags,
                                           const QString& startFolder)>;
void setFileOpenHook(FileOpenHook hook);  // empty hook: the real dialog again

// The file-save dialog: the window "FileSave" with "txtFileName", "cmdSave" and "cmdCancel";
// the default name pre-filled, the default suffix added to a name without one, and a prompt
// before an existing file is replaced. "" when the user cancelled.
QString fileSaveDialog(QWidget* owner, const QString& title, const QString& filter, const QString& defaultName,
                       const QString& startFolder = {}, const QString& defaultSuffix = {});
using FileSaveHook = std::function<QString(const QString& title, const QString& filter, const QString& defaultName,
                                           const QString& startFolder)>;
void setFileSaveHook(FileSaveHook hook);  // empty hook: the real dialog again

// Where a file or folder dialog starts that has no folder of its own yet (a first use): the
// user's pictures folder (XDG), else the home folder; never the working folder, which is
// wherever the program happened to be started.
QString picturesFolder();

// The system's filter as Qt's name filters: "Logs|*.log" gives "Logs (*.log)"; a description
// that already ends in its patterns ("Log files (*.log)") is kept as it is.
QStringList qtNameFilters(const QString& filter);

}  // namespace zel::forms
