/*
 * Drives one non-blocking serial port by polling. StartReading or StartWriting fills in a Transfer
 * and makes a first attempt; each IsReading or IsWriting call then moves what the port will take,
 * until the transfer goes idle. Read and Write are loops over those same calls. Open comes first:
 * it resolves the name and stores the driver's properties, which the capability checks consult
 * when SetParam wants to change a setting. System errors arrive as SerialError and leave as a
 * CCommException pointer, with a failed transfer put back to idle on the way.
 */
#include "Comm/CSerialPortWin32.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <mutex>

#include "Comm/CCommException.h"
#include "SerialPort.h"
#include "SerialPortTable.h"
#include "automation/Clock.h"
#include "automation/ManualClock.h"

using zel::serial::SerialError;

namespace {

// Used both as a value of dwMaxBaud and as a bit of dwSettableBaud. No kBaud entry has this bit,
// so it cannot be taken for a single rate.
constexpr DWORD kAnyRate = 0x10000000;

struct BaudEntry {
    DWORD bps;
    // 0 marks a rate without a flag of its own, such as 28800: it can be set only where the driver
    // offers kAnyRate.
    DWORD flag;
};
// Baud-rate codes 1-25.
const BaudEntry kBaud[26] = {
    {0, 0},          {75, 0x1},        {110, 0x2},      {134, 0x4},     {150, 0x8},       {300, 0x10},
    {600, 0x20},     {1200, 0x40},     {1800, 0x80},    {2400, 0x100},  {3600, 0},        {4800, 0x200},
    {7200, 0x400},   {9600, 0x800},    {14400, 0x1000}, {19200, 0x2000}, {28800, 0},      {38400, 0x4000},
    {56000, 0x8000}, {57600, 0x40000}, {115200, 0x20000}, {128000, 0x10000}, {230400, 0}, {256000, 0},
    {460800, 0},     {921600, 0},
};

// Guards g_source, which all ports share. Open copies the function under the lock and calls the
// copy after releasing it.
std::mutex g_sourceMutex;
CSerialPortWin32::PropertiesSource g_source;

// The line settings of the system values of a parity, a stop-bits and a data-bits code.
char ParityLetter(DWORD value)
{
    // The index is the parity value, so the order must mirror ParityValueOf; SetParam converts in
    // both directions.
    static const char letters[] = {'N', 'O', 'E', 'M', 'S'};
    return value < 5 ? letters[value] : 'N';
}

DWORD ParityValueOf(char letter)
{
    switch (letter) {
    case 'O': return 1;
    case 'E': return 2;
    case 'M': return 3;
    case 'S': return 4;
    default: return 0;
    }
}

// A SerialError as the port's error: cause -1 with the system's error number.
[[noreturn]] void Rethrow(const SerialError& e, int line)
{
    // A SerialError without a number becomes EIO, so the subcode of a system failure is never 0.
    ThrowCommException(CCommException::cause_NoCause, e.error() != 0 ? e.error() : EIO, line);
}

}  // namespace

// ---- helpers ----

uint16_t GetMaxPortNumber() { return 8; }

std::string MakePortName(uint16_t n) { return "COM" + std::to_string(static_cast<unsigned>(n)); }

CSerialPort* CreateSerialPort() { return new CSerialPortWin32(); }

DWORD GetBaudRate(int code) { return CSerialPortWin32::GetBaudRateValue(code); }

void CSerialPort::WaitEvent(DWORD ms)
{
    if (auto* manual = dynamic_cast<zel::ManualClock*>(&zel::Clock::current())) {
        // A wait of 0 still moves the clock by 1, so a loop that polls towards a deadline gets
        // there.
        manual->advance(std::max<DWORD>(ms, 1));
        return;
    }
    ::poll(nullptr, 0, 1);
}

// ---- tables ----

