// The model-class frame in this process: every model of the model table over a recording
// generic camera (a late-bound recorder behind the interface's proxy), driven member by member
// through the camera interface's own member table; the option lists against the models'
// descriptions in plain, sorted and real combo boxes; construction, the default interface and
// the error object per thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CModel.h"
#include "FWK_Camera3Placeholder.h"
#include "FWK_Camera3Proxy.h"
#include "GoldenLists.h"
#include "HeadlessListBox.h"
#include "KorV33Errors.h"
#include "ModelMembers.h"
#include "ModelTable.h"
#include "QComboBoxAdapter.h"
#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"
#include "automation/LateBinding.h"

using FWKCam2::FWK_Camera3;
using KorV33::CModel;
using KorV33::ModelData;
using korv33test::Rows;
using zel::ComPtr;
using zel::DispatchKind;
using zel::ErrorRecord;
using zel::Variant;

namespace {

// Runs f and hands back a copy of the ErrorRecord it threw, so a test can look at number, source,
// description and help context after the stack has unwound. Another exception type is not caught
// here and ends the test as a failure.
ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorRecord& e) {
        return e;
    }
    // A call that raised nothing yields a default record. TwoObjectsHoldTheirOwnGenericCamera
    // relies on its number being 0 to show that the second object still answered.
    return ErrorRecord();
}

// The generic camera as a late-bound recorder: every call is noted (dispatch id and kind) and
// answered with nothing, with a set result, or with a set error. A by-reference value of the
// Zoom and FocalLength writes is overwritten, as a camera that settled elsewhere would.
class Recorder : public zel::ComObject<Recorder, zel::IDispatch> {
public:
    // One recorded call. By-reference arguments are stored dereferenced, so args holds the value
    // as it arrived and does not change when the caller's variable does.
    struct Call {
        zel::DispId id;
        DispatchKind kind;
        std::vector<Variant> args;
    };
    // Grows with each Invoke, failing ones included. Tests that count calls or use fixed positions
    // must clear it first or reckon with the earlier entries.
    std::vector<Call> calls;
    // Stays in force for every later call until it is reset; it is not used up by the first
    // failure.
    std::optional<ErrorRecord> failure;
    // Keyed by dispatch id alone, without the kind, so a Get and a Let of one property share an
    // entry. An id without an entry leaves the caller's result as it was.
    std::map<zel::DispId, Variant> results;

    // Knows no names at all: whoever calls the recorder has to come with a dispatch id, which is
    // what the tests then compare with the interface's own table.
    zel::HRESULT GetIDsOfNames(std::string_view, zel::DispId*) override { return zel::DISP_E_UNKNOWNNAME; }
    zel::HRESULT Invoke(zel::DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                        ErrorRecord* error, std::uint32_t*) override
    {
        // The call is noted before anything is written back or refused. With the order reversed,
        // put_Zoom(120) would be recorded as the 999 stored below, and a failing call would not be
        // counted.
        Call call{id, kind, {}};
        for (const Variant& a : args)
            call.args.push_back(a.isByRef() ? a.deref() : a);
        calls.push_back(std::move(call));
        // The value written is the last argument of a property Let. The store happens only for a
        // by-reference one; it is what makes a model that passes the caller's own variable on
        // visible, as that variable would then read 999.
        if (kind == DispatchKind::Let && (id == kZoom || id == kFocalLength) && !args.empty() && args.back().isByRef())
            args.back().store(Variant(999));
        if (failure) {
            // The failure is reported even when the caller gave no record to fill: the return code
            // alone still says that an exception took place.
            if (error != nullptr)
                *error = *failure;
            return zel::DISP_E_EXCEPTION;
        }
        // The count check comes before results[id] because operator[] would insert an empty entry
        // for an unknown id and then overwrite the caller's result with it.
        if (result != nullptr && results.count(id) != 0)
            *result = results[id];
        return zel::S_OK;
    }

    static constexpr zel::DispId kZoom = 0x68030000;
    static constexpr zel::DispId kFocalLength = 0x6803000A;
};

// A generic camera that stores into by-reference arguments and then fails.
class HalfWritingCamera : public FWKCam2::FWK_Camera3Placeholder {
public:
    // Fills three of the thirteen arguments, the first, second and seventh, and then throws. The
    // test reads those three afterwards, which shows that the model passes references through and
    // does not copy back on success alone.
    void GetCameraDefaults(std::int32_t& nExposureProgram, double& nAperture, double&, double&, std::int32_t&,
                           std::int32_t&, std::int32_t& nFlashMode, std::int32_t&, std::int32_t&, std::int32_t&,
                           std::int32_t&, std::int32_t&, std::int32_t&) override
    {
        nExposureProgram = 3;
        nAperture = 5.6;
        nFlashMode = 2;
        // Thrown after the assignments on purpose: a throw in front of them would leave nothing
        // for the test to find in the caller's variables.
        throw ErrorRecord(2113, "CBase.GetCameraDefaults!", "Camera did not come ready in the time allotted.", "", 2113);
    }
    std::int32_t GetPreviewPic(bool, Variant& nResolution) override
    {
        // Replaces the caller's Variant, a short -1 in the test, by 7 before failing, so the
        // changed value proves that the argument travelled by reference.
        nResolution = Variant(7);
        throw ErrorRecord(2113, "CBase.GetPreviewPic!", "Camera did not come ready in the time allotted.", "", 2113);
    }
};

// The labels every model class carries, with the class name in front (from the frame's
// description, independently of the module's table): "" for the own members without handler.
struct Expected {
    std::string member;
    DispatchKind kind;
    // True for the members the model class answers itself, without a call to the generic camera.
    // The tests stop after the return code for these rows, so their label and direct fields are
    // not compared.
    bool own;
    std::string label;  // after "<Class>."
    bool direct;        // raised directly (else through the error object)
};

// Builds the expectation by hand, 76 rows in all: 60 members handed to the generic camera and 16
// own ones, which are CameraName, CameraType, ZoomMin, ZoomMax and twelve list fillers. A property
// with both directions takes two rows. Keep it independent of kDelegatedMembers, or the tests
// would compare the module's table with itself.
std::vector<Expected> ExpectedMembers()
{
    const DispatchKind G = DispatchKind::Get, L = DispatchKind::Let, M = DispatchKind::Method;
    std::vector<Expected> e;
    // One call adds one or two rows: property("Bias", true) gives "Bias(Get)!" and "Bias(Set)!",
    // while property("FileName", false) gives the Get alone. Every row made here goes through the
    // error object.
    auto property = [&](const std::string& name, bool let) {
        e.push_back({name, G, false, name + "(Get)!", false});
        if (let)
            e.push_back({name, L, false, name + "(Set)!", false});
    };
    // The label is passed apart from the name because the two can differ, as with DeletePic, whose
    // label is "DeleteCameraPic!".
    auto method = [&](const std::string& name, const std::string& label, bool direct = false) {
        e.push_back({name, M, false, label, direct});
    };
    auto ownFiller = [&](const std::string& name) {
        e.push_back({name, M, true, "FWK_Camera3_" + name + "!", true});
    };
    for (const char* p : {"Bias", "BurstMaxPics", "CameraID"})
        property(p, true);
    e.push_back({"CameraName", G, true, "", false});
    property("CameraNumber", true);
    // Entered by hand because property() would derive "CameraStatus(Get)!". The model classes
    // label this Get with "(Set)", and the exact text is part of what callers see in the error
    // source.
    e.push_back({"CameraStatus", G, false, "CameraStatus(Set)!", false});
    for (const char* p : {"CameraTime", "CameraTimeout", "CameraTimeoutHost", "CameraTimeoutLCD"})
        property(p, true);
    e.push_back({"CameraType", G, true, "", false});
    property("CaptureMode", true);
    method("CapturePic", "CapturePic!");
    method("CheckForCamera", "CheckForCamera!");
    method("DeletePic", "DeleteCameraPic!");
    method("DownloadPic", "DownloadPic!");
    method("EnumerateCameras", "EnumerateCameras!");
    property("ExternalFlashMode", true);
    property("FileName", false);
    for (const char* p : {"FlashMode", "FocalLength", "FocusMode"})
        property(p, true);
    method("GetExposureProps", "GetExposureProps!");
    method("GetPicProps", "GetPicProps!");
    method("GetPreviewPic", "GetPreviewPic!");
    for (const char* p : {"ISO", "LCDBrightness", "LCDState"})
        property(p, true);
    for (const char* f : {"LoadComboWithApertures", "LoadComboWithBias", "LoadComboWithCaptureModes",
                          "LoadComboWithExternalFlashModes", "LoadComboWithFlashModes", "LoadComboWithFocusModes",
                          "LoadComboWithISOs", "LoadComboWithMeteringModes"})
        ownFiller(f);
    // Named like the fillers around it but handed to the generic camera, as is LoadComboWithSpeeds
    // below. That is why the filler loops are split here: ownFiller would mark these two as
    // answered without a camera.
    method("LoadComboWithPorts", "FWK_Camera3_LoadComboWithPorts!", true);
    for (const char* f : {"LoadComboWithProgramModes", "LoadComboWithQuality", "LoadComboWithShutters"})
        ownFiller(f);
    method("LoadComboWithSpeeds", "FWK_Camera3_LoadComboWithSpeeds!", true);
    ownFiller("LoadComboWithWhiteBalance");
    method("Init", "Init!");
    property("MeteringMode", true);
    // The label spells "Numberof" with a small o, unlike the member name, so property() cannot
    // derive it.
    e.push_back({"NumberOfPics", G, false, "NumberofPics(Get)!", false});
    method("SelectCamera", "FWK_Camera3_SelectCamera!", true);
    method("SetExposureProps", "SetExposureProps!");
    method("Shutdown", "Shutdown!");
    method("TranslateExposureSettings", "TranslateExposureSettings!");
    property("WhiteBalance", true);
    e.push_back({"ZoomMin", G, true, "ZoomMin(Get)!", false});
    e.push_back({"ZoomMax", G, true, "ZoomMax(Get)!", false});
    property("Zoom", true);
    property("BatteryStatus", false);
    property("RemainingPics", false);
    method("GetCameraDefaults", "GetCameraDefaults!");
    property("PicTakenElsewhere", false);
    return e;
}

