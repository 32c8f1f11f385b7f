// The simulated camera as the host's camera link sees it: captures in each mode with real
// pictures (read back by exiftool), the registers and records the control and the camera
// module use, erasing, a full card, model profiles, and the faults that a real camera shows.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "CYarvScsiTransport.h"
#include "ProgramRunner.h"
#include "SimulatedCamera.h"
#include "SimulatedCameraDevice.h"
#include "YarvError.h"

using korvath::sim::CameraFault;
using korvath::sim::CameraModelProfile;
using korvath::sim::SimulatedCamera;
using korvath::sim::SimulatedCameraDevice;

namespace {

// Packs each value as four bytes, lowest first, the layout of the records on the wire: 56 becomes
// 38 00 00 00 and -7 becomes F9 FF FF FF. The cast to unsigned makes the shift work on the plain
// bit pattern of a negative value.
std::vector<std::uint8_t> Words(std::initializer_list<std::int32_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (std::int32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return bytes;
}

// The inverse of Words for one field. The offset counts bytes, so the third word is at 8. at()
// throws on a record that is too short, which fails the test instead of reading past the end.
std::int32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// Turns a thrown YarvError into its number. 0 means that nothing was thrown, so a refusal that
// does not come shows up as 0; other exception types pass through to the test framework.
int ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const YarvError& e) {
        return e.Number();
    }
    return 0;
}

// The host's side of the wire over the in-process camera.
struct Host {
    std::shared_ptr<SimulatedCamera> camera;
    std::shared_ptr<SimulatedCameraDevice> device;
    CYarvScsiTransport link;
    CYarvCameraNode node;
    // The waits the device asked for, in order. They are recorded and not slept, so tests can
    // check exact times without taking that long.
    std::vector<std::chrono::milliseconds> holds;

