// The settings, tool and configuration windows offscreen, as the user sees them and as they
// act on the configuration, the application object and the registry: region statistics,
// timelapse, camera information, exposure, options, file naming and saved configurations,
// and the configuration texts they read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "FormsRuntime.h"
#include "HostDialogs.h"
#include "FileOpenDialog.h"
#include "InputBox.h"
#include "ScriptedAnswers.h"
#include "ScriptedCamera.h"
#include "SettingsTexts.h"
#include "WindowTestSupport.h"
#include "automation/AutomationDate.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "com/ComRuntime.h"
#include "frmExposure.h"
#include "frmNameOptions.h"
#include "frmOptions.h"
#include "WindowTexts.h"
#include "frmRegionStats.h"
#include "frmSavedSettings.h"
#include "frmTimelapse.h"
#include "frmViewCameraInfo.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"

namespace fs = std::filesystem;
using namespace zel;
using namespace zel::settingstexts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// One object serves all the tests. It is made on first use, by which time main has created the
// QApplication.
CMiscUtils& utils() {
  static CMiscUtils u;
  return u;
}

// Takes the object name as well as the index, because windows here hold several numbered groups:
// index 0 can be both a "cmdAction" and a "cmdFileOpen". Null means that no button matched.
QPushButton* button(QWidget& w, const char* name, int index) {
  for (auto* b : w.findChildren<QPushButton*>(name))
    if (b->property("index").toInt() == index) return b;
  return nullptr;
}

// Leaves a box for another control as a person does: the box loses the focus to a tab. An
// offscreen window that is not active gets no focus events of its own, so the box is told.
void leave(QWidget* from, QWidget* to) {
  // A box that does hold the focus gets its focus-out from setFocus below. Sending one here as
  // well would run its check twice and could report one bad value as two errors.
  if (QApplication::focusWidget() != from) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(from, &out);
  }
  to->setFocus(Qt::TabFocusReason);
  // Lets queued reactions to the leaving run before the caller looks at the text or the focus.
  QApplication::processEvents();
}

// Runs `act` on the window named `name` once it is shown (inside its modal loop).
class WhenShown : public QObject {
 public:
  // The filter sits on the application object because the window is created later, inside the
  // opener that the test calls next.
  WhenShown(const char* name, std::function<void(QWidget*)> act) : name_(name), act_(std::move(act)) {
    qApp->installEventFilter(this);
  }
  ~WhenShown() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    // The emptied act_ also serves as the "already done" mark, so a second show of the same window
    // does not run the action again.
    if (e->type() == QEvent::Show && o->objectName() == name_ && act_) {
      auto* w = static_cast<QWidget*>(o);
      auto act = std::move(act_);
      act_ = nullptr;
      // A timer of 0 puts the action into the event loop, so it runs once showing is finished and
      // the modal loop is turning; closing a dialog from within its own show event would come too
      // early. The lambda holds its own copy of the action, and with w as context the call is
      // dropped if the window is destroyed first.
      QTimer::singleShot(0, w, [w, act] { act(w); });
    }
    // False lets the event go on to the window, which still has to be shown.
    return false;
  }

 private:
  QString name_;
  std::function<void(QWidget*)> act_;
};

// A camera module that also fills option lists and keeps a clock.
class DialogCamera : public ScriptedCamera {
 public:
  using Rows = std::vector<std::pair<std::string, std::int32_t>>;
  // Each entry is a text and the number stored with it as ItemData; the windows select by the
  // number. Shutter numbers are microseconds: 1/125 s is 8000. "Quality" is in neither text nor
  // number order, so that a sorted box can be told from one that keeps the order of adding.
  std::map<std::string, Rows> lists = {
      {"Apertures", {{"f2.8", 28}, {"f5.6", 56}, {"f8", 80}}},
      {"Shutters", {{"1/125", 8000}, {"1/60", 16666}}},
      {"Bias", {{"0", 100}, {"+1.0", 110}}},
      {"Flash", {{"Auto", 0}, {"Off", 2}}},
      {"ExternalFlash", {{"Off", 0}, {"On", 1}}},
      {"Programs", {{"Program", 1}, {"Aperture priority", 2}}},
      {"CaptureModes", {{"Single", 0}, {"Burst", 1}}},
      {"Quality", {{"Large", 3}, {"Fine", 1}, {"Medium", 2}}},
      {"ISOs", {{"100", 1}, {"200", 2}}},
      {"Metering", {{"Centre", 1}, {"Spot", 2}}},
      {"WB", {{"Auto", 0}, {"Daylight", 1}}},
  };
  double clock = AutomationDate::fromParts(2026, 3, 4, 5, 6, 7);
  std::string id = "Garden";

  // The number is attached at NewIndex, the place where the box put the entry just added. In a
  // sorted box that need not be the end: "Fine", added after "Large", lands before it, and a
  // running count would give the numbers to the wrong texts.
  void fill(const char* which, ComPtr<IDispatch>& cmb) {
    log.push_back(std::string("fill ") + which);
    LateBinding::call(cmb.get(), "Clear");
    for (const auto& [text, data] : lists.at(which)) {
      LateBinding::call(cmb.get(), "AddItem", {Variant(text)});
      LateBinding::let(cmb.get(), "ItemData", Variant(data), {LateBinding::get(cmb.get(), "NewIndex")});
    }
  }
  void LoadComboWithApertures(ComPtr<IDispatch>& c) override { fill("Apertures", c); }
  void LoadComboWithShutters(ComPtr<IDispatch>& c) override { fill("Shutters", c); }
  void LoadComboWithBias(ComPtr<IDispatch>& c) override { fill("Bias", c); }
  void LoadComboWithFlashModes(ComPtr<IDispatch>& c) override { fill("Flash", c); }
  void LoadComboWithExternalFlashModes(ComPtr<IDispatch>& c) override { fill("ExternalFlash", c); }
  void LoadComboWithProgramModes(ComPtr<IDispatch>& c) override { fill("Programs", c); }
  void LoadComboWithCaptureModes(ComPtr<IDispatch>& c) override { fill("CaptureModes", c); }
  void LoadComboWithQuality(ComPtr<IDispatch>& c) override { fill("Quality", c); }
  void LoadComboWithISOs(ComPtr<IDispatch>& c) override { fill("ISOs", c); }
  void LoadComboWithMeteringModes(ComPtr<IDispatch>& c) override { fill("Metering", c); }
  void LoadComboWithWhiteBalance(ComPtr<IDispatch>& c) override { fill("WB", c); }
  Date get_CameraTime() override { return fail("CameraTime(Get)"), Date{clock}; }
  void put_CameraTime(Date d) override {
    fail("CameraTime(Set)");
    clock = d.days;
  }
  // Reading the LCD timeout is refused for good, which gives the camera information test a value
  // that this camera does not support.
  std::int32_t get_CameraTimeoutLCD() override {
    throw ErrorRecord(2100, "ScriptedCamera", "Not supported by this camera.");
  }
  std::string get_CameraID() override { return fail("CameraID(Get)"), id; }
  void put_CameraID(const std::string& v) override {
    fail("CameraID(Set)");
    id = v;
  }
};

// Gives each test its own camera, configuration and application object around a clock that is set
// by hand. The openers receive the same objects through context(), so what a window does can be
// read back from the camera, the configuration or the application object. The clock is declared
// before the application object because that one is constructed with it.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    cam = ComPtr<DialogCamera>::adopt(new DialogCamera());
    app.oFWK = ComPtr<FWKCam2::FWK_Camera3>(cam.get());
    config = defaultConfiguration();
  }
  // Lets go of the camera while the rest of the fixture, including the error collector, still
  // exists.
  void TearDown() override { app.oFWK = nullptr; }
  dialogs::HostContext context() { return {hostErrorObject(), utils(), app, config, nullptr, "/opt/framewick", &clock}; }

  // The day matters too: the timelapse test expects a stored "07:05" to become 07:05 on 14
  // December 2026.
  ManualClock clock{AutomationDate::fromParts(2026, 12, 14, 6, 30, 0)};
  ComPtr<DialogCamera> cam;
  CApplication app{hostErrorObject(), clock};
  ComPtr<_Settings> config;
  ErrorDialogs errors;
};

// --- configuration texts ------------------------------------------------------------------

