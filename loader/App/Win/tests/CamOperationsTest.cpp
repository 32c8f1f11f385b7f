// The camera operations against the simulated serial camera: settings by model, modes,
// thumbnails and pictures, upload, protection and deletion, camera information, the
// self-timer, the clock, and two threads sharing the camera link.
#include "CamSessionTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "Camera/CameraTime.h"
#include "Image/CMemoryFile.h"

using namespace camsession;
using Kind = SerialCameraFault::Kind;

namespace {

// Filled by RecordSteps and compared with the expected step list as a whole. It is a global
// because the progress callback is a plain function, and it outlives a test, so it has to be
// cleared before a new measurement.
std::vector<std::pair<unsigned long, unsigned long>> g_operationSteps;
// The operations' steps (totals 7 and 9); the protocol reports its transfers through the
// same callback with their byte counts.
int RecordSteps(unsigned long done, unsigned long total, long)
{
    // The total alone picks the operations out. An operation with another number of steps leaves
    // no trace in the list until its total is added here.
    if (total == 7 || total == 9)
        g_operationSteps.emplace_back(done, total);
    return 1;
}

class CameraOperationsTest : public CameraSessionTest {
protected:
    void SetUp() override
    {
        CameraSessionTest::SetUp();
        // The profile has to name the same line that the tests hand to Plug, On and Log; otherwise
        // the program would talk to a line without the camera.
        g_profile.port = 1;
        g_operationSteps.clear();
    }
    // Keeps the log's order and its duplicates, so the result can serve for presence as well as
    // for sequence. An operation that never occurred gives an empty list.
    std::vector<int> Codes(const std::vector<SerialExchange>& log, const std::string& op)
    {
        std::vector<int> codes;
        for (const auto& e : log) {
            if (e.op == op)
                codes.push_back(e.code);
        }
        return codes;
    }
    static bool Has(const std::vector<int>& codes, int c) { return std::find(codes.begin(), codes.end(), c) != codes.end(); }
};

}  // namespace