    explicit Host(SimulatedCamera::Options options = {})
    {
        // Strict is set whatever the caller passed, so commands that the link sends out of order
        // are refused in each test that uses a Host. The fixed clock makes the dates in the
        // pictures predictable.
        options.strict = true;
        options.clock = [] { return std::int64_t{1700000000}; };  // 2023-11-14 22:13:20
        camera = std::make_shared<SimulatedCamera>(options);
        // The callback keeps the address of this Host, so a Host has to stay where it was built;
        // the device of a copy would still write into the holds of the original.
        device = std::make_shared<SimulatedCameraDevice>(
            camera, [this](std::chrono::milliseconds ms) { holds.push_back(ms); });
        node.device = device;
    }
    std::int32_t Get(int reg) { return link.GetRegister(0, node, static_cast<std::uint32_t>(reg)); }
    void Set(int reg, std::int32_t value) { link.SetRegister(0, node, static_cast<std::uint32_t>(reg), value); }
    void Command(int command, std::uint8_t parameter = 0) { link.SendCommand(0, node, static_cast<std::uint32_t>(command), parameter); }
    std::vector<std::uint8_t> Read(int reg, std::size_t capacity = 1 << 20)
    {
        std::vector<std::uint8_t> bytes(capacity);
        // The count from GetData is limited to the capacity, so that a larger one cannot lengthen
        // the vector with zeros that were never received.
        bytes.resize(std::min(capacity, link.GetData(0, node, static_cast<std::uint32_t>(reg), bytes.data(), capacity, 0)));
        return bytes;
    }
    void Write(int reg, const std::vector<std::uint8_t>& bytes)
    {
        link.SetData(0, node, static_cast<std::uint32_t>(reg), static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }
    std::string Text(int reg)
    {
        const auto bytes = Read(reg, 32);
        return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    }
    // What the camera module does to fetch a picture: select, size, read.
    std::vector<std::uint8_t> Download(int number)
    {
        Set(4, number);
        // Register 12 gives the size of the picture that register 4 selects, so the select has to
        // come first. The selection stays afterwards, and a later Text(79) names the same picture.
        const std::int32_t size = Get(12);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        link.GetData(0, node, 14, bytes.data(), bytes.size(), 1);
        return bytes;
    }
};

QJsonObject ExifOf(const std::vector<std::uint8_t>& picture, const std::string& extension)
{
    // The process id keeps test processes that run at the same time apart. Calls within one
    // process reuse the name, which works because each call removes its file before it returns.
    const auto path = std::filesystem::temp_directory_path() /
                      ("camsim-exif-" + std::to_string(::getpid()) + "." + extension);
    {
        // The inner block closes the stream, and so flushes it, before exiftool opens the file.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
    int exitCode = -1;
    // -j prints a JSON array with one object per file, and -n keeps values numeric, so an exposure
    // time comes as 0.004 and not as 1/250.
    const std::string json = camsimtest::RunProgram({"exiftool", "-j", "-n", path.string()}, &exitCode);
    std::filesystem::remove(path);
    EXPECT_EQ(exitCode, 0) << json;
    // Output that is not JSON ends as an empty object, so the caller's checks fail on missing
    // values instead of crashing.
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    return array.isEmpty() ? QJsonObject{} : array.first().toObject();
}

TEST(SimulatedCamera, CaptureCarriesTheSettingsIntoTheExifThatExiftoolReads)
{
    Host host;
    host.Set(85, 3);   // ISO 400
    host.Set(70, 3);   // spot metering
    host.Set(20, 1);   // daylight
    // The aperture is a numerator and a denominator, 56/10 = 5.6, and the time is in microseconds,
    // 4000/1000000 = 0.004 s. The same numbers come back below from exiftool and from the tag
    // record.
    host.Write(102, Words({1, 56, 10, 4000, 0}));  // manual, f/5.6, 1/250 s
    host.Write(69, Words({-7, 10}));               // -0.7 EV
    host.Write(71, Words({350, 10}));              // 35.0 mm
    host.Command(2);
    ASSERT_EQ(host.Get(10), 1);
    const auto picture = host.Download(1);
    ASSERT_GT(picture.size(), 100u);
    EXPECT_EQ(picture[0], 0xFF);
    EXPECT_EQ(picture[1], 0xD8);

    const QJsonObject exif = ExifOf(picture, "jpg");
    EXPECT_EQ(exif.value("ISO").toInt(), 400);
    EXPECT_EQ(exif.value("MeteringMode").toInt(), 3);
    EXPECT_DOUBLE_EQ(exif.value("FNumber").toDouble(), 5.6);
    EXPECT_DOUBLE_EQ(exif.value("ExposureTime").toDouble(), 0.004);
    EXPECT_EQ(exif.value("ExposureProgram").toInt(), 1);
    EXPECT_NEAR(exif.value("ExposureCompensation").toDouble(), -0.7, 1e-9);
    EXPECT_DOUBLE_EQ(exif.value("FocalLength").toDouble(), 35.0);
    EXPECT_EQ(exif.value("LightSource").toInt(), 1);
    EXPECT_EQ(exif.value("Make").toString(), "Korvath");
    EXPECT_EQ(exif.value("ImageDescription").toString(), "Korvath picture 1");
    EXPECT_EQ(exif.value("DateTimeOriginal").toString(), "2023:11:14 22:13:20");
    EXPECT_EQ(exif.value("ImageWidth").toInt(), 80) << "fast pictures are an eighth of 640x480";

    // The picture's tag record says the same.
    host.Set(4, 1);
    const auto tag = host.Read(74);
    ASSERT_EQ(tag.size(), 76u);
    EXPECT_EQ(Word(tag, 4), 4000);
    EXPECT_EQ(Word(tag, 8), 1000000);
    EXPECT_EQ(Word(tag, 12), 56);
    EXPECT_EQ(std::string(tag.begin() + 20, tag.begin() + 39), "2023:11:14 22:13:20");
    EXPECT_EQ(Word(tag, 40), -7);
    EXPECT_EQ(Word(tag, 56), 3);
    EXPECT_EQ(Word(tag, 60), 1);
    EXPECT_EQ(Word(tag, 68), 350);
    EXPECT_TRUE(host.camera->Violations().empty());
}

TEST(SimulatedCamera, TiffAndRawCodesGiveTiffAndRawPictures)
{
    Host host;
    host.Set(85, 2);  // ISO 200
    host.Set(70, 5);
    host.Write(102, Words({4, 80, 10, 2000, 0}));  // shutter priority, f/8, 1/500 s
    // The quality code picks the file format: 33 gives TIFF and 49, further down, the raw format
    // with the extension KRF.
    host.Set(1, 33);
    host.Command(2);
    const auto tiff = host.Download(1);
    ASSERT_GE(tiff.size(), 4u);
    // II marks a TIFF with the low byte first; the raw picture below starts with the same two
    // letters.
    EXPECT_EQ(std::string(tiff.begin(), tiff.begin() + 2), "II");
    const QJsonObject info = ExifOf(tiff, "tif");
    EXPECT_EQ(info.value("FileType").toString(), "TIFF");
    EXPECT_EQ(info.value("ImageWidth").toInt(), 80);
    EXPECT_EQ(info.value("ImageDescription").toString(), "Korvath picture 1");
    EXPECT_EQ(info.value("ISO").toInt(), 200);
    EXPECT_EQ(info.value("MeteringMode").toInt(), 5);
    EXPECT_NEAR(info.value("FNumber").toDouble(), 8.0, 1e-6);
    EXPECT_NEAR(info.value("ExposureTime").toDouble(), 0.002, 1e-6);
    EXPECT_EQ(info.value("ExposureProgram").toInt(), 4);
    host.Set(4, 1);
    EXPECT_EQ(host.Text(79), "KVR_0001.TIF");

    host.Set(1, 49);
    host.Command(2);
    const auto raw = host.Download(2);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "IIRS");
    EXPECT_EQ(host.Text(79), "KVR_0002.KRF");
}

TEST(SimulatedCamera, EachPictureShowsItsOwnNumber)
{
    SimulatedCamera::Options options;
    // Puts three pictures on the card before the first command, so the test needs no capture.
    options.pictures = 3;
    Host host(options);
    const auto one = host.Download(1);
    const auto two = host.Download(2);
    EXPECT_NE(one, two);
    EXPECT_EQ(ExifOf(two, "jpg").value("ImageDescription").toString(), "Korvath picture 2");
}

TEST(SimulatedCamera, CaptureModesSingleBurstAndBuffer)
{
    SimulatedCamera::Options options;
    options.captureMs = 300;
    Host host(options);

    host.Command(2);
    EXPECT_EQ(host.Get(10), 1);
    EXPECT_EQ(host.holds, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300)}))
        << "the completion is held for the capture time";

    // The first word is the mode and the second the number of pictures. With one picture already
    // stored, the burst brings the count to 1 + 3 = 4.
    host.Write(87, Words({1, 3, 500, 0, 0, 0, 0, 0}));  // burst of three
    host.Command(2);
    EXPECT_EQ(host.Get(10), 4);
    const auto capture = host.Read(87);
    EXPECT_EQ(Word(capture, 0), 1);
    EXPECT_EQ(Word(capture, 4), 3);
    EXPECT_EQ(Word(capture, 24), 10) << "the camera reports its own burst limit";

    host.Write(87, Words({2, 1, 500, 0, 0, 0, 0, 0}));  // buffer mode
    host.Command(2);
    // In mode 2 register 10 counts the buffer, while register 11 still speaks for the card: 200
    // places less 4 pictures leaves 196.
    EXPECT_EQ(host.Get(10), 1) << "the buffer holds the one picture just taken";
    EXPECT_EQ(host.Get(11), 196) << "the card is not used";
    const auto cameraProp = host.Read(46);
    EXPECT_EQ(Word(cameraProp, 8), 1) << "picture_count counts the buffer";
    EXPECT_EQ(Word(cameraProp, 20), 4) << "extnal_picture_count counts the card, as the host shows it";
    EXPECT_EQ(Word(cameraProp, 24), 196);
    // Back in mode 0 register 10 counts the card again, which still has its four pictures.
    host.Write(87, Words({0, 1, 500, 0, 0, 0, 0, 0}));
    EXPECT_EQ(host.Get(10), 4);

    EXPECT_EQ(ErrorOf([&] { host.Write(87, Words({5, 1, 500, 0, 0, 0, 0, 0})); }), YARV_NAK1_RESPONSE);
    EXPECT_EQ(ErrorOf([&] { host.Write(87, Words({0, 1})); }), YARV_NAK1_RESPONSE);
}

