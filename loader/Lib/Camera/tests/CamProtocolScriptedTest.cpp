// The protocol's host side against a scripted camera on virtual time: framing, session start,
// the reply handshake with its retries and special bytes, value replies, data both ways,
// rejected blocks, cancel and pacing. Every byte the host writes is checked as a frame.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <numeric>

#include "Camera/CCamException.h"
#include "CamTestCodes.h"
#include "Camera/CCamProtocol.h"
#include "Image/CMemoryFile.h"
#include "Image/MemBlock.h"
#include "ScriptedSerialPort.h"
#include "Win32/CMemoryException.h"
#include "automation/ManualClock.h"

using camtest::Bytes;
using camtest::CodeOf;
using namespace camtest::control;
using camtest::DataBlock;
using camtest::ScriptedSerialPort;
using camtest::ValueReply;

namespace {

// Gives a protocol on a virtual clock with no session started, because several tests look at Start
// itself. Tests also read and set the protocol's own fields, such as sessionOpen and
// receiveFailures, to reach a state directly.
class ScriptedProtocol : public ::testing::Test {
protected:
    ScriptedProtocol() : use(clock)
    {
        port = new ScriptedSerialPort();
        proto = std::make_unique<CCamProtocol>(port);
    }

    // A session on a camera that answers the wake-up with NAK; the frames list starts after it.
    void OpenSession()
    {
        // Uses up the quiet time Start insists on, so that it sends its wake-up at once.
        clock.advance(3000);
        // Answers the wake-up only and is silent to everything else; a test installs its own
        // camera afterwards.
        port->SetCamera([](const Bytes& f) { return f == Bytes{0x00} ? Bytes{NAK} : Bytes{}; });
        proto->Start(4);
        port->frames.clear();
        // Pieces are the single writes with their times, frames the blocks put together from them.
        // Both are cleared, so indexes start at the test's own traffic.
        port->pieces.clear();
    }

    // Builds a command block with the camera's own arithmetic.
    static Bytes Command(uint8_t cls, uint8_t code, const Bytes& value = {}, char kind = 'C')
    {
        // Length and checksum both cover class, code and value, but not the ESC and kind bytes in
        // front.
        Bytes payload{cls, code};
        payload.insert(payload.end(), value.begin(), value.end());
        Bytes b{0x1B, static_cast<uint8_t>(kind), static_cast<uint8_t>(payload.size() & 0xFF),
                static_cast<uint8_t>(payload.size() >> 8)};
        b.insert(b.end(), payload.begin(), payload.end());
        // A plain sum of the payload bytes, sent low byte first: class 3 and code 0x16 alone would
        // give 0x19, 0x00. It is worked out here apart from MakeCommandBlock, so an error there
        // cannot hide.
        const unsigned sum = std::accumulate(payload.begin(), payload.end(), 0u);
        b.push_back(sum & 0xFF);
        b.push_back((sum >> 8) & 0xFF);
        return b;
    }

