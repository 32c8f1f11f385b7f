/*
 * Supplies the built-in choice lists and value ranges for two kinds of camera, USB and serial. The
 * lists are constant tables of value and text pairs, and a null text ends a table. Each of the two
 * builder functions fills one CameraParameterDefaults, where lists and listRanges are parallel:
 * position n in one belongs to position n in the other. Both builders use the same order, from
 * program mode to digital zoom steps, so an entry added or moved in one array has to be added or
 * moved in the other.
 */
#include "camera/CameraParameters.h"

#include "camera/KnownCameras.h"

namespace dravik {
namespace {

// Zero is a real choice here ("Auto"), so code walking a table has to stop at the null text and
// not at the value 0.
const ValueText kProgramMode[] = {
    {0, "Auto"},
    {1, "Manual"},
    {2, "Aperture Priority"},
    {3, "Shutter priority"},
    {0, nullptr}};
// The values are codes and not film speeds: 3 stands beside "400". They run from 0 to 4, which is
// the range UsbCameraDefaults gives at the same position; the serial list below ends at 3 and has
// its own range.
const ValueText kUsbIso[] = {
    {0, "Auto"},
    {1, "100"},
    {2, "200"},
    {3, "400"},
    {4, "800"},
    {0, nullptr}};
const ValueText kSerialIso[] = {
    {0, "Auto"},
    {1, "100"},
    {2, "200"},
    {3, "400"},
    {0, nullptr}};
const ValueText kUsbFlash[] = {
    {0, "Auto"},
    {1, "On"},
    {2, "Off"},
    {3, "Red Eye Reduction"},
    {4, "Slow Sync"},
    {0, nullptr}};
const ValueText kSerialFlash[] = {
    {0, "Auto"},
    {1, "On"},
    {2, "Off"},
    {3, "Red Eye Reduction"},
    {4, "Slow Sync."},
    {0, nullptr}};
const ValueText kUsbWhiteBalance[] = {
    {0, "Auto"},
    {1, "Daylight"},
    {2, "Fluorescent Light"},
    {3, "Tungsten Lamp"},
    {255, "Cloudy"},
    {0, nullptr}};
// The values jump from 3 to 225 and 255, so a value must be looked up by comparing and cannot
// serve as an index into the table.
const ValueText kSerialWhiteBalance[] = {
    {0, "Auto"},
    {1, "Daylight"},
    {2, "Fluorescent Light"},
    {3, "Tungsten Lamp"},
    {225, "Preset"},
    {255, "Cloudy"},
    {0, nullptr}};
const ValueText kUsbMetering[] = {
    {3, "Spot mode"},
    {5, "Pattern"},
    {0, nullptr}};
const ValueText kSerialMetering[] = {
    {2, "Center weighted average"},
    {3, "Spot mode"},
    {5, "Multi mode"},
    {0, nullptr}};
// Times are whole microseconds with the fraction cut off: 1/800 s is 1250, and 1/60 s is 16666.67,
// stored as 16666. A computed time has to be cut the same way to match a row exactly. Zero means
// that no time is set.
const ValueText kExposureTime[] = {
    {0, "Not Set"},
    {1250, "1/800\""},
    {1538, "1/650\""},
    {2000, "1/500\""},
    {2500, "1/400\""},
    {3125, "1/320\""},
    {4000, "1/250\""},
    {5000, "1/200\""},
    {6250, "1/160\""},
    {8000, "1/125\""},
    {10000, "1/100\""},
    {12500, "1/80\""},
    {16666, "1/60\""},
    {20000, "1/50\""},
    {25000, "1/40\""},
    {33333, "1/30\""},
    {40000, "1/25\""},
    {50000, "1/20\""},
    {66666, "1/15\""},
    {76923, "1/13\""},
    {100000, "1/10\""},
    {125000, "1/8\""},
    {166666, "1/6\""},
    {200000, "1/5\""},
    {250000, "1/4\""},
    {333333, "1/3\""},
    {400000, "1/2.5\""},
    {500000, "1/2\""},
    {625000, "1/1.6\""},
    {769230, "1/1.3\""},
    {1000000, "1\""},
    {2000000, "2\""},
    {5000000, "5\""},
    {10000000, "10\""},
    {13000000, "13\""},
    {16000000, "16\""},
    {0, nullptr}};
// Values are the aperture number times ten, so 28 is 2.8. Texts below 10 start with a blank, which
// gives every text four characters.
const ValueText kUsbAperture[] = {
    {18, " 1.8"},
    {20, " 2.0"},
    {23, " 2.3"},
    {26, " 2.6"},
    {28, " 2.8"},
    {32, " 3.2"},
    {36, " 3.6"},
    {40, " 4.0"},
    {45, " 4.5"},
    {50, " 5.0"},
    {56, " 5.6"},
    {63, " 6.3"},
    {70, " 7.0"},
    {80, " 8.0"},
    {90, " 9.0"},
    {100, "10.0"},
    {110, "11.0"},
    {0, nullptr}};
const ValueText kSerialAperture[] = {
    {28, " 2.8"},
    {32, " 3.2"},
    {36, " 3.6"},
    {40, " 4.0"},
    {45, " 4.5"},
    {50, " 5.0"},
    {56, " 5.6"},
    {63, " 6.3"},
    {70, " 7.0"},
    {80, " 8.0"},
    {90, " 9.0"},
    {100, "10.0"},
    {110, "11.0"},
    {0, nullptr}};
// Values are tenths, with thirds rounded: 3, 7 and 10 stand for 0.3, 0.7 and 1.0. Zero is a real
// entry in the middle of the table, so only the null text marks the end. Texts without a minus
// sign carry a blank in its place.
const ValueText kUsbBias[] = {
    {-20, "-2.0"},
    {-17, "-1.7"},
    {-13, "-1.3"},
    {-10, "-1.0"},
    {-7, "-0.7"},
    {-3, "-0.3"},
    {0, " 0.0"},
    {3, " 0.3"},
    {7, " 0.7"},
    {10, " 1.0"},
    {13, " 1.3"},
    {17, " 1.7"},
    {20, " 2.0"},
    {0, nullptr}};
// Adds the half steps (5 and 15, with their negatives) to the thirds of the USB list.
const ValueText kSerialBias[] = {
    {-20, "-2.0"},
    {-17, "-1.7"},
    {-15, "-1.5"},
    {-13, "-1.3"},
    {-10, "-1.0"},
    {-7, "-0.7"},
    {-5, "-0.5"},
    {-3, "-0.3"},
    {0, " 0.0"},
    {3, " 0.3"},
    {5, " 0.5"},
    {7, " 0.7"},
    {10, " 1.0"},
    {13, " 1.3"},
    {15, " 1.5"},
    {17, " 1.7"},
    {20, " 2.0"},
    {0, nullptr}};
// Neither column is a unique key. The value 13 stands beside both 2272x1704 and 2288x1712, 38
// beside three TIFF sizes, and "1600x1200 TIFF" appears with 36 and with 32. A search from the top
// that stops at the first 13 gives 2272x1704, so the order of the rows matters.
const ValueText kUsbResolution[] = {
    {1, "640x480 JPEG N"},
    {4, "640x480 JPEG H"},
    {5, "1024x768 JPEG N"},
    {6, "1024x768 JPEG H"},
    {7, "1280x960 JPEG N"},
    {8, "1280x960 JPEG H"},
    {11, "1368x1024 JPEG N"},
    {12, "1368x1024 JPEG H"},
    {9, "1600x1200 JPEG N"},
    {10, "1600x1200 JPEG H"},
    {2, "2048x1536 JPEG N"},
    {3, "2048x1536 JPEG H"},
    {13, "2272x1704 JPEG N"},
    {14, "2272x1704 JPEG H"},
    {13, "2288x1712 JPEG N"},
    {14, "2288x1712 JPEG H"},
    {15, "2288x1520 JPEG N"},
    {16, "2288x1520 JPEG H"},
    {15, "2560x1920 JPEG N"},
    {16, "2560x1920 JPEG H"},
    {17, "2816x2112 JPEG N"},
    {18, "2816x2112 JPEG H"},
    {19, "3200x2400 JPEG N"},
    {20, "3200x2400 JPEG H"},
    {33, "640x480 TIFF"},
    {34, "1024x768 TIFF"},
    {35, "1280x960 TIFF"},
    {38, "1368x1024 TIFF"},
    {36, "1600x1200 TIFF"},
    {37, "2048x1536 TIFF"},
    {38, "2272x1704 TIFF"},
    {38, "2288x1712 TIFF"},
    {39, "2288x1520 TIFF"},
    {32, "1600x1200 TIFF"},
    {33, "2048x1536 TIFF"},
    {34, "2272x1704 TIFF"},
    {0, nullptr}};
// Each value occurs once here, but the meanings differ from the USB list: 17 is a 640x480 picture
// here and a 2816x2112 one there. The two tables cannot stand in for each other.
const ValueText kSerialResolution[] = {
    {2, "2048x1536 HQ"},
    {3, "2048x1536 XHQ"},
    {1, "640x480 Normal SQ2"},
    {4, "640x480 High SQ2"},
    {5, "1024x768 Normal SQ2"},
    {6, "1024x768 High SQ2"},
    {7, "1280x960 Normal SQ1"},
    {8, "1280x960 High SQ1"},
    {9, "1600x1200 Normal SQ1"},
    {10, "1600x1200 High SQ1"},
    {33, "640x480 TIFF"},
    {34, "1024x768 TIFF"},
    {35, "1280x960 TIFF"},
    {36, "1600x1200 TIFF"},
    {37, "2048x1536 TIFF"},
    {17, "640x480 Economy"},
    {18, "640x480 Standard"},
    {0, nullptr}};
// Rows are ordered by zoom factor and not by value, and 520 and 1032 each appear with two factors
// (520 with x1.1 and x1.5).
const ValueText kBrannocZoom[] = {
    {0, "Off"},
    {520, "x1.1"},
    {776, "x1.26"},
    {1032, "x1.45"},
    {520, "x1.5"},
    {1288, "x1.71"},
    {8, "x2.0"},
    {1544, "x2.10"},
    {1032, "x2.5"},
    {1800, "x2.70"},
    {0, nullptr}};
const ValueText kUsbZoom[] = {
    {0, "Off"},
    {520, "x1.5"},
    {8, "x2.0"},
    {1032, "x2.5"},
    {0, nullptr}};
const ValueText kSerialZoom[] = {
    {0, "Off"},
    {520, "x1.6"},
    {776, "x2.0"},
    {1032, "x2.5"},
    {8, "On (x2.0)"},
    {0, nullptr}};

}  // namespace

// Built-in ranges and lists; the optical zoom comes from the known-camera table.
CameraParameterDefaults UsbCameraDefaults(const std::string& cameraId) {
    CameraParameterDefaults d;
    d.focus = CValueRange(1, 240);
    // An id missing from the known-camera table gives the range -1 to -1, the same as a row that
    // carries no zoom figures.
    d.opticalZoom = FindKnownZoomRange(CameraClass::Usb, cameraId);
    d.lcdBrightness = CValueRange(1, 7);
    // The order of this list is fixed by listRanges below. Only the last place depends on the
    // camera: the id "BrannocRS", matched exactly, gets the longer zoom table.
    d.lists = {kProgramMode, kUsbIso,  kUsbFlash, kUsbWhiteBalance, kUsbMetering, kExposureTime,
               kUsbAperture, kUsbBias, kUsbResolution, cameraId == "BrannocRS" ? kBrannocZoom : kUsbZoom};
    // Read these by position against the lists: ISO 0 to 4, flash 0 to 4, metering 3 to 5,
    // resolution 1 to 39. The resolution range spans the lowest and highest values in its table,
    // so a new row outside it needs a wider range as well.
    d.listRanges = {CValueRange(0, 0), CValueRange(0, 4), CValueRange(0, 4), CValueRange(0, 3),
                    CValueRange(3, 5), CValueRange(0, 0), CValueRange(0, 0), CValueRange(0, 0),
                    CValueRange(1, 39), CValueRange(0, 0)};
    return d;
}

CameraParameterDefaults SerialCameraDefaults(const std::string& cameraId) {
    CameraParameterDefaults d;
    d.focus = CValueRange(1, 120);
    // The class selects the other known-camera table, so a USB camera's id finds nothing here and
    // gives -1 to -1.
    d.opticalZoom = FindKnownZoomRange(CameraClass::Serial, cameraId);
    d.lcdBrightness = CValueRange(1, 7);
    d.lists = {kProgramMode,    kSerialIso,  kSerialFlash,      kSerialWhiteBalance, kSerialMetering,
               kExposureTime,   kSerialAperture, kSerialBias, kSerialResolution, kSerialZoom};
    // Same ten positions as the lists above. ISO stops at 3 and resolution at 37, the highest
    // values in the serial tables.
    d.listRanges = {CValueRange(0, 0), CValueRange(0, 3), CValueRange(0, 0), CValueRange(0, 0),
                    CValueRange(0, 0), CValueRange(0, 0), CValueRange(0, 0), CValueRange(0, 0),
                    CValueRange(1, 37), CValueRange(0, 0)};
    return d;
}

}  // namespace dravik
