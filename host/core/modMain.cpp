/*
 * Brings the host program up in a fixed order and takes it down again. Main runs its work through
 * step, which turns an exception into an error record, shows it and then either lets start-up go
 * on or ends it by throwing EndMain. Values flow from the registry into oMainSettings and oConfig,
 * from there into the application object, and the exposure values through it to the camera.
 * InitSettings must therefore run before InitConfig, and both before InitAppObject. Main and step
 * share the flags splashHeld_ and progressHeld_, which tell which window an error has to take away
 * first.
 */
#include "modMain.h"

#include "ConfigurationKeys.h"
#include "FWK_Camera3.h"
#include "automation/AutomationDate.h"
#include "automation/Clock.h"
#include "automation/Conversion.h"
#include "automation/ErrorRecord.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace zel {

namespace {

// step returns after showing this error, before it looks at fatal or the download-all switch, so
// this number alone never ends start-up.
constexpr std::int32_t kErrNoCamera = 2101;
constexpr std::int32_t kErrInvalidTargetDir = 1005;
constexpr std::int32_t kErrNoPictures = 1006;
constexpr std::int32_t kErrInvalidConfiguration = 1012;
constexpr std::int32_t kErrExclusiveSwitches = 1013;
constexpr std::int32_t kTextSelectTargetDir = 152;
constexpr std::int32_t kTextApplyingSettings = 398;
constexpr std::int32_t kTextWaiting = 303;
constexpr std::int32_t kTipStartup = 16385;
constexpr std::int32_t kCameraNotFound = 8;

// Main ends here: the error was shown and the program stops.
struct EndMain {};

// Removes blanks only; tabs and other white space stay. A text of nothing but blanks becomes
// empty, which callers use as their test for "nothing given".
std::string trimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string asciiUpper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A configuration name or the subkey it maps to becomes exactly one registry key name: no
// key separator, no control character, at most 255 characters.
bool isKeyName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  // Taken as unsigned, bytes from 0x80 up pass. As signed chars they would be negative, fall below
  // 0x20 and be refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  return true;
}

Variant messageData(const std::string& text) {
  return Variant(SafeArray::of(VT_VARIANT, {Variant(text)}));
}

// Asks the collection for the key with a default (which adds it when missing) and assigns
// the value read back to it again.
Variant ensure(_Settings& s, const std::string& name, const Variant& def) {
  ComPtr<_Setting> item = s.get_Item(Variant(name), def);
  Variant v = item->get_Value();
  item->put_Value(v);
  return v;
}

// The value of a key read without a default (a missing key is added empty).
Variant valueOf(_Settings& s, const std::string& name) { return s.get_Item(Variant(name))->get_Value(); }

// Reads the item without a default, as valueOf does, so a missing key is added first and then
// given the value.
void assign(_Settings& s, const std::string& name, const Variant& v) {
  s.get_Item(Variant(name))->put_Value(v);
}

// Separators are written "/"; a "\" as the system writes it is read as one.
std::string slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool endsWithSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// Fixed English names keep the folder name the same whatever the system's language. Index 0 is
// January.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// The snap-in host receives *this before this constructor has ended. That works because its own
// constructor does no more than keep the reference.
modMain::modMain(IHostWindows& windows, std::string programFile)
    : windows_(windows), programFile_(std::move(programFile)),
      snapIns_(std::make_unique<SnapInHost>(*this)) {}

modMain::~modMain() = default;

// Built on first use, so an error can be raised or copied before Main has called Init on the
// object. Later calls give the same object.
CUserErr& modMain::Err() {
  if (!err_) err_ = std::make_unique<CUserErr>();
  return *err_;
}

CMiscUtils& modMain::Utils() {
  if (!utils_) utils_ = std::make_unique<CMiscUtils>();
  return *utils_;
}

