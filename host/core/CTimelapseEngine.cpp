#include "CTimelapseEngine.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "CFTPServer.h"
#include "CUserErr.h"
#include "IHostApplication.h"
#include "ZELTicker1.h"
#include "automation/AutomationDate.h"
#include "automation/ErrorRecord.h"
#include "files/RegularFile.h"
#include "files/WholeFile.h"

namespace fs = std::filesystem;
using zel::AutomationDate;
using zel::ErrorRecord;
using Event = IHostApplication::Event;

namespace {

std::string baseName(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Today at the hour and minute of a stored time of day (its seconds ignored).
double todayAt(double now, double timeOfDay) {
  AutomationDate::Parts t = AutomationDate::toParts(timeOfDay);
  return std::floor(now) + (t.hour * 60 + t.minute) / 1440.0;
}

// A capture that saved nothing returns the picture folder (or nothing): only a regular
// file is a picture to publish.
// Dates compared to the millisecond, so that a clock moved on in steps meets a stored
// time exactly instead of a hair before or after it.
std::int64_t ms(double date) { return std::llround(date * 86400000.0); }

bool isSavedPicture(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

CTimelapseEngine::CTimelapseEngine(IHostApplication& app, zel::CUserErr& err, zel::Clock& clock,
                                   QObject* parent)
    : QObject(parent), app_(app), err_(err), clock_(clock) {}

CTimelapseEngine::~CTimelapseEngine() = default;

void CTimelapseEngine::report(const ErrorRecord& e) {
  err_.CopyErrorInfo(e);
  try {
    app_.RaiseTimelapseError(e.number(), e.source(), e.description());
  } catch (...) {
    // A failing error handler has nobody left to tell.
  }
}

template <class F>
void CTimelapseEngine::step(F&& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    report(e);
  } catch (const std::bad_alloc&) {
    // Memory that ran out (a picture of the series under a memory limit) says so.
    report(ErrorRecord(zel::RuntimeError::OutOfMemory, "CApplication.oTimelapseTimer_Timer", ""));
  } catch (const std::exception& e) {
    report(ErrorRecord(51, "CApplication.oTimelapseTimer_Timer", e.what()));
  }
}

void CTimelapseEngine::StartTimeLapse() {
  ErrorRecord::passOn("CApplication.StartTimeLapse", [&] {
    app_.RaiseEvent(Event::BeforeTimeLapseStarted);
    app_.FireSnapInEvent(FWKCam2::sieBeforeTimelapseStart, {});
    Abort = false;
    if (!timer_) {
      ComponentObject timer = ComponentObject::create(kTimerProgId, clock_);
      timer.on(ZELTicker1::DIID___ZELTicker, ZELTicker1::DISPID_Timer,
               [this](std::span<zel::Variant>) { oTimelapseTimer_Timer(); });
      timer_ = std::move(timer);
    }
    if (TimelapseFlags & kWebcam) {
      seriesTargetFile_ = FTPTargetFile;
      if (!ftp_) {
        ftp_ = std::make_unique<CFTPServer>(err_);
        connect(ftp_.get(), &CFTPServer::PublishProgress, this,
                [this](const QString& m) {
                  ErrorRecord::passOn("CApplication.oFTP_PublishProgress",
                                      [&] { app_.RaisePublishProgress(m.toStdString()); });
                });
        connect(ftp_.get(), &CFTPServer::PublishDone, this,
                [this] {
                  ErrorRecord::passOn("CApplication.oFTP_PublishDone",
                                      [&] { app_.RaiseEvent(Event::PublishDone); });
                });
      }
      ftp_->Password = FTPPassword;
      ftp_->ProxyServer = FTPProxyServer;
      ftp_->TargetDir = FTPTargetFolder;
      ftp_->TargetURL = FTPTargetIP;
      ftp_->Port = FTPTargetPort;
      ftp_->UserName = FTPUsername;
    }
    photosTaken_ = 0;
    TimelapseFlags |= kRunning;
    const std::int64_t ms = std::int64_t{TimelapseInterval} * 1000;
    if (ms > INT32_MAX || ms < INT32_MIN) throw ErrorRecord::overflow();
    timer_.let(ZELTicker1::DISPID_Interval, zel::Variant(static_cast<std::int32_t>(ms)));
    timer_.let(ZELTicker1::DISPID_Enabled, zel::Variant(true));
    app_.FireSnapInEvent(FWKCam2::sieAfterTimelapseStart, {});
    oTimelapseTimer_Timer();
  });
}

void CTimelapseEngine::StopTimeLapse() {
  ErrorRecord::passOn("CApplication.StopTimeLapse", [&] {
    app_.FireSnapInEvent(FWKCam2::sieBeforeTimelapseStop, {});
    if (timer_) {
      timer_.let(ZELTicker1::DISPID_Enabled, zel::Variant(false));
      timer_.reset();
    }
    ftp_.reset();
    Abort = false;
    TimelapseFlags &= ~kRunning;
    app_.RaiseEvent(Event::AfterTimeLapseStopped);
    app_.FireSnapInEvent(FWKCam2::sieAfterTimelapseStop, {});
  });
}

bool CTimelapseEngine::shotAllowed() const {
  if (!(ms(clock_.now()) > ms(TimelapseStartTime))) return false;
  const double today = clock_.now();
  const std::int64_t now = ms(today);
  const std::int64_t start = ms(todayAt(today, TimelapsePeriodStart));
  const std::int64_t stop = ms(todayAt(today, TimelapsePeriodStop));
  if (start < stop) return now > start && now < stop;
  if (start > stop) return now > start || now < stop;  // the window spans midnight
  return false;                                         // an empty window
}

bool CTimelapseEngine::copyToLocalWebcam(const std::string& picture) {
  // Folder and name are joined as they stand; a folder written with "\" is read as "/".
  std::string folder = FTPTargetFolder;
  for (char& c : folder)
    if (c == '\\') c = '/';
  // The old picture stays until the new one is complete, then it is replaced in one step; a
  // folder, pipe or device under the name is left alone.
  zel::files::FileReadResult opened;
  const int in = zel::files::openRegularFile(picture, std::numeric_limits<std::uint64_t>::max(), opened);
  if (in < 0) return false;
  zel::files::WholeFileWriter out;
  bool ok = out.open(folder + seriesTargetFile_).ok();
  char chunk[65536];
  while (ok) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = out.write(chunk, static_cast<std::size_t>(n)).ok();
  }
  ::close(in);
  return ok && out.commit().ok();
}

void CTimelapseEngine::oTimelapseTimer_Timer() {
  // A tick that comes while the previous one is still busy (a timer that runs during the
  // capture) is skipped rather than starting a second capture inside the first.
  if (inTick_) return;
  inTick_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inTick_};

