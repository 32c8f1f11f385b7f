/*
 * Lays out the main window from twip measures, then turns clicks on its buttons and menus into
 * single trips, a timed series or dialogs. Clicks other than File > Exit disable the controls, run
 * the action inside handler and enable them again through SetUI, which reads m_fRunning to choose
 * between Start and Stop. During a series two timers run side by side: oTimer trips the shutter
 * and reloads m_nRemaining, while tmrRemain counts it down into the panel. Closing the window
 * releases both timers and stores the position before the program's settings are saved and
 * dropped.
 */
#include "frmMain.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

#include <cmath>
#include <optional>

#include "FormsRuntime.h"
#include "VersionInfo.h"
#include "WindowHandlers.h"
#include "ZELTicker1.h"
#include "automation/Conversion.h"
#include "automation/SafeArray.h"
#include "frmAbout.h"
#include "frmOptions.h"
#include "modMain.h"

namespace {

// Rounds to the nearest pixel: at 15 twips per pixel, 2115 twips become 141 pixels.
int px(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelX())); }
int py(double twips) { return static_cast<int>(std::lround(twips / zel::forms::twipsPerPixelY())); }

QMenu* topMenu(QMenuBar* bar, const char* number, int index) {
  QMenu* m = bar->addMenu(QString::fromLatin1(number));
  m->setObjectName("mnuMain");
  m->setProperty("index", index);
  return m;
}

// A text that begins with '-' becomes a separator, yet it still gets a name and an index.
// Positions in the menu and indexes in the click handlers therefore stay in step.
QAction* item(QMenu* menu, const char* name, const char* number, int index) {
  QAction* a = number[0] == '-' ? menu->addSeparator() : menu->addAction(QString::fromLatin1(number));
  a->setObjectName(name);
  a->setProperty("index", index);
  return a;
}

}  // namespace

