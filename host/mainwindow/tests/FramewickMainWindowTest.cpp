// The host's main window offscreen. Two fixtures:
// - the whole host (modMain's start-up with the program's windows) on the test camera module
//   whose pictures are files of a folder, with the two test snap-ins: what the user sees, the
//   no-camera rule, the download of every picture, keys, menus, tool windows and closing;
// - the main window over an application object holding the host core's scripted camera:
//   the zoom and focus set-up, previews, the battery timer, the timelapse countdown and the
//   motion road, on a ManualClock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <fstream>

#include "CApplication.h"
#include "ControlContainer.h"
#include "HostWindows.h"
#include "ListBoxDispatch.h"
#include "PictureMaker.h"
#include "HostDialogHooks.h"
#include "ScriptedAnswers.h"
#include "ScriptedCamera.h"
#include "StartupFixture.h"
#include "WindowTestSupport.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "frmMain.h"
#include "registry/RegKey.h"
#include <QGuiApplication>
#include <QScreen>

#ifdef ZEL_HAVE_KORV33
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#endif

namespace fs = std::filesystem;
using namespace zel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

void PrintTo(const ShownError& e, std::ostream* os) {
  *os << e.number << " " << e.source << ": " << e.description;
}

namespace {

QString plain(QString s) { return s.remove('&'); }

QStringList captions(QMenu* m, bool visibleOnly = false) {
  QStringList out;
  for (QAction* a : m->actions())
    if (!visibleOnly || a->isVisible()) out << (a->isSeparator() ? QString("-") : plain(a->text()));
  return out;
}

// Answers the program's windows from script lines, as a whole-program run would.
struct Script {
  std::unique_ptr<forms::ScriptedAnswers> answers;
  fs::path file;
  Script(const fs::path& dir, const std::string& lines) : file(dir / "answers.txt") {
    std::ofstream(file) << lines;
    answers = std::make_unique<forms::ScriptedAnswers>(QString::fromStdString(file.string()),
                                                       QString::fromStdString((dir / "transcript.txt").string()), qApp);
    qApp->installEventFilter(answers.get());
  }
};

// --- the whole host on the folder camera ----------------------------------------------------

class MainWindowHost : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    useRegistry(true);
    configureFolderCamera(",TestOne,TestTwo");
    configure("Default", {{"ShowTips", "0"}, {"LogFilePath", (dir_ / "errors.log").string()}});
  }
  void TearDown() override {
    if (auto* w = windows.mainWindow()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    hostMain_.reset();
    ::unsetenv("ZEL_TEST_CAMERA_ABSENT");
    ::unsetenv("ZEL_TEST_CAMERA_ZOOM");
    StartupFixture::TearDown();
  }
  void addPictures(int n) {
    for (int i = 1; i <= n; ++i) {
      std::string bytes = "\xFF\xD8\xFF\xE0";
      for (int k = 0; k < 100 * i; ++k) bytes += static_cast<char>((k * 7 + i) & 0x7F);
      bytes += "\xFF\xD9";
      char name[16];
      std::snprintf(name, sizeof name, "P%04d.JPG", i);
      addPicture(name, bytes);
    }
  }
  frmMain& start() {
    hostMain_ = std::make_unique<modMain>(windows, programFile());
    hostMain_->Trace = [this](const std::string& s) { append("trace." + s); };
    windows.setHost(hostMain_.get());
    EXPECT_TRUE(hostMain_->Main(""));
    QCoreApplication::processEvents();
    return *windows.mainWindow();
  }
  modMain& hostMain() { return *hostMain_; }
  std::vector<std::string> snapIn(const std::string& member) {
    std::vector<std::string> out;
    for (auto& l : callsStartingWith("TestOne." + member)) out.push_back(l.substr(l.find(' ') == std::string::npos ? l.size() : l.find(' ') + 1));
    return out;
  }
  std::string configValue(const char* key) {
    return hostMain_->oConfig->get_Item(Variant(key))->get_Value().toString();
  }

  HostWindows windows;
  std::unique_ptr<modMain> hostMain_;
};

TEST_F(MainWindowHost, ShowsCaptionMenusToolbarsAndPanelsAsLocalised) {
  ErrorDialogs errors;
  frmMain& w = start();
  EXPECT_EQ(w.windowTitle(), "Framewick - Default");
  EXPECT_EQ(w.panelText("mode"), "manual");
  EXPECT_EQ(w.zoomText()->text(), "locked");
  EXPECT_FALSE(w.zoomText()->isEnabled());
  QStringList tops;
  for (QAction* a : w.menuBar()->actions()) tops << plain(a->text());
  EXPECT_EQ(tops, QStringList({"File", "View", "Tools", "Motion Detection", "SnapIns", "Help"}));
  EXPECT_EQ(captions(w.menu("mnuFile")), QStringList({"Open...", "-", "Capture", "Preview", "-", "Exit"}));
  EXPECT_EQ(captions(w.menu("mnuView")),
            QStringList({"Clear", "-", "Camera Info...", "Exposure Controls...", "-", "Advanced Tools", "-",
                         "Exif Data", "-", "Full Screen"}));
  EXPECT_EQ(captions(w.menu("mnuTools"), true),
            QStringList({"Download...", "TimeLapse...", "Slideshow", "Select Camera...", "External Shutter", "-",
                         "Saved Configurations...", "-", "Options..."}));
  EXPECT_EQ(captions(w.menu("mnuMotion")),
            QStringList({"Start Video", "Show Detection Regions", "Show Region Live Stats", "-", "Detect Motion"}));
  EXPECT_EQ(captions(w.menu("mnuHelp")), QStringList({"Contents...", "About Framewick..."}));
  EXPECT_EQ(w.menuItem("mnuFile", 5)->shortcut().toString(), "Ctrl+Q");
  EXPECT_EQ(w.menuItem("mnuView", 9)->shortcut().toString(), "Ctrl+W");

  // Tooltips by key; the zoom band's caption.
  const std::pair<const char*, const char*> tips[] = {
      {"preview", "camera preview/LCD Video toggle"}, {"videopreview", "video preview"}, {"capture", "Capture"},
      {"lcd", "Toggle LCD"}, {"exposure", "Toggle Exposure Settings"}, {"nameoptions", "File naming options"},
      {"download", "Download"}, {"timelapse", "Timelapse"}, {"exif", "View Exif"},
      {"scale2fit", "Toggle Scale-to-fit/Pan&Zoom"}};
  for (auto [key, tip] : tips) {
    ASSERT_TRUE(w.button(key)) << key;
    EXPECT_EQ(w.button(key)->toolTip(), tip) << key;
  }
  EXPECT_EQ(w.findChild<QLabel*>("lblBand_zoom")->text(), "Zoom");
  QStringList panels;
  for (auto* l : w.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) panels << l->objectName();
  EXPECT_EQ(panels, QStringList({"progress", "pics", "progress_a", "status", "camera_status", "mode"}));

  // No video device: the video button and the Motion Detection menu stay off.
  EXPECT_FALSE(w.button("videopreview")->isEnabled());
  EXPECT_FALSE(w.menu("mnuMotion")->menuAction()->isEnabled());
  EXPECT_TRUE(w.button("capture")->isEnabled());

  // Advanced Tools shows the six hidden Tools items and hides them again.
  w.menuItem("mnuView", 5)->trigger();
  EXPECT_EQ(captions(w.menu("mnuTools"), true).mid(0, 6),
            QStringList({"Select Camera Model", "Add Camera Model", "Edit Camera Model", "-", "Scan Resolutions", "-"}));
  w.menuItem("mnuView", 5)->trigger();
  EXPECT_EQ(captions(w.menu("mnuTools"), true).first(), "Download...");

  // A snap-in's "-" item is a separator line without a text (a style draws a separator's
  // text as a section title).
  w.AddMenuItem("mnuView", "-", "show_slideshow_sep");
  w.AddMenuItem("mnuView", "SlideShow Tool", "show_slideshow");
  const QList<QAction*> view = w.menu("mnuView")->actions();
  ASSERT_GE(view.size(), 2);
  EXPECT_TRUE(view[view.size() - 2]->isSeparator());
  EXPECT_EQ(view[view.size() - 2]->text(), "");
  EXPECT_EQ(view.back()->text(), "SlideShow Tool");
  EXPECT_FALSE(view.back()->isSeparator());
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowHost, WithoutACameraTheCommandsThatNeedOneShow1007AndTheOthersDoNot) {
  ::setenv("ZEL_TEST_CAMERA_ABSENT", "1", 1);
  MessageBoxes boxes;
  ErrorDialogs errors;
  frmMain& w = start();
  errors.shown.clear();
  struct Case {
    const char* menu;
    int index;
    bool noCameraError;
  };
  const Case cases[] = {{"mnuFile", 2, true},   {"mnuFile", 3, true},   {"mnuTools", 6, true},
                        {"mnuTools", 7, true},  {"mnuTools", 10, true}, {"mnuTools", 4, true},
                        {"mnuView", 2, true},   {"mnuView", 3, true},   {"mnuView", 7, true},
                        {"mnuView", 9, true},   {"mnuView", 0, false},  {"mnuView", 5, false},
                        {"mnuTools", 14, false}, {"mnuTools", 12, false}};
  for (const Case& c : cases) {
    errors.shown.clear();
    QAction* item = w.menuItem(c.menu, c.index);
    ASSERT_TRUE(item);
    const bool checked = item->isChecked();
    item->trigger();
    QCoreApplication::processEvents();
    const bool got1007 = !errors.shown.empty() && errors.shown[0].number == 1007;
    EXPECT_EQ(got1007, c.noCameraError) << c.menu << " " << plain(item->text()).toStdString();
    if (c.noCameraError) {
      EXPECT_THAT(errors.shown[0].source, HasSubstr("frmMain.")) << c.menu << c.index;
      if (item->isCheckable()) {
        EXPECT_EQ(item->isChecked(), checked) << "the mark stays";
      }
    }
  }
  EXPECT_FALSE(w.exifWindow());
  EXPECT_FALSE(w.fullScreenWindow());
  // The battery timer found no camera at start-up and is off.
  EXPECT_FALSE(w.BatteryTimerEnabled());
}

