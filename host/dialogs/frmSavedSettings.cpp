/*
 * Manages named configurations kept as registry subkeys, with a list of their names held as values
 * of the parent key. A button click goes through cmdAction_Click, which locks the buttons, runs
 * Load, Save or Delete inside one error handler and then unlocks them by the current selection.
 * The list of names is read from the registry again whenever it is needed, while lst is only
 * adjusted after a successful Save or Delete. Load replaces the caller's configuration object
 * through a reference, so the rest of the program sees the change at once. Every way of closing
 * ends in done(), which stores the window position.
 */
#include "frmSavedSettings.h"

#include <QListWidget>
#include <QPushButton>

#include <cmath>
#include <set>

#include "CApplication.h"
#include "CMiscUtils.h"
#include "CUserErr.h"
#include "DialogSupport.h"
#include "FormsRuntime.h"
#include "InputBox.h"
#include "SettingsTexts.h"
#include "WindowHandlers.h"
#include "registry/RegKey.h"
#include "settings/Settings.h"

namespace {

// Each call builds a separate object from the registry, so a caller that changes it must call
// Save() on it itself.
zel::ComPtr<zel::_Settings> loaded(const std::string& key) {
  zel::ComPtr<zel::_Settings> s(zel::Settings::create());
  s->Load("HKEY_LOCAL_MACHINE", key);
  return s;
}

// Windows compares registry names without regard to case, so names are folded before they are
// compared here: "Night" and "NIGHT" both become "night".
std::string folded(const std::string& s) { return QString::fromStdString(s).toCaseFolded().toStdString(); }

}  // namespace

// oConfig is kept as a reference to the caller's pointer, not as a copy, so that pointer must
// outlive the dialog.
frmSavedSettings::frmSavedSettings(zel::CUserErr& err, zel::CMiscUtils& utils, zel::CApplication& app,
                                   zel::ComPtr<zel::_Settings>& oConfig, zel::ComPtr<zel::_Settings> oMainSettings,
                                   std::function<void()> applyExposureSettings, QWidget* owner)
    : QDialog(owner),
      err_(err),
      utils_(utils),
      app_(app),
      oConfig_(oConfig),
      oMainSettings_(std::move(oMainSettings)),
      applyExposureSettings_(std::move(applyExposureSettings)) {
  setObjectName("frmSavedSettings");
  setWindowTitle("286");
  setModal(true);
  lst = new QListWidget(this);
  lst->setObjectName("lst");
  // The list is still empty here, so no row change can reach SetUI before the loop below has
  // filled cmdAction. The catch keeps exceptions from travelling through Qt's signal code.
  connect(lst, &QListWidget::currentRowChanged, this, [this] {
    try {
      SetUI(true);
    } catch (...) {
    }
  });
  const char* captions[4] = {"287", "283", "284", "285"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(captions[i], this);
    b->setObjectName("cmdAction");
    b->setProperty("index", i);
    zel::forms::setTag(b, captions[i]);
    // With no default or auto-default button, Enter does not set off an action by accident.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, i] { cmdAction_Click(i); });
    cmdAction[i] = b;
  }
  resize(4800 / 15, 3600 / 15);
  zel::runHandler(err_, "frmSavedSettings.Form_Load", [&] {
    err_.LoadResStringsForm(this);
    utils_.SetFormPosition(this, oConfig_.get());
    LoadLB();
    SetUI(true);
  });
  resizeEvent(nullptr);
}

void frmSavedSettings::LoadLB() {
  zel::runHandler(err_, "frmSavedSettings.LoadLB", [&] {
    lst->clear();
    auto configs = loaded(ConfigsKey);
    const std::int32_t n = configs->get_Count();
    for (std::int32_t i = 1; i <= n; ++i)
      lst->addItem(QString::fromStdString(configs->get_Item(zel::Variant(i))->get_Value().toString()));
    // No row starts chosen, so Load and Delete stay disabled until the user picks one.
    lst->setCurrentRow(-1);
  });
}

