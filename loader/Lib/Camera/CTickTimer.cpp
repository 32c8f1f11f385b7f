/*
 * Measures elapsed milliseconds on the current injectable clock, so a manual clock can drive
 * timeouts.
 */
#include "Camera/CTickTimer.h"

#include "automation/Clock.h"

uint32_t CamTickCount() { return static_cast<uint32_t>(zel::Clock::current().monotonicMs()); }

void CTickTimer::Restart() { m_start = CamTickCount(); }

uint32_t CTickTimer::Elapsed() { return CamTickCount() - m_start; }
