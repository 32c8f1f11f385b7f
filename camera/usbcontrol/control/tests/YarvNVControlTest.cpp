// The control against simulated cameras in-process, called only by dispatch id: set-up
// statuses, discovery, error reports, time conversions, bulk reads with their progress
// events, records, commands and the asynchronous capture.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "CYarvNVControl.h"
#include "YarvControlHarness.h"
#include "YarvFakeDevices.h"
#include "YarvTestDevices.h"
#include "automation/SafeArray.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"

using namespace YARVNVLib;
using korvath::sim::CameraFault;
using korvath::sim::SimulatedCamera;
using yarvtest::Code;
using yarvtest::EventLog;
using yarvtest::Invoke;
using zel::DispatchKind;
using zel::Variant;

namespace {

// The control's words for a camera that no longer answers its number (error 2).
constexpr const char* kCameraGone =
    "Error: the camera stopped answering or was disconnected; the pictures not downloaded are still on it";

// Several ids serve both to read and to write a property, so the kind decides which of the two a
// call means, as with id 17 below.
constexpr auto M = DispatchKind::Method;
constexpr auto G = DispatchKind::Get;
constexpr auto L = DispatchKind::Let;

// Each code is 0x80040000 plus a small number, so number 2 becomes 0x80040002. Tests compare these
// with what Code() takes out of the error record.
constexpr zel::HRESULT kNak = zel::hresultOf(0x8004000E);
constexpr zel::HRESULT kBadCamera = zel::hresultOf(0x80040002);
constexpr zel::HRESULT kBusyCamera = zel::hresultOf(0x8004001E);

// Computes the expected date independently of the control: whole days since 30 December 1899 plus
// the fraction of the day. For 1 January 1970 the sum is 719050 + 492 - 19 + 4 + 0 + 1 = 719528,
// less 693959 gives 25569. The month must be 1 to 12; nothing checks it.
double DateOf(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    // y / 4 already counts the leap day of year y itself, which is one too many before March. For
    // 1 January 2004 the correction takes it off again and gives 37987.
    long n = 365L * y + y / 4 - y / 100 + y / 400 + before[m - 1] + d - ((m <= 2 && leap) ? 1 : 0) - 693959;
    // The factor is one second as a fraction of a day (1 / 86400). Results are compared for exact
    // equality, so another order of these operations could differ in the last bit and fail a test.
    return static_cast<double>(n) + (3600.0 * hh + 60.0 * mm + ss) * 0.000011574074074074073;
}

// Gives each test its own registry file and set of fake devices. The helpers pass the member `cam`
// by reference as the camera number, so a test picks the camera it talks to by assigning `cam`
// before the call.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_registryPath = (std::filesystem::temp_directory_path() /
                          ("yarvnv-control-" + std::to_string(::getpid()) + ".db"))
                             .string();
        // A file left by an earlier process with the same id would bring its old keys into this
        // test.
        std::filesystem::remove(m_registryPath);
        ::setenv("ZEL_REGISTRY", m_registryPath.c_str(), 1);
        zel::RegKey key;
        // The control takes the source of its error records from this key. One test deletes it to
        // see the source disappear.
        key.Create(zel::HKEY_CLASSES_ROOT, "CLSID\\" + CLSID_YarvNVControl.toString() + "\\ProgID");
        key.SetString("", kProgId);
        // Covers the "generic" and "gorwin" profiles but not "halvik", which tests use as the
        // camera that must be refused.
        SetList("YARV DSC,GorwinUZ");
        devices = std::make_shared<yarvtest::FakeDevices>();
    }
    void TearDown() override
    {
        // The control is released while its registry is still in place; only then are the variable
        // and the files removed.
        control = nullptr;
        ::unsetenv("ZEL_REGISTRY");
        zel::Registry::RemoveWithJournals(m_registryPath);
    }
    // Replaces the whole comma-separated list. It can be called again while a control exists, to
    // act as another program changing the list.
    static void SetList(const std::string& text)
    {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        key.SetString("Type_S", text);
    }
    // A control over the fake devices, set up and with its cameras counted.
    zel::IDispatch* Make(int expectedCameras = -1)
    {
        auto object = CYarvNVControl::create(devices, nullptr);
        control = object.as<zel::IDispatch>();
        int status = -1;
        EXPECT_EQ(Invoke(control.get(), 1, M, {Variant::byRef(&status)}).hr, zel::S_OK);
        EXPECT_EQ(status, 0);
        // Counting is also what makes the control look for cameras, so a test that leaves out the
        // expected number has to read member 2 itself before it uses a camera number.
        if (expectedCameras >= 0) {
            EXPECT_EQ(Invoke(control.get(), 2, G, {}).result.toI4(), expectedCameras);
        }
        // The fixture keeps the reference. The returned pointer holds none and is good only until
        // the next Make or the end of the test.
        return control.get();
    }
    // One camera on the driver, connected as camera 0.
    std::shared_ptr<SimulatedCamera> OneCamera(const std::string& profile = "generic", int pictures = 2)
    {
        // Discovery looks at as many driver devices as this number says, so it has to be raised
        // along with each device a test adds.
        devices->driverCount = 1;
        auto camera = devices->AddCamera("drv/yarv0", profile, pictures);
        Make(1);
        EXPECT_EQ(Invoke(control.get(), 32, M, {Variant::byRef(&cam)}).hr, zel::S_OK);
        // Drops the traffic of discovery and connect, so that a test can take an empty log as
        // proof that its own call sent nothing.
        camera->ClearLog();
        return camera;
    }
    yarvtest::Outcome Get(zel::DispId id) { return Invoke(control.get(), id, G, {Variant::byRef(&cam)}); }
    yarvtest::Outcome Let(zel::DispId id, Variant value) { return Invoke(control.get(), id, L, {Variant::byRef(&cam), value}); }
    yarvtest::Outcome Call(zel::DispId id, std::vector<Variant> args)
    {
        // The camera number is the first parameter of every member called this way, so callers
        // list only the arguments after it.
        args.insert(args.begin(), Variant::byRef(&cam));
        return Invoke(control.get(), id, M, std::move(args));
    }

    std::shared_ptr<yarvtest::FakeDevices> devices;
    zel::ComPtr<zel::IDispatch> control;
    int cam = 0;