TEST_F(MainWindowHost, DownloadAllCountsEachPictureAndTellsTheSnapInsAroundIt) {
  addPictures(5);
  ErrorDialogs errors;
  frmMain& w = start();
  const fs::path target = dir_ / "chosen";
  fs::create_directories(target);
  // The counter as the user sees it at each picture.
  struct Tap : CApplicationEvents {
    frmMain* w;
    std::vector<QString> counts;
    std::vector<bool> captureEnabled;
    void BeforeDownloadPic(std::int32_t n, std::int32_t total, const std::string& name) override {
      w->BeforeDownloadPic(n, total, name);
      counts.push_back(w->panelText("progress_a"));
      captureEnabled.push_back(w->button("capture")->isEnabled());
    }
    void AfterDownloadPic(const std::string& s) override { w->AfterDownloadPic(s); }
  } tap;
  tap.w = &w;
  w.oApp->SetEventSink(&tap);
  Script script(dir_, "frmSelectDir set:txtDir=" + target.string() + " click:cmdAction(0)\n");
  w.button("download")->trigger();
  w.oApp->SetEventSink(w.events());
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_THAT(tap.counts, ElementsAre("1 of 5", "2 of 5", "3 of 5", "4 of 5", "5 of 5"));
  // Buttons are off while the command runs and back after it.
  EXPECT_THAT(tap.captureEnabled, ::testing::Each(false));
  EXPECT_TRUE(w.button("capture")->isEnabled());
  EXPECT_EQ(w.panelText("progress_a"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 5);
  ASSERT_EQ(snapIn("BeforeDownloadAll").size(), 1u);
  EXPECT_THAT(snapIn("AfterDownloadAll"), ElementsAre(target.string() + "/"));
}

TEST_F(MainWindowHost, ACancelledFolderWindowDownloadsNothingYetTellsTheSnapIns) {
  addPictures(2);
  ErrorDialogs errors;
  frmMain& w = start();
  Script script(dir_, "frmSelectDir click:cmdAction(1)\n");
  w.DownloadAll();
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(snapIn("AfterDownloadAll").size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 0);
  EXPECT_THAT(callsStartingWith("camera.DownloadPic"), IsEmpty());
}

TEST_F(MainWindowHost, NoPicturesGives1006AndNoSnapInEvent) {
  ErrorDialogs errors;
  frmMain& w = start();
  w.DownloadAll();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 1006);
  EXPECT_EQ(errors.shown[0].description, "No pictures stored in camera.");
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmMain.DownloadAll!"));
  EXPECT_THAT(snapIn("BeforeDownloadAll"), IsEmpty());
  EXPECT_THAT(snapIn("AfterDownloadAll"), IsEmpty());
}

TEST_F(MainWindowHost, DownloadIntoTheDateFolderMakesItOnce) {
  addPictures(1);
  configure("Default", {{"AutoCreateDir", "1"}});
  ErrorDialogs errors;
  frmMain& w = start();
  Script script(dir_, "frmSelectDir click:cmdAction(0)\n");
  w.DownloadAll();
  EXPECT_THAT(errors.shown, IsEmpty());
  const fs::path folder = dir_ / "out" / DownloadDateFolder(Clock::current().now());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(MainWindowHost, TheEditorKeyStartsTheProgramOnceWithThePictureAsItsOneArgument) {
  ErrorDialogs errors;
  const fs::path record = dir_ / "argv.txt";
  const fs::path editor = dir_ / "editor.sh";
  std::ofstream(editor) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" << record.string() << "'\n";
  fs::permissions(editor, fs::perms::owner_all);
  const fs::path picture = dir_ / "a b;touch x.jpg";
  std::ofstream(picture) << "not shown";
  configure("Default", {{"EditorPath", "  " + editor.string() + "  "}});
  frmMain& w = start();
  // Right after a preview nothing is shown: the key does nothing.
  std::int16_t e = 'e';
  w.Form_KeyPress(e);
  try {
    w.DisplayPic(picture.string());
  } catch (const ErrorRecord&) {
    // The picture box refuses a file that is no picture; the window still names it.
  }
  errors.shown.clear();
  w.Form_KeyPress(e);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(record) && fs::file_size(record) > 0; }, 10000));
  std::ifstream in(record);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "[" + picture.string() + "]\n");
  EXPECT_FALSE(fs::exists(dir_ / "x.jpg"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "x.jpg"));

  // A missing editor is an error dialog; nothing else changes.
  hostMain().oConfig->get_Item(Variant("EditorPath"))->put_Value(Variant((dir_ / "none").string()));
  w.Form_KeyPress(e);
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 53);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmMain.Form_KeyPress!"));
  EXPECT_EQ(errors.shown[0].description, "The editor '" + (dir_ / "none").string() +
                                             "' could not be started.  The editor is set in Tools > Options, page "
                                             "File Locations, box Editor exe path.");
  EXPECT_EQ(w.CurrentPicFile(), picture.string());
}

TEST_F(MainWindowHost, SnapInMenuItemsGoToTheSnapIns) {
  configure("Default", {{"TestSnapInMenuTestOne", "mnuTools|Hello|t1"}});
  ErrorDialogs errors;
  frmMain& w = start();
  QAction* item = w.menuItemByCaption("mnuTools", "Hello");
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isVisible());
  item->trigger();
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_THAT(snapIn("HandleMenu"), ::testing::Contains("mnuTools,Hello,t1"));
}

TEST_F(MainWindowHost, ClosingRecordsTheOpenToolWindowsAndShutsTheHostDown) {
  ErrorDialogs errors;
  QPointer<QWidget> exposure;
  windows.MainWindowServices.dialogs.Exposure = [&](QWidget* owner, auto, auto, std::function<void()> unloaded) {
    ToolWindow t;
    exposure = new QWidget(owner, Qt::Window);
    exposure->setObjectName("frmExposure");
    QObject::connect(exposure, &QObject::destroyed, [unloaded] { unloaded(); });
    exposure->setAttribute(Qt::WA_DeleteOnClose);
    exposure->show();
    t.window = exposure;
    return t;
  };
  frmMain& w = start();
  w.ShowExposure();
  EXPECT_TRUE(w.menuItem("mnuView", 3)->isChecked());
  w.ShowExifData();
  w.close();
  QCoreApplication::processEvents();
  EXPECT_THAT(values(std::string(kMain) + "\\Configs\\Default"), ::testing::Contains("WindowStates=4:9"));
  EXPECT_THAT(callsStartingWith("trace."), ::testing::Contains("trace.main settings saved"));
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowHost, ExposureChangesStoreThirteenKeysAndTheToggleClosesTheWindow) {
  ErrorDialogs errors;
  std::function<void(bool)> changed;
  windows.MainWindowServices.dialogs.Exposure = [&](QWidget* owner, std::function<void(bool)> settingsChanged, auto,
                                                    std::function<void()> unloaded) {
    changed = settingsChanged;
    ToolWindow t;
    t.window = new QWidget(owner, Qt::Window);
    t.window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(t.window, &QObject::destroyed, [unloaded] { unloaded(); });
    t.window->show();
    return t;
  };
  frmMain& w = start();
  w.menuItem("mnuView", 3)->trigger();
  ASSERT_TRUE(w.exposureWindow());
  for (const char* key : {"ProgramMode", "Aperture", "Shutter", "Bias", "FlashMode", "ISO", "MeteringMode",
                          "WhiteBalance", "PreviewQuality", "CaptureQuality", "ExternalFlashMode", "CaptureMode",
                          "BurstMaxPics"})
    hostMain().oConfig->Remove(Variant(key));
  const auto before = hostMain().oConfig->get_Count();
  changed(false);
  EXPECT_EQ(hostMain().oConfig->get_Count(), before + 13);
  EXPECT_EQ(configValue("Aperture").substr(0, 1), "A");
  EXPECT_EQ(configValue("Shutter").substr(0, 1), "S");
  EXPECT_EQ(configValue("Bias").substr(0, 1), "B");
  // The toggle closes the open window; its unload clears the mark.
  w.menuItem("mnuView", 3)->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w.exposureWindow());
  EXPECT_FALSE(w.menuItem("mnuView", 3)->isChecked());
}

TEST_F(MainWindowHost, OpeningTheNamingWindowTwiceUsesUpTwoFileNumbers) {
  ErrorDialogs errors;
  int shown = 0;
  std::vector<std::int32_t> numbers;
  windows.MainWindowServices.dialogs.NameOptions = [&](QWidget*, const ToolWindow& existing, auto) {
    ++shown;
    ToolWindow t = existing;
    t.SetStartingNumber = [&](std::int32_t n) { numbers.push_back(n); };
    return t;
  };
  configure("Default", {{"StartingFileNumber", "41"}});
  frmMain& w = start();
  const std::int32_t first = hostMain().oApplication->NextFileNumber();  // 41, now 42
  w.ShowNamingOptions();
  w.button("nameoptions")->trigger();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(configValue("StartingFileNumber"), std::to_string(first + 2));
  EXPECT_EQ(numbers.size(), 1u);  // the second reading reached the window the first opening gave
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowHost, AHookLeftEmptyTellsTheWindowIsNotAvailable) {
  MessageBoxes boxes;
  ErrorDialogs errors;
  frmMain& w = start();
  w.menuItem("mnuTools", 14)->trigger();
  w.menuItem("mnuTools", 12)->trigger();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_THAT(boxes.shown[0].text.toStdString(), HasSubstr("not available"));
  EXPECT_EQ(w.windowTitle(), "Framewick - Default");
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowHost, AStartSetsTheZoomTwiceAndTheZoomKeyTakesTheModulesDefault) {
  // A zoom lens from 35 to 105 whose default position is 50; the configuration has no
  // "Zoom" key yet, as at a first start.
  ::setenv("ZEL_TEST_CAMERA_ZOOM", "35,105,50", 1);
  ErrorDialogs errors;
  frmMain& w = start();
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(configValue("Zoom"), "50");
  // Once with the exposure settings, once when the slider is set up from the key.
  EXPECT_THAT(callsStartingWith("camera.Zoom"), ElementsAre("camera.Zoom 50", "camera.Zoom 50"));
  EXPECT_EQ(w.zoomSlider()->minimum(), 35);
  EXPECT_EQ(w.zoomSlider()->maximum(), 105);
  EXPECT_EQ(w.zoomSlider()->value(), 50);
  EXPECT_EQ(configValue("ZoomMin"), "35");
  EXPECT_EQ(configValue("ZoomMax"), "105");
}