// Enabling depends on the selection: Load and Delete need a current row, Save and Done do not. It
// therefore has to run again after each change of row.
void frmSavedSettings::SetUI(bool boolEnable) {
  zel::runHandler(err_, "frmSavedSettings.SetUI", [&] {
    for (auto* b : cmdAction) b->setEnabled(boolEnable);
    if (boolEnable && !lst->currentItem()) {
      cmdAction[2]->setEnabled(false);
      cmdAction[0]->setEnabled(false);
    }
  });
}

void frmSavedSettings::Load(const std::string& name) {
  // The name becomes part of a registry path on the next line, so it is checked before anything is
  // replaced.
  if (!zel::settingstexts::IsConfigurationName(name)) err_.Raise(1012, "", "", "", 0, zel::dialogs::messageData(name));
  oConfig_ = loaded(ConfigsKey + "\\" + name);
  // The default passed to get_Item covers a missing CurrentConfiguration; put_Value is still
  // needed to overwrite one that exists.
  oMainSettings_->get_Item(zel::Variant("CurrentConfiguration"), zel::Variant(name))->put_Value(zel::Variant(name));
  const std::string type = oConfig_->get_Item(zel::Variant("CameraType"), zel::Variant(""))->get_Value().toString();
  const std::string id = oConfig_->get_Item(zel::Variant("CameraID"), zel::Variant(""))->get_Value().toString();
  // The type and identifier come from the configuration just loaded, so the camera switch must
  // follow the replacement of oConfig_. Exposure settings go last because they are meant for the
  // newly selected camera.
  app_.ChangeCameraModel(type, "", id);
  if (applyExposureSettings_) applyExposureSettings_();
}

