// CBase: the option lists. Each filler empties the caller's box and adds its rows through the
// box's own members (Clear, AddItem, NewIndex, ItemData), called by name, so any list or
// combo box object is filled the same way. Nothing here reaches the camera. The lists every
// camera class shares are the module's one set (OptionLists.h); the generic camera's own
// apertures, ISO speeds, exposure times and white balance are below.
#include <string>

#include "CBase.h"
#include "OptionLists.h"

namespace KorV33 {

namespace {

constexpr OptionRow kApertures[] = {
    {"f1.8", 18}, {"f2.0", 20}, {"f2.4", 24}, {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f3.7", 37},
    {"f4", 40},   {"f4.5", 45}, {"f4.8", 48}, {"f5", 50},   {"f5.6", 56}, {"f6.3", 63}, {"f7", 70},
    {"f7.1", 71}, {"f8", 80},   {"f9", 90},   {"f10", 100}, {"f11", 110},
};
constexpr OptionRow kISOs[] = {{"Auto", 0}, {"50", 4}, {"100", 1}, {"200", 2}, {"400", 3}, {"800", 4}};
constexpr OptionRow kNotApplicable[] = {{"N/A", 0}};
// Whole and decimal seconds with the seconds mark, then fractions "1/d" holding the whole
// part of 1,000,000 / d.
constexpr OptionRow kShutters[] = {
    {"32\"", 32000000}, {"16\"", 16000000}, {"15\"", 15000000}, {"13\"", 13000000}, {"10\"", 10000000},
    {"8\"", 8000000}, {"6\"", 6000000}, {"5\"", 5000000}, {"4\"", 4000000}, {"3.2\"", 3200000},
    {"2.5\"", 2500000}, {"2\"", 2000000}, {"1.6\"", 1600000}, {"1.3\"", 1300000}, {"1\"", 1000000},
    {"1/1.3", 769230}, {"1/1.6", 625000}, {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333},
    {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666}, {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923},
    {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000}, {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000},
    {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000}, {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000},
    {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500}, {"1/500", 2000}, {"1/640", 1562}, {"1/650", 1538},
    {"1/800", 1250}, {"1/1000", 1000}, {"1/1250", 800}, {"1/1600", 625}, {"1/2000", 500}, {"1/2500", 400},
    {"1/3200", 312}, {"1/4000", 250}, {"1/5000", 200}, {"1/6500", 153}, {"1/8000", 125}, {"1/10000", 100},
};
constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0},
    {"Cloudy", 255},
    {"Daylight", 1},
    {"Fluorescent", 2},
    {"Fluorescent (Daylight)", 4},
    {"Fluorescent (Cool White)", 6},
    {"Fluorescent (Day White)", 5},
    {"Tungsten", 3},
};

void Fill(const char* filler, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows)
{
    FillOptionList(std::string("CBase.FWK_Camera3_") + filler + "!", cmb, rows);
}

}  // namespace

void CBase::LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithApertures", cmb, kApertures); }
void CBase::LoadComboWithBias(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithBias", cmb, SharedLists::Bias); }
void CBase::LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithCaptureModes", cmb, SharedLists::CaptureModes);
}
void CBase::LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithExternalFlashModes", cmb, SharedLists::ExternalFlashModes);
}
void CBase::LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithFlashModes", cmb, SharedLists::FlashModes);
}
void CBase::LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithFocusModes", cmb, SharedLists::FocusModes);
}
void CBase::LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithISOs", cmb, kISOs); }
void CBase::LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithMeteringModes", cmb, SharedLists::StandardMetering);
}
void CBase::LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithPorts", cmb, kNotApplicable); }
void CBase::LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithProgramModes", cmb, SharedLists::ProgramModes);
}
void CBase::LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithQuality", cmb, SharedLists::StandardQuality);
}
void CBase::LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithShutters", cmb, kShutters); }
void CBase::LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb) { Fill("LoadComboWithSpeeds", cmb, kNotApplicable); }
void CBase::LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& cmb)
{
    Fill("LoadComboWithWhiteBalance", cmb, kWhiteBalance);
}

}  // namespace KorV33