TEST(SettingsTexts, StoredTimesBoxesAndDates) {
  // A stored time needs exactly one colon, an hour up to 23 and a minute up to 59. Single digits
  // are padded, so "7:5" gives "07" and "05"; a refused text gives error 1021 and two empty parts.
  struct Short {
    const char* text;
    std::int32_t error;
    const char *h, *m;
  };
  for (const Short& c : {Short{"7:5", 0, "07", "05"}, Short{"23:59", 0, "23", "59"}, Short{"00:00", 0, "00", "00"},
                         Short{"24:00", 1021, "", ""}, Short{"12:60", 1021, "", ""}, Short{"1200", 1021, "", ""},
                         Short{"a:b", 1021, "", ""}, Short{"1:2:3", 1021, "", ""}, Short{"", 1021, "", ""}}) {
    const ShortTime t = ParseShortTime(c.text);
    EXPECT_EQ(t.error, c.error) << c.text;
    EXPECT_EQ(t.hours, c.h) << c.text;
    EXPECT_EQ(t.minutes, c.m) << c.text;
  }
  // What a single box makes of its text: the error number, or 0 and the text rewritten to its full
  // width.
  struct Box {
    BoxKind kind;
    const char* text;
    std::int32_t error;
    const char* rewritten;
  };
  // Fractions are rounded before the range is checked: 1.5 seconds become "02", while 59.6 become
  // 60 and are refused. Years are padded to four places, so "99" turns into "0099". The number
  // tells which kind of box refused, and the minute boxes of a date and of a period share 1017.
  for (const Box& c : {Box{BoxKind::Month, "13", 1014, ""}, Box{BoxKind::Month, "2", 0, "02"},
                       Box{BoxKind::Month, "x", 1014, ""}, Box{BoxKind::Day, "31", 0, "31"}, Box{BoxKind::Day, "0", 1015, ""},
                       Box{BoxKind::Year, "99", 0, "0099"}, Box{BoxKind::Year, "10000", 1018, ""},
                       Box{BoxKind::Year, "y", 1018, ""}, Box{BoxKind::Hour, "24", 1016, ""},
                       Box{BoxKind::Minute, "60", 1017, ""}, Box{BoxKind::Second, "59.6", 1020, ""},
                       Box{BoxKind::Second, "1.5", 0, "02"}, Box{BoxKind::PeriodHour, "23", 0, "23"},
                       Box{BoxKind::PeriodMinute, "-1", 1017, ""}}) {
    const BoxCheck b = CheckBox(c.kind, c.text);
    EXPECT_EQ(b.error, c.error) << c.text;
    EXPECT_EQ(b.text, c.rewritten) << c.text;
  }
  // An interval must come to at least 1, which 0.4 does not, and must fit a signed 32-bit number,
  // which 3000000000 exceeds (the limit is 2147483647).
  for (const char* bad : {"0", "-5", "x", "", "0.4", "3000000000"}) EXPECT_EQ(CheckInterval(bad), 1004) << bad;
  EXPECT_EQ(CheckInterval("59"), 0);

  // The boxes come in the order month, day, year, hour, minute, second. The lambda lets a braced
  // list be passed as the array.
  auto date = [](std::array<std::string, 6> b) { return DateFromBoxes(b); };
  // Days and months past the end roll over instead of being refused: 31 April becomes 1 May, and
  // month 13 of 2026 becomes January 2027.
  EXPECT_EQ(date({"04", "31", "2026", "00", "00", "00"}).days, AutomationDate::fromParts(2026, 5, 1));
  EXPECT_EQ(date({"13", "01", "2026", "00", "00", "00"}).days, AutomationDate::fromParts(2027, 1, 1));
  EXPECT_DOUBLE_EQ(date({"12", "31", "2026", "23", "59", "59"}).days, AutomationDate::fromParts(2026, 12, 31, 23, 59, 59));
  // Years below 100 are read as two-digit years even when padded: "0099" means 1999 and "0029"
  // means 2029.
  EXPECT_EQ(date({"01", "01", "0099", "00", "00", "00"}).days, AutomationDate::fromParts(1999, 1, 1));
  EXPECT_EQ(date({"01", "01", "0029", "00", "00", "00"}).days, AutomationDate::fromParts(2029, 1, 1));
  // Three different refusals: a year out of range (1018), a text that is no number (13), and parts
  // that are fine one by one but roll over to a date past year 9999 (6).
  EXPECT_EQ(date({"01", "01", "12000", "00", "00", "00"}).error, 1018);
  EXPECT_EQ(date({"01", "x", "2026", "00", "00", "00"}).error, 13);
  EXPECT_EQ(date({"13", "01", "9999", "00", "00", "00"}).error, 6);
  EXPECT_EQ(StoredDate("12/14/2026 06:30:00").days, AutomationDate::fromParts(2026, 12, 14, 6, 30, 0));
  EXPECT_EQ(StoredDate("tomorrow").error, 13);
}

TEST(SettingsTexts, DevicesSnapInsMasksAndNames) {
  // A bar ends a device name rather than separating two, so "Cam B" without a bar after it is not
  // taken.
  EXPECT_THAT(SplitDeviceList("Cam A|Cam B|"), ElementsAre("Cam A", "Cam B"));
  EXPECT_THAT(SplitDeviceList("Cam A|Cam B"), ElementsAre("Cam A"));
  EXPECT_TRUE(SplitDeviceList("").empty());
  // A name has to match whole and in the same case: "Find" is not enabled by ",FindKor", and
  // neither is "findkor".
  EXPECT_TRUE(SnapInEnabled(",FindKor", "FindKor"));
  EXPECT_FALSE(SnapInEnabled(",FindKor", "Find"));
  EXPECT_FALSE(SnapInEnabled(",FindKor", "findkor"));
  EXPECT_EQ(SnapInText({"A", "B"}), ",A,B");
  EXPECT_EQ(SnapInText({}), "");
  // A digit place is a 0 or # that stands outside quotes and is not escaped by a backslash. In
  // "\"Z0#\"" both are quoted, and in "\\0" the 0 is escaped, so neither mask has one.
  for (auto [mask, digits] : {std::pair{"\"ZEL\"00000", true}, std::pair{"\"ZEL\"", false}, std::pair{"\"Z0#\"", false},
                              std::pair{"IMG####", true}, std::pair{"\"A\"\\0", false}, std::pair{"", false}})
    EXPECT_EQ(MaskHasDigitPlace(mask), digits) << mask;
  EXPECT_TRUE(IsConfigurationName("Evening shots"));
  // The name becomes a registry key name: a backslash would split it into two keys. Control
  // characters, the empty name and a name of 256 characters are refused as well.
  for (const char* bad : {"", "a\\b", "tab\there"}) EXPECT_FALSE(IsConfigurationName(bad)) << bad;
  EXPECT_FALSE(IsConfigurationName(std::string(256, 'x')));
}

// --- region statistics ----------------------------------------------------------------------

TEST_F(Host, RegionStatsShowsLastAndMaxPerRegion) {
  // The window deletes itself once it is closed, so it is held by a QPointer, which turns null at
  // that moment.
  QPointer<frmRegionStats> w = dialogs::ShowRegionStats(context());
  EXPECT_EQ(w->windowTitle(), "Detection Region Stats");
  EXPECT_EQ(w->lv()->headerItem()->text(0), "Name");
  EXPECT_EQ(w->lv()->headerItem()->text(1), "Last");
  EXPECT_EQ(w->lv()->headerItem()->text(2), "Max");
  EXPECT_EQ(button(*w, "cmdAction", 0)->text(), "Done");
  EXPECT_EQ(button(*w, "cmdAction", 1)->text(), "Reset");
  EXPECT_NEAR(forms::columnWidth(w->lv(), 0), 1800, 15);
  // Shares of 10, 30 and 20 percent in turn: the last one shown is 20, while the maximum stays at
  // 30.
  for (double changed : {10.0, 30.0, 20.0}) w->UpdateStats("Door", changed, 100);
  w->UpdateStats("All", 1, 1);
  w->UpdateStats("Door", 5, 0);  // no share: the row stays
  w->UpdateStats("Gate", 5, 0);  // a new row with empty cells
  ASSERT_EQ(w->lv()->topLevelItemCount(), 3);
  auto row = [&](int i) {
    auto* r = w->lv()->topLevelItem(i);
    return std::vector<std::string>{r->text(0).toStdString(), r->text(1).toStdString(), r->text(2).toStdString()};
  };
  EXPECT_THAT(row(0), ElementsAre("Door", "20.00%", "30.00%"));
  EXPECT_THAT(row(1), ElementsAre("All", "100.00%", "100.00%"));
  EXPECT_THAT(row(2), ElementsAre("Gate", "", ""));
  // 0.05 of 1 is five percent, shown with two places before the point. It also fills the cells
  // that the earlier update with a total of 0 had left empty.
  w->UpdateStats("Gate", 0.05, 1);
  EXPECT_THAT(row(2), ElementsAre("Gate", "05.00%", "05.00%"));
  button(*w, "cmdAction", 1)->click();
  EXPECT_EQ(w->lv()->topLevelItemCount(), 0);
  // After a reset the old maximum of 30 percent must be forgotten too, not just the row: the first
  // new value is both last and maximum.
  w->UpdateStats("Door", 10, 100);
  EXPECT_THAT(row(0), ElementsAre("Door", "10.00%", "10.00%"));
  bool unloaded = false;
  w->AfterUnload = [&] { unloaded = true; };
  button(*w, "cmdAction", 0)->click();
  // The queued events are run so that the window can report its unloading and delete itself before
  // both are checked.
  QApplication::processEvents();
  EXPECT_TRUE(unloaded);
  EXPECT_TRUE(w.isNull());
  // Closing keeps the window's place under its own name and the list's layout under the name with
  // "_lv".
  EXPECT_FALSE(configValue(*config, "frmRegionStats").toString().empty());
  EXPECT_THAT(configValue(*config, "frmRegionStats_lv").toString(), HasSubstr("~"));
  EXPECT_TRUE(errors.shown.empty());
}

