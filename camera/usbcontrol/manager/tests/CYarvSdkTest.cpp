// The manager against simulated cameras: discovery over driver devices and SCSI generic
// devices, camera numbers, opening and closing, the command set, text and record bounds,
// and the asynchronous capture.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "CYarvSdk.h"
#include "YarvError.h"
#include "YarvFakeDevices.h"
#include "YarvSystemDevices.h"
#include "YarvTestDevices.h"
#include "YarvTestRegistry.h"

using korvath::sim::SimulatedCamera;
using yarvtest::FakeDevices;

namespace {

int ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const YarvError& e) {
        return e.Number();
    }
    return 0;
}

class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() : devices(std::make_shared<FakeDevices>())
    {
        registry.SetList(zel::HKEY_CURRENT_USER, "YARV DSC,GorwinUZ");
    }
    std::unique_ptr<CYarvSdk> MakeSdk()
    {
        auto sdk = std::make_unique<CYarvSdk>(devices, registry.Store());
        EXPECT_EQ(sdk->InitTransport(), 0);
        return sdk;
    }

    yarvtest::TestRegistry registry;
    std::shared_ptr<FakeDevices> devices;
};

TEST_F(ManagerTest, InitTransportChoosesWhereDiscoveryLooks)
{
    struct Case {
        YarvDeviceSource::GenericAccess access;
        std::int32_t result;
        std::int32_t useDriveLetters;
    };
    using A = YarvDeviceSource::GenericAccess;
    const Case cases[] = {
        {A::Available, 0, 1},
        {A::Denied, 0, 0},
        {A::None, 0, 0},
        {A::Failed, YARV_INIT_FAILED, 1},
    };
    for (const Case& c : cases) {
        devices->access = c.access;
        CYarvSdk sdk(devices, registry.Store());
        sdk.SetUseDriveLetters(7);
        EXPECT_EQ(sdk.InitTransport(), c.result);
        EXPECT_EQ(sdk.UseDriveLetters(), c.useDriveLetters);
    }
}

TEST_F(ManagerTest, ListsEveryDriverDeviceAndAcceptsOnlySupportedOnes)
{
    auto cameras = devices->AddDriverCameras({"generic", "halvik", "gorwin"});
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->Enumerate(), 3);
    EXPECT_EQ(sdk->GetCameraName(0), "YARV");
    EXPECT_EQ(sdk->GetCameraName(1), "") << "HalvikZ is not in the list";
    EXPECT_EQ(sdk->GetCameraName(2), "GorwinUZ");

    // The refused device is never opened for writing and gets nothing but INQUIRY.
    EXPECT_EQ(sdk->OpenCamera(1), 5);
    EXPECT_EQ(ErrorOf([&] { sdk->GetPicCount(1); }), YARV_ASPI_REQUEST_FAILED);
    EXPECT_FALSE(devices->OpenedForWriting("drv/yarv1"));
    for (const auto& record : cameras[1]->Log())
        EXPECT_EQ(record.op, "Inquiry");

    EXPECT_EQ(sdk->OpenCamera(0), 0);
    EXPECT_EQ(sdk->OpenCamera(2), 0);
    EXPECT_EQ(sdk->GetPicCount(0), 1);
    EXPECT_EQ(sdk->GetPicCount(2), 1);
}

// A driver device that cannot be opened (a socket nobody serves) is not there: the cameras
// around it are listed and numbered without it, and each of them connects.
TEST_F(ManagerTest, DriverDeviceThatCannotBeOpenedIsNotListed)
{
    auto cameras = devices->AddDriverCameras({"generic", "generic", "gorwin"});
    devices->devices.erase("drv/yarv1");
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->Enumerate(), 2);
    EXPECT_EQ(sdk->GetCameraName(0), "YARV");
    EXPECT_EQ(sdk->GetCameraName(1), "GorwinUZ");
    EXPECT_EQ(sdk->OpenCamera(0), 0);
    EXPECT_EQ(sdk->OpenCamera(1), 0);
    EXPECT_EQ(sdk->GetPicCount(1), 1);
    EXPECT_EQ(sdk->OpenCamera(2), YARV_BAD_CAMERA_NUMBER);

    // Served again, it is listed again in its place.
    devices->AddCamera("drv/yarv1", "generic");
    ASSERT_EQ(sdk->Enumerate(), 3);
    EXPECT_EQ(sdk->GetCameraName(2), "GorwinUZ");
    EXPECT_EQ(sdk->OpenCamera(1), 0);
}

