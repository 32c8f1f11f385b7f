// The in-process server KorV2: the generic serial camera class KorV212.CBase and the
// module's version strings. The module's messages are in its own string table (KorV2.txt).
#include "CBase.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/Resource.h"

namespace {

const zel::CoClassEntry classes[] = {
    {KorV2::CBase::clsid, "CBase", KorV2::CBase::progId, "", &zel::ClassFactory<KorV2::CBase>::get},
};

const zel::InprocServer& server()
{
    static const zel::InprocServer s(classes);
    return s;
}

constexpr char versionStrings[] =
    "CompanyName=Vellmar\n"
    "ProductName=KorV2\n"
    "InternalName=KorV2\n"
    "OriginalFilename=KorV2.dll\n"
    "FileVersion=1.00.0012\n"
    "ProductVersion=1.00.0012\n"
    "OLESelfRegister=\n";

const zel::Resource resources[] = {
    {zel::kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(versionStrings), sizeof versionStrings - 1},
    {},
};

}  // namespace

ZEL_INPROC_SERVER(server(), resources)