// --- timelapse ----------------------------------------------------------------------------------

struct TimelapseCase : Host {
  // Opens the dialog through its opener, runs `act` on it, and returns whether a series
  // started.
  bool run(std::function<void(frmTimelapse&)> act) {
    // The opener returns once the dialog is closed, so `act` has to end by closing it; otherwise
    // the call stays in the modal loop.
    WhenShown when("frmTimelapse", [&](QWidget* w) { act(*static_cast<frmTimelapse*>(w)); });
    const bool started = dialogs::RunTimelapse(context());
    // A series that was started is stopped here, so that it does not run on into the checks or the
    // next case.
    app.StopTimeLapse();
    return started;
  }
  static std::vector<std::string> texts(const frmTimelapse::Boxes& b) {
    std::vector<std::string> out;
    for (auto* e : b) out.push_back(e->text().toStdString());
    return out;
  }
};

TEST_F(TimelapseCase, FilledFromTheConfigurationAndStoredBack) {
  setConfig(*config, "TimelapsePeriodStart", Variant("7:5"));
  setConfig(*config, "TimelapseStartTime", Variant("04/30/2026 08:09:10"));
  // 16384 is the bit of chkWebCam and 1 that of chkStopAt, so these two come up ticked. Bits 2 and
  // 4 are clear, and so are the two boxes that go with them.
  setConfig(*config, "TimelapseFlags", Variant(0x8000 | 16384 | 1));
  // The application object gets one bit more, 0x10000, than the configuration. It turns up in the
  // stored value below, which shows that the new flags are built on the application's value and
  // not on the stored one.
  app.TimelapseFlags(0x10000 | 0x8000 | 16384 | 1);
  setConfig(*config, "IncludeCaptureTime", Variant(1));
  const bool started = run([&](frmTimelapse& f) {
    EXPECT_EQ(f.windowTitle(), "Timelapse Settings");
    EXPECT_EQ(f.chkWebCam->text(), "Upload for WebCam?");
    EXPECT_EQ(f.chkLocalWebCam->toolTip(),
              "When in local webcam mode, the image is copied to a local folder instead of FTP'ed.");
    EXPECT_EQ(f.cmdAction[0]->text(), "&Start");
    EXPECT_EQ(f.txtInterval->text(), "300");
    EXPECT_THAT(texts(f.txtPeriodStart), ElementsAre("07", "05"));
    EXPECT_THAT(texts(f.txtPeriodStop), ElementsAre("23", "59"));
    EXPECT_THAT(texts(f.txtStartTime), ElementsAre("04", "30", "2026", "08", "09", "10"));
    EXPECT_TRUE(f.chkWebCam->isChecked() && f.chkLocalWebCam->isEnabled() && f.chkStopAt->isChecked());
    EXPECT_FALSE(f.chkLocalWebCam->isChecked() || f.chkStopAfter->isChecked());
    EXPECT_TRUE(f.chkIncludeCaptureTime->isChecked());
    // Unticking the webcam disables the local mode without unticking it.
    f.chkLocalWebCam->setChecked(true);
    f.chkWebCam->setChecked(false);
    EXPECT_FALSE(f.chkLocalWebCam->isEnabled());
    EXPECT_TRUE(f.chkLocalWebCam->isChecked());
    f.chkStopAfter->setChecked(true);
    f.txtStopAfterPhotos->setText("25");
    f.txtStartTime[1]->setText("31");  // 31 April
    f.cmdAction[0]->click();
  });
  EXPECT_TRUE(started);
  EXPECT_TRUE(errors.shown.empty());
  // Bits 1, 2, 4 and 16384 replaced, 0x8000 kept.
  EXPECT_EQ(configValue(*config, "TimelapseFlags").toI4(), 0x10000 | 0x8000 | 1 | 2 | 4);
  // run() has stopped the series by now, which took 0x8000 out of the application's flags, while
  // the configuration keeps the value stored at the start.
  EXPECT_EQ(app.TimelapseFlags(), 0x10000 | 1 | 2 | 4);  // the series was stopped again
  EXPECT_EQ(configValue(*config, "TimelapseStartTime").toString(), "05/01/2026 08:09:10");
  EXPECT_EQ(app.TimelapseStartTime().days, AutomationDate::fromParts(2026, 5, 1, 8, 9, 10));
  EXPECT_EQ(configValue(*config, "TimelapsePeriodStart").toString(), "07:05");
  // A period has a time but no day. The application object gets it on the current day of the
  // clock, 14 December 2026.
  EXPECT_DOUBLE_EQ(app.TimelapsePeriodStart().days, AutomationDate::fromParts(2026, 12, 14, 7, 5, 0));
  EXPECT_EQ(configValue(*config, "TimelapseStopAfterPhotos").toString(), "25");
  // The configuration keeps the photo count as the text that was typed, while the application
  // object gets it as a number.
  EXPECT_EQ(configValue(*config, "TimelapseStopAfterPhotos").valueType(), VT_BSTR);
  EXPECT_EQ(app.TimelapseStopAfterPhotos(), 25);
  EXPECT_EQ(configValue(*config, "IncludeCaptureTime").toI4(), 1);
  EXPECT_EQ(configValue(*config, "TimelapseInterval").toI4(), 300);
}

