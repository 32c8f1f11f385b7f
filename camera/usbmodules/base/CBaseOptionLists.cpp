// CBase: the option lists. Each filler empties the caller's box and adds its rows through the
// box's own members (Clear, AddItem, NewIndex, ItemData), called by name, so any list or
// combo box object is filled the same way. Nothing here reaches the camera.
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "CBase.h"
#include "KorV33Errors.h"
#include "automation/LateBinding.h"

namespace KorV33 {

using zel::ErrorRecord;
using zel::LateBinding;
using zel::Variant;

namespace {

struct Row {
    const char* text;
    std::int32_t data;
};

constexpr Row kApertures[] = {
    {"f1.8", 18}, {"f2.0", 20}, {"f2.4", 24}, {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f3.7", 37},
    {"f4", 40},   {"f4.5", 45}, {"f4.8", 48}, {"f5", 50},   {"f5.6", 56}, {"f6.3", 63}, {"f7", 70},
    {"f7.1", 71}, {"f8", 80},   {"f9", 90},   {"f10", 100}, {"f11", 110},
};
constexpr Row kBias[] = {
    {"+2.0", 120}, {"+1.7", 117}, {"+1.3", 113}, {"+1.0", 110}, {"+0.7", 107}, {"+0.3", 103}, {"0.0", 100},
    {"-0.3", 97},  {"-0.7", 93},  {"-1.0", 90},  {"-1.3", 87},  {"-1.7", 83},  {"-2.0", 80},
};
constexpr Row kCaptureModes[] = {{"Normal", 0}, {"Buffer", 1}, {"Burst", 2}};
constexpr Row kExternalFlashModes[] = {{"External On", 1}, {"External Off", 0}};
constexpr Row kFlashModes[] = {
    {"Auto", 0}, {"Always On", 1}, {"Always Off", 2}, {"Redeye Reduction", 3}, {"Slow Sync", 4},
};
constexpr Row kFocusModes[] = {{"Auto Focus", 2}, {"Macro Focus", 1}, {"Manual Focus", 3}};
constexpr Row kISOs[] = {{"Auto", 0}, {"50", 4}, {"100", 1}, {"200", 2}, {"400", 3}, {"800", 4}};
constexpr Row kMeteringModes[] = {{"Normal", 5}, {"Spot", 3}};
constexpr Row kNotApplicable[] = {{"N/A", 0}};
constexpr Row kProgramModes[] = {{"Auto", 2}, {"Manual", 1}, {"AP", 3}, {"SP", 4}};
constexpr Row kQuality[] = {
    {"640x480 Normal Quality", 1},
    {"640x480 High Quality", 4},
    {"1024x768 Normal Quality", 5},
    {"1024x768 High Quality", 6},
    {"1280x960 Normal Quality", 7},
    {"1280x960 High Quality", 8},
    {"1600x1200 Normal Quality", 9},
    {"1600x1200 High Quality", 10},
    {"2048x1536 Normal Quality", 2},
    {"2048x1536 High Quality", 3},
    {"2288x1512 (HQ) Normal Quality", 15},
    {"2288x1512 (XHQ) High Quality", 16},
    {"2288x1712 (HQ) Normal Quality", 13},
    {"2288x1712 (XHQ) High Quality", 14},
    {"3200x2400 (HQ) Normal Quality", 20},
    {"3200x2400 (XHQ) High Quality", 21},
    {"TIFF 640x480", 33},
    {"TIFF 1024x768", 34},
    {"TIFF 1280x960", 35},
    {"TIFF 1600x1200", 36},
    {"TIFF 2048x1536", 37},
    {"TIFF 2288x1520", 39},
    {"TIFF 2288x1712", 38},
};
constexpr Row kWhiteBalance[] = {
    {"Auto", 0},
    {"Cloudy", 255},
    {"Daylight", 1},
    {"Fluorescent", 2},
    {"Fluorescent (Daylight)", 4},
    {"Fluorescent (Cool White)", 6},
    {"Fluorescent (Day White)", 5},
    {"Tungsten", 3},
};

// The shutter list: whole and decimal seconds (text with the seconds mark), then fractions
// "1/d" whose value is the whole part of 1,000,000 / d.
const std::vector<std::pair<std::string, std::int32_t>>& Shutters()
{
    static const std::vector<std::pair<std::string, std::int32_t>> rows = [] {
        std::vector<std::pair<std::string, std::int32_t>> r;
        const char* seconds[] = {"32", "16", "15", "13", "10", "8", "6", "5", "4", "3.2", "2.5", "2", "1.6", "1.3", "1"};
        for (const char* s : seconds)
            r.emplace_back(std::string(s) + "\"", static_cast<std::int32_t>(std::lround(std::stod(s) * 1000000.0)));
        const char* denominators[] = {"1.3",  "1.6",  "2",    "2.5",  "3",    "4",    "5",    "6",    "8",
                                      "10",   "13",   "15",   "20",   "25",   "30",   "40",   "50",   "60",
                                      "80",   "100",  "125",  "160",  "200",  "250",  "320",  "400",  "500",
                                      "640",  "650",  "800",  "1000", "1250", "1600", "2000", "2500", "3200",
                                      "4000", "5000", "6500", "8000", "10000"};
        for (const char* d : denominators)
            r.emplace_back(std::string("1/") + d, static_cast<std::int32_t>(std::floor(1000000.0 / std::stod(d))));
        return r;
    }();
    return rows;
}

// Empties the box and adds the rows; an error leaves with the filler's name in front of its
// source, raised directly (not through the error object).
template <class Rows>
void Fill(const char* filler, zel::ComPtr<zel::IDispatch>& cmb, const Rows& rows)
{
    GuardDirect(std::string("CBase.FWK_Camera3_") + filler + "!", [&] {
        zel::IDispatch* box = cmb.get();
        if (box == nullptr)
            throw ErrorRecord::objectNotSet();
        LateBinding::call(box, "Clear");
        for (const auto& row : rows) {
            LateBinding::call(box, "AddItem", {Variant(std::string(row.first))});
            const Variant index = LateBinding::get(box, "NewIndex");
            LateBinding::let(box, "ItemData", Variant(row.second), {index});
        }
    });
}

template <std::size_t N>
std::vector<std::pair<std::string, std::int32_t>> Rows(const Row (&rows)[N])
{
    std::vector<std::pair<std::string, std::int32_t>> r;
    for (const Row& row : rows)
        r.emplace_back(row.text, row.data);
    return r;
}

}  // namespace

void CBase::LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithApertures", cmb, Rows(kApertures)); }
void CBase::LoadComboWithBias(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithBias", cmb, Rows(kBias)); }
void CBase::LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithCaptureModes", cmb, Rows(kCaptureModes));
}
void CBase::LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithExternalFlashModes", cmb, Rows(kExternalFlashModes));
}
void CBase::LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithFlashModes", cmb, Rows(kFlashModes)); }
void CBase::LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithFocusModes", cmb, Rows(kFocusModes)); }
void CBase::LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithISOs", cmb, Rows(kISOs)); }
void CBase::LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithMeteringModes", cmb, Rows(kMeteringModes));
}
void CBase::LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithPorts", cmb, Rows(kNotApplicable)); }
void CBase::LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithProgramModes", cmb, Rows(kProgramModes));
}
void CBase::LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithQuality", cmb, Rows(kQuality)); }
void CBase::LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithShutters", cmb, Shutters()); }
void CBase::LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithSpeeds", cmb, Rows(kNotApplicable)); }
void CBase::LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithWhiteBalance", cmb, Rows(kWhiteBalance));
}

}  // namespace KorV33
