// The contract of IYarvNVControl, written out by hand and checked as one table: every
// accessor in slot order with its kind, dispatch id, parameters (type, by reference,
// optional and default) and result; the records with their field offsets; the events and
// the enumerations of the type library.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "CYarvNVControl.h"
#include "YarvNVTypeLibrary.h"

namespace {

// Gives the spellings used in the contract table. VT_EMPTY reads as void because it stands for a
// member without a result. A type not listed comes out as its number, for example "vt11", so that
// it shows up as a readable mismatch in the row.
std::string TypeName(zel::VARTYPE t)
{
    switch (t) {
    case zel::VT_EMPTY: return "void";
    case zel::VT_I2: return "short";
    case zel::VT_I4: return "long";
    case zel::VT_DATE: return "DATE";
    case zel::VT_BSTR: return "BSTR";
    case zel::VT_VARIANT: return "VARIANT";
    default: return "vt" + std::to_string(t);
    }
}

// Get, let and set are told apart; whatever else the kind may be is written as "method".
std::string KindName(zel::DispatchKind k)
{
    switch (k) {
    case zel::DispatchKind::Get: return "get";
    case zel::DispatchKind::Let: return "let";
    case zel::DispatchKind::Set: return "set";
    default: return "method";
    }
}

// "Name kind id (p1 type[&][=default], ...) -> result"
std::string Row(const zel::MemberRow& m)
{
    // A property with both accessors gives two rows with the same name and id, so the kind has to
    // be part of the text to tell them apart.
    std::string s = m.name + " " + KindName(m.kind) + " " + std::to_string(m.id) + " (";
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const zel::DispatchParam& p = m.params[i];
        // For the second parameter of Capture, i is 1, so ", " comes first, then "bImmediate long"
        // with no "&" as it is passed by value. The default adds "=0", giving ", bImmediate
        // long=0".
        s += (i ? ", " : "") + p.name + " " + TypeName(p.type) + (p.byRef ? "&" : "");
        // An optional parameter without a default is written as "=?". No row of the contract
        // contains that, so such a parameter fails the comparison.
        if (p.optional)
            s += "=" + (p.hasDefault ? p.defaultValue.toString() : std::string("?"));
    }
    return s + ") -> " + TypeName(m.returnType);
}

