/*
 * Moves settings between the dialogs, the application object and the configuration. A modal window
 * lives on the stack: its boxes are filled, exec() blocks, and the boxes are read afterwards while
 * the object still exists. Write-backs run inside runHandler, which shows an error and lets the
 * function go on to its return, so the timelapse and camera results start as false and turn true
 * only in the last step. Modeless windows are allocated, shown and handed back without waiting.
 */
#include "HostDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

#include "CApplication.h"
#include "DialogSupport.h"
#include "CMiscUtils.h"
#include "CUserErr.h"
#include "WindowHandlers.h"
#include "automation/AutomationDate.h"
#include "frmExposure.h"
#include "frmNameOptions.h"
#include "frmOptions.h"
#include "frmRegionStats.h"
#include "frmSavedSettings.h"
#include "frmTimelapse.h"
#include "frmViewCameraInfo.h"
#include "settings/_Settings.h"

namespace zel::dialogs {

namespace {

constexpr std::int32_t kNotSupported = 2100;
constexpr std::int32_t kNotFound = 8;
constexpr std::int32_t kFlagStopAt = 1, kFlagStopAfter = 2, kFlagLocalWebCam = 4, kFlagWebCam = 16384;

Clock& clockOf(const HostContext& host) { return host.clock ? *host.clock : Clock::current(); }

Variant value(_Settings& c, const char* key, const Variant& def) { return c.get_Item(Variant(key), def)->get_Value(); }
// The value doubles as the default for get_Item, but an entry that already exists keeps its old
// value, so put_Value has to follow.
void store(_Settings& c, const char* key, const Variant& v) { c.get_Item(Variant(key), v)->put_Value(v); }

// Passes over a setting the camera does not support.
template <class F>
void unlessNotSupported(F&& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    // Any other error goes on to the enclosing runHandler and ends the whole exchange, not just
    // this one setting.
    if (e.number() != kNotSupported) throw;
  }
}

}  // namespace

