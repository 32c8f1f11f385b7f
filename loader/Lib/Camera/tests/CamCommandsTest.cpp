// The command set against a scripted camera: every command's class and code and the exchange
// it runs, the golden frames, replacement values of refused commands, downloads, texts,
// records and the battery mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>
#include <memory>

#include "Camera/CCamException.h"
#include "CamTestCodes.h"
#include "Camera/CCamProtocol.h"
#include "Image/CMemoryFile.h"
#include "Image/MemBlock.h"
#include "ScriptedSerialPort.h"
#include "automation/ManualClock.h"

using camtest::Bytes;
using camtest::CodeOf;
using namespace camtest::control;
using camtest::DataBlock;
using camtest::ScriptedSerialPort;
using camtest::ValueReply;

namespace {

// A camera that answers every class as it should: set ACK, get a value, execute ACK then ENQ,
// send data ACK per block, receive data one ETX block of `data`.
struct PoliteCamera {
    // Shared with the fixture through camera, so a test changes this number and the next class 1
    // command returns it. It stands for whatever was asked: a count, a size or a raw battery
    // reading.
    uint32_t value = 42;
    // The NUL ends the text for the text commands. Tests that read records or pictures replace the
    // whole array.
    Bytes data{'W', 'Q', '4', 'A', 0};
    // Asked for every command block before it is answered. By default nothing is refused; a test
    // installs its own predicate to refuse one command or all of them.
    std::function<bool(uint8_t cls, uint8_t code)> refuse = [](uint8_t, uint8_t) { return false; };

    // Sorts a frame by its shape: one byte is a control byte, a leading 0x1B is a command, and the
    // rest is a data block. It keeps no state between frames, so a class 4 reply is one block and
    // the host's ACK ends the exchange.
    Bytes operator()(const Bytes& f)
    {
        // The wake-up byte 0x00 gets NAK, which is what opens a session, and CAN (0x18) gets ACK.
        // A host's ACK must get silence, or a stray byte would be waiting for the next command.
        if (f.size() == 1)
            return f[0] == 0x00 ? Bytes{NAK} : (f[0] == 0x18 ? Bytes{ACK} : Bytes{});
        if (f[0] != 0x1B)
            return {ACK};  // a data block to the camera
        // Class and code follow ESC, the kind byte and the two length bytes, hence offsets 4 and
        // 5.
        const uint8_t cls = f[4], code = f[5];
        if (refuse(cls, code))
            return {DC1};
        switch (cls) {
        case 0: return {ACK};
        case 1: return ValueReply(value);
        // Both bytes come at once: ACK ends the handshake and ENQ is the completion code the host
        // then waits for.
        case 2: return {ACK, ENQ};
        case 3: return {ACK};
        // Code 0x3C is acknowledged without a data block, which matches its row in the command
        // table: class 4, yet no ACK from the host afterwards.
        default: return code == 0x3C ? Bytes{ACK} : DataBlock(ETX, 0, data);
        }
    }
};

// Opens a session on a polite camera before every test, so a test starts with an empty frame list
// and can issue commands at once.
class Commands : public ::testing::Test {
protected:
    // The clock override has to be in place before the protocol is built and started, because
    // Start measures its quiet time on that clock.
    Commands() : use(clock)
    {
        port = new ScriptedSerialPort();
        proto = std::make_unique<CCamProtocol>(port);
        camera = std::make_shared<PoliteCamera>();
        // The lambda holds its own shared pointer and forwards to the same object, so later
        // changes to camera->value, data or refuse take effect without installing the camera
        // again.
        port->SetCamera([c = camera](const Bytes& f) { return (*c)(f); });
        // Start keeps 3000 ms of quiet before the wake-up; moving the virtual clock first
        // satisfies that without a wait.
        clock.advance(3000);
        proto->Start(4);
        // Drops the wake-up frame, so that frames[0] is the first command of the test.
        port->frames.clear();
    }

