// The settings, tool and configuration windows on a real X11 display (run under Xvfb): the
// options, timelapse, exposure, camera information, file naming, saved configurations and
// region statistics windows side by side. The screen is grabbed into the PNG named by the
// first argument and checked: every window is on the screen where it was put, and the
// region list shows its rows.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "HostErrorObject.h"
#include "ScriptedCamera.h"
#include "WindowTestSupport.h"
#include "automation/LateBinding.h"
#include "frmExposure.h"
#include "frmNameOptions.h"
#include "frmOptions.h"
#include "frmRegionStats.h"
#include "frmSavedSettings.h"
#include "frmTimelapse.h"
#include "frmViewCameraInfo.h"
#include "testing/PrivateRegistry.h"

namespace {

// A camera with a few entries in each list.
class ShotCamera : public ScriptedCamera {
 public:
  void fill(zel::ComPtr<zel::IDispatch>& cmb, std::initializer_list<std::pair<const char*, int>> rows) {
    zel::LateBinding::call(cmb.get(), "Clear");
    for (auto [text, data] : rows) {
      zel::LateBinding::call(cmb.get(), "AddItem", {zel::Variant(text)});
      zel::LateBinding::let(cmb.get(), "ItemData", zel::Variant(data), {zel::LateBinding::get(cmb.get(), "NewIndex")});
    }
  }
  void LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"f2.8", 28}, {"f5.6", 56}}); }
  void LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"1/125", 8000}, {"1/60", 16666}}); }
  void LoadComboWithBias(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"0", 100}, {"+1.0", 110}}); }
  void LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Auto", 0}, {"Off", 2}}); }
  void LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Off", 0}}); }
  void LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Program", 2}}); }
  void LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Single", 0}}); }
  void LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Large", 3}, {"Fine", 1}}); }
  void LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"100", 0}}); }
  void LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Centre", 0}}); }
  void LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Auto", 0}}); }
  void LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Auto", 0}, {"USB", 160}}); }
  void LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& c) override { fill(c, {{"Auto", 0}}); }
  zel::Date get_CameraTime() override { return zel::Date{46000.5}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // The saved-settings window makes the configurations' key where it is missing: the windows
  // work on a copy of the build's registry, which every test shares and may only read.
  zel::testing::PrivateRegistry registry;
  if (!registry.error().empty()) {
    std::fprintf(stderr, "%s\n", registry.error().c_str());
    return 4;
  }
  QApplication app(argc, argv);
  app.setApplicationName("Framewick");
  if (QGuiApplication::platformName() != "xcb") {
    std::fprintf(stderr, "not on X11 but on %s\n", qPrintable(QGuiApplication::platformName()));
    return 3;
  }
  zel::CMiscUtils utils;
  zel::CUserErr& err = hostErrorObject();
  auto cam = zel::ComPtr<ShotCamera>::adopt(new ShotCamera());
  zel::CApplication application(err);
  application.oFWK = zel::ComPtr<FWKCam2::FWK_Camera3>(cam.get());
  auto config = defaultConfiguration();
  config->get_Item(zel::Variant("EnableLCDVideo"))->put_Value(zel::Variant(1));
  auto snapIns = zel::makeObject<zel::Settings>();
  snapIns->get_Item(zel::Variant("FindKor"), zel::Variant("FindKor.Snap"));

  std::vector<QPointer<QWidget>> windows;  // some delete themselves once closed
  auto place = [&](QWidget* w, int x, int y) {
    w->move(x, y);
    w->show();
    windows.push_back(w);
  };
  auto* options = new frmOptions(err, utils, config, application.oFWK, "Video camera|", zel::ComPtr<zel::_Settings>(snapIns.get()),
                                 "/opt/framewick");
  options->setModal(false);
  options->SSTab1->setCurrentIndex(7);
  place(options, 10, 10);
  auto* timelapse = new frmTimelapse(err);
  timelapse->setModal(false);
  place(timelapse, 660, 10);
  auto* exposure = new frmExposure(err, utils, application, config);
  place(exposure, 10, 470);
  auto* info = new frmViewCameraInfo(err, application);
  info->setModal(false);
  place(info, 990, 10);
  auto* naming = new frmNameOptions(err, utils, config, "/opt/framewick");
  place(naming, 700, 470);
  zel::ComPtr<zel::_Settings> current = config;
  auto* saved = new frmSavedSettings(err, utils, application, current, config, {});
  saved->setModal(false);
  saved->resize(320, 180);
  place(saved, 10, 830);
  auto* stats = new frmRegionStats(err, utils, config);
  stats->resize(300, 180);
  for (auto [name, changed] : {std::pair{"Door", 12.5}, std::pair{"Gate", 3.0}, std::pair{"All", 40.0}})
    stats->UpdateStats(name, changed, 100);
  place(stats, 350, 830);

  int rc = 1;
  QTimer::singleShot(1500, [&] {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromLocal8Bit(argv[1]));
    bool ok = stats->lv()->topLevelItemCount() == 3;
    for (const QPointer<QWidget>& w : windows) {
      const bool seen = w->isVisible() && shot.rect().contains(w->frameGeometry());
      if (!seen) std::fprintf(stderr, "%s is not on the screen\n", qPrintable(w->objectName()));
      ok = ok && seen;
    }
    // The list shows its rows: the rows' area is not one colour.
    const QRect rows = stats->lv()->viewport()->rect();
    const QPoint topLeft = stats->lv()->viewport()->mapToGlobal(rows.topLeft());
    const QImage area = shot.copy(QRect(topLeft, QSize(rows.width(), 40)));
    bool varied = false;
    for (int y = 0; y < area.height() && !varied; ++y)
      for (int x = 1; x < area.width() && !varied; ++x) varied = area.pixel(x, y) != area.pixel(0, 0);
    ok = ok && varied;
    std::printf("screenshot %s: %s\n", argv[1], ok ? "checked" : "FAILED");
    rc = ok ? 0 : 1;
    app.quit();
  });
  app.exec();
  for (const QPointer<QWidget>& w : windows) delete w.data();
  application.oFWK = nullptr;
  return rc;
}
