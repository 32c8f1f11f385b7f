#pragma once

#include <cstdint>

// What the shooting command reads of the camera before the shooting dialog opens, in this
// order: the session's model index, resolution, flash mode, macro mode, preview time-out,
// pictures that still fit, and the memory state.
struct CameraStateRecord {
    int32_t modelIndex = 0;
    int32_t resolution = 0;
    int32_t flashMode = 0;
    int32_t macroMode = 0;
    int32_t previewTimeout = 0;
    int32_t freeCount = 0;
    int32_t memoryState = 0;
};
