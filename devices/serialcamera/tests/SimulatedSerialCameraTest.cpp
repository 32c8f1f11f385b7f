// The camera's side of the block protocol, fed byte by byte in this process: what it
// answers to the wake-up, value sets and gets, executes, data both ways, NAK and CAN from
// the host, its faults and what strict mode reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "SerialPictureFile.h"
#include "SimulatedSerialCamera.h"

using namespace korvath::serialsim;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A command block as the host frames it, written out here by hand.
Bytes Command(std::uint8_t cls, std::uint8_t c, Bytes value = {}, char marker = 'C')
{
    Bytes payload{cls, c};
    payload.insert(payload.end(), value.begin(), value.end());
    Bytes block{0x1B, static_cast<std::uint8_t>(marker), static_cast<std::uint8_t>(payload.size() & 0xFF),
                static_cast<std::uint8_t>(payload.size() >> 8)};
    block.insert(block.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (auto b : payload)
        sum += b;
    block.push_back(static_cast<std::uint8_t>(sum));
    block.push_back(static_cast<std::uint8_t>(sum >> 8));
    return block;
}

class SimulatedSerialCameraTest : public ::testing::Test {
protected:
    SimulatedSerialCameraTest() : camera(Options()) {}
    static SimulatedSerialCamera::Options Options()
    {
        SimulatedSerialCamera::Options o;
        o.pictures = 2;
        o.strict = true;
        return o;
    }
    // What the camera writes in answer to bytes, joined.
    Bytes Answer(const Bytes& in)
    {
        Bytes all;
        for (const CameraOutput& o : camera.Receive(in.data(), in.size()))
            all.insert(all.end(), o.bytes.begin(), o.bytes.end());
        return all;
    }
    void Wake() { ASSERT_EQ(Answer({0x00}), Bytes{0x15}); }

    SimulatedSerialCamera camera;
};

TEST_F(SimulatedSerialCameraTest, GoldenAnswersToWakeUpValuesAndExecute)
{
    // Nothing is answered before the wake-up; strict mode notes the command.
    EXPECT_TRUE(Answer(Command(1, 0x0A)).empty());
    EXPECT_EQ(camera.Violations(), std::vector<std::string>{"command outside a session"});
    Wake();
    // Picture count 2: ETX, 0, length 4, the value, checksum; ACK ends it.
    EXPECT_EQ(Answer(Command(1, 0x0A)), (Bytes{0x03, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_TRUE(Answer({0x06}).empty());
    // A set with value 258 carries 02 01 00 00 and is acknowledged.
    EXPECT_EQ(Answer(Command(0, 0x50, {0x02, 0x01, 0x00, 0x00})), Bytes{0x06});
    EXPECT_EQ(camera.Value(0x50), 258);
    // The speed command goes with "S"; the byte sequence of the maker's example.
    EXPECT_EQ(Answer({0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x03, 0x00, 0x00, 0x00, 0x14, 0x00}), Bytes{0x06});
    EXPECT_EQ(camera.LineSpeedCode(), 3);
    // Taking a picture: ACK, then ENQ when done; the count grows.
    EXPECT_EQ(Answer({0x1B, 0x43, 0x03, 0x00, 0x02, 0x02, 0x00, 0x04, 0x00}), (Bytes{0x06, 0x05}));
    EXPECT_EQ(camera.PictureCount(), 4u);  // preview slot, 2 stored, 1 new
    // An unknown item is refused with DC1.
    EXPECT_EQ(Answer(Command(1, 0x7F)), Bytes{0x11});
    EXPECT_TRUE(camera.Violations().size() == 1) << camera.Violations().back();

    const std::vector<SerialExchange> log = camera.TakeLog();
    std::vector<std::string> ops;
    for (const auto& e : log)
        ops.push_back(e.op + " " + std::to_string(e.code) + " " + e.answer);
    EXPECT_EQ(ops, (std::vector<std::string>{"Wake -1 NAK", "Get 10 value", "Set 80 ACK", "Speed 17 ACK",
                                             "Execute 2 ENQ", "Get 127 DC1"}));
}

TEST_F(SimulatedSerialCameraTest, AnItemWithAcceptedValuesRefusesOrKeepsAnother)
{
    Wake();
    camera.SetAccepted(0x50, {0, 1, 2, 3});
    camera.SetAccepted(0x01, {1, 33}, true);
    EXPECT_EQ(Answer(Command(0, 0x50, {0x02, 0x00, 0x00, 0x00})), Bytes{0x06});
    EXPECT_EQ(Answer(Command(0, 0x50, {0x04, 0x00, 0x00, 0x00})), Bytes{0x11});  // refused
    EXPECT_EQ(camera.Value(0x50), 2);
    EXPECT_EQ(Answer(Command(0, 0x01, {0x21, 0x00, 0x00, 0x00})), Bytes{0x06});
    EXPECT_EQ(Answer(Command(0, 0x01, {0x0B, 0x00, 0x00, 0x00})), Bytes{0x06});  // acknowledged, kept
    EXPECT_EQ(camera.Value(0x01), 33);
    camera.SetAccepted(0x50, {});  // any value again
    EXPECT_EQ(Answer(Command(0, 0x50, {0x04, 0x00, 0x00, 0x00})), Bytes{0x06});
    EXPECT_EQ(camera.Value(0x50), 4);
    EXPECT_TRUE(camera.Violations().empty());
}

TEST_F(SimulatedSerialCameraTest, ATwoBlockReadIsNumberedAcknowledgedAndResentOnNak)
{
    Bytes picture(3000);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7);
    camera.AddPicture(picture, 1);
    Wake();
    EXPECT_EQ(Answer(Command(0, 0x04, {0x03, 0, 0, 0})), Bytes{0x06});
    const Bytes first = Answer(Command(4, 0x0E));
    ASSERT_EQ(first.size(), 2048u + 6);
    EXPECT_EQ((Bytes(first.begin(), first.begin() + 4)), (Bytes{0x02, 0x00, 0x00, 0x08}));
    // NAK: the same block again.
    EXPECT_EQ(Answer({0x15}), first);
    const Bytes second = Answer({0x06});
    ASSERT_EQ(second.size(), 952u + 6);
    EXPECT_EQ((Bytes(second.begin(), second.begin() + 4)), (Bytes{0x03, 0x01, 0xB8, 0x03}));
    Bytes data(first.begin() + 4, first.end() - 2);
    data.insert(data.end(), second.begin() + 4, second.end() - 2);
    EXPECT_EQ(data, picture);
    unsigned sum = 0;
    for (std::size_t i = 2048; i < 3000; ++i)
        sum += picture[i];
    EXPECT_EQ(second[second.size() - 2], static_cast<std::uint8_t>(sum));
    EXPECT_TRUE(Answer({0x06}).empty());
    EXPECT_TRUE(camera.Violations().empty());
}

TEST_F(SimulatedSerialCameraTest, DataToTheCameraInACommandAndBlocks)
{
    Wake();
    // A short ID in the command block alone.
    EXPECT_EQ(Answer(Command(3, 0x16, {'A', 'B', 'C'})), Bytes{0x06});
    EXPECT_EQ(camera.Id(), "ABC");
    // 2046 bytes in the command, then a data block ETX number 0.
    Bytes big(2046, 'x');
    EXPECT_EQ(Answer(Command(3, 0x16, big)), Bytes{0x06});
    Bytes block{0x03, 0x00, 0x02, 0x00, 'y', 'z', static_cast<std::uint8_t>('y' + 'z'), 0x00};
    EXPECT_EQ(Answer(block), Bytes{0x06});
    EXPECT_EQ(camera.Id(), std::string(32, 'x'));
    // A data block with a wrong number is refused.
    EXPECT_EQ(Answer(Command(3, 0x16, big)), Bytes{0x06});
    block[1] = 0x05;
    EXPECT_EQ(Answer(block), Bytes{0x15});
    EXPECT_FALSE(camera.Violations().empty());
    // CAN abandons what is going on and is acknowledged.
    EXPECT_EQ(Answer({0x18}), Bytes{0x06});
}

TEST_F(SimulatedSerialCameraTest, FaultsActAfterTheirSkipForTheirTimes)
{
    struct Case {
        SerialCameraFault fault;
        Bytes request;
        Bytes first;   // the answer while the fault acts
        Bytes after;   // the answer afterwards (prefix)
    };
    const Bytes get = Command(1, 0x12);
    const std::vector<Case> cases = {
        {{SerialCameraFault::Kind::Dc1, 2, 0, 0x12}, get, {0x11}, {0x03}},
        {{SerialCameraFault::Kind::Nak, 1, 0, -1}, get, {0x15}, {0x03}},
        {{SerialCameraFault::Kind::NoAnswer, 1, 0, -1}, get, {}, {0x03}},
        {{SerialCameraFault::Kind::NotReady, 1, 0, -1}, get, {0x03, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0, 0}, {0x03}},
        {{SerialCameraFault::Kind::SlowConnect, 1, 0, -1}, {0x00}, {0xE1}, {0x15}},
        {{SerialCameraFault::Kind::RefuseConnect, 1, 0, -1}, {0x00}, {0x18}, {0x15}},
    };
    for (const Case& c : cases) {
        SimulatedSerialCamera cam;
        const Bytes wake{0x00};
        cam.Receive(wake.data(), 1);
        cam.AddFault(c.fault);
        auto answer = [&](const Bytes& in) {
            Bytes all;
            for (const auto& o : cam.Receive(in.data(), in.size()))
                all.insert(all.end(), o.bytes.begin(), o.bytes.end());
            if (!all.empty() && all[0] == 0x03) {
                const Bytes ack{0x06};
                cam.Receive(ack.data(), 1);
            }
            return all;
        };
        const std::string name = SerialCameraFault::NameOf(c.fault.kind);
        for (int i = 0; i < c.fault.times; ++i)
            EXPECT_EQ(answer(c.request), c.first) << name;
        const Bytes later = answer(c.request);
        ASSERT_FALSE(later.empty()) << name;
        EXPECT_EQ(later[0], c.after[0]) << name;
    }

    // A bad checksum on the camera's block; the repetition after NAK is sound.
    SimulatedSerialCamera cam;
    const Bytes wake{0x00};
    cam.Receive(wake.data(), 1);
    cam.AddFault({SerialCameraFault::Kind::BadChecksum, 1, 1, -1});
    auto blocks = [&](const Bytes& in) { return cam.Receive(in.data(), in.size()).at(0).bytes; };
    const Bytes good = blocks(get);
    const Bytes ack{0x06};
    EXPECT_TRUE(cam.Receive(ack.data(), 1).empty());
    const Bytes bad = blocks(get);
    EXPECT_NE(bad, good);
    EXPECT_EQ(blocks({0x15}), good);

    // A delayed answer says how long to wait first.
    cam.AddFault({SerialCameraFault::Kind::Delay, 1, 0, -1, 700});
    cam.Receive(Bytes{0x06}.data(), 1);
    const auto outputs = cam.Receive(get.data(), get.size());
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs[0].delayMs, 700);
}

TEST_F(SimulatedSerialCameraTest, BrokenFramesNeverStallTheLine)
{
    Wake();
    // A command with a wrong checksum gets NAK.
    Bytes bad = Command(1, 0x0A);
    bad.back() ^= 1;
    EXPECT_EQ(Answer(bad), Bytes{0x15});
    // A length beyond what the camera takes: the bytes are read as single bytes, and a
    // sound command after them is answered.
    Bytes huge{0x1B, 0x43, 0xFF, 0xFF, 0x01};
    EXPECT_TRUE(Answer(huge).empty());
    EXPECT_EQ(Answer(Command(1, 0x0A))[0], 0x03);
    Answer({0x06});
    // Split anywhere, a command is the same command.
    const Bytes whole = Command(1, 0x10);
    Bytes got;
    for (std::uint8_t b : whole) {
        const Bytes part = Answer({b});
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, (Bytes{0x03, 0x00, 0x04, 0x00, 80, 0, 0, 0, 80, 0}));
    EXPECT_GE(camera.Violations().size(), 2u);
}

TEST_F(SimulatedSerialCameraTest, PicturesAreRealFilesByResolutionWithPreviewAsPictureZero)
{
    SimulatedSerialCamera::Options o;
    o.pictures = 5;
    SimulatedSerialCamera cam(o);
    ASSERT_EQ(cam.PictureCount(), 6u);
    EXPECT_EQ(cam.Picture(0), nullptr);  // no preview taken yet
    const SerialPicture* jpeg = cam.Picture(1);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->bytes[0], 0xFF);
    EXPECT_EQ(jpeg->bytes[1], 0xD8);
    EXPECT_EQ(jpeg->fileName, "PICT0001.JPG");
    const SerialPicture* tiff = cam.Picture(5);  // resolution 33
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tiff->resolution, 33);
    EXPECT_EQ(tiff->fileName, "PICT0005.TIF");
    EXPECT_EQ(std::string(tiff->bytes.begin(), tiff->bytes.begin() + 2), "II");
    EXPECT_EQ(tiff->tags[15], 33);

    const Bytes wake{0x00};
    cam.Receive(wake.data(), 1);
    const Bytes preview{0x1B, 0x43, 0x03, 0x00, 0x02, 0x05, 0x00, 0x07, 0x00};
    cam.Receive(preview.data(), preview.size());
    ASSERT_NE(cam.Picture(0), nullptr);
    EXPECT_EQ(cam.Picture(0)->bytes[1], 0xD8);
    EXPECT_EQ(cam.PictureCount(), 6u);  // a preview is not stored
}

}  // namespace