frmMain::frmMain(trigwell::modMain& program, QWidget* parent) : QMainWindow(parent), program_(program) {
  setObjectName("frmMain");
  setWindowTitle("101");
  zel::forms::setTag(this, "101");

  QMenuBar* bar = menuBar();
  QMenu* file = topMenu(bar, "102", 0);
  mnuFile0_ = item(file, "mnuFile", "103", 0);
  QMenu* tools = topMenu(bar, "104", 1);
  // The separator takes index 3, so the options entry is index 4, the number mnuTools_Click tests
  // for.
  const char* toolTexts[] = {"109", "110", "111", "-", "105"};
  for (int i = 0; i < 5; ++i) mnuTools_[i] = item(tools, "mnuTools", toolTexts[i], i);
  QMenu* help = topMenu(bar, "106", 2);
  mnuHelp_[0] = item(help, "mnuHelp", "107", 0);
  mnuHelp_[1] = item(help, "mnuHelp", "108", 1);

  auto* client = new QWidget(this);
  setCentralWidget(client);
  const char* buttonTexts[] = {"109", "110", "111"};
  for (int i = 0; i < 3; ++i) {
    cmdAction_[i] = new QPushButton(buttonTexts[i], client);
    cmdAction_[i]->setObjectName("cmdAction");
    cmdAction_[i]->setProperty("index", i);
    zel::forms::setTag(cmdAction_[i], buttonTexts[i]);
    // Tops fall at 240, 720 and 1200 twips; with a height of 375 that leaves 105 twips between
    // buttons.
    cmdAction_[i]->setGeometry(px(120), py(240 + 480 * i), px(2115), py(375));
  }
  cmdAction_[0]->setDefault(true);
  auto* sb = statusBar();
  sb->setObjectName("sb");
  panelRemaining_ = new QLabel(sb);
  panelRemaining_->setObjectName("timeremaining");
  panelStatus_ = new QLabel(sb);
  panelStatus_->setObjectName("status");
  sb->addWidget(panelRemaining_, 1);
  sb->addWidget(panelStatus_, 1);
  // The client area holds the buttons and the status bar; the stored default rectangle is
  // smaller than that, so the window never shrinks below its controls.
  setMinimumSize(px(2355), py(2100) + bar->sizeHint().height());
  resize(minimumSize());

  for (int i = 0; i < 3; ++i)
    connect(cmdAction_[i], &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
  connect(mnuFile0_, &QAction::triggered, this, [this] { mnuFile_Click(0); });
  for (int i = 0; i < 5; ++i)
    connect(mnuTools_[i], &QAction::triggered, this, [this, i] { mnuTools_Click(i); });
  for (int i = 0; i < 2; ++i)
    connect(mnuHelp_[i], &QAction::triggered, this, [this, i] { mnuHelp_Click(i); });
  // Has to come last: Form_Load walks the window's controls, and SetUI dereferences button and
  // action pointers that have no value until the code above sets them.
  Form_Load();
}

// The timer callbacks capture this and use the panel and the counter, so the timers are let go
// while those members still exist.
frmMain::~frmMain() {
  oTimer.reset();
  tmrRemain.reset();
}

template <class F>
void frmMain::handler(const char* procedure, F&& f) {
  // An error record, memory that ran out or another failure, each with the handler's name in
  // front of its source, in the error dialog (the host's windows' own way).
  zel::runHandler(program_.err(), procedure, std::forward<F>(f));
}

QString frmMain::panelText(const QString& key) const {
  if (key == "timeremaining") return panelRemaining_->text();
  if (key == "status") return panelStatus_->text();
  return {};
}

void frmMain::Form_Load() {
  handler("frmMain.Form_Load", [&] {
    program_.utils().LoadResStringsForm(this);
    program_.utils().SetFormPosition(this, program_.oSettings().get());
    SetUI(true);
  });
}

void frmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Only in the normal state: the buttons are centred on the window (the width less 50
  // twips, as the frame takes its share); minimised or maximised nothing moves.
  if (zel::forms::windowState(this) != 0) return;
  const double twipsX = zel::forms::twipsPerPixelX(this);
  const double width = zel::forms::normalRect(this).width;
  for (QPushButton* b : cmdAction_) {
    // Works in twips and converts back at the end. With a width of 2685, a 141 pixel button and 15
    // twips per pixel, left is 1342.5 - 50 - 1057.5 = 235 twips, which rounds to pixel 16.
    const double left = width / 2 - 50 - b->width() * twipsX / 2;
    b->move(static_cast<int>(std::lround(left / twipsX)), b->y());
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  Form_Unload();
  event->accept();
}

void frmMain::Form_Unload() {
  if (unloaded_) return;
  // Set before the work starts, so a second close event does not save again or reach for settings
  // that Shutdown has already released.
  unloaded_ = true;
  handler("frmMain.Form_Unload", [&] {
    // A running series ends with the window.
    oTimer.reset();
    tmrRemain.reset();
    m_fRunning = false;
    // Must precede Shutdown, which writes the settings out and then drops the object this call
    // stores into.
    program_.utils().SaveFormPosition(this, program_.oSettings().get());
    program_.Shutdown();
  });
}

void frmMain::SetUI(bool fEnable) {
  handler("frmMain.SetUI", [&] {
    for (QPushButton* b : cmdAction_) b->setEnabled(fEnable);
    mnuFile0_->setEnabled(true);  // File > Exit stays available
    for (QAction* a : mnuTools_)
      if (!a->isSeparator()) a->setEnabled(fEnable);
    if (fEnable) {
      // Start (1) is blocked while a series runs and Stop (2) while none does. The same index fits
      // both arrays because buttons and Tools entries share their first three positions.
      const int off = m_fRunning ? 1 : 2;
      cmdAction_[off]->setEnabled(false);
      mnuTools_[off]->setEnabled(false);
    }
  });
}

// Accepts a numeric value or a text that parses as a number. With check set, an unusable value or
// one below 1 raises kErrInvalidInterval carrying the stored text; without it, an unusable value
// gives error 13 and the lower limit is not tested.
std::int32_t frmMain::interval(bool check) {
  const zel::Variant stored =
      program_.oSettings()->get_Item(zel::Variant("TimelapseInterval"))->get_Value();
  std::optional<double> value;
  if (stored.isNumeric()) value = stored.toDouble();
  else if (stored.valueType() == zel::VT_BSTR) value = zel::Conversion::parseNumber(stored.toString());
  auto invalid = [&] {
    program_.err().Raise(trigwell::kErrInvalidInterval, "", "", "", 0,
                         zel::Variant(zel::SafeArray::of(zel::VT_VARIANT, {zel::Variant(stored.toString())})));
  };
  if (!value) {
    if (check) invalid();
    throw zel::ErrorRecord(13, "", "Type mismatch");
  }
  const auto seconds = static_cast<std::int32_t>(zel::Conversion::toInteger(*value, INT32_MIN, INT32_MAX));
  if (check && seconds < 1) invalid();
  return seconds;
}

// The countdown timer is created on the first switch-on and kept afterwards; switching off before
// that does nothing.
void frmMain::setRemainEnabled(bool on) {
  if (on && !tmrRemain) {
    tmrRemain = ComponentObject::create(trigwell::kTimerProgId);
    tmrRemain.on(ZELTicker1::DIID___ZELTicker, ZELTicker1::DISPID_Timer,
                 [this](std::span<zel::Variant>) { tmrRemain_Timer(); });
    tmrRemain.let(ZELTicker1::DISPID_Interval, zel::Variant(std::int32_t{1000}));
  }
  if (tmrRemain) tmrRemain.let(ZELTicker1::DISPID_Enabled, zel::Variant(on));
}

void frmMain::StartTimelapse() {
  handler("frmMain.StartTimelapse", [&] {
    // Read first, so that a bad setting raises its error before a timer is created or started.
    const std::int32_t seconds = interval(true);
    if (!oTimer) {
      oTimer = ComponentObject::create(trigwell::kTimerProgId);
      // Connected only on creation. Connecting again at a later start would add a second callback
      // to the same timer.
      oTimer.on(ZELTicker1::DIID___ZELTicker, ZELTicker1::DISPID_Timer,
                [this](std::span<zel::Variant>) { oTimer_Timer(); });
    }
    // Multiplied in 64 bits so the limit can be tested: 2147483 seconds still fit as 2147483000
    // ms, while 2147484 seconds raise the overflow error.
    const std::int64_t ms = std::int64_t{seconds} * 1000;
    if (ms > INT32_MAX) throw zel::ErrorRecord::overflow();
    oTimer.let(ZELTicker1::DISPID_Interval, zel::Variant(static_cast<std::int32_t>(ms)));
    oTimer.let(ZELTicker1::DISPID_Enabled, zel::Variant(true));
    m_nRemaining = seconds;
    setRemainEnabled(true);
    m_fRunning = true;
    // The first picture is taken at once, not after the first interval. The running state is
    // already set, so if this trip fails the series goes on and SetUI offers Stop.
    program_.TripShutter();
  });
}

// Works without a started series as well. The timers are disabled but kept, ready for the next
// start.
void frmMain::StopTimelapse() {
  handler("frmMain.StopTimelapse", [&] {
    if (oTimer) oTimer.let(ZELTicker1::DISPID_Enabled, zel::Variant(false));
    setRemainEnabled(false);
    panelRemaining_->setText(QString());
    m_fRunning = false;
  });
}

void frmMain::oTimer_Timer() {
  handler("frmMain.oTimer_Timer", [&] {
    program_.TripShutter();
    // Only the countdown is reloaded from the setting here; oTimer keeps the interval
    // StartTimelapse gave it.
    m_nRemaining = interval(false);
  });
}

void frmMain::tmrRemain_Timer() {
  handler("frmMain.tmrRemain_Timer", [&] {
    // Counts down before showing: a 60 second series leaves the panel blank for the first second,
    // then shows 59.
    m_nRemaining = m_nRemaining - 1;
    panelRemaining_->setText(QString::number(m_nRemaining));
  });
}

void frmMain::cmdAction_Click(int index) {
  SetUI(false);
  handler("frmMain.cmdAction_Click", [&] {
    if (index == 0) program_.TripShutter();
    else if (index == 1) StartTimelapse();
    else if (index == 2) StopTimelapse();
  });
  // Stands outside the handler's body, so an error shown by the handler does not leave the
  // controls disabled. It also picks up the m_fRunning that the action has just changed.
  SetUI(true);
}

void frmMain::mnuTools_Click(int index) {
  SetUI(false);
  handler("frmMain.mnuTools_Click", [&] {
    if (index == 0) program_.TripShutter();
    else if (index == 1) StartTimelapse();
    else if (index == 2) StopTimelapse();
    else if (index == 4) {
      // The dialog gets the program's own settings object, so an interval saved there is what
      // interval() reads next.
      frmOptions options(program_.err(), program_.utils(), program_.oSettings().get(),
                         program_.programFile(), this);
      options.exec();
    }
  });
  SetUI(true);
}

void frmMain::mnuHelp_Click(int index) {
  SetUI(false);
  handler("frmMain.mnuHelp_Click", [&] {
    // Leaves only the lambda; the SetUI(true) below still runs.
    if (index != 1) return;  // Contents... has no help to show
    zel::forms::frmAbout about(zel::forms::programVersionInfo(), this,
                   [this](const zel::ErrorRecord& e) { program_.err().DisplayError(e, 0); });
    about.exec();
  });
  SetUI(true);
}

void frmMain::mnuFile_Click(int index) {
  handler("frmMain.mnuFile_Click", [&] {
    if (index != 0) return;
    // Not enabled again here, as close() leads through closeEvent to Form_Unload.
    SetUI(false);
    close();
  });
}