TEST_F(TimelapseCase, EveryCaptionFitsInsideItsFrameAndTheButtonsInTheWindow) {
  run([&](frmTimelapse& f) {
    for (QGroupBox* frame : f.findChildren<QGroupBox*>())
      for (QWidget* c : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const std::string what = frame->objectName().toStdString() + "." + c->objectName().toStdString();
        EXPECT_LT(c->geometry().right(), frame->width()) << what;
        if (auto* box = qobject_cast<QCheckBox*>(c)) {
          // The size hint is the width that the box needs for its mark and its whole caption, so a
          // narrower box would cut the text.
          EXPECT_GE(box->width(), box->sizeHint().width()) << what;
        }
      }
    EXPECT_EQ(f.chkIncludeCaptureTime->text(), "Include capture time in timelapse interval?");
    for (QPushButton* b : f.cmdAction) EXPECT_LT(b->geometry().right(), f.width());
    f.cmdAction[1]->click();
  });
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(TimelapseCase, BadStoredPeriodsAreRefusedAndKeepTheBoxes) {
  for (const char* stored : {"24:00", "12:60", "1200", "a:b"}) {
    // The collector runs on through the loop, and the count below is meant for one stored text at
    // a time.
    errors.shown.clear();
    setConfig(*config, "TimelapsePeriodStart", Variant(stored));
    run([&](frmTimelapse& f) {
      // A refused period leaves both boxes empty, and the dialog opens all the same.
      EXPECT_THAT(texts(f.txtPeriodStart), ElementsAre("", "")) << stored;
      f.cmdAction[1]->click();
    });
    ASSERT_EQ(errors.shown.size(), 1u) << stored;
    EXPECT_EQ(errors.shown[0].number, 1021);
    EXPECT_EQ(errors.shown[0].description, std::string("Invalid time '") + stored + "'.");
    // The error source names the procedure that refused the text, which tells a bad stored value
    // from a bad entry in a box.
    EXPECT_THAT(errors.shown[0].source, StartsWith("frmTime.LoadShortTimeFromString!"));
  }
}

TEST_F(TimelapseCase, BoxesAreCheckedAsTheyAreTyped) {
  const bool started = run([&](frmTimelapse& f) {
    // The checks hang on focus changes, and an offscreen window has to be made the active one
    // before it can hold the focus.
    f.activateWindow();
    QApplication::setActiveWindow(&f);
    // 13 in a month box: 1014, the focus stays.
    f.txtStartTime[0]->setFocus();
    f.txtStartTime[0]->clear();
    // Typed key by key, because the check runs when the second digit fills the box, without the
    // box being left. setText would skip that road.
    QTest::keyClicks(f.txtStartTime[0], "13");
    EXPECT_EQ(f.focusWidget(), f.txtStartTime[0]);
    // 2 and leaving the box: "02".
    f.txtStartTime[0]->setText("2");
    leave(f.txtStartTime[0], f.txtStartTime[1]);
    EXPECT_EQ(f.txtStartTime[0]->text(), "02");
    // Four digits in a year box move on to the hour; 99 left becomes 0099.
    f.txtStartTime[2]->setFocus();
    f.txtStartTime[2]->clear();
    QTest::keyClicks(f.txtStartTime[2], "2027");
    EXPECT_EQ(f.focusWidget(), f.txtStartTime[3]);
    f.txtStopTime[2]->setFocus();
    f.txtStopTime[2]->setText("99");
    leave(f.txtStopTime[2], f.txtStopTime[3]);
    EXPECT_EQ(f.txtStopTime[2]->text(), "0099");
    // Intervals 0, -5 and x are refused when the box is left.
    for (const char* bad : {"0", "-5", "x"}) {
      f.txtInterval->setFocus();
      f.txtInterval->setText(bad);
      // The refusal has to bring the focus back to the box, and the three bad values must give
      // three errors.
      leave(f.txtInterval, f.txtStopAfterPhotos);
      EXPECT_EQ(f.focusWidget(), f.txtInterval) << bad;
    }
    // A good interval goes in before Cancel so that leaving the box cannot add another 1004 to the
    // list, which is compared exactly.
    f.txtInterval->setText("600");
    f.cmdAction[1]->click();
  });
  EXPECT_FALSE(started);
  std::vector<std::int32_t> numbers;
  for (auto& e : errors.shown) numbers.push_back(e.number);
  // One error for the month and three for the intervals. Padding "2" and "99" and moving on from
  // the full year box must add none.
  EXPECT_THAT(numbers, ElementsAre(1014, 1004, 1004, 1004));
  EXPECT_EQ(errors.shown[0].description, "Invalid month '13'.");
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmTime.txtStartTime_Validate!"));
  EXPECT_THAT(errors.shown[1].source, StartsWith("frmTimelapse.txtInterval_Validate!frmTimeLapse.txtInterval_Validate"));
}

TEST_F(TimelapseCase, ShortIntervalsAskOnlyWithTheCaptureTimeIncluded) {
  // One way through the Start button: the interval, whether the capture time is included, the
  // answer given, and whether the question came up and the series started.
  struct Case {
    const char* interval;
    bool include;
    int answer;  // 6 Yes, 7 No
    bool asked, started;
  };
  // The limit is 60 seconds: 59 asks and 60 does not. "No" keeps the series from starting. Without
  // the capture time 59 starts unasked, so the answer 7 in the last two rows is never used.
  for (const Case& c : {Case{"59", true, 7, true, false}, Case{"59", true, 6, true, true}, Case{"60", true, 7, false, true},
                        Case{"59", false, 7, false, true}}) {
    int asked = 0;
    // Takes the place of the message box, which would otherwise wait for a user. It counts the
    // questions, so that one asked without need is noticed as well as one left out.
    forms::setMessageBoxHook([&](const QString& text, const QString&, int style) {
      ++asked;
      EXPECT_TRUE(text.startsWith("Warning! Timelapse intervals less than 60 seconds"));
      EXPECT_EQ(style, 4);
      return c.answer;
    });
    const bool started = run([&](frmTimelapse& f) {
      f.txtInterval->setText(c.interval);
      f.chkIncludeCaptureTime->setChecked(c.include);
      f.cmdAction[0]->click();
      // After "No" the dialog is still open with the focus on the interval. Cancel then has to
      // close it, or run() would not return.
      if (f.isVisible()) {
        EXPECT_EQ(f.focusWidget(), f.txtInterval);
        f.cmdAction[1]->click();
      }
    });
    // The hook refers to the counter and the case of this round, so it is removed before they go
    // out of scope.
    forms::setMessageBoxHook({});
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.interval << c.include;
    EXPECT_EQ(started, c.started) << c.interval << c.include << c.answer;
  }
  // The title-bar close is a cancel: nothing stored.
  setConfig(*config, "TimelapseInterval", Variant(300));
  EXPECT_FALSE(run([&](frmTimelapse& f) {
    f.txtInterval->setText("900");
    f.close();
  }));
  EXPECT_EQ(configValue(*config, "TimelapseInterval").toI4(), 300);
}

// --- camera information -------------------------------------------------------------------

TEST_F(Host, CameraInfoFillsAndWritesBackPassingOverUnsupportedValues) {
  // These are the values that the opener should find in the camera and put into the fields.
  cam->values["CameraTimeout"] = 60;
  cam->values["CameraTimeoutHost"] = 300;
  cam->values["LCDBrightness"] = 5;
  // The LCD timeout is not supported either way (the scripted camera refuses it with 2100).
  const bool written = [&] {
    // The filter lives inside the lambda and is therefore removed as soon as the window is closed,
    // before the results are checked.
    WhenShown when("frmViewCameraInfo", [&](QWidget* w) {
      auto& f = *static_cast<frmViewCameraInfo*>(w);
      EXPECT_EQ(f.windowTitle(), "View/Set Camera Info");
      EXPECT_EQ(f.findChild<QLabel*>("lblCameraTimeoutHost")->text(), "Timeout (host):");
      EXPECT_EQ(f.cmdAction[2]->text(), "Sync to PC");
      EXPECT_EQ(f.txtCameraID->text(), "Garden");
      EXPECT_EQ(f.txtCameraTimeout->text(), "60");
      // The refused reading leaves the field empty instead of keeping the window from opening.
      EXPECT_EQ(f.txtCameraTimeoutLCD->text(), "");
      EXPECT_EQ(f.sldrLCDBrightness->value(), 5);
      EXPECT_EQ(f.lblCameraTime->text(), frmViewCameraInfo::GeneralDate(AutomationDate::fromParts(2026, 3, 4, 5, 6, 7)));
      f.txtCameraID->setText("Pond");
      f.txtCameraTimeout->setText("90");
      // A value is typed although the camera does not support it: storing it is refused too, and
      // that must neither stop the other fields nor show an error.
      f.txtCameraTimeoutLCD->setText("30");
      f.sldrLCDBrightness->setValue(7);
      // Enter in a field is "Update".
      f.txtCameraTimeoutHost->setFocus();
      // The line edit passes Return on to the dialog, which presses its default button,
      // cmdAction(0).
      QTest::keyClick(f.txtCameraTimeoutHost, Qt::Key_Return);
    });
    return dialogs::RunCameraInfo(context());
  }();
  EXPECT_TRUE(written);
  EXPECT_TRUE(errors.shown.empty());
  // The identifier goes to two places, the camera and the configuration, and both must have the
  // new one.
  EXPECT_EQ(cam->id, "Pond");
  EXPECT_EQ(configValue(*config, "CameraID").toString(), "Pond");
  EXPECT_EQ(cam->values["CameraTimeout"], 90);
  EXPECT_EQ(cam->values["LCDBrightness"], 7);
}

TEST_F(Host, SyncToPcThenDoneKeepsTheClockAndChangesNothingElse) {
  WhenShown when("frmViewCameraInfo", [&](QWidget* w) {
    auto& f = *static_cast<frmViewCameraInfo*>(w);
    f.txtCameraID->setText("Changed");
    // The clock is set at this click, while the changed identifier waits for a confirmation that
    // the next click declines.
    f.cmdAction[2]->click();
    f.cmdAction[1]->click();
  });
  EXPECT_FALSE(dialogs::RunCameraInfo(context()));
  // The camera got the time of the manual clock unchanged, so exact equality can be asked for.
  EXPECT_EQ(cam->clock, clock.now());
  EXPECT_EQ(cam->id, "Garden");
  // No camera: 1007 and no window.
  cam->cameraStatus = 8;
  EXPECT_FALSE(dialogs::RunCameraInfo(context()));
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 1007);
}

// --- exposure ---------------------------------------------------------------------------------

std::vector<std::string> entries(QComboBox* c) {
  std::vector<std::string> out;
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  return out;
}