namespace {

Bytes Le(std::int32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

class LoaderModelTest : public SimulatedSerialCameraTest {
protected:
    // The value of a get, acknowledged; -1 when refused.
    std::int64_t Get(std::uint8_t c)
    {
        const Bytes a = Answer(Command(1, c));
        if (a.size() != 10)
            return -1;
        Answer({0x06});
        return static_cast<std::int32_t>(a[4] | (a[5] << 8) | (a[6] << 16) | (static_cast<std::uint32_t>(a[7]) << 24));
    }
    Bytes Set(std::uint8_t c, std::int32_t v) { return Answer(Command(0, c, Le(v))); }
    Bytes Execute(std::uint8_t c, std::uint8_t argument = 0) { return Answer(Command(2, c, {argument})); }
    // A one-block read, acknowledged; the data only.
    Bytes Receive(std::uint8_t c)
    {
        const Bytes a = Answer(Command(4, c));
        if (a.size() < 6)
            return {};
        Answer({0x06});
        return Bytes(a.begin() + 4, a.end() - 2);
    }
};

}  // namespace

TEST_F(LoaderModelTest, ModelsOfferTheirItemsAndTheMemoryRecord)
{
    struct Case {
        const char* type;
        int model;
        bool lcd;
        bool compression;
    } cases[] = {{"WQ1 ", 1, false, false}, {"WQ4A", 2, true, false}, {"WQ8D", 5, false, true},
                 {"YMKB", 8, true, true}, {"WT2NA", 0, true, true}};
    Wake();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        camera.SetType(c.type);
        EXPECT_EQ(camera.LoaderModel(), c.model);
        EXPECT_EQ(Get(0x23) >= 0, c.lcd);
        EXPECT_EQ(Get(0x29) >= 0, c.lcd);
        EXPECT_EQ(Set(0x26, 10) == Bytes{0x06}, c.lcd);
        EXPECT_EQ(Set(0x00, 2) == Bytes{0x06}, c.compression);
    }
    // Erase-last (execute 0x00) is no compression item: it still works on model 1.
    camera.SetType("WQ1 ");
    EXPECT_EQ(Execute(0x00), (Bytes{0x06, 0x05}));