// The position in this array is the slot number, and it does not follow the dispatch ids: 44 comes
// after 7, and 8 after 57. Inserting a row in the middle shifts every later slot, which breaks
// clients that call through the vtable even if all ids stay the same. Long rows are split into
// adjacent literals that the language joins, so a comma between the pieces would turn one row into
// two and upset the count of 88.
const char* const kContract[] = {
    "InitControl method 1 (pnError long&) -> void",
    "PropCameraCount get 2 () -> long",
    "PropConnectCamera get 3 (nCamNum long) -> BSTR",
    "PropCancel let 4 (nCamNum long, newVal long) -> void",
    "PropPicCount get 5 (nCamNum long) -> long",
    "PropRemainCount get 6 (nCamNum long) -> long",
    "PropCameraTime get 7 (nCamNum long) -> DATE",
    "PropCameraTime let 7 (nCamNum long, newVal DATE) -> void",
    "PropCameraID get 44 (nCamNum long) -> BSTR",
    "PropCameraID let 44 (nCamNum long, newVal BSTR) -> void",
    "GetCustomValue method 45 (nCamNum long, pCustomValue VARIANT&) -> void",
    "SetCustomValue method 46 (nCamNum long, pSettings VARIANT&) -> void",
    "GetCaptureProp method 47 (nCamNum long, pSettings VARIANT&) -> void",
    "SetCaptureProp method 48 (nCamNum long, pSettings VARIANT&) -> void",
    "GetCameraProp method 49 (nCamNum long, pSettings VARIANT&) -> void",
    "GetPictureProp method 50 (nCamNum long, pSettings VARIANT&) -> void",
    "GetPicTagProp method 51 (nCamNum long, pSettings VARIANT&) -> void",
    "GetMemoryProp method 52 (nCamNum long, pSettings VARIANT&) -> void",
    "GetFolderProp method 53 (nCamNum long, pSettings VARIANT&) -> void",
    "GetExposureProp method 54 (nCamNum long, pSettings VARIANT&) -> void",
    "SetExposureProp method 55 (nCamNum long, pSettings VARIANT&) -> void",
    "UseDriveNames get 56 () -> long",
    "UseDriveNames let 56 (newVal long) -> void",
    "CameraReady get 57 (nCamNum long) -> long",
    "PropPowerSaveCamera get 8 (nCamNum long) -> long",
    "PropPowerSaveCamera let 8 (nCamNum long, newVal long) -> void",
    "PropPowerSaveHost get 9 (nCamNum long) -> long",
    "PropPowerSaveHost let 9 (nCamNum long, newVal long) -> void",
    "PropPowerSaveLCD get 10 (nCamNum long) -> long",
    "PropPowerSaveLCD let 10 (nCamNum long, newVal long) -> void",
    "PropTimeFormat get 11 (nCamNum long) -> long",
    "PropTimeFormat let 11 (nCamNum long, newVal long) -> void",
    "PropLCDBrightness get 12 (nCamNum long) -> long",
    "PropLCDBrightness let 12 (nCamNum long, newVal long) -> void",
    "PropCurrentPicture let 13 (nCamNum long, newVal long) -> void",
    "PropOpticalZoom get 14 (nCamNum long) -> long",
    "PropOpticalZoom let 14 (nCamNum long, newVal long) -> void",
    "PropElectricZoom get 15 (nCamNum long) -> long",
    "PropElectricZoom let 15 (nCamNum long, newVal long) -> void",
    "PropFocusMode get 16 (nCamNum long) -> long",
    "PropFocusMode let 16 (nCamNum long, newVal long) -> void",
    "PropFlash get 17 (nCamNum long) -> long",
    "PropFlash let 17 (nCamNum long, newVal long) -> void",
    "PropResolution get 18 (nCamNum long) -> long",
    "PropResolution let 18 (nCamNum long, newVal long) -> void",
    "PropLed let 19 (nCamNum long, newVal long) -> void",
    "PropWhiteBalance get 20 (nCamNum long) -> long",
    "PropWhiteBalance let 20 (nCamNum long, newVal long) -> void",
    "PropExpoBias get 21 (nCamNum long) -> long",
    "PropExpoBias let 21 (nCamNum long, newVal long) -> void",
    "PropMetering get 22 (nCamNum long) -> long",
    "PropMetering let 22 (nCamNum long, newVal long) -> void",
    "PropIsoSpeed get 23 (nCamNum long) -> long",
    "PropIsoSpeed let 23 (nCamNum long, newVal long) -> void",
    "PropFocusPosition get 24 (nCamNum long) -> long",
    "PropFocusPosition let 24 (nCamNum long, newVal long) -> void",
    "PropIndexSize get 25 (nCamNum long) -> long",
    "PropPicSize get 26 (nCamNum long) -> long",
    "PropProtect get 27 (nCamNum long) -> long",
    "PropProtect let 27 (nCamNum long, newVal long) -> void",
    "PropFileName get 28 (nCamNum long) -> BSTR",
    "PropFolderCount get 29 (nCamNum long) -> long",
    "PropFolderNo let 30 (nCamNum long, newVal long) -> void",
    "PropFolderName get 31 (nCamNum long) -> BSTR",
    "PropFolderName let 31 (nCamNum long, newVal BSTR) -> void",
    "Connect method 32 (nCamNum long) -> void",
    "DisConnect method 33 (nCamNum long) -> void",
    "GetIndex method 34 (nCamNum long, nBufferSize long, pIndexBuffer VARIANT&) -> void",
    "GetPicture method 35 (nCamNum long, nBufferSize long, pPicBuffer VARIANT&) -> void",
    "UploadPicture method 36 (nCamNum long, nPicSize long, pPicBuff VARIANT) -> void",
    "GetPreview method 37 (nCamNum long, nBufferSize long, pPreviewBuff VARIANT&) -> void",
    "ErasePicture method 38 (nCamNum long) -> void",
    "EraseAll method 39 (nCamNum long) -> void",
    "EraseLast method 40 (nCamNum long) -> void",
    "Preview method 41 (nCamNum long, bImmediate long=0) -> void",
    "Capture method 42 (nCamNum long, bImmediate long=0) -> void",
    "SetLcdMode method 43 (nCamNum long, nLcdMode long) -> void",
    "SetCustomValue3 method 69 (nCamNum long, nFlashMode long, nSpotMacro long, nFocalLength long, nAperture long, "
    "nExposureTime long, nExposureBias long, nFocusMode long, nWhiteBalance long, nISO long, nEZoom long, "
    "nFunction long, nResolutionMode long, nProgramMode long) -> void",
    "GetCustomValue3 method 70 (nCamNum long, pnFlashMode long&, pnSpotMacro long&, pnFocalLength long&, "
    "pnAperture long&, pnExposureTime long&, pnExposureBias long&, pnFocusMode long&, pnWhiteBalance long&, "
    "pnISO long&, pnEZoom long&, pnFunction long&, pnResolutionMode long&, pnProgramMode long&) -> void",
    "GetCaptureProp3 method 71 (nCamNum long, pnMode long&, pnContNumber long&, pnContTime long&, "
    "pnExternalFlash long&, pnContMaxNumber long&, pnContMinTime long&) -> void",
    "SetCaptureProp3 method 72 (nCamNum long, nMode long, nContNumber long, nContTime long, nExternalFlash long) "
    "-> void",
    "GetCameraProp3 method 73 (nCamNum long, pnResolution long&, pnFlashMode long&, pnPicCount long&, "
    "pnRemainCount long&, pnBatteryStatus short&, pnExtRemainCount long&, pnExtMCount long&) -> void",
    "GetPictureProp3 method 74 (nCamNum long, pnPicSize long&, pnThumbnailSize long&, pnAudioSize long&, "
    "pnProtect long&, pTime DATE&, pnMode long&) -> void",
    "GetPicTagProp3 method 75 (nCamNum long, pnOrientation long&, pnExposureTimeNumerator long&, "
    "pnExposureTimeDenominator long&, pnAperture long&, pstrDateTime BSTR&, pnExpoBias long&, "
    "pnMeteringMode long&, pnWhiteBalance long&, pnFlash long&, pnFocalLength long&) -> void",
    "GetMemoryProp3 method 76 (nCamNum long, pnCardType long&, pstrMfg BSTR&, pstrCardName BSTR&, "
    "pnMemorySize long&, pnFreeMemory long&) -> void",
    "GetFolderProp3 method 77 (nCamNum long, pstrFolderName BSTR&, pnFolderAttrib long&, pFolderDateTime DATE&) "
    "-> void",
    "GetExposureProp3 method 78 (nCamNum long, pnMode long&, pnAperture long&, pnExposureTime long&) -> void",
    "SetExposureProp3 method 79 (nCamNum long, nMode long, nAperture long, nExposure long) -> void",
};

