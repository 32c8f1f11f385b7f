/*
 * Runs the host's half of a serial block protocol in which a block must be answered before the
 * next one goes out. Callers frame a block in sendBuf; WaitResponse sends it, repeats it while
 * retries last, and leaves the camera's answer byte in recvBuf[0], where the receive routines
 * continue reading. Start must come before the transfers and Finish after them, since they set the
 * line speed, the quiet time and the failure flags. A cancel is noted in canceled at any moment
 * but raised only at chosen points, and transferAborted tells Finish to cancel the transfer at the
 * camera.
 */
#include "Camera/CCamProtocol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Camera/CCamException.h"
#include "Camera/CameraModel.h"
#include "Image/ByteOrder.h"
#include "Image/CComFile.h"
#include "Image/CMemoryFile.h"
#include "Image/MemBlock.h"
#include "Win32/CException.h"
#include "Win32/CMemoryException.h"

namespace {

const char kSource[] = "Lib\\Camera\\CCamProtocol";

// Being noreturn, it can end a switch case or a value-returning method without a break or return
// behind it.
[[noreturn]] void Raise(int code, int line) { ThrowCamException(code, kSource, line); }

// Discards an error of any type that a step gives up on.
void Discard(CException* e)
{
    if (e != nullptr)
        e->Delete();
}

// Stopwatches and the staging buffer shared by every call (the class serves one caller).
CTickTimer& ReadTimer()
{
    static CTickTimer t;
    return t;
}
CTickTimer& WriteTimer()
{
    static CTickTimer t;
    return t;
}
// SendBlock needs its own stopwatch for the gaps between pieces, because WriteRaw restarts
// WriteTimer on each call.
CTickTimer& PieceTimer()
{
    static CTickTimer t;
    return t;
}
// Measures the whole wait for an answer, which ReadTimer cannot do because ReadRaw restarts it for
// each byte.
CTickTimer& ReplyTimer()
{
    static CTickTimer t;
    return t;
}
// Holds one read of the stream-sending SendData; 2048 is the largest data block, and the bytes are
// copied to sendBuf before the next read overwrites them.
BYTE g_staging[2048];

// Whether the host keeps the low byte first; found once, on first use.
bool LittleEndianHost()
{
    static const bool little = SwapByteOrder() == 1;
    return little;
}

}  // namespace

// ---- free functions ----

void InitSerialParams(SerialParams& p)
{
    p = SerialParams{};
    p.baudRate = 15;
    p.parity = 0;
    p.stopBits = 0;
    p.dataBits = 4;
}

// The first byte is the lowest: 34 12 gives 0x1234. Bytes beyond the fourth are ignored, and n of
// 0 gives 0.
unsigned long GetValue(const BYTE* src, unsigned long n)
{
    unsigned long v = 0;
    for (unsigned long i = 0; i < n && i < 4; ++i)
        v |= static_cast<unsigned long>(src[i]) << (8 * i);
    return v;
}

// Little-endian hosts keep the value unchanged; others get its four bytes reversed, 0x78563412
// becoming 0x12345678. Copying through memcpy avoids reading the memory as another type.
void FixValue(int32_t* p)
{
    uint32_t raw;
    std::memcpy(&raw, p, 4);
    if (!LittleEndianHost())
        raw = (raw >> 24) | ((raw >> 8) & 0xFF00u) | ((raw << 8) & 0xFF0000u) | (raw << 24);
    std::memcpy(p, &raw, 4);
}

