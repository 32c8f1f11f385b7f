#include "automation/Clock.h"

#include <cmath>
#include "Camera/CameraTime.h"

time_t CameraTimeToTime(long cameraTime)
{
    if (cameraTime < 0)
        return 0;
    // The value counts local seconds: split it as a calendar date without any zone shift,
    // then let the C library read that date as local time.
    time_t asUtc = static_cast<time_t>(cameraTime);
    struct tm parts {};
    if (!gmtime_r(&asUtc, &parts))
        return 0;
    parts.tm_isdst = -1;
    time_t result = mktime(&parts);
    return result == static_cast<time_t>(-1) ? 0 : result;
}

long GetCameraTimeNow()
{
    // The clock's date counts local days since 1899-12-30; 1970-01-01 is day 25569.
    const double days = zel::Clock::current().now() - 25569.0;
    if (!std::isfinite(days))
        return -1;
    const double seconds = std::trunc(days * 86400.0 + (days >= 0 ? 1e-6 : -1e-6));
    if (seconds <= 0 || seconds > 2147483647.0)
        return -1;
    return static_cast<long>(seconds);
}