TEST(SimulatedCamera, PreviewIsPictureZero)
{
    Host host;
    // Picture 0 can be selected before there is a preview; its size is then 0.
    EXPECT_EQ(host.Download(0).size(), 0u) << "no preview yet";
    host.Command(5);
    const auto preview = host.Download(0);
    ASSERT_GT(preview.size(), 0u);
    EXPECT_EQ(ExifOf(preview, "jpg").value("ImageWidth").toInt(), 40);
    EXPECT_EQ(host.Get(10), 0) << "a preview is not stored on the card";
    EXPECT_EQ(host.Text(79), "PREVIEW.JPG");
}

TEST(SimulatedCamera, EraseProtectAndAFullCard)
{
    SimulatedCamera::Options options;
    options.pictures = 3;
    options.cardCapacity = 4;
    Host host(options);
    EXPECT_EQ(host.Get(11), 1);
    host.Command(2);
    EXPECT_EQ(host.Get(11), 0);
    EXPECT_EQ(ErrorOf([&] { host.Command(2); }), YARV_DC1_RESPONSE) << "a full card refuses the capture";

    // Protecting works on the selected picture, so register 4 is set first; register 39 then reads
    // that picture's protection.
    host.Set(4, 2);
    host.Command(9, 1);  // protect picture 2
    EXPECT_EQ(host.Get(39), 1);
    // Command 7 erases the selected picture. DC1 answers a known command that cannot be carried
    // out now, as with the full card above, while an unknown command or a picture number past the
    // end gets NAK1, as further down.
    EXPECT_EQ(ErrorOf([&] { host.Command(7); }), YARV_DC1_RESPONSE);
    host.Set(4, 3);
    // The bytes are taken before the erase because the numbers move up afterwards. Of pictures 1
    // to 4, number 3 goes first, then the last, then all but the protected 2, which ends as number
    // 1.
    const auto third = host.camera->PictureBytes(3);
    host.Command(7);
    EXPECT_EQ(host.Get(10), 3);
    host.Command(0);  // erase the last
    EXPECT_EQ(host.Get(10), 2);
    host.Command(1);  // erase all but the protected one
    EXPECT_EQ(host.Get(10), 1);
    EXPECT_EQ(ErrorOf([&] { host.Set(4, 5); }), YARV_NAK1_RESPONSE);
    EXPECT_EQ(ErrorOf([&] { host.Command(42); }), YARV_NAK1_RESPONSE);
    EXPECT_NE(host.camera->PictureBytes(1), third);
}

