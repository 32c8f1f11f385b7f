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