// Works in three stages: fill the boxes, wait in exec(), then check and store in one handler. That
// handler is left early on cancel or bad input, and in those cases the result stays false.
bool RunTimelapse(const HostContext& host) {
  frmTimelapse f(host.err, host.owner, clockOf(host));
  _Settings& c = *host.oConfig;
  // Each filling step shows its own failure; the dialog still opens with what it holds.
  auto fillStep = [&](auto&& fn) { runHandler(host.err, "frmMain.TimeLapse", fn); };
  fillStep([&] { f.txtInterval->setText(QString::fromStdString(value(c, "TimelapseInterval", Variant(300)).toString())); });
  fillStep([&] {
    f.txtStopAfterPhotos->setText(QString::fromStdString(value(c, "TimelapseStopAfterPhotos", Variant(0)).toString()));
  });
  f.LoadShortTimeFromString(f.txtPeriodStart, value(c, "TimelapsePeriodStart", Variant("00:00")).toString());
  f.LoadShortTimeFromString(f.txtPeriodStop, value(c, "TimelapsePeriodStop", Variant("23:59")).toString());
  // Start and stop time each get a fill step of their own, so an unreadable stored start time does
  // not keep the stop time from being filled.
  for (const auto& entry : {std::pair{"TimelapseStartTime", &f.txtStartTime}, std::pair{"TimelapseStopTime", &f.txtStopTime}}) {
    const char* key = entry.first;
    auto* boxes = entry.second;
    fillStep([&] {
      const auto d = settingstexts::StoredDate(value(c, key, Variant("")).toString());
      // StoredDate only returns an error number, so it is turned into an exception here for the
      // fill step to show; the boxes are then left as they were.
      if (d.error) throw ErrorRecord::typeMismatch();
      f.LoadTime(*boxes, Date{d.days});
    });
  }
  fillStep([&] {
    const std::int32_t flags = value(c, "TimelapseFlags", Variant(0)).toI4();
    // Each box shows one bit: flags 16386 (16384 + 2) ticks chkWebCam and chkStopAfter and enables
    // chkLocalWebCam, but leaves the latter unticked.
    f.chkWebCam->setChecked(flags & kFlagWebCam);
    f.chkLocalWebCam->setEnabled(flags & kFlagWebCam);
    // The state is set even when the box is disabled. The write-back looks at isChecked() alone,
    // so bit 4 can be kept while bit 16384 is clear.
    f.chkLocalWebCam->setChecked(flags & kFlagLocalWebCam);
    f.chkStopAfter->setChecked(flags & kFlagStopAfter);
    f.chkStopAt->setChecked(flags & kFlagStopAt);
  });
  fillStep([&] { f.chkIncludeCaptureTime->setChecked(value(c, "IncludeCaptureTime", Variant(0)).toBool()); });

  f.exec();
  bool started = false;
  runHandler(host.err, "frmMain.TimeLapse", [&] {
    CApplication& app = host.app;
    // Cancelling acts on the series as well as the dialog, and it leaves before any box is
    // converted, so bad text does not matter here.
    if (f.boolCancel) {
      app.StopTimeLapse();
      return;
    }
    // Every value is converted before anything is stored, so a bad box stores nothing.
    const std::int32_t interval = Variant(f.txtInterval->text().toStdString()).toI4();
    const std::int32_t photos = Variant(f.txtStopAfterPhotos->text().toStdString()).toI4();
    const auto checkBoxes = [&](const frmTimelapse::Boxes& boxes) {
      std::array<std::string, 6> parts;
      for (int i = 0; i < 6; ++i) parts[i] = boxes[i]->text().toStdString();
      return settingstexts::DateFromBoxes(parts).error == 0;
    };
    const auto checkShort = [&](const frmTimelapse::Boxes& boxes) {
      // Joining the boxes with ":" lets ParseShortTime check both at once. A colon typed into a
      // box is refused too: "7" and "5:0" become "7:5:0", which has two colons.
      return settingstexts::ParseShortTime(boxes[0]->text().toStdString() + ":" + boxes[1]->text().toStdString()).error == 0;
    };
    // The check comes first because UnloadTime reports a bad date by itself; its result is dropped
    // here, and the return is what keeps that date from being stored.
    if (!checkBoxes(f.txtStartTime)) {
      f.UnloadTime(f.txtStartTime);  // shows why
      return;
    }
    if (!checkBoxes(f.txtStopTime)) {
      f.UnloadTime(f.txtStopTime);
      return;
    }
    for (auto* boxes : {&f.txtPeriodStart, &f.txtPeriodStop})
      if (!checkShort(*boxes)) {
        // Raise leaves the handler, so the period times below are only unloaded once both pairs
        // have passed.
        host.err.Raise(1021, "", "", "", 0, messageData(f.UnloadShortTimeAsString(*boxes)));
      }
    const Date periodStart = f.UnloadShortTime(f.txtPeriodStart);
    const Date periodStop = f.UnloadShortTime(f.txtPeriodStop);
    const Date start = f.UnloadTime(f.txtStartTime), stop = f.UnloadTime(f.txtStopTime);

    // Only the four bits this dialog edits are cleared; others in the application object survive.
    // With 16392 (16384 + 8) and just the two stop boxes ticked, 8 remains and the result is 8 + 2
    // + 1 = 11.
    std::int32_t flags = app.TimelapseFlags() & ~(kFlagWebCam | kFlagStopAfter | kFlagStopAt | kFlagLocalWebCam);
    if (f.chkWebCam->isChecked()) flags |= kFlagWebCam;
    if (f.chkStopAfter->isChecked()) flags |= kFlagStopAfter;
    if (f.chkStopAt->isChecked()) flags |= kFlagStopAt;
    if (f.chkLocalWebCam->isChecked()) flags |= kFlagLocalWebCam;
    app.TimelapseFlags(flags);
    store(c, "TimelapseFlags", Variant(flags));
    app.TimelapseInterval(interval);
    store(c, "TimelapseInterval", Variant(interval));
    app.TimelapsePeriodStart(periodStart);
    store(c, "TimelapsePeriodStart", Variant(f.UnloadShortTimeAsString(f.txtPeriodStart)));
    app.TimelapsePeriodStop(periodStop);
    store(c, "TimelapsePeriodStop", Variant(f.UnloadShortTimeAsString(f.txtPeriodStop)));
    app.TimelapseStartTime(start);
    // Stored as text in the form that StoredDate parses when the dialog is next filled; the
    // application object gets the date itself.
    store(c, "TimelapseStartTime", Variant(AutomationDate::formatDateTime(start.days)));
    app.TimelapseStopTime(stop);
    store(c, "TimelapseStopTime", Variant(AutomationDate::formatDateTime(stop.days)));
    app.TimelapseStopAfterPhotos(photos);
    // The configuration keeps the text as typed, while the application object has received the
    // converted integer.
    store(c, "TimelapseStopAfterPhotos", Variant(f.txtStopAfterPhotos->text().toStdString()));
    app.IncludeCaptureTime(f.chkIncludeCaptureTime->isChecked());
    store(c, "IncludeCaptureTime", Variant(std::int32_t{f.chkIncludeCaptureTime->isChecked() ? 1 : 0}));
    // Comes after all the setters, so the series starts with the new values; started is set last,
    // so a failure in any step above returns false.
    app.StartTimeLapse();
    started = true;
  });
  return started;
}