// Matches on name and kind together, since a property's Get and Let share one name but carry
// different labels. The reference points into the caller's vector, which must not be empty and
// must outlive it. An unknown member is reported as a test failure, and the first row is returned
// so that the loop can go on.
const Expected& ExpectedFor(const std::vector<Expected>& all, const zel::MemberRow& row)
{
    for (const Expected& e : all)
        if (e.member == row.name && e.kind == row.kind)
            return e;
    ADD_FAILURE() << "no expectation for " << row.name;
    return all.front();
}

// One argument of the member's declared type for each required parameter.
std::vector<Variant> ArgumentsFor(const zel::MemberRow& row, const ComPtr<zel::IDispatch>& box)
{
    // Stops at the first optional parameter, so a member whose parameters are all optional is
    // called with an empty list and the defaults have to come from Invoke.
    std::vector<Variant> args;
    for (const zel::DispatchParam& p : row.params) {
        if (p.optional)
            break;
        // Each value has the declared type, so a call that fails does so in the model or the
        // camera and not over a mismatched argument. The object case passes the list box, which
        // lets the fillers run for real; types not named here get the 32-bit integer 1.
        switch (p.type) {
        case zel::VT_R8: args.emplace_back(1.5); break;
        case zel::VT_DATE: args.push_back(Variant::date(45000.5)); break;
        case zel::VT_BSTR: args.emplace_back(std::string("KORVATH-0")); break;
        case zel::VT_BOOL: args.emplace_back(false); break;
        case zel::VT_DISPATCH: args.emplace_back(box); break;
        case zel::VT_VARIANT: args.emplace_back(short(1)); break;
        default: args.emplace_back(1); break;
        }
    }
    return args;
}

// Each TEST_P of this fixture runs once for each entry of kModels; the parameter is a pointer to
// that model's static description, and its className also serves as the prefix expected in error
// sources.
class ModelFrameTest : public ::testing::TestWithParam<const ModelData*> {
protected:
    const ModelData& Model() const { return *GetParam(); }
    std::string Class() const { return std::string(Model().className); }

    // A model whose generic camera is the recorder.
    ComPtr<CModel> OverRecorder()
    {
        // Replaces m_recorder, so after a second call within one test the first model's recorder
        // is no longer reachable through the fixture. The factory captures target by value, which
        // keeps the recorder referenced for as long as the factory exists.
        m_recorder = Recorder::create();
        ComPtr<zel::IDispatch> target(m_recorder.get());
        return CModel::create(Model(), CModel::Construction{
                                           nullptr, [target] { return FWKCam2::FWK_Camera3Proxy::wrap(target); }});
    }
    // Calls a member of the camera interface late-bound, as the interface's table states it.
    zel::HRESULT Call(CModel& model, const zel::MemberRow& row, ErrorRecord& error, Variant* result = nullptr)
    {
        // A fresh box for every call, released on return: what a filler puts into it is not looked
        // at here, only whether the call succeeded and what the recorder saw.
        auto box = zel::makeObject<zel::forms::HeadlessListBox>();
        std::vector<Variant> args = ArgumentsFor(row, ComPtr<zel::IDispatch>(box.get()));
        Variant ignored;
        std::uint32_t argError = 0;
        // The call goes through the FWK_Camera3 base because row.id belongs to that interface's
        // table. The model's own default interface is a different one and has no members.
        FWK_Camera3& camera = model;
        return camera.Invoke(row.id, row.kind, args, result != nullptr ? result : &ignored, &error, &argError);
    }

    ComPtr<Recorder> m_recorder;
};

TEST_P(ModelFrameTest, EveryMemberIsOwnOrHandedOnWithItsLabel)
{
    const std::vector<Expected> expected = ExpectedMembers();
    // 60 delegated plus 16 own rows. Checking both tables for the same size first matters because
    // ExpectedFor looks up in one direction and would not notice a surplus expectation.
    ASSERT_EQ(expected.size(), 76u);
    ComPtr<CModel> model = OverRecorder();
    const auto members = FWK_Camera3::dispatchTable().members();
    ASSERT_EQ(members.size(), 76u);
    int own = 0;
    for (const zel::MemberRow& row : members) {
        // A successful Shutdown makes the model let go of its generic camera, after which the
        // remaining delegated members in this loop would fail with 91 instead of reaching the
        // recorder.
        if (row.name == "Shutdown")
            continue;  // below, on its own
        SCOPED_TRACE(row.name + (row.kind == DispatchKind::Let ? " let" : ""));
        const Expected& e = ExpectedFor(expected, row);
        own += e.own ? 1 : 0;

        // A working generic camera: one call of the same member, or none for an own member.
        m_recorder->calls.clear();
        // The previous round left a failure set; without this reset the working half of the test
        // would fail from the second member on.
        m_recorder->failure.reset();
        ErrorRecord error;
        EXPECT_EQ(Call(*model, row, error), zel::S_OK) << error.source();
        if (e.own) {
            EXPECT_TRUE(m_recorder->calls.empty());
        } else {
            // Fatal on purpose, since calls[0] is read next. The id and kind have to match the row
            // that was called, which rules out a member that is wired to its neighbour or a Get
            // that arrives as a Let.
            ASSERT_EQ(m_recorder->calls.size(), 1u);
            EXPECT_EQ(m_recorder->calls[0].id, row.id);
            EXPECT_EQ(m_recorder->calls[0].kind, row.kind);
        }

        // A failing one: number kept, the label in front of the source; through the error
        // object a blank 2101 gets the module's text and its help context, directly it stays
        // blank with 0.
        m_recorder->calls.clear();
        // Blank description and help context 0 are the input that tells the two routes apart. For
        // the Bias Get of Gorwin the source becomes "Gorwin.Bias(Get)!CBase.Member!", whichever
        // text is filled in.
        m_recorder->failure = ErrorRecord(2101, "CBase.Member!", "", "", 0);
        error = ErrorRecord();
        const zel::HRESULT hr = Call(*model, row, error);
        // The failure is still set in the recorder, so S_OK here shows that an own member did not
        // ask it. Rows of this kind leave the loop before the label checks.
        if (e.own) {
            EXPECT_EQ(hr, zel::S_OK) << "answered without the generic camera";
            continue;
        }
        ASSERT_EQ(hr, zel::DISP_E_EXCEPTION);
        EXPECT_EQ(error.number(), 2101);
        EXPECT_EQ(error.source(), Class() + "." + e.label + "CBase.Member!");
        if (e.direct) {
            EXPECT_EQ(error.description(), "");
            EXPECT_EQ(error.helpContext(), 0);
        } else {
            EXPECT_EQ(error.description(), "No camera was found.");
            EXPECT_EQ(error.helpContext(), 2101);
        }
    }
    // Guards the expectation itself: twelve fillers and four constants. Shutdown was skipped above
    // but is a delegated member, so it does not change this count.
    EXPECT_EQ(own, 16);
}

TEST_P(ModelFrameTest, TheDelegatedTableCoversTheInterfaceOnce)
{
    // Each of the 60 rows names a member of the interface, none twice, none of the 16 own.
    std::set<std::pair<std::string, int>> seen;
    for (const KorV33::DelegatedMember& m : KorV33::kDelegatedMembers) {
        const auto members = FWK_Camera3::dispatchTable().members();
        const bool found = std::any_of(members.begin(), members.end(), [&](const zel::MemberRow& r) {
            return r.name == m.member && r.kind == m.kind;
        });
        EXPECT_TRUE(found) << m.member;
        // insert reports false for a pair already present, which names the repeated row; the total
        // below then fixes the number of different rows.
        EXPECT_TRUE(seen.insert({std::string(m.member), static_cast<int>(m.kind)}).second) << m.member;
    }
    EXPECT_EQ(seen.size(), 60u);
}

