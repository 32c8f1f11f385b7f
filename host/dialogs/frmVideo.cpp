#include "frmVideo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "CUserErr.h"
#include "ControlContainer.h"
#include "FWKCam2Enums.h"
#include "FormsRuntime.h"
#include "HostDialogs.h"
#include "LUMAWATCHLib.h"
#include "WindowHandlers.h"
#include "automation/LateBinding.h"
#include "com/DispatchEventSink.h"
#include "settings/_Settings.h"

using zel::DispatchKind;
using zel::ErrorRecord;
using zel::Variant;
namespace L = LUMAWATCHLib;

// version 1.0, extent 1720 x 1720, no stock properties, then the control's stored values in
// its fixed order with the detection algorithm 3 and every other value at its default.
const std::array<std::uint8_t, 57> frmVideo::kStoredForm = {
    0x00, 0x00, 0x01, 0x00,  // version
    0xB8, 0x06, 0x00, 0x00,  // extent width 1720
    0xB8, 0x06, 0x00, 0x00,  // extent height 1720
    0x00, 0x00, 0x00, 0x00,  // stock properties
    0x00,                    // CaptureFilePath ""
    0x14, 0x00, 0x00, 0x00,  // ColorThreshold 20
    0x03, 0x00, 0x00, 0x00,  // DetectionAlgorythm 3
    0x00, 0x00, 0x00, 0x00,  // DeviceIndex 0
    0x01, 0x00, 0x00, 0x00,  // DrawMode 1
    0x32, 0x00, 0x00, 0x00,  // SpriteEdgeTolerance 50
    0x00,                    // MotionEnabled False
    0xF4, 0x01, 0x00, 0x00,  // motion interval 500 ms
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x40,  // MotionThreshold 50.0
    0x0F, 0x00, 0x00, 0x00,  // PreviewFrameRate 15
    0x00,                    // RegionFilePath ""
    0x00,                    // SnapshotFilePath ""
    0x01,                    // TrackRegionStats True
};

frmVideo::frmVideo(const zel::dialogs::HostContext& host, const std::string& progId)
    : QMainWindow(host.owner), err_(host.err), utils_(host.utils), app_(host.app), oConfig_(host.oConfig),
      appPath_(host.appPath) {
  setObjectName("frmVideo");
  setWindowFlags(Qt::Window);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowIcon(QApplication::windowIcon());
  setWindowTitle("254");
  zel::forms::setTag(this, "254");
  client_ = new QWidget(this);
  client_->setObjectName("frmVideoClient");
  setCentralWidget(client_);
  mnuMain_ = menuBar()->addMenu("249");
  mnuMain_->setObjectName("mnuMainMenu");
  mnuMain_->menuAction()->setObjectName("mnuMain");
  mnuMain_->menuAction()->setProperty("index", 0);
  zel::forms::setTag(mnuMain_->menuAction(), "249");
  const char* items[3] = {"258", "250", "251"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = mnuMain_->addAction(items[i]);
    a->setObjectName("mnuVideo");
    a->setProperty("index", i);
    zel::forms::setTag(a, items[i]);
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, [this, i] { mnuVideo_Click(i); });
    mnuVideo_[static_cast<std::size_t>(i)] = a;
  }
  resize(5000 / 15, 5000 / 15);
  Form_Load(progId.empty() ? std::string(L::kProgId) : progId);
}

frmVideo::~frmVideo() {
  // The sink goes with the container's connections; nothing reaches the window afterwards.
  delete Lumawatch1_;
  Lumawatch1_ = nullptr;
}

zel::IDispatch* frmVideo::controlEvents() const { return sink_.get(); }

