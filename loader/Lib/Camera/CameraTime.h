#pragma once

#include <cstdint>
#include <ctime>

// The camera clock counts seconds since 1970-01-01 00:00:00 in local time (not UTC).
// Converts a camera clock value into the C library's time value; a negative value (the
// camera's "unknown") and a failed conversion give 0.
time_t CameraTimeToTime(long cameraTime);

// The PC's local time (from the injectable clock) as a camera clock value; -1 when it is not
// after 1970-01-01 00:00:00.
long GetCameraTimeNow();