// A device another program keeps for the whole time-out cannot be asked what it is: a camera
// found before stays what it was, one never seen is listed but no camera; right after such a
// time-out the next probe does not wait again.
TEST_F(ManagerTest, ADeviceAnotherProgramKeepsBusyStaysWhatItWasFound)
{
    devices->AddDriverCameras({"generic", "gorwin"});
    auto first = std::make_shared<yarvtest::LockingDevice>(devices->devices["drv/yarv0"]);
    auto second = std::make_shared<yarvtest::LockingDevice>(devices->devices["drv/yarv1"]);
    devices->devices["drv/yarv0"] = first;
    devices->devices["drv/yarv1"] = second;
    const auto timeout = static_cast<std::uint32_t>(CYarvScsiTransport::kTimeoutMs);
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->Enumerate(), 2);
    ASSERT_EQ(sdk->OpenCamera(1), 0);
    first->refuse = second->refuse = true;
    ASSERT_EQ(sdk->Enumerate(), 2);
    EXPECT_EQ(sdk->GetCameraName(0), "YARV");
    EXPECT_EQ(sdk->GetCameraName(1), "GorwinUZ");
    EXPECT_EQ(first->timeouts.back(), timeout);
    ASSERT_EQ(sdk->Enumerate(), 2);
    EXPECT_EQ(first->timeouts.back(), 0u);
    EXPECT_EQ(ErrorOf([&] { sdk->GetPicCount(1); }), YARV_CAMERA_BUSY);
    EXPECT_EQ(second->timeouts.back(), 0u) << "the camera's operations are as quick";

    auto fresh = MakeSdk();
    ASSERT_EQ(fresh->Enumerate(), 2);
    EXPECT_EQ(fresh->GetCameraName(0), "");
    // What keeps it is another program: the busy number, not that of a device that is no camera.
    EXPECT_EQ(fresh->OpenCamera(0), YARV_CAMERA_BUSY) << "a device never identified receives no vendor command";
    EXPECT_EQ(first->commandsOutside, 0);

    first->refuse = second->refuse = false;
    ASSERT_EQ(fresh->Enumerate(), 2);
    EXPECT_EQ(fresh->GetCameraName(0), "YARV");
    EXPECT_EQ(fresh->OpenCamera(0), 0);
}

