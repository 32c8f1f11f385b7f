/*
 * Shows the camera's exposure and picture settings as drop-down lists and sends the chosen entries
 * back to the application object. The constructor builds the controls, then loads texts, position
 * and list entries, and SetUI() selects the values in force. Each entry carries an integer code as
 * item data, and both directions work on these codes: selectCode() turns a value into a selection,
 * code() turns a selection into a value. A list without a selection means "unknown", and
 * ApplyChanges() sends no made-up value for it. The lists must be filled before SetUI() runs,
 * since a selection can be found only among existing entries.
 */
#include "frmExposure.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "CUserErr.h"
#include "FormsRuntime.h"
#include "QComboBoxAdapter.h"
#include "WindowHandlers.h"
#include "settings/_Settings.h"

namespace {

// The one error number that ApplyChanges() treats as harmless; any other number ends the sending.
constexpr std::int32_t kNotSupported = 2100;

// Not editable, so the current index is either a real entry or -1, which is what code() and the
// checks in ApplyChanges() rely on.
QComboBox* list(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(false);
  c->setMinimumContentsLength(12);
  return c;
}

// Fills a list through a filler that takes any late-bound list box.
void fillWith(QComboBox* box, bool sorted, const std::function<void(zel::ComPtr<zel::IDispatch>&)>& filler) {
  // The fillers take the pointer by non-const reference, so it has to be a named variable and not
  // a temporary.
  auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(box, sorted);
  zel::ComPtr<zel::IDispatch> cmb(adapter.get());
  filler(cmb);
  // A combo box selects its first entry by itself when entries are added to an empty list. Without
  // this reset that entry would look like the camera's setting until SetUI() has run.
  box->setCurrentIndex(-1);
}

// The first entry whose code equals the value (as a double), or no selection.
void selectCode(QComboBox* box, double value) {
  // Cleared first, so a value with no matching entry leaves the list empty instead of keeping the
  // previous, now wrong, choice.
  box->setCurrentIndex(-1);
  for (int i = 0; i < box->count(); ++i)
    if (static_cast<double>(box->itemData(i, Qt::UserRole).toInt()) == value) {
      box->setCurrentIndex(i);
      return;
    }
}

// Without a selection the item data is invalid and toInt() gives 0, which can't be told from a
// real code 0. Callers therefore check currentIndex() first.
std::int32_t code(QComboBox* box) { return box->itemData(box->currentIndex(), Qt::UserRole).toInt(); }

}  // namespace