private:
    std::string m_registryPath;
};

// A failed set-up shows only in the status argument (29 for Failed), while the call itself returns
// S_OK in all four cases. Each case uses a control of its own, so no state carries over.
TEST_F(ControlTest, InitControlReportsTheStatusAndAlwaysSucceeds)
{
    using A = YarvDeviceSource::GenericAccess;
    const std::pair<A, int> cases[] = {{A::Available, 0}, {A::Denied, 0}, {A::None, 0}, {A::Failed, 29}};
    for (const auto& [access, status] : cases) {
        devices->access = access;
        auto object = CYarvNVControl::create(devices, nullptr);
        zel::ComPtr<zel::IDispatch> d = object.as<zel::IDispatch>();
        // The 5 matches neither expected answer. Reading back 1 or 0 afterwards therefore shows
        // that set-up replaced the value and didn't just leave it.
        EXPECT_EQ(Invoke(d.get(), 56, L, {Variant(5)}).hr, zel::S_OK);
        int result = -1;
        EXPECT_EQ(Invoke(d.get(), 1, M, {Variant::byRef(&result)}).hr, zel::S_OK);
        EXPECT_EQ(result, status);
        // Set-up decides where discovery looks, whatever was stored before it.
        EXPECT_EQ(Invoke(d.get(), 56, G, {}).result.toI4(), access == A::Available || access == A::Failed ? 1 : 0);
    }
}

// The second pass counts again and must find the same camera under the same number. The
// unsupported camera keeps number 1, so the one after it stays number 2 and does not move up.
TEST_F(ControlTest, DiscoveryListsDriverDevicesWithStableNumbers)
{
    devices->AddDriverCameras({"generic", "halvik", "gorwin"});
    zel::IDispatch* d = Make();
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Invoke(d, 2, G, {}).result.toI4(), 3);
        const char* names[] = {"YARV", "", "GorwinUZ"};
        for (cam = 0; cam < 3; ++cam)
            EXPECT_EQ(Get(3).result.toString(), names[cam]) << "camera " << cam;
    }
    cam = 1;
    EXPECT_EQ(Call(32, {}).hr, zel::DISP_E_EXCEPTION);
    EXPECT_EQ(Code(Call(32, {})), zel::hresultOf(0x80040005)) << "a device not in the list is never connected";
    EXPECT_EQ(Call(32, {}).error.description(),
              "Error: the camera cannot be used: the device drv/yarv1 (\"HalvikZ DSC\") is no camera of the supported "
              "camera list (Software\\Korvath\\Yarv\\SupportedCamera\\Type_S)");
    // Three cameras have the numbers 0 to 2, so 3 is the first that names none.
    cam = 3;
    EXPECT_EQ(Code(Get(3)), kBadCamera);
    EXPECT_EQ(Get(3).error.description(), kCameraGone);
}