DWORD CSerialPortWin32::GetBaudRateValue(int code) { return code >= 1 && code <= 25 ? kBaud[code].bps : 0; }
DWORD CSerialPortWin32::GetBaudRateMask(int code) { return code >= 1 && code <= 25 ? kBaud[code].flag : 0; }
DWORD CSerialPortWin32::GetParityValue(int code) { return code >= 0 && code <= 4 ? static_cast<DWORD>(code) : 0; }
// Codes 0-4 give 0x0100 to 0x1000; even parity, code 2, gives 0x0400. The stop-bits flags use the
// low bits of the same word, wSettableStopParity, so the two sets do not overlap.
DWORD CSerialPortWin32::GetParityMask(int code) { return code >= 0 && code <= 4 ? 0x0100u << code : 0; }
DWORD CSerialPortWin32::GetStopBitsValue(int code) { return code >= 0 && code <= 2 ? static_cast<DWORD>(code) : 0; }
DWORD CSerialPortWin32::GetStopBitsMask(int code) { return code >= 0 && code <= 2 ? 0x0001u << code : 0; }

DWORD CSerialPortWin32::GetDataBitsValue(int code)
{
    static const DWORD bits[] = {4, 5, 6, 7, 8, 16};
    return code >= 0 && code <= 5 ? bits[code] : 0;
}

DWORD CSerialPortWin32::GetDataBitsMask(int code)
{
    // Parallel to the bits table above. Four data bits have a value but flag 0, so
    // IsDataBitsSupported refuses code 0 under any driver record.
    static const DWORD flags[] = {0, 0x0001, 0x0002, 0x0004, 0x0008, 0x0010};
    return code >= 0 && code <= 5 ? flags[code] : 0;
}

int CSerialPortWin32::GetMaxBaudRateCode(DWORD maxBaud)
{
    // 26 lies above every real code, so the maximum-rate comparison in IsBaudRateSupported lets
    // all of them through.
    if (maxBaud == kAnyRate)
        return 26;
    for (int code = 1; code <= 25; ++code) {
        // Entries with flag 0 are passed over; otherwise a maximum of 0 would match 3600 (code 10)
        // instead of giving 0.
        if (kBaud[code].flag != 0 && kBaud[code].flag == maxBaud)
            return code;
    }
    return 0;
}

CommProperties CSerialPortWin32::TermiosProperties()
{
    CommProperties p;
    p.wPacketLength = 64;
    // A maximum of 0 makes Open settle on 4096 for that queue.
    p.dwMaxTxQueue = 0;
    p.dwMaxRxQueue = 0;
    p.dwMaxBaud = kAnyRate;
    // RTS/CTS, parity check, XON/XOFF, both time-out kinds; no DTR/DSR flow control.
    p.dwProvCapabilities = 0x0002 | 0x0008 | 0x0010 | 0x0040 | 0x0080;
    p.dwSettableParams = 0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0020;
    // This bit alone makes every rate settable, including those without a flag; the loop adds the
    // single flags for readers that look for them.
    p.dwSettableBaud = kAnyRate;
    for (int code = 1; code <= 25; ++code)
        p.dwSettableBaud |= kBaud[code].flag;
    p.wSettableData = 0x0001 | 0x0002 | 0x0004 | 0x0008;                    // 5 to 8 bits
    // 0x0002, one and a half stop bits, is left out, so stop-bits code 1 is refused when it would
    // be a change.
    p.wSettableStopParity = 0x0001 | 0x0004 | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x1000;  // 1 and 2 stop bits
    return p;
}