// The system refuses what discovery or opening needs (too many open files: the open, the lock
// file INQUIRY waits on; not enough memory; a lock file in a folder the program may not write:
// read-only, no permission, the quota used up, no space to make it; a lock file refused for
// another reason, 32): the device is listed all the
// same, and opening it answers the system's reason with a status of its own, never one that
// reads as the camera's (5, "not enough disk space"; EACCES's 13, a bad response) or as another
// program (EROFS's 30), and says why with the file and the system's words. Once the system lets
// it, the camera is found and opened as usual. A device that is not there is still not listed.
TEST_F(ManagerTest, ADeviceTheSystemRefusesIsListedAndOpeningItSaysWhy)
{
    struct Case {
        const char* name;
        std::function<void(FakeDevices&, yarvtest::LockingDevice&)> refuse;
        std::int32_t status;
        std::string why;  // what OpenProblem says
    };
    const auto lockFile = [](int error) {
        return [error](FakeDevices&, yarvtest::LockingDevice& lock) {
            lock.refuse = true;
            lock.problem = "its lock file drv/yarv0.lock cannot be opened (" + std::string(std::strerror(error)) + ")";
            lock.systemError = error;
        };
    };
    const auto lockWhy = [](int error) {
        return "the camera cannot be used: its lock file drv/yarv0.lock cannot be opened (" +
               std::string(std::strerror(error)) + ")";
    };
    const std::string deviceWhy = "the camera cannot be used: its device drv/yarv0 cannot be opened (";
    const Case cases[] = {
        {"its open, too many files", [](FakeDevices& d, auto&) { d.openErrors["drv/yarv0"] = EMFILE; },
         YARV_TOO_MANY_FILES, deviceWhy + std::strerror(EMFILE) + ")"},
        {"its open, too many files in the system", [](FakeDevices& d, auto&) { d.openErrors["drv/yarv0"] = ENFILE; },
         YARV_TOO_MANY_FILES, deviceWhy + std::strerror(ENFILE) + ")"},
        {"its open, no memory", [](FakeDevices& d, auto&) { d.openErrors["drv/yarv0"] = ENOMEM; }, YARV_OUT_OF_MEMORY,
         deviceWhy + std::strerror(ENOMEM) + ")"},
        {"its open, no permission", [](FakeDevices& d, auto&) { d.openErrors["drv/yarv0"] = EACCES; },
         YARV_FILE_REFUSED, deviceWhy + std::strerror(EACCES) + ")"},
        {"the lock file INQUIRY waits on, too many files", lockFile(EMFILE), YARV_TOO_MANY_FILES, lockWhy(EMFILE)},
        {"the lock file in a read-only folder", lockFile(EROFS), YARV_FILE_REFUSED, lockWhy(EROFS)},
        {"the lock file without permission", lockFile(EACCES), YARV_FILE_REFUSED, lockWhy(EACCES)},
        {"the lock file over the quota", lockFile(EDQUOT), YARV_FILE_REFUSED, lockWhy(EDQUOT)},
        {"the lock file on a full disk", lockFile(ENOSPC), YARV_FILE_REFUSED, lockWhy(ENOSPC)},
        // Refused for another reason: a failed request with the system's words, not a device
        // that is no camera (5) nor another program (30).
        {"the lock file on a disk that fails", lockFile(EIO), YARV_ASPI_REQUEST_FAILED, lockWhy(EIO)},
        {"the lock file's name too long", lockFile(ENAMETOOLONG), YARV_ASPI_REQUEST_FAILED, lockWhy(ENAMETOOLONG)},
        {"the lock file on a file system without locks",
         [](FakeDevices&, yarvtest::LockingDevice& lock) {
             lock.refuse = true;
             lock.problem = "its lock file drv/yarv0.lock cannot be locked (" + std::string(std::strerror(ENOLCK)) + ")";
             lock.systemError = ENOLCK;
         },
         YARV_ASPI_REQUEST_FAILED,
         "the camera cannot be used: its lock file drv/yarv0.lock cannot be locked (" +
             std::string(std::strerror(ENOLCK)) + ")"},
        {"the open for the camera's commands", [](FakeDevices& d, auto&) { d.writeErrors["drv/yarv0"] = EMFILE; },
         YARV_TOO_MANY_FILES, deviceWhy + std::strerror(EMFILE) + ")"},
        {"the open for the camera's commands, a read-only folder",
         [](FakeDevices& d, auto&) { d.writeErrors["drv/yarv0"] = EROFS; }, YARV_FILE_REFUSED,
         deviceWhy + std::strerror(EROFS) + ")"},
    };
    for (const Case& c : cases) {
        FakeDevices& fake = *devices;
        fake.openErrors.clear();
        fake.writeErrors.clear();
        fake.AddDriverCameras({"gorwin"});
        auto lock = std::make_shared<yarvtest::LockingDevice>(fake.devices["drv/yarv0"]);
        fake.devices["drv/yarv0"] = lock;
        c.refuse(fake, *lock);
        auto sdk = MakeSdk();
        ASSERT_EQ(sdk->Enumerate(), 1) << c.name;
        EXPECT_EQ(sdk->OpenCamera(0), c.status) << c.name;
        EXPECT_EQ(sdk->OpenProblem(), c.why) << c.name;
        EXPECT_EQ(lock->commandsOutside, 0) << c.name;
        fake.openErrors.clear();
        fake.writeErrors.clear();
        lock->refuse = false;
        ASSERT_EQ(sdk->Enumerate(), 1) << c.name;
        EXPECT_EQ(sdk->GetCameraName(0), "GorwinUZ") << c.name;
        EXPECT_EQ(sdk->OpenCamera(0), 0) << c.name;
        EXPECT_EQ(sdk->OpenProblem(), "") << c.name;
    }
    // Not there, or nobody serving it: not listed; one nobody serves any more once it was found
    // is a camera that stopped answering (2), not the link's error number (111), and one that
    // cannot be opened for another reason a failed device request (32), not EIO's 5.
    devices->AddDriverCameras({"gorwin", "gorwin", "gorwin"});
    devices->openErrors["drv/yarv0"] = ENOENT;
    devices->writeErrors["drv/yarv1"] = ECONNREFUSED;
    devices->writeErrors["drv/yarv2"] = EIO;
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->Enumerate(), 2);
    EXPECT_EQ(sdk->OpenCamera(0), YARV_BAD_CAMERA_NUMBER);
    EXPECT_EQ(sdk->OpenProblem(), "the camera cannot be used: its device drv/yarv1 cannot be opened (" +
                                      std::string(std::strerror(ECONNREFUSED)) + ")");
    EXPECT_EQ(sdk->OpenCamera(1), YARV_ASPI_REQUEST_FAILED);
}