TEST_F(Host, ExposureSelectsTheCurrentValuesAndAppliesPastUnsupportedSettings) {
  // Selection goes by the stored number and not by position: 2 is "Medium", which stands third in
  // the sorted list.
  setConfig(*config, "PreviewQuality", Variant(2));
  setConfig(*config, "CaptureQuality", Variant(9));  // no such entry
  cam->values["FlashMode"] = 2;
  cam->values["BurstMaxPics"] = 4;
  cam->values["ExternalFlashMode"] = 1;
  QPointer<frmExposure> w = dialogs::ShowExposure(context());
  EXPECT_EQ(w->windowTitle(), "Exposure Settings");
  EXPECT_EQ(w->findChild<QLabel*>("lblExternalFlashMode")->text(), "External flash:");
  EXPECT_EQ(w->cmdAction[1]->text(), "Preview");
  EXPECT_TRUE(w->cmdAction[1]->isDefault());
  // The camera adds Large, Fine and Medium in that order; the box sorts them by text.
  EXPECT_THAT(entries(w->cmbPreviewQuality), ElementsAre("Fine", "Large", "Medium"));
  EXPECT_EQ(w->cmbPreviewQuality->currentText(), "Medium");
  EXPECT_EQ(w->cmbCaptureQuality->currentIndex(), -1);
  EXPECT_EQ(w->cmbAperture->currentText(), "f2.8");
  EXPECT_EQ(w->cmbShutter->currentText(), "1/125");  // 0.008 s
  EXPECT_EQ(w->cmbProgramMode->currentText(), "Aperture priority");
  EXPECT_EQ(w->cmbFlash->currentText(), "Off");
  EXPECT_EQ(w->txtBurstMaxPics->text(), "4");

  std::vector<std::string> events;
  // Both callbacks write into one list, so the checks cover their order as well as their number.
  w->StatusChanged = [&](std::int32_t n, const std::string& s, bool busy) {
    events.push_back("status " + std::to_string(n) + s + (busy ? " busy" : ""));
  };
  w->ExposureSettingsChanged = [&](bool preview) { events.push_back(preview ? "changed preview" : "changed"); };
  // A setting that the camera does not support is passed over: the settings after it are still
  // applied, and no error is shown.
  cam->failures["ExternalFlashMode(Set)"] = ErrorRecord(2100, "ScriptedCamera", "Not supported by this camera.");
  w->cmbAperture->setCurrentIndex(2);
  w->cmbShutter->setCurrentIndex(-1);  // the camera's shutter is passed
  w->cmbFlash->setCurrentIndex(0);
  w->txtBurstMaxPics->setText("6");
  // Emptied after the opening, which read and filled a good deal, so that it holds just what the
  // click causes.
  cam->log.clear();
  w->cmdAction[0]->click();
  EXPECT_THAT(events, ElementsAre("status 398 busy", "status 399", "changed"));
  EXPECT_TRUE(errors.shown.empty());
  // The chosen f8 has the number 80 and reaches the camera as 8. No shutter is selected, so the
  // camera's own 0.008 s goes along unchanged.
  EXPECT_THAT(cam->log, ::testing::Contains("SetExposureProps=2,8,0.008"));
  EXPECT_EQ(cam->values["FlashMode"], 0);
  EXPECT_EQ(cam->values["BurstMaxPics"], 6);
  EXPECT_EQ(app.PreviewQuality, 2);
  // Reselected from what the camera now reports.
  EXPECT_EQ(w->cmbAperture->currentText(), "f8");
  EXPECT_EQ(w->cmbShutter->currentText(), "1/125");

  // A burst count that is no number stops before the capture mode.
  events.clear();
  w->txtBurstMaxPics->setText("many");
  w->cmbCaptureModes->setCurrentIndex(1);
  cam->log.clear();
  w->cmdAction[1]->click();
  // The second status still arrives after the failure, so the busy state ends, but no change is
  // announced.
  EXPECT_THAT(events, ElementsAre("status 398 busy", "status 399"));
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 13);
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmExposure.cmdAction_Click!frmExposure.ApplyChanges!"));
  // The burst count is stored before the capture mode, so its failure has to leave the newly
  // chosen mode unsent.
  for (const auto& entry : cam->log) EXPECT_THAT(entry, ::testing::Not(StartsWith("CaptureMode(Set)")));

  bool unloaded = false;
  w->Unload = [&] { unloaded = true; };
  w->close();
  QApplication::processEvents();
  EXPECT_TRUE(unloaded);
  EXPECT_FALSE(configValue(*config, "frmExposure").toString().empty());
}

// --- options ---------------------------------------------------------------------------------------

struct OptionsCase : Host {
  void SetUp() override {
    // The base set-up has to run first because it creates the camera whose lists are extended
    // below.
    Host::SetUp();
    snapIns = makeObject<Settings>();
    // "Find" is the beginning of "FindKor", which shows whether names are compared whole. The
    // third snap-in has no name and must be left out of the list.
    for (auto [name, progId] : {std::pair{"Find", "Find.Snap"}, std::pair{"FindKor", "FindKor.Snap"}, std::pair{"", "x"}})
      snapIns->get_Item(Variant(name), Variant(progId))->put_Value(Variant(progId));
    cam->lists["Ports"] = {{"Auto", 0}, {"COM1", 1}, {"USB", 160}};
    cam->lists["Speeds"] = {{"Auto", 0}, {"115200", 5}};
  }
  // Constructs the window directly instead of through its opener. It takes the camera from
  // app.oFWK at this moment, so a test that wants another camera has to set it before calling
  // this.
  std::unique_ptr<frmOptions> open(const std::string& devices = "Cam A|Cam B|") {
    auto f = std::make_unique<frmOptions>(hostErrorObject(), utils(), config, app.oFWK, devices,
                                          ComPtr<_Settings>(snapIns.get()), "/opt/framewick");
    f->ApplyChangesEvent = [this] { ++applied; };
    return f;
  }
  ComPtr<Settings> snapIns;
  int applied = 0;
};

}  // namespace

// The camera fills ports and speeds through the same road as the other lists.
class OptionsCamera : public DialogCamera {};

