#include "CFWKSnapIn.h"

#include "CUserErr.h"
#include "FinderRows.h"
#include "GenericDeviceFolder.h"
#include "KorvathDeviceFolder.h"
#include "automation/SafeArray.h"
#include "com/SharedLibrary.h"
#include "frmMain.h"

namespace findkor {

zel::CUserErr& g_oErr()
{
    static zel::CUserErr err;
    return err;
}

CFWKSnapIn::CFWKSnapIn()
{
    // The texts come from this library's own file, wherever it was loaded from.
    g_oErr().Init(zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&g_oErr)), 1000, 1999);
}

CFWKSnapIn::~CFWKSnapIn() { delete fMain.data(); }

zel::Variant CFWKSnapIn::OnGetMenuInfo()
{
    zel::SafeArray table = zel::SafeArray::twoDim(zel::VT_VARIANT, 0, 2, 0, 0);
    table.put(0, 0, zel::Variant("mnuSnapIns"));
    table.put(1, 0, zel::Variant("Find Korvath Strings"));
    table.put(2, 0, zel::Variant("show_findkor"));
    return zel::Variant(std::move(table));
}

bool CFWKSnapIn::OnHandleMenu(const std::string& sName, const std::string&, const std::string& sTagData)
{
    if (sName != "mnuSnapIns" || sTagData != "show_findkor")
        return false;
    if (!fMain) {
        fMain = new frmMain(g_oErr(), [] {
            return PresentDeviceKeys(zel::scsi::GenericDeviceFolder().Folder(),
                                     zel::scsi::KorvathDeviceFolder::DefaultFolder());
        });
        fMain->onUnload = [this] { fMain_Unload(); };
    }
    fMain->ShowModeless();
    return false;
}

void CFWKSnapIn::fMain_Unload()
{
    // Called from the window's own button: the window goes once that click has returned.
    if (fMain) {
        fMain->hide();
        fMain->deleteLater();
        fMain = nullptr;
    }
}

void CFWKSnapIn::OnShutdown()
{
    // The host releases this library after Shutdown: a window whose code lives in it must
    // not stay open.
    delete fMain.data();
    fMain = nullptr;
}

}  // namespace findkor