// Captions are resource numbers written as text until LoadResStringsForm() has run. It gives texts
// only to named controls, hence the object name on each label and frame.
frmExposure::frmExposure(zel::CUserErr& err, zel::CMiscUtils& utils, zel::CApplication& app,
                         zel::ComPtr<zel::_Settings> oConfig, QWidget* owner)
    : QWidget(owner), err_(err), utils_(utils), app_(app), oConfig_(std::move(oConfig)) {
  setObjectName("frmExposure");
  setProperty("borderStyle", 3);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle("126");
  // Qt deletes the window after an accepted close, so it must be created with new, and whoever
  // holds a pointer to it must drop that pointer on Unload.
  setAttribute(Qt::WA_DeleteOnClose);

  auto frame = [this](const char* name, const char* caption) {
    auto* f = new QGroupBox(caption, this);
    f->setObjectName(name);
    return f;
  };
  auto row = [](QGridLayout* g, int r, QWidget* parent, const char* labelName, const char* caption, QWidget* control) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(labelName);
    g->addWidget(l, r, 0);
    g->addWidget(control, r, 1);
  };

  auto* fraQuality = frame("fraQuality", "305");
  auto* gq = new QGridLayout(fraQuality);
  cmbPreviewQuality = list(fraQuality, "cmbPreviewQuality");
  cmbCaptureQuality = list(fraQuality, "cmbCaptureQuality");
  row(gq, 0, fraQuality, "lblPreviewQuality", "183", cmbPreviewQuality);
  row(gq, 1, fraQuality, "lblCaptureQuality", "182", cmbCaptureQuality);

  auto* fraCaptureMode = frame("fraCaptureMode", "386");
  auto* gc = new QGridLayout(fraCaptureMode);
  cmbCaptureModes = list(fraCaptureMode, "cmbCaptureModes");
  txtBurstMaxPics = new QLineEdit(fraCaptureMode);
  txtBurstMaxPics->setObjectName("txtBurstMaxPics");
  row(gc, 0, fraCaptureMode, "lblCaptureModes", "382", cmbCaptureModes);
  row(gc, 1, fraCaptureMode, "lblBurstMaxPics", "384", txtBurstMaxPics);

  auto* fraExposure = frame("fraExposure", "128");
  auto* ge = new QGridLayout(fraExposure);
  cmbProgramMode = list(fraExposure, "cmbProgramMode");
  cmbAperture = list(fraExposure, "cmbAperture");
  cmbShutter = list(fraExposure, "cmbShutter");
  row(ge, 0, fraExposure, "lblProgramMode", "131", cmbProgramMode);
  row(ge, 1, fraExposure, "lblAperture", "129", cmbAperture);
  row(ge, 2, fraExposure, "lblShutter", "130", cmbShutter);

  auto* fraWhiteBalance = frame("fraWhiteBalance", "223");
  auto* gw = new QVBoxLayout(fraWhiteBalance);
  cmbWhiteBalance = list(fraWhiteBalance, "cmbWhiteBalance");
  gw->addWidget(cmbWhiteBalance);

  auto* fraOther = frame("fraOther", "228");
  auto* go = new QGridLayout(fraOther);
  cmbBias = list(fraOther, "cmbBias");
  cmbMeteringMode = list(fraOther, "cmbMeteringMode");
  cmbISO = list(fraOther, "cmbISO");
  cmbFlash = list(fraOther, "cmbFlash");
  cmbExternalFlashMode = list(fraOther, "cmbExternalFlashMode");
  row(go, 0, fraOther, "lblBias", "210", cmbBias);
  row(go, 1, fraOther, "lblMeteringMode", "227", cmbMeteringMode);
  row(go, 2, fraOther, "lblISO", "225", cmbISO);
  row(go, 3, fraOther, "lblFlash", "226", cmbFlash);
  row(go, 4, fraOther, "lblExternalFlashMode", "383", cmbExternalFlashMode);

  const char* captions[3] = {"136", "341", "342"};
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(captions[i], this);
    // The three buttons share one object name; the "index" property tells them apart and equals
    // the number passed to cmdAction_Click().
    b->setObjectName("cmdAction");
    b->setProperty("index", i);
    zel::forms::setTag(b, captions[i]);
    b->setDefault(i == 1);
    b->setAutoDefault(false);
    // The index is captured by value because the loop variable is gone by the time a button is
    // clicked.
    connect(b, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
    buttons->addWidget(b);
    cmdAction[i] = b;
  }
  auto* left = new QVBoxLayout;
  left->addWidget(fraQuality);
  left->addWidget(fraCaptureMode);
  left->addWidget(fraWhiteBalance);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(fraExposure);
  right->addWidget(fraOther);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(buttons);

  // One handler covers all steps, so a failure in fill() also skips the burst count and SetUI().
  // SetUI() comes last because it searches the lists that fill() has just filled.
  zel::runHandler(err_, "frmExposure.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    utils_.SetFormPosition(this, oConfig_.get());
    fill();
    txtBurstMaxPics->setText(QString::number(app_.BurstMaxPics()));
    SetUI();
  });
  // Ties the window to its size hint: it grows with longer texts and can't be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Some lists come from the camera module, others from the application object. The first filler