// One camera stays plugged in and changes its model between rounds, so a round has to leave the
// camera as the next one expects it. The four models cover the four combinations of LCD and
// compression.
TEST_F(CameraOperationsTest, SettingsFollowTheModelsLcdAndCompression)
{
    // Model names are four characters wide, which is why "WQ1 " carries a trailing blank.
    struct Case {
        const char* type;
        int lcd;
        int compression;
    } cases[] = {{"WQ1 ", 0, 0}, {"WQ8D", 0, 1}, {"WQ4A", 1, 0}, {"YMKB", 1, 1}};
    Plug(1);
    UQLCamera::SetCallbacks(nullptr, RecordSteps, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        On(1, [&](SimulatedSerialCamera& cam) {
            cam.SetType(c.type);
            // Set anew in every round, because the writing half below changes them to 3 and 1 on
            // the models that have the feature.
            cam.SetValue(0x23, 6);
            cam.SetValue(0x00, 2);
        });
        // Taking the log also empties it. This call drops the earlier exchanges, so that the
        // checks below see the commands of GetSetting alone.
        Log(1);
        g_operationSteps.clear();
        CameraSettings s;
        // 99 is a value the camera never reports here. A model without the feature must therefore
        // get a written 0; a field left untouched would show up as 99.
        s.lcdBrightness = s.lcdDateFormat = s.lcdPowerDown = s.compression = 99;
        UQLCamera::GetSetting(s);
        std::vector<std::pair<unsigned long, unsigned long>> steps;
        // Eight pairs, (0,7) to (7,7): the final step is reported too, and a model without LCD or
        // compression still runs through the full count although it is asked for less.
        for (unsigned long k = 0; k <= 7; ++k)
            steps.emplace_back(k, 7);
        EXPECT_EQ(g_operationSteps, steps);
        // Taken out for the writing half and put back after SetSetting, so the steps of writing
        // are not part of the comparison.
        UQLCamera::SetCallbacks(nullptr, nullptr, 0);
        EXPECT_EQ(s.id, "KORVATH-S1");
        EXPECT_EQ(s.hasLcd, c.lcd);
        EXPECT_EQ(s.lcdBrightness, c.lcd ? 6 : 0);
        EXPECT_EQ(s.lcdDateFormat, c.lcd ? 1 : 0);
        EXPECT_EQ(s.lcdPowerDown, c.lcd ? 30 : 0);
        EXPECT_EQ(s.attachedPowerDown, 300);
        EXPECT_EQ(s.fieldPowerDown, 60);
        EXPECT_EQ(s.hasCompression, c.compression);
        EXPECT_EQ(s.compression, c.compression ? 2 : 0);
        const auto gets = Codes(Log(1), "Get");
        // The log shows that an absent feature is not even asked for: without an LCD none of the
        // three codes may appear, while with one a single code is enough to pass.
        EXPECT_EQ(Has(gets, 0x23) || Has(gets, 0x29) || Has(gets, 0x26), c.lcd != 0);
        EXPECT_EQ(Has(gets, 0x00), c.compression != 0);

        // Writing: the model decides, whatever the record's flags say.
        s.hasLcd = 1;
        // Both flags now claim the feature for every model. For "WQ1 " they are wrong on purpose,
        // and SetSetting must still leave out the LCD and compression codes.
        s.hasCompression = 1;
        s.id = "MY CAMERA";
        s.lcdBrightness = 3;
        s.compression = 1;
        s.fieldPowerDown = 120;
        UQLCamera::SetSetting(s);
        UQLCamera::SetCallbacks(nullptr, RecordSteps, 0);
        const auto log = Log(1);
        const auto sets = Codes(log, "Set");
        EXPECT_EQ(Has(sets, 0x23) || Has(sets, 0x29) || Has(sets, 0x26), c.lcd != 0);
        EXPECT_EQ(Has(sets, 0x00), c.compression != 0);
        EXPECT_EQ(Count(log, "SendData", 0x16), 1);
        On(1, [&](SimulatedSerialCamera& cam) {
            EXPECT_EQ(cam.Id(), "MY CAMERA");
            EXPECT_EQ(cam.Value(0x18), 120);
            // A model without an LCD keeps the 6 from the start of the round, although the record
            // asked for 3; compression likewise stays at 2 where it is missing.
            EXPECT_EQ(cam.Value(0x23), c.lcd ? 3 : 6);
            EXPECT_EQ(cam.Value(0x00), c.compression ? 1 : 2);
            // Puts back the name and the power-down time that the next round's reading checks
            // expect: without this it would find "MY CAMERA" and 120.
            cam.SetId("KORVATH-S1");
            cam.SetValue(0x18, 60);
            cam.SetValue(0x26, 30);
            cam.SetValue(0x29, 1);
        });
    }
    // The streamed text is evaluated only when the check fails, so front() is not reached while
    // the list is empty.
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraOperationsTest, ModesAndFrameSizesAreTheCamerasValues)
{
    Plug(1, "YMKB");
    CCamSessionGuard guard(TRUE);
    // The setter takes a BOOL but the getter returns the camera's own number: on is 1 and off is
    // 2. Code that tests GetMacroMode for nonzero would take "off" for "on".
    UQLCamera::SetMacroMode(TRUE);
    EXPECT_EQ(On(1, [](SimulatedSerialCamera& c) { return c.Value(0x21); }), 1);
    EXPECT_EQ(UQLCamera::GetMacroMode(), 1);
    UQLCamera::SetMacroMode(FALSE);
    EXPECT_EQ(On(1, [](SimulatedSerialCamera& c) { return c.Value(0x21); }), 2);
    EXPECT_EQ(UQLCamera::GetMacroMode(), 2);
    UQLCamera::SetFlashMode(3);
    EXPECT_EQ(UQLCamera::GetFlashMode(), 3);
    UQLCamera::SetColorMode(2);
    EXPECT_EQ(UQLCamera::GetColorMode(), 2);
    EXPECT_EQ(UQLCamera::GetPreviewTimeout(), 300);
    // Modes 2 and 3 share one frame size. The modes 0 and 5 have none and give 0 x 0 instead of an
    // error, so a caller must be ready for an empty size.
    struct Case {
        int mode, width, height;
    } frames[] = {{1, 640, 512}, {2, 1280, 1024}, {3, 1280, 1024}, {0, 0, 0}, {5, 0, 0}};
    for (const Case& c : frames) {
        // The camera stores even the modes without a frame size, so the size that follows is
        // worked out from what the camera holds.
        UQLCamera::SetResolution(c.mode);
        EXPECT_EQ(UQLCamera::GetResolution(), c.mode);
        const IntPoint size = UQLCamera::GetImageFrameSize();
        EXPECT_EQ(size.x, c.width) << c.mode;
        EXPECT_EQ(size.y, c.height) << c.mode;
    }
    EXPECT_EQ(UQLCamera::IsAvairable(4), TRUE);
    EXPECT_EQ(UQLCamera::IsAvairable(5), FALSE);
    EXPECT_EQ(UQLCamera::CanPreview(), FALSE);
}

