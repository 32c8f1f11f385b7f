#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Comm/CSerialPort.h"

namespace zel::serial {
class SerialPort;
}

// What a port's driver lets a program change, in the shape the protocol's capability checks
// read it: queue maxima (0 = none), the maximum rate (a single rate flag, or the any-rate flag
// 0x10000000), the provider's capabilities (0x0001 DTR/DSR, 0x0002 RTS/CTS, 0x0008 parity
// check, 0x0010 XON/XOFF, 0x0040 total time-outs, 0x0080 interval time-outs), the settable
// parameters (0x0001 parity, 0x0002 baud, 0x0004 data bits, 0x0008 stop bits, 0x0010
// handshaking, 0x0020 parity check), the settable rates, data bits and stop bits / parity.
struct CommProperties {
    uint16_t wPacketLength = 0;
    DWORD dwMaxTxQueue = 0;
    DWORD dwMaxRxQueue = 0;
    DWORD dwMaxBaud = 0;
    DWORD dwProvCapabilities = 0;
    DWORD dwSettableParams = 0;
    DWORD dwSettableBaud = 0;
    uint16_t wSettableData = 0;
    uint16_t wSettableStopParity = 0;
};

// The serial port over the platform's termios port (zel::serial::SerialPort). Names are the
// system's COM1 .. COM8, resolved by the port table (the simulator's links first). The device
// is opened without becoming the controlling terminal, only when it is a character device,
// and exclusively (held elsewhere: cause 2). A started read completes only once all its bytes
// have come; a started write completes once its bytes have left the line (tcdrain).
//
// The driver's properties come from a capability record: by default what a termios port can
// do (any rate, 5-8 data bits, one or two stop bits, none/odd/even/mark/space parity, RTS/CTS
// and XON/XOFF, no DSR flow control); tests install another with SetPropertiesSource.
class CSerialPortWin32 : public CSerialPort {
public:
    CSerialPortWin32();
    ~CSerialPortWin32() override;

    void Open(const std::string& name) override;
    void Close() override;
    void Read(void* buffer, DWORD* count) override;
    void StartReading(void* buffer, DWORD count) override;
    BOOL IsReading() override;
    void StopReading(BOOL rethrow) override;
    DWORD GetReadCount() override;
    void CheckReadError() override;
    DWORD GetInQueue() override;
    void PurgeInput() override;
    void Write(const void* buffer, DWORD* count) override;
    void StartWriting(const void* buffer, DWORD count) override;
    BOOL IsWriting() override;
    void StopWriting(BOOL rethrow) override;
    DWORD GetWriteCount() override;
    void CheckWriteError() override;
    BOOL IsOpen() override;
    BOOL IsHandshakeSupported(BOOL dtrDsr, BOOL xonXoffIn, BOOL xonXoffOut, char xonChar, char xoffChar,
                              BOOL rtsCts) override;
    BOOL IsDataBitsSupported(int code) override;
    BOOL IsStopBitsSupported(int code) override;
    BOOL IsParitySupported(int code) override;
    BOOL IsBaudRateSupported(int code) override;
    void SetParam(const SerialParams& params) override;
    void WaitEvent(DWORD ms) override;

    virtual void ReadCompleted();
    virtual void WriteCompleted();

    // Code tables: code to the system's value, and code to its settable flag.
    static DWORD GetBaudRateValue(int code);
    static DWORD GetParityValue(int code);
    static DWORD GetStopBitsValue(int code);
    static DWORD GetDataBitsValue(int code);
    static DWORD GetBaudRateMask(int code);
    static DWORD GetParityMask(int code);
    static DWORD GetStopBitsMask(int code);
    static DWORD GetDataBitsMask(int code);
    // The code of a maximum-rate flag; 26 for the any-rate flag; 0 for anything else.
    static int GetMaxBaudRateCode(DWORD maxBaud);

    // Where Open takes the driver's properties from (false: the query failed, cause -1). An
    // empty function restores the termios record.
    using PropertiesSource = std::function<bool(const std::string& path, CommProperties& props)>;
    static void SetPropertiesSource(PropertiesSource source);
    static CommProperties TermiosProperties();

    const CommProperties& Properties() const { return m_props; }
    // The queue sizes Open chose from the properties.
    DWORD InputQueueSize() const { return m_inQueue; }
    DWORD OutputQueueSize() const { return m_outQueue; }
    zel::serial::SerialPort* Port() const { return m_port.get(); }

    // Test seam: every write piece as it is started and completed, with clock times.
    struct WriteRecord {
        int64_t startMs = 0;
        int64_t doneMs = 0;
        std::string bytes;
    };
    void RecordWrites(bool on) { m_recordWrites = on; m_writes.clear(); }
    const std::vector<WriteRecord>& Writes() const { return m_writes; }

private:
    struct Transfer {
        unsigned char* buffer = nullptr;
        DWORD count = 0;
        DWORD done = 0;      // bytes transferred
        int error = 0;       // the last system error of this transfer (0 = none)
        int idle = 1;        // 1: nothing pending in this direction
    };
    void RequireOpen(int cause, int line);
    void PumpRead();
    void PumpWrite();

    std::unique_ptr<zel::serial::SerialPort> m_port;
    CommProperties m_props;
    Transfer m_read;
    Transfer m_write;
    DWORD m_inQueue = 0;
    DWORD m_outQueue = 0;
    bool m_recordWrites = false;
    std::vector<WriteRecord> m_writes;
};
