#pragma once

#include <cstdint>

// The five profile values of the picture loader, in their stored order. Read at start-up
// (defaults 0, 0, 0, 3, 0) and written as a whole when the preferences are confirmed; values
// reach their readers unchanged, without a range check.
struct ProfileSettings {
    int32_t action;     // "Camera"/"ACTION": 1 open each picture taken at once
    int32_t preview;    // "Camera"/"PREVIEW": non-zero keeps the live preview running
    int32_t port;       // "Camera"/"PORT": 0 search COM1..COM8, 1..8 that port
    int32_t speed;      // "Camera"/"SPEED": 1..6 = 9600..230400 bit/s
    int32_t makeThumb;  // "File"/"MAKE_THUMB": 0 make missing embedded thumbnails
};
