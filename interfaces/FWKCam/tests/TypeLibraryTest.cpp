// The library's identity and contents, its registration with zelregsvr, and the resources
// of the server file.
#include "FWKCam2.h"
#include "com/ComResult.h"
#include "com/ComRuntime.h"
#include "com/Resource.h"
#include "com/SharedLibrary.h"
#include "registry/RegKey.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

// POSIX leaves it to the program to declare this variable. It is handed to the child below, which
// is how ZEL_REGISTRY reaches the registration tool.
extern char** environ;

namespace fs = std::filesystem;
using zel::Guid;
using zel::TypeLibrary;

namespace {

// Runs the registration tool, waits for it and returns its exit code, or -1 when it couldn't be
// started or didn't exit normally. For example, {"-u", server} becomes the command line ZEL_REGSVR
// -s -u server.
int zelregsvr(std::vector<std::string> args)
{
    args.insert(args.begin(), {ZEL_REGSVR, "-s"});
    // The pointers lead into the strings of args, so args must not change from here until the
    // child has been started.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number directly instead of setting errno, and it doesn't search
    // PATH, so ZEL_REGSVR has to be a path to the program.
    if (posix_spawn(&pid, ZEL_REGSVR, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code; -1 keeps it apart from the success code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool regExists(const std::string& path)
{
    zel::RegKey k;
    return k.Open(zel::HKEY_CLASSES_ROOT, path) == zel::ERROR_SUCCESS;
}

// Reads the value with the empty name, which is the default value of the key. A missing key and a
// missing value both give an empty text, so a comparison with any real text fails for either.
std::string regGet(const std::string& path)
{
    zel::RegKey k;
    std::string out;
    if (k.Open(zel::HKEY_CLASSES_ROOT, path) == zel::ERROR_SUCCESS)
        k.GetString("", out);
    return out;
}

}  // namespace

TEST(TypeLibraryTest, IdentityAndContentsInTheLibrarysOrder)
{
    const TypeLibrary& lib = FWKCam2::typeLibrary();
    EXPECT_EQ(lib.name, "FWKCam2");
    EXPECT_EQ(lib.guid, Guid::parse("{32E03048-4F8F-4135-8CDA-80BEA72EC25D}"));
    EXPECT_EQ(lib.versionText(), "3.6");
    EXPECT_EQ(lib.lcid, 0u);
    EXPECT_EQ(lib.helpString, "Vellmar Framewick Interfaces V2.1");
    EXPECT_EQ(lib.helpFile, "");
    // The count is asserted first because the next lines index the second import.
    ASSERT_EQ(lib.imports.size(), 2u);
    EXPECT_EQ(lib.imports[1].name, "ZelReg1");
    EXPECT_EQ(lib.imports[1].major, 12);

    using K = TypeLibrary::Kind;
    // The rows are compared by position, so a type added to the library needs its row at the same
    // place as in the library, not at the end.
    struct Row {
        const char* name;
        K kind;
        const char* guid;
        int major, minor;
    } rows[] = {
        {"_FWK_Camera3", K::Interface, "{05AA353D-115A-4585-8830-BDA671EAFE23}", 1, 2},
        {"FWK_Camera3", K::CoClass, "{764A3DBB-9F86-4318-A81E-B9A1013C294D}", 1, 2},
        {"FWK_Camera3___v0", K::Alias, "{355F830C-11AA-4660-AC49-7EF3F85F174B}", 1, 0},
        {"FWK_Camera3___v1", K::Alias, "{0949B077-B11A-4A2E-879F-AC2CC1527A94}", 1, 1},
        {"_FWK_Command", K::Interface, "{A0971540-6B5B-4A05-9E49-B31C5D3F7502}", 1, 3},
        {"FWK_Command", K::CoClass, "{A5E63FD2-4339-4848-8F7C-C6CD2CCC6218}", 1, 3},
        {"FWK_Command___v0", K::Alias, "{9AF4DF8B-8BB2-493B-A84C-3436E832E930}", 1, 0},
        {"FWK_Command___v1", K::Alias, "{FDE8A8F9-339E-4DBC-A5E8-585B86F3A688}", 1, 1},
        {"FWK_Command___v2", K::Alias, "{8B685782-1589-45D4-8B17-48645F061643}", 1, 2},
        {"_FWK_SnapIn", K::Interface, "{27FCD384-0454-41D3-B157-969E9E6CEAB6}", 1, 0},
        {"FWK_SnapIn", K::CoClass, "{CF9CE929-C2B7-44E7-A562-EC1670E44520}", 1, 0},
        {"FWK_CameraStatus3", K::Enum, "{66E8C019-A424-49B3-8EA8-2311AE386D54}", 0, 0},
        {"FWK_CaptureMode3", K::Enum, "{C630B8BD-2902-42A4-80E0-1784C430831C}", 0, 0},
        {"FWK_FocusMode3", K::Enum, "{98D203B0-17FD-432E-AED7-33F2E81621E4}", 0, 0},
        {"FWK_LCDMode3", K::Enum, "{9A0F571B-C88F-4F14-9569-54101516CBA6}", 0, 0},
        {"FWK_Errors3", K::Enum, "{DF280F28-7977-4D4A-B2B9-4C56B8E18867}", 0, 0},
        {"FWK_COMMAND_ERRORS", K::Enum, "{F286185E-0856-4C9F-97BA-4FFA50988BEE}", 0, 0},
        {"FWKCameraSettings", K::Enum, "{4D65AF4D-68D4-46BD-BA36-D1D67D79A25A}", 0, 0},
        {"FWKPreviewTypes", K::Enum, "{F71586A5-871E-4B4A-84B1-FE48A23AB08C}", 0, 0},
        {"SnapInEvents", K::Enum, "{C4E49FAF-1286-41FF-9A96-5B302A426151}", 0, 0},
    };
    // Both lists are walked with one index; unequal lengths must end the test here, or the loop
    // could read past the end of lib.types.
    ASSERT_EQ(lib.types.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& t = lib.types[i];
        // Adds the name of the row to each failure message of this pass, since the checks below
        // are the same for all rows.
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(t.name, rows[i].name);
        EXPECT_EQ(t.kind, rows[i].kind);
        EXPECT_EQ(t.guid, Guid::parse(rows[i].guid));
        EXPECT_EQ(t.major, rows[i].major);
        EXPECT_EQ(t.minor, rows[i].minor);
        if (t.kind == K::Interface) {
            // Interfaces must carry exactly these four flags. For aliases, further down, just the
            // Hidden bit is tested and others may be set.
            EXPECT_EQ(t.flags, TypeLibrary::Hidden | TypeLibrary::Dual | TypeLibrary::NonExtensible |
                                   TypeLibrary::OleAutomation);
            EXPECT_EQ(t.base, "IDispatch");
        }
        if (t.kind == K::Alias) {
            EXPECT_TRUE(t.flags & TypeLibrary::Hidden);
        }
        if (t.kind == K::CoClass) {
            // Each class lists one interface, named after it with a leading underscore: FWK_SnapIn
            // has _FWK_SnapIn.
            EXPECT_EQ(t.interfaces, std::vector<std::string>{"_" + t.name});
        }
    }
    // The earlier identities lead to the current interfaces.
    EXPECT_EQ(lib.findInterface(Guid::parse("{0949B077-B11A-4A2E-879F-AC2CC1527A94}"))->name, "_FWK_Camera3");
    // Looking up an alias id gives the interface it stands for, not the alias entry, so clients
    // built against an earlier identity find the current members.
    EXPECT_EQ(lib.findInterface(Guid::parse("{9AF4DF8B-8BB2-493B-A84C-3436E832E930}"))->name, "_FWK_Command");
    // The three are ___v0 to ___v2 from the table above. The snap-in interface has no earlier
    // identity, so its list is empty.
    EXPECT_EQ(lib.aliasesOf("_FWK_Command").size(), 3u);
    EXPECT_TRUE(lib.aliasesOf("_FWK_SnapIn").empty());
}

TEST(TypeLibraryTest, EnumerationValues)
{
    // Joins the members as "name=value " in the library's order, so each expected text ends with a
    // space, as in "lcdOff=0 lcdMonitor=1 ". The result of find is dereferenced unchecked: the
    // name must be one from the library.
    auto values = [](const char* name) {
        std::string s;
        for (const auto& v : FWKCam2::typeLibrary().find(name)->values)
            s += v.name + "=" + std::to_string(v.value) + " ";
        return s;
    };
    // The states are single bits (1, 2, 4, 8), unlike the other enumerations here, and no member
    // has the value 0.
    EXPECT_EQ(values("FWK_CameraStatus3"), "csDisconnected=1 csConnected=2 csFound=4 csNotFound=8 ");
    EXPECT_EQ(values("FWK_CaptureMode3"), "cmSingle=0 cmBuffer=1 cmBurst=2 ");
    EXPECT_EQ(values("FWK_FocusMode3"), "fmNotSupported=0 fmAuto=1 fmMacro=2 fmManual=3 ");
    EXPECT_EQ(values("FWK_LCDMode3"), "lcdOff=0 lcdMonitor=1 ");
    // ERROR_MIN repeats the value 2100 of ERROR_NOT_SUPPORTED_BY_CAMERA, so a value doesn't
    // identify a single member and the order can't be rebuilt by sorting on it.
    EXPECT_EQ(values("FWK_Errors3"),
              "ERROR_SUCCESS=0 ERROR_NOT_SUPPORTED_BY_CAMERA=2100 ERROR_NO_CAMERA=2101 ERROR_MIN=2100 ERROR_MAX=2110 ");
    EXPECT_EQ(values("FWK_COMMAND_ERRORS"), "ERROR_ATTEMPTTOSETREADONLYPROP=5500 ERROR_INVALIDSETTING=5501 ");
    EXPECT_EQ(values("FWKPreviewTypes"), "fwkptSmall=0 fwkptBig=1 ");
    // The numbers run from 0 to 23 without a gap, so a member inserted in the middle would
    // renumber those after it and break callers that pass plain numbers.
    EXPECT_EQ(values("FWKCameraSettings"),
              "fwksBatteryStatus=0 fwksBias=1 fwksBurstMaxPics=2 fwksCameraID=3 fwksCameraName=4 "
              "fwksCameraStatus=5 fwksCameraTime=6 fwksCameraTimeout=7 fwksCameraTimeoutHost=8 "
              "fwksCameraTimeoutLCD=9 fwksCameraType=10 fwksCaptureMode=11 fwksExternalFlashMode=12 "
              "fwksFlashMode=13 fwksFocalLength=14 fwksFocusMode=15 fwksISO=16 fwksLCDBrightness=17 "
              "fwksLCDState=18 fwksMeteringMode=19 fwksNumberOfPics=20 fwksRemainingPics=21 "
              "fwksWhiteBalance=22 fwksZoom=23 ");
    EXPECT_EQ(values("SnapInEvents"),
              "sieAfterCapture=0 sieAfterDownloadAll=1 sieAfterDownloadPic=2 sieAfterFileSave=3 "
              "sieAfterMotionDetected=4 sieAfterMotionDetectionStart=5 sieAfterMotionDetectionStop=6 "
              "sieAfterTimelapseInterval=7 sieAfterTimelapseStart=8 sieAfterTimelapseStop=9 "
              "sieAfterUpdatePreview=10 sieBeforeCapture=11 sieBeforeDownloadAll=12 "
              "sieBeforeDownloadPic=13 sieBeforeFileSave=14 sieBeforeMotionDetected=15 "
              "sieBeforeMotionDetectionStart=16 sieBeforeMotionDetectionStop=17 "
              "sieBeforeTimelapseInterval=18 sieBeforeTimelapseStart=19 sieBeforeTimelapseStop=20 "
              "sieBeforeUpdatePreview=21 ");
    // The C++ enumerations carry the same numbers.
    static_assert(FWKCam2::csNotFound == 8 && FWKCam2::ERROR_NO_CAMERA == 2101 &&
                  FWKCam2::sieBeforeUpdatePreview == 21 && FWKCam2::fwksZoom == 23);
}

TEST(TypeLibraryTest, ZelregsvrRegistersAndRemovesTheLibraryAndItsClasses)
{
    // The process id in the name keeps test programs that run at the same time apart. The
    // directory is cleared first because an earlier process may have had the same id and left its
    // registry behind.
    const fs::path dir = fs::temp_directory_path() / ("zel-fwkcam-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("ZEL_REGISTRY", (dir / "registry.db").c_str(), 1);
    // canonical gives the absolute path with links resolved, and throws if the file doesn't exist.
    // The registry entries are compared with exactly this text below.
    const std::string server = fs::canonical(FWKCAM_SERVER).string();
    const std::string libid = "{32E03048-4F8F-4135-8CDA-80BEA72EC25D}";

    // ZEL_REGISTRY has to be set before this call: the tool inherits it, writes to the store in
    // the temporary directory, and this process then reads the same store.
    ASSERT_EQ(zelregsvr({server}), 0);
    Guid clsid;
    ASSERT_EQ(zel::ComRuntime::CLSIDFromProgID("FWKCam2.FWK_SnapIn", clsid), zel::S_OK);
    EXPECT_EQ(clsid.toString(), "{CF9CE929-C2B7-44E7-A562-EC1670E44520}");
    EXPECT_EQ(regGet("FWKCam2.FWK_Camera3\\CLSID"), "{764A3DBB-9F86-4318-A81E-B9A1013C294D}");
    EXPECT_EQ(regGet("FWKCam2.FWK_Command\\CLSID"), "{A5E63FD2-4339-4848-8F7C-C6CD2CCC6218}");
    EXPECT_EQ(regGet("CLSID\\{CF9CE929-C2B7-44E7-A562-EC1670E44520}\\InprocServer32"), server);
    EXPECT_EQ(regGet("TypeLib\\" + libid + "\\3.6"), "Vellmar Framewick Interfaces V2.1");
    // The path below the library id is version, locale and platform; the 0 is the neutral locale,
    // matching the lcid of the library.
    EXPECT_EQ(regGet("TypeLib\\" + libid + "\\3.6\\0\\linux"), server);
    // The last id is an earlier identity of the camera interface: aliases get their own Interface
    // entry, which points to the same library.
    for (const char* iid : {"{05AA353D-115A-4585-8830-BDA671EAFE23}", "{A0971540-6B5B-4A05-9E49-B31C5D3F7502}",
                            "{27FCD384-0454-41D3-B157-969E9E6CEAB6}", "{0949B077-B11A-4A2E-879F-AC2CC1527A94}"})
        EXPECT_EQ(regGet(std::string("Interface\\") + iid + "\\TypeLib"), libid) << iid;
    // The library is found through the registry by id and version, 3 and 6 being the parts of
    // "3.6". The test gets a pointer to it and frees nothing.
    const TypeLibrary* loaded = nullptr;
    ASSERT_EQ(zel::ComRuntime::LoadRegTypeLib(FWKCam2::kLibraryId, 3, 6, loaded), zel::S_OK);
    EXPECT_EQ(loaded->name, "FWKCam2");
    // The count covers the whole camera interface, so adding or removing a member there means
    // changing it here too.
    EXPECT_EQ(loaded->find("_FWK_Camera3")->members.size(), 76u);

    ASSERT_EQ(zelregsvr({"-u", server}), 0);
    // clsid still holds the value from the successful lookup above; after removal, just the return
    // code counts.
    EXPECT_EQ(zel::ComRuntime::CLSIDFromProgID("FWKCam2.FWK_SnapIn", clsid), zel::CO_E_CLASSSTRING);
    // The keys cover each kind of entry that registration made: program names, a class, the
    // library and an interface. A key left behind fails with its own path in the message.
    for (const std::string& key : std::vector<std::string>{"FWKCam2.FWK_SnapIn", "FWKCam2.FWK_Camera3", "FWKCam2.FWK_Command",
                                  "CLSID\\{CF9CE929-C2B7-44E7-A562-EC1670E44520}", "TypeLib\\" + libid,
                                  std::string("Interface\\{05AA353D-115A-4585-8830-BDA671EAFE23}")})
        EXPECT_FALSE(regExists(key)) << key;
    fs::remove_all(dir);
}

TEST(TypeLibraryTest, ResourcesListTheIdentitiesEachClassAnswersTo)
{
    zel::SharedLibrary lib = zel::SharedLibrary::load(fs::canonical(FWKCAM_SERVER).string());
    ASSERT_TRUE(lib.isLoaded()) << lib.error();
    // A missing resource gives an empty list, so the comparison below fails with a readable
    // difference instead of a null pointer being used.
    auto ids = [&](const char* type) {
        std::vector<std::string> out;
        const zel::Resource* r = zel::Resource::find(lib, type, 1);
        if (!r)
            return out;
        // The size is rebuilt from the two low bytes of the count, enough for lists below 64 KB.
        // Three identities take 48 bytes, so the count bytes are 48, 0, 0, 0 and the resource is 4
        // + 48 = 52 bytes long.
        const auto bytes = r->bytes();
        // A 32-bit little-endian byte count, then the 16-byte identities.
        EXPECT_EQ(bytes.size(), 4 + std::size_t(bytes[0]) + (std::size_t(bytes[1]) << 8));
        std::vector<Guid> guids;
        EXPECT_TRUE(zel::Resource::readInterfaceIdList(bytes, guids));
        for (const auto& g : guids)
            out.push_back(g.toString());
        return out;
    };
    // The order counts: earlier identities come first, oldest to newest, and the current one is
    // last.
    EXPECT_EQ(ids("_IID_FWK_CAMERA3"),
              (std::vector<std::string>{"{355F830C-11AA-4660-AC49-7EF3F85F174B}",
                                        "{0949B077-B11A-4A2E-879F-AC2CC1527A94}",
                                        "{05AA353D-115A-4585-8830-BDA671EAFE23}"}));
    // Four identities, so the resource is 4 + 64 = 68 bytes long.
    EXPECT_EQ(ids("_IID_FWK_COMMAND"),
              (std::vector<std::string>{"{9AF4DF8B-8BB2-493B-A84C-3436E832E930}",
                                        "{FDE8A8F9-339E-4DBC-A5E8-585B86F3A688}",
                                        "{8B685782-1589-45D4-8B17-48645F061643}",
                                        "{A0971540-6B5B-4A05-9E49-B31C5D3F7502}"}));
    // Without earlier identities the list holds the current one alone.
    EXPECT_EQ(ids("_IID_FWK_SNAPIN"), (std::vector<std::string>{"{27FCD384-0454-41D3-B157-969E9E6CEAB6}"}));

    const zel::Resource* version = zel::Resource::find(lib, zel::kVersionResource, 1);
    // This must stop the test on failure, because the next line dereferences the pointer.
    ASSERT_NE(version, nullptr);
    auto strings = zel::Resource::readVersionStrings(version->bytes());
    // Indexing with [] adds an empty text for a missing name, so a missing entry shows up as a
    // difference in text.
    EXPECT_EQ(strings["CompanyName"], "Vellmar");
    EXPECT_EQ(strings["ProductName"], "FWKCam");
    EXPECT_EQ(strings["InternalName"], "FWKCam");
    EXPECT_EQ(strings["FileVersion"], "1.02.0008");
    EXPECT_EQ(strings["ProductVersion"], "1.02.0008");
    // Here the presence of the entry is what matters, whatever its text; count checks that without
    // adding the name.
    EXPECT_EQ(strings.count("OLESelfRegister"), 1u);
}
