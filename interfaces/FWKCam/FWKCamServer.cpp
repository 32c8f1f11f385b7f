// The in-process server FWKCam: the type library FWKCam2, its three placeholder classes,
// the lists of interface identities each class answers to, and the version strings.
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/Resource.h"
#include "FWKCam2.h"
#include "FWK_Camera3Placeholder.h"
#include "FWK_CommandPlaceholder.h"
#include "FWK_SnapInPlaceholder.h"

namespace {

using namespace FWKCam2;

// The CLSIDs are the constants the type library uses, so both name the same classes. Each entry
// holds the address of a factory's get, which isn't called here.
const zel::CoClassEntry classes[] = {
    {CLSID_FWK_Camera3, "FWK_Camera3", "FWKCam2.FWK_Camera3", "",
     &zel::ClassFactory<FWK_Camera3Placeholder>::get},
    {CLSID_FWK_Command, "FWK_Command", "FWKCam2.FWK_Command", "",
     &zel::ClassFactory<FWK_CommandPlaceholder>::get},
    {CLSID_FWK_SnapIn, "FWK_SnapIn", "FWKCam2.FWK_SnapIn", "",
     &zel::ClassFactory<FWK_SnapInPlaceholder>::get},
};

// typeLibrary() runs while s is being constructed, so the library is complete first and is
// destroyed after s.
const zel::InprocServer& server()
{
    static const zel::InprocServer s(classes, &typeLibrary());
    return s;
}

// The identities each class answers to, the earlier ones first, the current one last.
constexpr zel::Guid cameraIds[] = {FWK_Camera3::earlierIids[0], FWK_Camera3::earlierIids[1],
                                   FWK_Camera3::iid};
// A new identity has to be entered here by hand as well as in the aliases of the type library.
constexpr zel::Guid commandIds[] = {FWK_Command::earlierIids[0], FWK_Command::earlierIids[1],
                                    FWK_Command::earlierIids[2], FWK_Command::iid};
constexpr zel::Guid snapInIds[] = {FWK_SnapIn::iid};
// The lists are computed at compile time and kept in named arrays, because the resource table
// below stores pointers into them.
constexpr auto cameraIdList = zel::Resource::interfaceIdList(cameraIds);
constexpr auto commandIdList = zel::Resource::interfaceIdList(commandIds);
constexpr auto snapInIdList = zel::Resource::interfaceIdList(snapInIds);

// The adjacent literals join into one string, with a newline closing each key=value entry.
constexpr char versionStrings[] =
    "CompanyName=Vellmar\n"
    "ProductName=FWKCam\n"
    "InternalName=FWKCam\n"
    "OriginalFilename=FWKCam.dll\n"
    "FileVersion=1.02.0008\n"
    "ProductVersion=1.02.0008\n"
    "OLESelfRegister=\n";

// The size of the version text leaves out its terminating null. The empty entry stays last, so add
// new resources above it.
const zel::Resource resources[] = {
    {"_IID_FWK_CAMERA3", 1, cameraIdList.data(), cameraIdList.size()},
    {"_IID_FWK_COMMAND", 1, commandIdList.data(), commandIdList.size()},
    {"_IID_FWK_SNAPIN", 1, snapInIdList.data(), snapInIdList.size()},
    {zel::kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(versionStrings),
     sizeof versionStrings - 1},
    {},
};

}  // namespace

ZEL_INPROC_SERVER(server(), resources)