    // Declared ahead of proto so that the clock and its override outlive the protocol.
    zel::ManualClock clock;
    zel::Clock::Scoped use;
    ScriptedSerialPort* port;
    std::unique_ptr<CCamProtocol> proto;
};

TEST_F(ScriptedProtocol, CommandBlocksAreFramedByteForByte)
{
    // Building a block needs no session and sends nothing: it only fills sendBuf and sets sendLen.
    proto->MakeCommandBlock(1, 10, nullptr, 0);
    EXPECT_EQ(Bytes(proto->sendBuf, proto->sendBuf + proto->sendLen),
              (Bytes{0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}));
    // 258 is 0x0102, so its bytes in the block must be 02 01 00 00, behind the 4 header bytes and
    // class and code.
    uint32_t v = 258;
    proto->MakeCommandBlock(0, 0x03, &v, 4);
    EXPECT_EQ(Bytes(proto->sendBuf + 6, proto->sendBuf + 10), (Bytes{0x02, 0x01, 0x00, 0x00}));
    // 4 header bytes, 2 for class and code, 4 for the value and 2 for the checksum.
    EXPECT_EQ(proto->sendLen, 12u);
    // The value's length must suit the class: class 0 takes 4 bytes and class 2 takes 1. The wrong
    // lengths here give code 11.
    EXPECT_EQ(CodeOf([&] { proto->MakeCommandBlock(0, 1, &v, 2); }), 11);
    EXPECT_EQ(CodeOf([&] { proto->MakeCommandBlock(2, 1, &v, 4); }), 11);

    OpenSession();
    port->SetCamera([](const Bytes&) { return Bytes{ACK}; });
    proto->Set_COM_SPEED(3, 0);
    ASSERT_EQ(port->frames.size(), 1u);
    EXPECT_EQ(port->frames[0], (Bytes{0x1B, 0x53, 0x06, 0x00, 0x00, 0x11, 0x03, 0x00, 0x00, 0x00, 0x14, 0x00}));
}

TEST_F(ScriptedProtocol, StartKeepsThreeSecondsOfQuietAndIgnoresAWakeUpAck)
{
    // Right after program start the session waits until 3000 ms have passed.
    port->SetCamera([](const Bytes& f) { return f == Bytes{0x00} ? Bytes{ACK, 0x42, NAK} : Bytes{}; });
    // Called at virtual time 0, so the whole 3000 ms is still to be waited.
    proto->Start(4);
    ASSERT_EQ(port->frames, (std::vector<Bytes>{{0x00}}));  // one wake-up: ACK and noise ignored
    EXPECT_EQ(port->pieces[0].ms, 3000);
    EXPECT_EQ(proto->sessionOpen, 1);
    EXPECT_EQ(proto->bytesPerSecond, 2400u);

    // Finish, then Start at once: it waits 3000 ms from the session's end.
    port->SetCamera([](const Bytes& f) { return f == Bytes{0x00} ? Bytes{NAK} : Bytes{ACK}; });
    proto->Finish();
    // Taken after Finish has returned: the quiet time counts from the end of the session, not from
    // its last Start.
    const int64_t ended = clock.monotonicMs();
    port->pieces.clear();
    proto->Start(4);
    EXPECT_EQ(port->pieces[0].ms, ended + 3000);

    // 3000 ms after the end, Start does not wait.
    proto->Finish();
    clock.advance(3000);
    const int64_t now = clock.monotonicMs();
    port->pieces.clear();
    proto->Start(4);
    // The time has already passed on the clock, so the wake-up leaves in the same millisecond.
    EXPECT_EQ(port->pieces[0].ms, now);
}

TEST_F(ScriptedProtocol, ASilentCameraFailsStartWithTimeoutAfterOneSecond)
{
    clock.advance(3000);
    port->SetCamera([](const Bytes&) { return Bytes{}; });
    // Silence is a time-out, code 10. Unlike a refusal, it is not followed by another wake-up.
    EXPECT_EQ(CodeOf([&] { proto->Start(4); }), 10);
    EXPECT_EQ(port->frames.size(), 1u);  // no second attempt
    // Measured from the moment the wake-up left, so the quiet time before it does not count.
    const int64_t waited = clock.monotonicMs() - port->pieces[0].ms;
    EXPECT_GE(waited, 1000);
    EXPECT_LE(waited, 1010);
    EXPECT_EQ(proto->sessionOpen, 0);
}

// Tells the answers that cause a resend (DC1, NAK) from those that end the command. The error code
// is that of the last answer: 8 for DC1, 7 for NAK.
TEST_F(ScriptedProtocol, RefusalsAreResentUpToFourTimes)
{
    OpenSession();
    struct Case {
        const char* what;
        Bytes answers;  // the camera's answer to each send, the last repeated
        int code;
        size_t sends;
    } cases[] = {
        {"ACK at once", {ACK}, 0, 1},
        {"DC1 to the end", {DC1}, 8, 4},
        {"NAK to the end", {NAK}, 7, 4},
        {"DC1, NAK, then ACK", {DC1, NAK, ACK}, 0, 3},
        {"an unknown byte is read past", {0x00}, 10, 1},
        {"CAN ends at once", {CAN}, 6, 1},
        {"0xFF outside the handshake of a session ends it", {0xFF}, 16, 1},
    };
    for (const Case& c : cases) {
        port->frames.clear();
        // Counts the sends and picks the answer. With DC1, NAK, ACK the sends get entries 0, 1 and
        // 2, and the third one succeeds; past the end the last entry is repeated.
        size_t n = 0;
        port->SetCamera([&](const Bytes&) { return Bytes{c.answers[std::min(n++, c.answers.size() - 1)]}; });
        // 0xFF closes the session, so it is forced open for each case instead of being started
        // anew.
        proto->sessionOpen = 1;
        uint32_t v = 1;
        proto->MakeCommandBlock(0, 0x06, &v, 4);
        // The last argument is the number of sends allowed, 4 in all and not 4 on top of the
        // first.
        EXPECT_EQ(CodeOf([&] { proto->SendAndWait(TRUE, 2000, 4); }), c.code) << c.what;
        EXPECT_EQ(port->frames.size(), c.sends) << c.what;
    }
    // State left by the 0xFF case, which therefore has to stay last in the table.
    EXPECT_EQ(proto->lineLost, 1);
    EXPECT_EQ(proto->sessionOpen, 0);
}

TEST_F(ScriptedProtocol, ByteFFOnlyEndsTheAttemptOutsideASession)
{
    clock.advance(3000);
    int sends = 0;
    // 0xFF to the first wake-up, NAK to the second. With a session open the same byte would give
    // code 16 and mark the line as lost; here Start simply tries again.
    port->SetCamera([&](const Bytes&) { return ++sends == 1 ? Bytes{0xFF} : Bytes{NAK}; });
    proto->Start(4);
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(proto->sessionOpen, 1);
    EXPECT_EQ(proto->lineLost, 0);
}

// Each 0xE1 starts the reply time-out afresh. The gaps are 1500 ms, below the 2000 allowed,
// although the reply comes only after 4500.
TEST_F(ScriptedProtocol, MoreTimeBytesExtendTheReplyWait)
{
    OpenSession();
    proto->MakeCommandBlock(1, 0x0A, nullptr, 0);
    const int64_t t = clock.monotonicMs() + 35;  // the block leaves after the pacing gap
    // A silent camera: what arrives is only what is fed at fixed times below.
    port->SetCamera([](const Bytes&) { return Bytes{}; });
    port->FeedAt(t + 1500, {0xE1});
    port->FeedAt(t + 3000, {0xE1});
    port->FeedAt(t + 4500, ValueReply(7));
    EXPECT_EQ(proto->ReceiveValue(2000, 4), 7);
    EXPECT_EQ(port->frames.size(), 2u);  // the command and the ACK: no resend
    EXPECT_EQ(port->frames.back(), Bytes{ACK});

    // Without them, a reply later than the time-out is a time-out.
    port->frames.clear();
    // The command is not built again, since sendBuf still holds it and ReceiveValue sends it once
    // more.
    const int64_t u = clock.monotonicMs() + 35;
    // 2600 ms is past the 2000 allowed and no 0xE1 comes before it.
    port->FeedAt(u + 2600, ValueReply(7));
    EXPECT_EQ(CodeOf([&] { proto->ReceiveValue(2000, 4); }), 10);
}

TEST_F(ScriptedProtocol, ValueRepliesAreCheckedAndRejectedOnesReadAgain)
{
    OpenSession();
    // ETX, block number 0, length 4, the value 5 and its checksum 5, with numbers low byte first.
    const Bytes good{ETX, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00};
    const Bytes badSum{ETX, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00};
    int n = 0;
    port->SetCamera([&](const Bytes& f) {
        // The first answer to the command has the wrong sum; the host's NAK then brings the good
        // copy. ACK gets silence.
        if (f == Bytes{NAK})
            return good;
        return f.size() > 1 ? (n++ == 0 ? badSum : good) : Bytes{};
    });
    proto->MakeCommandBlock(1, 0x0A, nullptr, 0);
    EXPECT_EQ(proto->ReceiveValue(2000, 4), 5);
    ASSERT_EQ(port->frames.size(), 3u);
    EXPECT_EQ(port->frames[1], Bytes{NAK});
    EXPECT_EQ(port->frames[2], Bytes{ACK});
    // A rejected reply is counted even though the repeat succeeded; the count goes on over the
    // whole session.
    EXPECT_EQ(proto->receiveFailures, 1u);

    // A reply that needed the last attempt of the handshake is still read and acknowledged.
    port->frames.clear();
    int sends = 0;
    // DC1 three times and the reply on the fourth send, the last one allowed. The reply's first
    // byte takes the place of ACK in the handshake.
    port->SetCamera([&](const Bytes& f) { return f.size() > 1 ? (++sends < 4 ? Bytes{DC1} : good) : Bytes{}; });
    EXPECT_EQ(proto->ReceiveValue(2000, 4), 5);
    EXPECT_EQ(sends, 4);
    EXPECT_EQ(port->frames.back(), Bytes{ACK});

    // Replies that stay wrong: the code of the last rejection, the transfer given up.
    struct Case {
        // One fault per row: STX where a single last block is due, 12; block number 1 instead of
        // 0, 13; length 5 instead of 4, 14; a wrong checksum, 15.
        Bytes reply;
        int code;
    } cases[] = {
        {{STX, 0x00, 0x04, 0x00, 1, 0, 0, 0, 1, 0}, 12},
        {{ETX, 0x01, 0x04, 0x00, 1, 0, 0, 0, 1, 0}, 13},
        {{ETX, 0x00, 0x05, 0x00, 1, 0, 0, 0, 1, 0}, 14},
        {badSum, 15},
    };
    for (const Case& c : cases) {
        // Rejections add up over a session and end in code 9 once there are too many, so each case
        // starts from zero.
        proto->receiveFailures = 0;
        proto->transferAborted = 0;
        // Answers NAK with the same wrong reply, so asking again never helps.
        port->SetCamera([&](const Bytes&) { return c.reply; });
        EXPECT_EQ(CodeOf([&] { proto->ReceiveValue(2000, 2); }), c.code);
        EXPECT_EQ(proto->transferAborted, 1);
    }
}

// A camera that sends `data` in blocks of `chunk` bytes for any receive command, spoiling the
// checksum of the blocks listed in `bad` (each once).
struct BlockCamera {
    // Must not be empty, since each reply cuts its block out of this array.
    Bytes data;
    size_t chunk = 2048;
    // Block indexes, not block numbers: index 256 travels as number 0.
    std::vector<size_t> bad;
    // Index of the block now in transfer. It moves on only with an ACK, so that NAK repeats the
    // same block.
    size_t next = 0;
    Bytes last;
    int acks = 0;