namespace {

TEST_F(OptionsCase, TextsTabsAndSnapIns) {
  struct PortCamera : DialogCamera {
    // Ports and speeds are not among the lists that DialogCamera fills, so this camera adds them
    // for the one test that looks at both boxes.
    void LoadComboWithPorts(ComPtr<IDispatch>& c) override { fill("Ports", c); }
    void LoadComboWithSpeeds(ComPtr<IDispatch>& c) override { fill("Speeds", c); }
  };
  auto ports = ComPtr<PortCamera>::adopt(new PortCamera());
  ports->lists = cam->lists;
  app.oFWK = ComPtr<FWKCam2::FWK_Camera3>(ports.get());
  // 160 is the number stored with "USB", not its place in the list.
  setConfig(*config, "CommPort", Variant(160));
  setConfig(*config, "DeviceIndex", Variant(5));  // past the list
  auto f = open();
  EXPECT_EQ(f->windowTitle(), "Framewick Settings");
  std::vector<std::string> tabs;
  for (int i = 0; i < f->SSTab1->count(); ++i) tabs.push_back(f->SSTab1->tabText(i).toStdString());
  EXPECT_THAT(tabs, ElementsAre("General", "File Locations", "Download", "Comm", "SnapIns", "WebCam", "Video", "Motion"));
  EXPECT_EQ(f->findChild<QGroupBox*>("Frame9")->title(), "Algorythm Options");
  EXPECT_EQ(f->chkUpdatePreview->toolTip(),
            "Automatically update the camera preview whenever the zoom or focus sliders are changed.");
  EXPECT_EQ(f->cmbPort->toolTip(), "The communications port used to connect to the camera.");
  EXPECT_EQ(f->cmbPort->currentText(), "USB");
  EXPECT_EQ(f->cmbSpeed->currentText(), "Auto");
  EXPECT_THAT(entries(f->cmbVideoDevice), ElementsAre("Cam A", "Cam B"));
  EXPECT_EQ(f->cmbVideoDevice->currentIndex(), -1);
  EXPECT_EQ(f->txtFTPPassword->echoMode(), QLineEdit::Password);
  // ",FindKor" checks FindKor, not Find; the nameless snap-in is not listed.
  ASSERT_EQ(f->lvSnapIns->topLevelItemCount(), 2);
  EXPECT_EQ(f->lvSnapIns->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(f->lvSnapIns->topLevelItem(1)->text(1), "FindKor.Snap");
  EXPECT_EQ(f->lvSnapIns->topLevelItem(1)->checkState(0), Qt::Checked);
  // Algorithm captions and enabled states; the default is adaptive.
  EXPECT_TRUE(f->rbAlgorythm[2]->isChecked());
  // The caption of the threshold follows the algorithm: total pixel change for button 2, colour
  // change for button 0. The number of reference frames can be edited with button 2 but not with
  // button 0.
  EXPECT_EQ(f->lblColorThreshold->text(), "Total pixel change (difference):");
  EXPECT_TRUE(f->txtAdaptiveReferenceFrames->isEnabled());
  f->rbAlgorythm[0]->setChecked(true);
  EXPECT_EQ(f->lblColorThreshold->text(), "Color change (difference):");
  EXPECT_THAT(f->txtColorThreshold->toolTip().toStdString(), StartsWith("When no regions are defined, amount an individual"));
  EXPECT_FALSE(f->txtAdaptiveReferenceFrames->isEnabled() || f->lblAdaptiveReferenceFrames->isEnabled());

  f->lvSnapIns->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  // An emptied target folder is stored as "/", as the check after Apply shows.
  f->txtTargetURL->setText("");
  f->cmbPort->setCurrentIndex(1);
  button(*f, "cmdAction", 1)->click();  // Apply
  EXPECT_EQ(applied, 1);
  // Unticking the one enabled snap-in leaves an empty text, without a comma.
  EXPECT_EQ(configValue(*config, "EnabledSnapIns").toString(), "");
  EXPECT_EQ(configValue(*config, "FTPTargetFolder").toString(), "/");
  EXPECT_EQ(configValue(*config, "CommPort").toI4(), 1);
  // No device was selected because the stored index lies past the list. Applying must then leave
  // the stored 5 alone and not replace it with -1.
  EXPECT_EQ(configValue(*config, "DeviceIndex").toI4(), 5);
  EXPECT_EQ(configValue(*config, "DetectionAlgorythm").toI4(), 0);
  // Cancel after Apply keeps what Apply stored.
  f->txtTargetURL->setText("elsewhere");
  // Cancel drops the edit made since Apply, and the change event is not raised a second time.
  button(*f, "cmdAction", 2)->click();
  EXPECT_EQ(configValue(*config, "FTPTargetFolder").toString(), "/");
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(OptionsCase, EveryTabShowsItsWholeCaptionWhicheverTabIsOpen) {
  auto f = open();
  f->show();
  QApplication::processEvents();
  auto* bar = f->SSTab1->findChild<QTabBar*>();
  ASSERT_TRUE(bar);
  // The opened tab may be drawn differently and shift the others, so the whole bar is measured
  // again for each choice.
  for (int open = 0; open < f->SSTab1->count(); ++open) {
    f->SSTab1->setCurrentIndex(open);
    QApplication::processEvents();
    for (int i = 0; i < bar->count(); ++i) {
      const QRect r = bar->tabRect(i);
      // A tab outside the bar could be reached only by scrolling, and one narrower than its text
      // would show it cut.
      EXPECT_TRUE(bar->rect().contains(r)) << "tab " << i << " with tab " << open << " open";
      EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << "tab " << i;
    }
  }
  EXPECT_TRUE(errors.shown.empty());
}

// Options > Video on a device whose name is a 200-character path: the box is far narrower
// than the path, and the chosen device is read whole as the first line of the box's tool tip,
// above the box's own; the window walk finds no text cut. Another choice takes its place.
TEST_F(OptionsCase, AVideoDeviceWithALongPathIsReadWholeInTheToolTip) {
  std::string path = "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2.4.1:1.0-video-index0";
  while (path.size() < 200) path += "/capture-card-port";
  // The loop adds whole pieces and may overshoot, so the path is cut back to exactly 200
  // characters.
  path.resize(200);
  setConfig(*config, "DeviceIndex", Variant(1));
  auto f = open("Cam A|" + path + "|");
  f->SSTab1->setCurrentIndex(6);
  f->show();
  QApplication::processEvents();
  const QString whole = QString::fromStdString(path);
  const QString tip = "The name of the video capture device used to display the live video feed from the camera video "
                      "out connection.";
  ASSERT_EQ(f->cmbVideoDevice->currentText(), whole);
  // Confirms that the box really is too narrow, less than half the text's width; otherwise the
  // tool tip would have nothing to make up for.
  EXPECT_LT(f->cmbVideoDevice->width(), f->cmbVideoDevice->fontMetrics().horizontalAdvance(whole) / 2);
  EXPECT_EQ(f->cmbVideoDevice->toolTip(), whole + "\n" + tip);
  // Each text that the window walk reports as cut becomes a failure of its own, naming the
  // control.
  for (const auto& cut : zel::forms::cutTexts(f.get()))
    ADD_FAILURE() << cut.control.toStdString() << " " << cut.kind.toStdString() << " " << cut.text.toStdString();
  f->cmbVideoDevice->setCurrentIndex(0);
  EXPECT_EQ(f->cmbVideoDevice->toolTip(), "Cam A\n" + tip);
  f->cmbVideoDevice->setCurrentIndex(-1);
  // With no device chosen the tip must be the box's own alone, without an empty first line.
  EXPECT_EQ(f->cmbVideoDevice->toolTip(), tip);
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(OptionsCase, PortsAndSpeedsOfTheUsbModule) {
  // The real USB camera module, created by its ProgID: its port and speed lists have the
  // one entry "N/A", chosen by the default 0.
  ComPtr<FWKCam2::FWK_Camera3> module = ComRuntime::CreateObjectAs<FWKCam2::FWK_Camera3>("KorV331.CBase");
  // Stops here when the module cannot be created, since the rest would only report what follows
  // from that.
  ASSERT_TRUE(module);
  frmOptions f(hostErrorObject(), utils(), config, module, "", ComPtr<_Settings>(snapIns.get()), "/opt/framewick");
  EXPECT_THAT(entries(f.cmbPort), ElementsAre("N/A"));
  EXPECT_THAT(entries(f.cmbSpeed), ElementsAre("N/A"));
  EXPECT_EQ(f.cmbPort->currentText(), "N/A");
  EXPECT_EQ(f.cmbSpeed->currentIndex(), 0);
  // Without a camera module the lists stay empty and the window still opens.
  frmOptions none(hostErrorObject(), utils(), config, nullptr, "", ComPtr<_Settings>(snapIns.get()), "/opt/framewick");
  EXPECT_EQ(none.cmbPort->count(), 0);
  ASSERT_EQ(errors.shown.size(), 2u);
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmOptions.Form_Load!"));
  // The two errors do not end the loading: the target folder still comes from the configuration.
  EXPECT_EQ(none.txtTargetURL->text(), "www/images");
}

TEST_F(OptionsCase, LcdVideoOnOpensWithoutTheWarning) {
  MessageBoxes boxes;
  setConfig(*config, "EnableLCDVideo", Variant(1));
  setConfig(*config, "AutoUpdatePreview", Variant(1));
  auto f = open();
  EXPECT_TRUE(boxes.shown.empty());
  // The two settings exclude each other. LCD video wins on opening: the automatic update is
  // unticked and locked although it is stored as 1, and Apply then stores 0.
  EXPECT_FALSE(f->chkUpdatePreview->isChecked());
  EXPECT_FALSE(f->chkUpdatePreview->isEnabled());
  EXPECT_TRUE(f->txtLCDVideoFrameRate->isEnabled());
  // A backslash at the end counts as the end of a folder too, so no slash is added when it is
  // stored.
  f->txtTargetURL->setText("www\\images\\");
  button(*f, "cmdAction", 1)->click();
  EXPECT_EQ(configValue(*config, "AutoUpdatePreview").toI4(), 0);
  EXPECT_EQ(configValue(*config, "FTPTargetFolder").toString(), "www\\images\\");
  // Switching it off and on again warns once.
  f->chkLCDVideo->setChecked(false);
  EXPECT_TRUE(f->chkUpdatePreview->isEnabled());
  EXPECT_FALSE(f->txtLCDVideoFrameRate->isEnabled() || f->lblLCDVideoFrameRate->isEnabled());
  f->chkLCDVideo->setChecked(true);
  // The warning belongs to the user's own tick. Setting the box from the configuration on opening
  // gave none, and neither did unticking it.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].text.startsWith("Warning!  LCD Video is highly resource intensive"));
  EXPECT_EQ(boxes.shown[0].style, 48);
}

TEST_F(OptionsCase, TheDefaultTargetFolderGetsASlashAndTheWorkFolderItsTokens) {
  auto f = open("");
  EXPECT_EQ(f->cmbVideoDevice->count(), 0);
  EXPECT_EQ(f->txtTargetURL->text(), "www/images");
  f->show();
  f->activateWindow();
  QApplication::setActiveWindow(f.get());
  f->txtDir[0]->setFocus();
  // Leaving a folder box replaces the token with the program folder and adds the missing slash at
  // the end.
  f->txtDir[0]->setText("$(AppPath)/work");
  leave(f->txtDir[0], f->txtDir[2]);
  EXPECT_EQ(f->txtDir[0]->text(), "/opt/framewick/work/");
  f->txtDir[3]->setFocus();
  // This box holds a file and not a folder: the token is replaced and the backslash turned round,
  // but no slash is added at the end.
  f->txtDir[3]->setText("$(AppPath)\\motion.rgn");
  leave(f->txtDir[3], f->Text3);
  EXPECT_EQ(f->txtDir[3]->text(), "/opt/framewick/motion.rgn");
  // Browsing the region file: the chosen path replaces the text; a cancel keeps it.
  int flags = 0;
  QString filter;
  // Answers in place of the file dialog and notes which filter and flags the window asked for.
  forms::setFileOpenHook([&](const QString&, const QString& fl, int fg, const QString&) {
    filter = fl, flags = fg;
    return QString("/data/zones.rgn");
  });
  button(*f, "cmdFileOpen", 3)->click();
  EXPECT_EQ(f->txtDir[3]->text(), "/data/zones.rgn");
  EXPECT_EQ(flags, 0x80000);
  EXPECT_EQ(filter, "Detection Region files (*.rgn)|*.rgn|All files (*.*)|*.*");
  forms::setFileOpenHook([&](const QString&, const QString&, int fg, const QString&) {
    flags = fg;
    // An empty path is what a cancelled dialog returns.
    return QString();
  });
  button(*f, "cmdFileOpen", 2)->click();
  // Box 2 asks with the bit 0x1000 that the region file's dialog leaves out.
  EXPECT_EQ(flags, 0x81000);
  EXPECT_EQ(f->txtDir[2]->text(), "");
  forms::setFileOpenHook({});
  button(*f, "cmdAction", 0)->click();  // OK
  // The box was never left after opening, so the missing slash is added when the settings are
  // stored.
  EXPECT_EQ(configValue(*config, "FTPTargetFolder").toString(), "www/images/");
  EXPECT_EQ(configValue(*config, "DetectionRegionFile").toString(), "/data/zones.rgn");
  EXPECT_EQ(applied, 1);
  EXPECT_FALSE(f->isVisible());
}

TEST_F(OptionsCase, ThePasswordIsMaskedAndReachesNoTranscriptNorErrorText) {
  QTemporaryDir dir;
  const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
  {
    // The block closes the file, so the script is complete on disk before ScriptedAnswers is given
    // its path.
    QFile s(script);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    QTextStream(&s) << "frmOptions tab:SSTab1=5 set:txtFTPPassword=Sesame-4711 click:cmdAction(0)\n";
  }
  forms::ScriptedAnswers answers(script, transcript);
  // The script works through the application's events: it picks the WebCam tab, fills in the
  // password and clicks OK, which ends the modal call below.
  qApp->installEventFilter(&answers);
  // Storing the port fails: the error shown names no password.
  setConfig(*config, "FTPPassword", Variant("old"));
  cam->failures.clear();
  std::vector<ErrorRecord> none;
  const bool applied = dialogs::RunOptions(context(), ComPtr<_Settings>(snapIns.get()), "Cam A|", [&] {});
  qApp->removeEventFilter(&answers);
  EXPECT_TRUE(applied);
  EXPECT_EQ(configValue(*config, "FTPPassword").toString(), "Sesame-4711");
  QFile t(transcript);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(t.readAll());
  // Shows that the transcript was written and mentions this window. An empty file would pass the
  // next check without proving anything.
  EXPECT_TRUE(text.contains("frmOptions:"));
  EXPECT_FALSE(text.contains("Sesame"));
  for (const auto& e : errors.shown) EXPECT_THAT(e.description, ::testing::Not(HasSubstr("Sesame")));
}

// --- file naming -----------------------------------------------------------------------------------

TEST_F(Host, NamingRefusesAMaskWithoutDigitPlacesAndKeepsTheEdits) {
  // With name generation on, the mask is checked on applying; the later part of the test switches
  // it off to get the same mask through.
  setConfig(*config, "GenerateFileNames", Variant(1));
  setConfig(*config, "DownloadAfterCapture", Variant(0));
  setConfig(*config, "DisplayAfterCapture", Variant(1));
  QPointer<frmNameOptions> w = dialogs::ShowNameOptions(context());
  EXPECT_EQ(w->windowTitle(), "ZEL Framewick - File Naming Options");
  EXPECT_EQ(w->findChild<QGroupBox*>("Frame1")->title(), "File naming options");
  EXPECT_EQ(w->lblFilePrefix->text(), "File name mask:");
  // Download off: display and delete unchecked and disabled.
  EXPECT_FALSE(w->chkDisplayAfterCapture->isChecked() || w->chkDisplayAfterCapture->isEnabled());
  EXPECT_FALSE(w->chkDeleteAfterCapture->isEnabled());
  // Turning the download on unlocks the display box but does not bring back the tick stored in the
  // configuration.
  w->chkDownloadAfterCapture->setChecked(true);
  EXPECT_TRUE(w->chkDisplayAfterCapture->isEnabled());
  EXPECT_FALSE(w->chkDisplayAfterCapture->isChecked());
  EXPECT_TRUE(w->txtFilePrefix->isEnabled());

  int applied = 0;
  w->ApplyChangesEvent = [&] { ++applied; };
  const std::string before = configValue(*config, "FilePrefix").toString();
  // The first mask has no digit at all. The second has one inside the quotes, where it is plain
  // text and not a place for the number.
  for (const char* mask : {"\"ZEL\"", "\"ZEL0\""}) {
    errors.shown.clear();
    w->txtFilePrefix->setText(mask);
    button(*w, "cmdAction", 0)->click();  // OK keeps the window after the refusal
    ASSERT_EQ(errors.shown.size(), 1u) << mask;
    EXPECT_EQ(errors.shown[0].number, 1034);
    EXPECT_THAT(errors.shown[0].source, StartsWith("frmNameOptions.ApplyChanges!"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->txtFilePrefix->text(), mask);
    EXPECT_EQ(configValue(*config, "FilePrefix").toString(), before);
    // The download box is ticked by now, yet the stored value is still 0: a refused mask keeps the
    // other edits from being stored as well.
    EXPECT_EQ(configValue(*config, "DownloadAfterCapture").toI4(), 0);
  }
  EXPECT_EQ(applied, 0);
  // With name generation off, the same mask is stored; the prefix controls are disabled
  // whatever the unique-prefix box shows.
  w->chkGeneratePrefix->setChecked(true);
  w->chkGenerateFileNames->setChecked(false);
  for (QWidget* c : std::initializer_list<QWidget*>{w->chkGeneratePrefix, w->lblFilePrefix, w->txtFilePrefix,
                                                     w->lblStartingNumber, w->txtStartingNumber})
    EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
  // This is Apply: it stores the mask refused before and leaves the window open for the next
  // click.
  button(*w, "cmdAction", 1)->click();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(configValue(*config, "FilePrefix").toString(), "\"ZEL0\"");
  EXPECT_EQ(configValue(*config, "DownloadAfterCapture").toI4(), 1);
  EXPECT_EQ(configValue(*config, "GenerateFileNames").toI4(), 0);
  button(*w, "cmdAction", 2)->click();
  // Gives the closed window the chance to delete itself before the pointer is checked.
  QApplication::processEvents();
  EXPECT_TRUE(w.isNull());
}

TEST_F(Host, NamingDownloadFolderGetsItsSlashAndTokens) {
  QPointer<frmNameOptions> w = dialogs::ShowNameOptions(context());
  w->activateWindow();
  QApplication::setActiveWindow(w);
  w->txtDir0->setFocus();
  w->txtDir0->setText("$(AppPath)/pictures");
  leave(w->txtDir0, w->chkDownloadAfterCapture);
  // The token is replaced and the closing slash added, as in the folder boxes of the options
  // window.
  EXPECT_EQ(w->txtDir0->text(), "/opt/framewick/pictures/");
  // The folder dialog has to start from the folder now in the box, already with its token
  // replaced.
  forms::setFolderHook([](const QString& title, const QString& start) {
    EXPECT_EQ(title, "Select target directory:");
    EXPECT_EQ(start, "/opt/framewick/pictures/");
    return QString("/srv/shots");
  });
  button(*w, "cmdFileOpen", 0)->click();
  forms::setFolderHook({});
  // A folder that was picked gets its closing slash just like one that was typed.
  EXPECT_EQ(w->txtDir0->text(), "/srv/shots/");
  w->close();
}

// --- saved configurations -------------------------------------------------------------------------

struct SavedCase : Host {
  void SetUp() override {
    Host::SetUp();
    // The tests of one run share a registry, so the counter gives each its own key and none sees
    // the configurations another has left behind.
    configsKey = "SOFTWARE\\Vellmar\\FramewickTest" + std::to_string(++counter) + "\\Configs";
    main = makeObject<Settings>();
    main->get_Item(Variant("CurrentConfiguration"), Variant("Default"));
    // Two configurations: Default in use, Night with a scan list.
    RegKey k;
    // A configuration is listed through a value under the Configs key, and its settings lie in a
    // subkey of the same name. "Default" has just the value here, which is enough for it to be
    // listed.
    k.Create(HKEY_LOCAL_MACHINE, configsKey);
    k.SetString("Default", "Default");
    k.SetString("Night", "Night");
    RegKey night;
    night.Create(HKEY_LOCAL_MACHINE, configsKey + "\\Night");
    night.SetString("CameraType", "");
    night.SetString("FilePrefix", "NIGHT");
    RegKey res;
    res.Create(HKEY_LOCAL_MACHINE, configsKey + "\\Night\\Res");
    res.SetString("1", "Large");
  }
  std::unique_ptr<frmSavedSettings> open() {
    auto f = std::make_unique<frmSavedSettings>(hostErrorObject(), utils(), app, config, ComPtr<_Settings>(main.get()),
                                                [this] { ++exposures; });
    // The key is changed after the constructor has run, so the list has to be loaded again from
    // the new place.
    f->ConfigsKey = configsKey;
    f->LoadLB();
    return f;
  }
  // The empty name stands for the Configs key itself. Open returns 0 on success.
  bool exists(const std::string& sub) {
    RegKey k;
    return k.Open(HKEY_LOCAL_MACHINE, configsKey + (sub.empty() ? "" : "\\" + sub)) == 0;
  }
  // Returns an empty text both for an empty value and for a missing one; where the difference
  // matters, the tests use exists() or read the key themselves.
  std::string value(const std::string& sub, const std::string& name) {
    RegKey k;
    std::string out;
    if (k.Open(HKEY_LOCAL_MACHINE, configsKey + "\\" + sub) == 0) k.GetString(name, out);
    return out;
  }
  static inline int counter = 0;
  std::string configsKey;
  ComPtr<Settings> main;
  int exposures = 0;
};

std::vector<std::string> items(QListWidget* l) {
  std::vector<std::string> out;
  for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
  return out;
}

TEST_F(SavedCase, ListButtonsAndSaving) {
  auto f = open();
  EXPECT_EQ(f->windowTitle(), "Saved Configurations");
  EXPECT_EQ(f->cmdAction[0]->text(), "Load");
  EXPECT_THAT(items(f->lst), ElementsAre("Default", "Night"));
  // Loading and deleting need a selected entry and start out disabled; the other two buttons do
  // not.
  EXPECT_FALSE(f->cmdAction[0]->isEnabled() || f->cmdAction[2]->isEnabled());
  EXPECT_TRUE(f->cmdAction[1]->isEnabled() && f->cmdAction[3]->isEnabled());
  f->lst->setCurrentRow(1);
  EXPECT_TRUE(f->cmdAction[0]->isEnabled() && f->cmdAction[2]->isEnabled());

  // Saving under an existing name adds only what it lacks; under a new one everything, no
  // scan lists; a name that is no key name is refused.
  setConfig(*config, "FilePrefix", Variant("DAY"));
  // Four answers to the question for a name: one that exists, a new one, one with a backslash, and
  // the empty text that a cancelled question gives.
  for (const char* name : {"Night", "Morning", "a\\b", ""}) {
    forms::setInputBoxHook([&](const QString& prompt, const QString&, const QString&) {
      EXPECT_EQ(prompt, "Configuration Name:");
      return QString(name);
    });
    f->cmdAction[1]->click();
  }
  forms::setInputBoxHook({});
  // The value in use is "DAY", but "Night" has its own and keeps it. Its empty camera type counts
  // as present and stays empty, while the missing working folder is added.
  EXPECT_EQ(value("Night", "FilePrefix"), "NIGHT");
  EXPECT_EQ(value("Night", "CameraType"), "");
  EXPECT_FALSE(value("Night", "WorkDir").empty());
  EXPECT_EQ(value("Morning", "FilePrefix"), "DAY");
  RegKey k;
  ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, configsKey), 0);
  std::string data;
  EXPECT_EQ(k.GetString("Morning", data), 0);
  // The value under the Configs key is what puts the new configuration in the list, and it holds
  // the name itself.
  EXPECT_EQ(data, "Morning");
  EXPECT_FALSE(exists("Morning\\Res"));
  EXPECT_THAT(items(f->lst), ElementsAre("Default", "Night", "Morning"));
  // Just the name with the backslash is an error. The empty answer saves nothing and says nothing.
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 1012);
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmSavedSettings.cmdAction_Click!"));
  EXPECT_TRUE(f->cmdAction[1]->isEnabled());
}

TEST_F(SavedCase, DeletingRemovesScanListsAndRefusesTheConfigurationInUse) {
  auto f = open();
  f->lst->setCurrentRow(0);  // Default, in use
  f->cmdAction[2]->click();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 1040);
  EXPECT_EQ(errors.shown[0].description, "The configuration 'Default' is in use and cannot be deleted.  Load another configuration first.");
  EXPECT_THAT(items(f->lst), ElementsAre("Default", "Night"));
  f->lst->setCurrentRow(1);
  f->cmdAction[2]->click();
  // Still the one error from the first attempt, so this deletion went through.
  EXPECT_EQ(errors.shown.size(), 1u);
  EXPECT_FALSE(exists("Night"));
  RegKey k;
  ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, configsKey), 0);
  std::string data;
  // The list entry has to go along with the subkey; a value left behind would keep listing a
  // configuration without settings.
  EXPECT_NE(k.GetString("Night", data), 0);
  EXPECT_THAT(items(f->lst), ElementsAre("Default"));
}