std::string modMain::AppPath() const {
  // Only "/" counts as a separator: "/opt/fw/host" gives "/opt/fw", a bare "host" gives ".", and
  // "/host" gives an empty text.
  size_t slash = programFile_.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : programFile_.substr(0, slash);
}

void modMain::trace(const std::string& what) {
  if (Trace) Trace(what);
}

void modMain::raise(std::int32_t number, const std::string& source, const Variant& data) {
  // This function is declared noreturn, so Raise must leave by an exception; callers have no code
  // for the case that it comes back. An empty source is replaced by the program's name.
  Err().Raise(number, source.empty() ? std::string("Framewick") : source, std::string(), std::string(), 0,
              data);
}

// --- command line ---------------------------------------------------------------------------

void modMain::ParseCommandLine(const std::string& commandLine, Switches& switches) {
  std::string text = trimBlanks(commandLine);
  // A single character cannot be a switch, so the switches stay as the caller set them.
  if (text.size() <= 1) return;
  std::vector<std::string> tokens;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(' ', from);
    // Two blanks in a row produce an empty token. "/C  Night" with two blanks therefore reads an
    // empty name and is refused.
    tokens.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  // A name that cannot be a key name is reported after the walk, so later switches count.
  std::optional<std::string> refused;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string t = asciiUpper(tokens[i]);
    if (t == "/T") {
      switches.timelapse = true;
    } else if (t == "/M") {
      switches.motion = true;
    } else if (t == "/D") {
      switches.downloadAll = true;
    } else if (t == "/C") {
      // The next token names the configuration; it is still examined as a switch itself.
      if (i + 1 >= tokens.size()) raise(kErrInvalidConfiguration, std::string(), Variant::missing());
      // Taken from the original token, not from the upper-case copy, so the name keeps its case.
      // "/C /T" both names the configuration "/T" and, on the next turn, switches timelapse on.
      const std::string& name = tokens[i + 1];
      if (isKeyName(name))
        switches.configuration = name;
      else
        refused = name;
    }
  }
  // One refused name is enough to raise, even when a later /C brought a good one. The good name is
  // then already in switches.
  if (refused) raise(kErrInvalidConfiguration, std::string(), messageData(*refused));
}

void modMain::CheckSwitches(const Switches& s) {
  // Tests the pairs, so one switch alone passes. When /D is one of the two, the error also ends
  // Main, because step stops the download-all road on it.
  if ((s.downloadAll && s.timelapse) || (s.downloadAll && s.motion) || (s.motion && s.timelapse))
    raise(kErrExclusiveSwitches, std::string(), Variant::missing());
}

// --- configuration ----------------------------------------------------------------------------

void modMain::InitSettings() {
  ErrorRecord::passOn("modMain.InitSettings", [&] {
    oMainSettings = ComPtr<_Settings>(Settings::create());
    oMainSettings->Load("HKEY_LOCAL_MACHINE", kMainKey);
    // Main takes this value as the name to use when there is no /C. The default gives a first
    // start a usable name instead of an empty one, which InitConfig would refuse.
    ensure(*oMainSettings, "CurrentConfiguration", Variant("Default"));
    ensure(*oMainSettings, "StringResources", Variant(programFile_));
  });
}