    // Members are destroyed in reverse order: proto goes first, while camera, the clock override
    // and the clock still exist. Keep clock above use and both above proto.
    zel::ManualClock clock;
    zel::Clock::Scoped use;
    // Handed to proto in the constructor and never deleted by the fixture; tests use it only while
    // proto is alive.
    ScriptedSerialPort* port;
    std::shared_ptr<PoliteCamera> camera;
    std::unique_ptr<CCamProtocol> proto;
};

// Runs one row per command. Comparing the frames after the command as a whole also shows that
// nothing was sent twice, since a resend would appear as an extra frame.
TEST_F(Commands, EveryCommandSendsItsClassAndCodeAndRunsItsExchange)
{
    CCamProtocol& p = *proto;
    std::string text;
    // Shared by the rows that fill a record of 32-bit values. The longest one checked in these
    // tests has 7 values, so 8 leaves room.
    int32_t record[8];
    CamMemoryInfo info;
    CMemoryFile stream(1);
    struct Row {
        // Used only as the failure message that tells which row went wrong.
        const char* name;
        std::function<void()> call;
        int cls, code;
        std::vector<Bytes> after;  // the host's frames after the command
    };
    // The host acknowledges what it receives: a value reply or a data block. Set, execute and send
    // commands end on the camera's side, so their rows expect no further frame.
    const Bytes ack{ACK};
    const std::vector<Row> rows = {
        {"Set_COM_SPEED", [&] { p.Set_COM_SPEED(1, 0); }, 0, 0x11, {}},
        {"Set_COMPRESSION", [&] { p.Set_COMPRESSION(1); }, 0, 0x00, {}},
        {"Get_COMPRESSION", [&] { p.Get_COMPRESSION(); }, 1, 0x00, {ack}},
        {"Set_RES", [&] { p.Set_RES(2); }, 0, 0x01, {}},
        {"Get_RES", [&] { p.Get_RES(); }, 1, 0x01, {ack}},
        {"Set_TIME", [&] { p.Set_TIME(5); }, 0, 0x02, {}},
        {"Get_TIME", [&] { p.Get_TIME(); }, 1, 0x02, {ack}},
        {"Set_EXPOSURE", [&] { p.Set_EXPOSURE(5); }, 0, 0x03, {}},
        {"Get_EXPOSURE", [&] { p.Get_EXPOSURE(); }, 1, 0x03, {ack}},
        {"Set_PIC_NUM", [&] { p.Set_PIC_NUM(3); }, 0, 0x04, {}},
        {"Set_COLOR_MODE", [&] { p.Set_COLOR_MODE(1); }, 0, 0x06, {}},
        {"Get_COLOR_MODE", [&] { p.Get_COLOR_MODE(); }, 1, 0x06, {ack}},
        {"Set_FLASH_MODE", [&] { p.Set_FLASH_MODE(1); }, 0, 0x07, {}},
        {"Get_FLASH_MODE", [&] { p.Get_FLASH_MODE(); }, 1, 0x07, {ack}},
        {"Get_PICTURE_COUNT", [&] { p.Get_PICTURE_COUNT(); }, 1, 0x0A, {ack}},
        {"Get_PICTURE_REMAIN_COUNT", [&] { p.Get_PICTURE_REMAIN_COUNT(); }, 1, 0x0B, {ack}},
        {"Get_PICTURE_SIZE", [&] { p.Get_PICTURE_SIZE(); }, 1, 0x0C, {ack}},
        {"Get_PICTURE_THUMBNAIL_SIZE", [&] { p.Get_PICTURE_THUMBNAIL_SIZE(); }, 1, 0x0D, {ack}},
        {"Get_BATTERY_STATUS", [&] { p.Get_BATTERY_STATUS(0); }, 1, 0x10, {ack}},
        {"Get_READY", [&] { p.Get_READY(); }, 1, 0x12, {ack}},
        {"Set_ID", [&] { p.Set_ID("ME"); }, 3, 0x16, {}},
        {"Get_ID", [&] { p.Get_ID(text); }, 4, 0x16, {ack}},
        {"Set_ATTACHED_POWER_DOWN", [&] { p.Set_ATTACHED_POWER_DOWN(60); }, 0, 0x17, {}},
        {"Get_ATTACHED_POWER_DOWN", [&] { p.Get_ATTACHED_POWER_DOWN(); }, 1, 0x17, {ack}},
        {"Set_FIELD_POWER_DOWN", [&] { p.Set_FIELD_POWER_DOWN(60); }, 0, 0x18, {}},
        {"Get_FIELD_POWER_DOWN", [&] { p.Get_FIELD_POWER_DOWN(); }, 1, 0x18, {ack}},
        {"Get_Version", [&] { p.Get_Version(text); }, 4, 0x1A, {ack}},
        {"Get_TYPE", [&] { p.Get_TYPE(text); }, 4, 0x1B, {ack}},
        {"Get_PIC_FREEMEM", [&] { p.Get_PIC_FREEMEM(); }, 1, 0x1C, {ack}},
        {"Set_SELF_TIMER_LIGHT", [&] { p.Set_SELF_TIMER_LIGHT(1); }, 0, 0x1E, {}},
        {"Get_PIC_PROTECT_MODE", [&] { p.Get_PIC_PROTECT_MODE(); }, 1, 0x27, {ack}},
        {"Get_MAKER", [&] { p.Get_MAKER(text); }, 4, 0x30, {ack}},
        {"Set_LAST_SETTING", [&] { p.Set_LAST_SETTING(1); }, 0, 0x32, {}},
        {"Get_LAST_SETTING", [&] { p.Get_LAST_SETTING(); }, 1, 0x32, {ack}},
        {"Execute_ERASE_LAST", [&] { p.Execute_ERASE_LAST(); }, 2, 0x00, {}},
        {"Execute_ERASE_ALL", [&] { p.Execute_ERASE_ALL(); }, 2, 0x01, {}},
        {"Execute_TAKE_PIC", [&] { p.Execute_TAKE_PIC(); }, 2, 0x02, {}},
        {"Execute_HOST_POWER_OFF", [&] { p.Execute_HOST_POWER_OFF(); }, 2, 0x04, {}},
        {"Execute_ERASE_SELECT", [&] { p.Execute_ERASE_SELECT(); }, 2, 0x07, {}},
        {"Execute_PROTECT_PICTURE", [&] { p.Execute_PROTECT_PICTURE(1); }, 2, 0x09, {}},
        {"Execute_TAKE_PREVIEW", [&] { p.Execute_TAKE_PREVIEW(); }, 2, 0x05, {}},
        {"Execute_TAKE_PREVIEW_SEND", [&] { p.Execute_TAKE_PREVIEW_SEND(); }, 2, 0x05, {}},
        {"Set_FOCUS_MODE", [&] { p.Set_FOCUS_MODE(1); }, 0, 0x21, {}},
        {"Get_FOCUS_MODE", [&] { p.Get_FOCUS_MODE(); }, 1, 0x21, {ack}},
        {"Set_LCD_MODE", [&] { p.Set_LCD_MODE(1); }, 0, 0x22, {}},
        {"Get_LCD_MODE", [&] { p.Get_LCD_MODE(); }, 1, 0x22, {ack}},
        {"Set_LCD_BRIGHTNESS", [&] { p.Set_LCD_BRIGHTNESS(1); }, 0, 0x23, {}},
        {"Get_LCD_BRIGHTNESS", [&] { p.Get_LCD_BRIGHTNESS(); }, 1, 0x23, {ack}},
        {"Set_LCD_CONTRAST", [&] { p.Set_LCD_CONTRAST(1); }, 0, 0x24, {}},
        {"Get_LCD_CONTRAST", [&] { p.Get_LCD_CONTRAST(); }, 1, 0x24, {ack}},
        {"Set_LCD_POWER_DOWN", [&] { p.Set_LCD_POWER_DOWN(1); }, 0, 0x26, {}},
        {"Get_LCD_POWER_DOWN", [&] { p.Get_LCD_POWER_DOWN(); }, 1, 0x26, {ack}},
        {"Set_LCD_PIC_NUM", [&] { p.Set_LCD_PIC_NUM(1); }, 0, 0x28, {}},
        {"Get_LCD_PIC_NUM", [&] { p.Get_LCD_PIC_NUM(); }, 1, 0x28, {ack}},
        {"Set_LCD_DATE_FORMAT", [&] { p.Set_LCD_DATE_FORMAT(1); }, 0, 0x29, {}},
        {"Get_LCD_DATE_FORMAT", [&] { p.Get_LCD_DATE_FORMAT(); }, 1, 0x29, {ack}},
        {"Set_LCD_LANGUAGE", [&] { p.Set_LCD_LANGUAGE(1); }, 0, 0x35, {}},
        {"Get_LCD_LANGUAGE", [&] { p.Get_LCD_LANGUAGE(); }, 1, 0x35, {ack}},
        {"Set_LCD_VIEW_POWER_DOWN", [&] { p.Set_LCD_VIEW_POWER_DOWN(1); }, 0, 0x36, {}},
        {"Get_LCD_VIEW_POWER_DOWN", [&] { p.Get_LCD_VIEW_POWER_DOWN(); }, 1, 0x36, {ack}},
        {"Get_LCD_SELECT_COUNT", [&] { p.Get_LCD_SELECT_COUNT(); }, 1, 0x3B, {ack}},
        {"Get_LCD_SELECT_PICTURES", [&] { p.Get_LCD_SELECT_PICTURES(2, record); }, 4, 0x3C, {}},
        {"Execute_CONTROL_LCD", [&] { p.Execute_CONTROL_LCD(0x102); }, 2, 0x08, {}},
        {"Get_FUCTION_AVAILABLE", [&] { p.Get_FUCTION_AVAILABLE(record); }, 4, 0x2D, {ack}},
        {"Get_CURRENT_SETTING", [&] { p.Get_CURRENT_SETTING(record); }, 4, 0x2E, {ack}},
        {"Get_PICTURE_INFO", [&] { p.Get_PICTURE_INFO(record); }, 4, 0x2F, {ack}},
        {"Set_DIAG_LONG", [&] { p.Set_DIAG_LONG(1); }, 0, 0x20, {}},
        {"Get_DIAG_LONG", [&] { p.Get_DIAG_LONG(); }, 1, 0x20, {ack}},
        {"Set_DOWNLOAD_FIRMWARE",
         [&] {
             // Three bytes fit into the command block itself, so the download of firmware shows
             // one frame and no data blocks after it.
             CMemoryFile file(3);
             file.OpenOrCreate(CComFile::modeWrite);
             file.Write("abc", 3);
             p.Set_DOWNLOAD_FIRMWARE(file);
         },
         3, 0x1D, {}},
        {"Execute_WRITE_LOAD_FILE", [&] { p.Execute_WRITE_LOAD_FILE(FALSE); }, 2, 0x0B, {}},
        {"Set_MEMORY_SELECT", [&] { p.Set_MEMORY_SELECT(1); }, 0, 0x33, {}},
        {"Get_MEMORY_SELECT", [&] { p.Get_MEMORY_SELECT(); }, 1, 0x33, {ack}},
        {"Set_MEMORY_FORMAT", [&] { p.Set_MEMORY_FORMAT(1); }, 0, 0x34, {}},
        {"Get_MEMORY_STATUS", [&] { p.Get_MEMORY_STATUS(); }, 1, 0x41, {ack}},
        {"Get_MEMORY_INFO", [&] { p.Get_MEMORY_INFO(&info); }, 4, 0x43, {ack}},
    };
    for (const Row& r : rows) {
        // The list accumulates over the whole session; without clearing it, frames[0] would still
        // be the first row's command.
        port->frames.clear();
        // The battery command maps its raw value and rejects some, so it gets a percentage inside
        // the accepted range, while the other values pass through unchecked here.
        camera->value = r.code == 0x10 ? 80 : 42;
        camera->data = r.code == 0x0E || r.code == 0x0F ? Bytes(10, 1) : Bytes{'W', 'Q', '4', 'A', 0};
        // CodeOf gives 0 when the call returns normally and the exception's code otherwise. ASSERT
        // stops here, because the frames of a failed command say nothing useful.
        ASSERT_EQ(CodeOf(r.call), 0) << r.name;
        ASSERT_FALSE(port->frames.empty()) << r.name;
        const Bytes& f = port->frames[0];
        EXPECT_EQ(f[0], 0x1B) << r.name;
        EXPECT_EQ(f[4], r.cls) << r.name;
        EXPECT_EQ(f[5], r.code) << r.name;
        // Skips the command itself; what is left is the host's half of the exchange.
        const std::vector<Bytes> after(port->frames.begin() + 1, port->frames.end());
        EXPECT_EQ(after, r.after) << r.name;
    }
    // The two downloads ask for the size first, then send the class 4 command.
    for (auto [name, call, code] : {std::tuple<const char*, std::function<void()>, int>{
                                        "Get_PICTURE_BUFFER", [&] { p.Get_PICTURE_BUFFER(stream); }, 0x0E},
                                    {"Get_THUMB_BUFFER", [&] { p.Get_THUMB_BUFFER(stream); }, 0x0F}}) {
        port->frames.clear();
        // The announced size and the data that follow agree at 10 bytes, so one value reply and
        // one block complete the download.
        camera->value = 10;
        camera->data = Bytes(10, 7);
        ASSERT_EQ(CodeOf(call), 0) << name;
        // Four frames: the size command, its ACK, the class 4 command and the ACK of the single
        // block. That is why the second command is found at index 2.
        ASSERT_EQ(port->frames.size(), 4u) << name;
        // The picture download asks for its size with 0x0C and the thumbnail download with 0x0D,
        // the same codes as the separate size commands.
        EXPECT_EQ(port->frames[0][5], code == 0x0E ? 0x0C : 0x0D) << name;
        EXPECT_EQ(port->frames[2][4], 4) << name;
        EXPECT_EQ(port->frames[2][5], code) << name;
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(stream.GetBuffer()), static_cast<uint8_t*>(stream.GetBuffer()) + 10),
                  Bytes(10, 7));
    }
    // Execute_TAKE_PREVIEW_WAIT sends nothing and waits for ENQ.
    port->frames.clear();
    // The scripted camera speaks only in answer to a frame, and this call sends none, so the ENQ
    // must be queued beforehand or the wait would time out.
    port->Feed({ENQ});
    p.Execute_TAKE_PREVIEW_WAIT();
    EXPECT_TRUE(port->frames.empty());
}

