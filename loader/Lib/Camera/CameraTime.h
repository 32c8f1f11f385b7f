#pragma once

#include <cstdint>
#include <ctime>

// The camera clock counts seconds since 1970-01-01 00:00:00 in local time (not UTC).
// Converts a camera clock value into the C library's time value; a negative value (the
// camera's "unknown") and a failed conversion give 0.
time_t CameraTimeToTime(long cameraTime);