#ifdef ZEL_HAVE_KORV33
// --- the whole host on the real camera module against the simulated camera daemon -----------

// --- the window's layout on a real X11 screen (Xvfb, 1600 x 1000) -------------------------------

class MainWindowLayout : public MainWindowHost {
 protected:
  // The window once the X server has it mapped where it was put.
  frmMain& shown() {
    frmMain& w = start();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    return w;
  }
  static QRect area(const QWidget& w) { return w.screen()->availableGeometry(); }

  // Every button of the tool bars shows: none is folded into a tool bar's extension.
  static void expectEveryButtonShown(frmMain& w) {
    int buttons = 0;
    for (QToolBar* tb : w.findChildren<QToolBar*>()) {
      for (QAction* a : tb->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        QWidget* b = tb->widgetForAction(a);
        ASSERT_NE(b, nullptr) << a->objectName().toStdString();
        EXPECT_TRUE(b->isVisible()) << a->objectName().toStdString() << " is folded away";
        EXPECT_TRUE(tb->rect().contains(b->geometry())) << a->objectName().toStdString();
        ++buttons;
      }
      for (QWidget* ext : tb->findChildren<QWidget*>("qt_toolbar_ext_button"))
        EXPECT_FALSE(ext->isVisible()) << "tool bar " << tb->property("index").toInt() << " shows its chevron";
    }
    EXPECT_GE(buttons, 11);
  }
  // The six status panels lie side by side inside the status bar, and each text fits its panel.
  static void expectPanelsApartAndTextsFit(frmMain& w) {
    std::vector<QLabel*> panels;
    for (const char* key : {"progress", "pics", "progress_a", "status", "camera_status", "mode"}) {
      auto* l = w.statusBar()->findChild<QLabel*>(key);
      ASSERT_NE(l, nullptr) << key;
      panels.push_back(l);
    }
    const QRect bar = w.statusBar()->rect();
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const QRect a(panels[i]->mapTo(w.statusBar(), QPoint(0, 0)), panels[i]->size());
      EXPECT_TRUE(bar.contains(a)) << panels[i]->objectName().toStdString() << " leaves the status bar";
      for (std::size_t k = i + 1; k < panels.size(); ++k) {
        const QRect b(panels[k]->mapTo(w.statusBar(), QPoint(0, 0)), panels[k]->size());
        EXPECT_FALSE(a.intersects(b)) << panels[i]->objectName().toStdString() << " lies over "
                                      << panels[k]->objectName().toStdString();
      }
      const int needed = panels[i]->fontMetrics().horizontalAdvance(panels[i]->text());
      EXPECT_LE(needed, panels[i]->contentsRect().width())
          << "\"" << panels[i]->text().toStdString() << "\" is cut in " << panels[i]->objectName().toStdString();
    }
  }
};

TEST_F(MainWindowLayout, TheFirstStartOpensWhereEveryButtonAndPanelShows) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on the X server of scripts/with-xvfb";
  ErrorDialogs errors;
  frmMain& w = shown();
  const QRect frame = w.frameGeometry();
  EXPECT_TRUE(area(w).contains(frame)) << "within the screen's available area";
  EXPECT_GE(w.width(), 900) << "far above the default rectangle's 333 pixels";
  EXPECT_GE(w.height(), 600);
  expectEveryButtonShown(w);
  w.UpdateStatus(0, "mode=AUTO,aperture=2.8,shutter=1/125", false);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.panelText("mode"), "manual");
  expectPanelsApartAndTextsFit(w);
  // The configuration's default text is still the key's default; closing stores the window.
  EXPECT_EQ(configValue("frmMain"), "1000,1000,5000,5000");
  if (const char* shot = std::getenv("ZEL_LAYOUT_SHOT")) w.grab().save(shot);
  EXPECT_THAT(errors.shown, IsEmpty());
  w.close();
  QCoreApplication::processEvents();
  bool stored = false;
  for (const std::string& v : values(std::string(kMain) + "\\Configs\\Default"))
    if (v.rfind("frmMain=", 0) == 0) {
      stored = true;
      EXPECT_EQ(std::count(v.begin(), v.end(), ','), 4) << v;
      EXPECT_EQ(v.find("1000,1000,5000,5000"), std::string::npos) << v;
    }
  EXPECT_TRUE(stored);
}

TEST_F(MainWindowLayout, AStoredRectangleIsRestoredAndNeverSqueezesThePanelsTogether) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on the X server of scripts/with-xvfb";
  struct Case {
    const char* stored;
    QRect expected;  // the frame; width 0: wider than stored, as the bars need
  };
  // Without a window manager the frame is the window: 15 twips to the pixel.
  const Case cases[] = {{"1500,3000,15000,12000,0", QRect(100, 200, 1000, 800)},
                        {"1500,1500,5000,5000,0", QRect(100, 100, 0, 353)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    configure("Default", {{"frmMain", c.stored}});
    ErrorDialogs errors;
    frmMain& w = shown();
    EXPECT_EQ(w.frameGeometry().topLeft(), c.expected.topLeft());
    if (c.expected.width())
      EXPECT_EQ(w.frameGeometry().size(), c.expected.size());
    else
      EXPECT_GT(w.width(), 333) << "the status panels' width, not the stored one";
    w.UpdateStatus(0, "mode=AUTO,aperture=2.8", false);
    QCoreApplication::processEvents();
    // Panels never lie over each other; in the narrow window the long status text is cut.
    std::vector<QRect> apart;
    for (const char* key : {"progress", "pics", "progress_a", "status", "camera_status", "mode"}) {
      auto* l = w.statusBar()->findChild<QLabel*>(key);
      const QRect r(l->mapTo(w.statusBar(), QPoint(0, 0)), l->size());
      for (const QRect& o : apart) EXPECT_FALSE(r.intersects(o)) << key;
      apart.push_back(r);
    }
    EXPECT_THAT(errors.shown, IsEmpty());
    w.close();
    QCoreApplication::processEvents();
    hostMain_.reset();
  }
}

TEST_F(MainWindowLayout, ToolWindowsFirstOpenBesideTheMainWindowAndStoredOnesWhereStored) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on the X server of scripts/with-xvfb";
  ErrorDialogs errors;
  auto tool = [](QWidget* owner, const char* name, QSize size) {
    auto* t = new QWidget(owner, Qt::Window);
    t->setObjectName(name);
    t->setAttribute(Qt::WA_DeleteOnClose);
    t->resize(size);
    t->show();
    return t;
  };
  windows.MainWindowServices.dialogs.Exposure = [&](QWidget* owner, auto, auto, auto) {
    ToolWindow t;
    t.window = tool(owner, "frmExposure", {404, 312});
    return t;
  };
  windows.MainWindowServices.dialogs.RegionStats = [&](auto) {
    ToolWindow t;
    t.window = tool(nullptr, "frmRegionStats", {241, 363});
    return t;
  };
  frmMain& w = shown();
  w.ShowExposure();
  w.ShowRegionStats();
  w.ShowExifData();
  QCoreApplication::processEvents();
  const QRect main = w.frameGeometry();
  std::vector<std::pair<std::string, QRect>> opened;
  for (QWidget* t : {w.exposureWindow(), w.regionStatsWindow(), static_cast<QWidget*>(w.exifWindow())}) {
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t));
    const QRect r = t->frameGeometry();
    const std::string name = t->objectName().toStdString();
    EXPECT_FALSE(r.intersects(main)) << name << " opens over the main window";
    EXPECT_TRUE(area(w).contains(r)) << name << " leaves the screen";
    for (const auto& [other, o] : opened) EXPECT_FALSE(r.intersects(o)) << name << " lies over " << other;
    opened.emplace_back(name, r);
  }
  EXPECT_THAT(errors.shown, IsEmpty());
  w.close();
  QCoreApplication::processEvents();
  hostMain_.reset();

  // A rectangle the window stored is restored as it is, over the main window or not.
  configure("Default", {{"frmExifData", "3000,3000,5300,7100,0"}});
  frmMain& again = shown();
  again.ShowExifData();
  ASSERT_NE(again.exifWindow(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(again.exifWindow()));
  EXPECT_EQ(again.exifWindow()->frameGeometry(), QRect(200, 200, 353, 473));
}