// Writes out whole blocks as literals, so that a change in framing shows even if the host and the
// test helpers changed together.
TEST_F(Commands, GoldenFrames)
{
    camera->value = 3;
    EXPECT_EQ(proto->Get_PICTURE_COUNT(), 3);
    // The length 2 counts class and code only. The checksum covers the same bytes, 0x01 + 0x0A =
    // 0x0B, and is sent low byte first.
    EXPECT_EQ(port->frames[0], (Bytes{0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}));
    port->frames.clear();
    proto->Set_PIC_NUM(3);
    // A set command carries a 4-byte little-endian value: length 2 + 4 = 6, checksum 0x00 + 0x04 +
    // 0x03 = 0x07.
    EXPECT_EQ(port->frames[0], (Bytes{0x1B, 0x43, 0x06, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00}));
    port->frames.clear();
    proto->Set_COM_SPEED(3, 0);
    // The speed command has 0x53 ('S') as its kind byte where the others here have 0x43 ('C'). Its
    // checksum is 0x11 + 0x03 = 0x14, so the kind byte is not summed.
    EXPECT_EQ(port->frames[0], (Bytes{0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x03, 0x00, 0x00, 0x00, 0x14, 0x00}));
    port->frames.clear();
    proto->Execute_TAKE_PIC();
    // An execute command carries a one-byte argument: length 3, checksum 0x02 + 0x02 + 0x00 =
    // 0x04.
    EXPECT_EQ(port->frames[0], (Bytes{0x1B, 0x43, 0x03, 0x00, 0x02, 0x02, 0x00, 0x04, 0x00}));
    // DC1 while the completion code is awaited.
    port->SetCamera([](const Bytes&) { return Bytes{ACK, DC1}; });
    // The leading ACK accepts the command, so this refusal is met after the handshake; it still
    // ends in code 8, like a refused handshake.
    EXPECT_EQ(CodeOf([&] { proto->Execute_TAKE_PIC(); }), 8);
}

