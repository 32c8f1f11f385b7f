// Every member of the three interfaces, checked against the contract written out here by
// hand: position, name, kind, dispatch id, parameters (name, type, by reference, optional,
// default) and result.
#include "FWKCam2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using zel::TypeLibrary;

namespace {

// Gives a type the spelling used in the expected rows. An unlisted type code becomes "vt" and its
// number, so it fails the comparison with a readable clue instead of passing unnoticed.
std::string typeText(const TypeLibrary::TypeRef& t)
{
    // A named type, such as FWK_CaptureMode3 or _Settings, is shown by its name whatever its type
    // code is, so swapping one enumeration for another is caught.
    if (!t.name.empty())
        return t.name;
    switch (t.vt) {
    // An empty type stands for no result, which is why methods without one and property lets end
    // in "-> -".
    case zel::VT_EMPTY:
        return "-";
    case zel::VT_I4:
        return "long";
    case zel::VT_R8:
        return "double";
    case zel::VT_DATE:
        return "DATE";
    case zel::VT_BSTR:
        return "BSTR";
    case zel::VT_BOOL:
        return "VARIANT_BOOL";
    case zel::VT_VARIANT:
        return "VARIANT";
    case zel::VT_DISPATCH:
        return "object";
    // An array's code is the array flag combined with the element type, so an array of bytes needs
    // a case of its own. The parameter of AfterDownloadPic uses it.
    case zel::VT_ARRAY | zel::VT_UI1:
        return "unsigned char()";
    default:
        return "vt" + std::to_string(t.vt);
    }
}

// Puts the type before the number because the width is part of the contract: "short -1" and "long
// -1" are different defaults. Other types give "?", which no expected row contains, so a default
// of a new type fails until it is given a case here.
std::string defaultText(const TypeLibrary::DefaultValue& d)
{
    switch (d.vt) {
    case zel::VT_I2:
        return "short " + std::to_string(d.integer);
    case zel::VT_I4:
        return "long " + std::to_string(d.integer);
    case zel::VT_BOOL:
        // A boolean default is kept in the integer field, where zero is false and other values are
        // true.
        return d.integer ? "true" : "false";
    default:
        return "?";
    }
}

// "Name kind id (p1: type [byref] [optional [= default]], ...) -> result"
std::string row(const TypeLibrary::Member& m)
{
    // Eight hex digits and the terminator need 9 characters, so 16 is enough. The cast is there
    // because %X takes an unsigned value, and the padding keeps ids at a fixed width.
    char id[16];
    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(m.dispid));
    // For CapturePic the finished text is "CapturePic method 6003001A (nResolution: long) ->
    // long".
    std::string s = m.name + " " + std::string(TypeLibrary::invokeName(m.invoke)) + " " + id + " (";
    for (std::size_t i = 0; i < m.params.size(); ++i) {
        const auto& p = m.params[i];
        if (i)
            s += ", ";
        s += p.name + ": " + typeText(p.type);
        if (p.byRef)
            s += " byref";
        // Optional and default are written separately because a parameter can be optional without
        // having a default, as nStartTime of StartTimelapse is. Its row then has "optional" with
        // no "=" after it.
        if (p.optional)
            s += " optional";
        if (p.defaultValue)
            s += " = " + defaultText(*p.defaultValue);
    }
    return s + ") -> " + typeText(m.result);
}

// Compares whole rows in order, so a member that has moved fails even when its name, id and
// parameters are unchanged. When the interface changes on purpose, the expected list must change
// at the same position.
void expectMembers(const TypeLibrary::Type& iface, const std::vector<std::string>& expected)
{
    // Stops here when the counts differ, because the loop below would otherwise index past the end
    // of the shorter list.
    ASSERT_EQ(iface.members.size(), expected.size()) << iface.name;
    // EXPECT lets the loop carry on after a mismatch, so one run lists all the rows that differ.
    // Positions in the message count from 1.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(row(iface.members[i]), expected[i]) << iface.name << " position " << i + 1;
}

