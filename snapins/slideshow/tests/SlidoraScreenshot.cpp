// slidora as a whole program on a real X11 display (run under Xvfb): a folder of three
// pictures, the program started on it from a private copy of the build's test registry, the
// screen grabbed into the PNG named by the second argument and checked: the first picture
// (one of three known colours; the first in the folder's listing order) is on the screen at a good size, and so are the window's bars around it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;

namespace {

const QColor kColours[] = {QColor(200, 40, 40), QColor(40, 160, 40), QColor(40, 40, 200)};

void picture(const QString& path, const QColor& colour, const char* format) {
  QImage img(640, 480, QImage::Format_RGB32);
  img.fill(colour);
  QPainter p(&img);
  p.setPen(QPen(Qt::white, 8));
  p.drawEllipse(QRect(220, 140, 200, 200));
  p.end();
  img.save(path, format, 95);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string shared = zel::testing::ctestVariableInMain("ZEL_TEST_REGISTRY");
  if (shared.empty()) return 2;
  const fs::path work = fs::temp_directory_path() / ("slidora-shot-" + std::to_string(::getpid()));
  fs::create_directories(work / "pics");
  const std::string store = (work / "registry.db").string();
  fs::copy_file(shared, store);
  ::setenv("ZEL_REGISTRY", store.c_str(), 1);
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != "xcb") {
    std::fprintf(stderr, "not on X11 but on %s\n", qPrintable(QGuiApplication::platformName()));
    return 3;
  }
  const QString pics = QString::fromStdString((work / "pics").string()) + "/";
  picture(pics + "IMG1.JPG", kColours[0], "JPEG");
  picture(pics + "img2.jpg", kColours[1], "JPEG");
  picture(pics + "scan.tif", kColours[2], "TIFF");
  {
    zel::RegKey k;
    if (k.Create(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vellmar\\SLIDORA\\1.0") != 0) return 4;
    k.SetString("Folder", pics.toStdString());
    k.SetString("frmMain", "300,300,9000,7200");
  }

  QProcess slidora;
  slidora.setProcessChannelMode(QProcess::ForwardedChannels);
  slidora.start(QString::fromLocal8Bit(argv[1]), {});
  if (!slidora.waitForStarted(10000)) return 5;
  // The window needs a moment to map and draw; then the screen is grabbed until the picture
  // shows (at most 20 s).
  QImage shot;
  int red = 0;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 20000) {
    QThread::msleep(500);
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    red = 0;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) {
        const QColor c = shot.pixelColor(x, y);
        for (const QColor& k : kColours)
          if (std::abs(c.red() - k.red()) < 24 && std::abs(c.green() - k.green()) < 24 &&
              std::abs(c.blue() - k.blue()) < 24)
            ++red;
      }
    if (red > 5000) break;
  }
  shot.save(QString::fromLocal8Bit(argv[2]));
  // The picture fills a good part of the window (a 600 x 480 pixel window at 96 DPI), and
  // the window around it is drawn: more than the picture's colours and the background.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  // The picture box reaches down to the status bar. The box fits the picture to its height
  // here, so the picture's lowest row is the box's; below it, in the picture's middle
  // column, only the status bar's own top rows come before its panels' frames, no band of
  // empty window.
  auto isPicture = [&](int x, int y) {
    const QColor c = shot.pixelColor(x, y);
    for (const QColor& k : kColours)
      if (std::abs(c.red() - k.red()) < 24 && std::abs(c.green() - k.green()) < 24 && std::abs(c.blue() - k.blue()) < 24)
        return true;
    return false;
  };
  int left = shot.width(), right = -1, bottom = -1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); x += 4)
      if (isPicture(x, y)) left = std::min(left, x), right = std::max(right, x), bottom = std::max(bottom, y);
  int gap = -1;
  if (bottom >= 0) {
    const int x = (left + right) / 2;
    const QColor below = shot.pixelColor(x, bottom + 1);
    gap = 0;
    for (int y = bottom + 1; y < shot.height() && shot.pixelColor(x, y) == below; ++y) ++gap;
  }
  const bool ok = red > 5000 && colours.size() > 20 && slidora.state() == QProcess::Running && gap >= 0 && gap <= 6;
  std::printf("screenshot %s: %s (%d picture samples, %zu colours, %d empty rows above the status bar's panels)\n",
              argv[2], ok ? "checked" : "FAILED", red, colours.size(), gap);
  slidora.terminate();
  slidora.waitForFinished(10000);
  fs::remove_all(work);
  return ok ? 0 : 1;
}