TEST_F(CameraOperationsTest, ThumbnailsAndPicturesComeWithTheirProtectionOrTheSkipSignal)
{
    Plug(1);
    CCamSessionGuard guard(TRUE);
    // Read straight from the simulated camera, past the link, as the reference for the bytes that
    // the download delivers.
    const Bytes second = On(1, [](SimulatedSerialCamera& c) { return c.Picture(2)->bytes; });
    // The stream starts at size 1 and ends with exactly the picture's bytes, so a caller need not
    // know the size beforehand.
    CMemoryFile picture(1);
    UQLCamera::GetImage(2, picture);
    EXPECT_EQ(StreamBytes(picture), second);

    UQLCamera::SetProtectMode(2, 1);
    CMemoryFile thumb(1);
    // Neither of the two valid answers, so the check proves that GetThumbnail wrote the flag.
    int protect = -1;
    UQLCamera::GetThumbnail(2, thumb, &protect);
    EXPECT_EQ(protect, 1);
    const Bytes t = StreamBytes(thumb);
    // Must stop the test when it fails, since the next lines index into the bytes. FF D8 is the
    // marker that opens a JPEG.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[0], 0xFF);
    EXPECT_EQ(t[1], 0xD8);
    UQLCamera::SetProtectMode(2, 0);
    // The same stream is used again; a second thumbnail needs no fresh one.
    UQLCamera::GetThumbnail(2, thumb, &protect);
    EXPECT_EQ(protect, 0);

    // Picture 0 before any preview: size 0, the skip signal; nothing is downloaded.
    Log(1);
    // Back to -1, because the skip signal arrives as an exception with code 994 and the flag must
    // have been set to 0 before it is raised.
    protect = -1;
    EXPECT_EQ(CodeOf([&] { UQLCamera::GetThumbnail(0, thumb, &protect); }), 1000 - 6);
    EXPECT_EQ(protect, 0);
    EXPECT_EQ(CodeOf([&] { UQLCamera::GetImage(0, picture); }), 1000 - 6);
    EXPECT_EQ(Count(Log(1), "ReceiveData"), 0);
    // A camera that stops answering stays a time-out.
    On(1, [](SimulatedSerialCamera& c) { c.AddFault({Kind::NoAnswer, -1, 0, 0x0D}); });
    // The two outcomes have to stay apart: a caller may pass over a picture on 994, but a silent
    // camera must reach it as an error.
    EXPECT_EQ(CodeOf([&] { UQLCamera::GetThumbnail(1, thumb, &protect); }), CCamException::cause_Timeout);
    On(1, [](SimulatedSerialCamera& c) { c.ClearFaults(); });
}

