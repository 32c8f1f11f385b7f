#pragma once
// The option lists of the serial camera classes and the one routine that fills them into a
// caller's list control. A row is the text the user sees and the number that the matching
// member of FWK_Camera3 takes, with the value type in which the number is handed to the
// list's ItemData (the list keeps it as its 32-bit item data either way).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"

namespace KorV2 {

// The type of the value written to ItemData: 16-bit, 32-bit, or a double holding a whole number.
enum class ItemType { I2, I4, R8 };

struct OptionRow {
    std::string_view text;
    std::int32_t data;
    ItemType type = ItemType::I4;
};
using OptionList = std::span<const OptionRow>;

// Empties the box (Clear) and adds the rows in order: AddItem with the text, then the number
// into ItemData at the NewIndex read after it, so text and number stay paired in a sorted box.
// All four members are called by name. An error ends the filling (rows added stay); with a
// label it leaves at once, number, description, help file and help context unchanged, with
// the label in front of its source; without one (empty label) it leaves untouched.
void FillOptionList(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows);

// The whole microseconds of an exposure of 1/d seconds, cut toward zero (never rounded up).
constexpr std::int32_t MicrosecondsOfFraction(double d) { return static_cast<std::int32_t>(1000000.0 / d); }

// Rows [From, To) of a list, and lists joined, for the model classes' lists that are cuts of
// the generic ones.
template <std::size_t From, std::size_t To, std::size_t N>
constexpr std::array<OptionRow, To - From> Rows(const OptionRow (&rows)[N])
{
    static_assert(From <= To && To <= N);
    std::array<OptionRow, To - From> out{};
    for (std::size_t i = From; i < To; ++i)
        out[i - From] = rows[i];
    return out;
}
template <std::size_t N, std::size_t M>
constexpr std::array<OptionRow, N + M> Join(const std::array<OptionRow, N>& a, const std::array<OptionRow, M>& b)
{
    std::array<OptionRow, N + M> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = a[i];
    for (std::size_t i = 0; i < M; ++i)
        out[N + i] = b[i];
    return out;
}

// The lists of the generic serial camera; the model classes take some of them unchanged.
namespace GenericLists {

constexpr ItemType I2 = ItemType::I2;
constexpr ItemType R8 = ItemType::R8;

// Tenths of the f-number.
inline constexpr OptionRow kApertures[] = {
    {"f1.8", 18, I2}, {"f2", 20, I2},   {"f2.8", 28, I2}, {"f3.2", 32, I2}, {"f3.6", 36, I2},
    {"f4", 40, I2},   {"f4.5", 45, I2}, {"f5", 50, I2},   {"f5.6", 56, I2}, {"f6.3", 63, I2},
    {"f7", 70, I2},   {"f8", 80, I2},   {"f9", 90, I2},   {"f10", 100, I2}, {"f11", 110, I2},
};
// 100 + ten times the compensation in stops.
inline constexpr OptionRow kBias[] = {
    {"+2.0", 120, I2}, {"+1.7", 117, I2}, {"+1.3", 113, I2}, {"+1.0", 110, I2}, {"+0.7", 107, I2},
    {"+0.3", 103, I2}, {"0.0", 100, I2},  {"-0.3", 97, I2},  {"-0.7", 93, I2},  {"-1.0", 90, I2},
    {"-1.3", 87, I2},  {"-1.7", 83, I2},  {"-2.0", 80, I2},
};
// FWK_CaptureMode3 values; buffer mode (1) is not offered.
inline constexpr OptionRow kCaptureModes[] = {{"Single", 0}, {"Burst", 2}};
inline constexpr OptionRow kExternalFlashModes[] = {{"N/A", 0, I2}};
inline constexpr OptionRow kFlashModes[] = {
    {"Auto", 0}, {"Always Off", 2}, {"Always On", 1}, {"Redeye Reduction", 3}, {"Slow Sync", 4},
};
// The camera's own focus codes (auto 2, macro 1), handed on unchanged.
inline constexpr OptionRow kFocusModes[] = {{"Auto Focus", 2}, {"Macro Focus", 1}, {"Manual Focus", 3}};
inline constexpr OptionRow kISOs[] = {{"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}};
inline constexpr OptionRow kMeteringModes[] = {{"Normal", 5}, {"Spot", 3}};
inline constexpr OptionRow kPorts[] = {{"USB", 160}, {"COM1", 1}, {"COM2", 2},
                                       {"COM3", 3},  {"COM4", 4}, {"AUTO", 0}};
inline constexpr OptionRow kProgramModes[] = {{"Auto", 2}, {"Manual", 1}, {"AP", 3}, {"SP", 4}};
inline constexpr OptionRow kQuality[] = {
    {"640x480 Normal Quality", 1},   {"640x480 High Quality", 4},    {"1024x768 Normal Quality", 5},
    {"1024x768 High Quality", 6},    {"1280x960 Normal Quality", 7}, {"1280x960 High Quality", 8},
    {"1600x1200 Normal Quality", 9}, {"1600x1200 High Quality", 10}, {"HQ", 2},
    {"XHQ", 3},                      {"TIFF 640x480", 33},           {"TIFF 1024x768", 34},
    {"TIFF 1280x960", 35},           {"TIFF 1600x1200", 36},         {"TIFF 2048x1536", 37},
};
// Exposure times in microseconds, longest first: whole seconds as 32-bit numbers (the
// double quote is the seconds mark, a digit after it the tenths), fractions as doubles.
inline constexpr OptionRow kShutters[] = {
    {"32\"", 32000000},
    {"16\"", 16000000},
    {"13\"", 13000000},
    {"10\"", 10000000},
    {"8\"", 8000000},
    {"6\"", 6000000},
    {"5\"", 5000000},
    {"4\"", 4000000},
    {"3\"2", 3200000},
    {"2\"5", 2500000},
    {"2\"", 2000000},
    {"1\"6", 1600000},
    {"1\"3", 1300000},
    {"1\"", 1000000},
    {"1/1.3", MicrosecondsOfFraction(1.3), R8},
    {"1/1.6", MicrosecondsOfFraction(1.6), R8},
    {"1/2", MicrosecondsOfFraction(2), R8},
    {"1/2.5", MicrosecondsOfFraction(2.5), R8},
    {"1/3", MicrosecondsOfFraction(3), R8},
    {"1/4", MicrosecondsOfFraction(4), R8},
    {"1/5", MicrosecondsOfFraction(5), R8},
    {"1/6", MicrosecondsOfFraction(6), R8},
    {"1/8", MicrosecondsOfFraction(8), R8},
    {"1/10", MicrosecondsOfFraction(10), R8},
    {"1/13", MicrosecondsOfFraction(13), R8},
    {"1/15", MicrosecondsOfFraction(15), R8},
    {"1/20", MicrosecondsOfFraction(20), R8},
    {"1/25", MicrosecondsOfFraction(25), R8},
    {"1/30", MicrosecondsOfFraction(30), R8},
    {"1/40", MicrosecondsOfFraction(40), R8},
    {"1/50", MicrosecondsOfFraction(50), R8},
    {"1/60", MicrosecondsOfFraction(60), R8},
    {"1/80", MicrosecondsOfFraction(80), R8},
    {"1/100", MicrosecondsOfFraction(100), R8},
    {"1/125", MicrosecondsOfFraction(125), R8},
    {"1/160", MicrosecondsOfFraction(160), R8},
    {"1/200", MicrosecondsOfFraction(200), R8},
    {"1/250", MicrosecondsOfFraction(250), R8},
    {"1/320", MicrosecondsOfFraction(320), R8},
    {"1/400", MicrosecondsOfFraction(400), R8},
    {"1/500", MicrosecondsOfFraction(500), R8},
    {"1/650", MicrosecondsOfFraction(650), R8},
    {"1/800", MicrosecondsOfFraction(800), R8},
    {"1/1000", MicrosecondsOfFraction(1000), R8},
    {"1/1250", MicrosecondsOfFraction(1250), R8},
    {"1/1600", MicrosecondsOfFraction(1600), R8},
    {"1/2000", MicrosecondsOfFraction(2000), R8},
    {"1/2500", MicrosecondsOfFraction(2500), R8},
    {"1/3200", MicrosecondsOfFraction(3200), R8},
    {"1/4000", MicrosecondsOfFraction(4000), R8},
    {"1/5000", MicrosecondsOfFraction(5000), R8},
    {"1/6500", MicrosecondsOfFraction(6500), R8},
    {"1/8000", MicrosecondsOfFraction(8000), R8},
    {"1/10000", MicrosecondsOfFraction(10000), R8},
};
inline constexpr OptionRow kSpeeds[] = {{"AUTO", 0},  {"9600", 1},   {"19200", 2}, {"38400", 3},
                                        {"57600", 4}, {"115200", 5}, {"230400", 6}};
// "Preset" is 225, "Cloudy" 255: the control's own codes.
inline constexpr OptionRow kWhiteBalance[] = {{"Cloudy", 255},  {"Daylight", 1}, {"Fluorescent", 2},
                                              {"Preset", 225}, {"Tungsten", 3}, {"Auto", 0}};

// The generic white balance without its "Tungsten" row: the list of every model class.
inline constexpr auto kWhiteBalanceNoTungsten = Join(Rows<0, 4>(kWhiteBalance), Rows<5, 6>(kWhiteBalance));

}  // namespace GenericLists

}  // namespace KorV2