    Bytes Block(size_t i)
    {
        const size_t from = i * chunk;
        // The last block is shorter: 5000 bytes in blocks of 2048 give 2048, 2048 and 904.
        const size_t n = std::min(chunk, data.size() - from);
        const bool lastBlock = from + n >= data.size();
        int delta = 0;
        if (auto it = std::find(bad.begin(), bad.end(), i); it != bad.end()) {
            // Removed once used, so the block is right when it is sent again.
            bad.erase(it);
            // Added to the checksum by DataBlock; the bytes themselves stay correct.
            delta = 1;
        }
        // The block number is one byte and wraps from 255 to 0, while the offset into the data
        // uses the full index.
        return DataBlock(lastBlock ? ETX : STX, static_cast<uint8_t>(i & 0xFF),
                         Bytes(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + n)), delta);
    }
    Bytes operator()(const Bytes& f)
    {
        // More than one byte is a command, whatever its class and code, and restarts the transfer
        // at block 0.
        if (f.size() > 1) {
            next = 0;
            return last = Block(next);
        }
        if (f[0] == NAK) {
            return last = Block(next);
        }
        if (f[0] == ACK) {
            ++acks;
            // The ACK of the last block ends the transfer and gets no answer.
            if ((next + 1) * chunk >= data.size())
                return {};
            return last = Block(++next);
        }
        return f[0] == CAN ? Bytes{ACK} : Bytes{};
    }
};

