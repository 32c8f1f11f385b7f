#pragma once

#include <cstdint>
#include <string>

#include "Camera/CTickTimer.h"
#include "Comm/CSerialPort.h"
#include "Comm/SerialParams.h"

class CComFile;

using BYTE = uint8_t;

// The host side of the serial camera's stop-and-wait block protocol over one port: session
// start (quiet time, wake-up), speed change and finish; command, data and control blocks,
// paced sending, reads with time-outs, waiting for the camera's control bytes with retries;
// and the block transfers built on them (value replies, data from and to the camera).
//
// Every wait polls the port, the stopwatches and the caller's callbacks on the caller's
// thread; the stopwatches read the injectable clock (CTickTimer) and every polling loop
// waits on the port or 1 ms between its checks (CSerialPort::WaitEvent), never spinning.
// Failures are CCamException (this unit) or the port's CCommException, thrown by pointer.
class CCamProtocol {
public:
    using CancelFn = int (*)(long data);
    using ProgressFn = int (*)(unsigned long done, unsigned long total, long data);

    enum : BYTE {
        WAKEUP = 0x00, STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, DC1 = 0x11, NAK = 0x15, CAN = 0x18,
        ESC = 0x1B, TIMEOUT_MARK = 0xE0, MORE_TIME = 0xE1, DELL = 0xFF,
    };
    static constexpr unsigned long kBufferSize = 2176;
    // The most data a received block can announce and still fit behind its header and checksum.
    static constexpr unsigned long kMaxReceivedData = kBufferSize - 6;

    // The port comes from CreateSerialPort. The block buffers are allocated here; when memory
    // is short the class library's memory exception is raised.
    CCamProtocol();
    // Takes over port (tests: a scripted port).
    explicit CCamProtocol(CSerialPort* port);
    virtual ~CCamProtocol();
    CCamProtocol(const CCamProtocol&) = delete;
    CCamProtocol& operator=(const CCamProtocol&) = delete;

    // Session.
    virtual void Start(unsigned long retries);
    virtual void Finish();
    virtual void OpenPort(const std::string& name);
    virtual void ClosePort();
    virtual void SetSpeed(int baudCode);

    // The speed command (class 0, code 0x11, sent with "S" in place of "C").
    virtual void Set_COM_SPEED(short speedCode, short extra);

    virtual void SetCancelCallback(CancelFn fn, long data);
    virtual void SetProgressCallback(ProgressFn fn, long data);
    virtual void EndSession();
    virtual unsigned long TransferTime(unsigned long n);
    virtual void ReadRaw(void* buffer, unsigned long n, unsigned long extraMs);
    virtual void WriteRaw(const void* buffer, unsigned long n, unsigned long extraMs);
    virtual void ReceiveByte(unsigned long timeoutMs);
    virtual void ReceiveDELL();
    virtual BOOL FailRecieveData();
    virtual void SendControl(BYTE b);
    virtual void SendBlock(unsigned long extraMs);
    virtual void SendData(BYTE code, CComFile& stream);
    virtual void SendData(BYTE code, const void* data, unsigned long size);
    virtual void SetControlBlock(BYTE b);
    virtual void MakeCommandBlock(BYTE cls, BYTE code, const void* value, unsigned long size);
    virtual void MakeDataBlock(unsigned long number, const void* data, unsigned long n, BOOL last);
    virtual unsigned long CopyBytes(void* dst, const void* src, unsigned long n);
    virtual unsigned long SetCode(BYTE* dst, BYTE cls, BYTE code, const void* value, unsigned long size);
    virtual void PutValue(BYTE* dst, unsigned long value, unsigned long n);
    virtual void WaitResponse(int expect, unsigned long timeoutMs, unsigned long* retries);
    virtual void SendAndWait(BOOL expectAck, unsigned long timeoutMs, unsigned long retries);
    virtual void WaitForCode(BYTE code, unsigned long timeoutMs);
    virtual long ReceiveValue(unsigned long timeoutMs, unsigned long retries);
    virtual unsigned long ReceiveData(CComFile& stream, BOOL reportProgress, unsigned long retries);
    virtual void ReceiveData(void* buffer, unsigned long* size, unsigned long retries);
    virtual void CheckCancel(BOOL mayThrow);
    virtual void SetProgressRange(unsigned long total);
    virtual void Progress(unsigned long done, BOOL mayThrow);

    SerialParams params{};
    CSerialPort* port = nullptr;
    BYTE* sendBuf = nullptr;
    unsigned long sendLen = 0;
    BYTE* recvBuf = nullptr;
    unsigned long recvLen = 0;
    unsigned long bytesPerSecond = 0;
    CTickTimer sessionTimer;
    CTickTimer blockTimer;
    CancelFn cancelFn = nullptr;
    long cancelData = 0;
    ProgressFn progressFn = nullptr;
    long progressData = 0;
    unsigned long progressTotal = 0;
    int sessionOpen = 0;
    int canceled = 0;
    int transferAborted = 0;
    int lineLost = 0;
    unsigned long receiveFailures = 0;

protected:
    // Waits for the port or at most ms (at least 1) before a polling loop checks again.
    void Idle(unsigned long ms);

private:
    void AllocateBuffers();
};

// The line defaults: 19200 bit/s (code 15), no parity, one stop bit, 8 data bits, no handshake.
void InitSerialParams(SerialParams& params);
// The n bytes (at most 4) at src as a little-endian number.
unsigned long GetValue(const BYTE* src, unsigned long n);
// A 32-bit value received in wire order, into host order in place.
void FixValue(long* p);
// The 32-bit sum of n bytes (blocks carry its low 16 bits).
unsigned long Checksum(const BYTE* p, unsigned long n);

// The program's one protocol object.
extern CCamProtocol theCamProtocol;
