/*
 * Acts as the camera's control, with an in-memory card in place of hardware. Calls arrive by
 * dispatch id, dispatchTable maps each id to a member, and that member calls record before it does
 * anything else. A scripted failure is therefore logged too, and it leaves the card and the
 * selection unchanged. A caller selects a picture with CurrentPicture first; the size, download
 * and ErasePicture members then work on that position.
 */
#pragma once
// A scripted camera control for the camera core's tests: a late-bound object that records
// every call, keeps a card of pictures, and fails the members named in failing with the
// dispatch error number given there.

#include <map>
#include <string>
#include <vector>

#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"

namespace dravik::testing {

// The values count up by one from 0x10, so kIdResolution is 0x1A. TestCamera calls by these same
// names, so both sides stay in step when an id is inserted.
enum ScriptedIds : zel::DispId {
    kIdWhiteBalance = 0x10,
    kIdCapture,
    kIdPictureCount,
    kIdCurrentPicture,
    kIdPictureSize,
    kIdTagRecord,
    kIdGetPicture,
    kIdEraseLast,
    kIdErasePicture,
    kIdLcdMode,
    kIdResolution,
};

class ScriptedControl : public zel::DispatchObject {
public:
    std::vector<std::string> calls;
    // The key is the name as record logs it, before any equals sign or space, for example
    // "GetPicture" or "LcdMode".
    std::map<std::string, int> failing;  // member -> dispatch error number
    std::vector<std::vector<std::uint8_t>> card;
    // Counts from 1. While it is 0, card.at(current - 1) is out of range and throws
    // std::out_of_range.
    int current = 0;
    int resolution = 7;

    void letWhiteBalance(int v) { record("WhiteBalance=" + std::to_string(v)); }
    // Each capture adds a four-byte picture, so PictureSize gives 4 once it is selected.
    void Capture() {
        record("Capture");
        card.push_back({0xFF, 0xD8, 0xFF, 0xD9});
    }
    int getPictureCount() {
        record("PictureCount");
        return static_cast<int>(card.size());
    }
    void letCurrentPicture(int n) {
        record("CurrentPicture=" + std::to_string(n));
        current = n;
    }
    int getPictureSize() {
        record("PictureSize");
        return static_cast<int>(card.at(current - 1).size());
    }
    zel::Variant GetTagRecord() {
        record("GetTagRecord");
        return zel::Variant(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(76, 0x11)));
    }
    void GetPicture(int size, zel::Variant& bytes) {
        record("GetPicture " + std::to_string(size));
        bytes = zel::Variant(zel::SafeArray::fromBytes(card.at(current - 1)));
    }
    // Needs at least one picture, since pop_back on an empty vector is undefined.
    void EraseLast() {
        record("EraseLast");
        card.pop_back();
    }
    void ErasePicture() {
        record("ErasePicture");
        // Later pictures move down while current stays: with three pictures and current 2, the
        // former third is selected afterwards.
        card.erase(card.begin() + (current - 1));
    }
    void letLcdMode(int v) { record("LcdMode=" + std::to_string(v)); }
    int getResolution() {
        record("Resolution");
        return resolution;
    }

protected:
    const zel::DispatchTable& dispatchTable() const override {
        using B = zel::DispatchBinding;
        // Built on the first call and shared by all instances, which works because the bindings
        // name members and not an object.
        static const zel::DispatchTable table(
            "ScriptedControl",
            {
                B::let<&ScriptedControl::letWhiteBalance>("WhiteBalance", kIdWhiteBalance),
                B::method<&ScriptedControl::Capture>("Capture", kIdCapture),
                B::get<&ScriptedControl::getPictureCount>("PictureCount", kIdPictureCount),
                B::let<&ScriptedControl::letCurrentPicture>("CurrentPicture", kIdCurrentPicture),
                B::get<&ScriptedControl::getPictureSize>("PictureSize", kIdPictureSize),
                B::method<&ScriptedControl::GetTagRecord>("GetTagRecord", kIdTagRecord),
                B::method<&ScriptedControl::GetPicture>("GetPicture", kIdGetPicture, {"size", "bytes"}),
                B::method<&ScriptedControl::EraseLast>("EraseLast", kIdEraseLast),
                B::method<&ScriptedControl::ErasePicture>("ErasePicture", kIdErasePicture),
                B::let<&ScriptedControl::letLcdMode>("LcdMode", kIdLcdMode),
                B::get<&ScriptedControl::getResolution>("Resolution", kIdResolution),
            },
            {});
        return table;
    }

private:
    void record(const std::string& call) {
        // Logged before the failure check, so a test also sees the calls that were made to fail.
        calls.push_back(call);
        // "GetPicture 3" and "WhiteBalance=2" are cut at the separator. "Capture" has none, so
        // find_first_of gives npos and substr keeps the whole text.
        std::string member = call.substr(0, call.find_first_of("= "));
        auto f = failing.find(member);
        if (f != failing.end()) throw zel::ErrorRecord(f->second, "ScriptedControl", "scripted failure");
    }
};

}  // namespace dravik::testing
