#pragma once
// FindKor's snap-in class: one item "Find Korvath Strings" in the host's menu "mnuSnapIns"
// (tag "show_findkor") that opens the supported-camera finder window; every other member of
// the contract does nothing but the frame's error wrapping.
#include "SnapInFrame.h"
#include "com/ComObject.h"

#include "frmMain.h"

#include <QPointer>

namespace zel {
class CUserErr;
}

namespace findkor {



// The file's error and text object, pointed at FindKor's own string table (1000-1999).
zel::CUserErr& g_oErr();

class CFWKSnapIn : public zel::ComObject<CFWKSnapIn, snapin::SnapInFrame> {
public:
    static constexpr const char* kProgId = "FindKor1.CFWKSnapIn";
    static constexpr const char* kClassId = "{74C96824-0DF0-4473-AD19-1A680C776148}";

    CFWKSnapIn();
    ~CFWKSnapIn() override;

    // The finder window while this object holds one.
    frmMain* Window() const { return fMain.data(); }

protected:
    zel::Variant OnGetMenuInfo() override;
    bool OnHandleMenu(const std::string& sName, const std::string& sCaption, const std::string& sTagData) override;
    void OnShutdown() override;

private:
    void fMain_Unload();

    QPointer<frmMain> fMain;
};

}  // namespace findkor
