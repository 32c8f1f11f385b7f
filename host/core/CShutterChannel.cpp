/*
 * Turns signals from the event manager into camera settings and a capture, one command at a time.
 * Switching the channel on builds the hub and the lock object; the hub's sink then leads to
 * oSignalhub_EventSignaled, which filters and queues signals, and on to handle(), which reads the
 * command text under the mutex, releases it, and then parses. Entries take effect in order as they
 * are parsed, so an error in a later entry leaves the earlier settings applied and only prevents
 * the picture.
 */
#include "CShutterChannel.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "CUserErr.h"
#include "IHostApplication.h"
#include "ZELSignalhubLib.h"
#include "ZELTicker1.h"
#include "automation/Conversion.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"
#include "ipc/CommandSlot.h"

using zel::ErrorRecord;

namespace {

// Works byte by byte; the cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Keeps empty parts and returns at least one element, so callers may index [0] even for empty
// text: "A::B" gives "A", "", "B".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

zel::Variant messageData(const std::string& text) {
  return zel::Variant(zel::SafeArray::of(zel::VT_VARIANT, {zel::Variant(text)}));
}

// A decimal number as written ("." as the decimal separator); type mismatch (13) otherwise.
double number(const std::string& text) {
  std::optional<double> v = zel::Conversion::parseNumber(text);
  if (!v) throw ErrorRecord::typeMismatch();
  return *v;
}

// A whole number: the value rounded to the nearest integer, overflow beyond 32 bits.
std::int32_t wholeNumber(const std::string& text) {
  return static_cast<std::int32_t>(zel::Conversion::toInteger(number(text), INT32_MIN, INT32_MAX));
}

// Words that take exactly one value. They are compared with the upper-cased word, so entries here
// must be upper case.
const char* const kSingleValueWords[] = {
    "FLASH",        "BIAS",          "BURSTMAXPICS", "CAPTUREMODE",   "EXTERNALFLASHMODE",
    "FLASHMODE",    "FOCALLENGTH",   "FOCUSMODE",    "ISO",           "LCDBRIGHTNESS",
    "LCDSTATE",     "METERINGMODE",  "WHITEBALANCE", "ZOOM"};

}  // namespace

CShutterChannel::CShutterChannel(IHostApplication& app, zel::CUserErr& err, zel::Clock& clock,
                                 QObject* parent)
    : QObject(parent), app_(app), err_(err), clock_(clock) {}

CShutterChannel::~CShutterChannel() = default;

void CShutterChannel::setExternalShutterEnabled(bool on) {
  ErrorRecord::passOn("CApplication.ExternalShutterEnabled(Set)", [&] {
    using namespace ZELSignalhub;
    if (on) {
      // The new registration is complete before it replaces the old one (released without
      // unregistering): a failure leaves the channel as it was.
      ComponentObject hub = ComponentObject::create(kEventManagerProgId, clock_);
      // A signal without arguments becomes an empty name, which the handler ignores.
      hub.on(DIID___EventHandler, DISPID_EventSignaled, [this](std::span<zel::Variant> args) {
        oSignalhub_EventSignaled(args.empty() ? std::string() : args[0].toString());
      });
      hub.call(DISPID_AddEvent, {zel::Variant(kCommandEvent)});
      hub.call(DISPID_AddEvent, {zel::Variant(kShutterEvent)});
      hub.call(DISPID_MonitorEvents, {zel::Variant(true)});
      ComponentObject lock = ComponentObject::create(kTimerProgId, clock_);
      signalhub_ = std::move(hub);
      lock_ = std::move(lock);
    } else if (signalhub_) {
      // If one of these calls fails, the hub, the lock and enabled_ stay as they are, because they
      // change only after the last call.
      signalhub_.call(DISPID_MonitorEvents, {zel::Variant(false)});
      signalhub_.call(DISPID_RemoveEvent, {zel::Variant(kCommandEvent)});
      signalhub_.call(DISPID_RemoveEvent, {zel::Variant(kShutterEvent)});
      signalhub_.reset();
      lock_.reset();
    }
    enabled_ = on;
  });
}

void CShutterChannel::oSignalhub_EventSignaled(const std::string& sEventName) {
  if (sEventName != kShutterEvent) return;
  // A signal that arrives while a command is still being carried out (during its delay or
  // its capture) is taken up after it, not inside it.
  if (busy_) {
    // Signals are counted, not their texts: two arriving during a delay make handle() run twice
    // more, each run reading whatever the slot holds by then.
    ++pending_;
    return;
  }
  busy_ = true;
  while (true) {
    try {
      handle();
    } catch (ErrorRecord& e) {
      e.addCaller("CApplication.oSignalhub_EventSignaled");
      try {
        // An exception from the dialog must not escape: busy_ would stay true and every later
        // signal would only be counted.
        app_.DisplayError(e);
      } catch (...) {
      }
    } catch (const std::bad_alloc&) {
      // Memory that ran out (the picture of a capture under a memory limit) says so.
      try {
        app_.DisplayError(ErrorRecord(zel::RuntimeError::OutOfMemory, "CApplication.oSignalhub_EventSignaled!", ""));
      } catch (...) {
      }
    } catch (const std::exception& e) {
      try {
        app_.DisplayError(ErrorRecord(51, "CApplication.oSignalhub_EventSignaled!", e.what()));
      } catch (...) {
      }
    }
    // If the command's own run saw the channel switched off, the signals still waiting are
    // dropped.
    if (pending_ == 0 || !signalhub_) break;
    --pending_;
  }
  pending_ = 0;
  busy_ = false;
}

