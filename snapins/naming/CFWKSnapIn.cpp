#include "CFWKSnapIn.h"

#include "CMiscUtils.h"
#include "CUserErr.h"
#include "com/SharedLibrary.h"

namespace namewright {

zel::CUserErr& g_oErr()
{
    static zel::CUserErr err;
    return err;
}

zel::CMiscUtils& g_oMisc()
{
    static zel::CMiscUtils misc;
    return misc;
}

CFWKSnapIn::CFWKSnapIn()
{
    // The texts come from this library's own file, wherever it was loaded from.
    g_oErr().Init(zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&g_oErr)), 1000, 1999);
}

CFWKSnapIn::~CFWKSnapIn() { delete fMain.data(); }

void CFWKSnapIn::OnBeforeFileSave(std::string& sFilename)
{
    if (!fCaptured)
        return;
    if (!fMain)
        fMain = new frmMain(g_oErr(), g_oMisc());
    // The name changes only once the window has answered.
    sFilename = fMain->Ask(sFilename);
}

void CFWKSnapIn::OnShutdown()
{
    if (fMain)
        fMain->hide();
}

}  // namespace namewright