// Whether a camera that answers is found rests on the supported camera list alone: the
// list as it stands at each count, never one another program added to earlier. A camera
// the list does not name is refused with the id it answered and the list's place, so that
// the user sees which entry is missing where.
TEST_F(ControlTest, ACameraIsFoundByTheListAsItStandsAtEachCount)
{
    struct Row {
        const char* list;
        bool found;
    };
    // The rows go from refused to found and back to refused, so a control that kept entries from
    // an earlier list would fail. The entry GorwinUZ admits a camera that answers "GorwinUZ DSC":
    // an entry need not be the whole id.
    const Row rows[] = {{"YARV DSC", false}, {"YARV DSC,GorwinUZ", true}, {"GorwinUZ", true}, {"", false}};
    const std::string refused = "Error: the camera cannot be used: the device drv/yarv0 (\"GorwinUZ DSC\") is no camera "
                                "of the supported camera list (Software\\Korvath\\Yarv\\SupportedCamera\\Type_S)";
    for (const Row& row : rows) {
        SetList(row.list);
        devices = std::make_shared<yarvtest::FakeDevices>();
        devices->AddDriverCameras({"gorwin"});
        // The count is 1 in every row: a refused camera is still counted, and only connecting to
        // it fails.
        Make(1);
        cam = 0;
        const auto connect = Call(32, {});
        if (row.found) {
            EXPECT_EQ(connect.hr, zel::S_OK) << row.list;
        } else {
            EXPECT_EQ(Code(connect), zel::hresultOf(0x80040005)) << row.list;
            EXPECT_EQ(connect.error.description(), refused) << row.list;
        }
    }
    // The same program counts again after another program added the camera to the list: found.
    SetList("YARV DSC");
    devices = std::make_shared<yarvtest::FakeDevices>();
    devices->AddDriverCameras({"gorwin"});
    Make(1);
    EXPECT_EQ(Code(Call(32, {})), zel::hresultOf(0x80040005));
    SetList("YARV DSC,GorwinUZ");
    // The same control object is used on both sides of the list change. This new count is what
    // makes it take up the added entry.
    EXPECT_EQ(Invoke(control.get(), 2, G, {}).result.toI4(), 1);
    EXPECT_EQ(Call(32, {}).hr, zel::S_OK);
}

TEST_F(ControlTest, CameraLayerErrorsBecomeErrorRecordsOfTheControl)
{
    auto camera = OneCamera();
    // The camera answers the next three sets of register 7 with 0x15, the ASCII code NAK. Three
    // are needed because a command may be tried again, and a later good answer would hide the
    // error.
    camera->AddFault({CameraFault::Kind::Answer, 3, "set", 7, 0x15});
    const auto nak = Let(17, Variant(1));
    EXPECT_EQ(nak.hr, zel::DISP_E_EXCEPTION);
    EXPECT_EQ(nak.error.number(), kNak);
    EXPECT_EQ(nak.error.source(), "YarvNV.YarvNVControl.1");
    EXPECT_EQ(nak.error.description(), "Error: YARV_NAK1_RESPONSE");
    EXPECT_EQ(nak.error.helpFile(), "");

    struct Case {
        CameraFault fault;
        zel::HRESULT code;
        const char* description;
    };
    // 0x11 is the ASCII code DC1 and has an error of its own, while 0x42 is no answer the control
    // knows and becomes the bad-response error. For the get, one bad checksum is enough to fail.
    const Case cases[] = {
        {{CameraFault::Kind::Answer, 3, "set", 7, 0x11}, zel::hresultOf(0x8004000F), "Error: YARV_DC1_RESPONSE"},
        {{CameraFault::Kind::Answer, 3, "set", 7, 0x42}, zel::hresultOf(0x8004000D), "Error: YARV_CAMERA_BAD_RESPONSE"},
        {{CameraFault::Kind::BadChecksum, 1, "get", 7}, zel::hresultOf(0x80040010), "Error: YARV_BAD_CHECKSUM"},
    };
    for (const Case& c : cases) {
        // Faults a case has not used up would otherwise strike in the next one.
        camera->ClearFaults();
        camera->AddFault(c.fault);
        const auto o = c.fault.op == "get" ? Get(17) : Let(17, Variant(1));
        EXPECT_EQ(o.error.number(), c.code);
        EXPECT_EQ(o.error.description(), c.description);
    }
    camera->ClearFaults();
    EXPECT_EQ(Get(17).hr, zel::S_OK) << "the control keeps no error state";

    // A cancelled data write gives the number itself with the general text.
    camera->AddFault({CameraFault::Kind::Answer, 1, "write", 22, 0x18});
    const auto cancelled = Let(44, Variant("ABC"));
    EXPECT_EQ(cancelled.error.number(), zel::hresultOf(0x8004001F));
    EXPECT_EQ(cancelled.error.description(), "Error: YARV_ERROR");

    // No ProgID registered for the class: no source.
    zel::RegKey classes = zel::RegKey::Root(zel::HKEY_CLASSES_ROOT);
    // The number must arrive unchanged without the registry entry; only the source is lost.
    classes.DeleteTree("CLSID\\" + CLSID_YarvNVControl.toString());
    camera->AddFault({CameraFault::Kind::Answer, 3, "set", 7, 0x15});
    const auto anonymous = Let(17, Variant(1));
    EXPECT_EQ(anonymous.error.number(), kNak);
    EXPECT_EQ(anonymous.error.source(), "");

    zel::ComPtr<zel::ISupportErrorInfo> info = control.as<zel::ISupportErrorInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IYarvNVControl), zel::S_OK);
    // Rich error records are promised for the control's own interface alone, so even IDispatch,
    // through which all these calls come, gets S_FALSE.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(zel::IDispatch::iid), zel::S_FALSE);
}