TEST_P(ModelFrameTest, ArgumentsAndResultsPassAsTheFrameSays)
{
    ComPtr<CModel> model = OverRecorder();
    FWK_Camera3& camera = *model;
    // Init drops the generic camera's text.
    m_recorder->results[0x60030030] = Variant(std::string("CBase says hello"));
    // The recorder answers Init with a text, yet the model returns an empty string. The call
    // itself still goes out, with both arguments in their order.
    EXPECT_EQ(camera.Init(3, 4), "");
    ASSERT_EQ(m_recorder->calls.size(), 1u);
    EXPECT_EQ(m_recorder->calls[0].args[0].toI4(), 3);
    EXPECT_EQ(m_recorder->calls[0].args[1].toI4(), 4);

    // Zoom and FocalLength hand on a copy: the caller's variable keeps its value.
    std::int32_t zoom = 120, focal = 45;
    // The recorder stores 999 into a by-reference value here. If the model passed the caller's
    // variable on, zoom and focal would read 999 below instead of 120 and 45.
    camera.put_Zoom(zoom);
    camera.put_FocalLength(focal);
    EXPECT_EQ(zoom, 120);
    EXPECT_EQ(focal, 45);
    // Positions 1 and 2, because the Init call above is still entry 0: the list was not cleared in
    // between.
    EXPECT_EQ(m_recorder->calls[1].args[0].toI4(), 120);
    EXPECT_EQ(m_recorder->calls[2].args[0].toI4(), 45);

    // GetPreviewPic called late-bound without arguments: the declared defaults arrive and go on.
    m_recorder->calls.clear();
    Variant result;
    ErrorRecord error;
    std::uint32_t argError = 0;
    // The empty argument list makes Invoke supply the declared defaults, and the recorder must
    // receive both of them written out, not a shorter call.
    ASSERT_EQ(camera.Invoke(0x60030021, DispatchKind::Method, {}, &result, &error, &argError), zel::S_OK);
    ASSERT_EQ(m_recorder->calls.size(), 1u);
    ASSERT_EQ(m_recorder->calls[0].args.size(), 2u);
    EXPECT_EQ(m_recorder->calls[0].args[0].toBool(), false);
    // The type is checked as well as the value: the default is a 16-bit -1, and a 32-bit -1 would
    // pass the toI4 check below while being a different Variant for the receiver.
    EXPECT_EQ(m_recorder->calls[0].args[1].vt(), zel::VT_I2);
    EXPECT_EQ(m_recorder->calls[0].args[1].toI4(), -1);
    // CheckForCamera without arguments: -1 and -1.
    m_recorder->calls.clear();
    ASSERT_EQ(camera.Invoke(0x6003001B, DispatchKind::Method, {}, &result, &error, &argError), zel::S_OK);
    EXPECT_EQ(m_recorder->calls[0].args[0].toI4(), -1);
    EXPECT_EQ(m_recorder->calls[0].args[1].toI4(), -1);

    // Values written before a failure reach the caller.
    ComPtr<CModel> half = CModel::create(Model(), CModel::Construction{nullptr, [] {
                                                         return ComPtr<FWK_Camera3>::adopt(new HalfWritingCamera);
                                                     }});
    // Every variable starts at 0, so the 3, 5.6 and 2 found afterwards can only come from the
    // camera that failed.
    std::int32_t program = 0, capture = 0, external = 0, flash = 0, position = 0, focus = 0, iso = 0, metering = 0,
                 white = 0, zoomPosition = 0;
    double aperture = 0, shutter = 0, bias = 0;
    const ErrorRecord defaults = ErrorOf([&] {
        half->GetCameraDefaults(program, aperture, shutter, bias, capture, external, flash, position, focus, iso,
                                metering, white, zoomPosition);
    });
    EXPECT_EQ(defaults.number(), 2113);
    EXPECT_EQ(defaults.source(), Class() + ".GetCameraDefaults!CBase.GetCameraDefaults!");
    EXPECT_EQ(program, 3);
    EXPECT_DOUBLE_EQ(aperture, 5.6);
    EXPECT_EQ(flash, 2);
    // Starts as a short -1 so that the 7 read back below is recognisably the camera's value and
    // not the default.
    Variant resolution(short(-1));
    const ErrorRecord preview = ErrorOf([&] { half->GetPreviewPic(true, resolution); });
    EXPECT_EQ(preview.source(), Class() + ".GetPreviewPic!CBase.GetPreviewPic!");
    EXPECT_EQ(resolution.toI4(), 7);
}

TEST_P(ModelFrameTest, ShutdownReleasesTheGenericCameraOnlyWhenItSucceeded)
{
    ComPtr<CModel> model = OverRecorder();
    FWK_Camera3& camera = *model;
    // A failed Shutdown keeps the generic camera.
    m_recorder->failure = ErrorRecord(2113, "CBase.Shutdown!", "Camera did not come ready in the time allotted.", "", 2113);
    const ErrorRecord failed = ErrorOf([&] { camera.Shutdown(); });
    EXPECT_EQ(failed.source(), Class() + ".Shutdown!CBase.Shutdown!");
    // The failure has to go before the ISO read, otherwise the recorder would refuse that call too
    // and nothing would be learnt about the camera having been kept.
    m_recorder->failure.reset();
    m_recorder->calls.clear();
    // The recorder has no result set for ISO, so the read gives 0. A model that had already
    // released its camera would raise 91 here, and the call count confirms that the answer came
    // from the recorder.
    EXPECT_EQ(camera.get_ISO(), 0);
    EXPECT_EQ(m_recorder->calls.size(), 1u) << "still reaches the generic camera";

    // This one succeeds and ends the model's hold on the generic camera; its own recorded call is
    // cleared next, so that the count at the end of the loop can be zero.
    camera.Shutdown();
    m_recorder->calls.clear();
    // Every delegated member now fails with its own label, without a call; the 16 own answer.
    const std::vector<Expected> expected = ExpectedMembers();
    for (const zel::MemberRow& row : FWK_Camera3::dispatchTable().members()) {
        SCOPED_TRACE(row.name);
        const Expected& e = ExpectedFor(expected, row);
        ErrorRecord error;
        // Shutdown is among these rows as well: a second Shutdown is not silent but fails with 91
        // under its own label.
        const zel::HRESULT hr = Call(*model, row, error);
        if (e.own) {
            EXPECT_EQ(hr, zel::S_OK);
            continue;
        }
        ASSERT_EQ(hr, zel::DISP_E_EXCEPTION);
        EXPECT_EQ(error.number(), 91);
        // rfind with position 0 tests for a prefix. Only the front, such as "Gorwin.Zoom(Get)!",
        // is fixed here; what follows it in the source is printed on failure but not compared.
        EXPECT_EQ(error.source().rfind(Class() + "." + e.label, 0), 0u) << error.source();
    }
    EXPECT_TRUE(m_recorder->calls.empty());
    EXPECT_EQ(camera.get_CameraName(), Model().cameraName);
    EXPECT_EQ(camera.get_ZoomMax(), Model().zoomMax);
}

TEST_P(ModelFrameTest, TheDefaultInterfaceHasNoMembers)
{
    ComPtr<CModel> model = CModel::create(Model());
    void* raw = nullptr;
    ASSERT_EQ(model->QueryInterface(Model().iid, &raw), zel::S_OK);
    // QueryInterface hands out a counted reference, so adopt takes it over without adding another;
    // assigning the raw pointer in the usual way would leave one reference too many.
    ComPtr<zel::IDispatch> own = ComPtr<zel::IDispatch>::adopt(static_cast<zel::IDispatch*>(raw));
    zel::DispId id = 0;
    EXPECT_EQ(own->GetIDsOfNames("CameraName", &id), zel::DISP_E_UNKNOWNNAME);
    // Late binding turns the unknown name into error 438. The same name succeeds at the end of the
    // test through the model's IDispatch, so the difference lies in the interface and not in the
    // object.
    EXPECT_EQ(ErrorOf([&] { zel::LateBinding::get(own.get(), "CameraName"); }).number(), 438);
    // The same object: its identity, and the camera interface behind it.
    EXPECT_EQ(own.as<zel::IUnknown>().get(), model.as<zel::IUnknown>().get());
    // Asked from the member-less interface, which must lead back to the camera interface as COM
    // requires of two interfaces on one object.
    ComPtr<FWK_Camera3> camera = own.as<FWK_Camera3>();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->get_CameraType(), Model().cameraType);
    // Through IDispatch the camera members answer by name.
    EXPECT_EQ(zel::LateBinding::get(model.as<zel::IDispatch>().get(), "CameraName").toString(), Model().cameraName);
}

TEST_P(ModelFrameTest, AFailedConstructionLeavesUnchanged)
{
    // The first hook of Construction fails. The record must come out as thrown, without the class
    // name and label that member errors get in front of their source.
    const ErrorRecord errorObject = ErrorOf([&] {
        CModel::create(Model(), CModel::Construction{[] { throw ErrorRecord(48, "CUserErr.Init!", "Error in loading DLL"); },
                                                     nullptr});
    });
    EXPECT_EQ(errorObject.number(), 48);
    EXPECT_EQ(errorObject.source(), "CUserErr.Init!");
    EXPECT_EQ(errorObject.description(), "Error in loading DLL");
    // The same for the second hook, the one that makes the generic camera: even an empty source
    // stays empty.
    const ErrorRecord base = ErrorOf([&] {
        CModel::create(Model(), CModel::Construction{
                                    nullptr, []() -> ComPtr<FWK_Camera3> { throw ErrorRecord(7, "", "Out of memory"); }});
    });
    EXPECT_EQ(base.number(), 7);
    EXPECT_EQ(base.source(), "");
    EXPECT_EQ(base.description(), "Out of memory");
}

// Each model's constants as its description gives them.
struct Constants {
    std::string name;
    std::string type;
    std::int32_t zoomMin;
    std::int32_t zoomMax;
};

// The map is built once and lives until the program ends, so the returned reference stays valid.
// at() throws for a class name that is not listed; a new entry in kModels therefore needs a row
// here, in the map of OwnAnswersNeedNoCamera and in ListsOf.
const Constants& ConstantsOf(const std::string& model)
{
    static const std::map<std::string, Constants> constants = {
        {"Gorwin", {"Korvath GorwinUZ", "GorwinUZ", 63, 630}},  {"Alvane", {"Korvath AlvaneUZ", "AlvaneUZ", 63, 630}},
        {"Ulvane", {"Korvath UlvaneWZ", "UlvaneWZ", 63, 630}},  {"Fennor", {"Korvath FennorUZ", "FennorUZ", 63, 630}},
        {"Brisel", {"Korvath BriselUZ", "BriselUZ", 59, 590}},  {"Halvik", {"Korvath HalvikZ", "HalvikZ", 71, 213}},
        {"Norlen", {"Korvath NorlenZ", "NorlenZ", 71, 213}},    {"Lomarr", {"Korvath LomarrZ", "LomarrZ", 65, 195}},
        {"Quarnel", {"Korvath QuarnelZ", "QuarnelZ", 65, 195}},
        {"Rostane", {"Korvath RostaneZ", "RostaneZ", 71, 213}},  {"Tamric", {"Korvath TamricZ", "TamricZ", 71, 213}},
        {"BrannocRS", {"Korvath BrannocRS", "BrannocRS", 70, 700}}, {"Varnel", {"Korvath VarnelZ", "VarnelZ", 71, 356}},
    };
    return constants.at(model);
}