TEST(SimulatedCamera, RegistersRecordsAndTexts)
{
    SimulatedCamera::Options options;
    options.pictures = 2;
    options.battery = -1;
    Host host(options);

    EXPECT_EQ(host.Get(2), 1700000000);
    host.Set(2, 0);
    EXPECT_EQ(host.Get(2), 0);

    const auto cameraProp = host.Read(46);
    ASSERT_EQ(cameraProp.size(), 32u);
    EXPECT_EQ(Word(cameraProp, 20), 2);    // extnal_picture_count
    EXPECT_EQ(Word(cameraProp, 24), 198);  // extnal_remaining_count
    EXPECT_EQ(cameraProp[16], 0xFF);
    EXPECT_EQ(cameraProp[17], 0xFF);  // battery -1 as 16 bits

    EXPECT_EQ(host.Read(67).size(), 88u);
    EXPECT_EQ(host.Read(47).size(), 32u);
    const auto folder = host.Read(91);
    ASSERT_EQ(folder.size(), 16u);
    EXPECT_EQ(std::string(folder.begin(), folder.begin() + 8), "100KORVA");
    EXPECT_EQ(host.Get(13), 64);
    EXPECT_EQ(host.Read(15).size(), 64u);

    host.Write(22, std::vector<std::uint8_t>(31, 'Z'));
    EXPECT_EQ(host.Text(22), std::string(31, 'Z'));
    EXPECT_EQ(ErrorOf([&] { host.Write(22, std::vector<std::uint8_t>(32, 'Z')); }), YARV_NAK1_RESPONSE);

    // The camera keeps apertures in tenths, so 11/1 comes back as 110/10, and it raises a time
    // below its shortest to that limit, from 20 to 100 microseconds.
    host.Write(102, Words({3, 11, 1, 20, 0}));  // f/11 over 1, 20 us
    const auto exposure = host.Read(102);
    EXPECT_EQ(Word(exposure, 4), 110);
    EXPECT_EQ(Word(exposure, 8), 10);
    EXPECT_EQ(Word(exposure, 12), 100) << "the shortest time the camera has";

    host.Write(71, Words({30, 10}));
    const auto zoom = host.Read(71);
    EXPECT_EQ(Word(zoom, 0), 30);
    EXPECT_EQ(Word(zoom, 4), 10);
    // 5/1 is 50 tenths and is cut to 20. Amounts out of range are limited in this way, whereas
    // codes the camera does not know, as for metering below, are refused.
    host.Write(69, Words({5, 1}));  // +5 EV: the camera stops at +2
    EXPECT_EQ(Word(host.Read(69), 0), 20);

    host.Write(124, std::vector<std::uint8_t>(64, 9));
    EXPECT_EQ(host.Read(124), std::vector<std::uint8_t>(64, 9));

    for (int bad : {0, 4, 6})
        EXPECT_EQ(ErrorOf([&] { host.Set(70, bad); }), YARV_NAK1_RESPONSE) << bad;
    EXPECT_EQ(ErrorOf([&] { host.Set(10, 1); }), YARV_NAK1_RESPONSE) << "read-only register";
    host.Command(8, 2);
    EXPECT_EQ(host.camera->LcdMode(), 2);
    // The refusals above do not count as violations.
    EXPECT_TRUE(host.camera->Violations().empty());
}