// Connect says why a camera cannot be opened, as every member reports a camera-layer error:
// the system's refusal of the lock file discovery waited on (a folder the program may not write)
// with the file and the system's words under the status of that refusal, never a bare failure.
TEST_F(ControlTest, ConnectSaysWhyTheCameraCannotBeOpened)
{
    struct Row {
        int error;
        zel::HRESULT code;
    };
    // The four refusals by the file system (read-only, no permission, quota, disk full) share one
    // code. Running out of file descriptors is a condition of the process and has a different one.
    const Row rows[] = {
        {EROFS, zel::hresultOf(0x80040023)},  {EACCES, zel::hresultOf(0x80040023)},
        {EDQUOT, zel::hresultOf(0x80040023)}, {ENOSPC, zel::hresultOf(0x80040023)},
        {EMFILE, zel::hresultOf(0x80040021)},
    };
    for (const Row& row : rows) {
        devices = std::make_shared<yarvtest::FakeDevices>();
        devices->AddDriverCameras({"generic"});
        // The wrapper takes the place of the plain device in the map before the control is made,
        // so the control meets only the refusing one.
        auto lock = std::make_shared<yarvtest::LockingDevice>(devices->devices["drv/yarv0"]);
        devices->devices["drv/yarv0"] = lock;
        lock->refuse = true;
        lock->problem = "its lock file drv/yarv0.lock cannot be opened (" + std::string(std::strerror(row.error)) + ")";
        lock->systemError = row.error;
        // A camera whose lock is refused is still counted. The reason must wait for the connect,
        // where the user can be told.
        Make(1);
        cam = 0;
        const yarvtest::Outcome o = Call(32, {});
        EXPECT_EQ(Code(o), row.code) << std::strerror(row.error);
        EXPECT_EQ(o.error.description(), "Error: the camera cannot be used: " + lock->problem);
        EXPECT_EQ(o.error.source(), kProgId);
        control = nullptr;
    }
}

// Every accessor that takes a camera number, called with one that names no camera: the
// table's own rows give the calls, so no member escapes the check.
TEST_F(ControlTest, EveryMemberRefusesACameraNumberOutsideTheList)
{
    OneCamera();
    // Set only after OneCamera, which connects whatever number `cam` holds at that time.
    cam = 7;
    int checked = 0;
    for (const zel::MemberRow& row : CYarvNVControl::dispatchTable().members()) {
        if (row.params.empty() || row.params.front().name != "nCamNum")
            continue;
        std::vector<Variant> args{Variant::byRef(&cam)};
        // 64 bytes per array keep a setter from refusing its record as too short, which would
        // answer before the camera number is judged.
        std::vector<zel::SafeArray> arrays(row.params.size(), zel::SafeArray::fromBytes(std::vector<std::uint8_t>(64)));
        // Sized once, before the loop, because the arguments keep pointers to its elements;
        // growing it later could move them.
        std::vector<Variant> holders(row.params.size());
        for (std::size_t i = 1; i < row.params.size(); ++i) {
            const zel::DispatchParam& p = row.params[i];
            if (p.type == zel::VT_VARIANT) {
                holders[i] = Variant(arrays[i]);
                args.push_back(p.byRef ? Variant::byRef(&holders[i]) : holders[i]);
            } else if (p.byRef) {
                holders[i] = Variant(0).changeType(p.type);
                args.push_back(Variant::byRef(&holders[i]));
            } else {
                // A plain 1 converted to a date lies before 1980, and the time setter refuses such
                // a date with E_FAIL before it looks at the camera number. A date in 2004 lets the
                // bad number be the only fault.
                args.push_back(row.name == "PropCameraTime" ? Variant::date(DateOf(2004, 1, 1)) : Variant(1).changeType(p.type));
            }
        }
        const auto o = Invoke(control.get(), row.id, row.kind, args);
        ++checked;
        if (row.name == "UploadPicture") {
            // Two members answer differently: UploadPicture succeeds whatever the number, and
            // DisConnect fails with a bare E_FAIL and no text.
            EXPECT_EQ(o.hr, zel::S_OK);
        } else if (row.name == "DisConnect") {
            EXPECT_EQ(Code(o), zel::E_FAIL) << row.name;
            EXPECT_EQ(o.error.description(), "") << row.name << " reports a bare status";
        } else {
            EXPECT_EQ(Code(o), kBadCamera) << row.name;
            EXPECT_EQ(o.error.description(), kCameraGone) << row.name;
        }
    }
    // Guards the loop's own filter: if the first parameter were renamed, rows would be skipped
    // without a failure. Adding or removing a member that takes a camera number means changing
    // this count.
    EXPECT_EQ(checked, 84);
    cam = -1;
    EXPECT_EQ(Code(Get(57)), kBadCamera);
}