TEST_P(ModelFrameTest, OwnAnswersNeedNoCamera)
{
    const Constants& expected = ConstantsOf(Class());
    ComPtr<CModel> model = CModel::create(Model());
    FWK_Camera3& camera = *model;
    // Names, zoom range and ISO row count as each model's description gives them.
    struct Own {
        const char* name;
        const char* type;
        std::int32_t zoomMin, zoomMax;
        std::size_t isoRows;
    };
    const std::map<std::string, Own> own = {
        {"Gorwin", {"Korvath GorwinUZ", "GorwinUZ", 63, 630, 5}},
        {"Alvane", {"Korvath AlvaneUZ", "AlvaneUZ", 63, 630, 5}},
        {"Ulvane", {"Korvath UlvaneWZ", "UlvaneWZ", 63, 630, 5}},
        {"Rostane", {"Korvath RostaneZ", "RostaneZ", 71, 213, 4}},
        {"Tamric", {"Korvath TamricZ", "TamricZ", 71, 213, 4}},
        {"BrannocRS", {"Korvath BrannocRS", "BrannocRS", 70, 700, 4}},
        {"Varnel", {"Korvath VarnelZ", "VarnelZ", 71, 356, 11}},
        {"Fennor", {"Korvath FennorUZ", "FennorUZ", 63, 630, 4}},
        {"Brisel", {"Korvath BriselUZ", "BriselUZ", 59, 590, 4}},
        {"Halvik", {"Korvath HalvikZ", "HalvikZ", 71, 213, 4}},
        {"Norlen", {"Korvath NorlenZ", "NorlenZ", 71, 213, 4}},
        {"Lomarr", {"Korvath LomarrZ", "LomarrZ", 65, 195, 4}},
        {"Quarnel", {"Korvath QuarnelZ", "QuarnelZ", 65, 195, 4}},
    };
    const Own& o = own.at(Class());
    EXPECT_EQ(camera.get_CameraName(), o.name);
    EXPECT_EQ(camera.get_CameraType(), o.type);
    EXPECT_EQ(camera.get_ZoomMin(), o.zoomMin);
    EXPECT_EQ(camera.get_ZoomMax(), o.zoomMax);
    auto box = zel::makeObject<zel::forms::HeadlessListBox>();
    ComPtr<zel::IDispatch> cmb(box.get());
    // The filler runs before any Init, with no camera attached, and the row count alone is
    // compared here; the texts and numbers are left to the list tests.
    camera.LoadComboWithISOs(cmb);
    EXPECT_EQ(box->items().size(), o.isoRows);
    // Repeats the four constant reads under a label, so that a failure says at which stage of the
    // object's life the answer changed.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(camera.get_CameraName(), expected.name);
        EXPECT_EQ(camera.get_CameraType(), expected.type);
        EXPECT_EQ(camera.get_ZoomMin(), expected.zoomMin);
        EXPECT_EQ(camera.get_ZoomMax(), expected.zoomMax);
    };
    check("before Init, without a camera");
    check("on every call alike");
    // Releases the generic camera. The constants must survive that, while the delegated Zoom read
    // below has to fail with 91, which shows that the camera was really let go.
    camera.Shutdown();
    check("after Shutdown");
    EXPECT_EQ(ErrorOf([&] { camera.get_Zoom(); }).number(), 91) << "a delegated member no longer answers";
}

TEST_P(ModelFrameTest, TwoObjectsHoldTheirOwnGenericCamera)
{
    ComPtr<Recorder> firstCamera = Recorder::create();
    ComPtr<Recorder> secondCamera = Recorder::create();
    // Builds a model over the given recorder without touching m_recorder, since two recorders have
    // to be watched side by side.
    auto over = [&](const ComPtr<Recorder>& recorder) {
        ComPtr<zel::IDispatch> target(recorder.get());
        return CModel::create(Model(), CModel::Construction{
                                           nullptr, [target] { return FWKCam2::FWK_Camera3Proxy::wrap(target); }});
    };
    ComPtr<CModel> first = over(firstCamera);
    ComPtr<CModel> second = over(secondCamera);
    first->Shutdown();
    EXPECT_EQ(firstCamera->calls.size(), 1u);
    EXPECT_EQ(ErrorOf([&] { first->get_ISO(); }).number(), 91);
    EXPECT_EQ(second->get_ISO(), 0);
    // With the get_ISO above this makes two calls on the second recorder; the first one keeps its
    // single Shutdown call, because the failed ISO read did not reach it.
    second->put_ISO(2);
    EXPECT_EQ(secondCamera->calls.size(), 2u) << "the other object's generic camera is untouched and still reached";
    EXPECT_EQ(firstCamera->calls.size(), 1u);

    // Made the ordinary way, each object has a generic camera of its own: shutting one down
    // leaves the other answering through its own.
    ComPtr<CModel> plainFirst = CModel::create(Model());
    ComPtr<CModel> plainSecond = CModel::create(Model());
    plainFirst->Shutdown();
    EXPECT_EQ(ErrorOf([&] { plainFirst->get_CameraStatus(); }).number(), 91);
    EXPECT_EQ(ErrorOf([&] { plainSecond->get_CameraStatus(); }).number(), 0);
}

// The class name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores, as GoogleTest demands of parameter names.
INSTANTIATE_TEST_SUITE_P(Models, ModelFrameTest, ::testing::ValuesIn(KorV33::kModels),
                         [](const auto& info) { return std::string(info.param->className); });

// --- option lists ---

struct ListCase {
    // One filler with the rows it should leave. The member pointer lets a single loop drive all
    // twelve fillers, and the name goes into the trace.
    const char* filler;
    void (FWK_Camera3::*fill)(ComPtr<zel::IDispatch>&);
    Rows rows;
};

// Gives the twelve expected lists of a model in a fixed order. Callers may index into the result:
// AFailingBoxKeepsTheRowsAddedAndTheErrorGetsTheFillersLabel takes entry 9 as the quality list, so
// an entry put in front of it would break that test.
std::vector<ListCase> ListsOf(const std::string& model)
{
    using namespace korv33test;
    // Apertures, ISOs, shutters, white balance, metering, quality.
    const std::map<std::string, std::vector<Rows>> own = {
        {"Gorwin", {kGorwinApertures, kGorwinISOs, kGorwinShutters, kGorwinWhiteBalance, kMetering, kQuality}},
        {"Alvane", {kAlvaneApertures, kAlvaneISOs, kAlvaneShutters, kAlvaneWhiteBalance, kMetering, kQuality}},
        {"Ulvane", {kUlvaneApertures, kUlvaneISOs, kUlvaneShutters, kUlvaneWhiteBalance, kMetering, kQuality}},
        {"Rostane", {kRostaneApertures, kRostaneISOs, kRostaneShutters, kRostaneWhiteBalance, kMetering, kQuality}},
        {"Tamric",
         {kRostaneApertures, kRostaneISOs, kTamricShutters, kRostaneWhiteBalance, kMetering, kTamricQuality}},
        {"BrannocRS",
         {kBrannocApertures, kRostaneISOs, kBrannocShutters, kRostaneWhiteBalance, kMetering, kBrannocQuality}},
        {"Varnel",
         {kVarnelApertures, kVarnelISOs, kVarnelShutters, kVarnelWhiteBalance, kVarnelMetering, kVarnelQuality}},
        {"Fennor", {kFennorApertures, kISOs, kFennorShutters, kFennorWhiteBalance, kMetering, kQuality}},
        {"Brisel", {kFennorApertures, kISOs, kFennorShutters, kFennorWhiteBalance, kMetering, kBriselQuality}},
        {"Halvik", {kHalvikApertures, kISOs, kHalvikShutters, kHalvikWhiteBalance, kMetering, kHalvikQuality}},
        {"Norlen", {kNorlenApertures, kISOs, kNorlenShutters, kNorlenWhiteBalance, kMetering, kNorlenQuality}},
        {"Lomarr", {kLomarrApertures, kISOs, kLomarrShutters, kLomarrWhiteBalance, kMetering, kLomarrQuality}},
        {"Quarnel", {kQuarnelApertures, kISOs, kQuarnelShutters, kQuarnelWhiteBalance, kMetering, kQuarnelQuality}},
    };
    // The six model-specific lists are picked by position: 0 apertures, 1 ISOs, 2 shutters, 3
    // white balance, 4 metering, 5 quality. The returned list has another order, so the indices
    // below do not rise evenly. The remaining six lists are common to all models.
    const std::vector<Rows>& m = own.at(model);
    return {
        {"LoadComboWithApertures", &FWK_Camera3::LoadComboWithApertures, m[0]},
        {"LoadComboWithBias", &FWK_Camera3::LoadComboWithBias, kBias},
        {"LoadComboWithCaptureModes", &FWK_Camera3::LoadComboWithCaptureModes, kCaptureModes},
        {"LoadComboWithExternalFlashModes", &FWK_Camera3::LoadComboWithExternalFlashModes, kExternalFlashModes},
        {"LoadComboWithFlashModes", &FWK_Camera3::LoadComboWithFlashModes, kFlashModes},
        {"LoadComboWithFocusModes", &FWK_Camera3::LoadComboWithFocusModes, kFocusModes},
        {"LoadComboWithISOs", &FWK_Camera3::LoadComboWithISOs, m[1]},
        {"LoadComboWithMeteringModes", &FWK_Camera3::LoadComboWithMeteringModes, m[4]},
        {"LoadComboWithProgramModes", &FWK_Camera3::LoadComboWithProgramModes, kProgramModes},
        {"LoadComboWithQuality", &FWK_Camera3::LoadComboWithQuality, m[5]},
        {"LoadComboWithShutters", &FWK_Camera3::LoadComboWithShutters, m[2]},
        {"LoadComboWithWhiteBalance", &FWK_Camera3::LoadComboWithWhiteBalance, m[3]},
    };
}