// Separates commands that hide a refusal behind a replacement value from those that pass it on as
// an error.
TEST_F(Commands, RefusalsGiveReplacementValuesOrErrors)
{
    // Every class and code now gets DC1, for all the resends too, so each handshake runs out of
    // attempts.
    camera->refuse = [](uint8_t, uint8_t) { return true; };
    // A refused compression setting is swallowed: the caller sees success.
    EXPECT_EQ(CodeOf([&] { proto->Set_COMPRESSION(1); }), 0);
    EXPECT_EQ(proto->Get_COMPRESSION(), 0);
    EXPECT_EQ(proto->Get_MEMORY_SELECT(), 1);
    EXPECT_EQ(proto->Get_MEMORY_STATUS(), 0xFFFF);
    int32_t record[8];
    // 77 is none of the replacement values, so an element the command failed to write would show.
    std::fill(std::begin(record), std::end(record), 77);
    proto->Get_FUCTION_AVAILABLE(record);
    EXPECT_EQ(std::vector<int32_t>(record, record + 5), (std::vector<int32_t>{1, 0, 0, 0, 5}));
    proto->Get_CURRENT_SETTING(record);
    EXPECT_EQ(std::vector<int32_t>(record, record + 7), std::vector<int32_t>(7, 0));
    proto->Get_PICTURE_INFO(record);
    // The last value is -1 and not 0, so a caller can tell this replacement from a record of plain
    // zeros.
    EXPECT_EQ(std::vector<int32_t>(record, record + 6), (std::vector<int32_t>{0, 0, 0, 0, 0, -1}));
    CamMemoryInfo info;
    // Filled with a non-zero pattern first; the zeros checked below must therefore come from
    // Get_MEMORY_INFO.
    std::memset(&info, 0x55, sizeof info);
    proto->Get_MEMORY_INFO(&info);
    EXPECT_EQ(info.value0, 0);
    EXPECT_EQ(info.value1, 0);
    EXPECT_EQ(info.text1[0], 0);
    EXPECT_EQ(info.text2[0], 0);
    // Get_RES has no replacement value, so the refusal reaches the caller as code 8.
    EXPECT_EQ(CodeOf([&] { proto->Get_RES(); }), 8);
    // Code 2 and not the refusal's 8, although this camera refuses everything: the speed index 6
    // is turned down as an argument.
    EXPECT_EQ(CodeOf([&] { proto->Set_COM_SPEED(6, 0); }), 2);
}

