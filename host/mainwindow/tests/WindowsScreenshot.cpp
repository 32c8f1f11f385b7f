// The host's small windows on a real X11 display (run under Xvfb): the splash window, the
// camera window with two cameras, the EXIF window and a picture box showing a simulator
// picture, side by side. The screen is grabbed into the PNG named by the first argument and
// checked: every window is on the screen, and the picture box shows the picture.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "CMiscUtils.h"
#include "ControlContainer.h"
#include "FormsRuntime.h"
#include "HostErrorObject.h"
#include "PictureMaker.h"
#include "ZELGLIMVIEWLib.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "frmExifData.h"
#include "frmSelectCamera.h"
#include "frmSplash.h"
#include "WindowTestSupport.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != "xcb") {
    std::fprintf(stderr, "not on X11 but on %s\n", qPrintable(QGuiApplication::platformName()));
    return 3;
  }
  zel::CMiscUtils utils;
  zel::CUserErr& err = hostErrorObject();

  frmSplash* splash = new frmSplash(err);
  splash->move(20, 20);
  splash->show();

  frmSelectCamera cameras(err);
  zel::SafeArray list = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 2, 0, 1);
  const char* ids[] = {"YARV-100234", "YARV-100567"};
  for (int i = 0; i < 2; ++i) {
    list.put(0, i, zel::Variant(i));
    list.put(1, i, zel::Variant("Korvath Halvik"));
    list.put(2, i, zel::Variant(ids[i]));
  }
  cameras.LoadCameras(zel::Variant(list));
  cameras.move(520, 20);
  cameras.show();

  auto config = defaultConfiguration();
  auto* exif = new frmExifData(err, utils, config);
  zel::SafeArray table = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 4, 0, 3);
  const std::pair<const char*, zel::Variant> rows[] = {
      {"Model", zel::Variant("Korvath Halvik")},
      {"XResolution", zel::Variant(zel::SafeArray::of(zel::VT_I4, {zel::Variant(72), zel::Variant(1)}))},
      {"ExposureTime", zel::Variant(zel::SafeArray::of(zel::VT_I4, {zel::Variant(1), zel::Variant(125)}))},
      {"ComponentsConfiguration",
       zel::Variant(zel::SafeArray::fromBytes(std::vector<std::uint8_t>{1, 2, 3, 0}))}};
  for (int r = 0; r < 4; ++r) {
    table.put(0, r, zel::Variant(rows[r].first));
    table.put(1, r, rows[r].second);
  }
  exif->ReloadExif(zel::Variant(table));
  exif->setGeometry(520, 330, 480, 300);
  exif->show();

  QWidget pictureWindow;
  pictureWindow.setWindowTitle("Picture box");
  pictureWindow.setGeometry(20, 360, 480, 360);
  zel::PropertyBag stored;
  stored.Write("FitToWindow", zel::Variant(true));
  stored.Write("CenterInWindow", zel::Variant(true));
  stored.Write("BackColor", zel::Variant(0x202020));
  auto* pic = new zel::forms::ControlContainer(ZELGLIMVIEWLib::kVersionIndependentProgId, &pictureWindow, "pic", &stored);
  pic->setGeometry(0, 0, 480, 360);
  QTemporaryDir dir;
  korvath::sim::CaptureSettings s;
  s.quality = 9;
  const auto bytes = korvath::sim::PictureMaker::Make(s, 5, false);
  const std::string path = dir.filePath("p.jpg").toStdString();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  zel::LateBinding::let(pic->object(), "PictureFile", zel::Variant(path));
  std::remove(path.c_str());  // shown from memory
  pictureWindow.show();

  int rc = 1;
  QTimer::singleShot(1500, [&] {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromLocal8Bit(argv[1]));
    // The picture box area shows the picture: its middle is not the back colour, and the
    // picture is not one colour.
    const QPoint mid = pictureWindow.mapToGlobal(QPoint(240, 180));
    const QRgb centre = shot.pixel(mid);
    const QRgb corner = shot.pixel(pictureWindow.mapToGlobal(QPoint(240, 60)));
    bool ok = centre != qRgb(0x20, 0x20, 0x20) && centre != corner;
    // Each window is on the screen where it was put.
    for (QWidget* w : {static_cast<QWidget*>(splash), static_cast<QWidget*>(&cameras), static_cast<QWidget*>(exif)})
      ok = ok && w->isVisible() && shot.rect().contains(w->frameGeometry());
    // The EXIF window's OK sits 50 twips above the window's bottom edge and the list (top 50,
    // as high as OK's top less 100) ends 50 twips above OK, whatever frame the display draws
    // (none on a bare X server).
    if (auto* okButton = exif->findChild<QPushButton*>("cmdAction")) {
      const double ty = zel::forms::twipsPerPixelY(exif);
      const int below = exif->height() - okButton->geometry().bottom() - 1;
      const int gap = okButton->geometry().top() - exif->findChild<QTreeWidget*>("lv")->geometry().bottom() - 1;
      const bool laidOut = std::abs(below - 50 / ty) <= 1.5 && std::abs(gap - 50 / ty) <= 1.5;
      if (!laidOut) std::fprintf(stderr, "EXIF window: %d px under OK, %d px between list and OK\n", below, gap);
      ok = ok && laidOut;
    } else {
      ok = false;
    }
    std::printf("screenshot %s: %s\n", argv[1], ok ? "checked" : "FAILED");
    rc = ok ? 0 : 1;
    app.quit();
  });
  QPointer<QWidget> exifGuard(exif), splashGuard(splash);
  app.exec();
  delete exifGuard.data();  // unless they went by themselves
  delete splashGuard.data();
  return rc;
}
