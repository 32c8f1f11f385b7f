#pragma once

#include <cstdint>
#include <string>

#include "Comm/SerialParams.h"

using DWORD = uint32_t;
using BOOL = int;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// One serial port as the camera protocol drives it: per direction one transfer at a time,
// started and then polled until it completes (IsReading / IsWriting never block). Every
// failure is a CCommException thrown by pointer. The owner deletes the port through this
// interface.
class CSerialPort {
public:
    virtual ~CSerialPort() = default;

    virtual void Open(const std::string& name) = 0;
    virtual void Close() = 0;
    virtual void Read(void* buffer, DWORD* count) = 0;
    virtual void StartReading(void* buffer, DWORD count) = 0;
    virtual BOOL IsReading() = 0;
    virtual void StopReading(BOOL rethrow) = 0;
    virtual DWORD GetReadCount() = 0;
    virtual void CheckReadError() = 0;
    virtual DWORD GetInQueue() = 0;
    virtual void PurgeInput() = 0;
    virtual void Write(const void* buffer, DWORD* count) = 0;
    virtual void StartWriting(const void* buffer, DWORD count) = 0;
    virtual BOOL IsWriting() = 0;
    virtual void StopWriting(BOOL rethrow) = 0;
    virtual DWORD GetWriteCount() = 0;
    virtual void CheckWriteError() = 0;
    virtual BOOL IsOpen() = 0;
    virtual BOOL IsHandshakeSupported(BOOL dtrDsr, BOOL xonXoffIn, BOOL xonXoffOut, char xonChar, char xoffChar,
                                      BOOL rtsCts) = 0;
    virtual BOOL IsDataBitsSupported(int code) = 0;
    virtual BOOL IsStopBitsSupported(int code) = 0;
    virtual BOOL IsParitySupported(int code) = 0;
    virtual BOOL IsBaudRateSupported(int code) = 0;
    virtual void SetParam(const SerialParams& params) = 0;

    // Waits for something a polling caller may be waiting for: input for a pending read, or
    // at most ms on the injectable clock. Under the system clock it waits on the port or 1 ms,
    // whichever comes first, so polling loops never spin; under a zel::ManualClock a quiet
    // line (no input within the port's real grace) moves the clock on by ms at once.
    virtual void WaitEvent(DWORD ms);
};

// Port helpers.
// The highest port number the automatic search tries (8).
uint16_t GetMaxPortNumber();
// "COM<n>".
std::string MakePortName(uint16_t n);
// A new CSerialPortWin32, owned by the caller.
CSerialPort* CreateSerialPort();
// Bit/s of a baud-rate code 1-25 (0 for any other code).
DWORD GetBaudRate(int code);
