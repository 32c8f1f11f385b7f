// The in-process server ZelReg: the creatable class Settings (ProgID "ZelReg1.Settings") and
// the type library ZelReg1 12.0. Setting objects are made only by Settings.
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "settings/Settings.h"
#include "settings/ZelRegTypeLib.h"
#include "settings/ZelRegTypes.h"

namespace {

using namespace zel;

const CoClassEntry classes[] = {
    {zelreg::kSettingsClassId, "Settings", zelreg::kProgId, zelreg::kProgId, &ClassFactory<Settings>::get,
     "Apartment"},
};

const InprocServer& server() {
    static const InprocServer s(classes, &zelreg::ZelRegTypeLib::Get());
    return s;
}

}  // namespace

ZEL_INPROC_SERVER(server(), nullptr)
