// The in-process server FindKor: the snap-in class FindKor1.CFWKSnapIn, its version strings,
// and on registration the host's SnapIns entry "FindKor".
#include "CFWKSnapIn.h"
#include "SnapInServer.h"

namespace {
constexpr char kVersionStrings[] =
    "CompanyName=Vellmar\n"
    "ProductName=FindKor\n"
    "InternalName=FindKor\n"
    "OriginalFilename=FindKor.dll\n"
    "FileDescription=Vellmar - FindKor SnapIn V1.0\n"
    "FileVersion=1.00.0008\n"
    "ProductVersion=1.00.0008\n"
    "OLESelfRegister=\n";
}

using findkor::CFWKSnapIn;
SNAPIN_SERVER(CFWKSnapIn, "{74C96824-0DF0-4473-AD19-1A680C776148}", "FindKor", "FindKor1.CFWKSnapIn",
              kVersionStrings)