TEST_F(ControlTest, CameraTimeReadsAndWritesCalendarFields)
{
    auto camera = OneCamera();
    camera->SetRegisterValue(2, 0);
    auto got = Get(7);
    EXPECT_EQ(got.result.valueType(), zel::VT_DATE);
    // Zero seconds is 1 January 1970, which is day 25569 of the date count.
    EXPECT_EQ(got.result.toDate(), 25569.0);
    camera->SetRegisterValue(2, -5);
    EXPECT_EQ(Get(7).result.toDate(), 0.0);
    EXPECT_EQ(Get(7).hr, zel::S_OK);

    // The DOS form holds only even seconds, so 12:00:01 is stored as 12:00:00, which is 12949 days
    // and 43200 seconds, or 1118836800.
    EXPECT_EQ(Let(7, Variant::date(DateOf(2005, 6, 15, 12, 0, 1))).hr, zel::S_OK);
    const std::int32_t stored = camera->RegisterValue(2);
    EXPECT_TRUE(stored == 1118836800 || stored == 1118836801) << stored;  // the camera's clock may tick
    // Written again directly so that a tick of the camera's clock can't upset the exact comparison
    // that follows.
    camera->SetRegisterValue(2, 1118836800);
    EXPECT_EQ(Get(7).result.toDate(), DateOf(2005, 6, 15, 12, 0, 0));

    // No date before 1980 reaches the camera.
    camera->ClearLog();
    // One second before the first moment the DOS form can express.
    const auto early = Let(7, Variant::date(DateOf(1979, 12, 31, 23, 59, 59)));
    EXPECT_EQ(Code(early), zel::E_FAIL);
    EXPECT_EQ(early.error.description(), "");
    EXPECT_TRUE(camera->Log().empty()) << "nothing is sent";
    cam = 9;
    // Both the date and the camera number are bad here. E_FAIL in place of the camera error shows
    // that the date is checked first.
    EXPECT_EQ(Code(Let(7, Variant::date(DateOf(1970, 1, 1)))), zel::E_FAIL);
}

TEST_F(ControlTest, RegistersPassValuesUnchanged)
{
    auto camera = OneCamera("generic", 3);
    EXPECT_EQ(Get(5).result.toI4(), 3);
    EXPECT_EQ(Get(6).result.toI4(), camera->RegisterValue(11)) << "PropRemainCount is register 11";
    EXPECT_EQ(Let(18, Variant(5)).hr, zel::S_OK);
    EXPECT_EQ(Get(18).result.toI4(), 5);
    EXPECT_EQ(camera->RegisterValue(1), 5);
    // Selects the picture that later reads refer to, so the size from member 26 is that of picture
    // 2.
    EXPECT_EQ(Let(13, Variant(2)).hr, zel::S_OK);
    EXPECT_EQ(Get(26).result.toI4(), static_cast<int>(camera->PictureBytes(2).size()));

    // The optical zoom goes out as a fraction in tenths; get returns the numerator.
    EXPECT_EQ(Let(14, Variant(300)).hr, zel::S_OK);
    EXPECT_EQ(Get(14).result.toI4(), 300);

    // The camera's LCD mode command carries the low byte only.
    EXPECT_EQ(Call(43, {Variant(0x102)}).hr, zel::S_OK);
    EXPECT_EQ(camera->LcdMode(), 2);
}

TEST_F(ControlTest, TextsAreBoundedBothWays)
{
    auto camera = OneCamera();
    const std::string forty = "0123456789012345678901234567890123456789";
    // 40 characters go in and 31 arrive. The call still succeeds: a long text is cut, not refused.
    EXPECT_EQ(Let(44, Variant(forty)).hr, zel::S_OK);
    EXPECT_EQ(camera->CameraId(), forty.substr(0, 31));
    EXPECT_EQ(Get(44).result.toString(), forty.substr(0, 31));

    // A camera that answers with more than the buffer holds is cut at 31 characters.
    devices->driverCount = 2;
    korvath::sim::SimulatedCamera::Options options;
    options.cameraId = forty;
    auto talkative = std::make_shared<SimulatedCamera>(options);
    // Placed in the map directly because this camera is built from options, to give it an id
    // longer than the control itself would ever write.
    devices->devices["drv/yarv1"] = std::make_shared<korvath::sim::SimulatedCameraDevice>(talkative);
    // Counting again with camera 0 connected must leave it connected, since it is used again below
    // without another connect.
    EXPECT_EQ(Invoke(control.get(), 2, G, {}).result.toI4(), 2);
    cam = 1;
    ASSERT_EQ(Call(32, {}).hr, zel::S_OK);
    EXPECT_EQ(Get(44).result.toString(), forty.substr(0, 31));
    cam = 0;
    EXPECT_EQ(Let(44, Variant("ABC")).hr, zel::S_OK);
    EXPECT_EQ(Get(44).result.toString(), "ABC") << "nothing of a longer earlier text remains";

    EXPECT_EQ(Let(31, Variant("KORVA001")).hr, zel::S_OK);
    EXPECT_EQ(Get(31).result.toString(), "KORVA001");
    int attributes = -1;
    double when = -1;
    std::string folder;
    EXPECT_EQ(Call(77, {Variant::byRef(&folder), Variant::byRef(&attributes), Variant::byRefDate(&when)}).hr, zel::S_OK);
    EXPECT_EQ(folder, "KORVA001") << "an 8-character folder name has no terminator and no more";
    EXPECT_EQ(Let(13, Variant(1)).hr, zel::S_OK);
    const std::string fileName = Get(28).result.toString();
    // Eight characters of name plus the four of ".JPG" make 12.
    EXPECT_EQ(fileName.size(), 12u) << fileName;
    EXPECT_EQ(fileName.substr(8), ".JPG");
}