TEST_F(Commands, DownloadsOfNothingAndTexts)
{
    CMemoryFile stream(1);
    camera->value = 0;
    // A size of 0 is an error of its own, code 23, rather than an empty download.
    EXPECT_EQ(CodeOf([&] { proto->Get_PICTURE_BUFFER(stream); }), 23);
    EXPECT_EQ(port->frames.size(), 2u);  // the size and its ACK: no class 4 command
    EXPECT_EQ(CodeOf([&] { proto->Get_THUMB_BUFFER(stream); }), 23);

    std::string text;
    // The text stops at the first NUL, so the x and y behind it are dropped.
    camera->data = {'W', 'Q', '4', 'A', 0, 'x', 'y'};
    proto->Get_TYPE(text);
    EXPECT_EQ(text, "WQ4A");
    camera->data = Bytes(40, 'z');  // 40 bytes without a NUL: 32 kept
    proto->Get_ID(text);
    EXPECT_EQ(text, std::string(32, 'z'));
    camera->data = {'A', 'B'};  // fewer bytes than the area, no NUL: only those
    proto->Get_MAKER(text);
    EXPECT_EQ(text, "AB");

    // A short record leaves zeros behind its values, not what the caller had.
    int32_t record[8];
    std::fill(std::begin(record), std::end(record), 99);
    // Two little-endian values, 5 and 6, where the record has six: the remaining four must come
    // back as 0.
    camera->data = {5, 0, 0, 0, 6, 0, 0, 0};
    proto->Get_PICTURE_INFO(record);
    EXPECT_EQ(std::vector<int32_t>(record, record + 6), (std::vector<int32_t>{5, 6, 0, 0, 0, 0}));
    EXPECT_EQ(record[6], 99);  // beyond the record: untouched

    port->frames.clear();
    // An empty text gives no command at all, not one with an empty value.
    proto->Set_ID("");
    EXPECT_TRUE(port->frames.empty());
}