// A camera that announces 2 GB for a picture, inside the command's session: the download is
// refused with code 14 and no picture is taken for it; the session stays open and the next
// picture comes. After the memory check (which reads the memory record) a picture larger
// than the camera's memory is refused the same way.
TEST_F(CameraOperationsTest, ASizeNoPictureOfTheCameraCanHaveIsRefusedAndTheSessionGoesOn)
{
    Plug(1);
    CCamSessionGuard guard(TRUE);
    // The largest positive 32-bit number. A test for negative sizes alone would let it through to
    // the allocation.
    On(1, [](SimulatedSerialCamera& c) { c.AnnounceSize(0x0C, 0x7FFFFFFF); });
    CMemoryFile picture(1);
    Log(1);
    EXPECT_EQ(CodeOf([&] { UQLCamera::GetImage(1, picture); }), CCamException::cause_InvalidLength);
    EXPECT_EQ(Count(Log(1), "ReceiveData"), 0) << "the data are never asked for";
    EXPECT_TRUE(theCamProtocol.sessionOpen);
    // The announcement hangs on code 0x0C and not on picture 1, so it would spoil the download of
    // picture 2 as well.
    On(1, [](SimulatedSerialCamera& c) { c.ForgetAnnouncedSize(0x0C); });
    const Bytes second = On(1, [](SimulatedSerialCamera& c) { return c.Picture(2)->bytes; });
    UQLCamera::GetImage(2, picture);
    EXPECT_EQ(StreamBytes(picture), second);

    // One byte less than picture 2 needs, which puts the refusal at its edge: the same picture was
    // accepted a moment ago.
    On(1, [&](SimulatedSerialCamera& c) { c.SetCapacity(static_cast<int32_t>(second.size()) - 1); });
    UQLCamera::CheckMemory(FALSE);
    CMemoryFile again(1);
    EXPECT_EQ(CodeOf([&] { UQLCamera::GetImage(2, again); }), CCamException::cause_InvalidLength);
    EXPECT_EQ(UQLCamera::CountImage(), 3);
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraOperationsTest, AnUploadIsAnnouncedSentInBlocksGivenTimeAndCommitted)
{
    SerialCameraLine& line = Plug(1);
    CCamSessionGuard guard(TRUE);
    Bytes jpeg(5000);
    // The step of 7 runs through all 256 byte values before it repeats (index 36 gives 253, index
    // 37 wraps to 4), so a lost or doubled byte shifts everything after it and the final
    // comparison notices.
    for (size_t i = 0; i < jpeg.size(); ++i)
        jpeg[i] = static_cast<uint8_t>(i * 7 + 1);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    CMemoryFile stream(static_cast<long>(jpeg.size()));
    // The buffer is filled directly and not through a write call, so the stream's length is the
    // one given to its constructor.
    stream.Open(CComFile::modeWrite);
    std::memcpy(stream.GetBuffer(), jpeg.data(), jpeg.size());
    // Drops what opening the session put on the wire. The frame numbers checked below count from
    // the upload's first command.
    On(1, [](SimulatedSerialCamera& c) { c.TakeWire(); });
    Log(1);
    line.RecordTranscript(true);
    UQLCamera::PutImage(stream);
    const auto transcript = line.TakeTranscript();
    line.RecordTranscript(false);

    const auto log = Log(1);
    // Guards the fixed indexes and back() that follow.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].op, "Set");
    EXPECT_EQ(log[0].code, 0x20);
    EXPECT_EQ(log[0].value, UQLCamera::kUploadSelector);
    EXPECT_EQ(log[1].op, "SendData");
    EXPECT_EQ(log[1].value, 5000);
    EXPECT_EQ(log.back().op, "Execute");
    EXPECT_EQ(log.back().code, 0x0B);
    EXPECT_EQ(log.back().answer, "ENQ");
    // 2046 bytes in the command, then 2048 and 906 in data blocks.
    std::vector<size_t> frames;
    for (const std::string& w : On(1, [](SimulatedSerialCamera& c) { return c.TakeWire(); })) {
        // A wire line is "> " and then two characters for a byte with one between bytes, so n
        // bytes take 3n - 1 characters. A line of 7 characters gives (7 - 2 + 1) / 3 = 2 bytes; a
        // single control byte makes 4 characters and is left out.
        if (w.rfind("> ", 0) == 0 && w.size() > 4)  // blocks, not the host's control bytes
            frames.push_back((w.size() - 2 + 1) / 3);
    }
    ASSERT_EQ(frames.size(), 5u);  // selector, command, two blocks, commit
    // The command's own 2 bytes count against the 2048 that a frame carries, which leaves 2046 for
    // the picture; 6 more bytes are framing. 2046 + 2048 + 906 makes the 5000 of the upload.
    EXPECT_EQ(frames[1], 2046u + 2 + 6);
    EXPECT_EQ(frames[2], 2048u + 6);
    EXPECT_EQ(frames[3], 906u + 6);
    // At least 50 ms between the camera's ACK of the last block and the commit: the host's
    // bytes with their times and the time of the camera's answer before each.
    struct HostByte {
        int64_t ms;
        int64_t cameraBefore;
        uint8_t b;
    };
    // The records are flattened into single bytes, so the commit is found even if the host wrote
    // it in several pieces. Every byte remembers when the camera last spoke before it, or -1 if it
    // had not yet.
    std::vector<HostByte> host;
    int64_t lastCamera = -1;
    for (const auto& r : transcript) {
        if (r.direction == '<')
            lastCamera = r.ms;
        else
            for (uint8_t b : r.bytes)
                host.push_back({r.ms, lastCamera, b});
    }
    const Bytes commitFrame{0x1B, 0x43, 0x03, 0x00, 0x02, 0x0B, 0x00, 0x0D, 0x00};
    // The first match is the commit and not picture data: in the pattern above a byte 1B is
    // followed by 22, never by 43.
    const auto at = std::search(host.begin(), host.end(), commitFrame.begin(), commitFrame.end(),
                                [](const HostByte& h, uint8_t b) { return h.b == b; });
    // The iterator is dereferenced below, so a missing commit has to end the test here. The lambda
    // then prints the last 24 bytes the host sent.
    ASSERT_NE(at, host.end()) << [&] {
        std::string tail;
        for (size_t i = host.size() > 24 ? host.size() - 24 : 0; i < host.size(); ++i)
            tail += std::to_string(host[i].b) + " ";
        return tail;
    }();
    EXPECT_GE(at->ms - at->cameraBefore, 50);
    // The camera's new last picture is the upload.
    const Bytes last = On(1, [](SimulatedSerialCamera& c) {
        // The camera numbers its pictures from 0, the preview's place, so the last number is one
        // less than its count.
        return c.Picture(static_cast<int>(c.PictureCount()) - 1)->bytes;
    });
    EXPECT_EQ(last, jpeg);
    EXPECT_EQ(UQLCamera::CountImage(), 4);
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraOperationsTest, DeletingRenumbersTheLaterPicturesAndDeleteAllKeepsProtectedOnes)
{
    Plug(1, "WQ8D", 4);
    CCamSessionGuard guard(TRUE);
    // Both are fetched before anything is erased, because the numbers move afterwards.
    const Bytes third = On(1, [](SimulatedSerialCamera& c) { return c.Picture(3)->bytes; });
    const Bytes fourth = On(1, [](SimulatedSerialCamera& c) { return c.Picture(4)->bytes; });
    UQLCamera::DeleteImage(2);
    EXPECT_EQ(UQLCamera::CountImage(), 3);
    CMemoryFile stream(1);
    UQLCamera::GetImage(2, stream);
    EXPECT_EQ(StreamBytes(stream), third);
    // Number 3 is the former fourth picture by now: with 2 gone, the old 3 and 4 have become 2 and
    // 3. It alone survives the erasing and moves on to number 1.
    UQLCamera::SetProtectMode(3, 1);
    UQLCamera::DeleteAllImages();
    EXPECT_EQ(UQLCamera::CountImage(), 1);
    UQLCamera::GetImage(1, stream);
    EXPECT_EQ(StreamBytes(stream), fourth);
    // A protected picture can't be erased: the camera refuses.
    EXPECT_EQ(CodeOf([] { UQLCamera::DeleteImage(1); }), CCamException::cause_NotSupportedCommand);
}