// Where the claim of a camera lies: beside a driver device's socket; for a SCSI generic device
// in the user's runtime folder, only when that is a private folder of the user (a link to one
// will do); otherwise the claim is refused with the path and why.
TEST(YarvSystemDevices, TheClaimOfAGenericDeviceLiesInAPrivateRuntimeFolder)
{
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before != nullptr ? before : "";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("yarv-runtime-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "private");
    std::filesystem::create_directories(dir / "open");
    std::filesystem::permissions(dir / "private", std::filesystem::perms::owner_all);
    std::filesystem::permissions(dir / "open", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
    std::filesystem::create_directory_symlink(dir / "private", dir / "link");
    YarvSystemDevices system((dir / "drv").string(), (dir / "dev").string());

    const auto driver = system.ClaimPath((dir / "drv" / "yarv0").string());
    EXPECT_EQ(driver.path, (dir / "drv" / "yarv0.claim").string());
    EXPECT_EQ(driver.refusal, "");

    struct Case {
        std::string runtime;
        std::string path;  // empty: refused
    };
    const Case cases[] = {
        {(dir / "private").string(), (dir / "private" / "yarv-claim-sg3").string()},
        {(dir / "link").string(), (dir / "link" / "yarv-claim-sg3").string()},
        {(dir / "open").string(), ""},
        {(dir / "missing").string(), ""},
        {"relative/run", ""},
    };
    for (const Case& c : cases) {
        ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        const auto place = system.ClaimPath("/dev/sg3");
        if (!c.path.empty()) {
            EXPECT_EQ(place.path, c.path) << c.runtime;
            EXPECT_EQ(place.refusal, "") << c.runtime;
        } else {
            EXPECT_EQ(place.refusal.rfind("another program may be using the camera: its claim file", 0), 0u)
                << c.runtime << ": " << place.refusal;
            EXPECT_NE(place.refusal.find(c.runtime), std::string::npos) << place.refusal;
        }
    }
    // Without a runtime folder named, the suite's own per-user folder. The check makes it where
    // it was not there yet, and then removes it again (only while it is empty).
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string ownFolder = "/tmp/runtime-" + std::to_string(::getuid());
    const bool ownFolderWasThere = std::filesystem::exists(ownFolder);
    const auto own = system.ClaimPath("/dev/sg3");
    EXPECT_EQ(own.path, ownFolder + "/yarv-claim-sg3");
    EXPECT_EQ(own.refusal, "");
    if (!ownFolderWasThere) ::rmdir(ownFolder.c_str());

    if (before != nullptr)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(ManagerTest, EveryEnumerationRebuildsTheListWithStableNumbers)
{
    auto cameras = devices->AddDriverCameras({"generic", "gorwin"});
    auto sdk = MakeSdk();
    EXPECT_EQ(sdk->Enumerate(), 2);
    ASSERT_EQ(sdk->OpenCamera(1), 0);
    EXPECT_EQ(sdk->Enumerate(), 2);
    EXPECT_EQ(sdk->CameraCount(), 2);
    EXPECT_EQ(sdk->GetCameraName(0), "YARV");
    EXPECT_EQ(sdk->GetCameraName(1), "GorwinUZ");
    EXPECT_EQ(sdk->GetPicCount(1), 1) << "a camera found again stays open";

    // The second camera leaves: its number names nothing any more.
    devices->driverCount = 1;
    EXPECT_EQ(sdk->Enumerate(), 1);
    EXPECT_EQ(ErrorOf([&] { sdk->GetCameraName(1); }), YARV_BAD_CAMERA_NUMBER);
    EXPECT_EQ(sdk->OpenCamera(1), YARV_BAD_CAMERA_NUMBER);

    // The driver goes: nothing is found.
    devices->driverCount = -1;
    EXPECT_EQ(sdk->Enumerate(), 0);
    EXPECT_EQ(sdk->CameraCount(), 0);
}

TEST_F(ManagerTest, GenericDevicesAreProbedReadOnlyAndOnlyCamerasAreListed)
{
    devices->access = YarvDeviceSource::GenericAccess::Available;
    auto disk = std::make_shared<yarvtest::OtherScsiDevice>("WDC WD10EZEX");
    auto mute = std::make_shared<yarvtest::OtherScsiDevice>("YARV DSC V3", false);
    devices->devices["/dev/sg0"] = disk;
    devices->devices["/dev/sg1"] = mute;
    devices->AddCamera("/dev/sg2", "gorwin");
    devices->generic = {"/dev/sg0", "/dev/sg1", "/dev/sg2", "/dev/sg3"};
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->UseDriveLetters(), 1);
    EXPECT_EQ(sdk->Enumerate(), 1);
    EXPECT_EQ(sdk->GetCameraName(0), "GorwinUZ");
    EXPECT_EQ(sdk->Node(0).devicePath, "/dev/sg2");
    for (const auto& open : devices->opens)
        EXPECT_TRUE(open.readOnly) << open.path << " opened for writing by discovery";
    EXPECT_EQ(sdk->OpenCamera(0), 0);
    EXPECT_TRUE(devices->OpenedForWriting("/dev/sg2"));
    EXPECT_FALSE(devices->OpenedForWriting("/dev/sg0"));
    EXPECT_EQ(disk->vendorCommands, 0);
    EXPECT_EQ(mute->vendorCommands, 0);
}

TEST_F(ManagerTest, ShortNameIsTheFirstWord)
{
    EXPECT_EQ(CYarvSdk::ShortName("MODEL 7 ZOOM    "), "MODEL");
    EXPECT_EQ(CYarvSdk::ShortName("  LEADING BLANKS"), "  LEADING");
    EXPECT_EQ(CYarvSdk::ShortName("SIXTEENCHARSLONG"), "SIXTEENCHARSLONG");
    EXPECT_EQ(CYarvSdk::ShortName(std::string_view("ABC\0DEF         ", 16)), "ABC");
}

TEST_F(ManagerTest, CameraNumbersOutsideTheListAreRefused)
{
    devices->AddDriverCameras({"generic"});
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->Enumerate(), 1);
    ASSERT_EQ(sdk->OpenCamera(0), 0);
    for (std::int32_t n : {-1, 1, 255}) {
        EXPECT_EQ(ErrorOf([&] { sdk->GetPicCount(n); }), YARV_BAD_CAMERA_NUMBER) << n;
        EXPECT_EQ(ErrorOf([&] { sdk->IsCameraReady(n); }), YARV_BAD_CAMERA_NUMBER) << n;
        EXPECT_EQ(ErrorOf([&] { sdk->SetCancel(n, 1); }), YARV_BAD_CAMERA_NUMBER) << n;
        EXPECT_EQ(sdk->OpenCamera(n), YARV_BAD_CAMERA_NUMBER);
        EXPECT_EQ(sdk->CloseCamera(n), YARV_BAD_CAMERA_NUMBER);
    }
    EXPECT_EQ(sdk->CloseCamera(0), 0);
    EXPECT_EQ(sdk->CloseCamera(0), 0) << "closing a closed camera succeeds";
}

TEST_F(ManagerTest, FractionsTextsAndRecordsKeepToTheirPlaces)
{
    auto cameras = devices->AddDriverCameras({"generic"});
    yarvtest::RecordingDevice* recorder = nullptr;
    {
        auto inner = devices->devices["drv/yarv0"];
        auto recording = std::shared_ptr<yarvtest::RecordingDevice>(new yarvtest::RecordingDevice(*inner),
                                                                    [inner](yarvtest::RecordingDevice* d) { delete d; });
        recorder = recording.get();
        devices->devices["drv/yarv0"] = recording;
    }
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->Enumerate(), 1);
    ASSERT_EQ(sdk->OpenCamera(0), 0);

    recorder->commands.clear();
    sdk->SetOpticalZoom(0, 35);
    ASSERT_FALSE(recorder->Frames().empty());
    const auto frame = recorder->Frames().front();
    EXPECT_EQ(yarvtest::Hex(std::vector<std::uint8_t>(frame.begin() + 68, frame.begin() + 78)),
              "05 47 23 00 00 00 0A 00 00 00");
    EXPECT_EQ(sdk->GetOpticalZoom(0), 35);

    // The camera id: at most 31 bytes go out; a read gives at most 31 characters, and the
    // text buffer holds nothing of an earlier, longer read.
    const std::string forty(40, 'I');
    recorder->commands.clear();
    sdk->SetCameraID(0, forty);
    EXPECT_EQ(recorder->Frames().front().size(), 72u + 31u);
    EXPECT_EQ(std::string(sdk->GetCameraID(0)), std::string(31, 'I'));
    sdk->SetCameraID(0, "ABC");
    EXPECT_EQ(std::string(sdk->GetCameraID(0)), "ABC");

    // A record read never writes past the record, whatever the camera sends.
    std::vector<std::uint8_t> record(40, 0xEE);
    EXPECT_EQ(sdk->GetCameraProp(0, record.data(), 16), 32u);
    EXPECT_EQ(std::count(record.begin() + 16, record.end(), 0xEE), 24) << "bytes past the record were written";
}