class MainWindowSimulator : public MainWindowHost {
 protected:
  void SetUp() override {
    MainWindowHost::SetUp();
    devices_ = (dir_ / "devices").string();
    fs::create_directories(devices_);
    ::setenv("KORVATH_DEVICES", devices_.c_str(), 1);
    setValue(std::string(kMain) + "\\Models", "Korvath USB camera", "KorV331.CBase");
    RegKey list;
    ASSERT_EQ(list.Create(HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera"), 0);
    ASSERT_EQ(list.SetString("Type_S", "YARV DSC"), 0);
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(
        std::vector<std::string>{"--dir", devices_, "--pictures", "0"});
    ASSERT_EQ(daemon_->FirstLine().rfind("ready", 0), 0u);
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    const QJsonObject status = control.Ask({{"cmd", "status"}});
    const std::string id = status.value("cameras").toArray().at(0).toObject().value("cameraId").toString().toStdString();
    configure("Default", {{"CameraType", "Korvath USB camera"}, {"CameraID", id}});
  }
  void TearDown() override {
    MainWindowHost::TearDown();
    daemon_.reset();
    ::unsetenv("KORVATH_DEVICES");
  }
  // The values the host wrote to one register (op "SetRegister") or data register (op
  // "SetData", its first word) since the last call; the camera's exchange log is cleared.
  std::vector<int> written(const char* op, int number) {
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    std::vector<int> values;
    for (const auto& r : control.Ask({{"cmd", "log"}, {"clear", true}}).value("log").toArray()) {
      const QJsonObject o = r.toObject();
      if (o.value("op").toString() != op || o.value("number").toInt() != number) continue;
      values.push_back(std::string(op) == "SetData" ? o.value("words").toArray().at(0).toInt()
                                                   : o.value("value").toInt());
    }
    return values;
  }
  std::string devices_;
  std::unique_ptr<camsimtest::CamSimProcess> daemon_;
};

// The camera's zoom lives in data register 71, its focus position in register 103.
constexpr int kZoomData = 71;
constexpr int kFocusRegister = 103;

TEST_F(MainWindowSimulator, ACaptureInAperturePriorityShowsThePictureAndItsExposure) {
  ErrorDialogs errors;
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  const fs::path target = dir_ / "captured";
  fs::create_directories(target);
  w.oApp->DownloadAfterCapture = true;
  w.oApp->DownloadTargetDir = target.string() + "/";
  hostMain().oConfig->get_Item(Variant("DownloadAfterCapture"))->put_Value(Variant(true));
  hostMain().oConfig->get_Item(Variant("DisplayAfterCapture"))->put_Value(Variant(true));
  std::int32_t mode = 3;  // aperture priority
  double aperture = 2.8, shutter = 1.0 / 125;
  w.oApp->SetExposureProps(mode, aperture, shutter);
  w.button("capture")->trigger();
  QCoreApplication::processEvents();
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(w.panelText("status"), "mode=AP,aperture=2.8,shutter=1/125");
  // The captured picture is the one in the picture box, a real picture of the simulator.
  ASSERT_FALSE(w.CurrentPicFile().empty());
  EXPECT_EQ(fs::path(w.CurrentPicFile()).parent_path(), target);
  EXPECT_EQ(LateBinding::get(w.picture(), "PictureFile").toString(), w.CurrentPicFile());
  QImage shown(QString::fromStdString(w.CurrentPicFile()));
  EXPECT_FALSE(shown.isNull());
  EXPECT_GT(shown.width(), 0);
  EXPECT_TRUE(w.button("capture")->isEnabled());
}

TEST_F(MainWindowSimulator, AStartWritesTheZoomTwice) {
  ErrorDialogs errors;
  frmMain& w = start();
  EXPECT_THAT(errors.shown, IsEmpty());
  // The exposure settings' zoom and the zoom slider's set-up; nothing at the end of the
  // camera's initialisation.
  const std::vector<int> zooms = written("SetData", kZoomData);
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_EQ(zooms[0], zooms[1]);
  EXPECT_EQ(w.zoomSlider()->value(), hostMain().oApplication->Zoom());
}

// A snap-in changes the focus position (clicking its menu item runs its commands through the
// host's command object): the focus slider and text follow the camera without sending it
// back, and the next focus-mode pick sends the snap-in's position, not the one from before.
TEST_F(MainWindowSimulator, ASnapInsFocusPositionReachesTheSliderAndTheNextFocusModePick) {
  configure("Default", {{"TestSnapInMenuTestOne", "mnuSnapIns|Focus|command"}});
  ErrorDialogs errors;
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  QAction* item = w.menuItemByCaption("mnuSnapIns", "Focus");
  ASSERT_TRUE(item);
  struct Case {
    const char* commands;
    int position;
  };
  const Case cases[] = {{"SetCameraSetting 14 150", 150}, {"FocalLength 60;ApplyConfigChanges", 60}};
  for (const Case& c : cases) {
    hostMain().oConfig->get_Item(Variant("TestSnapInCommandTestOne"))->put_Value(Variant(c.commands));
    written("SetRegister", kFocusRegister);
    const std::size_t previews = snapIn("BeforeUpdatePreview").size();
    item->trigger();
    EXPECT_THAT(written("SetRegister", kFocusRegister), ElementsAre(c.position)) << "the snap-in's own setting only";
    EXPECT_EQ(w.focusSlider()->value(), c.position) << c.commands;
    EXPECT_EQ(w.focusText()->text(), QString::number(c.position)) << c.commands;
    EXPECT_EQ(snapIn("BeforeUpdatePreview").size(), previews) << "no preview";
    // Another focus mode: the position goes again, the snap-in's one.
    QComboBox* modes = w.focusModeList();
    ASSERT_GT(modes->count(), 1);
    const int other = (modes->currentIndex() + 1) % modes->count();
    modes->setCurrentIndex(other);
    EXPECT_THAT(written("SetRegister", kFocusRegister), ElementsAre(c.position)) << c.commands;
  }
  EXPECT_THAT(errors.shown, IsEmpty());
}

// The whole host with the video window of the program: the registered video control on a
// synthetic scene whose white square moves through the region "Door" of a region file, and
// the USB camera module on the simulated camera. Run on a real X11 display (Xvfb), where the
// screen is grabbed into $ZEL_SHOT_FILE and checked.
class MainWindowVideo : public MainWindowSimulator {
 protected:
  void SetUp() override {
    MainWindowSimulator::SetUp();
    const fs::path scene = dir_ / "scene.txt";
    std::ofstream(scene) << "size 160 120\nbackground 20 40 60\nrect 0 20 30 30 250 250 250 120 0\ncaps overlay format\n";
    ::setenv("ZEL_VIDEO_SLOTS", ("0=synthetic:" + scene.string()).c_str(), 1);
    // The region file: "Door" over the left half of the picture, written as the control
    // stores it (bits per pixel, size, stride, adaptive frames, regions).
    regions_ = dir_ / "motion.rgn";
    std::string f;
    auto u16 = [&](std::uint16_t v) { f.append(reinterpret_cast<const char*>(&v), 2); };
    auto i32 = [&](std::int32_t v) { f.append(reinterpret_cast<const char*>(&v), 4); };
    auto f64 = [&](double v) { f.append(reinterpret_cast<const char*>(&v), 8); };
    u16(32), i32(160), i32(120), i32(640), i32(3), u16(1);
    u16(0xFFFF), u16(1), u16(16), f += "CDetectionRegion";
    f += '\x04', f += "Door", i32(10), f64(2.0), i32(3), u16(4);
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{0, 10}, {80, 10}, {80, 70}, {0, 70}}) i32(x), i32(y);
    std::ofstream(regions_, std::ios::binary) << f;
    windows.MainWindowServices.video = [this](VideoWindowEvents ev) {
      return HostVideoWindow(*hostMain_)(std::move(ev));
    };
  }
  void TearDown() override {
    MainWindowSimulator::TearDown();
    ::unsetenv("ZEL_VIDEO_SLOTS");
  }
  fs::path regions_;
};