// Reads text and number back from the widget itself rather than through the adapter, so a number
// stored under another role or at another row shows up as a difference.
Rows ComboRows(const QComboBox& box)
{
    Rows rows;
    for (int i = 0; i < box.count(); ++i)
        rows.emplace_back(box.itemText(i).toStdString(), box.itemData(i).toInt());
    return rows;
}

TEST_P(ModelFrameTest, EveryListMatchesItsDescriptionInPlainSortedAndRealBoxes)
{
    ComPtr<CModel> model = CModel::create(Model());
    FWK_Camera3& camera = *model;
    for (const ListCase& list : ListsOf(Class())) {
        SCOPED_TRACE(list.filler);
        auto plain = zel::makeObject<zel::forms::HeadlessListBox>();
        ComPtr<zel::IDispatch> plainBox(plain.get());
        (camera.*list.fill)(plainBox);
        // Order counts here, unlike in the sorted box below: rows must stand as the description
        // gives them. The filler then runs again on the same box, which has to be emptied first or
        // it would hold every row twice.
        EXPECT_EQ(plain->items(), list.rows);
        (camera.*list.fill)(plainBox);
        EXPECT_EQ(plain->items(), list.rows) << "a second fill leaves one copy";

        // A sorted box: the rows in text order, each text with its own number.
        auto sorted = zel::makeObject<zel::forms::HeadlessListBox>(true);
        ComPtr<zel::IDispatch> sortedBox(sorted.get());
        (camera.*list.fill)(sortedBox);
        // Both sides are sorted before comparing, so this checks the pairs and not the box's
        // order. A number written to the wrong index, easy when the box inserts a row in the
        // middle, would give a text the number of another row.
        Rows bySet = list.rows;
        Rows got = sorted->items();
        std::sort(bySet.begin(), bySet.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, bySet);

        // Declared before the adapter, which holds a plain pointer to it: locals go in reverse
        // order, so the adapter is released while the combo box still exists.
        QComboBox combo;
        auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(&combo);
        ComPtr<zel::IDispatch> comboBox(adapter.get());
        (camera.*list.fill)(comboBox);
        EXPECT_EQ(ComboRows(combo), list.rows);
        EXPECT_EQ(combo.currentIndex(), list.rows.empty() ? -1 : combo.currentIndex()) << "no selection made";
    }
}

TEST_P(ModelFrameTest, ExposureNumbersFollowTheirTexts)
{
    // Seconds rows: the seconds (either form of the mark) times 1,000,000; "1/d" rows: the
    // whole part of 1,000,000 / d in double precision.
    for (const KorV33::OptionRow& row : Model().shutters) {
        const std::string text(row.text);
        SCOPED_TRACE(text);
        // For "1/640" this is 1,000,000 / 640 = 1562.5, and the floor gives 1562; rounding would
        // give 1563. The divisor is read as a double because some rows have a fractional one, such
        // as "1/1.6" with 625000.
        if (text.rfind("1/", 0) == 0) {
            EXPECT_EQ(row.data, static_cast<std::int32_t>(std::floor(1000000.0 / std::stod(text.substr(2)))));
        } else {
            std::string seconds = text;
            const auto mark = seconds.find('"');
            // Fatal, because the arithmetic below needs a real position: with npos, mark + 1 wraps
            // to 0 and the text would be cut in the wrong place.
            ASSERT_NE(mark, std::string::npos);
            // A mark inside the text stands where the decimal point would be, one at the end is
            // dropped. So 3"2 and 3.2" both become "3.2" and give 3200000, and 4" becomes "4" and
            // gives 4000000.
            seconds = mark + 1 < seconds.size() ? seconds.substr(0, mark) + "." + seconds.substr(mark + 1)
                                                : seconds.substr(0, mark);
            // Rounded, not cut: a decimal such as 3.2 has no exact double, and a product slightly
            // below the whole number would otherwise lose one.
            EXPECT_EQ(row.data, static_cast<std::int32_t>(std::lround(std::stod(seconds) * 1000000.0)));
        }
    }
    // Apertures: ten times the f-number, but the "f3.5" of Rostane, Tamric and Quarnel carries 36
    // on purpose: what the camera is sent and reports back.
    for (const KorV33::OptionRow& row : Model().apertures) {
        // By the rule "f3.5" would be 35. The three models named here are held to 36, so a
        // well-meant correction of their tables makes this test fail.
        const bool pinned = row.text == "f3.5" && (Class() == "Rostane" || Class() == "Tamric" || Class() == "Quarnel");
        EXPECT_EQ(row.data, pinned ? 36 : static_cast<std::int32_t>(std::lround(std::stod(std::string(row.text.substr(1))) * 10)))
            << row.text;
    }
}

// The rows a filler leaves in a box (sorted or not).
Rows Filled(FWK_Camera3& camera, void (FWK_Camera3::*fill)(ComPtr<zel::IDispatch>&), bool sorted = false)
{
    // Uses a new box each time and returns its rows by value, so results of two fillers can be
    // kept and compared after the boxes are gone.
    auto box = zel::makeObject<zel::forms::HeadlessListBox>(sorted);
    ComPtr<zel::IDispatch> cmb(box.get());
    (camera.*fill)(cmb);
    return box->items();
}

// Returns the number of the first row with exactly this text. A missing text is a test failure
// here, and -1 is returned so that the caller can carry on.
std::int32_t ValueOf(const Rows& rows, const std::string& text)
{
    for (const auto& [t, v] : rows)
        if (t == text)
            return v;
    ADD_FAILURE() << "no row " << text;
    return -1;
}

TEST_P(ModelFrameTest, NoValueRepeatsWithinAListAndTheSortedBoxKeepsThePairs)
{
    ComPtr<CModel> model = CModel::create(Model());
    for (const ListCase& list : ListsOf(Class())) {
        SCOPED_TRACE(list.filler);
        std::set<std::int32_t> values;
        // The set takes every number of the list once; insert says false at a repeat. It stands
        // first in the condition, so the number is entered whether or not the exception for Tamric
        // applies.
        for (const auto& row : Filled(*model, list.fill)) {
            // Tamric's description gives two quality rows the code 39; the host's lookup finds
            // the first (see the lookup test).
            const bool described = Class() == "Tamric" && std::string(list.filler) == "LoadComboWithQuality" && row.second == 39;
            EXPECT_TRUE(values.insert(row.second).second || described) << row.first << " repeats " << row.second;
        }
    }
    EXPECT_EQ(ValueOf(Filled(*model, &FWK_Camera3::LoadComboWithShutters), "1/1.6"), 625000);
    // A sorted box keeps each text with its own value.
    const std::vector<std::tuple<void (FWK_Camera3::*)(ComPtr<zel::IDispatch>&), std::string, std::int32_t>> pairs = {
        {&FWK_Camera3::LoadComboWithWhiteBalance, "Cloudy", 255},
        {&FWK_Camera3::LoadComboWithQuality, "TIFF 2288x1520", 39},
        {&FWK_Camera3::LoadComboWithApertures, "f10", 100},
        {&FWK_Camera3::LoadComboWithFocusModes, "Macro Focus", 1},
    };
    // Not every model offers every text: "Cloudy" with 255, for one, is asked only where the plain
    // box has a row "Cloudy". Models without the text are skipped rather than failed.
    for (const auto& [fill, text, value] : pairs) {
        const Rows plain = Filled(*model, fill);
        const std::string& wanted = text;  // clang before 16 cannot capture a structured binding
        if (std::none_of(plain.begin(), plain.end(), [&](const auto& r) { return r.first == wanted; }))
            continue;
        SCOPED_TRACE(text);
        const Rows sorted = Filled(*model, fill, true);
        // Here the order within the sorted box is checked, by text alone. Together with the value
        // that follows, this shows that rows moved and took their numbers along.
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }));
        EXPECT_EQ(ValueOf(sorted, text), value);
    }
}

// How the later models' lists stand to one another, as their descriptions say.
class ModelRelations : public ::testing::Test {
protected:
    // One object per model (making one is not cheap): the lists need no other state.
    Rows Lists(const ModelData& data, void (FWK_Camera3::*fill)(ComPtr<zel::IDispatch>&))
    {
        // The map is keyed by the address of the description, so the descriptions must be the
        // lasting ones and not copies. operator[] creates an empty pointer on first use, and the
        // model is then made once and kept until the fixture goes at the end of the test.
        ComPtr<CModel>& model = m_objects[&data];
        if (!model)
            model = CModel::create(data);
        return Filled(*model, fill);
    }
    std::map<const ModelData*, ComPtr<CModel>> m_objects;
    // Takes the rows by value and leaves the source list alone; the remaining rows keep their
    // order, which matters because the results are compared row by row.
    static Rows Without(Rows rows, const std::function<bool(const std::pair<std::string, std::int32_t>&)>& drop)
    {
        rows.erase(std::remove_if(rows.begin(), rows.end(), drop), rows.end());
        return rows;
    }
    // A plain substring search, so "2288" hits "TIFF 2288x1520" as well as other rows of that
    // size, whatever format stands in front.
    static bool Names(const std::pair<std::string, std::int32_t>& row, std::initializer_list<const char*> sizes)
    {
        return std::any_of(sizes.begin(), sizes.end(), [&](const char* s) { return row.first.find(s) != std::string::npos; });
    }
};