// Adds the bytes as unsigned numbers, so FF FF 02 gives 0x200; receivers of a block must mask the
// sum to 16 bits before comparing.
unsigned long Checksum(const BYTE* p, unsigned long n)
{
    uint32_t sum = 0;
    for (unsigned long i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

// ---- life ----

CCamProtocol::CCamProtocol() : CCamProtocol(CreateSerialPort()) {}

// The object owns p from here on, even when construction fails, because AllocateBuffers then
// deletes it.
CCamProtocol::CCamProtocol(CSerialPort* p) : port(p)
{
    InitSerialParams(params);
    AllocateBuffers();
}

void CCamProtocol::AllocateBuffers()
{
    sendBuf = static_cast<BYTE*>(MemAlloc(kBufferSize, 0));
    recvBuf = static_cast<BYTE*>(MemAlloc(kBufferSize, 0));
    // The destructor does not run for an object whose constructor throws, so both buffers and the
    // port are released here before the exception leaves.
    if (sendBuf == nullptr || recvBuf == nullptr) {
        sendBuf = static_cast<BYTE*>(MemFree(sendBuf));
        recvBuf = static_cast<BYTE*>(MemFree(recvBuf));
        delete port;
        port = nullptr;
        AfxThrowMemoryException();
    }
    sendLen = 0;
    recvLen = 0;
}

CCamProtocol::~CCamProtocol()
{
    if (port != nullptr) {
        port->Close();
        delete port;
    }
    MemFree(sendBuf);
    MemFree(recvBuf);
}

// ---- session ----

void CCamProtocol::OpenPort(const std::string& name) { port->Open(name); }

void CCamProtocol::ClosePort() { port->Close(); }

// Zero is raised to 1 ms so that a polling loop gives up the processor on each pass.
void CCamProtocol::Idle(unsigned long ms) { port->WaitEvent(static_cast<DWORD>(std::max<unsigned long>(ms, 1))); }

// Opens a session: clears the flags of the last one, returns the port to the default speed, waits
// out the quiet time and wakes the camera, which answers the wake-up byte with NAK.
void CCamProtocol::Start(unsigned long retries)
{
    // While this is 0, a DELL byte answering the wake-up costs a retry; once it is 1, the same
    // byte means the camera is disconnected.
    sessionOpen = 0;
    canceled = 0;
    transferAborted = 0;
    lineLost = 0;
    receiveFailures = 0;
    memoryCapacity = 0;
    InitSerialParams(params);
    port->SetParam(params);
    port->PurgeInput();
    // Eight bits are counted per byte, so 19200 bit/s gives 2400 bytes per second for the
    // time-outs.
    bytesPerSecond = GetBaudRate(params.baudRate) >> 3;
    // At least 3000 ms must lie between the last restart of sessionTimer and the wake-up. After
    // 1200 ms the first wait asks for 1800; a port event may end it early, so the loop measures
    // again.
    for (uint32_t elapsed; (elapsed = sessionTimer.Elapsed()) < 3000;) {
        CheckCancel(TRUE);
        Idle(3000 - elapsed);
    }
    SetControlBlock(WAKEUP);
    SendAndWait(FALSE, 1000, retries);
    sessionOpen = 1;
}

// The command must go out at the old speed, so the port is switched only after Set_COM_SPEED has
// returned. If that throws, the port keeps its old speed although params already holds the new
// code.
void CCamProtocol::SetSpeed(int baudCode)
{
    params.baudRate = baudCode;
    // The speed code is passed by address, so the callee can change it; the lines below use
    // whatever params then holds.
    const int s = CameraSpeedCode(&params.baudRate);
    Set_COM_SPEED(static_cast<short>(s), 0);
    port->SetParam(params);
    bytesPerSecond = GetBaudRate(params.baudRate) >> 3;
}

// Closes a session without letting an error of type CException or any other escape: each step
// drops its own, so a failed cancel still leads to the speed reset and to EndSession.
void CCamProtocol::Finish()
{
    // With transferAborted set, CheckCancel no longer raises, so CAN can still be sent after the
    // user has canceled.
    if (transferAborted) {
        try {
            SetControlBlock(CAN);
            SendAndWait(TRUE, 2000, 4);
        } catch (CException* e) {
            Discard(e);
        } catch (...) {
        }
    }
    try {
        // The speed command is sent at the current speed first; only then does the port go back to
        // code 15, which Start also uses.
        Set_COM_SPEED(0, 0);
        params.baudRate = 15;
        port->SetParam(params);
        bytesPerSecond = GetBaudRate(params.baudRate) >> 3;
    } catch (CException* e) {
        Discard(e);
    } catch (...) {
    }
    EndSession();
}

// Restarting the timer here begins the quiet time the next Start waits for, and forgetting the
// capacity lifts the session's own transfer limit.
void CCamProtocol::EndSession()
{
    sessionOpen = 0;
    memoryCapacity = 0;
    sessionTimer.Restart();
}

void CCamProtocol::SetCancelCallback(CancelFn fn, long data)
{
    cancelFn = fn;
    cancelData = data;
}

void CCamProtocol::SetProgressCallback(ProgressFn fn, long data)
{
    progressFn = fn;
    progressData = data;
    progressTotal = 0;
}

// ---- raw transfers ----

unsigned long CCamProtocol::TransferTime(unsigned long n)
{
    // Before the first session the speed is unknown: no line time is added.
    if (bytesPerSecond == 0)
        return 0;
    // At 2400 bytes per second, 1200 bytes take 500 ms. Callers add this to their own allowance.
    return static_cast<unsigned long>(static_cast<double>(n) / static_cast<double>(bytesPerSecond) * 1000.0);
}

// Starts a background read and polls it until it is done or the allowance plus the line time is
// over. buffer must stay valid until the return.
void CCamProtocol::ReadRaw(void* buffer, unsigned long n, unsigned long extraMs)
{
    try {
        port->StartReading(buffer, static_cast<DWORD>(n));
        CTickTimer& timer = ReadTimer();
        timer.Restart();
        const unsigned long limit = extraMs + TransferTime(n);
        while (port->IsReading()) {
            const uint32_t elapsed = timer.Elapsed();
            if (elapsed > limit)
                Raise(CCamException::cause_Timeout, __LINE__);
            // FALSE only records a cancel, so a block is not cut off in the middle; a later check
            // that may throw raises it.
            CheckCancel(FALSE);
            // The extra millisecond carries the wait past the limit: at 2000 of 2000 ms it waits
            // 1, and the next pass can see 2001 and time out.
            Idle(limit - elapsed + 1);
        }
        port->CheckReadError();
    } catch (...) {
        // The port must stop using the caller's buffer before the exception unwinds the frame that
        // may own it.
        port->StopReading(FALSE);
        throw;
    }
}

// Mirrors ReadRaw for output, with the same limit and the same deferred cancel; the write is
// stopped before an error leaves, as buffer may be a caller's local variable.
void CCamProtocol::WriteRaw(const void* buffer, unsigned long n, unsigned long extraMs)
{
    try {
        port->StartWriting(buffer, static_cast<DWORD>(n));
        CTickTimer& timer = WriteTimer();
        timer.Restart();
        const unsigned long limit = extraMs + TransferTime(n);
        while (port->IsWriting()) {
            const uint32_t elapsed = timer.Elapsed();
            if (elapsed > limit)
                Raise(CCamException::cause_Timeout, __LINE__);
            CheckCancel(FALSE);
            Idle(limit - elapsed + 1);
        }
        port->CheckWriteError();
    } catch (...) {
        port->StopWriting(FALSE);
        throw;
    }
}

void CCamProtocol::ReceiveByte(unsigned long timeoutMs)
{
    recvLen = 1;
    ReadRaw(recvBuf, 1, timeoutMs);
}

// Purging first drops leftovers, such as the rest of a rejected block, so that the next byte read
// is the camera's reaction to b.
void CCamProtocol::SendControl(BYTE b)
{
    port->PurgeInput();
    WriteRaw(&b, 1, 2000);
}

// Never returns. The session is closed before the raise, so sessionOpen is already 0 when a
// handler runs.
void CCamProtocol::ReceiveDELL()
{
    EndSession();
    lineLost = 1;
    Raise(CCamException::cause_CameraDisconnected, __LINE__);
}

// ---- framing ----

void CCamProtocol::SetControlBlock(BYTE b)
{
    sendBuf[0] = b;
    sendLen = 1;
}

// Writes the lowest byte first on any host: 0x1234 with n of 2 becomes 34 12. Higher bytes that do
// not fit are dropped, which is how a checksum is cut to 16 bits.
void CCamProtocol::PutValue(BYTE* dst, unsigned long value, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
        dst[i] = static_cast<BYTE>((value >> (8 * i)) & 0xFF);
}

unsigned long CCamProtocol::CopyBytes(void* dst, const void* src, unsigned long n)
{
    if (n != 0)
        MemMove(dst, src, static_cast<long long>(n));
    return n;
}

// Builds a command's body, class and code followed by the value in the form its class needs, and
// returns the body's length for MakeCommandBlock to frame.
unsigned long CCamProtocol::SetCode(BYTE* dst, BYTE cls, BYTE code, const void* value, unsigned long size)
{
    dst[0] = cls;
    dst[1] = code;
    switch (cls) {
    case 0: {
        if (size != 4)
            Raise(CCamException::cause_InvalidParameter, __LINE__);
        uint32_t v;
        std::memcpy(&v, value, 4);
        PutValue(dst + 2, v, 4);
        return 6;
    }
    case 2: {
        if (size != 1)
            Raise(CCamException::cause_InvalidParameter, __LINE__);
        // Four bytes are read although size is 1, so value must point to a 32-bit number; its low
        // byte is sent whatever the host's byte order.
        uint32_t v;
        std::memcpy(&v, value, 4);
        dst[2] = static_cast<BYTE>(v & 0xFF);
        return 3;
    }
    case 3:
        // The payload of a command block holds at most 2046 data bytes.
        if (size > 2046)
            Raise(CCamException::cause_InvalidParameter, __LINE__);
        CopyBytes(dst + 2, value, size);
        return 2 + size;
    // Other classes, such as the gets of class 1, carry no value, so value may be null here.
    default:
        return 2;
    }
}

// Frame: ESC, 'C', two length bytes, body, two checksum bytes. Class 0, code 5, value 1 gives 1B
// 43 06 00, then 00 05 01 00 00 00, then 06 00, 12 bytes in all.
void CCamProtocol::MakeCommandBlock(BYTE cls, BYTE code, const void* value, unsigned long size)
{
    sendBuf[0] = ESC;
    sendBuf[1] = 'C';
    // The body is built first because its length decides where the checksum goes.
    const unsigned long l = SetCode(sendBuf + 4, cls, code, value, size);
    PutValue(sendBuf + 4 + l, Checksum(sendBuf + 4, l), 2);
    PutValue(sendBuf + 2, l, 2);
    sendLen = l + 6;
}

// Frame: STX, or ETX for the last block, then the number's low byte, two length bytes, data and
// checksum. A full block of 2048 takes 2054 bytes and fits in kBufferSize.
void CCamProtocol::MakeDataBlock(unsigned long number, const void* data, unsigned long n, BOOL last)
{
    if (n > 2048)
        Raise(CCamException::cause_InvalidParameter, __LINE__);
    sendBuf[0] = last ? ETX : STX;
    sendBuf[1] = static_cast<BYTE>(number & 0xFF);
    CopyBytes(sendBuf + 4, data, n);
    PutValue(sendBuf + 4 + n, Checksum(sendBuf + 4, n), 2);
    PutValue(sendBuf + 2, n, 2);
    sendLen = n + 6;
}

// ---- sending and waiting ----

void CCamProtocol::SendBlock(unsigned long extraMs)
{
    // Blocks are kept at least 35 ms apart, counted from the end of the last one sent. Nothing of
    // this block is on the line yet, so a cancel may be raised here.
    for (uint32_t elapsed; (elapsed = blockTimer.Elapsed()) < 35;) {
        CheckCancel(TRUE);
        Idle(35 - elapsed);
    }
    CTickTimer& piece = PieceTimer();
    WriteRaw(sendBuf, 1, extraMs);
    piece.Restart();
    // The block goes out as 1 byte, up to 3 bytes, then the rest, with a pause of at least 1 ms
    // between. A 12-byte block is sent as 1, 3 and 8; a control block of 1 byte makes both later
    // counts zero or less and skips them.
    const long m = std::min<long>(static_cast<long>(sendLen) - 1, 3);
    if (m > 0) {
        while (piece.Elapsed() < 1) {
            CheckCancel(FALSE);
            Idle(1);
        }
        WriteRaw(sendBuf + 1, static_cast<unsigned long>(m), extraMs);
        piece.Restart();
    }
    const long r = static_cast<long>(sendLen) - 4;
    if (r > 0) {
        while (piece.Elapsed() < 1) {
            CheckCancel(FALSE);
            Idle(1);
        }
        WriteRaw(sendBuf + 4, static_cast<unsigned long>(r), extraMs);
    }
    blockTimer.Restart();
}

// Sends the block in sendBuf and reads answers until the expected one arrives: ACK for expect 0,
// NAK for 1, STX or ETX for 2. A refusal uses up one of *retries and sends the same block again;
// the caller's count is changed.
void CCamProtocol::WaitResponse(int expect, unsigned long timeoutMs, unsigned long* retries)
{
    CTickTimer& reply = ReplyTimer();
    while (*retries != 0) {
        *retries -= 1;
        port->PurgeInput();
        try {
            SendBlock(timeoutMs);
        } catch (CMemoryException*) {
            // Memory that ran out is no block the line lost: no retry hides it as a timeout.
            throw;
        } catch (CException* e) {
            Discard(e);
            continue;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            continue;
        }
        reply.Restart();
        for (;;) {
            ReceiveByte(timeoutMs);
            // The expected answer is tested before the refusals, so NAK is a success for the
            // wake-up and a refusal elsewhere.
            BYTE b = recvBuf[0];
            if ((expect == 0 && b == ACK) || (expect == 1 && b == NAK) || (expect == 2 && (b == STX || b == ETX)))
                return;
            if (reply.Elapsed() > timeoutMs) {
                // The mark is stored in recvBuf as well, because the switch after the loop picks
                // its error from there.
                recvBuf[0] = TIMEOUT_MARK;
                b = TIMEOUT_MARK;
            }
            if (b == DC1 || b == NAK || b == TIMEOUT_MARK)
                break;
            // A cancel by the camera is final and is not retried.
            if (b == CAN)
                Raise(CCamException::cause_CameraCanceled, __LINE__);
            // The camera asks for more time: the wait starts over without using a retry.
            if (b == MORE_TIME) {
                reply.Restart();
                continue;
            }
            if (b == DELL) {
                if (sessionOpen)
                    ReceiveDELL();
                break;
            }
        }
    }
    // With the retries used up, the last answer names the error: a fourth NAK out of 4 tries
    // raises cause_CameraRejected.
    switch (recvBuf[0]) {
    case DC1: Raise(CCamException::cause_NotSupportedCommand, __LINE__);
    case NAK: Raise(CCamException::cause_CameraRejected, __LINE__);
    case TIMEOUT_MARK: Raise(CCamException::cause_Timeout, __LINE__);
    default: Raise(CCamException::cause_InvalidResponse, __LINE__);
    }
}

void CCamProtocol::SendAndWait(BOOL expectAck, unsigned long timeoutMs, unsigned long retries)
{
    WaitResponse(expectAck ? 0 : 1, timeoutMs, &retries);
}

// Waits for a byte the camera sends on its own, such as a completion code, and sends nothing
// itself. Bytes with no meaning here are skipped until timeoutMs has passed since the call.
void CCamProtocol::WaitForCode(BYTE code, unsigned long timeoutMs)
{
    CTickTimer timer;
    for (;;) {
        ReceiveByte(timeoutMs);
        const BYTE b = recvBuf[0];
        if (b == code)
            return;
        if (b == DC1)
            Raise(CCamException::cause_NotSupportedCommand, __LINE__);
        if (b == NAK)
            Raise(CCamException::cause_CameraRejected, __LINE__);
        if (b == CAN)
            Raise(CCamException::cause_CameraCanceled, __LINE__);
        if (b == DELL)
            ReceiveDELL();
        if (timer.Elapsed() > timeoutMs)
            Raise(CCamException::cause_Timeout, __LINE__);
    }
}

// ---- callbacks ----

void CCamProtocol::CheckCancel(BOOL mayThrow)
{
    // A callback returning 0 cancels. The flag stays set until the next Start, so the callback
    // need not repeat its answer.
    if (cancelFn != nullptr && cancelFn(cancelData) == 0)
        canceled = 1;
    if (canceled && mayThrow && !transferAborted)
        Raise(CCamException::cause_UserAbort, __LINE__);
}

void CCamProtocol::SetProgressRange(unsigned long total) { progressTotal = total; }

void CCamProtocol::Progress(unsigned long done, BOOL mayThrow)
{
    if (progressFn != nullptr && progressFn(done, progressTotal, progressData) == 0)
        canceled = 1;
    if (canceled && mayThrow && !transferAborted)
        Raise(CCamException::cause_UserAbort, __LINE__);
}

// ---- block transfers ----

BOOL CCamProtocol::FailRecieveData()
{
    // The count covers the whole session, as Start resets it and the transfers do not: the ninth
    // rejected block raises an error even when retries are left.
    receiveFailures += 1;
    if (receiveFailures > 8)
        Raise(CCamException::cause_InvalidResponse, __LINE__);
    SendControl(NAK);
    // Reads the first byte of the repeated block into recvBuf[0], where both receive loops expect
    // it.
    ReceiveByte(2000);
    return TRUE;
}

// Sends the command the caller has framed and decodes a single-block reply: 03 00 04 00 2A 00 00
// 00 2A 00 gives 42. The first byte comes from WaitResponse, so only 9 are read here.
long CCamProtocol::ReceiveValue(unsigned long timeoutMs, unsigned long retries)
{
    // WaitResponse counts retries down, so the attempts at reading the reply need a count of their
    // own.
    unsigned long budget = retries;
    WaitResponse(2, timeoutMs, &retries);
    while (budget != 0) {
        try {
            recvLen = 9;
            ReadRaw(recvBuf + 1, 9, timeoutMs);
            if (recvBuf[0] != ETX)
                Raise(CCamException::cause_InvalidBlock, __LINE__);
            if (recvBuf[1] != 0)
                Raise(CCamException::cause_BlockNumberMismatch, __LINE__);
            if (GetValue(recvBuf + 2, 2) != 4)
                Raise(CCamException::cause_InvalidLength, __LINE__);
            if ((Checksum(recvBuf + 4, 4) & 0xFFFF) != GetValue(recvBuf + 8, 2))
                Raise(CCamException::cause_ChecksumError, __LINE__);
            // The cast through int32_t keeps the sign where long is wider: FF FF FF FF gives -1.
            const long value = static_cast<long>(static_cast<int32_t>(GetValue(recvBuf + 4, 4)));
            SendControl(ACK);
            return value;
        } catch (CException* e) {
            budget -= 1;
            if (canceled || budget == 0) {
                // Giving up while the camera may still be sending sets the flag that makes Finish
                // send CAN.
                transferAborted = 1;
                throw;
            }
            Discard(e);
        } catch (...) {
            budget -= 1;
            if (canceled || budget == 0) {
                transferAborted = 1;
                throw;
            }
        }
        // The rejected reply's error is dropped once its repetition is asked for.
        FailRecieveData();
    }
    Raise(CCamException::cause_InvalidResponse, __LINE__);
}

long CCamProtocol::TransferLimit() const
{
    // A capacity of 0 or less counts as unknown. A known 2097152 lowers the limit to that; one
    // above kMaxTransferSize changes nothing.
    return memoryCapacity > 0 ? std::min(memoryCapacity, kMaxTransferSize) : kMaxTransferSize;
}

// Sends the framed request, then checks, stores and acknowledges blocks until one starts with ETX;
// returns the data bytes written. A stream that was closed on entry is closed again on success and
// on failure, while an open one stays open.
unsigned long CCamProtocol::ReceiveData(CComFile& stream, BOOL reportProgress, unsigned long retries)
{
    const bool wasOpen = stream.IsOpen() != 0;
    unsigned long left = retries;
    unsigned long block = 0;
    unsigned long total = 0;
    try {
        if (!wasOpen)
            stream.OpenOrCreate(CComFile::modeWrite);
        WaitResponse(2, 2000, &retries);
        while (left != 0) {
            bool rejected = false;
            bool tooMuch = false;
            try {
                recvLen = 3;
                ReadRaw(recvBuf + 1, 3, 2000);
                // The number on the line is one byte, so the 257th block, counted as 256, must
                // carry 0.
                if (recvBuf[1] != (block & 0xFF))
                    Raise(CCamException::cause_BlockNumberMismatch, __LINE__);
                const unsigned long n = GetValue(recvBuf + 2, 2);
                // A block announcing more than the receive buffer holds behind its header and
                // checksum is refused before anything is read into it.
                if (n > kMaxReceivedData)
                    Raise(CCamException::cause_InvalidLength, __LINE__);
                // At the largest n, 2170, the data and checksum end exactly at byte 2176 of
                // recvBuf.
                recvLen = n + 2;
                ReadRaw(recvBuf + 4, n + 2, 2000);
                if ((Checksum(recvBuf + 4, n) & 0xFFFF) != GetValue(recvBuf + 4 + n, 2))
                    Raise(CCamException::cause_ChecksumError, __LINE__);
                // A camera that goes on sending past the largest transfer would grow the
                // stream without end: the transfer is abandoned instead.
                tooMuch = total + n > static_cast<unsigned long>(TransferLimit());
                if (!tooMuch) {
                    stream.Write(recvBuf + 4, static_cast<int>(n));
                    total += n;
                }
                // The number advances only after the block has passed its checks, so a repeated
                // block is compared with the same number.
                block += 1;
                if (reportProgress)
                    Progress(total, TRUE);
            } catch (CException* e) {
                left -= 1;
                if (canceled || left == 0) {
                    transferAborted = 1;
                    throw;
                }
                Discard(e);
                rejected = true;
            } catch (...) {
                left -= 1;
                if (canceled || left == 0) {
                    transferAborted = 1;
                    throw;
                }
                rejected = true;
            }
            // Raised outside the inner try, so an oversized transfer ends at once and is not taken
            // for a bad block to repeat.
            if (tooMuch) {
                transferAborted = 1;
                Raise(CCamException::cause_InvalidLength, __LINE__);
            }
            if (rejected) {
                FailRecieveData();
                continue;
            }
            SendControl(ACK);
            if (recvBuf[0] == ETX)
                break;
            // A good block restores the full number of retries; the session's count in
            // receiveFailures is not restored.
            left = retries;
            // Fetches the next block's first byte, which the top of the loop takes as already
            // read.
            ReceiveByte(2000);
        }
        stream.Flush();
        if (!wasOpen)
            stream.Close();
    } catch (...) {
        if (!wasOpen && stream.IsOpen()) {
            try {
                // An error from closing is dropped so that the caller receives the one that ended
                // the transfer.
                stream.Close();
            } catch (CException* e) {
                Discard(e);
            } catch (...) {
            }
        }
        throw;
    }
    return total;
}

// On entry *size is the room in buffer, on return the bytes copied. Data beyond the room is
// received but dropped: room for 64 and 100 bytes received leaves 64.
void CCamProtocol::ReceiveData(void* buffer, unsigned long* size, unsigned long retries)
{
    // (A memory stream needs a block of at least one byte to grow from.)
    CMemoryFile stream(static_cast<long>(std::max<unsigned long>(*size, 1)));
    // Opened here so that the inner ReceiveData leaves it open and GetBuffer can be read
    // afterwards.
    stream.OpenOrCreate(CComFile::modeWrite);
    const unsigned long total = ReceiveData(stream, FALSE, retries);
    if (total > 0) {
        const unsigned long n = std::min(*size, total);
        CopyBytes(buffer, stream.GetBuffer(), n);
        *size = n;
    } else {
        *size = 0;
    }
    stream.Close();
    stream.Remove();
}

// The first 2046 bytes travel in a class 3 command block, the rest in data blocks numbered from 0.
// A size of 5000 is sent as 2046, 2048 and 906, the last with ETX; a size of 0 sends nothing.
void CCamProtocol::SendData(BYTE code, const void* data, unsigned long size)
{
    SetProgressRange(size);
    Progress(0, TRUE);
    const BYTE* p = static_cast<const BYTE*>(data);
    unsigned long remaining = size;
    unsigned long block = 0;
    bool first = true;
    while (remaining > 0) {
        unsigned long n;
        if (first) {
            n = std::min<unsigned long>(remaining, 2046);
            MakeCommandBlock(3, code, p, n);
            first = false;
        } else {
            n = std::min<unsigned long>(remaining, 2048);
            MakeDataBlock(block, p, n, remaining <= n);
            block += 1;
        }
        SendAndWait(TRUE, 2000, 4);
        p += n;
        remaining -= n;
        Progress(size - remaining, TRUE);
    }
    Progress(size, TRUE);
}

// Splits a stream as the buffer version does, but a short read simply makes a smaller block, and
// the last block is found by counting down the length taken at the start.
void CCamProtocol::SendData(BYTE code, CComFile& stream)
{
    const long length = stream.GetLength();
    const unsigned long size = length > 0 ? static_cast<unsigned long>(length) : 0;
    ReopenFile(&stream, CComFile::modeRead);
    SetProgressRange(size);
    Progress(0, TRUE);
    unsigned long remaining = size;
    unsigned long block = 0;
    bool first = true;
    while (remaining > 0) {
        const int want = first ? 2046 : 2048;
        const int got = stream.Read(g_staging, want);
        // A stream that ends before its length would leave the camera waiting for ever.
        if (got <= 0)
            Raise(CCamException::cause_InvalidParameter, __LINE__);
        const unsigned long n = static_cast<unsigned long>(got);
        if (first) {
            MakeCommandBlock(3, code, g_staging, n);
            first = false;
        } else {
            MakeDataBlock(block, g_staging, n, remaining <= n);
            block += 1;
        }
        SendAndWait(TRUE, 2000, 4);
        // Clamped because remaining is unsigned: a stream that yields more than its length would
        // otherwise wrap it to a huge count.
        remaining -= std::min(remaining, n);
        Progress(size - remaining, TRUE);
    }
    Progress(size, TRUE);
}