TEST(SimulatedCamera, ProfilesSetTheIdentityZoomRangeAndQualities)
{
    EXPECT_EQ(CameraModelProfile::All().size(), 14u);
    SimulatedCamera::Options options;
    options.profile = "Halvik";
    Host host(options);
    std::array<std::uint8_t, 36> inquiry{};
    // Bytes 16 to 31 of a SCSI inquiry answer are the product name, padded with spaces to 16
    // characters.
    ASSERT_TRUE(host.link.Inquiry(*host.device, inquiry));
    EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 32), "HalvikZ DSC     ");

    // The zoom is in tenths of a millimetre and is cut to the model's range: 1000 (100 mm) becomes
    // 213 (21.3 mm), and 0 becomes 71 (7.1 mm).
    host.Write(71, Words({1000, 10}));
    EXPECT_EQ(Word(host.Read(71), 0), 213);
    host.Write(71, Words({0, 10}));
    EXPECT_EQ(Word(host.Read(71), 0), 71);

    host.Set(1, 49);  // no raw on this model: the quality stays
    EXPECT_EQ(host.Get(1), 1);
    EXPECT_EQ(ErrorOf([&] { host.Set(85, 4); }), YARV_NAK1_RESPONSE) << "no fourth speed on this model";
    host.Set(85, 3);
    host.Command(2);
    EXPECT_EQ(ExifOf(host.Download(1), "jpg").value("ISO").toInt(), 400);
    EXPECT_EQ(ExifOf(host.Download(1), "jpg").value("Model").toString(), "Korvath HalvikZ");

    // Varnel's own codes: ISO 0 to 10 with its speeds, centre-weighted metering (2), white
    // balance 7 to 10; other models still refuse them.
    EXPECT_EQ(ErrorOf([&] { host.Set(85, 5); }), YARV_NAK1_RESPONSE);
    EXPECT_EQ(ErrorOf([&] { host.Set(70, 2); }), YARV_NAK1_RESPONSE);
    EXPECT_EQ(ErrorOf([&] { host.Set(20, 8); }), YARV_NAK1_RESPONSE);
    SimulatedCamera::Options varnelOptions;
    varnelOptions.profile = "varnel";
    Host varnel(varnelOptions);
    varnel.Set(1, 20);
    // Each pair is an ISO code and the speed that must appear in the Exif data. Varnel's codes do
    // not simply rise with the speed, 10 being ISO 50, and they differ from Halvik's, where code 3
    // is ISO 400.
    for (const auto& [code, speed] : std::vector<std::pair<int, int>>{{1, 64}, {9, 400}, {10, 50}}) {
        varnel.Set(85, code);
        varnel.Set(70, 2);
        varnel.Set(20, 8);
        varnel.Command(2);
        // Pictures are numbered from 1, so the count in register 10 is also the number of the
        // newest picture.
        const QJsonObject exif = ExifOf(varnel.Download(static_cast<int>(varnel.Get(10))), "jpg");
        EXPECT_EQ(exif.value("ISO").toInt(), speed) << code;
        EXPECT_EQ(varnel.Get(20), 8);
    }
    EXPECT_EQ(ErrorOf([&] { varnel.Set(85, 11); }), YARV_NAK1_RESPONSE);
    EXPECT_EQ(ErrorOf([&] { varnel.Set(20, 11); }), YARV_NAK1_RESPONSE);
    EXPECT_EQ(ErrorOf([&] { varnel.Set(70, 1); }), YARV_NAK1_RESPONSE);

    SimulatedCamera::Options unknown;
    unknown.profile = "nonesuch";
    EXPECT_THROW(SimulatedCamera{unknown}, std::invalid_argument);
}