TEST_F(MainWindowVideo, AnObjectInTheDoorTakesOneShotFromTheCamera) {
  ErrorDialogs errors;
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  // The device probe at load: the button is on, no position was saved, no Motion menu yet.
  EXPECT_TRUE(w.button("videopreview")->isEnabled());
  EXPECT_THAT(w.VideoDeviceList(), HasSubstr("|"));
  EXPECT_EQ(configValue("frmVideo"), "1000,1000,5000,5000");
  EXPECT_FALSE(w.menu("mnuMotion")->menuAction()->isEnabled());
  const fs::path target = dir_ / "motion-shots";
  fs::create_directories(target);
  w.oApp->DownloadAfterCapture = true;
  w.oApp->DownloadTargetDir = target.string() + "/";
  auto set = [&](const char* key, const Variant& v) { hostMain().oConfig->get_Item(Variant(key))->put_Value(v); };
  set("DownloadAfterCapture", Variant(true));
  set("DetectionRegionFile", Variant(regions_.string()));
  set("MotionDetectFPS", Variant(2));
  set("MotionDetectMotionThreshold", Variant(2));
  set("MotionDwell", Variant(0));
  set("frmVideo", Variant("9000,300,6000,5000"));  // beside the main window on the screen

  // From here the video and the control's motion timer follow this clock.
  ManualClock clock;
  Clock::Scoped use(clock);
  w.button("videopreview")->trigger();
  ASSERT_THAT(errors.shown, IsEmpty());
  ASSERT_TRUE(w.videoWindow());
  QWidget* video = w.videoWindow()->window();
  EXPECT_EQ(video->windowTitle(), "Framewick Video");
  EXPECT_TRUE(video->isVisible());
  EXPECT_TRUE(w.menu("mnuMotion")->menuAction()->isEnabled());
  EXPECT_FALSE(w.menuItem("mnuMotion", 4)->isChecked()) << "monitoring is off at the first opening";

  struct Tap : CApplicationEvents {
    frmMain* w;
    std::vector<QString> during;
    void BeforeCapturePic() override {
      during.push_back(w->panelText("camera_status"));
      w->BeforeCapturePic();
    }
    void AfterCapturePic(const std::string& s) override { w->AfterCapturePic(s); }
  } tap;
  tap.w = &w;
  w.oApp->SetEventSink(&tap);
  w.menuItem("mnuMotion", 4)->trigger();  // Detect Motion
  EXPECT_TRUE(w.menuItem("mnuMotion", 4)->isChecked());
  EXPECT_TRUE(hostMain().oConfig->get_Item(Variant("MotionMonitor"))->get_Value().toBool());
  EXPECT_TRUE(video->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  for (int tick = 0; tick < 30 && tap.during.empty(); ++tick) {
    clock.advance(500);
    QCoreApplication::processEvents();
  }
  w.menuItem("mnuMotion", 4)->trigger();  // off again: one shot is enough
  w.oApp->SetEventSink(w.events());
  ASSERT_EQ(tap.during.size(), 1u) << "one motion shot";
  EXPECT_THAT(tap.during[0].toStdString(), ::testing::MatchesRegex("Door [0-9][0-9]\\.[0-9][0-9]%"));
  EXPECT_EQ(w.panelText("camera_status"), "") << "the status clears after the shot";
  EXPECT_FALSE(video->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  std::vector<fs::path> shots;
  for (auto& e : fs::directory_iterator(target)) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_FALSE(QImage(QString::fromStdString(shots[0].string())).isNull()) << "a picture of the simulated camera";
  std::vector<std::string> motion;
  for (auto& l : callsStartingWith("TestOne."))
    if (l.find("MotionDetected") != std::string::npos) motion.push_back(l);
  ASSERT_EQ(motion.size(), 2u);
  EXPECT_EQ(motion[0], "TestOne.BeforeMotionDetected");
  EXPECT_THAT(motion[1], ::testing::StartsWith("TestOne.AfterMotionDetected " + shots[0].filename().string() + ",Door,"));
  EXPECT_THAT(errors.shown, IsEmpty());

  // What the user sees, on a real display.
  if (const char* file = std::getenv("ZEL_SHOT_FILE")) {
    video->raise();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(video));
    // The scene's blue-grey background and the white square inside the video window. The
    // frames come from the control's own thread, so on a busy machine the first ones can be
    // late: the screen is grabbed again, with a few more frames each time, until they show.
    const QRect r(video->mapToGlobal(QPoint(0, 0)), video->size());
    QImage screen;
    int background = 0, white = 0;
    (void)QTest::qWaitFor(
        [&] {
          clock.advance(100);  // a few frames of the live video
          QCoreApplication::processEvents();
          screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
          background = white = 0;
          for (int y = r.top(); y < r.bottom(); y += 2)
            for (int x = r.left(); x < r.right(); x += 2) {
              const QColor c = screen.pixelColor(x, y);
              if (c.red() == 20 && c.green() == 40 && c.blue() == 60) ++background;
              if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
            }
          return background > 500 && white > 20;
        },
        20000);
    ASSERT_TRUE(screen.save(file));
    EXPECT_GT(background, 500) << "the live video is shown at " << r.x() << "," << r.y() << " " << r.width() << "x"
                               << r.height();
    EXPECT_GT(white, 20) << "the moving square";
  }

  // The video button closes the window: its rectangle is saved, the Motion menu goes off.
  w.button("videopreview")->trigger();
  EXPECT_FALSE(w.videoWindow());
  EXPECT_FALSE(w.menu("mnuMotion")->menuAction()->isEnabled());
  EXPECT_THAT(configValue("frmVideo"), ::testing::MatchesRegex("[-0-9]+,[-0-9]+,[0-9]+,[0-9]+,0"));
  // Reopened and closed by its close box: released at once, the menu follows at the next SetUI.
  w.button("videopreview")->trigger();
  ASSERT_TRUE(w.videoWindow());
  QPointer<QWidget> again = w.videoWindow()->window();
  again->close();
  EXPECT_FALSE(w.videoWindow());
  emit w.menu("mnuFile")->aboutToShow();
  EXPECT_FALSE(w.menu("mnuMotion")->menuAction()->isEnabled());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(again.isNull());
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowVideo, TheDeviceProbesWindowIsGoneAsSoonAsTheMainWindowHasLoaded) {
  ErrorDialogs errors;
  hostMain_ = std::make_unique<modMain>(windows, programFile());
  windows.setHost(hostMain_.get());
  ASSERT_TRUE(hostMain_->Main(""));
  ASSERT_TRUE(windows.mainWindow());
  EXPECT_THAT(windows.mainWindow()->VideoDeviceList(), HasSubstr("|")) << "the probe ran";
  // Before any turn of the event loop: the probe's hidden window is not left to a later one.
  auto videoWindows = [] {
    int n = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->objectName() == "frmVideo") ++n;
    return n;
  };
  EXPECT_EQ(videoWindows(), 0);
  EXPECT_THAT(errors.shown, IsEmpty());
}

// Records what the naming snap-in's window shows when it opens: the proposed name in its box
// (its scripted answer comes after).
struct NamingWindows : QObject {
  std::vector<QString> proposals;
  NamingWindows() { qApp->installEventFilter(this); }
  ~NamingWindows() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->objectName() == "frmMain")
      if (auto* box = o->findChild<QLineEdit*>("txtNamewright")) proposals.push_back(box->text());
    return false;
  }
};