TEST_F(ManagerTest, PictureReadsStopAtTheCallersBuffer)
{
    auto cameras = devices->AddDriverCameras({"generic"});
    cameras[0]->SetReadBlock(400);
    auto sdk = MakeSdk();
    ASSERT_EQ(sdk->Enumerate(), 1);
    ASSERT_EQ(sdk->OpenCamera(0), 0);
    sdk->SetCurrentPicture(0, 1);
    const auto size = static_cast<std::size_t>(sdk->GetPicSize(0));
    ASSERT_GT(size, 1000u);
    std::vector<std::uint8_t> buffer(size, 0xEE);
    EXPECT_EQ(sdk->GetPicture(0, 1000, buffer.data()), size);
    const std::vector<std::uint8_t> picture = cameras[0]->PictureBytes(1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 1000),
              std::vector<std::uint8_t>(picture.begin(), picture.begin() + 1000));
    EXPECT_EQ(static_cast<std::size_t>(std::count(buffer.begin() + 1000, buffer.end(), 0xEE)), size - 1000);
    EXPECT_EQ(sdk->GetPicCount(0), 1) << "the camera is still in step after a cut read";
}

using yarvtest::Gate;

struct DoneRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int32_t> cameras;
    static void Callback(std::int32_t camera, CYarvCameraNode* node, std::uintptr_t user)
    {
        auto* self = reinterpret_cast<DoneRecord*>(user);
        std::lock_guard lock(self->mutex);
        EXPECT_EQ(node, nullptr);
        self->cameras.push_back(camera);
        self->changed.notify_all();
    }
    void WaitFor(std::size_t n)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return cameras.size() >= n; });
    }
};

