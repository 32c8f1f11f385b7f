/*
 * Supplies expected text and number pairs: own tables for Gorwin, Alvane and Ulvane, and further
 * tables that bear no model's name. A table is an ordered vector, so comparing two of them with ==
 * covers row count, order, spelling and number together. Tables with equal rows are still written
 * out in full, so a change to one leaves the others as they were.
 */
#pragma once
// The option lists as the models' descriptions give them, row for row and byte for byte,
// written out here independently of the module's own tables.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korv33test {

using Rows = std::vector<std::pair<std::string, std::int32_t>>;

// The F-number times 10, so f3.7 is 37. Here f3.5 is 35, unlike the 36 in Rostane's and Tamric's
// lists.
inline const Rows kGorwinApertures = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f3.7", 37}, {"f4", 40}, {"f4.5", 45}, {"f5", 50}, {"f5.6", 56},
    {"f6.3", 63}, {"f7", 70}, {"f8", 80},
};
// The numbers are codes, not speeds: 50 comes second but carries 4.
inline const Rows kGorwinISOs = {
    {"Auto", 0}, {"50", 4}, {"100", 1}, {"200", 2}, {"400", 3},
};
// Microseconds. Part seconds have the mark in place of the point, so 3"2 is 3.2 s or 3200000.
// Fractions are cut, not rounded up: 1,000,000 / 650 = 1538.46 gives 1538.
inline const Rows kGorwinShutters = {
    {"32\"", 32000000}, {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000},
    {"6\"", 6000000}, {"5\"", 5000000}, {"4\"", 4000000}, {"3\"2", 3200000}, {"2\"5", 2500000},
    {"2\"", 2000000}, {"1\"6", 1600000}, {"1\"3", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230},
    {"1/1.6", 625000}, {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000},
    {"1/6", 166666}, {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000},
    {"1/25", 40000}, {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500},
    {"1/100", 10000}, {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125},
    {"1/400", 2500}, {"1/500", 2000}, {"1/650", 1538}, {"1/800", 1250}, {"1/1000", 1000},
};
// There is no plain "Fluorescent" row here, so code 2 does not occur, and 6 stands before 5.
inline const Rows kGorwinWhiteBalance = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent (Daylight)", 4},
    {"Fluorescent (Cool White)", 6}, {"Fluorescent (Day White)", 5}, {"Tungsten", 3},
};
// Gorwin's stops without f3.7.
inline const Rows kAlvaneApertures = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f4", 40}, {"f4.5", 45}, {"f5", 50}, {"f5.6", 56}, {"f6.3", 63},
    {"f7", 70}, {"f8", 80},
};
// Code 4 is ISO 800 here, but 50 for Gorwin and 80 for Ulvane, so a code means nothing without its
// model.
inline const Rows kAlvaneISOs = {
    {"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}, {"800", 4},
};
// Gorwin's times without 32", in the same spelling with the mark inside the number.
inline const Rows kAlvaneShutters = {
    {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000},
    {"5\"", 5000000}, {"4\"", 4000000}, {"3\"2", 3200000}, {"2\"5", 2500000}, {"2\"", 2000000},
    {"1\"6", 1600000}, {"1\"3", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000},
    {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666},
    {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000},
    {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000},
    {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500},
    {"1/500", 2000}, {"1/650", 1538}, {"1/800", 1250}, {"1/1000", 1000},
};
// Gorwin's rows plus plain "Fluorescent" with code 2.
inline const Rows kAlvaneWhiteBalance = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Fluorescent (Daylight)", 4},
    {"Fluorescent (Cool White)", 6}, {"Fluorescent (Day White)", 5}, {"Tungsten", 3},
};
// This list has f4.8 and no f5, and its f7.1 is 71 where Gorwin and Alvane have f7 with 70.
inline const Rows kUlvaneApertures = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f4", 40}, {"f4.5", 45}, {"f4.8", 48}, {"f5.6", 56},
    {"f6.3", 63}, {"f7.1", 71}, {"f8", 80},
};
// The second row, 80, carries the highest code, 4; sorting by code would break the expected order.
inline const Rows kUlvaneISOs = {
    {"Auto", 0}, {"80", 4}, {"100", 1}, {"200", 2}, {"400", 3},
};
// Here the mark follows the whole number, as in 3.2", and the list runs on to 1/4000. The step is
// 1/640, not 1/650: 1,000,000 / 640 = 1562.5 is cut to 1562.
inline const Rows kUlvaneShutters = {
    {"15\"", 15000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000},
    {"5\"", 5000000}, {"4\"", 4000000}, {"3.2\"", 3200000}, {"2.5\"", 2500000}, {"2\"", 2000000},
    {"1.6\"", 1600000}, {"1.3\"", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000},
    {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666},
    {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000},
    {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000},
    {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500},
    {"1/500", 2000}, {"1/640", 1562}, {"1/800", 1250}, {"1/1000", 1000}, {"1/1250", 800}, {"1/1600", 625},
    {"1/2000", 500}, {"1/2500", 400}, {"1/3200", 312}, {"1/4000", 250},
};
// The same rows as kAlvaneWhiteBalance.
inline const Rows kUlvaneWhiteBalance = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Fluorescent (Daylight)", 4},
    {"Fluorescent (Cool White)", 6}, {"Fluorescent (Day White)", 5}, {"Tungsten", 3},
};
// The number is 100 plus ten times the bias: +1.7 gives 117, 0.0 gives 100 and -0.7 gives 93.
inline const Rows kBias = {
    {"+2.0", 120}, {"+1.7", 117}, {"+1.3", 113}, {"+1.0", 110}, {"+0.7", 107}, {"+0.3", 103}, {"0.0", 100},
    {"-0.3", 97}, {"-0.7", 93}, {"-1.0", 90}, {"-1.3", 87}, {"-1.7", 83}, {"-2.0", 80},
};
// Rows run by picture size, not by code: 2 and 3 follow 10, and 39 stands before 38. The picture's
// kind is not part of a row.
inline const Rows kQuality = {
    {"640x480 Normal Quality", 1}, {"640x480 High Quality", 4}, {"1024x768 Normal Quality", 5},
    {"1024x768 High Quality", 6}, {"1280x960 Normal Quality", 7}, {"1280x960 High Quality", 8},
    {"1600x1200 Normal Quality", 9}, {"1600x1200 High Quality", 10}, {"2048x1536 Normal Quality", 2},
    {"2048x1536 High Quality", 3}, {"2288x1512 (HQ) Normal Quality", 15}, {"2288x1512 (XHQ) High Quality", 16},
    {"2288x1712 (HQ) Normal Quality", 13}, {"2288x1712 (XHQ) High Quality", 14},
    {"3200x2400 (HQ) Normal Quality", 20}, {"3200x2400 (XHQ) High Quality", 21}, {"TIFF 640x480", 33},
    {"TIFF 1024x768", 34}, {"TIFF 1280x960", 35}, {"TIFF 1600x1200", 36}, {"TIFF 2048x1536", 37},
    {"TIFF 2288x1520", 39}, {"TIFF 2288x1712", 38},
};
inline const Rows kCaptureModes = {{"Normal", 0}, {"Buffer", 1}, {"Burst", 2}};
inline const Rows kExternalFlashModes = {{"External On", 1}, {"External Off", 0}};
inline const Rows kFlashModes = {{"Auto", 0}, {"Always On", 1}, {"Always Off", 2}, {"Redeye Reduction", 3}, {"Slow Sync", 4}};
// Auto focus comes first although its code is 2.
inline const Rows kFocusModes = {{"Auto Focus", 2}, {"Macro Focus", 1}, {"Manual Focus", 3}};
// As with focus, the automatic row leads with code 2 and manual follows with 1.
inline const Rows kProgramModes = {{"Auto", 2}, {"Manual", 1}, {"AP", 3}, {"SP", 4}};
// Varnel does not use these two rows; its own metering list has three.
inline const Rows kMetering = {{"Normal", 5}, {"Spot", 3}};

}  // namespace korv33test
