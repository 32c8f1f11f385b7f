#pragma once
// The serial control's side of the maker's block protocol over one serial port: the
// wake-up, value set and get, execute with its completion byte, data both ways in numbered
// blocks, the speed command and the cancel byte. Its framing is its own (the simulated
// camera frames and parses independently).
//
// Exchanges follow the maker's rules: a block is sent up to four times while the camera
// answers NAK or DC1 or nothing within 2000 ms; "more time" (0xE1) restarts the wait; CAN
// or 0xFF from the camera ends the session. Received blocks are checked (first byte,
// number, length, checksum) and a bad one is asked for again with NAK, up to four times.
// Every wait is on the injectable clock. Failures are TresselError codes:
//   15 DC1 on every attempt, 14 NAK on every attempt, 12 no answer, 13 an unexpected byte or
//   block number, 16 a bad checksum on every attempt, 18 a value reply of the wrong length,
//   20 the camera ended the session, 8/10 the port failed, 101 more data than allowed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SerialPort.h"

namespace TRESSELLib {

class TresselLink {
public:
    static constexpr int kAttempts = 4;
    static constexpr std::int64_t kReplyMs = 2000;
    static constexpr std::int64_t kWakeMs = 1000;
    static constexpr std::int64_t kCompletionMs = 16000;

    explicit TresselLink(std::unique_ptr<zel::serial::SerialPort> port);
    ~TresselLink();

    zel::serial::SerialPort& Port() { return *m_port; }

    // Sends the wake-up byte; ReadWakeAnswer reads the camera's first answer within
    // kWakeMs: the byte, or -1.
    void SendWake();
    int ReadWakeAnswer();
    // Class 0: sets a value item; the speed command goes with "S".
    void SetValue(std::uint8_t code, std::uint32_t value);
    void SetSpeedCode(int cameraSpeedCode);
    // Class 1: the value of an item.
    std::uint32_t GetValue(std::uint8_t code);
    // Class 2: runs a command and waits for its completion (ENQ).
    void Execute(std::uint8_t code, std::uint8_t argument = 0);
    // Class 4: the data of a transfer from the camera (at most maxBytes, else 101).
    // progress(doneBytes) after each block.
    std::vector<std::uint8_t> ReceiveData(std::uint8_t code, std::size_t maxBytes,
                                          const std::function<void(std::size_t)>& progress = {});
    // The same as text: the bytes up to the first NUL.
    std::string ReceiveText(std::uint8_t code);
    // Class 3: data to the camera (a command block with the first 2046 bytes, then blocks).
    void SendData(std::uint8_t code, const std::vector<std::uint8_t>& data);
    // CAN, answered by ACK; errors ignored.
    void Cancel();

    // The bytes of a command block (class, code, value bytes), for tests and the fuzz target.
    static std::vector<std::uint8_t> CommandBlock(std::uint8_t cls, std::uint8_t code, const std::uint8_t* value,
                                                  std::size_t size, char marker = 'C');
    static std::vector<std::uint8_t> DataBlock(bool last, std::uint8_t number, const std::uint8_t* data,
                                               std::size_t size);

    // What a received block's header and body say: for the value and data readers and the
    // fuzz target. Returns 0 when fine, else the failure code.
    struct BlockView {
        std::uint8_t first = 0;
        std::uint8_t number = 0;
        std::size_t length = 0;
    };
    static int CheckBlock(const std::uint8_t* block, std::size_t size, std::uint8_t expectNumber, BlockView& view);

private:
    // Sends m_send until the camera answers `expect` (ACK or NAK); the failure code when the
    // attempts are used up.
    void SendAndWait(std::uint8_t expect, std::int64_t timeoutMs);
    // Sends m_send until a block begins (STX/ETX): that byte.
    std::uint8_t SendAndAwaitBlock();
    // Reads one answer byte for the current attempt: the byte, or -1 when the time ran out.
    int AwaitByte(std::int64_t timeoutMs, const std::uint8_t* wanted, std::size_t wantedCount);
    // Reads the rest of a block whose first byte came; returns 0 or a failure code.
    int ReadBlockRest(std::uint8_t first, std::uint8_t expectNumber, std::size_t maxLength,
                      std::vector<std::uint8_t>& data, bool& last);
    void WaitForCompletion();
    void SendControl(std::uint8_t b);
    void Write(const std::vector<std::uint8_t>& bytes);

    std::unique_ptr<zel::serial::SerialPort> m_port;
    std::vector<std::uint8_t> m_send;
    std::vector<std::uint8_t> m_block;
};

}  // namespace TRESSELLib