void frmSavedSettings::Save() {
  const std::string name = zel::forms::inputBox(QString::fromStdString(err_.GetStringResource(288)), {}, {}, this)
                               .toStdString();
  // An empty name, whether typed or the result of a cancelled box, ends the save quietly.
  if (name.empty()) return;
  if (!zel::settingstexts::IsConfigurationName(name)) err_.Raise(1012, "", "", "", 0, zel::dialogs::messageData(name));
  oConfig_->Save();
  auto configs = loaded(ConfigsKey);
  configs->get_Item(zel::Variant(name), zel::Variant(name));  // an existing value keeps its data
  configs->Save();
  auto target = loaded(ConfigsKey + "\\" + name);
  // The target's names are gathered before copying starts. If the target holds Speed=5 and the
  // current configuration has Speed=3 and Port=1, the target gains Port=1 and keeps Speed=5.
  std::set<std::string> held;
  for (std::int32_t i = 1, n = target->get_Count(); i <= n; ++i) held.insert(folded(target->get_Item(zel::Variant(i))->get_Name()));
  for (std::int32_t i = 1, n = oConfig_->get_Count(); i <= n; ++i) {
    auto item = oConfig_->get_Item(zel::Variant(i));
    const std::string key = item->get_Name();
    if (held.count(folded(key))) continue;  // a stored value stays as it is
    const zel::Variant value = item->get_Value();
    target->get_Item(zel::Variant(key), value)->put_Value(value);
  }
  target->Save();
  // Saving under a name already listed must not add a second row.
  if (lst->findItems(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
    lst->addItem(QString::fromStdString(name));
}

void frmSavedSettings::Delete(const std::string& subKey) {
  // The list shows the subkey names (the values' data): the value is found by its data.
  auto configs = loaded(ConfigsKey);
  std::string valueName;
  bool found = false;
  for (std::int32_t i = 1, n = configs->get_Count(); i <= n && !found; ++i) {
    auto item = configs->get_Item(zel::Variant(i));
    if (item->get_Value().toString() == subKey) valueName = item->get_Name(), found = true;
  }
  // The value name and its data can differ, so the configuration in use is compared with both.
  const std::string current =
      oMainSettings_->get_Item(zel::Variant("CurrentConfiguration"), zel::Variant(""))->get_Value().toString();
  if (folded(current) == folded(subKey) || (found && folded(current) == folded(valueName)))
    err_.Raise(1040, "", "", "", 0, zel::dialogs::messageData(found ? valueName : subKey));
  if (!zel::settingstexts::IsConfigurationName(subKey))
    err_.Raise(1012, "", "", "", 0, zel::dialogs::messageData(subKey));

  zel::RegKey key;
  if (long rc = key.Open(zel::RegRoot::LocalMachine, ConfigsKey, zel::KEY_ALL_ACCESS)) throw zel::ErrorRecord(rc, "", "The configuration list cannot be opened.");
  // The configuration with its scan lists first; a refusal keeps the entry.
  long rc = key.DeleteTree(subKey);
  // Code 2 is the Windows "file not found" error. It counts as success, so an entry whose subkey
  // is already gone can still be removed from the list.
  if (rc != 0 && rc != 2) throw zel::ErrorRecord(rc, "", "The configuration '" + subKey + "' cannot be deleted.");
  // Accepting code 2 here as well makes it unimportant whether DeleteTree has already removed the
  // key itself.
  rc = key.DeleteKey(subKey);
  if (rc != 0 && rc != 2) throw zel::ErrorRecord(rc, "", "The configuration '" + subKey + "' cannot be deleted.");
  if (found) {
    rc = key.DeleteValue(valueName);
    if (rc != 0 && rc != 2) throw zel::ErrorRecord(rc, "", "The configuration '" + valueName + "' cannot be removed from the list.");
  }
  // takeItem only detaches the row and hands over its ownership, so it must be deleted here. The
  // current row is the one whose name cmdAction_Click passed in.
  delete lst->takeItem(lst->currentRow());
}

void frmSavedSettings::cmdAction_Click(int index) {
  // The buttons are locked while an action runs, so a second one cannot be started from here
  // meanwhile. Unlocking happens outside the handler and is skipped for Done, which is closing the
  // window.
  SetUI(false);
  zel::runHandler(err_, "frmSavedSettings.cmdAction_Click", [&] {
    const std::string name = lst->currentItem() ? lst->currentItem()->text().toStdString() : std::string();
    switch (index) {
      case 0: Load(name); break;
      case 1: Save(); break;
      case 2: Delete(name); break;
      case 3: accept(); break;
    }
  });
  if (index != 3) SetUI(true);
}

void frmSavedSettings::resizeEvent(QResizeEvent*) {
  if (windowState() & Qt::WindowMinimized) return;
  try {
    const double tx = zel::forms::twipsPerPixelX(this), ty = zel::forms::twipsPerPixelY(this);
    const double cw = utils_.FormClientWidth(this), ch = utils_.FormClientHeight(this);
    auto px = [](double twips, double per) { return static_cast<int>(std::lround(twips / per)); };
    int top = px(50, ty);
    double loadLeft = 0;
    // Buttons are stacked down the right edge. At 15 twips a pixel, a client width of 4800 and a
    // button of 1215 put Load at 3535; the list then runs from 50 to 3485, leaving 50 between
    // them.
    for (auto* b : cmdAction) {
      const QSize s = b->sizeHint().expandedTo(QSize(1215 / 15, 0));
      const double left = cw - (s.width() * tx + 50);
      b->setGeometry(px(left, tx), top, s.width(), s.height());
      if (b == cmdAction[0]) loadLeft = left;
      top += s.height() + px(60, ty);
    }
    const double w = loadLeft - 100, h = ch - 100;
    if (w >= 0 && h >= 0) lst->setGeometry(px(50, tx), px(50, ty), px(w, tx), px(h, ty));
  } catch (...) {
  }
}

void frmSavedSettings::done(int r) {
  // The position goes into whichever configuration is current by now, which after a Load is the
  // new one. The flag keeps a repeated call from saving twice.
  if (!unloaded_) {
    unloaded_ = true;
    zel::runHandler(err_, "frmSavedSettings.Form_Unload", [&] { utils_.SaveFormPosition(this, oConfig_.get()); });
  }
  QDialog::done(r);
}