  step([&] { app_.RaiseEvent(Event::BeforeTimelapseFired); });
  step([&] { app_.FireSnapInEvent(FWKCam2::sieBeforeTimelapseInterval, {}); });
  if (!IncludeCaptureTime) step([&] { timer_.let(ZELTicker1::DISPID_Enabled, zel::Variant(false)); });
  step([&] { app_.DoEvents(); });
  if (Abort) {
    step([&] { StopTimeLapse(); });
    return;
  }

  bool attempted = false;
  std::string picture;
  step([&] { attempted = shotAllowed(); });
  if (attempted) {
    bool captured = false;
    step([&] {
      picture = app_.CapturePic(app_.CaptureQuality());
      captured = true;
    });
    const bool saved = captured && isSavedPicture(picture);
    if (saved && (TimelapseFlags & kWebcam)) {
      bool published = false;
      if (TimelapseFlags & kLocalWebcam) {
        step([&] { published = copyToLocalWebcam(picture); });
      } else {
        step([&] {
          if (!ftp_) throw ErrorRecord::objectNotSet();
          ftp_->PublishFile(picture, seriesTargetFile_);
          published = true;
        });
      }
      // The only copy of a picture that did not get published is kept.
      if (DeleteAfterUpload && published) step([&] {
          std::error_code ec;
          if (!fs::remove(picture, ec) || ec)
            throw ErrorRecord(75, "CApplication.oTimelapseTimer_Timer",
                              "Path/File access error");
        });
    }
    // A failed capture raised TimelapseError and is not counted as a picture.
    if (captured) ++photosTaken_;
  }

  step([&] { app_.RaiseEvent(Event::AfterTimelapseFired); });
  if (attempted)
    step([&] { app_.FireSnapInEvent(FWKCam2::sieAfterTimelapseInterval, {baseName(picture)}); });

  if ((TimelapseFlags & kStopAfterPhotos) && photosTaken_ >= TimelapseStopAfterPhotos) {
    step([&] { StopTimeLapse(); });
    return;
  }
  if ((TimelapseFlags & kStopAtTime) && ms(clock_.now()) > ms(TimelapseStopTime)) {
    step([&] { StopTimeLapse(); });
    return;
  }
  if (IncludeCaptureTime) return;
  step([&] { timer_.let(ZELTicker1::DISPID_Enabled, zel::Variant(true)); });
}