// Turns the live dispatch table into text and compares it with the contract one slot at a time, so
// a failure names the slot and shows both signatures. A deliberate change to the interface needs
// the matching row changed here too.
TEST(YarvNVMemberTable, EveryAccessorInSlotOrder)
{
    std::vector<std::string> actual;
    for (const zel::MemberRow& m : CYarvNVControl::dispatchTable().members())
        actual.push_back(Row(m));
    const std::vector<std::string> expected(std::begin(kContract), std::end(kContract));
    // Guards the hand-written table itself: a row lost or split by a stray comma is reported here
    // and not blamed on the control.
    EXPECT_EQ(expected.size(), 88u);
    // Has to stop the test on a difference, because the loop indexes both vectors with the same i.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "slot " << i;
    // Names are found without regard to case, each with its dispatch id.
    EXPECT_EQ(CYarvNVControl::dispatchTable().idOfName("propcameraid"), 44);
    EXPECT_EQ(CYarvNVControl::dispatchTable().idOfName("GETPICTURE"), 35);
    // An unknown name yields an empty optional, not an id of 0 or -1 that a caller might go on to
    // invoke.
    EXPECT_FALSE(CYarvNVControl::dispatchTable().idOfName("Shutdown").has_value());
}

// "Record size: field@offset/size ..."
std::string RecordRow(const YarvNVTypeLibrary::Record& r)
{
    std::string s = r.name + " " + std::to_string(r.size) + ":";
    // The type name is added only for fields that have one: an enumeration gives
    // "res_select@0/4:YarvResolution", a plain number just "picture_count@8/4".
    for (const auto& f : r.fields)
        s += " " + f.name + "@" + std::to_string(f.offset) + "/" + std::to_string(f.size) +
             (f.type.name.empty() ? "" : ":" + f.type.name);
    return s;
}