void modMain::InitConfig(const std::string& name, ComPtr<_Settings>& config) {
  ErrorRecord::passOn("modMain.InitConfig", [&] {
    // Checked before the next assignment, so a refused name never replaces the stored current
    // configuration.
    if (!isKeyName(name)) raise(kErrInvalidConfiguration, std::string(), messageData(name));
    if (!oMainSettings) throw ErrorRecord::objectNotSet();
    oMainSettings->get_Item(Variant("CurrentConfiguration"), Variant(name))->put_Value(Variant(name));

    ComPtr<_Settings> configs(Settings::create());
    const std::string configsKey = std::string(kMainKey) + "\\Configs\\";
    configs->Load("HKEY_LOCAL_MACHINE", configsKey);
    // The entry maps the configuration's name to its subkey. A new name maps to itself, so "Night"
    // gets Configs\Night, while an existing entry may point to a subkey of another name.
    std::string subKey = ensure(*configs, name, Variant(name)).toString();
    // A stored subkey name that is not one key name is refused like a typed one.
    if (!isKeyName(subKey)) raise(kErrInvalidConfiguration, std::string(), messageData(subKey));
    // Shutdown saves the main settings and oConfig but knows nothing of this local collection, so
    // a new mapping has to be written here.
    configs->Save();

    // The caller's pointer is replaced only now. An error in the steps above leaves it as it was.
    config = ComPtr<_Settings>(Settings::create());
    config->Load("HKEY_LOCAL_MACHINE", configsKey + subKey);
    // Values already stored are kept and missing ones get the table's default, so later code can
    // read these keys without giving a default of its own.
    for (const ConfigurationKeys::Key& key : ConfigurationKeys::Table(Clock::current().now())) {
      ensure(*config, key.name, key.value);
      // Motion monitoring is off after every start (/M switches it on).
      if (key.name == "MotionMonitor") assign(*config, key.name, Variant(0));
    }
  });
}

void modMain::InitAppObject() {
  ErrorRecord::passOn("modMain.InitAppObject", [&] {
    // Main must have built the application and loaded the configuration before this. step lets
    // start-up go on after many errors, so either can still be null here.
    if (!oApplication || !oConfig) throw ErrorRecord::objectNotSet();
    CApplication& app = *oApplication;
    _Settings& c = *oConfig;
    // These helpers read a key and convert it. If a conversion throws, the properties after it and
    // the file name settings keep the values they had.
    auto text = [&](const char* k) { return valueOf(c, k).toString(); };
    auto number = [&](const char* k) { return valueOf(c, k).toI4(); };
    auto flag = [&](const char* k) { return valueOf(c, k).toBool(); };
    auto date = [&](const char* k) { return valueOf(c, k).toDate(); };

    app.CameraType = text("CameraType");
    app.CaptureQuality(number("CaptureQuality"));
    app.CommPort = number("CommPort");
    app.CommSpeed = number("CommSpeed");
    app.DeleteAfterDownload = flag("DeleteAfterDownload");
    app.DeleteAfterUpload(flag("DeleteAfterUpload"));
    app.ExternalShutterEnabled(flag("ExternalShutterEnabled"));
    app.FTPPassword(text("FTPPassword"));
    app.FTPProxyServer(text("FTPProxyServer"));
    app.FTPTargetFile(text("FTPTargetFile"));
    app.FTPTargetFolder(text("FTPTargetFolder"));
    app.FTPTargetIP(text("FTPTargetIP"));
    app.FTPTargetPort(number("FTPTargetPort"));
    app.FTPUsername(text("FTPUsername"));
    app.IncludeCaptureTime(flag("IncludeCaptureTime"));
    app.PreviewQuality = number("PreviewQuality");
    app.TimelapseInterval(number("TimelapseInterval"));
    app.TimelapseFlags(number("TimelapseFlags"));
    app.TimelapsePeriodStart(Date{date("TimelapsePeriodStart")});
    app.TimelapsePeriodStop(Date{date("TimelapsePeriodStop")});
    app.TimelapseStartTime(Date{date("TimelapseStartTime")});
    app.TimelapseStopAfterPhotos(number("TimelapseStopAfterPhotos"));
    app.TimelapseStopTime(Date{date("TimelapseStopTime")});
    app.WorkDir = text("WorkDir");

    // The saved option lists of the configuration, found by its name; an empty list leaves
    // the camera module's own lists in force.
    const std::string name = valueOf(*oMainSettings, "CurrentConfiguration").toString();
    // The name was read back from the settings and is about to become part of a key path, so it is
    // checked again; a "\" in it would lead into another key.
    if (!isKeyName(name)) raise(kErrInvalidConfiguration, std::string(), messageData(name));
    // Pairs each subkey with the setter that takes its list, so one loop serves the four of them.
    // A further list needs only a line here.
    const std::pair<const char*, void (CApplication::*)(ComPtr<_Settings>)> lists[] = {
        {"Res", &CApplication::SavedResolutions},
        {"ISO", &CApplication::SavedISOs},
        {"Metering", &CApplication::SavedMeteringModes},
        {"WB", &CApplication::SavedWhiteBalances}};
    for (auto [subKey, member] : lists) {
      ComPtr<_Settings> list(Settings::create());
      (app.*member)(list);
      list->Load("HKEY_LOCAL_MACHINE", std::string(kMainKey) + "\\Configs\\" + name + "\\" + subKey);
      if (list->get_Count() == 0) (app.*member)(nullptr);
    }
    InitAppFileNameSettings();
  });
}