    // The memory record: card type, two texts of 32, capacity and free memory, 88 bytes.
    camera.SetCardType(2);
    const Bytes record = Receive(0x43);
    ASSERT_EQ(record.size(), 88u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), Le(2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) + 4), "CF");
    EXPECT_EQ(Bytes(record.begin() + 72, record.begin() + 76), Le(camera.Value(0x1C)));
    EXPECT_EQ(Get(0x41), 0);
    camera.SetValue(0x41, 1);
    EXPECT_EQ(Get(0x41), 1);
    EXPECT_TRUE(camera.Violations().empty()) << camera.Violations().front();
}

TEST_F(LoaderModelTest, ProtectEraseRenumbersAndUploadWaitsForItsCommit)
{
    Wake();
    camera.AddPictures(2);  // pictures 1..4
    const Bytes third = camera.Picture(3)->bytes;
    const Bytes fourth = camera.Picture(4)->bytes;
    // Protect picture 2: its flag reads back, erasing it is refused.
    ASSERT_EQ(Set(0x04, 2), Bytes{0x06});
    EXPECT_EQ(Get(0x27), 0);
    EXPECT_EQ(Execute(0x09, 1), (Bytes{0x06, 0x05}));
    EXPECT_EQ(Get(0x27), 1);
    EXPECT_EQ(Execute(0x07), Bytes{0x11});
    // Erasing picture 1 moves every later picture one down.
    ASSERT_EQ(Set(0x04, 1), Bytes{0x06});
    EXPECT_EQ(Execute(0x07), (Bytes{0x06, 0x05}));
    ASSERT_EQ(camera.PictureCount(), 4u);
    EXPECT_EQ(camera.Picture(2)->bytes, third);
    EXPECT_EQ(camera.Picture(3)->bytes, fourth);
    EXPECT_TRUE(camera.Picture(1)->protect);
    // Erase-all keeps the protected picture, as number 1.
    EXPECT_EQ(Execute(0x01), (Bytes{0x06, 0x05}));
    ASSERT_EQ(camera.PictureCount(), 2u);
    EXPECT_TRUE(camera.Picture(1)->protect);

    // An upload is kept until its commit; a commit without the selector is refused.
    const Bytes jpeg{0xFF, 0xD8, 0x01, 0x02, 0x03, 0xFF, 0xD9};
    Bytes command = jpeg;
    EXPECT_EQ(Answer(Command(3, 0x1D, command)), Bytes{0x06});
    EXPECT_EQ(camera.PendingUpload(), jpeg);
    EXPECT_EQ(camera.PictureCount(), 2u);
    EXPECT_EQ(Execute(0x0B), Bytes{0x11});
    ASSERT_EQ(Set(0x20, code::kUploadSelector), Bytes{0x06});
    EXPECT_EQ(Execute(0x0B), (Bytes{0x06, 0x05}));
    ASSERT_EQ(camera.PictureCount(), 3u);
    EXPECT_EQ(camera.Picture(2)->bytes, jpeg);
    EXPECT_TRUE(camera.PendingUpload().empty());
    // The selector is spent: the next commit needs it again.
    EXPECT_EQ(Answer(Command(3, 0x1D, jpeg)), Bytes{0x06});
    EXPECT_EQ(Execute(0x0B), Bytes{0x11});
    EXPECT_TRUE(camera.Violations().empty()) << camera.Violations().front();
}