// The result depends on the raw reading and on the levels argument. Raw 51 gives 7 with levels 0
// but 5 with levels 1, and raw 50 with levels 2 is an error, code 11.
TEST_F(Commands, BatteryMapping)
{
    struct Case {
        // Raw reading, argument of the call, expected result, expected error code. Many readings
        // sit in pairs around a step: with levels 0, 50 gives 4 and 51 gives 7; 100 is accepted
        // and 101 gives code 12.
        long raw, levels, result, code;
    } cases[] = {{0, 0, 0, 0},   {1, 0, 1, 0},   {2, 1, 1, 0},   {3, 0, 2, 0},   {5, 1, 2, 0},
                 {6, 0, 4, 0},   {50, 0, 4, 0},  {51, 0, 7, 0},  {100, 0, 7, 0}, {101, 0, 0, 12},
                 {-1, 0, 0, 12}, {25, 1, 3, 0},  {26, 1, 4, 0},  {30, 1, 4, 0},  {51, 1, 5, 0},
                 {66, 1, 6, 0},  {70, 1, 6, 0},  {81, 1, 7, 0},  {50, 2, 0, 11}, {3, 2, 2, 0}};
    for (const Case& c : cases) {
        // The cast lets -1 travel as 0xFFFFFFFF; the host has to read it back as negative and
        // reject it with code 12.
        camera->value = static_cast<uint32_t>(c.raw);
        long result = 0;
        EXPECT_EQ(CodeOf([&] { result = proto->Get_BATTERY_STATUS(c.levels); }), c.code) << c.raw << "/" << c.levels;
        // A call that throws never assigns result, so the value is compared only where success is
        // expected.
        if (c.code == 0) {
            EXPECT_EQ(result, c.result) << c.raw << "/" << c.levels;
        }
    }
}