// Takes effect at the next Open. A port that is already open keeps the record it copied into
// m_props.
void CSerialPortWin32::SetPropertiesSource(PropertiesSource source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

// ---- life ----

CSerialPortWin32::CSerialPortWin32() = default;

CSerialPortWin32::~CSerialPortWin32() { Close(); }

BOOL CSerialPortWin32::IsOpen() { return m_port != nullptr ? 1 : 0; }

// Lets the caller choose the cause: transfers and queue calls report a closed port as cause -1
// with subcode -1, whereas SetParam does its own check and reports cause 3.
void CSerialPortWin32::RequireOpen(int cause, int line)
{
    if (!m_port)
        ThrowCommException(cause, -1, line);
}

void CSerialPortWin32::Open(const std::string& name)
{
    // The device is held exclusively, so reopening the same name would be refused while this
    // object still had it.
    if (IsOpen())
        Close();
    // Covers everything up to the flush, because a failure after the device was opened, such as a
    // failed properties query, must also leave the port closed.
    try {
        const std::string path = zel::serial::SerialPortTable::PathOfComName(name);
        if (path.empty())
            ThrowCommException(CCommException::cause_CannotOpen, -1, __LINE__);
        try {
            m_port = zel::serial::SerialPort::Open(path);
        } catch (const SerialError& e) {
            // Only this kind passes on the system's error number; all other kinds become cause 2
            // with subcode -1.
            if (e.kind() == SerialError::Kind::Failed)
                Rethrow(e, __LINE__);
            ThrowCommException(CCommException::cause_CannotOpen, -1, __LINE__);
        }
        // An installed source starts from a zeroed record with only the packet length set, so what
        // it does not fill in counts as not supported.
        m_props = CommProperties{};
        m_props.wPacketLength = 64;
        PropertiesSource source;
        {
            // Held just for the copy, so a source may itself call SetPropertiesSource without a
            // deadlock.
            std::lock_guard lock(g_sourceMutex);
            source = g_source;
        }
        if (source) {
            if (!source(path, m_props))
                ThrowCommException(CCommException::cause_NoCause, EIO, __LINE__);
        } else {
            m_props = TermiosProperties();
        }
        // 0 means no maximum and gives 4096, and larger maxima are cut to 4096: 1024 stays 1024,
        // 8192 becomes 4096.
        m_inQueue = m_props.dwMaxRxQueue == 0 || m_props.dwMaxRxQueue >= 4096 ? 4096 : m_props.dwMaxRxQueue;
        m_outQueue = m_props.dwMaxTxQueue == 0 || m_props.dwMaxTxQueue >= 4096 ? 4096 : m_props.dwMaxTxQueue;
        // Time-outs stay as the line has them: reads here never block (the port is
        // non-blocking and transfers are polled).
        ::tcflush(m_port->Fd(), TCIOFLUSH);
    } catch (...) {
        Close();
        throw;
    }
}

void CSerialPortWin32::Close()
{
    // A fresh Transfer is idle with zero counts and no error. That keeps IsReading and IsWriting
    // from touching m_port once it is gone, and clears what GetReadCount and CheckReadError would
    // report.
    m_read = Transfer{};
    m_write = Transfer{};
    m_port.reset();
}

// ---- reading ----

void CSerialPortWin32::PumpRead()
{
    try {
        // Asks only for the missing bytes and places them behind those already received: with 2 of
        // 4 done, the next attempt writes at offset 2 and wants 2. When nothing has come, done
        // stays as it was and the read remains pending.
        m_read.done += static_cast<DWORD>(m_port->ReadAvailable(m_read.buffer + m_read.done, m_read.count - m_read.done));
    } catch (const SerialError& e) {
        // Kept in the transfer as well as thrown, so CheckReadError can raise it again later.
        m_read.error = e.error() != 0 ? e.error() : EIO;
        ThrowCommException(CCommException::cause_NoCause, m_read.error, __LINE__);
    }
    // A read of 0 bytes meets this at the first attempt and completes inside StartReading.
    if (m_read.done >= m_read.count)
        ReadCompleted();
}

void CSerialPortWin32::StartReading(void* buffer, DWORD count)
{
    // IsReading makes an attempt of its own, so an earlier read whose last bytes have just come
    // completes here and does not block the new one. The refusal is outside the try, which leaves
    // a pending read untouched.
    if (IsReading())
        ThrowCommException(CCommException::cause_PortInUse, -1, __LINE__);
    try {
        RequireOpen(CCommException::cause_NoCause, __LINE__);
        // The buffer belongs to the caller and must stay valid until the read is idle, since later
        // IsReading calls write into it.
        m_read.buffer = static_cast<unsigned char*>(buffer);
        m_read.count = count;
        m_read.done = 0;
        m_read.error = 0;
        // Must precede PumpRead: that call may complete the read and set idle back to 1, and
        // clearing it afterwards would leave a finished read pending.
        m_read.idle = 0;
        PumpRead();
    } catch (...) {
        StopReading(0);
        throw;
    }
}

BOOL CSerialPortWin32::IsReading()
{
    // Also the guard for a closed port: nothing is pending there, so PumpRead never runs without
    // m_port.
    if (m_read.idle)
        return 0;
    try {
        PumpRead();
    } catch (...) {
        StopReading(0);
        throw;
    }
    return m_read.idle ? 0 : 1;
}

// Called by PumpRead once the last byte is in. It is virtual, and an override has to call this
// version, or the read stays pending.
void CSerialPortWin32::ReadCompleted()
{
    m_read.idle = 1;
    m_read.error = 0;
}

// done and error keep their values, so GetReadCount and CheckReadError still answer for the
// stopped read. Calling it while idle does nothing, which lets nested handlers call it repeatedly.
void CSerialPortWin32::StopReading(BOOL rethrow)
{
    if (m_read.idle)
        return;
    // The read is abandoned; the bytes it took are dropped with it, the line's input stays.
    m_read.idle = 1;
    (void)rethrow;
}

DWORD CSerialPortWin32::GetReadCount() { return m_read.done; }

void CSerialPortWin32::CheckReadError()
{
    if (m_read.error != 0)
        ThrowCommException(CCommException::cause_NoCause, m_read.error, __LINE__);
}

// Returns only when all *count bytes are in or an error is thrown; there is no overall time limit.
// *count is rewritten only on success.
void CSerialPortWin32::Read(void* buffer, DWORD* count)
{
    StartReading(buffer, *count);
    try {
        // IsReading does the transfer; the 50 ms merely bounds one sleep between attempts.
        while (IsReading())
            m_port->WaitReadable(50);
    } catch (...) {
        StopReading(0);
        throw;
    }
    *count = m_read.done;
}

// Counts what the line still holds. Bytes already moved into a pending read's buffer are no longer
// included.
DWORD CSerialPortWin32::GetInQueue()
{
    RequireOpen(CCommException::cause_NoCause, __LINE__);
    try {
        return static_cast<DWORD>(m_port->InQueue());
    } catch (const SerialError& e) {
        Rethrow(e, __LINE__);
    }
}

void CSerialPortWin32::PurgeInput()
{
    RequireOpen(CCommException::cause_NoCause, __LINE__);
    // This call reports failure by its result rather than by a SerialError, so the number is taken
    // from errno at once.
    if (!m_port->PurgeInput())
        ThrowCommException(CCommException::cause_NoCause, errno, __LINE__);
}

// ---- writing ----

void CSerialPortWin32::PumpWrite()
{
    try {
        // The port may accept only part of the rest; done marks where the next attempt goes on.
        m_write.done += static_cast<DWORD>(m_port->WriteSome(m_write.buffer + m_write.done, m_write.count - m_write.done));
    } catch (const SerialError& e) {
        m_write.error = e.error() != 0 ? e.error() : EIO;
        ThrowCommException(CCommException::cause_NoCause, m_write.error, __LINE__);
    }
    // Here the port has accepted all bytes, but they may not have left the line yet;
    // WriteCompleted waits for that.
    if (m_write.done >= m_write.count)
        WriteCompleted();
}

void CSerialPortWin32::StartWriting(const void* buffer, DWORD count)
{
    if (IsWriting())
        ThrowCommException(CCommException::cause_PortInUse, -1, __LINE__);
    try {
        RequireOpen(CCommException::cause_NoCause, __LINE__);
        // Transfer keeps one non-const pointer type for both directions, hence the cast. The
        // caller's data must stay in place until the write is idle, because it is sent from there
        // piece by piece.
        m_write.buffer = static_cast<unsigned char*>(const_cast<void*>(buffer));
        m_write.count = count;
        m_write.done = 0;
        m_write.error = 0;
        m_write.idle = 0;
        // Recorded before the first attempt, because PumpWrite can complete the write at once and
        // WriteCompleted then stamps doneMs on the last record.
        if (m_recordWrites) {
            WriteRecord r;
            r.startMs = zel::Clock::current().monotonicMs();
            r.bytes.assign(static_cast<const char*>(buffer), count);
            m_writes.push_back(std::move(r));
        }
        PumpWrite();
    } catch (...) {
        StopWriting(0);
        throw;
    }
}

BOOL CSerialPortWin32::IsWriting()
{
    if (m_write.idle)
        return 0;
    try {
        PumpWrite();
    } catch (...) {
        StopWriting(0);
        throw;
    }
    return m_write.idle ? 0 : 1;
}

void CSerialPortWin32::WriteCompleted()
{
    // Set before the drain, so that if it fails the StopWriting in the callers' handlers finds
    // nothing pending and does not flush the output.
    m_write.idle = 1;
    try {
        m_port->Drain();
    } catch (const SerialError& e) {
        m_write.error = e.error() != 0 ? e.error() : EIO;
        ThrowCommException(CCommException::cause_NoCause, m_write.error, __LINE__);
    }
    m_write.error = 0;
    // RecordWrites may have been switched on, and the list emptied, while this write was under
    // way; then there is no record to stamp.
    if (m_recordWrites && !m_writes.empty())
        m_writes.back().doneMs = zel::Clock::current().monotonicMs();
}

void CSerialPortWin32::StopWriting(BOOL rethrow)
{
    if (m_write.idle)
        return;
    m_write.idle = 1;
    // Throws away output the port accepted but has not sent, so GetWriteCount may exceed what
    // reached the peer. Handlers pass 0 for rethrow so that a failing flush does not replace the
    // error they are passing on.
    if (m_port && ::tcflush(m_port->Fd(), TCOFLUSH) != 0 && rethrow)
        ThrowCommException(CCommException::cause_NoCause, errno, __LINE__);
}

DWORD CSerialPortWin32::GetWriteCount() { return m_write.done; }

void CSerialPortWin32::CheckWriteError()
{
    if (m_write.error != 0)
        ThrowCommException(CCommException::cause_NoCause, m_write.error, __LINE__);
}

void CSerialPortWin32::Write(const void* buffer, DWORD* count)
{
    StartWriting(buffer, *count);
    try {
        while (IsWriting()) {
            // Sleeps until the port can take more output, at most 50 ms, before IsWriting tries
            // again.
            pollfd p{m_port->Fd(), POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
    } catch (...) {
        StopWriting(0);
        throw;
    }
    *count = m_write.done;
}

void CSerialPortWin32::WaitEvent(DWORD ms)
{
    auto* manual = dynamic_cast<zel::ManualClock*>(&zel::Clock::current());
    // Input matters only to a pending read. Waking for bytes that nobody takes would return at
    // once each time and make the caller's loop spin.
    const bool watchInput = m_port && !m_read.idle;
    if (manual == nullptr) {
        if (watchInput)
            m_port->WaitReadable(1);
        else
            ::poll(nullptr, 0, 1);
        return;
    }
    // Virtual time moves only while the line is quiet: input that comes before it is (the
    // simulated peer says it is idle, or the real grace passes) is taken first.
    if (watchInput && m_port->WaitInputOrQuiet())
        return;
    manual->advance(std::max<DWORD>(ms, 1));
}

// ---- settings ----

BOOL CSerialPortWin32::IsBaudRateSupported(int code)
{
    if ((m_props.dwSettableParams & 0x0002) == 0)
        return 0;
    // Compares codes, not bit/s, which works because kBaud rises with the code. A maximum of
    // 0x20000 is code 20, so 230400 (code 22) is refused.
    if (GetMaxBaudRateCode(m_props.dwMaxBaud) < code)
        return 0;
    if ((m_props.dwSettableBaud & kAnyRate) != 0)
        return 1;
    // Without the any-rate bit a rate needs its own flag, so 28800 is refused here even when it
    // lies below the maximum.
    const DWORD flag = GetBaudRateMask(code);
    return flag != 0 && (m_props.dwSettableBaud & flag) != 0 ? 1 : 0;
}

BOOL CSerialPortWin32::IsParitySupported(int code)
{
    // Parity needs three things: the parity-check capability, and both parity check and parity
    // among the settable parameters.
    if ((m_props.dwProvCapabilities & 0x0008) == 0 || (m_props.dwSettableParams & 0x0020) == 0 ||
        (m_props.dwSettableParams & 0x0001) == 0)
        return 0;
    const DWORD flag = GetParityMask(code);
    return flag != 0 && (m_props.wSettableStopParity & flag) != 0 ? 1 : 0;
}

BOOL CSerialPortWin32::IsStopBitsSupported(int code)
{
    if ((m_props.dwSettableParams & 0x0008) == 0)
        return 0;
    const DWORD flag = GetStopBitsMask(code);
    return flag != 0 && (m_props.wSettableStopParity & flag) != 0 ? 1 : 0;
}

BOOL CSerialPortWin32::IsDataBitsSupported(int code)
{
    if ((m_props.dwSettableParams & 0x0004) == 0)
        return 0;
    const DWORD flag = GetDataBitsMask(code);
    return flag != 0 && (m_props.wSettableData & flag) != 0 ? 1 : 0;
}

BOOL CSerialPortWin32::IsHandshakeSupported(BOOL dtrDsr, BOOL xonXoffIn, BOOL xonXoffOut, char, char, BOOL rtsCts)
{
    // Tested even when all handshakes are off. SetParam calls this every time, so a driver without
    // this flag refuses any settings at all.
    if ((m_props.dwSettableParams & 0x0010) == 0)
        return 0;
    if (dtrDsr && (m_props.dwProvCapabilities & 0x0001) == 0)
        return 0;
    if ((xonXoffIn || xonXoffOut) && (m_props.dwProvCapabilities & 0x0010) == 0)
        return 0;
    if (rtsCts && (m_props.dwProvCapabilities & 0x0002) == 0)
        return 0;
    return 1;
}

// Changes are collected in a copy of the line's settings and handed over in one SetLine call, so a
// refusal by a capability check leaves the line as it was. The order of the checks decides which
// cause is reported when several settings are unsupported.
void CSerialPortWin32::SetParam(const SerialParams& params)
{
    if (!IsOpen())
        ThrowCommException(CCommException::cause_NotOpen, -1, __LINE__);
    zel::serial::LineSettings line;
    try {
        line = m_port->GetLine();
    } catch (const SerialError& e) {
        Rethrow(e, __LINE__);
    }
    DWORD v = GetBaudRateValue(params.baudRate);
    // A setting the line already has is not checked, so a driver that cannot change the rate still
    // accepts the present one. The other framing settings follow the same pattern.
    if (static_cast<DWORD>(line.bitsPerSecond) != v) {
        if (!IsBaudRateSupported(params.baudRate))
            ThrowCommException(CCommException::cause_NotSupported_BaudRate, -1, __LINE__);
        line.bitsPerSecond = static_cast<int>(v);
    }
    v = GetParityValue(params.parity);
    if (ParityValueOf(line.parity) != v) {
        if (!IsParitySupported(params.parity))
            ThrowCommException(CCommException::cause_NotSupported_Parity, -1, __LINE__);
        line.parity = ParityLetter(v);
    }
    v = GetStopBitsValue(params.stopBits);
    // Turns the line's count of stop bits into the system's value: 2 stays 2, and one stop bit is
    // 0.
    const DWORD currentStop = line.stopBits == 2 ? 2 : 0;
    if (currentStop != v) {
        if (!IsStopBitsSupported(params.stopBits))
            ThrowCommException(CCommException::cause_NotSupported_StopBits, -1, __LINE__);
        line.stopBits = v == 2 ? 2 : (v == 1 ? 15 : 1);  // one and a half: refused by the line below
    }
    v = GetDataBitsValue(params.dataBits);
    if (static_cast<DWORD>(line.dataBits) != v) {
        if (!IsDataBitsSupported(params.dataBits))
            ThrowCommException(CCommException::cause_NotSupported_DataBits, -1, __LINE__);
        line.dataBits = static_cast<int>(v);
    }
    if (!IsHandshakeSupported(params.dtrDsr, params.xonXoffIn, params.xonXoffOut, params.xonChar, params.xoffChar,
                              params.rtsCts))
        ThrowCommException(CCommException::cause_NotSupported_Handshake, -1, __LINE__);
    // DTR/DSR flow control is refused above (the line has none); DTR stays raised either way.
    line.xonXoffIn = (params.xonXoffIn & 1) != 0;
    line.xonXoffOut = (params.xonXoffOut & 1) != 0;
    line.xonChar = static_cast<uint8_t>(params.xonChar);
    line.xoffChar = static_cast<uint8_t>(params.xoffChar);
    line.rtsCts = params.rtsCts != 0;
    try {
        // The line can still refuse what the driver record allows; the system's error number is
        // dropped and cause 5 stands for the whole set.
        m_port->SetLine(line);
    } catch (const SerialError&) {
        // The line refused the settings as a whole.
        ThrowCommException(CCommException::cause_NotSupported_BaudRate, -1, __LINE__);
    }
}
