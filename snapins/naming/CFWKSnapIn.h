#pragma once
// Namewright's snap-in class: asks the user for the file name of every picture that a capture
// brings in, inside the host's BeforeFileSave. A capture (BeforeCapture) arms it; a preview
// (BeforeUpdatePreview) or the download of all pictures (BeforeDownloadAll) disarms it. No
// menu items, no configuration, no calls on the host.
#include "SnapInFrame.h"
#include "com/ComObject.h"
#include "frmMain.h"

#include <QPointer>

namespace zel {
class CUserErr;
class CMiscUtils;
}

namespace namewright {

zel::CUserErr& g_oErr();
zel::CMiscUtils& g_oMisc();

class CFWKSnapIn : public zel::ComObject<CFWKSnapIn, snapin::SnapInFrame> {
public:
    CFWKSnapIn();
    ~CFWKSnapIn() override;

    bool Captured() const { return fCaptured; }
    frmMain* Window() const { return fMain.data(); }

protected:
    void OnBeforeCapture() override { fCaptured = true; }
    void OnBeforeDownloadAll(std::string&, bool&) override { fCaptured = false; }
    void OnBeforeUpdatePreview(FWKCam2::FWKPreviewTypes&) override { fCaptured = false; }
    void OnBeforeFileSave(std::string& sFilename) override;
    void OnShutdown() override;

private:
    bool fCaptured = false;
    QPointer<frmMain> fMain;
};

}  // namespace namewright