TEST_F(ControlTest, BulkReadsFillTheCallersArrayAndReportEachBlock)
{
    auto camera = OneCamera();
    camera->SetReadBlock(500);
    EventLog events(control.get());
    ASSERT_TRUE(events.Connected());
    EXPECT_EQ(Let(13, Variant(1)).hr, zel::S_OK);
    const int size = Get(26).result.toI4();
    const std::vector<std::uint8_t> expected = camera->PictureBytes(1);
    ASSERT_EQ(static_cast<std::size_t>(size), expected.size());

    zel::SafeArray picture = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size));
    EXPECT_EQ(Call(35, {Variant(size), Variant::byRef(&picture)}).hr, zel::S_OK);
    EXPECT_EQ(picture.bytes(), expected);
    // Rounded up, since the last block may be short. A picture of 1200 bytes would come in 3
    // blocks and report 500, 1000 and 1200: progress is the running total, not the size of each
    // block.
    const std::size_t blocks = (expected.size() + 499) / 500;
    ASSERT_EQ(events.progress.size(), blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        EXPECT_EQ(events.progress[i].first, 0);
        EXPECT_EQ(events.progress[i].second, static_cast<int>(std::min(expected.size(), (i + 1) * 500)));
    }

    // The preview reads the same register: the same bytes.
    zel::SafeArray preview = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size));
    // Here the array travels inside a Variant passed by reference, where the call above passed the
    // array itself. Both forms have to be filled in place.
    Variant holder(preview);
    EXPECT_EQ(Call(37, {Variant(size), Variant::byRef(&holder)}).hr, zel::S_OK);
    EXPECT_EQ(holder.array().bytes(), expected);

    // A buffer smaller than the reply: nothing is written past nBufferSize, nor past the
    // array; the camera stays in step.
    zel::SafeArray small = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size, 0xEE));
    // 700 ends in the middle of the second 500-byte block, so the copy has to stop inside a block.
    // The 0xEE filling shows any byte written beyond it.
    EXPECT_EQ(Call(35, {Variant(700), Variant::byRef(&small)}).hr, zel::S_OK);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 700, small.bytes().begin()));
    EXPECT_EQ(std::count(small.bytes().begin() + 700, small.bytes().end(), 0xEE), size - 700);
    zel::SafeArray tiny = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(10, 0xEE));
    // The stated size is the full picture but the array holds 10 bytes, so the smaller of the two
    // must set the limit.
    EXPECT_EQ(Call(35, {Variant(size), Variant::byRef(&tiny)}).hr, zel::S_OK);
    EXPECT_EQ(tiny.bytes().size(), 10u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 10, tiny.bytes().begin()));
    // A reply left half read would be taken for the answer to this next command, so a correct
    // picture count shows that the rest was consumed.
    EXPECT_EQ(Get(5).result.toI4(), 2);

    // Arguments that serve no buffer: S_OK and the camera is not asked.
    camera->ClearLog();
    std::string text = "not an array";
    zel::SafeArray words = zel::SafeArray::of(zel::VT_BSTR, {Variant("a")});
    EXPECT_EQ(Call(35, {Variant(size), Variant::byRef(&text)}).hr, zel::S_OK);
    EXPECT_EQ(Call(34, {Variant(size), Variant::byRef(&words)}).hr, zel::S_OK);
    // This array is of the right kind but passed by value, so bytes read into it could never reach
    // the caller.
    EXPECT_EQ(Call(36, {Variant(size), Variant(picture)}).hr, zel::S_OK);
    EXPECT_TRUE(camera->Log().empty());

    // With no sink connected, transfers run the same.
    events.Disconnect();
    zel::SafeArray again = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size));
    EXPECT_EQ(Call(35, {Variant(size), Variant::byRef(&again)}).hr, zel::S_OK);
    EXPECT_EQ(again.bytes(), expected);
}