// Finds an interface by its name in the type library. A name that is not there throws, which
// Google Test reports as a failure of the calling test, so a null pointer is not dereferenced.
const TypeLibrary::Type& type(const char* name)
{
    const TypeLibrary::Type* t = FWKCam2::typeLibrary().find(name);
    if (!t)
        throw std::runtime_error(std::string("no type ") + name);
    return *t;
}

}  // namespace

// Rows follow the member list and not the ids: BatteryStatus, ending in 36, stands before
// RemainingPics, ending in 35. Methods have ids starting 6003 and properties 6803, and the get and
// let of a property share one id. The let of FocalLength and of Zoom takes its value by reference,
// unlike the other lets here.
TEST(MemberTableTest, CameraModuleInterface)
{
    // The LoadCombo methods have the same signature, one object by reference and no result, so
    // their rows share this ending and differ in name and id alone.
    const std::string o = "(cmb: object byref) -> -";
    expectMembers(type("_FWK_Camera3"), {
        "Bias get 68030019 () -> long",
        "Bias let 68030019 (value: long) -> -",
        "BurstMaxPics get 68030018 () -> long",
        "BurstMaxPics let 68030018 (value: long) -> -",
        "CameraID get 68030017 () -> BSTR",
        "CameraID let 68030017 (value: BSTR) -> -",
        "CameraName get 68030016 () -> BSTR",
        "CameraNumber get 68030015 () -> long",
        "CameraNumber let 68030015 (value: long) -> -",
        "CameraStatus get 68030014 () -> long",
        "CameraTime get 68030013 () -> DATE",
        "CameraTime let 68030013 (value: DATE) -> -",
        "CameraTimeout get 68030012 () -> long",
        "CameraTimeout let 68030012 (value: long) -> -",
        "CameraTimeoutHost get 68030011 () -> long",
        "CameraTimeoutHost let 68030011 (value: long) -> -",
        "CameraTimeoutLCD get 68030010 () -> long",
        "CameraTimeoutLCD let 68030010 (value: long) -> -",
        "CameraType get 6803000F () -> BSTR",
        "CaptureMode get 6803000E () -> FWK_CaptureMode3",
        "CaptureMode let 6803000E (value: FWK_CaptureMode3) -> -",
        "CapturePic method 6003001A (nResolution: long) -> long",
        "CheckForCamera method 6003001B (nPort: long optional = long -1, nSpeed: long optional = long -1) -> VARIANT_BOOL",
        "DeletePic method 6003001C (nPicNum: long) -> -",
        "DownloadPic method 6003001D (nPicNumber: long) -> VARIANT",
        "EnumerateCameras method 6003001E () -> VARIANT",
        "ExternalFlashMode get 6803000D () -> long",
        "ExternalFlashMode let 6803000D (value: long) -> -",
        "FileName get 6803000C (nPicNum: long) -> BSTR",
        "FlashMode get 6803000B () -> long",
        "FlashMode let 6803000B (value: long) -> -",
        "FocalLength get 6803000A () -> long",
        "FocalLength let 6803000A (value: long byref) -> -",
        "FocusMode get 68030009 () -> FWK_FocusMode3",
        "FocusMode let 68030009 (value: FWK_FocusMode3) -> -",
        "GetExposureProps method 6003001F (nMode: long byref, nAperture: double byref, nShutter: double byref) -> -",
        "GetPicProps method 60030020 (lngPicNum: long, nMode: long byref, nAperture: double byref, nShutter: double byref) -> -",
        "GetPreviewPic method 60030021 (fUseCapture: VARIANT_BOOL optional = false, nResolution: VARIANT byref optional = short -1) -> long",
        "ISO get 68030008 () -> long",
        "ISO let 68030008 (value: long) -> -",
        "LCDBrightness get 68030007 () -> long",
        "LCDBrightness let 68030007 (value: long) -> -",
        "LCDState get 68030006 () -> FWK_LCDMode3",
        "LCDState let 68030006 (value: FWK_LCDMode3) -> -",
        "LoadComboWithApertures method 60030022 " + o,
        "LoadComboWithBias method 60030023 " + o,
        "LoadComboWithCaptureModes method 60030024 " + o,
        "LoadComboWithExternalFlashModes method 60030025 " + o,
        "LoadComboWithFlashModes method 60030026 " + o,
        "LoadComboWithFocusModes method 60030027 " + o,
        "LoadComboWithISOs method 60030028 " + o,
        "LoadComboWithMeteringModes method 60030029 " + o,
        "LoadComboWithPorts method 6003002A " + o,
        "LoadComboWithProgramModes method 6003002B " + o,
        "LoadComboWithQuality method 6003002C " + o,
        "LoadComboWithShutters method 6003002D " + o,
        "LoadComboWithSpeeds method 6003002E " + o,
        "LoadComboWithWhiteBalance method 6003002F " + o,
        "Init method 60030030 (nPort: long, nSpeed: long) -> BSTR",
        "MeteringMode get 68030005 () -> long",
        "MeteringMode let 68030005 (value: long) -> -",
        "NumberOfPics get 68030004 () -> long",
        "SelectCamera method 60030031 (sCameraID: BSTR) -> -",
        "SetExposureProps method 60030032 (fMode: long byref, nAperture: double byref, nShutter: double byref) -> -",
        "Shutdown method 60030033 () -> -",
        "TranslateExposureSettings method 60030034 (nMode: long, nAperture: double, nShutter: double byref, sMode: BSTR byref, sAperture: BSTR byref, sShutter: BSTR byref) -> -",
        "WhiteBalance get 68030003 () -> long",
        "WhiteBalance let 68030003 (value: long) -> -",
        "ZoomMin get 68030002 () -> long",
        "ZoomMax get 68030001 () -> long",
        "Zoom get 68030000 () -> long",
        "Zoom let 68030000 (value: long byref) -> -",
        "BatteryStatus get 68030036 () -> long",
        "RemainingPics get 68030035 () -> long",
        "GetCameraDefaults method 60030037 (nExposureProgram: long byref, nAperture: double byref, "
        "nShutter: double byref, nBias: double byref, nCaptureMode: long byref, nExternalFlashMode: long byref, "
        "nFlashMode: long byref, nFocusPosition: long byref, nFocusMode: long byref, nISO: long byref, "
        "nMeteringMode: long byref, nWhiteBalance: long byref, nZoomPosition: long byref) -> -",
        "PicTakenElsewhere get 68030038 (nPicNum: long) -> VARIANT_BOOL",
    });
}