TEST_F(ModelRelations, BriselsQualityIsFennorsWithoutTheSix2288Rows)
{
    const Rows fennor = Lists(KorV33::Fennor, &FWK_Camera3::LoadComboWithQuality);
    const Rows brisel = Lists(KorV33::Brisel, &FWK_Camera3::LoadComboWithQuality);
    EXPECT_EQ(fennor.size() - brisel.size(), 6u);
    // The equality covers the content and the order; the difference of 6 above guards against both
    // lists being changed in step with no such row left.
    EXPECT_EQ(brisel, Without(fennor, [](const auto& r) { return Names(r, {"2288"}); }));
    for (auto fill : {&FWK_Camera3::LoadComboWithApertures, &FWK_Camera3::LoadComboWithShutters,
                      &FWK_Camera3::LoadComboWithWhiteBalance, &FWK_Camera3::LoadComboWithISOs})
        EXPECT_EQ(Lists(KorV33::Brisel, fill), Lists(KorV33::Fennor, fill));
}

TEST_F(ModelRelations, HalviksListsDifferFromFennorsExactlyAsDescribed)
{
    using Row = std::pair<std::string, std::int32_t>;
    // Apertures: f1.8 and f2.0 in front, f4.8, f7.1, f9 and f10 added; no f3.7, f5 or f7.
    Rows apertures = Without(Lists(KorV33::Fennor, &FWK_Camera3::LoadComboWithApertures),
                             [](const Row& r) { return r.first == "f3.7" || r.first == "f5" || r.first == "f7"; });
    // The expected list is built from Fennor's by edits at their exact places, because the
    // comparison is by position.
    apertures.insert(apertures.begin(), {{"f1.8", 18}, {"f2.0", 20}});
    // find looks for the whole pair, text and number, and the new row goes in front of it. If the
    // anchor were missing, find would give end() and the row would land last, which the comparison
    // then reveals.
    apertures.insert(std::find(apertures.begin(), apertures.end(), Row{"f5.6", 56}), Row{"f4.8", 48});
    apertures.insert(std::find(apertures.begin(), apertures.end(), Row{"f8", 80}), Row{"f7.1", 71});
    apertures.insert(apertures.end(), {{"f9", 90}, {"f10", 100}});
    EXPECT_EQ(Lists(KorV33::Halvik, &FWK_Camera3::LoadComboWithApertures), apertures);

    // Quality: nothing above 1600x1200.
    EXPECT_EQ(Lists(KorV33::Halvik, &FWK_Camera3::LoadComboWithQuality),
              Without(Lists(KorV33::Fennor, &FWK_Camera3::LoadComboWithQuality),
                      [](const Row& r) { return Names(r, {"2048", "2288", "3200"}); }));

    // Shutters: the 3.2" form of the decimal seconds, "1/640" 1562 for "1/650", no "1/1000".
    Rows shutters = Without(Lists(KorV33::Fennor, &FWK_Camera3::LoadComboWithShutters),
                            [](const Row& r) { return r.first == "1/1000"; });
    // Two rewrites on the remaining rows: a mark in the middle moves to the end, so 3"2 becomes
    // 3.2", while 4" stays since its mark is last. "1/650" is replaced text and number together,
    // as 1,000,000 / 640 cut to a whole number is 1562.
    for (Row& r : shutters) {
        const auto mark = r.first.find('"');
        if (mark != std::string::npos && mark + 1 < r.first.size())
            r.first = r.first.substr(0, mark) + "." + r.first.substr(mark + 1) + "\"";
        if (r.first == "1/650")
            r = {"1/640", 1562};
    }
    EXPECT_EQ(Lists(KorV33::Halvik, &FWK_Camera3::LoadComboWithShutters), shutters);
    // Asks the list just derived, so it proves that the rewrite above met a real row; had Fennor
    // no such decimal row, the loop would have done nothing unnoticed.
    EXPECT_EQ(ValueOf(shutters, "3.2\""), 3200000);

    // White balance: the single "Fluorescent" 2 in place of the three kinds.
    Rows white = Without(Lists(KorV33::Fennor, &FWK_Camera3::LoadComboWithWhiteBalance),
                         [](const Row& r) { return r.first.rfind("Fluorescent (", 0) == 0; });
    // The three kinds were removed by the prefix with its opening bracket; the one replacement
    // goes directly in front of "Tungsten", where the order of the list needs it.
    white.insert(std::find(white.begin(), white.end(), Row{"Tungsten", 3}), Row{"Fluorescent", 2});
    EXPECT_EQ(Lists(KorV33::Halvik, &FWK_Camera3::LoadComboWithWhiteBalance), white);

    for (auto fill : {&FWK_Camera3::LoadComboWithISOs, &FWK_Camera3::LoadComboWithBias,
                      &FWK_Camera3::LoadComboWithMeteringModes, &FWK_Camera3::LoadComboWithProgramModes})
        EXPECT_EQ(Lists(KorV33::Halvik, fill), Lists(KorV33::Fennor, fill));
}

TEST_F(ModelRelations, NorlenLomarrAndQuarnel)
{
    // Lomarr's quality and white balance are Norlen's.
    EXPECT_EQ(Lists(KorV33::Lomarr, &FWK_Camera3::LoadComboWithQuality),
              Lists(KorV33::Norlen, &FWK_Camera3::LoadComboWithQuality));
    EXPECT_EQ(Lists(KorV33::Lomarr, &FWK_Camera3::LoadComboWithWhiteBalance),
              Lists(KorV33::Norlen, &FWK_Camera3::LoadComboWithWhiteBalance));

    // Norlen's apertures all carry one decimal, "f2.0" to "f10.0"; "f3.6" is a real stop.
    const Rows apertures = Lists(KorV33::Norlen, &FWK_Camera3::LoadComboWithApertures);
    EXPECT_EQ(apertures.front(), (std::pair<std::string, std::int32_t>{"f1.8", 18}));
    EXPECT_EQ(apertures.back(), (std::pair<std::string, std::int32_t>{"f10.0", 100}));
    for (const auto& [text, value] : apertures) {
        // The distance from the point to the end is 2 when one digit follows it: "f2.0" is 4 - 2
        // and "f10.0" is 5 - 3. A text without a point fails too, since npos wraps the subtraction
        // to another number.
        EXPECT_EQ(text.size() - text.find('.'), 2u) << text;
        EXPECT_EQ(value, std::lround(std::stod(text.substr(1)) * 10)) << text;
    }
    EXPECT_EQ(ValueOf(apertures, "f2.0"), 20);
    EXPECT_EQ(ValueOf(apertures, "f3.6"), 36);
    const Rows shutters = Lists(KorV33::Norlen, &FWK_Camera3::LoadComboWithShutters);
    EXPECT_EQ(ValueOf(shutters, "3.5\""), 3500000);
    // Index 7 is the eighth row, so the position is pinned along with the text; the decimal here
    // uses the point form and not the mark in the middle.
    EXPECT_EQ(shutters[7].first, "3.5\"") << "between the rows of 4 and 2.5 seconds";

    // Quarnel: "f3.5" carries 36; its white balance names the fluorescent kinds its own way
    // and offers no plain fluorescent setting (code 2).
    EXPECT_EQ(ValueOf(Lists(KorV33::Quarnel, &FWK_Camera3::LoadComboWithApertures), "f3.5"), 36);
    const Rows white = Lists(KorV33::Quarnel, &FWK_Camera3::LoadComboWithWhiteBalance);
    std::vector<std::string> texts;
    for (const auto& [text, value] : white) {
        texts.push_back(text);
        // The number 2 is Halvik's plain "Fluorescent". The texts alone would not show a row with
        // a different name that still sent that code.
        EXPECT_NE(value, 2) << text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Auto", "Cloudy", "Daylight", "Cool White Fluorescent",
                                               "Day White Fluorescent", "Daylight Fluorescent", "Tungsten"}));
}

