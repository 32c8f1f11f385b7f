#pragma once
// Slidora1.CFWKSnapin: the slide show as a snap-in of the host. It adds "SlideShow Tool" to
// the host's View menu; a click shows a slide-show window of this object over the host's
// download folder, and while that window is on screen it follows the host's captures and
// downloads. Every other event does nothing. The object lives in Slidora's own process; the
// host reaches it over the session bus (LocalServer).
//
// Errors of the members are raised again with "CFWKSnapin.FWK_SnapIn_<member>!" in front of
// their source; FWKCommand is not wrapped; Shutdown ignores every error. No by-reference
// argument is ever changed.
#include <memory>

#include "FWK_SnapIn.h"
#include "automation/ComPtr.h"
#include "com/ComObject.h"
#include "settings/_Settings.h"

class frmMain;

namespace slidora {

class modMain;

using FWKCam2::FWK_Command;
using FWKCam2::FWKPreviewTypes;

// Every member of the contract, doing nothing (the events Slidora does not follow).
class SnapInMembers : public FWKCam2::FWK_SnapIn {
 public:
#include "com/DescribeEmpty.h"
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"
};

class CFWKSnapin : public zel::ComObject<CFWKSnapin, SnapInMembers> {
 public:
  static constexpr const char* kClsid = "{DBD61641-3F91-4EA2-BA52-6FA7CBA0E4CC}";
  static constexpr const char* kProgId = "Slidora1.CFWKSnapin";
  static constexpr const char* kVersionIndependentProgId = "Slidora.CFWKSnapin";
  static constexpr const char* kSnapInName = "Slidora";

  explicit CFWKSnapin(modMain& program);
  ~CFWKSnapin() override;

  void AfterCapture(const std::string& sFilename) override;
  void AfterDownloadAll(const std::string& sTargetDir) override;
  void putref_FWKCommand(zel::ComPtr<FWKCam2::FWK_Command>& value) override;
  void Init(zel::ComPtr<zel::IDispatch>& oConfig) override;
  zel::Variant GetMenuInfo() override;
  bool HandleMenu(const std::string& sName, const std::string& sCaption, const std::string& sTagData) override;
  void Shutdown() override;

  // The program's settings collection once Init ran; empty after Shutdown.
  const zel::ComPtr<zel::_Settings>& oConfig() const { return oConfig_; }
  // This object's window: null until the menu item first showed it.
  frmMain* fMain() const { return fMain_.get(); }

 private:
  bool shown() const;
  // The window's first opening goes beside the host's window (found by its handle).
  void placeBesideHost();
  std::string hostDownloadFolder(const zel::ComPtr<zel::IDispatch>& config);

  modMain& program_;
  zel::ComPtr<zel::_Settings> oConfig_;
  zel::ComPtr<FWKCam2::FWK_Command> m_oCommand;
  // Created (and so loaded over the folder of the setting "Folder") when first shown, so
  // that a window never shown runs no playlist handling.
  std::unique_ptr<frmMain> fMain_;
  bool initialised_ = false;
};

}  // namespace slidora