// The camera's memory record with its capacity (value1, bytes) and nothing else.
Bytes MemoryRecord(uint32_t capacity)
{
    // Zeros leave the texts empty; only the bytes set below differ.
    Bytes record(88, 0);
    record[0] = 1;
    // Stores the capacity little-endian at offsets 68 to 71. For 5000 (0x1388) that is 0x88, 0x13,
    // 0, 0, and Get_MEMORY_INFO returns it as value1.
    for (int i = 0; i < 4; ++i)
        record[68 + i] = static_cast<uint8_t>(capacity >> (8 * i));
    return record;
}

// Records the largest allocation of the image library's memory blocks while it lives; with
// failFrom, allocations of that size and more fail (as when memory is short).
struct LargestAllocation {
    explicit LargestAllocation(size_t failFrom = 0)
    {
        // The hook is global and keeps a pointer to this object, so the object must stay in its
        // scope and must not be copied or overlapped with another hook.
        MemSetFailureHook([this, failFrom](size_t n) {
            // Recorded before the decision, so a request that is made to fail counts as well.
            largest = std::max(largest, n);
            // Returning true makes the allocation fail; with failFrom 0 the hook only records.
            return failFrom > 0 && n >= failFrom;
        });
    }
    ~LargestAllocation() { MemSetFailureHook(nullptr); }
    size_t largest = 0;
};

// A download is sized to what the camera announces: a size above the largest transfer, or
// above the memory the session read from the camera's record, is refused with code 14
// before the stream is touched or the data are asked for, and the session goes on.
TEST_F(Commands, AnnouncedSizesBeyondTheCapOrTheCamerasMemoryAreRefusedBeforeAnyAllocation)
{
    // The cases are built from the constant, so they stay on the boundary when the cap is changed.
    const long cap = CCamProtocol::kMaxTransferSize;
    struct Case {
        const char* what;
        long capacity;  // the memory record read first (0: none)
        uint32_t announced;
        int code;       // 14 refused; -1000 taken, its block then refused by memory (hook)
    };
    const Case cases[] = {
        {"2 GB - 1", 0, 0x7FFFFFFF, 14},
        {"one byte over the cap", 0, uint32_t(cap + 1), 14},
        {"the cap itself", 0, uint32_t(cap), -1000},
        {"one byte over the camera's memory", 5000, 5001, 14},
        {"2 GB - 1 with a memory record", 5000, 0x7FFFFFFF, 14},
        {"memory larger than the cap", 0x7FFFFFFF, uint32_t(cap + 1), 14},
    };
    for (const Case& c : cases) {
        // All cases run in one session, and a capacity read by an earlier case would otherwise
        // still bound the next one.
        proto->memoryCapacity = 0;
        if (c.capacity > 0) {
            // The limit is set the way a real session sets it, by reading the record, and the
            // assertion makes sure that the record was understood.
            camera->data = MemoryRecord(static_cast<uint32_t>(c.capacity));
            CamMemoryInfo info{};
            proto->Get_MEMORY_INFO(&info);
            ASSERT_EQ(info.value1, c.capacity) << c.what;
        }
        camera->value = c.announced;
        port->frames.clear();
        CMemoryFile stream(1);
        // Created after the stream, so the stream's own byte is not counted. Requests of the cap
        // or more fail, which lets the case of exactly the cap pass the size check and then end as
        // a memory error, -1000, without reserving that much.
        LargestAllocation seen{size_t(cap)};
        EXPECT_EQ(CodeOf([&] { proto->Get_PICTURE_BUFFER(stream); }), c.code) << c.what;
        // The 64 bytes allow for a little overhead on top of the data.
        EXPECT_LE(seen.largest, size_t(cap) + 64) << c.what << ": nothing above the cap was asked for";
        if (c.code == 14) {
            EXPECT_EQ(port->frames.size(), 2u) << c.what << ": the size and its ACK, no class 4 command";
            EXPECT_EQ(stream.GetFileSize(), 1) << c.what << ": the caller's stream as it was";
            EXPECT_EQ(seen.largest, 0u) << c.what;
            // The thumbnail download must obey the same limit; this camera announces the same size
            // for it.
            EXPECT_EQ(CodeOf([&] { proto->Get_THUMB_BUFFER(stream); }), 14) << c.what;
        }
        EXPECT_EQ(proto->transferAborted, 0) << c.what << ": nothing to abandon";
        // The session goes on: the next command runs.
        camera->value = 7;
        EXPECT_EQ(proto->Get_PICTURE_COUNT(), 7) << c.what;
    }
}