void modMain::InitAppFileNameSettings() {
  ErrorRecord::passOn("modMain.InitAppFileNameSettings", [&] {
    if (!oApplication || !oConfig) throw ErrorRecord::objectNotSet();
    CApplication& app = *oApplication;
    _Settings& c = *oConfig;
    app.DeleteAfterCapture = valueOf(c, "DeleteAfterCapture").toBool();
    app.DownloadAfterCapture = valueOf(c, "DownloadAfterCapture").toBool();
    app.DownloadTargetDir = valueOf(c, "DownloadTargetDir").toString();
    app.FilePrefix = valueOf(c, "FilePrefix").toString();
    app.GenerateFileNames = valueOf(c, "GenerateFileNames").toBool();
    app.GenerateUniquePrefix = valueOf(c, "GenerateUniquePrefix").toBool();
    // Calling this function again puts the numbering back to the stored starting number.
    app.NextFileNumber(valueOf(c, "StartingFileNumber").toI4());
  });
}

void modMain::ApplyExposureSettings() {
  try {
    if (!oApplication || !oConfig) throw ErrorRecord::objectNotSet();
    CApplication& app = *oApplication;
    _Settings& c = *oConfig;
    windows_.UpdateStatus(kTextApplyingSettings, std::string(), true);
    if (!app.oFWK) throw ErrorRecord::objectNotSet();
    std::int32_t program = 0, captureMode = 0, externalFlash = 0, flash = 0, focusPosition = 0,
                 focusMode = 0, iso = 0, metering = 0, whiteBalance = 0, zoom = 0;
    double aperture = 0, shutter = 0, bias = 0;
    // The camera's present values serve as defaults below: a key already stored wins, and a
    // missing one is added with what the camera reports.
    app.oFWK->GetCameraDefaults(program, aperture, shutter, bias, captureMode, externalFlash, flash,
                                focusPosition, focusMode, iso, metering, whiteBalance, zoom);
    // These values are stored with one letter in front. "A2.8" gives "2.8"; an empty text is
    // returned as it is, because substr(1) would throw on it.
    auto rest = [](const Variant& v) {
      std::string s = v.toString();
      return s.empty() ? s : s.substr(1);
    };
    auto number = [](double x) { return Conversion::formatDouble(x); };

    // A stored "B3" loses its letter and arrives as 3. The conversion is given the 32-bit limits,
    // since the result is cast to that size.
    std::string b = rest(ensure(c, "Bias", Variant("B" + number(bias))));
    app.Bias(static_cast<std::int32_t>(Conversion::toInteger(Variant(b).toDouble(), INT32_MIN, INT32_MAX)));
    app.WhiteBalance(ensure(c, "WhiteBalance", Variant(whiteBalance)).toDouble());
    std::int32_t mode = ensure(c, "ProgramMode", Variant(program)).toI4();
    double a = Variant(rest(ensure(c, "Aperture", Variant("A" + number(aperture))))).toDouble();
    double s = Variant(rest(ensure(c, "Shutter", Variant("S" + number(shutter))))).toDouble();
    // Mode, aperture and shutter are read first and then set in one call, so an unreadable value
    // among them leaves the three untouched.
    app.SetExposureProps(mode, a, s);
    // GetCameraDefaults supplies no value for this one, so the default is the constant 3.
    app.BurstMaxPics(ensure(c, "BurstMaxPics", Variant(3)).toI4());
    app.CaptureMode(static_cast<FWKCam2::FWK_CaptureMode3>(ensure(c, "CaptureMode", Variant(captureMode)).toI4()));
    app.ExternalFlashMode(ensure(c, "ExternalFlashMode", Variant(externalFlash)).toI4());
    app.FlashMode(ensure(c, "FlashMode", Variant(flash)).toI4());
    app.FocusMode(static_cast<FWKCam2::FWK_FocusMode3>(ensure(c, "FocusMode", Variant(focusMode)).toI4()));
    app.FocalLength(ensure(c, "FocalLength", Variant(focusPosition)).toI4());
    app.ISO(ensure(c, "ISO", Variant(iso)).toI4());
    app.MeteringMode(ensure(c, "MeteringMode", Variant(metering)).toI4());
    app.Zoom(ensure(c, "Zoom", Variant(zoom)).toI4());
    windows_.UpdateStatus(kTextWaiting, std::string(), false);
    windows_.AfterCameraInitialized();
  } catch (const ErrorRecord& e) {
    // Keeps the error before the status line is put back. A failure of that second call is
    // swallowed, so the first error is the one that gets reported.
    Err().CopyErrorInfo(e);
    try {
      windows_.UpdateStatus(kTextWaiting, std::string(), false);
    } catch (const ErrorRecord&) {
    }
    // The caught record is const, so a new one is built from the error object to carry this
    // function's name, and step reports that one.
    ErrorRecord again(Err().Number(), Err().Source(), Err().Description(), Err().HelpFile(),
                      Err().HelpContext());
    again.addCaller("modMain.ApplyExposureSettings");
    throw again;
  }
}