void CShutterChannel::handle() {
  using namespace ZELTicker1;
  // Held for the whole read: the channel may be switched off while the lock waits.
  const zel::ComPtr<zel::IDispatch> lock = lock_.object();
  if (!lock) throw ErrorRecord::objectNotSet();
  auto call = [&](zel::DispId id, std::vector<zel::Variant> args) {
    return zel::LateBinding::invoke(lock.get(), id, zel::DispatchKind::Method, args);
  };
  const std::int32_t handle =
      call(DISPID_LockMutex, {zel::Variant(kMutex), zel::Variant(kMutexWaitMs)}).toI4();
  // A zero handle means the mutex was not obtained, so there is nothing to unlock.
  if (handle == 0) err_.Raise(1035, "");
  std::string text;
  try {
    text = zel::ipc::CommandSlot::read();
  } catch (...) {
    call(DISPID_UnlockMutex, {zel::Variant(handle)});
    throw;
  }
  // Released before parsing, so the mutex is not held through delays and the capture.
  call(DISPID_UnlockMutex, {zel::Variant(handle)});

  // Empty text or another header is not an error: the settings are skipped and the picture is
  // still taken.
  if (!text.empty()) {
    std::vector<std::string> fields = split(text, ';');
    if (upper(fields[0]) == kHeader) {
      const std::string cameraId = upper(app_.CameraID());
      // A trailing ";" yields a last empty entry, so "<header>;<ID>:ISO:3;" applies ISO and then
      // raises 1038.
      for (size_t i = 1; i < fields.size(); ++i) {
        const std::string& entry = fields[i];
        std::vector<std::string> parts = split(entry, ':');
        // An empty entry, or this camera's ID alone, is not a command.
        if (entry.empty() || (parts.size() == 1 && upper(parts[0]) == cameraId))
          err_.Raise(1038, "", "", "", 0, messageData(entry));
        if (upper(parts[0]) != cameraId) continue;
        // parts[1] exists here: an entry of one part was either refused above or skipped as
        // another camera's.
        const std::string word = upper(parts[1]);
        const bool single = std::find_if(std::begin(kSingleValueWords), std::end(kSingleValueWords),
                                         [&](const char* w) { return word == w; }) !=
                            std::end(kSingleValueWords);
        if (single) {
          if (parts.size() != 3) err_.Raise(1037, "", "", "", 0, messageData(parts[1]));
          app_.ApplyCameraSetting(word, wholeNumber(parts[2]));
        } else if (word == "EXPOSURE") {
          if (parts.size() != 5) err_.Raise(1037, "", "", "", 0, messageData(parts[1]));
          // All three values are converted before the call, so a malformed one leaves the exposure
          // untouched.
          std::int32_t mode = wholeNumber(parts[2]);
          double aperture = number(parts[3]);
          double shutter = number(parts[4]);
          app_.SetExposureProps(mode, aperture, shutter);
        } else if (word == "DELAYBEFORE") {
          if (parts.size() != 3) err_.Raise(1037, "", "", "", 0, messageData(parts[1]));
          // Parsed directly rather than through number(), so unreadable text raises 1036 like a
          // value out of range. The range applies after rounding half to even: 0.5 becomes 0 and
          // is refused, 10000.5 becomes 10000 and passes. The negated test also refuses NaN.
          std::optional<double> v = zel::Conversion::parseNumber(parts[2]);
          double rounded = v ? zel::Conversion::roundHalfEven(*v) : 0;
          if (!v || !(rounded >= 1 && rounded <= 10000))
            err_.Raise(1036, "", "", "", 0, messageData(parts[2]));
          std::int32_t ms = static_cast<std::int32_t>(rounded);
          // The wait happens at the entry's place in the text, so several DELAYBEFORE entries add
          // up.
          ComponentObject wait = ComponentObject::create(kTimerProgId, clock_);
          wait.call(ZELTicker1::DISPID_WaitMilliseconds, {zel::Variant::byRef(&ms)});
        }
        // Any other word is not ours to judge: it is ignored.
      }
    }
  }
  app_.CapturePic(app_.CaptureQuality());
}