TEST_F(Commands, TheMemoryRecordBoundsDownloadsOfItsSessionOnly)
{
    camera->data = MemoryRecord(1500);
    CamMemoryInfo info{};
    proto->Get_MEMORY_INFO(&info);
    EXPECT_EQ(proto->memoryCapacity, 1500);
    // With a record read, the smaller of the memory size and the fixed cap counts, here 1500.
    EXPECT_EQ(proto->TransferLimit(), 1500);

    // A picture of exactly the memory's size is taken.
    camera->value = 1500;
    camera->data = Bytes(1500, 0xAB);
    CMemoryFile whole(1);
    EXPECT_EQ(proto->Get_PICTURE_BUFFER(whole), 1500u);
    EXPECT_EQ(proto->transferAborted, 0);

    // A camera that announces less than it then sends stops at the memory's size: the
    // transfer is abandoned (the finish cancels it) and nothing beyond it is kept.
    port->SetCamera([](const Bytes& f) -> Bytes {
        // After each ACK another 1000-byte block numbered 1 comes, marked 0x02, so the camera
        // never signals an end.
        if (f.size() == 1)
            return f[0] == ACK ? DataBlock(0x02, 1, Bytes(1000, 1)) : Bytes{};
        // Announces 1000 bytes, within the limit of 1500, so the check before the transfer passes.
        // The first block fills 1000; the second would make 2000 and is refused while receiving.
        return f[5] == 0x0C ? ValueReply(1000) : DataBlock(0x02, 0, Bytes(1000, 1));
    });
    CMemoryFile more(1);
    EXPECT_EQ(CodeOf([&] { proto->Get_PICTURE_BUFFER(more); }), 14);
    EXPECT_EQ(proto->transferAborted, 1);
    EXPECT_EQ(more.GetFileSize(), 1000) << "the first block only";

    // A new session has read no record: only the fixed cap holds.
    port->SetCamera([c = camera](const Bytes& f) { return (*c)(f); });
    proto->Finish();
    EXPECT_EQ(proto->memoryCapacity, 0);
    clock.advance(3000);
    proto->Start(4);
    EXPECT_EQ(proto->TransferLimit(), CCamProtocol::kMaxTransferSize);
    // One byte more than the previous session allowed; it passes only if Finish really dropped the
    // old capacity.
    camera->value = 1501;
    camera->data = Bytes(1501, 0xCD);
    CMemoryFile next(1);
    EXPECT_EQ(proto->Get_PICTURE_BUFFER(next), 1501u);

    // A refused record leaves the limit as it was.
    camera->refuse = [](uint8_t cls, uint8_t code) { return cls == 4 && code == 0x43; };
    proto->Get_MEMORY_INFO(&info);
    EXPECT_EQ(proto->memoryCapacity, 0);
}

TEST_F(Commands, QuickWriteLoadFileWaitsSevenSecondsWithoutReading)
{
    // Sends ACK but never ENQ. If the quick form waited for a completion code, it would end in a
    // time-out error.
    port->SetCamera([](const Bytes&) { return Bytes{ACK}; });
    const int64_t before = clock.monotonicMs();
    proto->Execute_WRITE_LOAD_FILE(TRUE);
    // Measured on the virtual clock, so the seven seconds cost no real time. The upper bound
    // leaves 100 ms for pacing and the handshake.
    EXPECT_GE(clock.monotonicMs() - before, 7000);
    EXPECT_LE(clock.monotonicMs() - before, 7100);
}

}  // namespace