bool RunCameraInfo(const HostContext& host) {
  bool written = false;
  runHandler(host.err, "frmMain.mnuView_Click", [&] {
    CApplication& app = host.app;
    // Raise ends the handler before the window is built, so nothing is read from the camera.
    if (app.CameraStatus() == kNotFound) host.err.Raise(1007, "");
    frmViewCameraInfo f(host.err, app, host.owner, clockOf(host));
    // Each property is read under its own guard, so one the camera lacks leaves its field
    // untouched and the next ones are still read.
    unlessNotSupported([&] { f.txtCameraID->setText(QString::fromStdString(app.CameraID())); });
    unlessNotSupported([&] { f.txtCameraTimeout->setText(QString::number(app.CameraTimeout())); });
    unlessNotSupported([&] { f.txtCameraTimeoutHost->setText(QString::number(app.CameraTimeoutHost())); });
    unlessNotSupported([&] { f.txtCameraTimeoutLCD->setText(QString::number(app.CameraTimeoutLCD())); });
    unlessNotSupported([&] { f.sldrLCDBrightness->setValue(app.LCDBrightness()); });
    f.exec();
    if (f.Cancel) return;
    const std::string id = f.txtCameraID->text().toStdString();
    unlessNotSupported([&] { app.CameraID(id); });
    // Sits outside the guard on purpose of order: the configuration gets the ID even when the
    // camera answers 2100 to it.
    store(*host.oConfig, "CameraID", Variant(id));
    unlessNotSupported([&] { app.CameraTimeout(Variant(f.txtCameraTimeout->text().toStdString()).toI4()); });
    unlessNotSupported([&] { app.CameraTimeoutHost(Variant(f.txtCameraTimeoutHost->text().toStdString()).toI4()); });
    unlessNotSupported([&] { app.CameraTimeoutLCD(Variant(f.txtCameraTimeoutLCD->text().toStdString()).toI4()); });
    unlessNotSupported([&] { app.LCDBrightness(f.sldrLCDBrightness->value()); });
    // A setting skipped with 2100 still counts as written back; any other error has left the
    // handler before this point.
    written = true;
  });
  return written;
}

frmExposure* ShowExposure(const HostContext& host) {
  // show() returns at once, so the window has to outlive this call and cannot be a local like the
  // modal ones.
  auto* f = new frmExposure(host.err, host.utils, host.app, host.oConfig, host.owner);
  f->show();
  return f;
}

frmRegionStats* ShowRegionStats(const HostContext& host) {
  auto* f = new frmRegionStats(host.err, host.utils, host.oConfig, host.owner);
  f->show();
  return f;
}

frmNameOptions* ShowNameOptions(const HostContext& host) {
  auto* f = new frmNameOptions(host.err, host.utils, host.oConfig, host.appPath, host.owner);
  f->show();
  return f;
}

bool RunOptions(const HostContext& host, ComPtr<_Settings> oSnapInList, const std::string& strVideoDeviceList,
                const std::function<void()>& applyChanges) {
  frmOptions f(host.err, host.utils, host.oConfig, host.app.oFWK, strVideoDeviceList, std::move(oSnapInList),
               host.appPath, host.owner);
  bool applied = false;
  f.ApplyChangesEvent = [&] {
    // The result comes from this event and not from exec(), so changes applied before the dialog
    // is cancelled still return true. It is set before the callback, which may be empty.
    applied = true;
    if (applyChanges) applyChanges();
  };
  f.exec();
  return applied;
}

std::string RunSavedSettings(const HostContext& host, ComPtr<_Settings> oMainSettings,
                             const std::function<void()>& applyExposureSettings) {
  {
    // The inner block destroys the window before the name is read. oMainSettings is passed on
    // without a move because it is needed again below.
    frmSavedSettings f(host.err, host.utils, host.app, host.oConfig, oMainSettings, applyExposureSettings, host.owner);
    f.exec();
  }
  std::string name;
  runHandler(host.err, "frmMain.mnuTools_Click", [&] {
    // If this read fails, the error is shown and the returned name stays empty.
    name = oMainSettings->get_Item(Variant("CurrentConfiguration"), Variant(""))->get_Value().toString();
  });
  return name;
}

}  // namespace zel::dialogs