TEST_F(ControlTest, RecordsTravelAsTheirBytes)
{
    auto camera = OneCamera("gorwin");
    // The capture settings as a record, and as separate arguments.
    YarvCaptureProp capture{YARV_CM_CONTINUOUS, 5, 300, 1, 0, 0, 0, 0};
    zel::SafeArray bytes = RecordBytes(capture);
    // Written as a record through member 48, then read back both as a record (47) and as separate
    // arguments (71), so the two forms must agree on the same settings.
    EXPECT_EQ(Call(48, {Variant::byRef(&bytes)}).hr, zel::S_OK);
    zel::SafeArray read = RecordBuffer<YarvCaptureProp>();
    EXPECT_EQ(Call(47, {Variant::byRef(&read)}).hr, zel::S_OK);
    const auto back = RecordFrom<YarvCaptureProp>(read);
    EXPECT_EQ(back.take_mode, YARV_CM_CONTINUOUS);
    EXPECT_EQ(back.continuous_number, 5);
    EXPECT_EQ(back.continuous_time, 300);

    int mode = -1, number = -1, time = -1, flash = -1, maxNumber = -1, minTime = -1;
    EXPECT_EQ(Call(71, {Variant::byRef(&mode), Variant::byRef(&number), Variant::byRef(&time), Variant::byRef(&flash),
                        Variant::byRef(&maxNumber), Variant::byRef(&minTime)})
                  .hr,
              zel::S_OK);
    EXPECT_EQ(std::vector<int>({mode, number, time, flash}), std::vector<int>({1, 5, 300, 1}));
    EXPECT_EQ(maxNumber, camera->Profile().burstMax);

    // SetCaptureProp3 (2, 5, 300, 1) writes the words 2, 5, 300, 1, 0, 0, 0, 0.
    const auto inner = devices->devices["drv/yarv0"];
    // The recorder wraps the existing device. The open connection still uses the old one, so the
    // camera is disconnected and connected again to send its traffic through the recorder.
    auto recorder = std::make_shared<yarvtest::RecordingDevice>(*inner);
    devices->devices["drv/yarv0"] = recorder;
    ASSERT_EQ(Call(33, {}).hr, zel::S_OK);
    ASSERT_EQ(Call(32, {}).hr, zel::S_OK);
    EXPECT_EQ(Call(72, {Variant(2), Variant(5), Variant(300), Variant(1)}).hr, zel::S_OK);
    ASSERT_FALSE(recorder->Frames().empty());
    const auto frame = recorder->Frames().front();
    ASSERT_EQ(frame.size(), 72u + 32u);
    // The 34 bytes are two leading bytes and then eight 32-bit words, lowest byte first: 300 is
    // 0x12C and appears as 2C 01 00 00.
    EXPECT_EQ(yarvtest::Hex(std::vector<std::uint8_t>(frame.begin() + 68, frame.begin() + 102)),
              "05 57 02 00 00 00 05 00 00 00 2C 01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

    // A reply longer than the caller's record never writes past it.
    zel::SafeArray shortRecord = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(12, 0xEE));
    // A getter accepts a record that is too short and fills what fits, unlike the setter below,
    // which would have to send bytes the caller never gave.
    EXPECT_EQ(Call(49, {Variant::byRef(&shortRecord)}).hr, zel::S_OK);
    EXPECT_EQ(shortRecord.bytes().size(), 12u);
    EXPECT_EQ(Get(5).result.toI4(), camera->PictureCount()) << "the camera stays in step";

    // A setter's buffer shorter than the record is refused without traffic.
    recorder->commands.clear();
    zel::SafeArray half = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(10));
    const auto refused = Call(55, {Variant::byRef(&half)});
    EXPECT_EQ(Code(refused), zel::E_INVALIDARG);
    EXPECT_TRUE(recorder->commands.empty());

    // A Variant without an array is no buffer: nothing happens.
    std::string text = "x";
    EXPECT_EQ(Call(49, {Variant::byRef(&text)}).hr, zel::S_OK);
    EXPECT_TRUE(recorder->commands.empty());

    // The exposure settings both ways.
    EXPECT_EQ(Call(79, {Variant(3), Variant(56), Variant(1250)}).hr, zel::S_OK);
    int program = 0, aperture = 0, exposure = 0;
    EXPECT_EQ(Call(78, {Variant::byRef(&program), Variant::byRef(&aperture), Variant::byRef(&exposure)}).hr, zel::S_OK);
    EXPECT_EQ(program, 3);
    EXPECT_EQ(aperture, 56);

    // Outputs stay as they were when the read fails (on each of its three tries).
    camera->AddFault({CameraFault::Kind::BadChecksum, 3, "read", 102});
    // -7 is a value the camera did not send, so any output touched by the failed read would show.
    program = aperture = exposure = -7;
    EXPECT_EQ(Code(Call(78, {Variant::byRef(&program), Variant::byRef(&aperture), Variant::byRef(&exposure)})),
              zel::hresultOf(0x80040010));
    EXPECT_EQ(std::vector<int>({program, aperture, exposure}), std::vector<int>({-7, -7, -7}));
}