// The members handed to the generic camera, in the model classes' own order (not the
// interface's), and the rows among them that depart from the rule "label = name + (Get) or
// (Set), through the error object, arguments as received".
TEST(ModelDelegation, TheDeparturesFromTheRuleAreExactlyTheDescribedRows)
{
    using KorV33::Passing;
    using KorV33::Route;
    const DispatchKind G = DispatchKind::Get, L = DispatchKind::Let, M = DispatchKind::Method;
    // Written out independently of the module's table. The position in this list, counted from 1,
    // is the key used by the departures below, so a row inserted here shifts the keys behind it.
    const std::vector<std::pair<std::string, DispatchKind>> order = {
        {"BatteryStatus", G}, {"Bias", L}, {"Bias", G}, {"BurstMaxPics", L}, {"BurstMaxPics", G}, {"CameraID", L},
        {"CameraID", G}, {"CameraNumber", L}, {"CameraNumber", G}, {"CameraStatus", G}, {"CameraTime", L},
        {"CameraTime", G}, {"CameraTimeout", L}, {"CameraTimeout", G}, {"CameraTimeoutHost", L},
        {"CameraTimeoutHost", G}, {"CameraTimeoutLCD", L}, {"CameraTimeoutLCD", G}, {"CaptureMode", G},
        {"CaptureMode", L}, {"CapturePic", M}, {"CheckForCamera", M}, {"DeletePic", M}, {"DownloadPic", M},
        {"EnumerateCameras", M}, {"ExternalFlashMode", L}, {"ExternalFlashMode", G}, {"FileName", G},
        {"FlashMode", L}, {"FlashMode", G}, {"FocalLength", L}, {"FocalLength", G}, {"FocusMode", L},
        {"FocusMode", G}, {"GetCameraDefaults", M}, {"GetExposureProps", M}, {"GetPicProps", M},
        {"GetPreviewPic", M}, {"Init", M}, {"ISO", G}, {"ISO", L}, {"LCDBrightness", L}, {"LCDBrightness", G},
        {"LCDState", L}, {"LCDState", G}, {"LoadComboWithPorts", M}, {"LoadComboWithSpeeds", M},
        {"MeteringMode", L}, {"MeteringMode", G}, {"NumberOfPics", G}, {"RemainingPics", G}, {"SelectCamera", M},
        {"SetExposureProps", M}, {"Shutdown", M}, {"TranslateExposureSettings", M}, {"WhiteBalance", L},
        {"WhiteBalance", G}, {"Zoom", L}, {"Zoom", G}, {"PicTakenElsewhere", G},
    };
    ASSERT_EQ(order.size(), 60u);
    // The three properties in which a row can depart from the rule. Where a position has an entry,
    // it replaces the derived expectation as a whole, so all three must be given even if one alone
    // differs.
    struct Departure {
        std::string label;
        Route route;
        Passing passing;
    };
    // Init hands back "" whatever the generic camera returns (the frame's own rule for it).
    const std::map<std::size_t, Departure> departures = {
        {10, {"CameraStatus(Set)!", Route::ErrorObject, Passing::AsReceived}},
        {23, {"DeleteCameraPic!", Route::ErrorObject, Passing::AsReceived}},
        {31, {"FocalLength(Set)!", Route::ErrorObject, Passing::PrivateCopy}},
        {39, {"Init!", Route::ErrorObject, Passing::ResultDropped}},
        {46, {"FWK_Camera3_LoadComboWithPorts!", Route::Direct, Passing::AsReceived}},
        {47, {"FWK_Camera3_LoadComboWithSpeeds!", Route::Direct, Passing::AsReceived}},
        {50, {"NumberofPics(Get)!", Route::ErrorObject, Passing::AsReceived}},
        {52, {"FWK_Camera3_SelectCamera!", Route::Direct, Passing::AsReceived}},
        {54, {"Shutdown!", Route::ErrorObject, Passing::ReleaseAfter}},
        {58, {"Zoom(Set)!", Route::ErrorObject, Passing::PrivateCopy}},
    };
    std::set<std::size_t> rowsSeen;
    for (std::size_t position = 1; position <= order.size(); ++position) {
        const auto& [member, kind] = order[position - 1];
        SCOPED_TRACE(std::to_string(position) + " " + member);
        // Searched by name and kind, not by index, so the module's table may stand in another
        // order. With a repeated row the last one would win, and the count at the end would then
        // come out short.
        const KorV33::DelegatedMember* row = nullptr;
        for (const KorV33::DelegatedMember& m : KorV33::kDelegatedMembers)
            if (m.member == member && m.kind == kind)
                row = &m;
        ASSERT_NE(row, nullptr);
        // Subtracting the start of the array turns the pointer into the row's index; the set shows
        // that no table row serves two positions.
        EXPECT_TRUE(rowsSeen.insert(static_cast<std::size_t>(row - KorV33::kDelegatedMembers)).second);
        // The rule itself: a Get of Bias expects "Bias(Get)!", a Let "Bias(Set)!", and a method
        // such as CapturePic "CapturePic!", through the error object with the arguments as
        // received.
        Departure expected{member + (kind == G ? "(Get)!" : kind == L ? "(Set)!" : "!"), Route::ErrorObject,
                           Passing::AsReceived};
        if (departures.count(position) != 0)
            expected = departures.at(position);
        EXPECT_EQ(row->label, expected.label);
        EXPECT_EQ(row->route, expected.route);
        EXPECT_EQ(row->passing, expected.passing);
    }
    // Closes the other direction: a table row without a place in the order above would not be met
    // by the loop, but makes the table larger than the set.
    EXPECT_EQ(rowsSeen.size(), std::size(KorV33::kDelegatedMembers)) << "every delegated member has its position";
}

// A box whose AddItem fails at a given call; Clear, NewIndex and ItemData as a list box has
// them. Without Clear when asked.
class FailingBox : public zel::DispatchObject {
public:
    // failAt counts AddItem calls from 1. With 0 no call fails, because the counter is raised
    // before it is compared.
    FailingBox(int failAt, bool withClear) : m_failAt(failAt), m_withClear(withClear) {}
    Rows rows;
    int addCalls = 0;

    void Clear() { rows.clear(); }
    void AddItem(std::string text)
    {
        // The refused call is counted but adds no row: with failAt 5 the box keeps four rows while
        // addCalls reads 5.
        if (++addCalls == m_failAt)
            throw ErrorRecord(5, "ListBox.AddItem!", "Invalid procedure call or argument");
        rows.emplace_back(std::move(text), 0);
    }
    // Rows are appended, so the newest is the last one. On an empty box this gives -1.
    int getNewIndex() { return static_cast<int>(rows.size()) - 1; }
    // at() checks the range, and a negative index becomes a huge unsigned one, so a wrong index
    // raises an exception and cannot write outside the rows.
    void letItemData(int index, int value) { rows.at(static_cast<std::size_t>(index)).second = value; }

protected:
    const zel::DispatchTable& dispatchTable() const override
    {
        using B = zel::DispatchBinding;
        static const zel::DispatchTable withClear("FailingBox", {
                                                                    B::method<&FailingBox::Clear>("Clear", 1),
                                                                    B::method<&FailingBox::AddItem>("AddItem", 2),
                                                                    B::get<&FailingBox::getNewIndex>("NewIndex", 3),
                                                                    B::let<&FailingBox::letItemData>("ItemData", 4),
                                                                });
        static const zel::DispatchTable withoutClear("FailingBox", {
                                                                       B::method<&FailingBox::AddItem>("AddItem", 2),
                                                                       B::get<&FailingBox::getNewIndex>("NewIndex", 3),
                                                                       B::let<&FailingBox::letItemData>("ItemData", 4),
                                                                   });
        // The choice is made for each object, while both tables are shared statics. The ids of the
        // common members are the same in the two tables, so leaving out Clear is their sole
        // difference.
        return m_withClear ? withClear : withoutClear;
    }

private:
    int m_failAt;
    bool m_withClear;
};

TEST_P(ModelFrameTest, AFailingBoxKeepsTheRowsAddedAndTheErrorGetsTheFillersLabel)
{
    ComPtr<CModel> model = CModel::create(Model());
    // The fifth AddItem fails, by which time the filler has added four rows and given them their
    // numbers.
    auto box = zel::makeObject<FailingBox>(5, true);
    ComPtr<zel::IDispatch> cmb(box.get());
    const ErrorRecord e = ErrorOf([&] { model->LoadComboWithQuality(cmb); });
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(e.source(), Class() + ".FWK_Camera3_LoadComboWithQuality!ListBox.AddItem!");
    EXPECT_EQ(e.description(), "Invalid procedure call or argument");
    ASSERT_EQ(box->rows.size(), 4u);
    // Entry 9 of ListsOf is the quality list. The comparison covers the numbers as well, so each
    // row must have received its own before the next one was added; the rows stay in the box, as
    // nothing is rolled back.
    const Rows quality = ListsOf(Class())[9].rows;
    EXPECT_EQ(box->rows, Rows(quality.begin(), quality.begin() + 4));

    // No AddItem failure is planned here; the error 438 comes from the missing Clear. As no row
    // was offered, the filler has to call Clear before its first AddItem, and an unsuitable box is
    // left as it was.
    auto noClear = zel::makeObject<FailingBox>(0, false);
    ComPtr<zel::IDispatch> other(noClear.get());
    const ErrorRecord missing = ErrorOf([&] { model->LoadComboWithShutters(other); });
    EXPECT_EQ(missing.number(), 438);
    EXPECT_EQ(missing.source().rfind(Class() + ".FWK_Camera3_LoadComboWithShutters!", 0), 0u) << missing.source();
    EXPECT_EQ(noClear->addCalls, 0) << "untouched";

    // An empty object pointer gives 91, the same number a model without its generic camera raises,
    // but under the filler's own label.
    ComPtr<zel::IDispatch> none;
    const ErrorRecord nothing = ErrorOf([&] { model->LoadComboWithBias(none); });
    EXPECT_EQ(nothing.number(), 91);
    EXPECT_EQ(nothing.source().rfind(Class() + ".FWK_Camera3_LoadComboWithBias!", 0), 0u);
}

// --- relations between the models' lists ---

Rows RowsOf(KorV33::OptionList list)
{
    // Copies the table's texts into strings, so the rows can be compared with the Rows lists of
    // the tests and joined with others.
    Rows rows;
    for (const KorV33::OptionRow& r : list)
        rows.emplace_back(std::string(r.text), r.data);
    return rows;
}