// Fixes the name, offset, size and type of each field and the total size of each record. Moving a
// field, or changing its width, would make data be read from the wrong bytes even though the code
// still compiled.
TEST(YarvNVMemberTable, RecordsAreTheByteLayoutsOfTheDataRegisters)
{
    // The order of the records counts as well, since the vectors are compared element by element.
    // Offsets include padding: battery_status takes 2 bytes at 16, yet the next field starts at
    // 20. In YarvMemoryProp the two 32-byte names follow a 4-byte field, so memory_size falls at 4
    // + 32 + 32 = 68, and five 4-byte fields bring the record to 88.
    const std::vector<std::string> expected = {
        "YarvCustomValue 64: nFlashMode@0/4 nSpotMacro@4/4 nFocal_length_numerator@8/4 "
        "nFocal_length_denominator@12/4 nAperture_numerator@16/4 nAperture_denominator@20/4 nExposureTime@24/4 "
        "nExpoBias_numerator@28/4 nExpoBias_denominator@32/4 nFocusMode@36/4 nWhiteBalanceMode@40/4 nIsoMode@44/4 "
        "nEZoom@48/4 nFunctionMode@52/4 nResolutionMode@56/4 nProgramMode@60/4",
        "YarvCaptureProp 32: take_mode@0/4:YarvCaptureMode continuous_number@4/4 continuous_time@8/4 "
        "external_flash_mode@12/4 tp_option_1@16/4 tp_option_2@20/4 continuous_max_number@24/4 "
        "continuous_min_time@28/4",
        "YarvCameraProp 32: res_select@0/4:YarvResolution flash_ctl@4/4:YarvFlash picture_count@8/4 "
        "remaining_count@12/4 battery_status@16/2 extnal_picture_count@20/4 extnal_remaining_count@24/4 "
        "extnal_m_count@28/4",
        "YarvPictureProp 32: picture_size@0/4 thumbnail_size@4/4 audio_size@8/4 res_select@12/4:YarvResolution "
        "protect_mode@16/4:YarvProtect time_val@20/4 picture_count@24/4 taken_mode@28/4:YarvCaptureMode",
        "YarvPicTagProp 76: image_orientation@0/4:YarvImageOrientation Exposure_Time@4/8:YarvSFraction "
        "F_Number@12/8:YarvSFraction date_time@20/20 Exposure_Bias@40/8:YarvSFraction "
        "Subject_Distance@48/8:YarvSFraction metering_mode@56/4:YarvMetering light_source@60/4:YarvWhiteBalance "
        "FLASH_USED@64/4:YarvFlashUsed Focal_Length@68/8:YarvSFraction",
        "YarvMemoryProp 88: card_type@0/4:YarvCardType manufacture_name@4/32 card_name@36/32 memory_size@68/4 "
        "memory_free@72/4 mc_option_1@76/4 mc_option_2@80/4 mc_option_3@84/4",
        "YarvFolderProp 16: folder_name@0/8 folder_attribution@8/4 folder_time_val@12/4",
        "YarvExposureProp 20: program_mode@0/4:YarvExposureMode aperture_number_numerator@4/4 "
        "aperture_number_denominator@8/4 Exposure_Time@12/4 em_option_1@16/4",
        "YarvSFraction 8: nNumerator@0/4 nDenominator@4/4",
        "YarvFraction 8: nNumerator@0/4 nDenominator@4/4",
    };
    std::vector<std::string> actual;
    for (const auto& r : YarvNVTypeLibrary::Records())
        actual.push_back(RecordRow(r));
    EXPECT_EQ(actual, expected);
    // Index 0 is YarvCustomValue, as the order checked above requires. The help text and GUID are
    // not part of the row text, so they are sampled here for one record.
    EXPECT_EQ(YarvNVTypeLibrary::Records()[0].helpString, "structure used in CustomValue method");
    EXPECT_EQ(YarvNVTypeLibrary::Records()[0].guid.toString(), "{55E408C3-1AA4-400D-B579-716671CA9514}");
}