// --- start-up ---------------------------------------------------------------------------------

modMain::Outcome modMain::step(const std::function<void()>& f, bool fatal) {
  // The handlers only fill this record; the reporting follows after them. The bad_alloc handler
  // must stand before the one for std::exception, its base class, or it would never be reached.
  ErrorRecord e;
  try {
    f();
    return Outcome::Done;
  } catch (const ErrorRecord& caught) {
    e = caught;
  } catch (const std::bad_alloc&) {
    // Before the error object has its texts memory ran out at the very start: no box can be
    // built for it, the program's main ends it with its one line.
    if (!errorTextsRead_) throw;
    // Memory that ran out (the download road's pictures under a memory limit) says so.
    e = ErrorRecord(RuntimeError::OutOfMemory, "Framewick", "");
  } catch (const std::exception& other) {
    // A failure that is no error record (a component's own exception) is reported as one.
    e = ErrorRecord(440, "Framewick", other.what());
  }
  e.addCaller("modMain.Main");
  Err().CopyErrorInfo(e);
  // The splash goes away before the error box appears. The flag is cleared before the call, so an
  // unload that fails is not tried again by a later step.
  if (splashHeld_) {
    splashHeld_ = false;
    try {
      windows_.UnloadSplash();
    } catch (const ErrorRecord&) {
    }
  }
  windows_.DisplayError(Err());
  // Returns ahead of the checks below, so the progress window stays and Main goes on to its next
  // step, which meets the missing camera in its own way.
  if (e.number() == kErrNoCamera) return Outcome::Failed;
  if (progressHeld_) {
    progressHeld_ = false;
    try {
      windows_.UnloadDownloadProgress();
    } catch (const ErrorRecord&) {
    }
  }
  // Without its settings or configuration start-up cannot go on; nor can the download-all
  // road after any error.
  if (fatal || switches_.downloadAll) {
    // Recorded before the throw, because Main answers EndMain with a plain false and this flag is
    // what tells an error from a normal end.
    endedByError_ = true;
    if (oApplication) {
      oApplication->Shutdown();
      oApplication.reset();
    }
    // Thrown outside the try block above and derived from no exception class, so it passes
    // straight through to Main's own handler.
    throw EndMain{};
  }
  if (windows_.MainWindowExists()) {
    try {
      windows_.UpdateStatus(0, std::string(), false);
    } catch (const ErrorRecord&) {
    }
  }
  return Outcome::Failed;
}

