#pragma once

#include <cstdint>
#include <string>

#include "Camera/CTickTimer.h"
#include "Comm/CSerialPort.h"
#include "Comm/SerialParams.h"

class CComFile;
class CMemoryFile;

// The camera's memory-information record, 88 bytes as the camera sends it.
struct CamMemoryInfo {
    int32_t value0;
    char text1[32];
    char text2[32];
    int32_t value1;
    int32_t value2;
    uint8_t reserved[12];
};
static_assert(sizeof(CamMemoryInfo) == 88, "the camera's record layout");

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
    // The most bytes one transfer from the camera may bring (a picture of these cameras is a
    // small fraction of it): a larger announced size is refused before anything is allocated,
    // and a transfer that goes on past it is abandoned (TransferLimit).
    static constexpr long kMaxTransferSize = 64L * 1024 * 1024;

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

    // ---- The command set (CCamProtocolCommands.cpp). Class 0 sets take one value, class 1
    // gets return one, class 2 executes wait for ACK and then for the completion code ENQ. ----
    // The speed command (class 0, code 0x11, sent with "S" in place of "C"); a refusal is code 2.
    virtual void Set_COM_SPEED(short speedCode, short extra);
    virtual void Set_COMPRESSION(long value);  // a refusal is ignored
    virtual long Get_COMPRESSION();            // a refusal gives 0
    virtual void Set_RES(long value);
    virtual long Get_RES();
    virtual void Set_TIME(long value);
    virtual long Get_TIME();
    virtual void Set_EXPOSURE(long value);
    virtual long Get_EXPOSURE();
    virtual void Set_PIC_NUM(long value);
    virtual void Set_COLOR_MODE(long value);
    virtual long Get_COLOR_MODE();
    virtual void Set_FLASH_MODE(long value);
    virtual long Get_FLASH_MODE();
    virtual long Get_PICTURE_COUNT();
    virtual long Get_PICTURE_REMAIN_COUNT();
    virtual long Get_PICTURE_SIZE();
    virtual long Get_PICTURE_THUMBNAIL_SIZE();
    // The addressed picture / its thumbnail into stream (sized first); code 23 when the camera
    // reports a size below 1, code 14 (cause_InvalidLength) when it reports more than
    // kMaxTransferSize or than the capacity of the memory record read in this session, both
    // before the stream is touched or anything is asked for. Returns the bytes received.
    virtual unsigned long Get_PICTURE_BUFFER(CMemoryFile& stream);
    virtual unsigned long Get_THUMB_BUFFER(CMemoryFile& stream);
    // 0 empty, 1 down, 2 exhausted; levels 0: 4 (below 51) or 7; levels 1: 3 to 7 in steps.
    virtual long Get_BATTERY_STATUS(long levels);
    virtual long Get_READY();
    virtual void Set_ID(const std::string& id);  // an empty text sends nothing
    virtual void Get_ID(std::string& id);
    virtual void Set_ATTACHED_POWER_DOWN(long value);
    virtual long Get_ATTACHED_POWER_DOWN();
    virtual void Set_FIELD_POWER_DOWN(long value);
    virtual long Get_FIELD_POWER_DOWN();
    virtual void Get_Version(std::string& version);
    virtual void Get_TYPE(std::string& type);
    virtual long Get_PIC_FREEMEM();
    virtual void Set_SELF_TIMER_LIGHT(long value);
    virtual long Get_PIC_PROTECT_MODE();
    virtual void Get_MAKER(std::string& maker);
    virtual void Set_LAST_SETTING(long value);
    virtual long Get_LAST_SETTING();
    virtual void Execute_ERASE_LAST();
    virtual void Execute_ERASE_ALL();
    virtual void Execute_TAKE_PIC();
    virtual void Execute_HOST_POWER_OFF();
    virtual void Execute_ERASE_SELECT();
    virtual void Execute_PROTECT_PICTURE(long protect);
    virtual void Execute_TAKE_PREVIEW();
    virtual void Execute_TAKE_PREVIEW_SEND();  // waits for ACK only
    virtual void Execute_TAKE_PREVIEW_WAIT();  // sends nothing; waits for ENQ
    virtual void Set_FOCUS_MODE(long value);
    virtual long Get_FOCUS_MODE();
    virtual void Set_LCD_MODE(long value);
    virtual long Get_LCD_MODE();
    virtual void Set_LCD_BRIGHTNESS(long value);
    virtual long Get_LCD_BRIGHTNESS();
    virtual void Set_LCD_CONTRAST(long value);
    virtual long Get_LCD_CONTRAST();
    virtual void Set_LCD_POWER_DOWN(long value);
    virtual long Get_LCD_POWER_DOWN();
    virtual void Set_LCD_PIC_NUM(long value);
    virtual long Get_LCD_PIC_NUM();
    virtual void Set_LCD_DATE_FORMAT(long value);
    virtual long Get_LCD_DATE_FORMAT();
    virtual void Set_LCD_LANGUAGE(long value);
    virtual long Get_LCD_LANGUAGE();
    virtual void Set_LCD_VIEW_POWER_DOWN(long value);
    virtual long Get_LCD_VIEW_POWER_DOWN();
    virtual long Get_LCD_SELECT_COUNT();
    virtual void Get_LCD_SELECT_PICTURES(long count, int32_t* list);  // waits for ACK only
    virtual void Execute_CONTROL_LCD(long argument);
    // Records of 32-bit values, zeroed first, converted from wire order; refused: replacements.
    virtual void Get_FUCTION_AVAILABLE(int32_t* record);  // 5 values; refused 1, 0, 0, 0, 5
    virtual void Get_CURRENT_SETTING(int32_t* record);    // 7 values; refused all 0
    virtual void Get_PICTURE_INFO(int32_t* record);       // 6 values; refused 0, 0, 0, 0, 0, -1
    virtual void Set_DIAG_LONG(long value);
    virtual long Get_DIAG_LONG();
    virtual void Set_DOWNLOAD_FIRMWARE(CComFile& stream);  // the whole stream under class 3, code 0x1D
    virtual void Execute_WRITE_LOAD_FILE(BOOL quick);
    virtual void Set_MEMORY_SELECT(long value);
    virtual long Get_MEMORY_SELECT();  // a refusal gives 1
    virtual void Set_MEMORY_FORMAT(long value);
    virtual long Get_MEMORY_STATUS();  // a refusal gives 0xFFFF
    // Refused: values 0, texts empty. An answered record's capacity (value1, bytes) bounds
    // the downloads of the rest of the session.
    virtual void Get_MEMORY_INFO(CamMemoryInfo* info);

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
    // The most bytes a transfer from the camera may bring now: kMaxTransferSize, or the
    // memory record's capacity when this session read a smaller one.
    long TransferLimit() const;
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
    // The camera memory's capacity in bytes from the memory record read in this session; 0
    // while none was read (a new session and the end of one forget it).
    long memoryCapacity = 0;

protected:
    // Waits for the port or at most ms (at least 1) before a polling loop checks again.
    void Idle(unsigned long ms);

private:
    void AllocateBuffers();
    void SetItem(BYTE code, long value);
    long GetItem(BYTE code);
    void Execute(BYTE code, long argument);
    void ReceiveText(BYTE code, std::string& text);
    // Receives a record into room bytes (zeroed first); false when the camera refused it.
    bool ReceiveRecord(BYTE code, void* record, unsigned long room);
};

// The line defaults: 19200 bit/s (code 15), no parity, one stop bit, 8 data bits, no handshake.
void InitSerialParams(SerialParams& params);
// The n bytes (at most 4) at src as a little-endian number.
unsigned long GetValue(const BYTE* src, unsigned long n);
// A 32-bit value received in wire order, into host order in place.
void FixValue(int32_t* p);
// The 32-bit sum of n bytes (blocks carry its low 16 bits).
unsigned long Checksum(const BYTE* p, unsigned long n);

// The program's one protocol object.
extern CCamProtocol theCamProtocol;
