#pragma once
// A serial port with a scripted camera behind it, for tests and fuzz targets of the camera
// protocol: no device, no thread, no real time. What the host writes is gathered into frames
// (a control byte; a command or data block by its length field) and handed to the camera
// function, whose answer bytes the host reads next. Waits advance the installed ManualClock.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Comm/CCommException.h"
#include "Comm/CSerialPort.h"
#include "automation/Clock.h"
#include "automation/ManualClock.h"

namespace camtest {

using Bytes = std::vector<uint8_t>;

class ScriptedSerialPort : public CSerialPort {
public:
    // Gets each whole frame the host wrote; returns what the camera answers.
    using Camera = std::function<Bytes(const Bytes& frame)>;

    struct Piece {
        int64_t ms;
        Bytes bytes;
    };

    explicit ScriptedSerialPort(Camera camera = {}) : m_camera(std::move(camera)) {}

    void SetCamera(Camera camera) { m_camera = std::move(camera); }
    // Bytes the camera sends without being asked.
    void Feed(const Bytes& bytes) { m_input.insert(m_input.end(), bytes.begin(), bytes.end()); }
    std::deque<uint8_t>& Input() { return m_input; }
    // Bytes the camera sends once the clock reaches ms.
    void FeedAt(int64_t ms, const Bytes& bytes) { m_timed.push_back({ms, bytes}); }

    std::vector<Bytes> frames;      // every frame the host wrote
    std::vector<Piece> pieces;      // every write as it was started, with its clock time
    SerialParams lastParams{};
    int setParamCount = 0;
    bool failWrites = false;
    // Where set, a write raises what this raises instead (memory that ran out, say).
    std::function<void()> writeFailure;

    void Open(const std::string&) override { m_open = true; }
    void Close() override { m_open = false; }
    void Read(void* buffer, DWORD* count) override
    {
        StartReading(buffer, *count);
        *count = m_readDone ? *count : 0;
    }
    void StartReading(void* buffer, DWORD count) override
    {
        if (!m_readIdle)
            ThrowCommException(CCommException::cause_PortInUse, -1, __LINE__);
        m_readBuf = static_cast<uint8_t*>(buffer);
        m_readCount = count;
        m_readIdle = false;
        m_readDone = false;
        IsReading();
    }
    BOOL IsReading() override
    {
        if (m_readIdle)
            return 0;
        Release();
        if (m_input.size() >= m_readCount) {
            for (DWORD i = 0; i < m_readCount; ++i) {
                m_readBuf[i] = m_input.front();
                m_input.pop_front();
            }
            m_readIdle = true;
            m_readDone = true;
            return 0;
        }
        return 1;
    }
    void StopReading(BOOL) override { m_readIdle = true; }
    DWORD GetReadCount() override { return m_readDone ? m_readCount : 0; }
    void CheckReadError() override {}
    DWORD GetInQueue() override { return static_cast<DWORD>(m_input.size()); }
    void PurgeInput() override { m_input.clear(); }
    void Write(const void* buffer, DWORD* count) override { StartWriting(buffer, *count); }
    void StartWriting(const void* buffer, DWORD count) override
    {
        if (failWrites)
            ThrowCommException(CCommException::cause_NoCause, 5, __LINE__);
        if (writeFailure)
            writeFailure();
        const auto* p = static_cast<const uint8_t*>(buffer);
        pieces.push_back({zel::Clock::current().monotonicMs(), Bytes(p, p + count)});
        m_pending.insert(m_pending.end(), p, p + count);
        TakeFrames();
    }
    BOOL IsWriting() override { return 0; }
    void StopWriting(BOOL) override {}
    DWORD GetWriteCount() override { return 0; }
    void CheckWriteError() override {}
    BOOL IsOpen() override { return m_open ? 1 : 0; }
    BOOL IsHandshakeSupported(BOOL, BOOL, BOOL, char, char, BOOL) override { return 1; }
    BOOL IsDataBitsSupported(int) override { return 1; }
    BOOL IsStopBitsSupported(int) override { return 1; }
    BOOL IsParitySupported(int) override { return 1; }
    BOOL IsBaudRateSupported(int) override { return 1; }
    void SetParam(const SerialParams& params) override
    {
        lastParams = params;
        ++setParamCount;
    }
    void WaitEvent(DWORD ms) override
    {
        auto* manual = dynamic_cast<zel::ManualClock*>(&zel::Clock::current());
        if (manual == nullptr)
            return;
        int64_t step = ms < 1 ? 1 : ms;
        const int64_t now = manual->monotonicMs();
        for (const Piece& t : m_timed) {
            if (t.ms > now && t.ms - now < step)
                step = t.ms - now;
        }
        manual->advance(step);
    }

private:
    void Release()
    {
        const int64_t now = zel::Clock::current().monotonicMs();
        for (auto it = m_timed.begin(); it != m_timed.end();) {
            if (it->ms <= now) {
                m_input.insert(m_input.end(), it->bytes.begin(), it->bytes.end());
                it = m_timed.erase(it);
            } else {
                ++it;
            }
        }
    }

    void TakeFrames()
    {
        for (;;) {
            if (m_pending.empty())
                return;
            const uint8_t first = m_pending[0];
            size_t size = 1;
            if (first == 0x1B || first == 0x02 || first == 0x03) {
                if (m_pending.size() < 4)
                    return;
                size = 6 + (m_pending[2] | (m_pending[3] << 8));
                if (m_pending.size() < size)
                    return;
            }
            Bytes frame(m_pending.begin(), m_pending.begin() + static_cast<long>(size));
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(size));
            frames.push_back(frame);
            if (m_camera) {
                const Bytes answer = m_camera(frame);
                m_input.insert(m_input.end(), answer.begin(), answer.end());
            }
        }
    }

    Camera m_camera;
    std::vector<Piece> m_timed;
    std::deque<uint8_t> m_input;
    Bytes m_pending;
    bool m_open = true;
    uint8_t* m_readBuf = nullptr;
    DWORD m_readCount = 0;
    bool m_readIdle = true;
    bool m_readDone = false;
};

// Camera-side frames, built here independently of the protocol's own framing.
inline Bytes DataBlock(uint8_t first, uint8_t number, const Bytes& data, int checksumDelta = 0)
{
    Bytes b;
    b.reserve(data.size() + 6);
    b.push_back(first);
    b.push_back(number);
    b.push_back(static_cast<uint8_t>(data.size() & 0xFF));
    b.push_back(static_cast<uint8_t>(data.size() >> 8));
    b.insert(b.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t x : data)
        sum += x;
    sum = (sum + static_cast<unsigned>(checksumDelta)) & 0xFFFF;
    b.push_back(static_cast<uint8_t>(sum & 0xFF));
    b.push_back(static_cast<uint8_t>(sum >> 8));
    return b;
}

inline Bytes ValueReply(uint32_t v, int checksumDelta = 0)
{
    return DataBlock(0x03, 0, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)},
                     checksumDelta);
}

}  // namespace camtest