// Checks the library as a description separate from the dispatch table: its identity, the class
// with its two interfaces, the events, and sample values from the enumerations. Pointers and
// counts are asserted before use, so that a missing entry ends the test with a message and not a
// crash.
TEST(YarvNVMemberTable, TypeLibraryDescribesTheClassItsInterfacesAndEnumerations)
{
    const zel::TypeLibrary& lib = YarvNVTypeLibrary::Library();
    EXPECT_EQ(lib.name, "YARVNVLib");
    // The same GUID is expected under the class's TypeLib key by the registration test, and the
    // version below under its Version key. They have to change together, or a client would follow
    // the registry to a library that does not match.
    EXPECT_EQ(lib.guid.toString(), "{91E86EA7-B358-44DB-B236-8D7189A6AD11}");
    EXPECT_EQ(lib.versionText(), "1.0");
    EXPECT_EQ(lib.helpString, "YarvNV 1.0 ATL Type Library");

    const auto* coclass = lib.find("YarvNVControl");
    ASSERT_NE(coclass, nullptr);
    EXPECT_EQ(coclass->guid.toString(), "{6C00B660-A540-4D26-83AC-6B1A61796802}");
    // The order matters in this comparison: the interface clients call comes first, the one for
    // events second.
    EXPECT_EQ(coclass->interfaces, (std::vector<std::string>{"IYarvNVControl", "_IYarvNVControlEvents"}));

    const auto* control = lib.findInterface(YARVNVLib::IID_IYarvNVControl);
    ASSERT_NE(control, nullptr);
    // Only the Dual bit is tested, so other flags may be set beside it. A dual interface can be
    // called through the vtable as well as by dispatch id, which is why slot order is part of the
    // contract.
    EXPECT_TRUE(control->flags & zel::TypeLibrary::Dual);
    EXPECT_EQ(control->helpString, "IYarvNVControl Interface");
    // Getters and setters count separately, giving the same 88 as the contract table. An accessor
    // added to the control but not to the library is caught here.
    ASSERT_EQ(control->members.size(), 88u);
    const auto* capture = zel::TypeLibrary::findMember(*control, "Capture");
    ASSERT_NE(capture, nullptr);
    // The parameter count is asserted first because params[1] is read next.
    ASSERT_EQ(capture->params.size(), 2u);
    EXPECT_TRUE(capture->params[1].optional);
    // The default is an optional value and must be present before it is dereferenced. It repeats
    // the "bImmediate long=0" of the contract row, this time from the library's side.
    ASSERT_TRUE(capture->params[1].defaultValue.has_value());
    EXPECT_EQ(capture->params[1].defaultValue->integer, 0);

    const auto* events = lib.find("_IYarvNVControlEvents");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->guid.toString(), "{058845C7-4FF8-46B1-9847-C3489C58EBE2}");
    ASSERT_EQ(events->members.size(), 2u);
    EXPECT_EQ(events->members[0].name, "FileProgress");
    // Event ids are numbered within their own interface, so 1 and 2 do not clash with InitControl
    // and PropCameraCount, which have the same ids on the control's interface.
    EXPECT_EQ(events->members[0].dispid, 1);
    // FileProgress carries two values, and a client's handler has to accept both.
    EXPECT_EQ(events->members[0].params.size(), 2u);
    EXPECT_EQ(events->members[1].name, "CommandDone");
    EXPECT_EQ(events->members[1].dispid, 2);

    // The code tables the camera modules' option lists carry.
    auto valueOf = [&](const char* type, const char* name) {
        // Searches one enumeration only, because the same number can occur in several: 4 is both
        // YARV_EXPOSURE_SHUTTER_PRIORITY and YARV_FLASH_SLOW_SYNC. The type must name an entry of
        // the library, as its values are read directly.
        for (const auto& v : lib.find(type)->values)
            if (v.name == name)
                return v.value;
        // None of the codes expected below is -1, so a name that is missing or misspelt fails its
        // check.
        return -1;
    };
    // The codes are explicit and need not follow on from their neighbours, as 255 here and 256 for
    // the micro drive show. Adding or reordering names must leave the existing numbers alone.
    EXPECT_EQ(valueOf("YarvWhiteBalance", "YARV_WB_CLOUDY"), 255);
    EXPECT_EQ(valueOf("YarvMetering", "YARV_METERING_PATTERN"), 5);
    EXPECT_EQ(valueOf("YarvExposureMode", "YARV_EXPOSURE_SHUTTER_PRIORITY"), 4);
    EXPECT_EQ(valueOf("YarvFlash", "YARV_FLASH_SLOW_SYNC"), 4);
    EXPECT_EQ(valueOf("YarvResolution", "YARV_2288_1712_JPEG_TYPE_N"), 13);
    EXPECT_EQ(valueOf("YarvResolution", "YARV_2560_1920_RAW"), 49);
    // With 41 names and a code as high as 49, the resolution numbers cannot be a plain count from
    // 0. The size check catches a name added or dropped that the two samples above would miss.
    EXPECT_EQ(lib.find("YarvResolution")->values.size(), 41u);
    EXPECT_EQ(valueOf("YarvCardType", "YARV_CARD_MICRO_DRIVE"), 256);
}

}  // namespace
