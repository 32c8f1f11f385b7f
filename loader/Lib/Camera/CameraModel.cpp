/*
 * Answers questions about camera models from two fixed tables that share one index.
 * LookupCameraModel turns a type code into an index 0-8, and the model functions read the row at
 * that index. Row 0 serves unknown cameras, so a bad index lands there and does not fail. The
 * speed functions use no model: one maps a profile setting to a baud-rate code, the other maps
 * that to the camera's speed code.
 */
#include "Camera/CameraModel.h"

#include <cstring>

namespace {
// Type codes of the supported models by index; entry 0 (four blanks) stands for "none".
const char* const kTypeCodes[9] = {"    ", "WQ1 ", "WQ4A", "WQ6B", "WQ7C",
                                   "WQ8D", "WQ9E", "YMKA", "YMKB"};

struct ModelRow {
    int lcdBrightness;
    int compression;
    long w1, h1, w2, h2;
    long limit1, limit2, limit3;
    int cap;
};
// Rows must stay in the order of kTypeCodes. The limits count units of 1024 bytes: model 8 in mode
// 3 gives 952 * 1024 = 974848.
const ModelRow kModels[9] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0, 0, 320, 240, 640, 480, 20, 60, 0, 1},
    {1, 0, 320, 240, 640, 480, 21, 84, 0, 1},
    {1, 0, 512, 384, 1024, 768, 48, 192, 0, 1},
    {1, 1, 320, 240, 640, 480, 24, 96, 0, 1},
    {0, 1, 320, 240, 640, 480, 24, 96, 0, 1},
    {1, 1, 640, 480, 1024, 768, 67, 200, 0, 0},
    {1, 1, 640, 480, 1024, 768, 82, 192, 576, 1},
    {1, 1, 640, 512, 1280, 1024, 82, 320, 952, 1},
};

const ModelRow& Row(int model) { return kModels[model >= 0 && model <= 8 ? model : 0]; }
}  // namespace

int ModelHasLcdBrightness(int model) { return Row(model).lcdBrightness; }

int ModelHasCompression(int model) { return Row(model).compression; }

void GetModelFrameSize(int model, int mode, long* width, long* height)
{
    const ModelRow& r = Row(model);
    if (mode == 1) {
        *width = r.w1;
        *height = r.h1;
    } else if (mode == 2 || mode == 3) {
        *width = r.w2;
        *height = r.h2;
    }
}

void GetModelSizeLimit(int model, int mode, long freeMemory, long* limit)
{
    const ModelRow& r = Row(model);
    if (mode == 1)
        *limit = r.limit1 * 1024;
    else if (mode == 2)
        *limit = r.limit2 * 1024;
    else if (mode == 3)
        *limit = r.limit3 * 1024;
    // For any other mode the incoming *limit takes part in this comparison, so the caller must
    // have set it.
    if (r.cap)
        *limit = *limit < freeMemory ? *limit : freeMemory;
    else
        *limit = freeMemory;
}

bool IsSupportedMaker(const std::string& maker) { return maker.find("KORVATH") != std::string::npos; }

int BaudFromSpeedSetting(int speed)
{
    static const int codes[] = {13, 15, 17, 19, 20, 22};
    return speed >= 1 && speed <= 6 ? codes[speed - 1] : 0;
}

int CameraSpeedCode(int* baudCode)
{
    switch (*baudCode) {
    case 15:
    case 16: *baudCode = 15; return 2;
    case 17: return 3;
    case 19: return 4;
    case 20: return 5;
    case 22: return 6;
    default: *baudCode = 13; return 1;
    }
}

int16_t LookupCameraModel(const char* type)
{
    if (!type)
        return 0;
    for (int16_t i = 0; i < 9; ++i) {
        // Just four characters count, so longer text still matches, but "WQ1" without its trailing
        // blank does not.
        if (std::strncmp(kTypeCodes[i], type, 4) == 0)
            return i;
    }
    return 0;
}