void frmVideo::Form_Load(const std::string& progId) {
  zel::runHandler(err_, "frmVideo.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    // The control with the window's stored design state, loaded through the containment
    // interface; its events come through a sink of the window's own.
    auto* c = new zel::forms::ControlContainer(progId, client_, "Lumawatch1");
    Lumawatch1_ = c;
    if (zel::failed(c->control()->LoadFromStream(kStoredForm)))
      throw ErrorRecord(380, "frmVideo", "Invalid property value");
    sink_ = zel::makeObject<zel::DispatchEventSink>(L::DIID__DLumawatchEvents);
    sink_->On(L::DISPID_AfterMotionCheck, [this](std::span<Variant> a) { Lumawatch1_AfterMotionCheck(a); });
    sink_->On(L::DISPID_MotionDetected, [this](std::span<Variant> a) { Lumawatch1_MotionDetected(a); });
    sink_->On(L::DISPID_MotionMonitorChanged, [this](std::span<Variant> a) { Lumawatch1_MotionMonitorChanged(a); });
    sink_->On(L::DISPID_OnKeyPress, [this](std::span<Variant> a) { Lumawatch1_OnKeyPress(a); });
    c->advise(L::DIID__DLumawatchEvents, sink_.get());
    c->show();
  });
  resizeEvent(nullptr);
}

// --- calls on the control ---------------------------------------------------------------------

Variant frmVideo::get(zel::DispId id) {
  if (!Lumawatch1_) throw ErrorRecord::objectNotSet();
  return zel::LateBinding::invoke(Lumawatch1_->object().get(), id, DispatchKind::Get, {});
}

void frmVideo::let(zel::DispId id, Variant value) {
  if (!Lumawatch1_) throw ErrorRecord::objectNotSet();
  std::vector<Variant> args{std::move(value)};
  zel::LateBinding::invoke(Lumawatch1_->object().get(), id, DispatchKind::Let, args);
}

Variant frmVideo::call(zel::DispId id) {
  if (!Lumawatch1_) throw ErrorRecord::objectNotSet();
  return zel::LateBinding::invoke(Lumawatch1_->object().get(), id, DispatchKind::Method, {});
}

Variant frmVideo::config(const char* key) const {
  if (!oConfig_) throw ErrorRecord::objectNotSet();
  return oConfig_->get_Item(Variant(key))->get_Value();
}

// --- public members ---------------------------------------------------------------------------

void frmVideo::InitRegions() {
  zel::runHandler(err_, "frmVideo.InitRegions", [&] { call(L::DISPID_InitRegions); });
}

void frmVideo::RestartVideo() {
  zel::runHandler(err_, "frmVideo.RestartVideo", [&] { call(L::DISPID_StartStream); });
}

void frmVideo::ShowRegions() {
  zel::runHandler(err_, "frmVideo.ShowRegions", [&] { call(L::DISPID_ShowRegions); });
}

bool frmVideo::MotionMonitor() {
  bool on = false;
  zel::runHandler(err_, "frmVideo.MotionMonitorGet", [&] { on = get(L::DISPID_MotionEnabled).toBool(); });
  return on;
}

void frmVideo::MotionMonitor(bool v) {
  zel::runHandler(err_, "frmVideo.MotionMonitorSet", [&] {
    // The snap-in events of these four carry no arguments.
    std::span<Variant> none;
    app_.ThrowSnapInEvent(v ? FWKCam2::sieBeforeMotionDetectionStart : FWKCam2::sieBeforeMotionDetectionStop, none);
    let(L::DISPID_MotionEnabled, Variant(v));
    // Top-most exactly while the control monitors, as it reports back.
    utils_.SetTopMostWindow(this, get(L::DISPID_MotionEnabled).toBool());
    app_.ThrowSnapInEvent(v ? FWKCam2::sieAfterMotionDetectionStart : FWKCam2::sieAfterMotionDetectionStop, none);
  });
}

void frmVideo::StartVideo() {
  ErrorRecord::passOn("frmVideo.StartVideo", [&] {
    let(L::DISPID_DeviceIndex, Variant(static_cast<std::int32_t>(DeviceIndex)));
    call(L::DISPID_ConnectStream);
    mnuVideo_[0]->setEnabled(get(L::DISPID_HasVideoDisplayDlg).toBool());
    mnuVideo_[1]->setEnabled(get(L::DISPID_HasVideoFormatDlg).toBool());
    mnuVideo_[2]->setEnabled(get(L::DISPID_HasVideoSourceDlg).toBool());
    let(L::DISPID_PreviewFrameRate, Variant(15));
    let(L::DISPID_DrawMode, Variant(get(L::DISPID_HasOverlayMode).toBool() ? L::dmOverlay : L::dmPreview));
    call(L::DISPID_StartStream);
    ApplySettings();
    utils_.SetTopMostWindow(this, get(L::DISPID_MotionEnabled).toBool());
  });
}

