// trigwell's main window on a real X11 display (run under Xvfb) beside its options window;
// the screen is grabbed into the PNG named by the first argument and checked: both windows
// are on the screen and drawn.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "StringTable.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "modMain.h"
#include "registry/Registry.h"
#include "testing/CtestEnvironment.h"

namespace {

bool drawn(const QImage& shot, const QRect& r) {
  std::set<QRgb> colours;
  for (int y = r.top(); y < r.bottom(); y += 2)
    for (int x = r.left(); x < r.right(); x += 2) colours.insert(shot.pixel(x, y));
  return colours.size() > 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string shared = zel::testing::ctestVariableInMain("ZEL_TEST_REGISTRY");
  if (shared.empty()) return 2;
  // A private copy of the build's registry (the timer and event manager are registered
  // there); the program writes its own settings into it.
  const std::string store = std::filesystem::temp_directory_path() / ("trigwell-shot-" + std::to_string(::getpid()) + ".db");
  std::filesystem::copy_file(shared, store, std::filesystem::copy_options::overwrite_existing);
  ::setenv("ZEL_REGISTRY", store.c_str(), 1);
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != "xcb") {
    std::fprintf(stderr, "not on X11 but on %s\n", qPrintable(QGuiApplication::platformName()));
    return 3;
  }
  trigwell::modMain program(zel::programFile());
  if (!program.Main("")) return 1;
  frmMain* w = program.mainWindow();
  w->move(20, 20);
  frmOptions options(program.err(), program.utils(), program.oSettings().get(), program.programFile());
  options.move(320, 20);
  options.show();

  int rc = 1;
  QTimer::singleShot(1500, [&] {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (QWidget* x : {static_cast<QWidget*>(w), static_cast<QWidget*>(&options)})
      ok = ok && x->isVisible() && shot.rect().contains(x->frameGeometry()) && drawn(shot, x->geometry());
    std::printf("screenshot %s: %s\n", argv[1], ok ? "checked" : "FAILED");
    rc = ok ? 0 : 1;
    options.close();
    w->close();
    app.quit();
  });
  app.exec();
  zel::Registry::RemoveWithJournals(store);
  return rc;
}