namespace {

// Where the APP12 segment's data starts in a JPEG file, and its length (0 for none).
std::pair<std::size_t, std::size_t> App12(const Bytes& jpeg)
{
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = (static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (jpeg[at + 1] == 0xEC)
            return {at + 4, length - 2};
        at += 2 + length;
    }
    return {0, 0};
}

std::string BlockOf(const Bytes& jpeg)
{
    const auto [at, length] = App12(jpeg);
    return std::string(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(at + length));
}

}  // namespace

TEST(PictureBlockTest, ShortAndLongFormsHaveTheirLayoutAndLength)
{
    // The library's default block: 544 bytes plus the digits of the picture length.
    PictureBlockFields f;
    f.type = "KOR";
    f.serial = "#00000001#";
    f.version = "v1";
    f.id = "\xB6\xD2\xD7\x82\x68\x82\x63\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82\xBD";
    f.picLen = 12345;
    const Bytes shortForm = FormatPictureBlock(f, false);
    EXPECT_EQ(shortForm.size(), 544u + 5u);
    const std::string s(shortForm.begin(), shortForm.end());
    EXPECT_EQ(s.substr(0, 25), std::string("KORVATH OPTICAL CO.,LTD.\0", 25));
    EXPECT_NE(s.find("\r\n[picture info]\r\nTimeDate=-1\r\nShutter=0\r\n"), std::string::npos);
    EXPECT_NE(s.find("FSadj=77\r\nPicLen=12345\r\nThmLen=18\r\n[user]\xFF"), std::string::npos);
    const std::size_t user = s.find("[user]") + 6;
    EXPECT_EQ(s.substr(user + 136, 18), "                \r\n");
    EXPECT_EQ(s.substr(user + 256), std::string("\r\n[end]\r\n\0", 10));

    // The long form: the length in the maker field, picture size, no fixed diagnostic lines;
    // panorama marks in user-area bytes 226 and 227.
    f.width = 640;
    f.height = 480;
    f.macro = 1;
    f.signedMark = 3;
    f.unsignedMark = 2;
    f.thumbnailLength = 1000;
    const Bytes longForm = FormatPictureBlock(f, true);
    const std::string l(longForm.begin(), longForm.end());
    char length[8];
    std::snprintf(length, sizeof length, "%4zu", longForm.size());
    EXPECT_EQ(l.substr(0, 32), std::string("KORVATH OPTICAL CO.,LTD.   \0", 28) + length);
    EXPECT_NE(l.find("Protect=0\r\nContTake=0\r\nImageSize=640-480\r\nColorMode=1\r\nFNumber=F2.8\r\nZoom=0\r\nMacro=1\r\n"),
              std::string::npos);
    EXPECT_EQ(l.find("P#=6"), std::string::npos);
    EXPECT_NE(l.find("[diag info]\r\nPicLen=12345\r\nThmLen=1018\r\n[user]"), std::string::npos);
    const std::size_t area = l.find("[user]") + 6;
    EXPECT_EQ(longForm[area + 226], 3);
    EXPECT_EQ(longForm[area + 227], 2);
    EXPECT_EQ(longForm[area + 228], ' ');
}