TEST_F(CameraOperationsTest, CameraInformationFillsTheRecordInNineSteps)
{
    Plug(1, "YMKB");
    On(1, [](SimulatedSerialCamera& c) {
        c.SetId("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");  // 31 characters, the most the camera sends
        c.SetValue(0x1C, 500 * 1024);
    });
    UQLCamera::SetCallbacks(nullptr, RecordSteps, 0);
    CameraFrameInfo standard;
    CameraFrameInfo high;
    CameraInfoRecord info;
    // A nonzero filling, so that the zeros expected behind the type and at the end of the id must
    // have been written by the call.
    std::memset(&info, 0x55, sizeof info);
    UQLCamera::GetCameraInfo(standard, high, info);
    std::vector<std::pair<unsigned long, unsigned long>> steps;
    // Nine pairs, (0,9) to (8,9). Unlike GetSetting, this operation does not report a closing step
    // with done equal to total.
    for (unsigned long k = 0; k <= 8; ++k)
        steps.emplace_back(k, 9);
    EXPECT_EQ(g_operationSteps, steps);
    EXPECT_EQ(std::string(info.type, 4), "YMKB");
    EXPECT_TRUE(std::all_of(info.type + 4, info.type + 64, [](char ch) { return ch == 0; }));
    EXPECT_STREQ(info.serial, "Created by Lumbra");
    EXPECT_STREQ(info.version, "2.10");
    // The id fills 31 of its bytes and the last holds the terminating zero, so a longer name would
    // have no room.
    EXPECT_EQ(std::string(info.id, 31), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    EXPECT_EQ(info.id[31], 0);
    EXPECT_EQ(info.resolution, 1);
    // Model 8: 640 x 512 up to 82 KB, 1280 x 1024 up to 320 KB, both within the free memory.
    EXPECT_EQ(standard.width, 640);
    EXPECT_EQ(standard.height, 512);
    EXPECT_EQ(standard.maxBytes, 82 * 1024);
    EXPECT_EQ(high.width, 1280);
    EXPECT_EQ(high.height, 1024);
    EXPECT_EQ(high.maxBytes, 320 * 1024);
    // Less free memory caps them.
    On(1, [](SimulatedSerialCamera& c) { c.SetValue(0x1C, 100 * 1024); });
    UQLCamera::GetCameraInfo(standard, high, info);
    // The cap is the smaller of the model's limit and the free memory: 82 KB still fits into 100
    // KB and stays, while 320 KB comes down to 100 KB.
    EXPECT_EQ(standard.maxBytes, 82 * 1024);
    EXPECT_EQ(high.maxBytes, 100 * 1024);
}

namespace {

std::vector<std::pair<int64_t, long>> g_lights;  // (virtual ms, light)
// Elapsed milliseconds at which TimerCallback asks for the end; a negative value means never.
long g_cancelAt = -1;
int g_calls = 0;
// Zero ends the self-timer. A total other than 10000 also answers zero, so a wrong total would
// show up as an aborted picture.
int TimerCallback(unsigned long elapsed, unsigned long total, long)
{
    ++g_calls;
    if (total != 10000)
        return 0;
    return g_cancelAt < 0 || static_cast<long>(elapsed) < g_cancelAt;
}

}  // namespace

TEST_F(CameraOperationsTest, TheSelfTimerBlinksSevenSecondsThenThreeFasterThenTakesThePicture)
{
    Plug(1);
    CCamSessionGuard guard(FALSE);
    Log(1);
    g_cancelAt = -1;
    g_calls = 0;
    // The fixture's clock is virtual: the ten seconds pass on it without the test waiting for
    // them.
    const int64_t start = clock.monotonicMs();
    UQLCamera::TakePicture(TRUE, TimerCallback, 0);
    EXPECT_GE(clock.monotonicMs() - start, 10000);
    // More than 100 calls in 10000 ms means that a cancel is noticed within less than 100 ms on
    // average.
    EXPECT_GT(g_calls, 100) << "the callback is polled between the light commands";
    std::vector<int64_t> lights;
    int takes = 0;
    for (const auto& e : Log(1)) {
        if (e.op == "Set" && e.code == 0x1E)
            lights.push_back(e.value);
        takes += e.op == "Execute" && e.code == 0x02;
    }
    // One command a second: seven with the slow light, three with the fast one, and 0 to switch it
    // off.
    EXPECT_EQ(lights, (std::vector<int64_t>{1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 0}));
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(UQLCamera::CountImage(), 4);

    // Cancelled at 4000 ms: error 24, the light off, no picture.
    g_cancelAt = 4000;
    EXPECT_EQ(CodeOf([] { UQLCamera::TakePicture(TRUE, TimerCallback, 0); }), CCamException::cause_UserAbort);
    lights.clear();
    takes = 0;
    for (const auto& e : Log(1)) {
        if (e.op == "Set" && e.code == 0x1E)
            lights.push_back(e.value);
        takes += e.op == "Execute" && e.code == 0x02;
    }
    // At 0, 1000, 2000 and 3000 ms the light was set; the cancel at 4000 comes before the fifth
    // command. The closing 0 matters, since the lamp would otherwise go on blinking after the
    // abort.
    EXPECT_EQ(lights, (std::vector<int64_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(takes, 0);
    EXPECT_EQ(UQLCamera::CountImage(), 4);

    // Without the self-timer only the take command goes out.
    Log(1);
    UQLCamera::TakePicture(FALSE, nullptr, 0);
    const auto log = Log(1);
    EXPECT_EQ(Count(log, "Set", 0x1E), 0);
    EXPECT_EQ(Count(log, "Execute", 0x02), 1);
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraOperationsTest, TheClockIsSetFromTheComputerAndReadBack)
{
    Plug(1);
    clock.setNow(46000.5);  // a day in 2025, at noon
    UQLCamera::SetClockTime();
    const long now = GetCameraTimeNow();
    EXPECT_EQ(On(1, [](SimulatedSerialCamera& c) { return c.Value(0x02); }), now);
    EXPECT_EQ(UQLCamera::GetClockTime(), now);
    EXPECT_GT(CameraTimeToTime(UQLCamera::GetClockTime()), 0);
}

namespace {
// Where the error of f was raised, with its code; empty for none.
template <class F>
std::string CodeOfAt(F&& f)
{
    // Gives "file:line code", so a failure in the two-thread test tells where it was raised as
    // well as what it was. Other exception types pass through.
    try {
        f();
    } catch (CComException* e) {
        // Built before Delete, because the file name belongs to the exception object.
        std::string where = e->m_strFile + ":" + std::to_string(e->m_nLine) + " " + std::to_string(e->GetCode());
        e->Delete();
        return where;
    }
    return {};
}
// Atomic because a callback that strays onto the worker would count from there.
std::atomic<int> g_foreignCalls{0};
// Written before the worker starts and not changed while it runs, so it needs no lock.
std::thread::id g_uiThread;
int UiProgress(unsigned long, unsigned long, long)
{
    if (std::this_thread::get_id() != g_uiThread)
        ++g_foreignCalls;
    return 1;
}
}  // namespace

TEST_F(CameraOperationsTest, TwoThreadsShareTheLinkWithoutInterleavingAndCallbacksStayOnTheirThread)
{
    Plug(1);
    g_uiThread = std::this_thread::get_id();
    g_foreignCalls = 0;
    UQLCamera::SetCallbacks(nullptr, UiProgress, 0);
    constexpr int kRounds = 300;
    // The two promises fix the overlap: the UI's calls begin once the worker's session is open,
    // and the worker keeps that session until they are done. Without the second one a late UI call
    // could wake the camera again and break the count of one "Wake".
    std::promise<void> sessionOpen;
    std::promise<void> uiDone;
    // The worker holds a session of its own, as the live preview does, and asks between
    // its frames; it installs no callbacks.
    std::vector<std::string> workerErrors;
    std::thread worker([&] {
        workerErrors.push_back(CodeOfAt([&] {
            CCamSessionGuard session(FALSE);
            sessionOpen.set_value();
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(UQLCamera::CountImage(), 3);
                // Happens in six of the 300 rounds (0, 50, up to 250), enough to make an operation
                // with steps run on the thread that has no callback.
                if (i % 50 == 0) {
                    CameraSettings s;
                    UQLCamera::GetSetting(s);  // its steps must not reach the UI's callback
                }
            }
            uiDone.get_future().wait();
        }));
    });
    sessionOpen.get_future().wait();
    std::vector<std::string> uiErrors;
    for (int i = 0; i < kRounds; ++i) {
        const std::string where = CodeOfAt([] { EXPECT_EQ(UQLCamera::GetResolution(), 1); });
        if (!where.empty())
            uiErrors.push_back(where);
    }
    uiDone.set_value();
    worker.join();
    EXPECT_TRUE(uiErrors.empty()) << uiErrors.front();
    // One entry, empty: the worker ran to its end once and without an error. The list is read
    // after join, so it needs no lock.
    EXPECT_EQ(workerErrors, std::vector<std::string>{""});
    EXPECT_FALSE(theCamProtocol.sessionOpen);
    EXPECT_EQ(g_foreignCalls, 0);
    const auto log = Log(1);
    // The threads use different codes, 0x0A for the worker and 0x01 for the UI, so each count
    // shows that no call of that thread was lost or sent twice.
    EXPECT_EQ(Count(log, "Get", 0x0A), kRounds);
    EXPECT_EQ(Count(log, "Get", 0x01), kRounds);
    // The UI's calls worked inside the worker's session.
    EXPECT_EQ(Count(log, "Wake"), 1);
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraOperationsTest, AClaimGivesUpAfterFiveSecondsWhileTheWorkerIsInALongTransfer)
{
    Plug(1);
    // Opened before the worker starts, so that its transfers and the competing call find a session
    // ready and the contest is for the link alone.
    UQLCamera::StartSession(FALSE);
    On(1, [](SimulatedSerialCamera& c) { c.AddFault({Kind::NoAnswer, -1, 0, 0x0C}); });
    std::promise<void> holding;
    std::atomic<bool> released{false};
    std::atomic<bool> gaveUp{false};
    int workerCode = 0;
    std::thread worker([&] {
        // Held across the whole loop, not per transfer; otherwise the other thread could slip in
        // between two of them.
        CCamLinkClaim claim;
        holding.set_value();
        // Transfers that the camera leaves unanswered (each takes its time-out of virtual
        // time at once, the camera being idle), until the other claim has given up; ten
        // minutes of virtual time at most, should it never.
        CMemoryFile stream(1);
        const int64_t begin = clock.monotonicMs();
        // Stores the distance from the time-out code: 0 keeps the loop going, and another error,
        // or a success, ends it with a nonzero value that the check after join reports.
        while (!gaveUp && clock.monotonicMs() - begin < 600000 && workerCode == 0)
            workerCode = CodeOf([&] { UQLCamera::GetImage(1, stream); }) - CCamException::cause_Timeout;
        released = true;
    });
    holding.get_future().wait();
    Log(1);
    // The worker's time-outs are what move the virtual clock on, which is why it has to keep
    // transferring while this claim waits.
    const int64_t start = clock.monotonicMs();
    // Giving up on the link carries the same code as a silent camera. The log check further down
    // tells the two apart.
    EXPECT_EQ(CodeOf([] { UQLCamera::GetResolution(); }), CCamException::cause_Timeout);
    EXPECT_GE(clock.monotonicMs() - start, 5000);
    // Read before gaveUp is set. The worker still held the link at this point, so the claim ended
    // through its own limit.
    EXPECT_FALSE(released) << "the claim only gave up after the worker let go";
    gaveUp = true;
    worker.join();
    EXPECT_EQ(workerCode, 0) << "each transfer ended in a time-out";
    On(1, [](SimulatedSerialCamera& c) { c.ClearFaults(); });
    EXPECT_EQ(Count(Log(1), "Get", 0x01), 0) << "the claim that gave up sent nothing";
    // No deadlock: the link is free again.
    EXPECT_EQ(UQLCamera::GetResolution(), 1);
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}