TEST_F(ScriptedProtocol, ReceivedBlocksWrapPastBlock255)
{
    OpenSession();
    auto camera = std::make_shared<BlockCamera>();
    // 300 blocks of 16 bytes: the numbers run from 0 to 255 and then from 0 to 43.
    camera->data.resize(300 * 16);
    // Neighbouring blocks differ in content, so a lost or repeated one would show in the
    // comparison.
    for (size_t i = 0; i < camera->data.size(); ++i)
        camera->data[i] = static_cast<uint8_t>(i * 7);
    camera->chunk = 16;
    port->SetCamera([camera](const Bytes& f) { return (*camera)(f); });
    CMemoryFile stream(1);  // (an empty memory stream has no block to grow)
    proto->MakeCommandBlock(4, 0x0E, nullptr, 0);
    EXPECT_EQ(proto->ReceiveData(stream, FALSE, 4), camera->data.size());
    // One ACK per block and none twice.
    EXPECT_EQ(camera->acks, 300);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(stream.GetBuffer()),
                    static_cast<uint8_t*>(stream.GetBuffer()) + camera->data.size()),
              camera->data);
}

// Rejections are counted over the session, not per transfer. Four downloads with two spoilt blocks
// each use up the eight that are tolerated.
TEST_F(ScriptedProtocol, TheNinthRejectedBlockOfASessionFails)
{
    OpenSession();
    for (int transfer = 0; transfer < 4; ++transfer) {
        auto camera = std::make_shared<BlockCamera>();
        camera->data.assign(5000, static_cast<uint8_t>(transfer));
        // The first and the last of the three blocks that 5000 bytes make.
        camera->bad = {0, 2};
        port->SetCamera([camera](const Bytes& f) { return (*camera)(f); });
        // In: the room in the buffer. Out: the number of bytes received.
        unsigned long size = 8000;
        std::vector<uint8_t> buffer(size);
        proto->MakeCommandBlock(4, 0x0E, nullptr, 0);
        proto->ReceiveData(buffer.data(), &size, 4);
        EXPECT_EQ(size, 5000u);
        // The last byte comes from the block that was sent twice, and its value tells the
        // transfers apart.
        EXPECT_EQ(buffer[4999], transfer);
    }
    EXPECT_EQ(proto->receiveFailures, 8u);
    auto camera = std::make_shared<BlockCamera>();
    camera->data.assign(100, 1);
    camera->bad = {0};
    port->SetCamera([camera](const Bytes& f) { return (*camera)(f); });
    unsigned long size = 100;
    std::vector<uint8_t> buffer(size);
    proto->MakeCommandBlock(4, 0x0E, nullptr, 0);
    // The repeat would have been correct, but the ninth rejection ends the call with code 9 before
    // it can help.
    EXPECT_EQ(CodeOf([&] { proto->ReceiveData(buffer.data(), &size, 4); }), 9);
}