void frmVideo::ApplySettings() {
  ErrorRecord::passOn("frmVideo.ApplySettings", [&] {
    let(L::DISPID_MotionEnabled, Variant(false));
    // The path tokens become folders; a "\" of a stored path is this system's "/".
    const std::string raw = config("DetectionRegionFile").toString();
    std::string path = utils_.SubstitutePathTokens(raw, appPath_);
    for (char& ch : path)
      if (ch == '\\') ch = '/';
    let(L::DISPID_RegionFilePath, Variant(path));
    if (!raw.empty()) call(L::DISPID_LoadRegions);  // a failed load is the control's to tell
    // The options window takes any rate; one the control cannot run (below 1 or above 1000
    // checks per second) leaves the control's own rate, so the keys after it still apply.
    const Variant fps = config("MotionDetectFPS");
    const double rate = fps.toDouble();
    if (rate >= 0.5 && rate <= 1000.5) {
      const std::int32_t checks = fps.toI4();
      if (checks >= 1 && checks <= 1000) let(L::DISPID_MotionFPS, Variant(checks));
    }
    let(L::DISPID_ColorThreshold, config("MotionDetectColorThreshold"));
    let(L::DISPID_MotionThreshold, config("MotionDetectMotionThreshold"));
    let(L::DISPID_TrackRegionStats, Variant(config("TrackRegionStats").toBool()));
    switch (config("DetectionAlgorythm").toI4()) {
      case 0: let(L::DISPID_DetectionAlgorythm, Variant(L::daColorPart)); break;
      case 1: let(L::DISPID_DetectionAlgorythm, Variant(L::daOverall)); break;
      case 2: let(L::DISPID_DetectionAlgorythm, Variant(L::daAdaptive)); break;
      default: break;  // the control keeps its algorithm
    }
    let(L::DISPID_AdaptiveReferenceFrames, config("AdaptiveReferenceFrames"));
    let(L::DISPID_MotionEnabled, Variant(config("MotionMonitor").toBool()));
  });
}

std::string frmVideo::DeviceList() {
  std::string list;
  zel::runHandler(err_, "frmVideo.DeviceList(Get)", [&] { list = get(L::DISPID_DeviceList).toString(); });
  return list;
}

bool frmVideo::ShowVideoDisplayDlg() {
  bool r = false;
  zel::runHandler(err_, "frmVideo.ShowVideoDisplayDlg", [&] { r = call(L::DISPID_ShowVideoDisplayDlg).toBool(); });
  return r;
}

bool frmVideo::ShowVideoFormatDlg() {
  bool r = false;
  zel::runHandler(err_, "frmVideo.ShowVideoFormatDlg", [&] { r = call(L::DISPID_ShowVideoFormatDlg).toBool(); });
  return r;
}

bool frmVideo::ShowVideoSourceDlg() {
  bool r = false;
  zel::runHandler(err_, "frmVideo.ShowVideoSourceDlg", [&] { r = call(L::DISPID_ShowVideoSourceDlg).toBool(); });
  return r;
}

std::int32_t frmVideo::PreviewFrameRate() {
  std::int32_t r = 0;
  zel::runHandler(err_, "frmVideo.PreviewFrameRate(Get)", [&] { r = get(L::DISPID_PreviewFrameRate).toI4(); });
  return r;
}

void frmVideo::PreviewFrameRate(std::int32_t vNewValue) {
  zel::runHandler(err_, "frmVideo.PreviewFrameRate(Set)", [&] { let(L::DISPID_PreviewFrameRate, Variant(vNewValue)); });
}