bool modMain::Main(const std::string& commandLine) {
  starting_ = true;
  // Clears starting_ however Main is left, by a return or by an exception.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{starting_};
  switches_ = Switches{};
  endedByError_ = false;
  picturesSaved_ = -1;
  picturesSkipped_ = 0;
  savedFolder_.clear();
  splashHeld_ = false;
  progressHeld_ = false;
  errorTextsRead_ = false;
  try {
    step([&] { InitSettings(); }, true);
    // This comes after InitSettings, so running out of memory in that first step is passed on to
    // the caller. Once the flag is set, step reports it in a box.
    step([&] {
      Err().Init(programFile_, 1000, 1999);
      errorTextsRead_ = true;
    });
    step([&] { Utils().LoadResources(programFile_); });
    snapIns_->nSnapInCount = 0;
    step([&] {
      windows_.LoadSplash();
      // Set only after the load has succeeded; a splash that failed to load has nothing to unload.
      splashHeld_ = true;
    });
    step([&] { switches_.configuration = valueOf(*oMainSettings, "CurrentConfiguration").toString(); });
    // The stored name is already in place, so a refused /C shows its error and start-up goes on
    // with the stored configuration and the other switches. With /D on the line it ends instead.
    step([&] { ParseCommandLine(commandLine, switches_); });
    step([&] { CheckSwitches(switches_); });
    step([&] { InitConfig(switches_.configuration, oConfig); }, true);
    step([&] {
      Err().OpenLog(valueOf(*oConfig, "LogFilePath").toString());
      // Not reached when the log cannot be opened, so logging is switched on only with an open
      // log.
      Err().setLogErrors(true);
    });
    step([&] {
      oApplication = std::make_unique<CApplication>(Err());
      oApplication->MainKey = kMainKey;
      oApplication->ConfigsKey = std::string(kMainKey) + "\\Configs";
      // Looks the name up at each call instead of keeping a copy, and gives an empty text once the
      // main settings have been released.
      oApplication->CurrentConfigurationName = [this] {
        return oMainSettings ? valueOf(*oMainSettings, "CurrentConfiguration").toString() : std::string();
      };
      // Connects the windows only if the same object also implements CApplicationWindows;
      // otherwise this is left out without an error.
      if (auto* w = dynamic_cast<CApplicationWindows*>(&windows_)) oApplication->SetWindows(w);
      oApplication->SetSnapInSink([this](FWKCam2::SnapInEvents e, std::span<Variant> args) {
        snapIns_->ThrowSnapInEvent(e, args);
      });
      // Expands the tokens first and turns "\" into "/" afterwards, so separators that come from a
      // token's value are changed too.
      oApplication->SetPathExpander([this](const std::string& p) {
        return slashes(Utils().SubstitutePathTokens(p, AppPath()));
      });
    });
    step([&] { InitAppObject(); });
    step([&] { windows_.ShowTip(kTipStartup, *oConfig); });

    if (switches_.downloadAll) {
      // From here an error ends Main through step, apart from kErrNoCamera. The steps below can
      // therefore count on the ones before them, and the null check on oFWK covers that one
      // exception.
      step([&] { oApplication->Init(valueOf(*oConfig, "CameraID").toString()); });
      step([&] {
        if (!oApplication->oFWK) throw ErrorRecord::objectNotSet();
        if (oApplication->oFWK->get_NumberOfPics() == 0)
          raise(kErrNoPictures, std::string(), Variant::missing());
      });
      step([&] {
        windows_.ShowDownloadProgress(*oApplication);
        progressHeld_ = true;
      });
      step([&] {
        // Cleared before the call: if the unload throws, step must not try to unload the splash a
        // second time.
        splashHeld_ = false;
        windows_.UnloadSplash();
      });
      // DownloadAll shows its error records itself and returns normally, so the progress window
      // and the application are still closed by the steps below.
      step([&] { DownloadAll(); });
      step([&] {
        progressHeld_ = false;
        windows_.UnloadDownloadProgress();
      });
      step([&] {
        oApplication->Shutdown();
        oApplication.reset();
      });
      return false;
    }

    step([&] { windows_.CreateMainWindow(*oApplication); });
    step([&] {
      // With no camera type stored, the splash goes before the main window is shown. Otherwise it
      // stays until the start-up steps are over or an error removes it.
      if (trimBlanks(valueOf(*oConfig, "CameraType").toString()).empty()) {
        splashHeld_ = false;
        windows_.UnloadSplash();
      }
    });
    step([&] { windows_.ShowMainWindow(); });
    step([&] { oApplication->Init(valueOf(*oConfig, "CameraID").toString()); });
    // A guard that cannot be evaluated lets its step run.
    auto cameraFound = [&] {
      // Stays true if the status call fails, because step has then shown the error and returned
      // without an assignment.
      bool found = true;
      step([&] { found = oApplication->CameraStatus() != kCameraNotFound; });
      return found;
    };
    if (cameraFound()) step([&] { ApplyExposureSettings(); });
    step([&] { snapIns_->LoadSnapIns(); });
    if (cameraFound())
      step([&] {
        // Stored only when a camera was found, so a start without one keeps the ID that the next
        // Init will ask for.
        assign(*oConfig, "CameraID", Variant(oApplication->CameraID()));
      });
    step([&] { assign(*oConfig, "CameraType", Variant(oApplication->CameraType)); });
    // One bit for each extra window: 9 is 8 + 1 and opens the Exif data and the exposure window.
    // If the value cannot be read it stays 0 and none of them opens.
    std::int32_t states = 0;
    step([&] { states = valueOf(*oConfig, "WindowStates").toI4(); });
    if (states & 8) step([&] { windows_.ShowExifData(); });
    if (states & 1) step([&] { windows_.ShowExposure(); });
    if (states & 4) step([&] { windows_.ShowRegionStats(); });
    if (states & 2) step([&] { windows_.ShowVideo(); });
    if (states & 16) step([&] { windows_.ShowNamingOptions(); });
    step([&] {
      windows_.UpdateStatus(0, std::string(), false);
      windows_.UpdateBatteryStatus();
    });
    step([&] {
      if (splashHeld_) {
        splashHeld_ = false;
        windows_.UnloadSplash();
      }
    });
    // Started last, when the exposure settings have been applied and the splash is gone.
    if (switches_.timelapse) step([&] { oApplication->StartTimeLapse(); });
    if (switches_.motion) step([&] { windows_.StartMotionDetection(); });
    return true;
  } catch (const EndMain&) {
    return false;
  }
}

