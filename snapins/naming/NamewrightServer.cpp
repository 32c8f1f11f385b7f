// The in-process server Namewright: the snap-in class Namewright1.CFWKSnapIn, its version
// strings, and on registration the host's SnapIns entry "Namewright".
#include "CFWKSnapIn.h"
#include "SnapInServer.h"

namespace {
constexpr char kVersionStrings[] =
    "CompanyName=Vellmar\n"
    "ProductName=Namewright\n"
    "InternalName=Namewright\n"
    "OriginalFilename=Namewright.dll\n"
    "FileDescription=Vellmar Namewright SnapIn V1.0\n"
    "FileVersion=1.00.0009\n"
    "ProductVersion=1.00.0009\n"
    "OLESelfRegister=\n";
}

using namewright::CFWKSnapIn;
SNAPIN_SERVER(CFWKSnapIn, "{1D7159F5-A889-44A1-BEE6-3FEFE4F58FBA}", "Namewright", "Namewright1.CFWKSnapIn",
              kVersionStrings)
