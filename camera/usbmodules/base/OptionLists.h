#pragma once
// The option lists of the module's camera classes and the one routine that fills them into a
// caller's list control. A row is the text the user sees and the number that the matching
// setter of FWK_Camera3 takes (and by which the host finds the row of the current value).
// The lists that every camera class offers alike live here once; CBase and each model class
// point at them.

#include <cstdint>
#include <span>
#include <string_view>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"

namespace KorV33 {

// What a picture taken at a quality row is: the file kind a new picture's name gets. Rows of
// other lists, and quality rows that leave it open, are Unstated.
enum class PictureKind : std::uint8_t { Unstated, Jpeg, Tiff, Raw };
// Shorthands for the picture kind of quality rows.
inline constexpr PictureKind kJpeg = PictureKind::Jpeg;
inline constexpr PictureKind kTiff = PictureKind::Tiff;
inline constexpr PictureKind kRaw = PictureKind::Raw;

struct OptionRow {
    std::string_view text;
    std::int32_t data;
    PictureKind kind = PictureKind::Unstated;
};
using OptionList = std::span<const OptionRow>;

// The file extension of a picture kind: "jpg", "tif", "raw"; "" for Unstated.
std::string_view ExtensionOf(PictureKind kind);
// The kind of the first row of `rows` that carries `code` and states a kind; Unstated if none.
PictureKind KindOfQuality(OptionList rows, std::int32_t code);

// Empties the box (Clear) and adds the rows in order: AddItem with the text, then the number
// into ItemData at NewIndex, so text and number stay paired in a sorted box. All four members
// are called by name. An error ends the filling (rows added stay) and leaves directly, number,
// description, help file and help context unchanged, with `label` in front of its source.
void FillOptionList(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows);

// The lists that are the same in every camera class of the module.
namespace SharedLists {

// Number = 100 + ten times the compensation in stops.
inline constexpr OptionRow kBias[] = {
    {"+2.0", 120}, {"+1.7", 117}, {"+1.3", 113}, {"+1.0", 110}, {"+0.7", 107}, {"+0.3", 103}, {"0.0", 100},
    {"-0.3", 97},  {"-0.7", 93},  {"-1.0", 90},  {"-1.3", 87},  {"-1.7", 83},  {"-2.0", 80},
};
// FWK_CaptureMode3 values.
inline constexpr OptionRow kCaptureModes[] = {{"Normal", 0}, {"Buffer", 1}, {"Burst", 2}};
inline constexpr OptionRow kExternalFlashModes[] = {{"External On", 1}, {"External Off", 0}};
// The control's flash codes.
inline constexpr OptionRow kFlashModes[] = {
    {"Auto", 0}, {"Always On", 1}, {"Always Off", 2}, {"Redeye Reduction", 3}, {"Slow Sync", 4},
};
// The camera's own focus codes (auto 2, macro 1), handed on unchanged.
inline constexpr OptionRow kFocusModes[] = {{"Auto Focus", 2}, {"Macro Focus", 1}, {"Manual Focus", 3}};
// The control's exposure-mode codes.
inline constexpr OptionRow kProgramModes[] = {{"Auto", 2}, {"Manual", 1}, {"AP", 3}, {"SP", 4}};
inline constexpr OptionRow kStandardMetering[] = {{"Normal", 5}, {"Spot", 3}};
// The camera's ISO codes of the models with three fixed speeds and no further one.
inline constexpr OptionRow kStandardISOs[] = {{"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}};
// The control's resolution codes, in the list's own order (not the codes').
inline constexpr OptionRow kStandardQuality[] = {
    {"640x480 Normal Quality", 1, kJpeg},
    {"640x480 High Quality", 4, kJpeg},
    {"1024x768 Normal Quality", 5, kJpeg},
    {"1024x768 High Quality", 6, kJpeg},
    {"1280x960 Normal Quality", 7, kJpeg},
    {"1280x960 High Quality", 8, kJpeg},
    {"1600x1200 Normal Quality", 9, kJpeg},
    {"1600x1200 High Quality", 10, kJpeg},
    {"2048x1536 Normal Quality", 2, kJpeg},
    {"2048x1536 High Quality", 3, kJpeg},
    {"2288x1512 (HQ) Normal Quality", 15, kJpeg},
    {"2288x1512 (XHQ) High Quality", 16, kJpeg},
    {"2288x1712 (HQ) Normal Quality", 13, kJpeg},
    {"2288x1712 (XHQ) High Quality", 14, kJpeg},
    {"3200x2400 (HQ) Normal Quality", 20, kJpeg},
    {"3200x2400 (XHQ) High Quality", 21, kJpeg},
    {"TIFF 640x480", 33, kTiff},
    {"TIFF 1024x768", 34, kTiff},
    {"TIFF 1280x960", 35, kTiff},
    {"TIFF 1600x1200", 36, kTiff},
    {"TIFF 2048x1536", 37, kTiff},
    {"TIFF 2288x1520", 39, kTiff},
    {"TIFF 2288x1712", 38, kTiff},
};

inline constexpr OptionList Bias = kBias;
inline constexpr OptionList CaptureModes = kCaptureModes;
inline constexpr OptionList ExternalFlashModes = kExternalFlashModes;
inline constexpr OptionList FlashModes = kFlashModes;
inline constexpr OptionList FocusModes = kFocusModes;
inline constexpr OptionList ProgramModes = kProgramModes;
// The standard metering and quality lists, which most models take unchanged.
inline constexpr OptionList StandardMetering = kStandardMetering;
inline constexpr OptionList StandardISOs = kStandardISOs;
inline constexpr OptionList StandardQuality = kStandardQuality;

}  // namespace SharedLists

}  // namespace KorV33
