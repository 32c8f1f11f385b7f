#include "HelpViewer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace zel::forms {

namespace {

constexpr qint64 kMostBytes = 4 * 1024 * 1024;

}  // namespace

bool showHelpFile(const QString& file, QWidget* owner, QString* why) {
  const QFileInfo info(file);
  auto fail = [&](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (!info.exists()) return fail(QStringLiteral("File not found: '%1'.").arg(file));
  if (!info.isFile()) return fail(QStringLiteral("'%1' is not a file.").arg(file));
  if (info.size() > kMostBytes) return fail(QStringLiteral("'%1' is too large for a help page.").arg(file));
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("'%1' cannot be read: %2").arg(file, f.errorString()));
  f.close();

  static QMap<QString, QPointer<QDialog>> open;
  const QString key = info.absoluteFilePath();
  if (QDialog* shown = open.value(key)) {
    shown->show();
    shown->raise();
    shown->activateWindow();
    return true;
  }
  auto* window = new QDialog(owner);
  window->setObjectName(QStringLiteral("frmHelp"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setModal(false);
  auto* browser = new QTextBrowser(window);
  browser->setObjectName(QStringLiteral("txtHelp"));
  browser->setOpenExternalLinks(false);
  browser->setSearchPaths({info.absolutePath()});
  browser->setSource(QUrl::fromLocalFile(key));
  auto* buttons = new QDialogButtonBox(window);
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("cmdClose"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(browser);
  layout->addWidget(buttons);
  const QString title = browser->documentTitle();
  window->setWindowTitle(title.isEmpty() ? info.fileName() : title);
  window->resize(720, 560);
  open[key] = window;
  window->show();
  return true;
}

}  // namespace zel::forms