// Ids have meaning only within their own interface: 6003001A is Shutdown here but CapturePic on
// the camera module, and 68030000 is FWKCommand here but Zoom there.
TEST(MemberTableTest, SnapInInterface)
{
    // FWKCommand is the one "set" row: it takes an object reference, where a "let" takes a plain
    // value. Parameters marked byref can be changed by the snap-in, such as the target directory
    // in BeforeDownloadAll, so losing the mark would break the contract even with the type
    // unchanged.
    expectMembers(type("_FWK_SnapIn"), {
        "AfterCapture method 60030001 (sFilename: BSTR) -> -",
        "BeforeCapture method 60030002 () -> -",
        "AfterDownloadAll method 60030003 (sTargetDir: BSTR) -> -",
        "BeforeDownloadAll method 60030004 (sTargetDir: BSTR byref, fShowSelectFolderDlg: VARIANT_BOOL byref) -> -",
        "AfterDownloadPic method 60030005 (baPic: unsigned char() byref) -> -",
        "BeforeDownloadPic method 60030006 (nPicNumber: long) -> -",
        "AfterFileSave method 60030007 (sFilename: BSTR) -> -",
        "BeforeFileSave method 60030008 (sFilename: BSTR byref) -> -",
        "AfterUpdatePreview method 60030009 () -> -",
        "BeforeUpdatePreview method 6003000A (fPreviewSize: FWKPreviewTypes byref) -> -",
        "AfterTimelapseInterval method 6003000B (sFilename: BSTR) -> -",
        "BeforeTimelapseInterval method 6003000C () -> -",
        "AfterTimelapseStart method 6003000D () -> -",
        "BeforeTimelapseStart method 6003000E () -> -",
        "AfterTimelapseStop method 6003000F () -> -",
        "BeforeTimelapseStop method 60030010 () -> -",
        "AfterMotionDetected method 60030011 (sFilename: BSTR, sRegionName: BSTR, nChangedPixels: double, nTotalPixels: double byref) -> -",
        "BeforeMotionDetected method 60030012 () -> -",
        "AfterMotionDetectionStart method 60030013 () -> -",
        "BeforeMotionDetectionStart method 60030014 () -> -",
        "AfterMotionDetectionStop method 60030015 () -> -",
        "BeforeMotionDetectionStop method 60030016 () -> -",
        "FWKCommand set 68030000 (value: _FWK_Command byref) -> -",
        "Init method 60030017 (oConfig: _Settings byref) -> -",
        "GetMenuInfo method 60030018 () -> VARIANT",
        "HandleMenu method 60030019 (sName: BSTR, sCaption: BSTR, sTagData: BSTR) -> VARIANT_BOOL",
        "Shutdown method 6003001A () -> -",
    });
}

