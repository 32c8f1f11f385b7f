#pragma once

#include <cstdint>

// The model index (1-8) of a camera's four-character type code; 0 for a code the table does
// not know, for four blanks and for a text shorter than four characters.
int16_t LookupCameraModel(const char* type);

#include <string>

// What the model table says of a model index 0-8 (any other index: as index 0).
// 1 when the camera has an LCD brightness setting / a compression setting.
int ModelHasLcdBrightness(int model);
int ModelHasCompression(int model);
// The frame of a resolution mode: 1 standard, 2 and 3 high; any other mode leaves width and
// height as they are.
void GetModelFrameSize(int model, int mode, long* width, long* height);
// The expected largest picture of a mode 1-3 in bytes (any other mode leaves *limit), then
// capped by freeMemory for a model with the cap flag, or freeMemory itself for one without.
void GetModelSizeLimit(int model, int mode, long freeMemory, long* limit);
// True when the maker text contains "KORVATH" (exact case).
bool IsSupportedMaker(const std::string& maker);

// The baud-rate code of the profile's speed setting 1-6 (9600 .. 230400 bit/s); 0 otherwise.
int BaudFromSpeedSetting(int speed);
// The camera's speed code of a baud-rate code; *baudCode becomes the code the camera knows
// (15 and 16 give 15 and speed code 2; 17, 19, 20, 22 give 3, 4, 5, 6; anything else 13, 1).
int CameraSpeedCode(int* baudCode);