std::string DownloadDateFolder(double when) {
  AutomationDate::Parts p = AutomationDate::toParts(when);
  char date[16];
  // Months count from 1, so December, 12, gives index 11. The remainder keeps the index from
  // running past the table, and snprintf keeps a longer text within the buffer.
  std::snprintf(date, sizeof date, "%s-%02d-%04d", kMonths[(p.month - 1) % 12], p.day, p.year);
  return date;
}

void modMain::DownloadAll() {
  bool loaded = false;
  try {
    // Set before anything can fail, so the handler below also unloads the folder dialog after an
    // early error.
    loaded = true;
    std::string label = Err().GetStringResource(kTextSelectTargetDir);
    bool autoCreate = valueOf(*oConfig, "AutoCreateDir").toBool();
    std::string target = valueOf(*oConfig, "DownloadTargetDir").toString();
    std::string folder = slashes(Utils().SubstitutePathTokens(target, AppPath()));
    if (autoCreate) {
      // The date goes straight after the text: without a final separator it joins the
      // last folder's name.
      folder += DownloadDateFolder(Clock::current().now()) + "/";
    }
    // The folder goes in as the proposal and comes back as the choice, so it is checked and given
    // its final separator again below.
    bool cancelled = windows_.SelectDir(label, folder);
    if (!cancelled) {
      // Must come before the separator is added, since an empty choice would otherwise turn into
      // "/", the root folder.
      if (trimBlanks(folder).empty())
        raise(kErrInvalidTargetDir, "frmMain.DownloadAll", Variant::missing());
      folder = slashes(folder);
      if (!endsWithSeparator(folder)) folder += "/";
      if (autoCreate) {
        struct stat st {};
        // A path that exists but is no folder also gets here; mkdir then fails on it and error 75
        // names the path.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          // One level only: a missing parent makes the creation fail.
          std::string path = folder.substr(0, folder.size() - 1);
          if (::mkdir(path.c_str(), 0777) != 0)
            throw ErrorRecord(75, "modMain.DownloadAll",
                              "Path/File access error: '" + path + "' (" + std::strerror(errno) + ").");
        }
      }
      savedFolder_ = folder;
      // Changes the -1 of "no download began" to 0, so a download that fails before its first
      // picture can be told from a cancelled choice.
      picturesSaved_ = 0;
      try {
        oApplication->DownloadAllPics(folder);
      } catch (...) {
        // The counts are taken on failure too, so the pictures saved before the error are still
        // reported. The exception then goes on to its handler.
        picturesSaved_ = oApplication->PicturesDownloaded();
        picturesSkipped_ = oApplication->PicturesSkipped();
        throw;
      }
      picturesSaved_ = oApplication->PicturesDownloaded();
      picturesSkipped_ = oApplication->PicturesSkipped();
    }
    windows_.UnloadSelectDir();
  } catch (const ErrorRecord& e) {
    // The error does not leave this function, so step never sees it and the flag has to be set
    // here.
    endedByError_ = true;
    Err().CopyErrorInfo(e);
    if (loaded) {
      try {
        windows_.UnloadSelectDir();
      } catch (const ErrorRecord&) {
      }
    }
    windows_.DisplayError(Err());
  }
}