TEST_F(SavedCase, ARefusedDeletionKeepsTheEntry) {
  // A read-only subkey makes the deletion fail below the configuration's own key, the case in
  // which a half-done deletion would show.
  ASSERT_EQ(Registry::Default()->SetReadOnly(HKEY_LOCAL_MACHINE, configsKey + "\\Night\\Res", true), 0);
  auto f = open();
  f->lst->setCurrentRow(1);
  f->cmdAction[2]->click();
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 5);
  EXPECT_EQ(errors.shown[0].description, "The configuration 'Night' cannot be deleted.");
  EXPECT_THAT(items(f->lst), ElementsAre("Default", "Night"));
  EXPECT_TRUE(exists("Night"));
  RegKey k;
  ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, configsKey), 0);
  std::string data;
  // The list value is still there as well, so the configuration stays both listed and present
  // after the refusal.
  EXPECT_EQ(k.GetString("Night", data), 0);
  // Lifts the protection again so that the key does not stay read-only for the rest of the run.
  Registry::Default()->SetReadOnly(HKEY_LOCAL_MACHINE, configsKey + "\\Night\\Res", false);
}

TEST_F(SavedCase, LoadingSwitchesTheConfigurationAndTheCameraModel) {
  {
    RegKey models;
    models.Create(HKEY_LOCAL_MACHINE, app.ModelsKey);
    // The ProgID names no module, so the switch fails at its last step. That lets the test see how
    // far it got before the failure.
    models.SetString("HalvikZ", "No.Such.Module");
    RegKey night;
    night.Open(HKEY_LOCAL_MACHINE, configsKey + "\\Night", KEY_ALL_ACCESS);
    night.SetString("CameraType", "HalvikZ");
  }
  auto f = open();
  f->lst->setCurrentRow(1);
  f->cmdAction[0]->click();
  // The new configuration and its name are in force; the old module is shut down and the
  // camera model switched (its module cannot be made here, which is shown).
  EXPECT_EQ(configValue(*config, "FilePrefix").toString(), "NIGHT");
  EXPECT_EQ(configValue(*main, "CurrentConfiguration").toString(), "Night");
  // The fixture holds its own pointer to the first camera, so the log can still be read after the
  // application object has dropped it.
  EXPECT_THAT(cam->log, ::testing::Contains("Shutdown"));
  EXPECT_EQ(app.CameraType, "HalvikZ");
  ASSERT_FALSE(errors.shown.empty());
  EXPECT_THAT(errors.shown[0].source, StartsWith("frmSavedSettings.cmdAction_Click!"));
  // The window must stay usable after the failed switch, so that the user can still close it.
  EXPECT_TRUE(f->cmdAction[3]->isEnabled());
  f->cmdAction[3]->click();
  // The window's rectangle went into the loaded configuration.
  EXPECT_FALSE(configValue(*config, "frmSavedSettings").toString().empty());
}

