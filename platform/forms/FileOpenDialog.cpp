/*
 * Asks the user for a file to open or save and gives back one path, or an empty string when none
 * was chosen. Both dialogs take the same road: an installed hook answers first, then a run where
 * nobody answers is reported as cancelled, and only after that is a Qt dialog built and run
 * modally. The hooks are shared by the whole program, so one stays in force until it is replaced.
 */
#include "FileOpenDialog.h"

#include "FormsRuntime.h"
#include "UnattendedAnswers.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

namespace zel::forms {

namespace {
// Made on first use, so a hook can be set even while other static objects are being initialised.
FileOpenHook& hook() {
  static FileOpenHook h;
  return h;
}
FileSaveHook& saveHook() {
  static FileSaveHook h;
  return h;
}
}  // namespace

QString picturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // The empty check matters: QDir takes an empty path for the working folder, which would pass the
  // exists test.
  if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
  return QDir::homePath();
}

// Walks the parts in pairs, so a last description without a pattern is dropped and an empty filter
// gives an empty list. "Logs|*.log;*.txt" gives "Logs (*.log *.txt)", as Qt separates patterns by
// spaces.
QStringList qtNameFilters(const QString& filter) {
  QStringList out;
  const QStringList parts = filter.split('|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns = QString(parts[i + 1]).replace(';', ' ').trimmed();
    if (patterns.isEmpty()) continue;
    out << (description.endsWith("(" + patterns + ")") ? description : description + " (" + patterns + ")");
  }
  return out;
}

QString fileOpenDialog(QWidget* owner, const QString& title, const QString& filter, int flags,
                       const QString& startFolder) {
  if (hook()) return hook()(title, filter, flags, startFolder);
  if (nobodyAnswers()) {
    // Nobody could choose a file: the dialog is cancelled.
    UnattendedAnswers::report(title.isEmpty() ? QStringLiteral("Open") : title, QString(), QStringLiteral("cancelled"));
    return {};
  }
  QFileDialog dialog(owner, title, startFolder);
  dialog.setObjectName("FileOpen");
  // Qt's own dialog, so the script and the tests see the same widgets on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Only this bit of the flags counts: 0x81000 & 0x1000 is non-zero, so a name that doesn't exist
  // is refused.
  dialog.setFileMode((flags & cdlOFNFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = qtNameFilters(filter);
  // Without a filter the dialog keeps Qt's default one.
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) edit->setObjectName("txtFileName");
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    if (auto* b = box->button(QDialogButtonBox::Open)) b->setObjectName("cmdOpen");
    if (auto* b = box->button(QDialogButtonBox::Cancel)) b->setObjectName("cmdCancel");
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void setFileOpenHook(FileOpenHook h) { hook() = std::move(h); }

QString fileSaveDialog(QWidget* owner, const QString& title, const QString& filter, const QString& defaultName,
                       const QString& startFolder, const QString& defaultSuffix) {
  // The hook isn't given defaultSuffix, and its answer is returned as it stands, so no suffix is
  // added here.
  if (saveHook()) return saveHook()(title, filter, defaultName, startFolder);
  if (nobodyAnswers()) {
    UnattendedAnswers::report(title.isEmpty() ? QStringLiteral("Save As") : title, defaultName,
                              QStringLiteral("cancelled"));
    return {};
  }
  QFileDialog dialog(owner, title, startFolder);
  dialog.setObjectName("FileSave");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
  const QStringList filters = qtNameFilters(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!defaultName.isEmpty()) dialog.selectFile(defaultName);
  if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) edit->setObjectName("txtFileName");
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    // The Save button exists only once the accept mode is set, so the renaming has to follow
    // setAcceptMode.
    if (auto* b = box->button(QDialogButtonBox::Save)) b->setObjectName("cmdSave");
    if (auto* b = box->button(QDialogButtonBox::Cancel)) b->setObjectName("cmdCancel");
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void setFileSaveHook(FileSaveHook h) { saveHook() = std::move(h); }

}  // namespace zel::forms
