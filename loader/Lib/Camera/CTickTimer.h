#pragma once

#include <cstdint>

// The millisecond tick count of the camera link: the injectable clock's steady counter, cut
// to 32 bits as the system's tick count is (it wraps after about 49.7 days).
uint32_t CamTickCount();

// A stopwatch over the tick count. Elapsed is computed in unsigned 32-bit arithmetic, so a
// wrap of the tick count between Restart and Elapsed is harmless.
class CTickTimer {
public:
    CTickTimer() { Restart(); }
    virtual ~CTickTimer() = default;
    virtual void Restart();
    virtual uint32_t Elapsed();

    uint32_t m_start = 0;
};