TEST_F(SavedCase, AnEmptyCameraTypeKeepsTheCamera) {
  auto f = open();
  f->lst->setCurrentRow(1);  // Night has no camera type
  f->cmdAction[0]->click();
  // The empty camera type is refused with 1010 before the running camera is touched: it is neither
  // shut down nor released, and the callback for the exposure window is not called.
  ASSERT_EQ(errors.shown.size(), 1u);
  EXPECT_EQ(errors.shown[0].number, 1010);
  EXPECT_TRUE(app.oFWK);
  EXPECT_THAT(cam->log, ::testing::Not(::testing::Contains("Shutdown")));
  EXPECT_EQ(exposures, 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Framewick");
  // A registry of this run's own, copied from the build's test registry.
  std::string registry;
  // Without this variable no copy is made, and the run works with whatever registry the
  // environment already names.
  if (const char* shared = std::getenv("ZEL_TEST_REGISTRY")) {
    registry = (fs::temp_directory_path() / ("framewick-settings-" + std::to_string(::getpid()) + ".db")).string();
    // The copy and its environment variable have to be in place before the first test opens the
    // registry.
    fs::copy_file(shared, registry, fs::copy_options::overwrite_existing);
    ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  // An empty path means that no copy was made, so nothing is removed that this run did not create.
  if (!registry.empty())
    zel::Registry::RemoveWithJournals(registry);
  return rc;
}
