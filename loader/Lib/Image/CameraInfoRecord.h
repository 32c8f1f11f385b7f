#pragma once

#include <cstdint>

// What the camera tells about itself, as the picture-information block uses it (168 bytes).
// The texts are zero-terminated unless they fill their field.
struct CameraInfoRecord {
    int32_t resolution;
    int32_t protectDefault;
    char type[64];
    char serial[32];
    char version[32];
    char id[32];
};
static_assert(sizeof(CameraInfoRecord) == 168, "camera-info record is 168 bytes");

// The record used when a picture gets a block and no camera is involved: resolution 0,
// protect 0, type "KOR", serial "#00000001#", version "v1" and the default camera ID (21
// bytes of code page 932, stored as they stand).
void MakeDefaultCameraInfo(CameraInfoRecord* out);