TEST_F(ManagerTest, AsynchronousCaptureKeepsTheCameraToItself)
{
    Gate gate;
    devices->driverCount = 1;
    auto camera = devices->AddCamera("drv/yarv0", "generic", 1, [&](std::chrono::milliseconds) { gate.Hold(); });
    camera->SetCaptureMs(500);
    DoneRecord done;
    auto sdk = MakeSdk();
    sdk->SetCallback(0, &DoneRecord::Callback, reinterpret_cast<std::uintptr_t>(&done));
    ASSERT_EQ(sdk->Enumerate(), 1);
    ASSERT_EQ(sdk->OpenCamera(0), 0);

    sdk->Capture(0, 1);
    gate.WaitEntered();
    EXPECT_EQ(sdk->IsCameraReady(0), 0);
    EXPECT_EQ(ErrorOf([&] { sdk->GetPicCount(0); }), YARV_CAMERA_BUSY);
    EXPECT_EQ(ErrorOf([&] { sdk->Capture(0, 1); }), YARV_CAMERA_BUSY);
    EXPECT_EQ(ErrorOf([&] { sdk->Capture(0, 0); }), YARV_CAMERA_BUSY);
    EXPECT_EQ(sdk->CloseCamera(0), YARV_CAMERA_BUSY);
    EXPECT_EQ(sdk->OpenCamera(0), YARV_CAMERA_BUSY);
    EXPECT_EQ(sdk->Enumerate(), 1) << "discovery lists a busy camera without asking it anything";
    EXPECT_EQ(sdk->GetCameraName(0), "YARV");
    {
        std::lock_guard lock(done.mutex);
        EXPECT_TRUE(done.cameras.empty());
    }

    gate.Open();
    done.WaitFor(1);
    EXPECT_EQ(sdk->IsCameraReady(0), 1);
    EXPECT_EQ(done.cameras, std::vector<std::int32_t>{0});
    EXPECT_EQ(sdk->GetPicCount(0), 2);
    EXPECT_EQ(sdk->CloseCamera(0), 0);
    EXPECT_TRUE(camera->Violations().empty());
}