// --- shut-down --------------------------------------------------------------------------------

void modMain::Shutdown() {
  // Wraps each part on its own, so an error record from one does not keep the later ones from
  // running. Other exceptions are not held back.
  auto quietly = [](auto&& f) {
    try {
      f();
    } catch (const ErrorRecord&) {
    }
  };
  // The snap-ins go first, while the application, the windows and the settings they may still use
  // exist.
  quietly([&] { snapIns_->ShutdownSnapIns(); });
  trace("snap-ins shut down");
  quietly([&] { snapIns_->ReleaseCommandObject(); });
  trace("command object released");
  quietly([&] {
    // Needs the window still open, so it comes before the unloading, and it must also come before
    // oConfig is saved below or the position would not be written.
    if (oConfig) windows_.SaveMainWindowPosition(*oConfig);
  });
  quietly([&] { windows_.UnloadAllWindows(); });
  trace("windows unloaded");
  quietly([&] {
    if (oApplication) oApplication->Shutdown();
  });
  // Outside the guarded call, so the object is released even when its Shutdown failed.
  oApplication.reset();
  trace("application released");
  quietly([&] { Err().CloseLog(); });
  trace("log closed");
  quietly([&] {
    // Saved after the windows and the application are gone, so whatever they put into the
    // configuration while closing is written as well.
    if (oConfig) oConfig->Save();
  });
  oConfig = nullptr;
  trace("configuration saved");
  quietly([&] {
    if (oMainSettings) oMainSettings->Save();
  });
  oMainSettings = nullptr;
  trace("main settings saved");
}

}  // namespace zel