// that throws leaves the lists after it empty.
void frmExposure::fill() {
  // Checked before the pointer is dereferenced; without a camera module no list is filled, not
  // even those the application object supplies.
  if (!app_.oFWK) throw zel::ErrorRecord::objectNotSet();
  auto& cam = *app_.oFWK;
  using C = zel::ComPtr<zel::IDispatch>;
  fillWith(cmbAperture, false, [&](C& c) { cam.LoadComboWithApertures(c); });
  fillWith(cmbBias, false, [&](C& c) { cam.LoadComboWithBias(c); });
  fillWith(cmbFlash, false, [&](C& c) { cam.LoadComboWithFlashModes(c); });
  fillWith(cmbISO, false, [&](C& c) { app_.LoadComboWithISOs(c); });
  fillWith(cmbMeteringMode, false, [&](C& c) { app_.LoadComboWithMeteringModes(c); });
  fillWith(cmbProgramMode, false, [&](C& c) { cam.LoadComboWithProgramModes(c); });
  fillWith(cmbShutter, false, [&](C& c) { cam.LoadComboWithShutters(c); });
  fillWith(cmbWhiteBalance, false, [&](C& c) { app_.LoadComboWithWhiteBalance(c); });
  // The two quality lists sorted by their texts.
  fillWith(cmbCaptureQuality, true, [&](C& c) { app_.LoadComboWithQuality(c); });
  fillWith(cmbPreviewQuality, true, [&](C& c) { app_.LoadComboWithQuality(c); });
  fillWith(cmbCaptureModes, false, [&](C& c) { cam.LoadComboWithCaptureModes(c); });
  fillWith(cmbExternalFlashMode, false, [&](C& c) { cam.LoadComboWithExternalFlashModes(c); });
}

// Each value is read before its list is touched, so a failing read leaves that list and those
// after it as they were.
void frmExposure::SetUI() {
  zel::runHandler(err_, "frmExposure.SetUI", [&] {
    std::int32_t mode = 0;
    double aperture = 0, shutter = 0;
    app_.GetExposureProps(mode, aperture, shutter);
    // The two quality values come from the configuration, with 0 as the default for a missing key,
    // while the other lists show what the application object reports.
    auto config = [&](const char* key) {
      return oConfig_->get_Item(zel::Variant(key), zel::Variant(std::int32_t{0}))->get_Value().toDouble();
    };
    // Aperture x 10 and shutter x 1,000,000 are rounded, so 0.008 s finds the entry 8000.
    selectCode(cmbAperture, std::round(aperture * 10));
    selectCode(cmbBias, app_.Bias());
    selectCode(cmbFlash, app_.FlashMode());
    selectCode(cmbISO, app_.ISO());
    selectCode(cmbMeteringMode, app_.MeteringMode());
    selectCode(cmbProgramMode, mode);
    // selectCode() compares exactly, so 1/3 s, which becomes 333333.33, would match nothing
    // without rounding to 333333.
    selectCode(cmbShutter, std::round(shutter * 1000000));
    selectCode(cmbWhiteBalance, app_.WhiteBalance());
    selectCode(cmbPreviewQuality, config("PreviewQuality"));
    selectCode(cmbCaptureQuality, config("CaptureQuality"));
    selectCode(cmbExternalFlashMode, app_.ExternalFlashMode());
    selectCode(cmbCaptureModes, app_.CaptureMode());
  });
}