TEST(SimulatedCamera, NotInPcControlModeShowsAsBadChecksumAndBadResponse)
{
    Host host;
    host.camera->SetPcControlMode(false);
    // Reads of a register or a record fail with a bad checksum and the write with a bad response,
    // so the error the host sees depends on the direction.
    EXPECT_EQ(ErrorOf([&] { host.Get(10); }), YARV_BAD_CHECKSUM);
    EXPECT_EQ(ErrorOf([&] { host.Read(69); }), YARV_BAD_CHECKSUM);
    EXPECT_EQ(ErrorOf([&] { host.Set(7, 1); }), YARV_CAMERA_BAD_RESPONSE);
    host.camera->SetPcControlMode(true);
    host.camera->Replug();
    EXPECT_EQ(host.Get(10), 0);
}

TEST(SimulatedCamera, ScriptedUnplugDelayAndStrictOrder)
{
    Host host;
    // The kind "any" lets the very next request set off the fault, here a register read.
    host.camera->AddFault({CameraFault::Kind::Unplug, 1, "any", -1, 0, 0, 0, 3});
    EXPECT_EQ(ErrorOf([&] { host.Get(10); }), YARV_BAD_CAMERA_NUMBER) << "the camera is gone";
    EXPECT_FALSE(host.camera->Plugged());
    host.camera->Replug();
    EXPECT_EQ(host.Get(10), 0);

    // Aimed at a read of register 11, with a delay of 750 ms. The read still returns its value,
    // and the single entry in holds shows that the requests before it were not delayed.
    host.camera->AddFault({CameraFault::Kind::Delay, 1, "get", 11, 0, 750});
    EXPECT_EQ(host.Get(11), 200);
    EXPECT_EQ(host.holds, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(750)}));
}

TEST(SimulatedCamera, StrictModeRefusesCommandsOutOfOrder)
{
    Host host;
    // Both calls send their command with no C0 before it. Strict mode refuses them and notes each
    // one.
    EXPECT_EQ(ErrorOf([&] { host.link.ReadStatus(host.node); }), YARV_ASPI_REQUEST_FAILED);
    EXPECT_EQ(ErrorOf([&] { host.link.PendingLength(host.node); }), YARV_ASPI_REQUEST_FAILED);
    ASSERT_EQ(host.camera->Violations().size(), 2u);
    EXPECT_NE(host.camera->Violations()[0].find("C3 out of order"), std::string::npos);
    // Without strict mode the same call no longer fails, but it is still added to the list.
    host.camera->SetStrict(false);
    host.link.ReadStatus(host.node);
    EXPECT_EQ(host.camera->Violations().size(), 3u) << "noted, not refused";
}