TEST_F(ScriptedProtocol, OversizeBlocksAreRejectedWithoutWritingPastTheBuffer)
{
    OpenSession();
    Bytes data(40, 0x5A);
    Bytes oversize{ETX, 0, 0x7B, 0x08};  // announces 2171 bytes
    // All the announced bytes really come, behind the 4 header bytes and with 2 for the checksum,
    // so a host that trusted the length would have more than enough to overrun its buffer.
    oversize.resize(4 + 2171 + 2, 0x01);
    int sent = 0;
    port->SetCamera([&](const Bytes& f) {
        if (f.size() > 1)
            return ++sent, oversize;
        // After the NAK a well-formed block follows, still larger than the caller's buffer.
        if (f[0] == NAK)
            return DataBlock(ETX, 0, data);
        return Bytes{};
    });
    unsigned long size = 32;
    std::vector<uint8_t> buffer(size);
    proto->MakeCommandBlock(4, 0x0E, nullptr, 0);
    proto->ReceiveData(buffer.data(), &size, 4);
    EXPECT_EQ(size, 32u);  // room for 32 of the 40
    EXPECT_EQ(buffer, Bytes(32, 0x5A));
    EXPECT_EQ(proto->receiveFailures, 1u);
    EXPECT_EQ(port->frames[1], Bytes{NAK});
    // The block is acknowledged although 8 of its bytes found no room: a small buffer shortens the
    // result and is not an error.
    EXPECT_EQ(port->frames.back(), Bytes{ACK});
}

// Returns 1 to go on and 0 to stop. The first full block brings done to 2048, so the stop comes
// right there.
int StopAfterFirstBlock(unsigned long done, unsigned long, long) { return done < 2048 ? 1 : 0; }