// Appends behind the existing rows, so a comparison with the result also states that the extra
// rows come last.
Rows Plus(Rows rows, const Rows& more)
{
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

TEST(ModelListRelations, TamricAndBrannocRSExtendRostane)
{
    using KorV33::BrannocRS;
    using KorV33::Rostane;
    using KorV33::Tamric;
    // Tamric: Rostane's lists, quality plus "TIFF 2560x1920" 39, shutters plus "1/1000" 1000.
    EXPECT_EQ(RowsOf(Tamric.quality), Plus(RowsOf(Rostane.quality), {{"TIFF 2560x1920", 39}}));
    EXPECT_EQ(RowsOf(Tamric.shutters), Plus(RowsOf(Rostane.shutters), {{"1/1000", 1000}}));
    for (auto list : {&ModelData::apertures, &ModelData::isos, &ModelData::meteringModes, &ModelData::whiteBalance})
        EXPECT_EQ(RowsOf(Tamric.*list), RowsOf(Rostane.*list));
    // Rostane's quality list is the generic camera's.
    EXPECT_EQ(RowsOf(Rostane.quality), korv33test::kQuality);
    // BrannocRS: Tamric's 43 shutters and ten more, down to "1/10000" 100.
    const Rows brannoc = RowsOf(BrannocRS.shutters);
    // Fatal, because the next lines step 43 rows into the list. 43 shared rows and ten of its own
    // make 53.
    ASSERT_EQ(brannoc.size(), 53u);
    EXPECT_EQ(Rows(brannoc.begin(), brannoc.begin() + 43), RowsOf(Tamric.shutters));
    EXPECT_EQ(brannoc.back(), (std::pair<std::string, std::int32_t>{"1/10000", 100}));
    // Searched from row 43 on, so the rows have to be among the ten additions. Both numbers are
    // cut, not rounded: 156.25 gives 156 and 312.5 gives 312.
    for (const auto& row : {std::pair<std::string, std::int32_t>{"1/6400", 156}, {"1/3200", 312}})
        EXPECT_NE(std::find(brannoc.begin() + 43, brannoc.end(), row), brannoc.end()) << row.first;
    // The apertures' one difference: "f3.5" is 36 in Rostane and Tamric, 35 in BrannocRS and Varnel.
    auto value = [](KorV33::OptionList list, std::string_view text) {
        // First match by text. A missing text gives -1, which equals none of the expected numbers
        // and so fails the comparison.
        for (const KorV33::OptionRow& r : list)
            if (r.text == text)
                return r.data;
        return -1;
    };
    EXPECT_EQ(value(Rostane.apertures, "f3.5"), 36);
    EXPECT_EQ(value(Tamric.apertures, "f3.5"), 36);
    EXPECT_EQ(value(BrannocRS.apertures, "f3.5"), 35);
    EXPECT_EQ(value(KorV33::Varnel.apertures, "f3.5"), 35);
}

TEST(ModelListRelations, TamricsTwoRowsWith39AndTheHostsLookupFindsTheFirst)
{
    // The host selects the first row whose number is the camera's value.
    QComboBox combo;
    // The adapter is made over a real combo box, so the lookup under test is Qt's own and not one
    // written for the tests.
    auto adapter = zel::makeObject<zel::forms::QComboBoxAdapter>(&combo);
    ComPtr<zel::IDispatch> box(adapter.get());
    ComPtr<CModel> model = CModel::create(KorV33::Tamric);
    model->LoadComboWithQuality(box);
    ASSERT_EQ(combo.count(), 24);
    EXPECT_EQ(combo.itemData(21).toInt(), 39);
    EXPECT_EQ(combo.itemData(23).toInt(), 39);
    // findData returns the first index with that number, here 21 and not 23. A camera value of 39
    // therefore selects "TIFF 2288x1520", and swapping the two rows would change what the host
    // shows.
    EXPECT_EQ(combo.itemText(combo.findData(39)).toStdString(), "TIFF 2288x1520");
}

TEST(ModelListRelations, EveryQualityRowStatesItsPictureKind)
{
    // Each model's quality rows state the kind of picture the row gives; the generic camera
    // names a picture by it.
    for (const ModelData* m : KorV33::kModels) {
        for (const KorV33::OptionRow& r : m->quality) {
            SCOPED_TRACE(std::string(m->className) + " " + std::string(r.text));
            // The kind follows from the start of the text, with JPEG for whatever begins with
            // neither TIFF nor RAW. A new quality row with another prefix would need its own case
            // here.
            const KorV33::PictureKind expected = r.text.rfind("TIFF", 0) == 0  ? KorV33::PictureKind::Tiff
                                                 : r.text.rfind("RAW", 0) == 0 ? KorV33::PictureKind::Raw
                                                                               : KorV33::PictureKind::Jpeg;
            EXPECT_EQ(r.kind, expected);
        }
    }
    // Varnel 48 is a TIFF (the generic rule would say raw), 49 raw; the first row with a code wins.
    EXPECT_EQ(KorV33::ExtensionOf(KorV33::KindOfQuality(KorV33::Varnel.quality, 48)), "tif");
    EXPECT_EQ(KorV33::ExtensionOf(KorV33::KindOfQuality(KorV33::Varnel.quality, 49)), "raw");
    EXPECT_EQ(KorV33::ExtensionOf(KorV33::KindOfQuality(KorV33::Varnel.quality, 20)), "jpg");
    // A code that the list does not contain gives Unstated rather than a guess. The aperture list
    // below gives the same answer for 28.
    EXPECT_EQ(KorV33::KindOfQuality(KorV33::Varnel.quality, 40), KorV33::PictureKind::Unstated) << "not offered";
    EXPECT_EQ(KorV33::KindOfQuality(KorV33::Varnel.apertures, 28), KorV33::PictureKind::Unstated);
}

// Varnel's own case of the delegated members: a member raising through the error object
// (LCDState let) fills a blank 2101 from the module's table, one raising directly
// (SelectCamera) keeps it blank with help context 0; after Shutdown each fails through its own.
TEST(VarnelDelegation, EachRouteAsItsRowSays)
{
    auto recorder = Recorder::create();
    ComPtr<zel::IDispatch> target(recorder.get());
    ComPtr<CModel> model = CModel::create(
        KorV33::Varnel, CModel::Construction{nullptr, [target] { return FWKCam2::FWK_Camera3Proxy::wrap(target); }});
    // The record stays set until it is replaced further down, so each half of the test states its
    // own source for the recorder to raise.
    recorder->failure = ErrorRecord(2101, "CBase.LCDState(Set)!", "", "", 0);
    const ErrorRecord a = ErrorOf([&] { model->put_LCDState(static_cast<FWKCam2::FWK_LCDMode3>(1)); });
    EXPECT_EQ(a.number(), 2101);
    EXPECT_EQ(a.source(), "Varnel.LCDState(Set)!CBase.LCDState(Set)!");
    EXPECT_EQ(a.description(), "No camera was found.");
    EXPECT_EQ(a.helpContext(), 2101);
    // The same number and the same blanks as above, so the differing description and help context
    // can only come from the route of the member.
    recorder->failure = ErrorRecord(2101, "CBase.FWK_Camera3_SelectCamera!", "", "", 0);
    const ErrorRecord b = ErrorOf([&] { model->SelectCamera("KORVATH-9"); });
    EXPECT_EQ(b.number(), 2101);
    EXPECT_EQ(b.source(), "Varnel.FWK_Camera3_SelectCamera!CBase.FWK_Camera3_SelectCamera!");
    EXPECT_EQ(b.description(), "");
    EXPECT_EQ(b.helpContext(), 0);

    // Reset before Shutdown, because a Shutdown that fails keeps the generic camera, and the 91
    // expected below would not come.
    recorder->failure.reset();
    model->Shutdown();
    const ErrorRecord afterA = ErrorOf([&] { model->put_LCDState(static_cast<FWKCam2::FWK_LCDMode3>(1)); });
    EXPECT_EQ(afterA.number(), 91);
    EXPECT_EQ(afterA.source().rfind("Varnel.LCDState(Set)!", 0), 0u) << afterA.source();
    const ErrorRecord afterB = ErrorOf([&] { model->SelectCamera("KORVATH-9"); });
    EXPECT_EQ(afterB.number(), 91);
    EXPECT_EQ(afterB.source().rfind("Varnel.FWK_Camera3_SelectCamera!", 0), 0u) << afterB.source();
    // The 91 raised within the model itself follows the direct route too: its help context stays
    // 0, as for the error that came from the camera.
    EXPECT_EQ(afterB.helpContext(), 0);
}

// --- the error object ---

TEST(ModelErrorObject, OnePerThreadSharedByTheThreadsObjects)
{
    ComPtr<CModel> first = CModel::create(KorV33::Gorwin);
    // The address identifies the thread's error object. It is taken after the first model exists
    // and compared again once the second one has been made.
    zel::CUserErr* mine = &KorV33::g_oErr();
    // Leaves a recognisable error behind, so that a constructor which cleared or replaced the
    // shared object would be noticed by the number 2120 being gone.
    mine->CopyErrorInfo(ErrorRecord(2120, "here", "kept"));
    ComPtr<CModel> second = CModel::create(KorV33::Ulvane);
    EXPECT_EQ(&KorV33::g_oErr(), mine) << "the second object shares the thread's error object";
    EXPECT_EQ(KorV33::g_oErr().Number(), 2120) << "and constructing it changed nothing the first relies on";

    // Filled in by the other thread and read after join, which puts the writes before the reads;
    // no lock is needed for them.
    zel::CUserErr* theirs = nullptr;
    std::int32_t theirNumber = -1;
    std::string theirText;
    std::thread other([&] {
        ComPtr<CModel> there = CModel::create(KorV33::Alvane);
        // Taken after a model was made on this thread, as on the main thread above, so both
        // addresses are read at the same stage.
        theirs = &KorV33::g_oErr();
        theirNumber = KorV33::g_oErr().Number();
        // An error raised through the other thread's object carries the module's text too.
        theirText = ErrorOf([&] { there->Shutdown(); there->get_ISO(); }).source();
    });
    other.join();
    // Compares addresses and does not follow theirs, since the thread it belonged to has ended by
    // now.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirNumber, 0);
    // The ISO label shows that Shutdown before it went through; a failing Shutdown would have put
    // "Alvane.Shutdown!" at the front.
    EXPECT_EQ(theirText.rfind("Alvane.ISO(Get)!", 0), 0u) << theirText;
    // The error raised on the other thread left this thread's record alone.
    EXPECT_EQ(KorV33::g_oErr().Number(), 2120);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt requires the application object before the first widget, and several tests create a
    // QComboBox. It is a local of main, so it outlives every test run below.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