// A host that went away inside an exchange (killed after its C1, before it read the status)
// leaves the camera there; the next host's operation starts afresh with C0 and is served, in
// strict mode too. The log says what was left; it is no violation of the host that comes next.
TEST(SimulatedCamera, AnExchangeLeftAfterItsSendIsStartedAfresh)
{
    // One way for a host to go away: leave runs after the exchange was started and stops before
    // the status is read.
    struct Case {
        const char* name;
        std::function<void(Host&)> leave;
    };
    const Case cases[] = {
        {"a register read", [](Host& h) { h.link.SendCommandPacket(h.node, 10, 1, 0, nullptr); }},
        {"a register write",
         [](Host& h) {
             const std::uint8_t value[4] = {2, 0, 0, 0};
             h.link.SendCommandPacket(h.node, 7, 0, 4, value);
         }},
        {"a data request", [](Host& h) { h.link.SendCommandPacket(h.node, 79, 6, 0, nullptr); }},
        {"the camera's own stand-in for it", [](Host& h) { h.camera->AbandonAfterSend(); }},
    };
    // Each case gets a new Host, so that it cannot inherit what the case before left open.
    for (const Case& c : cases) {
        SimulatedCamera::Options options;
        options.pictures = 2;
        Host host(options);
        // This C0 and the C1 from the case are all that the lost host sent. Get then begins with a
        // C0 of its own and must still read 2, the number of pictures on the card.
        host.link.StartExchange(host.node, 0);
        c.leave(host);
        EXPECT_EQ(host.Get(10), 2) << c.name;
        EXPECT_FALSE(host.Read(79).empty()) << c.name;
        for (const std::string& v : host.camera->Violations())
            ADD_FAILURE() << c.name << ": " << v;
        bool noted = false;
        for (const auto& record : host.camera->Log())
            for (const std::string& fault : record.faults)
                noted = noted || fault.find("left after C1") != std::string::npos;
        EXPECT_TRUE(noted) << c.name;
    }
}

TEST(SimulatedCamera, TruncatedFramesAreRefusedNotRead)
{
    SimulatedCamera::Options options;
    SimulatedCamera camera(options);
    // The commands are built by hand and go to Handle without the link. Byte 9 holds the transfer
    // length and matches the size of the data: 16 for C0, 65 for a frame, 14 for the status.
    const std::uint8_t start[12] = {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0};
    const std::uint8_t zeros[16] = {};
    for (std::uint8_t first : {std::uint8_t{0x1B}, std::uint8_t{0x02}, std::uint8_t{0x03}}) {
        // The byte under test is the last of the frame, so whatever would have to follow it is cut
        // off, and a parser that went looking for it would read past the 65 bytes.
        std::vector<std::uint8_t> frame(65, 0);
        frame[0] = 65;
        frame[4] = 2;
        frame[6] = 0xFF;
        frame[7] = 0x9F;
        frame[64] = first;
        const std::uint8_t send[12] = {0xC1, 0, 0, 0, 0, 0, 0, 0, 0, 65, 0, 0};
        const std::uint8_t status[12] = {0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0};
        const std::uint8_t pending[12] = {0xC4, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0};
        camera.Handle(start, zeros, 0);
        camera.Handle(send, frame, 0);
        camera.Handle(status, {}, 14);
        // The status read has closed the send. The answer needs an exchange of its own: C0, C4 for
        // the length, C2 for the bytes and C3 again.
        camera.Handle(start, zeros, 0);
        const auto announced = camera.Handle(pending, {}, 16);
        ASSERT_EQ(announced.data.size(), 16u);
        EXPECT_EQ(announced.data[12], 65) << "a NAK answer is ready";
        const std::uint8_t receive[12] = {0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 65, 0, 0};
        const auto answer = camera.Handle(receive, {}, 65);
        ASSERT_EQ(answer.data.size(), 65u);
        EXPECT_EQ(answer.data[64], 0x15);
        // This status read ends the exchange, since the same camera serves the next of the three
        // frames.
        camera.Handle(status, {}, 14);
    }
}

}  // namespace
