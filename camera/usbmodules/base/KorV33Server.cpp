// The in-process server KorV33: the generic camera class KorV331.CBase and the module's
// version strings. The module's messages are in its own string table (KorV33.txt).
#include "CBase.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/Resource.h"

namespace {

const zel::CoClassEntry classes[] = {
    {KorV33::CBase::clsid, "CBase", KorV33::CBase::progId, "", &zel::ClassFactory<KorV33::CBase>::get},
};

const zel::InprocServer& server()
{
    static const zel::InprocServer s(classes);
    return s;
}

constexpr char versionStrings[] =
    "CompanyName=Vellmar\n"
    "ProductName=KorV33\n"
    "InternalName=KorV33\n"
    "OriginalFilename=KorV33.dll\n"
    "FileVersion=1.00.0033\n"
    "ProductVersion=1.00.0033\n"
    "OLESelfRegister=\n";

const zel::Resource resources[] = {
    {zel::kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(versionStrings), sizeof versionStrings - 1},
    {},
};

}  // namespace

ZEL_INPROC_SERVER(server(), resources)