TEST(PictureBlockTest, SegmentsGoBehindTheLeadingApplicationSegments)
{
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'E', 'x', 0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xD9};
    EXPECT_EQ(JpegPictureLength(jpeg), 7 + 20);
    const Bytes out = WithCameraSegments(jpeg, {'B', 0}, {0xFF, 0xD8, 0xFF, 0xD9});
    const Bytes expected{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'E',  'x',  0xFF, 0xE0, 0x00, 0x0C, 'J',  'F',
                         'X',  'X',  0x00, 0x10, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xEC, 0x00, 0x04, 'B',  0x00,
                         0xFF, 0xDB, 0x00, 0x03, 0x07, 0xFF, 0xD9};
    EXPECT_EQ(out, expected);
    EXPECT_THROW(WithCameraSegments({0x00, 0x01, 0x02, 0x03}, {'B'}, {}), std::invalid_argument);
    EXPECT_THROW(WithCameraSegments(jpeg, Bytes(65534, 'B'), {}), std::invalid_argument);
}

TEST_F(LoaderModelTest, PicturesCarryTheirBlockTemplatesAndPanoramaSeries)
{
    Wake();
    // JPEG pictures carry a block and the JFXX thumbnail the thumbnail command also serves;
    // the TIFF picture (number 5, code 33) carries neither.
    const SerialPicture* first = camera.Picture(1);
    const std::string block = BlockOf(first->bytes);
    EXPECT_EQ(block.substr(0, 25), std::string("KORVATH OPTICAL CO.,LTD.\0", 25));  // "WT2NA": short form
    EXPECT_NE(block.find("Type=WT2N\r\nSerial#=#KORVATH-S1#\r\nVersion=2.10\r\nID=KORVATH-S1\r\n"), std::string::npos);
    EXPECT_NE(block.find("Resolution=1\r\n"), std::string::npos);
    ASSERT_EQ(Set(0x04, 1), Bytes{0x06});
    EXPECT_EQ(Get(0x0D), static_cast<std::int64_t>(first->thumbnail.size()));
    EXPECT_NE(block.find("ThmLen=" + std::to_string(first->thumbnail.size() + 18) + "\r\n"), std::string::npos);
    const std::string bytes(first->bytes.begin(), first->bytes.end());
    const std::string thumb(first->thumbnail.begin(), first->thumbnail.end());
    EXPECT_NE(bytes.find(std::string("JFXX\0\x10", 6) + thumb), std::string::npos);
    camera.AddPictures(3);
    EXPECT_EQ(App12(camera.Picture(5)->bytes).second, 0u);
    EXPECT_EQ(std::string(camera.Picture(5)->bytes.begin(), camera.Picture(5)->bytes.begin() + 2), "II");

    // A long-form model; a template; a panorama series of three panned left.
    camera.SetType("WQ7C");
    camera.AddTemplates(1);
    camera.AddPanorama(3, 2);
    ASSERT_EQ(camera.PictureCount(), 10u);  // preview place + 9
    const std::string tmpl = BlockOf(camera.Picture(6)->bytes);
    EXPECT_NE(tmpl.find("\r\nType=TMPL\r\n"), std::string::npos);
    EXPECT_EQ(tmpl[27], 0);
    EXPECT_EQ(std::stoi(tmpl.substr(28, 4)), static_cast<int>(tmpl.size()));
    for (int i = 0; i < 3; ++i) {
        const std::string pano = BlockOf(camera.Picture(7 + i)->bytes);
        const std::size_t area = pano.find("[user]") + 6;
        EXPECT_EQ(pano[area + 226], 2);
        EXPECT_EQ(static_cast<int>(pano[area + 227]), i + 1);
        EXPECT_NE(pano.find("Type=WQ7C\r\n"), std::string::npos);
        EXPECT_NE(pano.find("ImageSize=320-240\r\n"), std::string::npos);
    }

    // The records: functions, current settings, the addressed picture's information.
    EXPECT_EQ(Receive(0x2D), (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}));
    camera.SetType("WQ1 ");
    EXPECT_EQ(Receive(0x2D), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0}));
    ASSERT_EQ(Set(0x07, 1), Bytes{0x06});  // flash
    Bytes settings;
    for (std::int32_t v : {1, 0, 1, 0, 0, 1, 1})
        for (std::uint8_t b : Le(v))
            settings.push_back(b);
    EXPECT_EQ(Receive(0x2E), settings);
    ASSERT_EQ(Set(0x04, 8), Bytes{0x06});
    ASSERT_EQ(Execute(0x09, 1), (Bytes{0x06, 0x05}));
    Bytes info;
    for (std::int32_t v : {1, 1, 0, 1, 2 * 256 + 2, camera.Picture(8)->tags[16]})
        for (std::uint8_t b : Le(v))
            info.push_back(b);
    EXPECT_EQ(Receive(0x2F), info);
    ASSERT_EQ(Set(0x04, 0), Bytes{0x06});
    EXPECT_EQ(Answer(Command(4, 0x2F)), Bytes{0x11});  // no preview: nothing to tell
    EXPECT_TRUE(camera.Violations().empty()) << camera.Violations().front();
}