// The last digits of the ids run from 0 to C, each used once across methods and properties
// together, but not in row order: hWnd has A and comes before hDC with 9.
TEST(MemberTableTest, CommandInterface)
{
    // StartTimelapse covers both kinds of optional parameter: the interval has a default of long
    // -1, while the two times have none. GetConfig and FWKCamera show their results by interface
    // name.
    expectMembers(type("_FWK_Command"), {
        "Capture method 60030000 () -> -",
        "GetCameraSetting method 60030001 (fSetting: FWKCameraSettings byref) -> VARIANT",
        "SetCameraSetting method 60030002 (fSetting: FWKCameraSettings byref, vValue: VARIANT byref) -> -",
        "GetConfig method 60030003 () -> _Settings",
        "StartMotionDetection method 60030004 () -> -",
        "StopMotionDetection method 60030005 () -> -",
        "StartTimelapse method 60030006 (nIntervalMilliseconds: long byref optional = long -1, "
        "nStartTime: DATE byref optional, nStopTime: DATE byref optional) -> -",
        "StopTimelapse method 60030007 () -> -",
        "UpdatePreview method 60030008 (fPreviewType: FWKPreviewTypes byref, nResolution: VARIANT byref optional) -> -",
        "hWnd get 6803000A () -> long",
        "hDC get 68030009 () -> long",
        "FWKCamera get 6803000B () -> _FWK_Camera3",
        "ApplyConfigChanges method 6003000C () -> -",
    });
}

// Checks the lookup that late-bound calls start from, on the camera interface's own descriptions
// and without creating a camera.
TEST(MemberTableTest, LateBindingFindsEveryMemberByNameAndId)
{
    // Each name leads to its id; get and let of one property share it.
    const auto& camera = FWKCam2::FWK_Camera3::members();
    for (const auto& m : camera.members()) {
        zel::DispId id = 0;
        // The name is put in lower case before the lookup, so finding CapturePic as "capturepic"
        // shows that case does not matter.
        std::string lower = m.desc.name;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, and a plain char may be negative.
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(camera.getIDsOfNames(lower, &id), zel::S_OK) << m.desc.name;
        EXPECT_EQ(id, m.desc.dispid) << m.desc.name;
    }
    zel::DispId id = 0;
    // An unknown name must do two things: return the error code and overwrite the id. The id
    // starts at 0, so finding DISPID_UNKNOWN in it shows that it was written.
    EXPECT_EQ(camera.getIDsOfNames("NoSuchMember", &id), zel::DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, zel::DISPID_UNKNOWN);
}