void frmVideo::mnuVideo_Click(int index) {
  zel::runHandler(err_, "frmVideo.mnuVideo_Click", [&] {
    // The dialogs' results say nothing the window needs.
    if (index == 0) call(L::DISPID_ShowVideoDisplayDlg);
    else if (index == 1) call(L::DISPID_ShowVideoFormatDlg);
    else if (index == 2) call(L::DISPID_ShowVideoSourceDlg);
  });
}

// --- the control's events ---------------------------------------------------------------------

namespace {
// A region report's three values; a report the window cannot read is an error of its handler.
struct Report {
  std::string region;
  double changed, total;
};
Report report(std::span<Variant> a) {
  if (a.size() < 3) throw ErrorRecord(450, "frmVideo", "Wrong number of arguments or invalid property assignment");
  return {a[0].toString(), a[1].toDouble(), a[2].toDouble()};
}
}  // namespace

void frmVideo::Lumawatch1_AfterMotionCheck(std::span<Variant> args) {
  zel::runHandler(err_, "frmVideo.Lumawatch1_AfterMotionCheck", [&] {
    const Report r = report(args);
    if (AfterMotionCheck) AfterMotionCheck(r.region, r.changed, r.total);
  });
}

void frmVideo::Lumawatch1_MotionDetected(std::span<Variant> args) {
  zel::runHandler(err_, "frmVideo.Lumawatch1_MotionDetected", [&] {
    const Report r = report(args);
    if (MotionDetected) MotionDetected(r.region, r.changed, r.total);
  });
}

void frmVideo::Lumawatch1_MotionMonitorChanged(std::span<Variant> args) {
  zel::runHandler(err_, "frmVideo.Lumawatch1_MotionMonitorChanged", [&] {
    if (args.empty()) throw ErrorRecord(450, "frmVideo", "Wrong number of arguments or invalid property assignment");
    const bool on = args[0].toI4() != 0;
    if (MotionMonitorChanged) MotionMonitorChanged(on);
    utils_.SetTopMostWindow(this, on);
  });
}

void frmVideo::Lumawatch1_OnKeyPress(std::span<Variant> args) {
  try {
    if (args.empty()) throw ErrorRecord(450, "frmVideo", "Wrong number of arguments or invalid property assignment");
    // The owner may change the key; the change stays here.
    std::int16_t key = args[0].toI2();
    if (OnKeyPress) OnKeyPress(key);
  } catch (...) {
    // A record as raised, memory that ran out as 7 "Out of memory", another failure as 440 in
    // its own words.
    err_.CopyErrorInfo(ErrorRecord::fromException(std::current_exception()));
    err_.setSource("frmVideo.Lumawatch1_OnKeyPress!" + err_.Source());
    err_.DisplayError(err_, 0);
  }
}

// --- frame ------------------------------------------------------------------------------------

void frmVideo::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (isMinimized()) return;
  // At least 2000 twips each way; then the control fills the client area but a 25-twip edge.
  try {
    const zel::forms::TwipsRect r = zel::forms::normalRect(this);
    if (r.width < 2000 || r.height < 2000)
      zel::forms::moveWindow(this, r.left, r.top, std::max(r.width, 2000.0), std::max(r.height, 2000.0));
  } catch (...) {
  }
  try {
    if (Lumawatch1_)
      Lumawatch1_->Move(25, 25, utils_.FormClientWidth(this) - 50, utils_.FormClientHeight(this) - 50);
  } catch (...) {
  }
}

void frmVideo::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  zel::runHandler(err_, "frmVideo.Form_Unload", [&] {
    let(L::DISPID_MotionEnabled, Variant(false));
    call(L::DISPID_StopStream);
    call(L::DISPID_DisconnectStream);
  });
  // Also after a failed step (its error has been shown), so the owner never keeps a closed
  // window.
  if (Unloaded) Unloaded();
}

void frmVideo::Unload() {
  Form_Unload();
  hide();
  deleteLater();
}

void frmVideo::closeEvent(QCloseEvent* e) {
  Form_Unload();
  e->accept();
}
