#include "CFWKSnapin.h"

#include "WindowPlacement.h"

#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "frmMain.h"
#include "modMain.h"
#include "settings/SettingsProxy.h"

namespace slidora {

using zel::ErrorRecord;
using zel::Variant;

namespace {
std::string member(const char* name) { return std::string("CFWKSnapin.FWK_SnapIn_") + name; }
}  // namespace

CFWKSnapin::CFWKSnapin(modMain& program) : program_(program) { ++program_.snapinCount(); }

CFWKSnapin::~CFWKSnapin() {
  --program_.snapinCount();
  // An object let go without Shutdown (its host died, or the bus went away) ends as Shutdown
  // ends it: the window unloaded with its position, the settings saved.
  if (oConfig_) Shutdown();
  if (fMain_) {
    fMain_->fUnloading = true;
    fMain_->close();
    // The host may let go of the object while a command of the window waits in a question:
    // the window then goes once that command has returned.
    fMain_.release()->deleteWhenIdle();
  }
}

void CFWKSnapin::putref_FWKCommand(zel::ComPtr<FWKCam2::FWK_Command>& value) {
  zel::ComPtr<FWKCam2::FWK_Command> kept = value;  // the caller's reference stays as it is
  m_oCommand = std::move(kept);
}

std::string CFWKSnapin::hostDownloadFolder(const zel::ComPtr<zel::IDispatch>& config) {
  if (!config) throw ErrorRecord::objectNotSet();
  auto settings = zel::SettingsProxy::wrap(zel::ComPtr<zel::IUnknown>(config.get()));
  if (!settings) throw ErrorRecord::typeMismatch();
  const std::string value = settings->get_Item(Variant("DownloadTargetDir"))->get_Value().toString();
  // Tokens expand for this process: "$(AppPath)" is Slidora's own folder.
  return program_.misc().SubstitutePathTokens(value, program_.programFolder());
}

void CFWKSnapin::Init(zel::ComPtr<zel::IDispatch>& oConfig) {
  ErrorRecord::passOn(member("Init"), [&] {
    // The settings are shared by the objects of the process; a process that lost them to an
    // earlier object's Shutdown reads them again.
    if (!program_.settings()) program_.InitSettings();
    oConfig_ = program_.settings();
    initialised_ = true;
    const std::string folder = hostDownloadFolder(oConfig);
    program_.setSetting("Folder", Variant(folder));
  });
}

Variant CFWKSnapin::GetMenuInfo() {
  Variant result;
  ErrorRecord::passOn(member("GetMenuInfo"), [&] {
    zel::SafeArray menu(zel::VT_VARIANT, {{0, 3}, {0, 2}});
    static const char* const rows[2][3] = {{"mnuView", "-", "show_slideshow_sep"},
                                           {"mnuView", "SlideShow Tool", "show_slideshow"}};
    for (int item = 0; item < 2; ++item)
      for (int field = 0; field < 3; ++field) menu.put(field, item, Variant(rows[item][field]));
    result = Variant(std::move(menu));
  });
  return result;
}

bool CFWKSnapin::HandleMenu(const std::string& sName, const std::string&, const std::string& sTagData) {
  ErrorRecord::passOn(member("HandleMenu"), [&] {
    if (sName != "mnuView" || sTagData != "show_slideshow") return;
    if (!initialised_) throw ErrorRecord::objectNotSet();
    if (!program_.settings()) program_.InitSettings();
    if (!fMain_) {
      fMain_ = std::make_unique<frmMain>(program_);
      placeBesideHost();
    }
    fMain_->show();
    fMain_->QWidget::raise();
  });
  return false;
}

void CFWKSnapin::placeBesideHost() {
  // Only a window that never stored its rectangle (the setting holds its default), and only
  // where the host's window can be found; otherwise the window stays where it was put.
  try {
    if (!m_oCommand || program_.setting("frmMain").toString() != slidora::kPositionDefault) return;
    const std::int32_t handle = m_oCommand->get_hWnd();
    if (const auto host = zel::forms::nativeWindowRect(static_cast<unsigned long>(handle)))
      zel::forms::moveBeside(fMain_.get(), *host);
  } catch (const ErrorRecord&) {
  }
}

bool CFWKSnapin::shown() const { return fMain_ && fMain_->isVisible(); }

void CFWKSnapin::AfterCapture(const std::string& sFilename) {
  ErrorRecord::passOn(member("AfterCapture"), [&] {
    if (!shown()) return;
    if (!m_oCommand) throw ErrorRecord::objectNotSet();
    const std::string folder = hostDownloadFolder(m_oCommand->GetConfig());
    fMain_->LoadFolder(folder, true, true);
    fMain_->FindPic(sFilename);
  });
}

void CFWKSnapin::AfterDownloadAll(const std::string& sTargetDir) {
  ErrorRecord::passOn(member("AfterDownloadAll"), [&] {
    if (!shown()) return;
    fMain_->LoadFolder(program_.misc().SubstitutePathTokens(sTargetDir, program_.programFolder()), true, true);
  });
}

void CFWKSnapin::Shutdown() {
  auto ignoring = [](auto&& step) {
    try {
      step();
    } catch (...) {
    }
  };
  if (fMain_) {
    ignoring([&] { fMain_->fUnloading = true; });
    ignoring([&] { fMain_->close(); });
  }
  ignoring([&] {
    if (oConfig_) oConfig_->Save();
  });
  oConfig_ = {};
  m_oCommand = {};
}

}  // namespace slidora