class NoThreadSdk : public CYarvSdk {
public:
    using CYarvSdk::CYarvSdk;
    bool StartThread(YarvThreadProc, YarvCaptureWork*) override { return false; }
};

TEST_F(ManagerTest, CaptureRunsAtOnceWhenNoThreadCanBeStarted)
{
    auto cameras = devices->AddDriverCameras({"generic"});
    DoneRecord done;
    NoThreadSdk sdk(devices, registry.Store());
    sdk.InitTransport();
    sdk.SetCallback(0, &DoneRecord::Callback, reinterpret_cast<std::uintptr_t>(&done));
    ASSERT_EQ(sdk.Enumerate(), 1);
    ASSERT_EQ(sdk.OpenCamera(0), 0);
    sdk.Capture(0, 1);
    EXPECT_EQ(sdk.IsCameraReady(0), 1);
    EXPECT_EQ(cameras[0]->PictureCount(), 2);
    EXPECT_TRUE(done.cameras.empty()) << "a capture run before returning announces nothing";
}

TEST_F(ManagerTest, AFailedAsynchronousCaptureStillFreesTheCamera)
{
    auto cameras = devices->AddDriverCameras({"generic"});
    cameras[0]->AddFault({korvath::sim::CameraFault::Kind::Answer, 3, "command", 2, 0x15});
    DoneRecord done;
    auto sdk = MakeSdk();
    sdk->SetCallback(0, &DoneRecord::Callback, reinterpret_cast<std::uintptr_t>(&done));
    ASSERT_EQ(sdk->Enumerate(), 1);
    ASSERT_EQ(sdk->OpenCamera(0), 0);
    sdk->Capture(0, 1);
    done.WaitFor(1);
    EXPECT_EQ(sdk->IsCameraReady(0), 1);
    EXPECT_EQ(cameras[0]->PictureCount(), 1);
    EXPECT_EQ(sdk->GetPicCount(0), 1);
}

}  // namespace
