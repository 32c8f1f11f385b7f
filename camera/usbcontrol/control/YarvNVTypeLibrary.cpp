/*
 * Describes the control's types as plain data. MakeRecords takes the layout of each record from
 * its C++ struct, Enumerations lists the named values, and two further functions describe the
 * control's interface and its events; MakeLibrary joins them all into one TypeLibrary and adds the
 * control class. Types refer to one another by name, so a name must be spelled alike wherever it
 * is used. Records() and Library() each build their data once, on first use, and building the
 * library calls Records().
 */
#include "YarvNVTypeLibrary.h"

#include <cstddef>

#include "CYarvNVControl.h"
#include "YARVNVLib.h"

using namespace YARVNVLib;
using zel::TypeLibrary;

namespace {

// The helpers from here on make type references: a type code and a name, which stays empty for the
// plain number types.
TypeLibrary::TypeRef I4() { return {zel::VT_I4, {}}; }
TypeLibrary::TypeRef UI4() { return {zel::VT_UI4, {}}; }
TypeLibrary::TypeRef I2() { return {zel::VT_I2, {}}; }
// An enumeration is passed as a 32-bit integer. The name ties it to an entry of Enumerations();
// nothing here checks that such an entry exists.
TypeLibrary::TypeRef Enum(const char* name) { return {zel::VT_I4, name}; }
// The name must be that of a record in MakeRecords, such as YarvSFraction.
TypeLibrary::TypeRef Rec(const char* name) { return {YarvNVTypeLibrary::kVtRecord, name}; }
// VT_ARRAY combined with VT_UI1 is the Automation code for an array of bytes, used here for fields
// such as card_name and folder_name.
TypeLibrary::TypeRef Bytes() { return {zel::VT_ARRAY | zel::VT_UI1, {}}; }

// Builds one Field from a struct member. The published name is the member's own spelling, so
// renaming the member in C++ renames it for callers too. Offset and size come from the compiler
// and follow any change of the struct, but the type t is given by hand and is not compared with
// the member's C++ type: when a member changes type, its row must be changed as well.
#define YARV_FIELD(R, f, t) YarvNVTypeLibrary::Field{#f, offsetof(R, f), sizeof(R::f), t}

// Builds the table of ten records. A member added to one of the structs is not published until it
// has a row here, though the record's total size, taken with sizeof, grows at once.
std::vector<YarvNVTypeLibrary::Record> MakeRecords()
{
    // Completes the help text from a method name: "CustomValue" gives "structure used in
    // CustomValue method".
    auto help = [](const char* use) { return std::string("structure used in ") + use + " method"; };
    // Each entry holds name, GUID, help text, total size and fields. The GUIDs identify the
    // records to callers, so they must stay as they are. The order of entries is free as far as
    // references go: YarvPicTagProp names YarvSFraction, which comes later. The two fraction
    // records differ in sign: YarvSFraction has signed parts, YarvFraction unsigned ones. The
    // total size may exceed the sum of the field sizes, since the compiler can put padding between
    // or after members.
    return {
        {"YarvCustomValue", zel::Guid::parse("{55E408C3-1AA4-400D-B579-716671CA9514}"), help("CustomValue"),
         sizeof(YarvCustomValue),
         {YARV_FIELD(YarvCustomValue, nFlashMode, I4()), YARV_FIELD(YarvCustomValue, nSpotMacro, I4()),
          YARV_FIELD(YarvCustomValue, nFocal_length_numerator, I4()),
          YARV_FIELD(YarvCustomValue, nFocal_length_denominator, I4()),
          YARV_FIELD(YarvCustomValue, nAperture_numerator, I4()),
          YARV_FIELD(YarvCustomValue, nAperture_denominator, I4()), YARV_FIELD(YarvCustomValue, nExposureTime, I4()),
          YARV_FIELD(YarvCustomValue, nExpoBias_numerator, I4()),
          YARV_FIELD(YarvCustomValue, nExpoBias_denominator, I4()), YARV_FIELD(YarvCustomValue, nFocusMode, I4()),
          YARV_FIELD(YarvCustomValue, nWhiteBalanceMode, I4()), YARV_FIELD(YarvCustomValue, nIsoMode, I4()),
          YARV_FIELD(YarvCustomValue, nEZoom, I4()), YARV_FIELD(YarvCustomValue, nFunctionMode, I4()),
          YARV_FIELD(YarvCustomValue, nResolutionMode, I4()), YARV_FIELD(YarvCustomValue, nProgramMode, I4())}},
        {"YarvCaptureProp", zel::Guid::parse("{A22BE2C2-BB5C-4985-A213-52EEB67B97CE}"), help("CaptureProp"),
         sizeof(YarvCaptureProp),
         {YARV_FIELD(YarvCaptureProp, take_mode, Enum("YarvCaptureMode")),
          YARV_FIELD(YarvCaptureProp, continuous_number, I4()), YARV_FIELD(YarvCaptureProp, continuous_time, I4()),
          YARV_FIELD(YarvCaptureProp, external_flash_mode, I4()), YARV_FIELD(YarvCaptureProp, tp_option_1, I4()),
          YARV_FIELD(YarvCaptureProp, tp_option_2, I4()), YARV_FIELD(YarvCaptureProp, continuous_max_number, I4()),
          YARV_FIELD(YarvCaptureProp, continuous_min_time, I4())}},
        {"YarvCameraProp", zel::Guid::parse("{5D5FBB55-3FA3-4970-9D96-7BF4310BEB07}"), help("CameraProp"),
         sizeof(YarvCameraProp),
         {YARV_FIELD(YarvCameraProp, res_select, Enum("YarvResolution")),
          YARV_FIELD(YarvCameraProp, flash_ctl, Enum("YarvFlash")), YARV_FIELD(YarvCameraProp, picture_count, I4()),
          YARV_FIELD(YarvCameraProp, remaining_count, I4()), YARV_FIELD(YarvCameraProp, battery_status, I2()),
          YARV_FIELD(YarvCameraProp, extnal_picture_count, I4()),
          YARV_FIELD(YarvCameraProp, extnal_remaining_count, I4()), YARV_FIELD(YarvCameraProp, extnal_m_count, I4())}},
        {"YarvPictureProp", zel::Guid::parse("{9EEF62F1-200A-438C-9194-609A236C5EBB}"), help("PictureProp"),
         sizeof(YarvPictureProp),
         {YARV_FIELD(YarvPictureProp, picture_size, I4()), YARV_FIELD(YarvPictureProp, thumbnail_size, I4()),
          YARV_FIELD(YarvPictureProp, audio_size, I4()), YARV_FIELD(YarvPictureProp, res_select, Enum("YarvResolution")),
          YARV_FIELD(YarvPictureProp, protect_mode, Enum("YarvProtect")), YARV_FIELD(YarvPictureProp, time_val, I4()),
          YARV_FIELD(YarvPictureProp, picture_count, I4()),
          YARV_FIELD(YarvPictureProp, taken_mode, Enum("YarvCaptureMode"))}},
        {"YarvPicTagProp", zel::Guid::parse("{7C355853-EE32-43A3-87A7-1AE59C7772C6}"), help("PicTagProp"),
         sizeof(YarvPicTagProp),
         {YARV_FIELD(YarvPicTagProp, image_orientation, Enum("YarvImageOrientation")),
          YARV_FIELD(YarvPicTagProp, Exposure_Time, Rec("YarvSFraction")),
          YARV_FIELD(YarvPicTagProp, F_Number, Rec("YarvSFraction")), YARV_FIELD(YarvPicTagProp, date_time, Bytes()),
          YARV_FIELD(YarvPicTagProp, Exposure_Bias, Rec("YarvSFraction")),
          YARV_FIELD(YarvPicTagProp, Subject_Distance, Rec("YarvSFraction")),
          YARV_FIELD(YarvPicTagProp, metering_mode, Enum("YarvMetering")),
          YARV_FIELD(YarvPicTagProp, light_source, Enum("YarvWhiteBalance")),
          YARV_FIELD(YarvPicTagProp, FLASH_USED, Enum("YarvFlashUsed")),
          YARV_FIELD(YarvPicTagProp, Focal_Length, Rec("YarvSFraction"))}},
        {"YarvMemoryProp", zel::Guid::parse("{D4A60503-0670-49B3-A22F-8F9439055BFF}"), help("MemoryProp"),
         sizeof(YarvMemoryProp),
         {YARV_FIELD(YarvMemoryProp, card_type, Enum("YarvCardType")),
          YARV_FIELD(YarvMemoryProp, manufacture_name, Bytes()), YARV_FIELD(YarvMemoryProp, card_name, Bytes()),
          YARV_FIELD(YarvMemoryProp, memory_size, I4()), YARV_FIELD(YarvMemoryProp, memory_free, I4()),
          YARV_FIELD(YarvMemoryProp, mc_option_1, I4()), YARV_FIELD(YarvMemoryProp, mc_option_2, I4()),
          YARV_FIELD(YarvMemoryProp, mc_option_3, I4())}},
        {"YarvFolderProp", zel::Guid::parse("{C9D49EEC-2F6F-41E5-A9D1-039BBE31F80A}"), help("FolderProp"),
         sizeof(YarvFolderProp),
         {YARV_FIELD(YarvFolderProp, folder_name, Bytes()), YARV_FIELD(YarvFolderProp, folder_attribution, I4()),
          YARV_FIELD(YarvFolderProp, folder_time_val, I4())}},
        {"YarvExposureProp", zel::Guid::parse("{9E23D381-221F-4250-AAF7-F7419B958DEE}"), help("ExposureProp"),
         sizeof(YarvExposureProp),
         {YARV_FIELD(YarvExposureProp, program_mode, Enum("YarvExposureMode")),
          YARV_FIELD(YarvExposureProp, aperture_number_numerator, I4()),
          YARV_FIELD(YarvExposureProp, aperture_number_denominator, I4()),
          YARV_FIELD(YarvExposureProp, Exposure_Time, I4()), YARV_FIELD(YarvExposureProp, em_option_1, I4())}},
        {"YarvSFraction", zel::Guid::parse("{94BF2914-5546-440B-86DE-2553083A8404}"), "", sizeof(YarvSFraction),
         {YARV_FIELD(YarvSFraction, nNumerator, I4()), YARV_FIELD(YarvSFraction, nDenominator, I4())}},
        {"YarvFraction", zel::Guid::parse("{3AAF7B60-FEE1-4149-B579-3A134AD122E5}"), "", sizeof(YarvFraction),
         {YARV_FIELD(YarvFraction, nNumerator, UI4()), YARV_FIELD(YarvFraction, nDenominator, UI4())}},
    };
}

#undef YARV_FIELD

// Wraps a list of names and numbers as an enumeration type. No GUID, flags or help text is set, so
// these keep the defaults of Type.
TypeLibrary::Type EnumType(const char* name, std::vector<TypeLibrary::EnumValue> values)
{
    TypeLibrary::Type t;
    t.name = name;
    t.kind = TypeLibrary::Kind::Enum;
    // The list was taken by value, so it can be moved on without a further copy.
    t.values = std::move(values);
    return t;
}

// Lists the ten enumerations that Enum() references and callers can name. Both the names and the
// numbers are published, so a change to either reaches every caller that uses them.
std::vector<TypeLibrary::Type> Enumerations()
{
    // The numbers are written out because they are not always consecutive or ascending:
    // YarvMetering has just 3 and 5, YarvWhiteBalance jumps from 6 to 255, and YarvCardType lists
    // 256 before 255. Code must not treat them as indexes or derive a count from the highest one.
    // YarvResolution takes its numbers from the constants in YARVNVLib instead, so they follow
    // that header; a new constant there still needs a row here.
    return {
        EnumType("YarvCaptureMode", {{"YARV_CM_NORMAL", 0}, {"YARV_CM_CONTINUOUS", 1}, {"YARV_CM_BUFFER", 2}}),
        EnumType("YarvFlash", {{"YARV_FLASH_AUTO", 0},
                               {"YARV_FLASH_ON", 1},
                               {"YARV_FLASH_OFF", 2},
                               {"YARV_FLASH_RED", 3},
                               {"YARV_FLASH_SLOW_SYNC", 4}}),
        EnumType("YarvProtect", {{"PROTECT_OFF", 0}, {"PROTECT_ON", 1}}),
        EnumType("YarvImageOrientation", {{"YARV_TOP_LEFT", 1},
                                          {"YARV_TOP_RIGHT", 2},
                                          {"YARV_BOTTOM_RIGHT", 3},
                                          {"YARV_BUTTOM_RIGHT", 4},
                                          {"YARV_LEFT_TOP", 5},
                                          {"YARV_RIGHT_TOP", 6},
                                          {"YARV_RIGHT_BUTTOM", 7},
                                          {"YARV_LEFT_BUTTOM", 8}}),
        EnumType("YarvMetering", {{"YARV_METERING_SPOT", 3}, {"YARV_METERING_PATTERN", 5}}),
        EnumType("YarvFlashUsed", {{"FLASH_NOT_USED", 0}, {"FLASH_USED", 1}}),
        EnumType("YarvWhiteBalance", {{"YARV_WB_AUTO", 0},
                                      {"YARV_WB_DAYLIGHT", 1},
                                      {"YARV_WB_FLUORESCENT", 2},
                                      {"YARV_WB_TUNGSTEN", 3},
                                      {"YARV_WB_DAYLIGHT_FLUORESCENT", 4},
                                      {"YARV_WB_DAY_WHITE_FLUORESCENT", 5},
                                      {"YARV_WB_COOL_WHITE_FLUORESCENT", 6},
                                      {"YARV_WB_CLOUDY", 255}}),
        EnumType("YarvCardType", {{"YARV_CARD_NOT_DETECTED", 0},
                                  {"YARV_CARD_SMART_MEDIA_OFF", 1},
                                  {"YARV_CARD_SMART_MEDIA_ON", 2},
                                  {"YARV_CARD_COMPACT_FLASH", 16},
                                  {"YARV_CARD_MICRO_DRIVE", 256},
                                  {"YARV_CARD_ERROR", 255}}),
        EnumType("YarvExposureMode", {{"YARV_EXPOSURE_MANUAL", 1},
                                      {"YARV_EXPOSURE_AUTO", 2},
                                      {"YARV_EXPOSURE_APERTURE_PRIORITY", 3},
                                      {"YARV_EXPOSURE_SHUTTER_PRIORITY", 4}}),
        EnumType("YarvResolution",
                 {{"YARV_640_480_JPEG_TYPE_N", YARV_640_480_JPEG_TYPE_N},
                  {"YARV_640_480_JPEG_TYPE_H", YARV_640_480_JPEG_TYPE_H},
                  {"YARV_1024_768_JPEG_TYPE_N", YARV_1024_768_JPEG_TYPE_N},
                  {"YARV_1024_768_JPEG_TYPE_H", YARV_1024_768_JPEG_TYPE_H},
                  {"YARV_1280_960_JPEG_TYPE_N", YARV_1280_960_JPEG_TYPE_N},
                  {"YARV_1280_960_JPEG_TYPE_H", YARV_1280_960_JPEG_TYPE_H},
                  {"YARV_1368_1024_JPEG_TYPE_N", YARV_1368_1024_JPEG_TYPE_N},
                  {"YARV_1368_1024_JPEG_TYPE_H", YARV_1368_1024_JPEG_TYPE_H},
                  {"YARV_1600_1200_JPEG_TYPE_N", YARV_1600_1200_JPEG_TYPE_N},
                  {"YARV_1600_1200_JPEG_TYPE_H", YARV_1600_1200_JPEG_TYPE_H},
                  {"YARV_2048_1536_JPEG_TYPE_N", YARV_2048_1536_JPEG_TYPE_N},
                  {"YARV_2048_1536_JPEG_TYPE_H", YARV_2048_1536_JPEG_TYPE_H},
                  {"YARV_2272_1704_JPEG_TYPE_N", YARV_2272_1704_JPEG_TYPE_N},
                  {"YARV_2272_1704_JPEG_TYPE_H", YARV_2272_1704_JPEG_TYPE_H},
                  {"YARV_2288_1712_JPEG_TYPE_N", YARV_2288_1712_JPEG_TYPE_N},
                  {"YARV_2288_1712_JPEG_TYPE_H", YARV_2288_1712_JPEG_TYPE_H},
                  {"YARV_2288_1520_JPEG_TYPE_N", YARV_2288_1520_JPEG_TYPE_N},
                  {"YARV_2288_1520_JPEG_TYPE_H", YARV_2288_1520_JPEG_TYPE_H},
                  {"YARV_2560_1920_JPEG_TYPE_N", YARV_2560_1920_JPEG_TYPE_N},
                  {"YARV_2560_1920_JPEG_TYPE_H", YARV_2560_1920_JPEG_TYPE_H},
                  {"YARV_2816_2112_JPEG_TYPE_N", YARV_2816_2112_JPEG_TYPE_N},
                  {"YARV_2560_1696_JPEG_TYPE_N", YARV_2560_1696_JPEG_TYPE_N},
                  {"YARV_2560_1696_JPEG_TYPE_H", YARV_2560_1696_JPEG_TYPE_H},
                  {"YARV_2816_2112_JPEG_TYPE_H", YARV_2816_2112_JPEG_TYPE_H},
                  {"YARV_3200_2400_JPEG_TYPE_N", YARV_3200_2400_JPEG_TYPE_N},
                  {"YARV_3200_2400_JPEG_TYPE_H", YARV_3200_2400_JPEG_TYPE_H},
                  {"YARV_640_480_TIFF", YARV_640_480_TIFF},
                  {"YARV_1024_768_TIFF", YARV_1024_768_TIFF},
                  {"YARV_1280_960_TIFF", YARV_1280_960_TIFF},
                  {"YARV_1368_1024_TIFF", YARV_1368_1024_TIFF},
                  {"YARV_1600_1200_TIFF", YARV_1600_1200_TIFF},
                  {"YARV_2048_1536_TIFF", YARV_2048_1536_TIFF},
                  {"YARV_2272_1704_TIFF", YARV_2272_1704_TIFF},
                  {"YARV_2288_1712_TIFF", YARV_2288_1712_TIFF},
                  {"YARV_2288_1520_TIFF", YARV_2288_1520_TIFF},
                  {"YARV_2560_1920_TIFF", YARV_2560_1920_TIFF},
                  {"YARV_2560_1696_TIFF", YARV_2560_1696_TIFF},
                  {"YARV_2560_1920_RAW", YARV_2560_1920_RAW},
                  {"YARV_1600_1200_TIFF_2", YARV_1600_1200_TIFF_2},
                  {"YARV_2048_1536_TIFF_2", YARV_2048_1536_TIFF_2},
                  {"YARV_2272_1704_TIFF_2", YARV_2272_1704_TIFF_2}}),
    };
}

// Describes the control's main interface from the control's own dispatch table. A member added to
// that table appears in the type library without an edit here, and the two cannot drift apart in
// their list of members.
TypeLibrary::Type ControlInterface()
{
    TypeLibrary::Type t;
    t.name = "IYarvNVControl";
    t.kind = TypeLibrary::Kind::Interface;
    t.guid = IID_IYarvNVControl;
    // Dual means that callers can use the interface through its vtable as well as through
    // IDispatch, which is why IDispatch is the base.
    t.flags = TypeLibrary::Dual | TypeLibrary::OleAutomation;
    t.helpString = "IYarvNVControl Interface";
    t.base = "IDispatch";
    for (const zel::MemberRow& row : CYarvNVControl::dispatchTable().members()) {
        // The member's description comes from its table row; the loop below then adds the default
        // values of its parameters.
        TypeLibrary::Member m = TypeLibrary::memberFrom(row);
        // Parameters are matched by position, so m.params must have the same order as row.params
        // and at least as many entries. A default is read as an integer and published as VT_I4, so
        // a default in the control's table has to be a number that fits 32 bits. Parameters
        // without a default are left as memberFrom made them.
        for (std::size_t i = 0; i < row.params.size(); ++i)
            if (row.params[i].hasDefault)
                m.params[i].defaultValue = TypeLibrary::DefaultValue{zel::VT_I4, row.params[i].defaultValue.toI8(), 0, {}};
        t.members.push_back(std::move(m));
    }
    return t;
}

// Describes the events that the control fires and a caller's sink receives. Unlike the main
// interface it is written by hand, so a new event must be added here as well as where it is fired.
TypeLibrary::Type EventInterface()
{
    TypeLibrary::Type t;
    t.name = "_IYarvNVControlEvents";
    t.kind = TypeLibrary::Kind::Interface;
    t.guid = DIID__IYarvNVControlEvents;
    // No flags are set, so this interface is not marked as dual: sinks are called through
    // IDispatch.
    t.helpString = "_IYarvNVControlEvents Interface";
    t.base = "IDispatch";
    // The dispatch ids are the shared constants by which a sink tells the events apart. Both
    // events pass the camera number first, and FileProgress adds a byte count. The parameters are
    // plain 32-bit integers without defaults.
    t.members = {
        {"FileProgress", DISPID_FileProgress, TypeLibrary::Invoke::Method,
         {{"nCamNum", I4(), false, false, std::nullopt}, {"nBytes", I4(), false, false, std::nullopt}}, {}},
        {"CommandDone", DISPID_CommandDone, TypeLibrary::Invoke::Method,
         {{"nCamNum", I4(), false, false, std::nullopt}}, {}},
    };
    return t;
}

// Puts the library together: 10 enumerations, 10 records, 2 interfaces and the control class, 23
// types in all.
TypeLibrary MakeLibrary()
{
    TypeLibrary lib;
    lib.name = "YARVNVLib";
    // The library id and the version pair 1.0 together identify a type library in the registry, so
    // neither can change without affecting callers bound to it. The help text repeats the version
    // and has to be kept in step by hand.
    lib.guid = LIBID_YARVNVLib;
    lib.major = 1;
    lib.minor = 0;
    lib.helpString = "YarvNV 1.0 ATL Type Library";
    // The loop keeps the returned temporary vector alive until it ends, so its elements can be
    // moved out.
    for (TypeLibrary::Type& e : Enumerations())
        lib.types.push_back(std::move(e));
    // The records are shared, constant data owned by Records(), so they are copied here and not
    // moved.
    for (const YarvNVTypeLibrary::Record& r : YarvNVTypeLibrary::Records()) {
        TypeLibrary::Type t;
        t.name = r.name;
        t.kind = TypeLibrary::Kind::Record;
        t.guid = r.guid;
        t.helpString = r.helpString;
        // Only name and type go into the library. Offsets and sizes remain available through
        // Records() for code that has to reach the bytes of a struct.
        for (const YarvNVTypeLibrary::Field& f : r.fields)
            t.fields.push_back({f.name, f.type});
        lib.types.push_back(std::move(t));
    }
    // The names set by these two functions are the ones the control class lists below; a renamed
    // interface must be changed in both places.
    lib.types.push_back(ControlInterface());
    lib.types.push_back(EventInterface());
    // The class entry carries the same CLSID that the server registers, which links the
    // description to the object that callers create.
    TypeLibrary::Type coclass;
    coclass.name = "YarvNVControl";
    coclass.kind = TypeLibrary::Kind::CoClass;
    coclass.guid = CLSID_YarvNVControl;
    // Marks the class as one that callers may create themselves.
    coclass.flags = TypeLibrary::CanCreate;
    coclass.helpString = "YarvNV ATL Control";
    // The default interface first, then the default source (event) interface.
    coclass.interfaces = {"IYarvNVControl", "_IYarvNVControlEvents"};
    lib.types.push_back(std::move(coclass));
    return lib;
}

}  // namespace

const std::vector<YarvNVTypeLibrary::Record>& YarvNVTypeLibrary::Records()
{
    // Built on the first call, under the language's guarantee that one thread does so while others
    // wait. The reference stays valid until the program's statics are destroyed.
    static const std::vector<Record> records = MakeRecords();
    return records;
}

const zel::TypeLibrary& YarvNVTypeLibrary::Library()
{
    // The first call runs MakeLibrary, which in turn calls Records() and the control's
    // dispatchTable(). Neither may call Library() back, because entering a static again during its
    // own initialisation is undefined. If the build throws, the next call tries again.
    static const TypeLibrary library = MakeLibrary();
    return library;
}