// Settings go out one after the other and nothing is rolled back: when one fails, those before it
// stay sent and those after it are not sent.
void frmExposure::ApplyChanges() {
  // Every 398 with busy set is followed by a 399 with busy cleared, on success as well as after an
  // ErrorRecord.
  auto status = [&](std::int32_t n, bool busy) {
    if (StatusChanged) StatusChanged(n, "", busy);
  };
  // One step: a setting the camera does not support is passed over.
  auto step = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const zel::ErrorRecord& e) {
      // Returning normally lets the next setting have its turn; throw without an operand passes
      // the same error object on.
      if (e.number() != kNotSupported) throw;
    }
  };
  status(398, true);
  try {
    // Skipped without a selection, because code() would yield 0 and that would be sent as a real
    // choice.
    if (cmbPreviewQuality->currentIndex() >= 0) step([&] { app_.PreviewQuality = code(cmbPreviewQuality); });
    if (cmbCaptureQuality->currentIndex() >= 0) step([&] { app_.CaptureQuality(code(cmbCaptureQuality)); });
    step([&] {
      // A list without a selection passes the camera's current value, not 0.
      std::int32_t mode = 0;
      double aperture = 0, shutter = 0;
      // Mode, aperture and shutter travel in one call, so a missing choice has to be filled in.
      // The camera is asked only if at least one of the three lists is empty.
      const bool all = cmbShutter->currentIndex() >= 0 && cmbAperture->currentIndex() >= 0 &&
                       cmbProgramMode->currentIndex() >= 0;
      if (!all) app_.GetExposureProps(mode, aperture, shutter);
      // The divisors are doubles on purpose of the result: code 8000 becomes 0.008 s and code 56
      // becomes aperture 5.6, where integer division would give 0 and 5.
      if (cmbShutter->currentIndex() >= 0) shutter = code(cmbShutter) / 1000000.0;
      if (cmbAperture->currentIndex() >= 0) aperture = code(cmbAperture) / 10.0;
      if (cmbProgramMode->currentIndex() >= 0) mode = code(cmbProgramMode);
      app_.SetExposureProps(mode, aperture, shutter);
    });
    if (cmbBias->currentIndex() >= 0) step([&] { app_.Bias(code(cmbBias)); });
    if (cmbFlash->currentIndex() >= 0) step([&] { app_.FlashMode(code(cmbFlash)); });
    if (cmbISO->currentIndex() >= 0) step([&] { app_.ISO(code(cmbISO)); });
    if (cmbMeteringMode->currentIndex() >= 0) step([&] { app_.MeteringMode(code(cmbMeteringMode)); });
    if (cmbWhiteBalance->currentIndex() >= 0) step([&] { app_.WhiteBalance(code(cmbWhiteBalance)); });
    if (cmbExternalFlashMode->currentIndex() >= 0) step([&] { app_.ExternalFlashMode(code(cmbExternalFlashMode)); });
    // The burst count is sent on each apply, as a text box has no "no selection" state. If the
    // conversion or the call throws anything but 2100, the capture mode below is not sent.
    step([&] { app_.BurstMaxPics(zel::Variant(txtBurstMaxPics->text().toStdString()).toI4()); });
    if (cmbCaptureModes->currentIndex() >= 0)
      step([&] { app_.CaptureMode(static_cast<FWKCam2::FWK_CaptureMode3>(code(cmbCaptureModes))); });
  } catch (zel::ErrorRecord& e) {
    // Caught by non-const reference, so the caller added here is part of the error that is thrown
    // again. Busy is cleared before that, or the listener would go on showing the window as
    // working.
    err_.CopyErrorInfo(e);
    status(399, false);
    e.addCaller("frmExposure.ApplyChanges");
    throw;
  }
  status(399, false);
}

// ApplyChanges() throws on failure, which skips the event and the reselection, so the user's
// choices stay in the lists.
void frmExposure::cmdAction_Click(int index) {
  zel::runHandler(err_, "frmExposure.cmdAction_Click", [&] {
    switch (index) {
      case 0:
        ApplyChanges();
        // Must come before SetUI(): the owner copies the new quality values into the configuration
        // on this event, and SetUI() reads them from there. In the other order both quality lists
        // would jump back to their old entries.
        if (ExposureSettingsChanged) ExposureSettingsChanged(false);
        SetUI();
        break;
      case 1:
        ApplyChanges();
        if (ExposureSettingsChanged) ExposureSettingsChanged(true);
        break;
      case 2:
        close();
        break;
    }
  });
}

void frmExposure::closeEvent(QCloseEvent* e) {
  // Set before anything else runs, so a second close(), even one made from within Unload, neither
  // saves the position nor raises the event again.
  if (!unloaded_) {
    unloaded_ = true;
    zel::runHandler(err_, "frmExposure.Form_Unload", [&] { utils_.SaveFormPosition(this, oConfig_.get()); });
    // Stands outside the handler above, so a position that could not be saved does not keep the
    // owner from hearing that the window is gone.
    if (Unload) Unload();
  }
  e->accept();
}
