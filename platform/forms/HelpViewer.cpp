#include "HelpViewer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <vector>

#include "WindowPlacement.h"

namespace zel::forms {

namespace {

constexpr qint64 kMostBytes = 4 * 1024 * 1024;

// One help window and the top-level window that owns it (none for help without an owner).
struct HelpWindow {
  QPointer<QWidget> owner;
  bool owned = false;
  QPointer<QDialog> window;
};

std::vector<HelpWindow>& helpWindows() {
  static std::vector<HelpWindow> windows;
  return windows;
}

// Forgets the windows that were closed (a closed one is deleted a moment later), and those
// whose owner is gone.
void forgetClosed() {
  auto& windows = helpWindows();
  std::erase_if(windows, [](const HelpWindow& w) { return !w.window || !w.window->isVisible() || (w.owned && !w.owner); });
}

HelpWindow* findHelp(const QWidget* ownerWindow) {
  forgetClosed();
  for (HelpWindow& w : helpWindows())
    if (w.owned ? w.owner == ownerWindow : ownerWindow == nullptr) return &w;
  return nullptr;
}

// Closes the help window when the program hides its owner (a dialog that ends); the owner
// being minimised (a hide from the window system) leaves it open.
class OwnerWatch : public QObject {
public:
  OwnerWatch(QWidget* owner, QDialog* help) : QObject(help), help_(help) { owner->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide && !event->spontaneous() && help_) help_->close();
    return false;
  }

private:
  QPointer<QDialog> help_;
};

// A help window stays the reader's to scroll and to close whatever modal window is up. Qt
// blocks every window that the active modal window does not own (its own transient windows
// aside), so the main window's help would take neither a click nor the window close while a
// dialog of the main window is open. While a modal window blocks it, the help window is made a
// transient window of that modal window, which blocks none of its own; once that window has
// gone, the help window belongs to its owner's window again (and follows the next modal window
// that blocks it, a message box over a dialog the same).
class HelpDialog : public QDialog {
public:
  explicit HelpDialog(QWidget* ownerWindow) : QDialog(ownerWindow), owner_(ownerWindow) {}

protected:
  bool event(QEvent* event) override {
    const bool result = QDialog::event(event);
    // Blocked as it shows, or by a modal window that shows later.
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::Show) followModal();
    return result;
  }

private:
  void followModal() {
    QWindow* self = windowHandle();
    QWindow* modal = QGuiApplication::modalWindow();
    if (!self || !modal || modal == self || modal->transientParent() == self) return;
    if (modal->isAncestorOf(self, QWindow::IncludeTransients)) return;  // not blocked by it
    if (following_) disconnect(following_, nullptr, this, nullptr);
    self->setTransientParent(modal);
    following_ = modal;
    // Back to the owner once the modal window hides or goes, after Qt has taken it off its
    // list of modal windows.
    auto back = [this] { QTimer::singleShot(0, this, [this] { returnToOwner(); }); };
    connect(modal, &QWindow::visibleChanged, this, [back](bool shown) {
      if (!shown) back();
    });
    connect(modal, &QObject::destroyed, this, back);
  }

  void returnToOwner() {
    QWindow* self = windowHandle();
    if (!self) return;
    if (following_ && following_->isVisible() && QGuiApplication::modalWindow() == following_) return;
    if (following_) disconnect(following_, nullptr, this, nullptr);
    following_ = nullptr;
    QWindow* ownerHandle = owner_ ? owner_->windowHandle() : nullptr;
    self->setTransientParent(ownerHandle);
    // Blocked again by a modal window still open (the dialog under a message box that ended),
    // the help window follows that one.
    followModal();
  }

  QPointer<QWidget> owner_;
  QPointer<QWindow> following_;
};

QDialog* makeHelpWindow(QWidget* ownerWindow, const QString& folder) {
  // A window of its own that belongs to the owner and goes with it; no modal window blocks it.
  auto* window = new HelpDialog(ownerWindow);
  window->setObjectName(QStringLiteral("frmHelp"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setModal(false);
  auto* browser = new QTextBrowser(window);
  browser->setObjectName(QStringLiteral("txtHelp"));
  browser->setOpenExternalLinks(false);
  browser->setSearchPaths({folder});
  auto* buttons = new QDialogButtonBox(window);
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("cmdClose"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(browser);
  layout->addWidget(buttons);
  const QRect area = availableArea(ownerWindow ? ownerWindow : window);
  window->resize(QSize(720, 560).boundedTo(area.size() * 9 / 10));
  if (ownerWindow) {
    new OwnerWatch(ownerWindow, window);
    moveBeside(window, ownerWindow);
  }
  return window;
}

}  // namespace

bool showHelpFile(const QString& file, QWidget* owner, QString* why) { return showHelpPage(file, QString(), owner, why); }

bool showHelpPage(const QString& file, const QString& anchor, QWidget* owner, QString* why) {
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

  QWidget* ownerWindow = owner ? owner->window() : nullptr;
  QDialog* window = nullptr;
  if (HelpWindow* shown = findHelp(ownerWindow)) window = shown->window;
  const bool opened = window == nullptr;
  if (opened) {
    window = makeHelpWindow(ownerWindow, info.absolutePath());
    helpWindows().push_back({ownerWindow, ownerWindow != nullptr, window});
  }
  auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("txtHelp"));
  const QUrl page = QUrl::fromLocalFile(info.absoluteFilePath());
  window->show();
  // A new page, or a topic of the page shown; asked again without a topic, the page stays
  // where the reader left it.
  if (opened || browser->source().adjusted(QUrl::RemoveFragment) != page) {
    browser->setSearchPaths({info.absolutePath()});
    browser->setSource(page);
  }
  if (!anchor.isEmpty()) {
    QUrl at = page;
    at.setFragment(anchor);
    browser->setSource(at);
    browser->scrollToAnchor(anchor);
  }
  const QString title = browser->documentTitle();
  window->setWindowTitle(title.isEmpty() ? info.fileName() : title);
  window->raise();
  window->activateWindow();
  return true;
}

QWidget* helpWindow(const QWidget* owner) {
  HelpWindow* shown = findHelp(owner ? owner->window() : nullptr);
  return shown ? shown->window.data() : nullptr;
}

void closeHelpWindows() {
  const std::vector<HelpWindow> windows = std::move(helpWindows());
  helpWindows().clear();
  for (const HelpWindow& w : windows)
    if (w.window) w.window->close();
}

}  // namespace zel::forms