TEST(PanoramaShotTest, NeighboursOverlapByAThirdInEveryDirection)
{
    for (int direction = 1; direction <= 4; ++direction) {
        SCOPED_TRACE(direction);
        int w = 0, h = 0;
        std::vector<Bytes> shots;
        for (int i = 0; i < 3; ++i)
            shots.push_back(PanoramaShot(direction, i, 3, 90, 30, w, h));
        const bool turned = direction >= 3;
        EXPECT_EQ(w, turned ? 30 : 90);
        EXPECT_EQ(h, turned ? 90 : 30);
        // Back in scene order and upright: the right third of one is the left third of the next.
        auto pixel = [&](int shot, int x, int y) {
            const int s = direction == 2 || direction == 4 ? 2 - shot : shot;
            const int col = turned ? y : x, row = turned ? 89 - x : y;
            return Bytes(shots[s].begin() + (row * w + col) * 3, shots[s].begin() + (row * w + col) * 3 + 3);
        };
        for (int shot = 0; shot < 2; ++shot)
            for (int y = 0; y < 30; y += 7)
                for (int x = 0; x < 30; x += 5)
                    EXPECT_EQ(pixel(shot, 60 + x, y), pixel(shot + 1, x, y));
        EXPECT_NE(pixel(0, 0, 0), pixel(1, 0, 0));
    }
}