TEST_F(ScriptedProtocol, CancelEndsTheDownloadAtTheBlockEndAndFinishSendsCan)
{
    OpenSession();
    auto camera = std::make_shared<BlockCamera>();
    camera->data.assign(5000, 3);
    // BlockCamera takes any long frame for a receive command, so the speed command, kind 'S', is
    // answered with ACK before it gets there.
    port->SetCamera([camera](const Bytes& f) {
        if (f.size() > 1 && f[1] == 'S')
            return Bytes{ACK};
        return (*camera)(f);
    });
    proto->SetProgressCallback(StopAfterFirstBlock, 0);
    CMemoryFile stream(1);  // (an empty memory stream has no block to grow)
    proto->MakeCommandBlock(4, 0x0E, nullptr, 0);
    // Code 24 is the caller's own cancel. The camera is not told yet; transferAborted keeps that
    // for Finish.
    EXPECT_EQ(CodeOf([&] { proto->ReceiveData(stream, TRUE, 4); }), 24);
    EXPECT_EQ(camera->acks, 0);  // the block that was read is not acknowledged
    EXPECT_EQ(proto->transferAborted, 1);
    // Leaves only what Finish sends: CAN for the abandoned transfer first, then the command that
    // sets speed 0.
    port->frames.clear();
    proto->Finish();
    ASSERT_EQ(port->frames.size(), 2u);
    EXPECT_EQ(port->frames[0], Bytes{CAN});
    EXPECT_EQ(port->frames[1], Command(0, 0x11, {0, 0, 0, 0}, 'S'));
    EXPECT_EQ(port->lastParams.baudRate, 15);
    EXPECT_EQ(proto->sessionOpen, 0);
}

// A global because the callback is a plain function pointer; set it to 0 before each use.
int g_progressCalls = 0;
int CountProgress(unsigned long, unsigned long, long)
{
    ++g_progressCalls;
    // Non-zero lets the transfer go on.
    return 1;
}

// The command block takes 2046 bytes because class and code share its 2048-byte payload; data
// blocks carry 2048. So 5000 bytes go as 2046, 2048 and 906.
TEST_F(ScriptedProtocol, DataToTheCameraGoesInA2046CommandAndDataBlocks)
{
    OpenSession();
    port->SetCamera([](const Bytes&) { return Bytes{ACK}; });
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    proto->SendData(0x16, data.data(), static_cast<unsigned long>(data.size()));
    ASSERT_EQ(port->frames.size(), 3u);
    EXPECT_EQ(port->frames[0], Command(3, 0x16, Bytes(data.begin(), data.begin() + 2046)));
    // Data blocks are numbered from 0 and do not count the command; only the last one is marked
    // ETX.
    EXPECT_EQ(port->frames[1], DataBlock(STX, 0, Bytes(data.begin() + 2046, data.begin() + 4094)));
    EXPECT_EQ(port->frames[2], DataBlock(ETX, 1, Bytes(data.begin() + 4094, data.end())));

    // The same from a stream.
    port->frames.clear();
    CMemoryFile stream(1);  // (an empty memory stream has no block to grow)
    stream.OpenOrCreate(CComFile::modeWrite);
    stream.Write(data.data(), static_cast<int>(data.size()));
    proto->SendData(0x16, stream);
    ASSERT_EQ(port->frames.size(), 3u);
    EXPECT_EQ(port->frames[2], DataBlock(ETX, 1, Bytes(data.begin() + 4094, data.end())));

    // Nothing to send: no frame, progress 0 twice.
    port->frames.clear();
    g_progressCalls = 0;
    proto->SetProgressCallback(CountProgress, 0);
    // A null pointer is fine with length 0.
    proto->SendData(0x16, nullptr, 0);
    EXPECT_TRUE(port->frames.empty());
    EXPECT_EQ(g_progressCalls, 2);
}

TEST_F(ScriptedProtocol, BlocksArePacedAndLeaveInThreePieces)
{
    OpenSession();
    // Answers commands only: a reply to the host's ACK would be taken for the next command's
    // answer.
    port->SetCamera([](const Bytes& f) { return f.size() > 1 ? ValueReply(9) : Bytes{}; });
    proto->MakeCommandBlock(1, 0x0A, nullptr, 0);
    proto->ReceiveValue(2000, 4);
    proto->MakeCommandBlock(1, 0x0B, nullptr, 0);
    proto->ReceiveValue(2000, 4);
    // Pieces: [ESC], ["C" L L], [payload+sum], ACK, [ESC], ...
    const auto& p = port->pieces;
    // Two exchanges of four pieces each, three for the command block and one for the ACK.
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0].bytes.size(), 1u);
    EXPECT_EQ(p[1].bytes.size(), 3u);
    EXPECT_EQ(p[2].bytes.size(), 4u);
    EXPECT_GE(p[1].ms - p[0].ms, 1);
    EXPECT_GE(p[2].ms - p[1].ms, 1);
    EXPECT_EQ(p[3].bytes, Bytes{ACK});
    // The 35 ms gap is kept between blocks, counted here from the last piece of the one before; a
    // lone control byte may go sooner.
    EXPECT_LT(p[3].ms - p[2].ms, 35);    // the ACK is not paced
    EXPECT_GE(p[4].ms - p[2].ms, 35);    // the next block is
    EXPECT_EQ(p[4].bytes, Bytes{0x1B});
}