TEST_F(MainWindowSimulator, TheNamingSnapInNamesEachCapturedPictureInsideTheSave) {
  // The host's own loader loads the registered naming snap-in by its SnapIns entry.
  configure("Default", {{"EnabledSnapIns", ",Namewright"}});
  ErrorDialogs errors;
  frmMain& w = start();
  ASSERT_THAT(errors.shown, IsEmpty());
  const fs::path target = dir_ / "named";
  fs::create_directories(target);
  w.oApp->DownloadAfterCapture = true;
  w.oApp->DownloadTargetDir = target.string() + "/";
  hostMain().oConfig->get_Item(Variant("DownloadAfterCapture"))->put_Value(Variant(true));
  hostMain().oConfig->get_Item(Variant("DisplayAfterCapture"))->put_Value(Variant(true));
  NamingWindows naming;
  // The naming window is also named frmMain; the host's main window showed before the script.
  Script script(dir_, "frmMain set:txtNamewright=Holiday click:cmdAction(0)\n"
                      "frmMain set:txtNamewright=../x click:cmdAction(0)\n");
  // Each capture's picture as the camera holds it (the last one taken).
  camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
  std::vector<QByteArray> taken;
  for (int shot = 0; shot < 2; ++shot) {
    w.button("capture")->trigger();
    QCoreApplication::processEvents();
    const QJsonObject camera = control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject();
    const QJsonObject picture = control.Ask({{"cmd", "picture"}, {"number", camera.value("pictures").toInt()}});
    EXPECT_TRUE(picture.value("ok").toBool()) << QJsonDocument(camera).toJson().toStdString();
    taken.push_back(QByteArray::fromBase64(picture.value("bytes").toString().toLatin1()));
  }
  // The main window shows the picture under its new name.
  EXPECT_EQ(fs::path(w.CurrentPicFile()), target / "x.jpg");
  // A preview is no capture: no naming window.
  w.button("preview")->trigger();
  QCoreApplication::processEvents();
  EXPECT_THAT(errors.shown, IsEmpty());

  // One window per capture, each with the host's own proposal for that picture.
  ASSERT_EQ(naming.proposals.size(), 2u);
  EXPECT_FALSE(naming.proposals[0].isEmpty());
  EXPECT_NE(naming.proposals[0], naming.proposals[1]);
  EXPECT_NE(naming.proposals[0], "Holiday");
  // The typed names are the saved files' names, inside the target folder, and each file is the
  // camera's picture byte for byte.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("Holiday.jpg", "x.jpg"));
  EXPECT_FALSE(fs::exists(dir_ / "x.jpg"));
  for (auto [shot, name] : {std::pair<int, const char*>{0, "Holiday.jpg"}, {1, "x.jpg"}}) {
    QFile saved(QString::fromStdString((target / name).string()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << name;
    EXPECT_EQ(saved.readAll(), taken[shot]) << name;
  }
}
#endif

// --- the main window over the scripted camera -------------------------------------------------

class ZoomCamera : public ScriptedCamera {
 public:
  std::int32_t zoomMin = 0;
  std::int32_t battery = 70, remaining = 88;
  bool failPreview = false;
  std::int32_t GetPreviewPic(bool useCapture, zel::Variant& resolution) override {
    if (failPreview) throw ErrorRecord(2164, "ScriptedCamera", "Error communicating with camera.");
    return ScriptedCamera::GetPreviewPic(useCapture, resolution);
  }
  void put_Zoom(std::int32_t& v) override {
    log.push_back("Zoom(Set)=" + std::to_string(v));
    ScriptedCamera::put_Zoom(v);
  }
  std::int32_t get_ZoomMin() override { return zoomMin; }
  std::int32_t get_ZoomMax() override { return zoomMax; }
  std::int32_t get_BatteryStatus() override { return battery; }
  std::int32_t get_RemainingPics() override { return remaining; }
  std::int32_t get_NumberOfPics() override { return static_cast<std::int32_t>(pictures.size()); }
  void LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb) override {
    log.push_back("LoadComboWithFocusModes");
    LateBinding::call(cmb, "Clear");
    const std::pair<const char*, int> modes[] = {{"Auto", 2}, {"Macro", 1}, {"Manual", 3}};
    for (auto [name, value] : modes) {
      LateBinding::call(cmb, "AddItem", {Variant(name)});
      const Variant at = LateBinding::get(cmb, "NewIndex");
      LateBinding::let(cmb, "ItemData", Variant(value), {at});
    }
  }
};

class MainWindowCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    static int count = 0;
    dir_ = fs::temp_directory_path() / ("fwm-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::create_directories(dir_);
    host_ = std::make_unique<modMain>(recorder_, fs::read_symlink("/proc/self/exe").string());
    host_->Err().Init(zel::programFile());
    host_->oConfig = defaultConfiguration();
    host_->oApplication = std::make_unique<CApplication>(host_->Err(), clock_);
    app().SetPathExpander([](const std::string& p) { return p; });
    app().WorkDir = dir_.string() + "/";
    fs::permissions(dir_, fs::perms::owner_all);
    app().SetSnapInSink([this](FWKCam2::SnapInEvents e, std::span<Variant> args) {
      std::string line = std::to_string(static_cast<int>(e));
      for (auto& a : args) {
        try {
          line += "," + a.toString();
        } catch (const ErrorRecord&) {
          line += ",<array>";
        }
      }
      snapIns_.push_back(line);
    });
    cam_ = ComPtr<ZoomCamera>::adopt(new ZoomCamera());
    cam_->cameraStatus = FWKCam2::csConnected | FWKCam2::csFound;
    cam_->values["FocusMode"] = 2;
    cam_->values["FocalLength"] = 100;
    korvath::sim::CaptureSettings pictureSettings;
    cam_->preview = {"PREVIEW.JPG", korvath::sim::PictureMaker::Make(pictureSettings, 1, true, true)};
    cam_->nextCapture = korvath::sim::PictureMaker::Make(pictureSettings, 2, false, true);
    app().oFWK = ComPtr<FWKCam2::FWK_Camera3>(cam_.get());
    frmMain::Services s;
    s.clock = &clock_;
    s.video = [this](VideoWindowEvents ev) -> std::unique_ptr<IVideoWindow> { return makeVideo(std::move(ev)); };
    w_ = new frmMain(*host_, app(), s);
    app().SetEventSink(w_->events());
    w_->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (w_) {
      w_->oApp->SetEventSink(nullptr);
      delete w_.data();
    }
    app().oFWK = nullptr;
    host_->oApplication.reset();
    host_.reset();
    fs::remove_all(dir_);
  }
  CApplication& app() { return *host_->oApplication; }
  Variant config(const char* key) { return host_->oConfig->get_Item(Variant(key))->get_Value(); }
  void setConfig(const char* key, const Variant& v) { host_->oConfig->get_Item(Variant(key))->put_Value(v); }
  int countLog(const std::string& prefix) {
    return static_cast<int>(std::count_if(cam_->log.begin(), cam_->log.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  // A video window that records what the main window asks of it; the test raises its events.
  struct FakeVideo : IVideoWindow {
    MainWindowCamera* t;
    VideoWindowEvents ev;
    QWidget w;
    QWidget* window() override { return &w; }
    std::string DeviceList() override { return "  Test camera 0  "; }
    void DeviceIndex(std::int16_t i) override { t->video_.push_back("DeviceIndex " + std::to_string(i)); }
    void StartVideo() override { t->video_.push_back("StartVideo"); }
    void RestartVideo() override { t->video_.push_back("RestartVideo"); }
    void ShowRegions() override { t->video_.push_back("ShowRegions"); }
    void MotionMonitor(bool on) override {
      t->video_.push_back(std::string("MotionMonitor ") + (on ? "1" : "0"));
      if (ev.MotionMonitorChanged) ev.MotionMonitorChanged(on);
    }
    void ApplySettings() override { t->video_.push_back("ApplySettings"); }
    void Unload() override {
      t->video_.push_back("Unload");
      if (ev.Unloaded) ev.Unloaded();
    }
  };
  std::unique_ptr<IVideoWindow> makeVideo(VideoWindowEvents ev) {
    auto v = std::make_unique<FakeVideo>();
    v->t = this;
    v->ev = std::move(ev);
    lastVideo_ = v.get();
    return v;
  }

  fs::path dir_;
  ManualClock clock_;
  RecordingHostWindows recorder_;
  std::unique_ptr<modMain> host_;
  ComPtr<ZoomCamera> cam_;
  QPointer<frmMain> w_;
  std::vector<std::string> snapIns_;
  std::vector<std::string> video_;
  FakeVideo* lastVideo_ = nullptr;
};

TEST_F(MainWindowCamera, ZoomTicksAreATenthOfTheRangeRoundedHalfToEven) {
  ErrorDialogs errors;
  const std::pair<int, int> cases[] = {{25, 2}, {35, 4}, {200, 20}};
  for (auto [max, step] : cases) {
    cam_->zoomMax = max;
    w_->AfterCameraInitialized();
    EXPECT_EQ(w_->zoomSlider()->maximum(), max);
    EXPECT_EQ(w_->zoomSlider()->tickInterval(), step) << max;
    EXPECT_EQ(w_->zoomSlider()->pageStep(), step) << max;
  }
  EXPECT_EQ(w_->focusSlider()->value(), 100);
  EXPECT_EQ(w_->focusText()->text(), "100");
  EXPECT_EQ(w_->focusModeList()->count(), 3);
  EXPECT_EQ(w_->focusModeList()->currentText(), "Auto");  // the camera's mode 2
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowCamera, PickingTheFocusModeAlreadySetSendsNothing) {
  w_->AfterCameraInitialized();
  cam_->log.clear();
  w_->focusModeList()->setCurrentIndex(0);  // Auto, as set
  EXPECT_EQ(countLog("FocusMode(Set)"), 0);
  w_->focusModeList()->setCurrentIndex(2);  // Manual
  EXPECT_EQ(countLog("FocusMode(Set)=3"), 1);
  EXPECT_EQ(countLog("FocalLength(Set)=100"), 1);  // the position goes again
  EXPECT_EQ(config("FocusMode").toI4(), 3);
}

TEST_F(MainWindowCamera, PreviewSizesReachTheSnapInsAndThePreviewFileIsGone) {
  ErrorDialogs errors;
  for (std::int32_t size : {1, 2, 0}) {
    std::int32_t s = size;
    w_->UpdatePreview(s);
  }
  std::vector<std::string> sizes;
  for (auto& l : snapIns_)
    if (l.rfind(std::to_string(FWKCam2::sieBeforeUpdatePreview) + ",", 0) == 0) sizes.push_back(l);
  EXPECT_THAT(sizes, ElementsAre(std::to_string(FWKCam2::sieBeforeUpdatePreview) + ",1",
                                 std::to_string(FWKCam2::sieBeforeUpdatePreview) + ",2",
                                 std::to_string(FWKCam2::sieBeforeUpdatePreview) + ",0"));
  EXPECT_EQ(countLog("GetPreviewPic(big"), 1);
  EXPECT_EQ(countLog("GetPreviewPic(small"), 2);
  std::vector<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(dir_))
    if (e.is_regular_file()) left.push_back(e.path().string());
  EXPECT_THAT(left, IsEmpty());
  EXPECT_EQ(w_->CurrentPicFile(), "");
  EXPECT_EQ(w_->panelText("pics"), QString("%1/88").arg(cam_->pictures.size()));
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowCamera, TheBatteryTimerStopsWhenNoCameraIsFoundAndStaysOff) {
  ErrorDialogs errors;
  cam_->pictures.resize(12);
  w_->tmrBatteryStatus_Timer();
  EXPECT_EQ(w_->panelText("pics"), "12/88");
  EXPECT_EQ(w_->batteryGauge()->value(), 70);
  EXPECT_TRUE(w_->BatteryTimerEnabled());
  // A level outside the gauge's range leaves it; the count is still written.
  cam_->battery = 140;
  cam_->remaining = 87;
  w_->tmrBatteryStatus_Timer();
  EXPECT_EQ(w_->batteryGauge()->value(), 70);
  EXPECT_EQ(w_->panelText("pics"), "12/87");
  // Status 8: off, for the rest of the run.
  cam_->cameraStatus = FWKCam2::csNotFound;
  clock_.advance(60000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(w_->BatteryTimerEnabled());
  cam_->cameraStatus = FWKCam2::csConnected | FWKCam2::csFound;
  cam_->remaining = 50;
  clock_.advance(120000);
  QCoreApplication::processEvents();
  EXPECT_EQ(w_->panelText("pics"), "12/87");  // no tick came
  std::int32_t s = 1;
  w_->UpdatePreview(s);  // a picture command still refreshes the count
  EXPECT_EQ(w_->panelText("pics"), QString("%1/50").arg(cam_->pictures.size()));
  EXPECT_FALSE(w_->BatteryTimerEnabled());
}

TEST_F(MainWindowCamera, TheRuleTableFollowsTheTimelapseAndIsAppliedAgainAfterAnError) {
  ErrorDialogs errors;
  app().TimelapseFlags(0x8000);
  w_->SetUI(true);
  EXPECT_FALSE(w_->button("capture")->isEnabled());
  EXPECT_FALSE(w_->button("download")->isEnabled());
  EXPECT_FALSE(w_->menuItem("mnuFile", 2)->isEnabled());
  EXPECT_FALSE(w_->menuItem("mnuTools", 6)->isEnabled());
  EXPECT_TRUE(w_->menuItem("mnuTools", 7)->isChecked());
  EXPECT_TRUE(w_->button("exif")->isEnabled());
  app().TimelapseFlags(0);
  w_->SetUI(false);
  EXPECT_FALSE(w_->button("exif")->isEnabled());
  EXPECT_FALSE(w_->menuItem("mnuFile", 2)->isEnabled()) << "SetUI(False) leaves the menu items as they were";
  // A failing toolbar command: shown, then every button is back.
  cam_->failPreview = true;
  w_->SetUI(true);
  w_->button("bigpreview")->trigger();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmMain.UpdatePreview!"));
  EXPECT_TRUE(w_->button("capture")->isEnabled());
  EXPECT_FALSE(w_->menuItem("mnuTools", 7)->isChecked());
  EXPECT_TRUE(w_->button("videopreview")->isEnabled()) << "the fake window reported a device";
}

TEST_F(MainWindowCamera, ACaptureIsShownWithItsExposureSummary) {
  ErrorDialogs errors;
  setConfig("DownloadAfterCapture", Variant(true));
  setConfig("DisplayAfterCapture", Variant(true));
  app().DownloadAfterCapture = true;
  app().DownloadTargetDir = dir_.string() + "/";
  std::int16_t space = ' ';
  w_->Form_KeyPress(space);
  EXPECT_THAT(errors.shown, IsEmpty());
  ASSERT_FALSE(w_->CurrentPicFile().empty());
  EXPECT_TRUE(fs::exists(w_->CurrentPicFile()));
  EXPECT_THAT(w_->panelText("status").toStdString(), ::testing::StartsWith("mode="));
  EXPECT_THAT(w_->panelText("status").toStdString(), HasSubstr(",aperture="));
}

TEST_F(MainWindowCamera, TheTimelapseCommandRunsTheTimelapseWindowAsTheProgramWiresIt) {
  ErrorDialogs errors;
  setConfig("TimelapseInterval", Variant(60));
  setConfig("TimelapseFlags", Variant(0));  // no stop condition: the series runs until stopped
  // Rebuild the window with the program's own dialog hooks.
  delete w_.data();
  frmMain::Services s;
  s.clock = &clock_;
  s.dialogs = HostDialogHooks(*host_, &clock_);
  w_ = new frmMain(*host_, app(), s);
  app().SetEventSink(w_->events());
  w_->show();
  QCoreApplication::processEvents();
  {
    // Start: the window's exchange stores the values and starts the series.
    Script script(dir_, "frmTimelapse set:txtInterval=30 click:cmdAction(0)\n");
    w_->TimeLapse();
  }
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(app().TimelapseInterval(), 30);
  EXPECT_EQ(config("TimelapseInterval").toI4(), 30);
  EXPECT_NE(app().TimelapseFlags() & 0x8000, 0) << "the series runs";
  EXPECT_TRUE(w_->menuItem("mnuTools", 7)->isChecked());
  {
    // Cancel stops it; the rule table follows.
    Script script(dir_, "frmTimelapse click:cmdAction(1)\n");
    w_->TimeLapse();
  }
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(app().TimelapseFlags() & 0x8000, 0);
  EXPECT_FALSE(w_->menuItem("mnuTools", 7)->isChecked());
  EXPECT_TRUE(w_->button("timelapse")->isEnabled());
  EXPECT_EQ(w_->panelText("mode"), "manual");
}

TEST_F(MainWindowCamera, TheCountdownCountsTheCaptureTimeOnlyWhenAskedTo) {
  ErrorDialogs errors;
  setConfig("TimelapseInterval", Variant(60));
  struct Case {
    bool include;
    int after;
    const char* tick;
  };
  for (Case c : {Case{true, 53, "52 secs"}, Case{false, 60, "59 secs"}}) {
    setConfig("IncludeCaptureTime", Variant(c.include));
    app().TimelapseFlags(0);
    w_->BeforeTimeLapseStarted();
    EXPECT_EQ(w_->panelText("mode"), "timelapse");
    EXPECT_TRUE(w_->CountdownRunning());
    clock_.advance(1000 - clock_.monotonicMs() % 1000);  // a whole second
    QCoreApplication::processEvents();
    w_->BeforeTimelapseFired();
    clock_.advance(7400);
    QCoreApplication::processEvents();
    w_->AfterTimelapseFired();
    EXPECT_EQ(w_->TimelapseCountdown(), c.after);
    clock_.advance(1000 - clock_.monotonicMs() % 1000);  // the countdown's next tick
    QCoreApplication::processEvents();
    EXPECT_EQ(w_->panelText("camera_status"), c.tick);
    w_->AfterTimeLapseStopped();
    EXPECT_FALSE(w_->CountdownRunning());
    EXPECT_EQ(w_->panelText("mode"), "manual");
    EXPECT_EQ(w_->panelText("camera_status"), "");
  }
  // Webcam series read "webcam"; a countdown below 0 starts again at the interval.
  app().TimelapseFlags(0x4000);
  w_->BeforeTimeLapseStarted();
  EXPECT_EQ(w_->panelText("mode"), "webcam");
  for (int i = 0; i < 60; ++i) w_->oTLUITimer_Timer();
  EXPECT_EQ(w_->panelText("camera_status"), "0 secs");
  w_->oTLUITimer_Timer();
  EXPECT_EQ(w_->panelText("camera_status"), "60 secs");
  w_->AfterTimeLapseStopped();
  EXPECT_THAT(errors.shown, IsEmpty());
}

TEST_F(MainWindowCamera, EscStopsARunningSeries) {
  ErrorDialogs errors;
  setConfig("TimelapseInterval", Variant(60));
  app().TimelapseInterval(60);
  app().StartTimeLapse();
  ASSERT_TRUE(app().TimelapseFlags() & 0x8000);
  EXPECT_EQ(w_->panelText("mode"), "timelapse");
  std::int16_t esc = 27;
  w_->Form_KeyPress(esc);
  EXPECT_FALSE(app().TimelapseFlags() & 0x8000);
  EXPECT_EQ(w_->panelText("mode"), "manual");
  EXPECT_TRUE(w_->button("capture")->isEnabled());
  // Without a series, Esc only asks a running step to stop.
  w_->Form_KeyPress(esc);
  EXPECT_TRUE(app().Abort());
}

TEST_F(MainWindowCamera, TheMotionRoadFiresAroundTheShotAndDwellsByTheTicker) {
  ErrorDialogs errors;
  app().DownloadAfterCapture = true;
  app().DownloadTargetDir = dir_.string() + "/";
  setConfig("MotionDwell", Variant(2));
  // Start and stop without a video window change nothing.
  setConfig("MotionMonitor", Variant(false));
  w_->StartMotionDetection();
  EXPECT_FALSE(config("MotionMonitor").toBool());
  w_->button("videopreview")->trigger();
  ASSERT_THAT(errors.shown, IsEmpty());
  ASSERT_TRUE(w_->videoWindow());
  EXPECT_TRUE(w_->menu("mnuMotion")->menuAction()->isEnabled());
  ASSERT_GE(video_.size(), 3u);
  EXPECT_EQ(video_.front(), "Unload") << "the device probe at load";
  EXPECT_THAT(video_[1], ::testing::StartsWith("DeviceIndex"));
  EXPECT_EQ(video_.back(), "StartVideo");
  w_->StartMotionDetection();
  EXPECT_TRUE(w_->menuItem("mnuMotion", 4)->isChecked());
  EXPECT_TRUE(config("MotionMonitor").toBool());

  // The region's share while the shot is taken.
  struct Tap : CApplicationEvents {
    frmMain* w;
    QString during;
    void BeforeCapturePic() override {
      during = w->panelText("camera_status");
      w->BeforeCapturePic();
    }
    void AfterCapturePic(const std::string& s) override { w->AfterCapturePic(s); }
  } tap;
  tap.w = w_;
  app().SetEventSink(&tap);
  bool dwelt = false;
  const std::int64_t start = clock_.monotonicMs();
  QTimer::singleShot(0, [&] {
    dwelt = true;
    clock_.advance(2000);
  });
  lastVideo_->ev.MotionDetected("Door", 250, 2000);
  app().SetEventSink(w_->events());
  EXPECT_TRUE(dwelt);
  EXPECT_GE(clock_.monotonicMs() - start, 2000);
  EXPECT_EQ(tap.during, "Door 12.50%");
  EXPECT_EQ(w_->panelText("camera_status"), "");
  std::vector<std::string> motion;
  for (auto& l : snapIns_)
    if (l.rfind(std::to_string(FWKCam2::sieBeforeMotionDetected), 0) == 0 ||
        l.rfind(std::to_string(FWKCam2::sieAfterMotionDetected) + ",", 0) == 0 ||
        l.rfind(std::to_string(FWKCam2::sieBeforeCapture), 0) == 0)
      motion.push_back(l);
  ASSERT_EQ(motion.size(), 3u);
  EXPECT_EQ(motion[0], std::to_string(FWKCam2::sieBeforeMotionDetected));
  EXPECT_EQ(motion[1], std::to_string(FWKCam2::sieBeforeCapture));
  EXPECT_THAT(motion[2], ::testing::MatchesRegex(std::to_string(FWKCam2::sieAfterMotionDetected) +
                                                  ",[^/]+\\.[jJ][pP][gG],Door,250,2000"));
  EXPECT_THAT(errors.shown, IsEmpty());

  // A dwell that overflows 32 bits fails after the snap-ins heard of the shot.
  setConfig("MotionDwell", Variant(2147484));
  snapIns_.clear();
  lastVideo_->ev.MotionDetected("Door", 1, 200);
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 6);
  EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmMain.fVideo_MotionDetected!"));
  EXPECT_TRUE(std::any_of(snapIns_.begin(), snapIns_.end(), [](const std::string& l) {
    return l.rfind(std::to_string(FWKCam2::sieAfterMotionDetected) + ",", 0) == 0;
  }));

  // The video control's own switches; stop; keys typed in the video window.
  lastVideo_->ev.MotionMonitorChanged(false);
  EXPECT_FALSE(w_->menuItem("mnuMotion", 4)->isChecked());
  EXPECT_FALSE(config("MotionMonitor").toBool());
  w_->menuItem("mnuMotion", 0)->trigger();
  w_->menuItem("mnuMotion", 1)->trigger();
  EXPECT_EQ(video_[video_.size() - 2], "RestartVideo");
  EXPECT_EQ(video_.back(), "ShowRegions");
  std::int16_t p = 'p';
  const int before = countLog("GetPreviewPic(small");
  lastVideo_->ev.OnKeyPress(p);
  EXPECT_EQ(countLog("GetPreviewPic(small"), before + 1);
  // The button closes it again; the Motion menu goes off.
  w_->button("videopreview")->trigger();
  EXPECT_FALSE(w_->videoWindow());
  EXPECT_FALSE(w_->menu("mnuMotion")->menuAction()->isEnabled());
}

TEST_F(MainWindowCamera, KeysPassOnToTheFocusedControl) {
  ErrorDialogs errors;
  w_->AfterCameraInitialized();
  w_->focusText()->setFocus();
  w_->activateWindow();
  // Keys typed one after another into the focus box, as Qt delivers them (each key's event
  // may be built at the address of the one before): each is seen once, none is lost.
  const int before = countLog("GetPreviewPic(small");
  QTest::keyClicks(w_->focusText(), "pp");
  EXPECT_EQ(countLog("GetPreviewPic(small"), before + 2) << "each p once";
  EXPECT_EQ(w_->focusText()->text(), "100pp");

  // Digits, then Enter: the slider and the camera move once, to the typed position.
  w_->focusText()->clear();
  QTest::keyClicks(w_->focusText(), "120");
  EXPECT_EQ(countLog("FocalLength(Set)"), 0) << "typing alone sets nothing";
  QTest::keyClick(w_->focusText(), Qt::Key_Return);
  EXPECT_EQ(w_->focusSlider()->value(), 120);
  EXPECT_EQ(countLog("FocalLength(Set)=120"), 1);
  EXPECT_EQ(countLog("FocalLength(Set)"), 1) << "Enter sets the camera once";
  w_->focusText()->clear();
  QTest::keyClicks(w_->focusText(), "95");
  QTest::keyClick(w_->focusText(), Qt::Key_Enter);
  EXPECT_EQ(w_->focusSlider()->value(), 95);
  EXPECT_EQ(countLog("FocalLength(Set)"), 2) << "the keypad's Enter as well, again once";

  // Esc twice, each stopping the series started before it.
  setConfig("TimelapseInterval", Variant(60));
  app().TimelapseInterval(60);
  for (int i = 0; i < 2; ++i) {
    app().StartTimeLapse();
    ASSERT_TRUE(app().TimelapseFlags() & 0x8000) << i;
    QTest::keyClick(w_->focusText(), Qt::Key_Escape);
    EXPECT_FALSE(app().TimelapseFlags() & 0x8000) << "Esc number " << i + 1;
  }

  // The picture box tells its keys itself: a key typed into it is seen once too.
  auto* container = w_->findChild<zel::forms::ControlContainer*>("ZELPic");
  ASSERT_NE(container, nullptr);
  QWidget* box = container->controlWidget();
  ASSERT_NE(box, nullptr);
  const int previews = countLog("GetPreviewPic(small");
  QTest::keyClick(box, 'p');
  QTest::keyClick(box, 'p');
  EXPECT_EQ(countLog("GetPreviewPic(small"), previews + 2);

  // "l" switches the picture box between fitted and pan and zoom.
  std::int16_t l = 'l', L = 'L';
  w_->Form_KeyPress(l);
  EXPECT_EQ(w_->zoomText()->text(), "100%");
  w_->Form_KeyPress(L);
  EXPECT_EQ(w_->zoomText()->text(), "locked");
  EXPECT_THAT(errors.shown, IsEmpty());
}

// The centre of a slider's handle, where a mouse drag takes it.
QPoint handleCentre(QSlider* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.subControls = QStyle::SC_None;
  opt.activeSubControls = QStyle::SC_None;
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.tickPosition = s->tickPosition();
  opt.tickInterval = s->tickInterval();
  opt.upsideDown = s->invertedAppearance();  // horizontal, left to right
  opt.direction = s->layoutDirection();
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  opt.singleStep = s->singleStep();
  opt.pageStep = s->pageStep();
  if (s->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// One mouse drag of a slider's handle to the right: pressed, moved in 20 steps, released.
void dragRight(QSlider* s, int stepPixels) {
  QPoint at = handleCentre(s);
  QTest::mousePress(s, Qt::LeftButton, {}, at);
  for (int i = 0; i < 20; ++i) {
    at.rx() += stepPixels;
    QTest::mouseMove(s, at);
  }
  QTest::mouseRelease(s, Qt::LeftButton, {}, at);
}

TEST_F(MainWindowCamera, ADragOfASliderSetsTheCameraOnceAndEachKeyStepOnce) {
  ErrorDialogs errors;
  cam_->zoomMax = 200;
  setConfig("AutoUpdatePreview", Variant(true));
  w_->AfterCameraInitialized();
  struct Case {
    QSlider* slider;
    std::string set;  // the camera's log line of the setting
    const char* key;  // the configuration key that keeps it
  };
  for (const Case& c : {Case{w_->zoomSlider(), "Zoom(Set)=", "Zoom"}, Case{w_->focusSlider(), "FocalLength(Set)=", "FocalLength"}}) {
    cam_->log.clear();
    const int before = c.slider->value();
    dragRight(c.slider, 3);
    const int after = c.slider->value();
    EXPECT_GT(after, before) << c.set << " the handle moved";
    EXPECT_EQ(countLog(c.set), 1) << c.set;
    EXPECT_EQ(countLog(c.set + std::to_string(after)), 1) << c.set << " where the drag ended";
    EXPECT_EQ(countLog("GetPreviewPic("), 1) << c.set;
    EXPECT_EQ(config(c.key).toI4(), after);
    // Each key step is a completed change.
    cam_->log.clear();
    c.slider->setFocus();
    QTest::keyClick(c.slider, Qt::Key_Left);
    QTest::keyClick(c.slider, Qt::Key_PageDown);
    EXPECT_EQ(countLog(c.set), 2) << c.set;
    EXPECT_EQ(countLog("GetPreviewPic("), 2) << c.set;
  }
  EXPECT_THAT(errors.shown, IsEmpty());
}

// A command of the window that runs out of memory (the camera's answer could not be held), or
// meets an exception that is no error record, shows it under the command's name as what it is:
// 7 "Out of memory", or 440 in its own words.
TEST_F(MainWindowCamera, ACommandOutOfMemoryOrFailingForeignlyShowsItAsSuch) {
  struct Fault {
    const char* what;
    std::function<void()> raise;
    std::int32_t number;
    const char* description;
  } faults[] = {
      {"memory", [] { throw std::bad_alloc(); }, 7, "Out of memory"},
      {"another exception", [] { throw std::runtime_error("the answer was cut"); }, 440, "the answer was cut"},
  };
  ErrorDialogs errors;
  w_->AfterCameraInitialized();
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    errors.shown.clear();
    cam_->meanwhile = [&](const std::string& member) {
      if (member == "FocalLength(Get)") f.raise();
    };
    w_->UpdateUIFromSnapIn();
    cam_->meanwhile = nullptr;
    ASSERT_EQ(errors.shown.size(), 1u);
    EXPECT_EQ(errors.shown[0].number, f.number);
    EXPECT_EQ(errors.shown[0].description, f.description);
    EXPECT_EQ(errors.shown[0].source.rfind("frmMain.UpdateUIFromSnapIn", 0), 0u) << errors.shown[0].source;
  }
}

TEST_F(MainWindowCamera, TheSnapInRefreshMovesTheFocusControlsQuietlyAndShowsItsOwnErrors) {
  ErrorDialogs errors;
  setConfig("AutoUpdatePreview", Variant(true));
  w_->AfterCameraInitialized();
  cam_->values["FocalLength"] = 150;  // set on the camera by a snap-in
  cam_->log.clear();
  w_->UpdateUIFromSnapIn();
  EXPECT_EQ(w_->focusSlider()->value(), 150);
  EXPECT_EQ(w_->focusText()->text(), "150");
  EXPECT_EQ(countLog("FocalLength(Set)"), 0) << "nothing sent back";
  EXPECT_EQ(countLog("GetPreviewPic("), 0);
  EXPECT_THAT(errors.shown, IsEmpty());

  // A failure is shown with the refresh's own name, and the controls stay as they were.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::int32_t number;
  };
  const Case cases[] = {
      {"the camera does not answer",
       [&] { cam_->failures.emplace("FocalLength(Get)", ErrorRecord(2164, "ScriptedCamera", "Error communicating with camera.")); },
       2164},
      {"a position past the slider", [&] { cam_->values["FocalLength"] = 300; }, 380},
  };
  for (const Case& c : cases) {
    errors.shown.clear();
    c.arrange();
    w_->UpdateUIFromSnapIn();
    ASSERT_EQ(errors.shown.size(), 1u) << c.what;
    EXPECT_EQ(errors.shown[0].number, c.number) << c.what;
    EXPECT_THAT(errors.shown[0].source, ::testing::StartsWith("frmMain.UpdateUIFromSnapIn!")) << c.what;
    EXPECT_EQ(w_->focusSlider()->value(), 150) << c.what;
    EXPECT_EQ(w_->focusText()->text(), "150") << c.what;
    cam_->failures.clear();
  }
  // Without a camera there is nothing to read and nothing to show.
  errors.shown.clear();
  cam_->cameraStatus = FWKCam2::csNotFound;
  cam_->failures.emplace("FocalLength(Get)", ErrorRecord(2101, "ScriptedCamera", "No camera was found."));
  w_->UpdateUIFromSnapIn();
  EXPECT_THAT(errors.shown, IsEmpty());
  EXPECT_EQ(w_->focusSlider()->value(), 150);
  cam_->failures.clear();
  cam_->cameraStatus = FWKCam2::csConnected | FWKCam2::csFound;
  // The slider's own changes reach the camera again afterwards.
  cam_->log.clear();
  w_->focusSlider()->setValue(120);
  EXPECT_EQ(countLog("FocalLength(Set)=120"), 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