// The busy error says what keeps the camera: another program, or a claim file that cannot be
// used (named with its path and why), so that a user knows what to wait for or to mend.
TEST_F(ControlTest, TheBusyErrorSaysWhatKeepsTheCameraBusy)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("yarvnv-claim-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // A folder is put where the claim file belongs, so the file can't be opened and the control
    // has to say why.
    std::filesystem::create_directories(folder / "yarv0.claim");
    devices->claims["drv/yarv0"] = {(folder / "yarv0.claim").string(), {}};
    // Connecting succeeds in spite of the unusable claim; the busy error comes only with the first
    // command.
    auto camera = OneCamera();
    const auto o = Get(5);
    EXPECT_EQ(Code(o), kBusyCamera);
    EXPECT_EQ(o.error.source(), "YarvNV.YarvNVControl.1");
    EXPECT_EQ(o.error.description(), "Error: another program may be using the camera: its claim file " +
                                         (folder / "yarv0.claim").string() + " is a folder");
    std::filesystem::remove_all(folder);

    const std::string refusal =
        "another program may be using the camera: its claim file /run/x/yarv-claim-sg0 lies in a folder that is not "
        "private to this user";
    // This claim comes with its refusal already worded, and the control must pass that text on
    // with only "Error: " put before it.
    devices->claims["drv/yarv1"] = {"/run/x/yarv-claim-sg0", refusal};
    devices->driverCount = 2;
    auto locked = std::make_shared<yarvtest::LockingDevice>(
        std::make_shared<korvath::sim::SimulatedCameraDevice>(camera));
    devices->devices["drv/yarv1"] = locked;
    EXPECT_EQ(Invoke(control.get(), 2, G, {}).result.toI4(), 2);
    cam = 1;
    ASSERT_EQ(Call(32, {}).hr, zel::S_OK);
    EXPECT_EQ(Get(5).error.description(), "Error: " + refusal);

    devices->claims.erase("drv/yarv1");
    // A new control is made after the claim is removed. It connects before the lock starts
    // refusing, because a refusal during connect is reported as a camera that cannot be used, not
    // as busy.
    Make(2);
    ASSERT_EQ(Call(32, {}).hr, zel::S_OK);
    locked->refuse = true;
    EXPECT_EQ(Code(Get(5)), kBusyCamera);
    EXPECT_EQ(Get(5).error.description(), "Error: another program is using the camera");
    // Even the refused calls must not have sent a command without holding the lock.
    EXPECT_EQ(locked->commandsOutside, 0);
}

TEST_F(ControlTest, AsynchronousCaptureFiresCommandDoneOnceOnTheOwnersThread)
{
    yarvtest::Gate gate;
    devices->driverCount = 1;
    // The camera's wait during a capture blocks on the gate, which holds the worker in mid-capture
    // for as long as the checks below need.
    auto camera = devices->AddCamera("drv/yarv0", "generic", 2, [&](std::chrono::milliseconds) { gate.Hold(); });
    camera->SetCaptureMs(400);
    Make(1);
    ASSERT_EQ(Call(32, {}).hr, zel::S_OK);
    EventLog events(control.get());

    // Capture(n, 1) returns at once; the camera is busy until the worker ends, and nothing
    // else may run on it meanwhile.
    EXPECT_EQ(Call(42, {Variant(1)}).hr, zel::S_OK);
    // Without this the checks could run before the worker has reached the camera, and would pass
    // or fail by chance.
    gate.WaitEntered();
    EXPECT_EQ(Get(57).result.toI4(), 0);
    EXPECT_EQ(Code(Call(33, {})), zel::E_FAIL) << "DisConnect during the capture";
    EXPECT_EQ(Code(Get(5)), kBusyCamera);
    // The code is the same as for a camera held by another program; only the text tells the two
    // apart.
    EXPECT_EQ(Get(5).error.description(), "Error: the camera is busy taking a picture");
    EXPECT_EQ(Code(Call(42, {Variant(1)})), kBusyCamera);
    // Several calls have gone into the control by now, each a chance to deliver the event, but the
    // capture has not finished.
    EXPECT_TRUE(events.done.empty());

    gate.Open();
    // The call that first answers ready also delivers the event before it returns, so the event
    // can be checked next without an event loop.
    while (Get(57).result.toI4() == 0)
        std::this_thread::yield();
    EXPECT_EQ(events.done, std::vector<std::int32_t>{0});
    ASSERT_EQ(events.doneThreads.size(), 1u);
    EXPECT_EQ(events.doneThreads[0], std::this_thread::get_id());
    EXPECT_EQ(Get(5).result.toI4(), 3);
    EXPECT_EQ(Call(33, {}).hr, zel::S_OK) << "DisConnect after CommandDone";
    EXPECT_EQ(events.done.size(), 1u);

    // Preview with bImmediate runs before returning; Capture's bImmediate may be left out.
    ASSERT_EQ(Call(32, {}).hr, zel::S_OK);
    EXPECT_EQ(Call(41, {Variant(1)}).hr, zel::S_OK);
    EXPECT_EQ(Get(57).result.toI4(), 1);
    // Without the argument the capture is finished when the call returns. It adds the fourth
    // picture but fires no CommandDone, so the count of events stays at 1; the preview before it
    // added no picture.
    EXPECT_EQ(Call(42, {}).hr, zel::S_OK);
    EXPECT_EQ(Get(57).result.toI4(), 1);
    EXPECT_EQ(Get(5).result.toI4(), 4);
    EXPECT_EQ(events.done.size(), 1u);
    EXPECT_TRUE(camera->Violations().empty());
}

}  // namespace