// An execute command has two waits: the handshake takes the ACK, then WaitForCode reads on for
// ENQ. Unknown bytes before ENQ are skipped, and refusals, CAN and 0xFF give the same codes as in
// the handshake.
TEST_F(ScriptedProtocol, ExecuteWaitsForItsCompletionCode)
{
    OpenSession();
    struct Case {
        Bytes after;
        int code;
    } cases[] = {{{0x01, 0x02, ENQ}, 0}, {{DC1}, 8}, {{NAK}, 7}, {{CAN}, 6}, {{0xFF}, 16}, {{}, 10}};
    for (const Case& c : cases) {
        // The 0xFF case closes the session, so it is opened again for the case behind it.
        proto->sessionOpen = 1;
        // ACK and what follows arrive together, so SendAndWait must take only the ACK and leave
        // the rest unread. With nothing behind it, the 16000 ms run out in virtual time and give
        // code 10.
        port->SetCamera([&](const Bytes&) {
            Bytes b{ACK};
            b.insert(b.end(), c.after.begin(), c.after.end());
            return b;
        });
        uint32_t arg = 0;
        proto->MakeCommandBlock(2, 0x02, &arg, 1);
        EXPECT_EQ(CodeOf([&] {
                      proto->SendAndWait(TRUE, 2000, 4);
                      proto->WaitForCode(ENQ, 16000);
                  }),
                  c.code);
    }
}

TEST_F(ScriptedProtocol, PortErrorsWhileSendingOnlyUseUpAttempts)
{
    OpenSession();
    port->failWrites = true;
    // No byte is ever received here, so the code is taken from what the buffer already holds.
    // Planting DC1 makes that visible as 8.
    proto->recvBuf[0] = DC1;
    proto->MakeCommandBlock(1, 0x0A, nullptr, 0);
    EXPECT_EQ(CodeOf([&] { proto->SendAndWait(TRUE, 2000, 4); }), 8);  // the last byte read was DC1
}

// Memory that runs out while a block is sent ends the call as memory at once, in either form
// it takes; it is not retried into a timeout as a lost block is.
TEST_F(ScriptedProtocol, MemoryThatRunsOutWhileSendingIsNotRetriedAsALostBlock)
{
    OpenSession();
    proto->MakeCommandBlock(1, 0x0A, nullptr, 0);
    // Thrown from inside the port's write, where an ordinary port error would only cost one
    // attempt.
    port->writeFailure = [] { throw std::bad_alloc(); };
    EXPECT_THROW(proto->SendAndWait(TRUE, 2000, 4), std::bad_alloc);
    port->writeFailure = [] { AfxThrowMemoryException(); };
    bool memory = false;
    // The MFC form is thrown as a pointer, so it has to be caught as one and released with Delete.
    try {
        proto->SendAndWait(TRUE, 2000, 4);
    } catch (CException* e) {
        // Comparing with the shared object proves that the original exception came through and was
        // not replaced by a camera error.
        memory = e == CMemoryException::Shared();
        e->Delete();
    }
    EXPECT_TRUE(memory);
    port->writeFailure = nullptr;
    EXPECT_TRUE(port->frames.empty()) << "nothing was sent again";
}

TEST(CamProtocolMemory, AFailedBufferAllocationRaisesTheMemoryException)
{
    // Fails only requests of exactly the buffer size, so other allocations still succeed.
    MemSetFailureHook([](size_t n) { return n == CCamProtocol::kBufferSize; });
    bool raised = false;
    try {
        CCamProtocol proto(new ScriptedSerialPort());
    } catch (CMemoryException* e) {
        raised = true;
        e->Delete();
    }
    // The hook is global; it is removed before the check so that later tests can allocate again.
    MemSetFailureHook({});
    EXPECT_TRUE(raised);
}

}  // namespace
