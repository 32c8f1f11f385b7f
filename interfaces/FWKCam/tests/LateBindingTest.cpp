// Late binding generated from the descriptions, on a camera module that does something:
// arguments converted to the declared types, optional arguments filled with their defaults,
// by-reference arguments written back, errors carried out, wrong calls refused.
#include "FWKCam2.h"
#include "FWK_Camera3Placeholder.h"
#include "automation/DispatchBinding.h"  // the suite's own tables live beside the generated ones
#include "automation/DispatchObject.h"

#include <gtest/gtest.h>

using namespace FWKCam2;
using zel::DispatchKind;
using zel::ErrorRecord;
using zel::HRESULT;
using zel::Variant;

namespace {

// Overrides a handful of members and inherits the do-nothing versions of the rest. Each override
// records what it was given or returns fixed values, so a test can see what an argument had become
// by the time it reached the member.
class TestCamera : public FWK_Camera3Placeholder {
public:
    std::int32_t CapturePic(std::int32_t nResolution) override
    {
        // 75 is accepted and 76 refused. The throw comes before the assignment below, so a refused
        // call leaves lastResolution as it was.
        if (nResolution > 75)
            throw ErrorRecord(2100, "TestCamera.CapturePic", "Not supported by camera");
        lastResolution = nResolution;
        return 12;
    }
    bool CheckForCamera(std::int32_t nPort, std::int32_t nSpeed) override
    {
        lastPort = nPort;
        lastSpeed = nSpeed;
        return true;
    }
    std::int32_t GetPreviewPic(bool fUseCapture, Variant& nResolution) override
    {
        lastUseCapture = fUseCapture;
        // Copied before the replacement below, so the test sees the value as it arrived and not
        // the 7.
        lastPreviewResolution = nResolution;
        // Compared as a number, so the declared 16-bit default -1 and a caller's 32-bit -1 both
        // match. Any other resolution is left as it came.
        if (fUseCapture && nResolution.toI4() == -1)
            nResolution = Variant(7);  // the module's default code
        return fUseCapture ? 13 : 0;
    }
    void GetExposureProps(std::int32_t& nMode, double& nAperture, double& nShutter) override
    {
        nMode = 2;
        nAperture = 2.8;
        nShutter = 0.00125;
    }
    void put_CaptureMode(FWK_CaptureMode3 value) override { mode = value; }
    FWK_CaptureMode3 get_CaptureMode() override { return mode; }
    void put_CameraTime(zel::Date value) override { time = value; }
    zel::Date get_CameraTime() override { return time; }
    std::string get_FileName(std::int32_t nPicNum) override { return "IMG_" + std::to_string(nPicNum) + ".JPG"; }

    // These start at 0, which differs from the declared default of -1, so finding -1 later proves
    // that the default was delivered.
    std::int32_t lastResolution = 0, lastPort = 0, lastSpeed = 0;
    // Starts true so that a left-out fUseCapture, which defaults to false, visibly changes it.
    bool lastUseCapture = true;
    Variant lastPreviewResolution;
    FWK_CaptureMode3 mode = cmSingle;
    zel::Date time;
};

// Google Test builds a new fixture for each test, so the camera and its recorded values do not
// carry over from one test to the next.
class LateBindingTest : public ::testing::Test {
protected:
    // Makes a call the way a late-bound client does: the name is looked up first, then the id it
    // gave is invoked. The result code is returned, while error details and the argument position
    // stay in the fixture for the test to read.
    HRESULT invoke(const char* name, DispatchKind kind, std::vector<Variant> args,
                   Variant* result = nullptr)
    {
        zel::DispId id = 0;
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_EQ(cam->GetIDsOfNames(name, &id), zel::S_OK) << name;
        error = ErrorRecord();
        // 99 is no position that these tests expect, so reading 0 or 2 afterwards shows that the
        // call itself wrote it.
        argError = 99;
        HRESULT hr = static_cast<FWK_Camera3*>(cam.get())->Invoke(id, kind, args, result, &error, &argError);
        lastArgs = std::move(args);
        return hr;
    }

    zel::ComPtr<TestCamera> cam = zel::ComPtr<TestCamera>::adopt(new TestCamera);
    ErrorRecord error;
    std::uint32_t argError = 0;
    std::vector<Variant> lastArgs;
};

}  // namespace

TEST_F(LateBindingTest, ArgumentsAreConvertedToTheDeclaredTypes)
{
    Variant r;
    ASSERT_EQ(invoke("CapturePic", DispatchKind::Method, {Variant("5")}, &r), zel::S_OK);
    EXPECT_EQ(cam->lastResolution, 5);
    EXPECT_EQ(r, Variant(12));
    ASSERT_EQ(invoke("CapturePic", DispatchKind::Method, {Variant(2.5)}, &r), zel::S_OK);
    EXPECT_EQ(cam->lastResolution, 2);  // banker's rounding

    // An enumeration travels as its number: the short 2 is stored as cmBurst and read back as 2.
    ASSERT_EQ(invoke("CaptureMode", DispatchKind::Let, {Variant(short{2})}), zel::S_OK);
    EXPECT_EQ(cam->mode, cmBurst);
    // Automation clients often send both flags, because their syntax cannot tell a property read
    // from a method call. The property must answer to the pair as well as to Get alone.
    ASSERT_EQ(invoke("CaptureMode", DispatchKind::Get | DispatchKind::Method, {}, &r), zel::S_OK);
    EXPECT_EQ(r, Variant(2));

    // Automation dates count days, so the .5 is noon, and the time of day must survive along with
    // the date.
    ASSERT_EQ(invoke("CameraTime", DispatchKind::Let, {Variant::date(38416.5)}), zel::S_OK);
    EXPECT_EQ(cam->time.days, 38416.5);
    ASSERT_EQ(invoke("CameraTime", DispatchKind::Get, {}, &r), zel::S_OK);
    // The type is checked too, since a date that came back as a plain double would hold the same
    // number.
    EXPECT_EQ(r.vt(), zel::VT_DATE);

    ASSERT_EQ(invoke("FileName", DispatchKind::Get, {Variant(3)}, &r), zel::S_OK);
    EXPECT_EQ(r, Variant("IMG_3.JPG"));
}

TEST_F(LateBindingTest, OptionalArgumentsTakeTheirDefaults)
{
    Variant r;
    ASSERT_EQ(invoke("CheckForCamera", DispatchKind::Method, {}, &r), zel::S_OK);
    EXPECT_EQ(cam->lastPort, -1);
    EXPECT_EQ(cam->lastSpeed, -1);
    EXPECT_EQ(r, Variant(true));
    // An argument passed explicitly as missing counts as left out: the port is the given 2 and the
    // speed falls back to -1.
    ASSERT_EQ(invoke("CheckForCamera", DispatchKind::Method, {Variant(2), Variant::missing()}), zel::S_OK);
    EXPECT_EQ(cam->lastPort, 2);
    EXPECT_EQ(cam->lastSpeed, -1);

    // Both left out: the camera's preview, and the resolution arrives as the 16-bit -1.
    ASSERT_EQ(invoke("GetPreviewPic", DispatchKind::Method, {}, &r), zel::S_OK);
    // 0 is what the camera returns when fUseCapture is false.
    EXPECT_EQ(r, Variant(0));
    EXPECT_FALSE(cam->lastUseCapture);
    EXPECT_EQ(cam->lastPreviewResolution, Variant(short{-1}));
}

TEST_F(LateBindingTest, ByReferenceArgumentsReachTheCaller)
{
    int mode = 0;
    double aperture = 0, shutter = 0;
    ASSERT_EQ(invoke("GetExposureProps", DispatchKind::Method,
                     {Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&shutter)}),
              zel::S_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(aperture, 2.8);
    EXPECT_EQ(shutter, 0.00125);

    // GetPreviewPic(True, v) with v = -1: v comes back holding the code the camera used.
    Variant v(-1);
    Variant r;
    // With true and -1 the camera takes its replacing branch, returning 13 and writing 7 through
    // the reference into v.
    ASSERT_EQ(invoke("GetPreviewPic", DispatchKind::Method, {Variant(true), Variant::byRef(&v)}, &r), zel::S_OK);
    EXPECT_EQ(r, Variant(13));
    EXPECT_EQ(v, Variant(7));

    // A by-value argument is the caller's copy: nothing is written into it.
    ASSERT_EQ(invoke("GetExposureProps", DispatchKind::Method, {Variant(0), Variant(0.0), Variant(0.0)}), zel::S_OK);
}

TEST_F(LateBindingTest, ErrorsAndWrongCallsAreReportedNotCrashed)
{
    // An error raised by the member travels out whole.
    ASSERT_EQ(invoke("CapturePic", DispatchKind::Method, {Variant(99)}), zel::DISP_E_EXCEPTION);
    EXPECT_EQ(error.number(), 2100);
    EXPECT_EQ(error.source(), "TestCamera.CapturePic");
    EXPECT_EQ(error.description(), "Not supported by camera");

    // "5" was accepted earlier because it reads as a number; "five" does not. Positions count from
    // zero, so 0 names the first argument.
    EXPECT_EQ(invoke("CapturePic", DispatchKind::Method, {Variant("five")}), zel::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    // 1e12 is a number but lies beyond the 32-bit limit of 2147483647, so the answer is overflow
    // and not a type mismatch.
    EXPECT_EQ(invoke("CapturePic", DispatchKind::Method, {Variant(1e12)}), zel::DISP_E_OVERFLOW);
    EXPECT_EQ(invoke("CapturePic", DispatchKind::Method, {}), zel::DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argError, 0u);
    EXPECT_EQ(invoke("CapturePic", DispatchKind::Method, {Variant(1), Variant(2)}), zel::DISP_E_BADPARAMCOUNT);
    // Four arguments are required and two are given, so the first one lacking is at position 2.
    EXPECT_EQ(invoke("GetPicProps", DispatchKind::Method, {Variant(1), Variant(0)}), zel::DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argError, 2u);
    // CameraName has no let; CapturePic is no property.
    EXPECT_EQ(invoke("CameraName", DispatchKind::Let, {Variant("x")}), zel::DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invoke("CapturePic", DispatchKind::Get, {Variant(1)}), zel::DISP_E_MEMBERNOTFOUND);
    // By-reference storage of another type gets the value converted to its own type...
    std::string aperture = "0", shutter = "0";
    short mode = 0;
    // The member writes a long and two doubles, yet the caller's short and strings keep their own
    // types: 2.8 comes back as the text "2.8".
    EXPECT_EQ(invoke("GetExposureProps", DispatchKind::Method,
                     {Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&shutter)}),
              zel::S_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(aperture, "2.8");
    EXPECT_EQ(shutter, "0.00125");
    // ...and storage that cannot hold the value is refused with the argument's position.
    bool flag = false;
    // A bool can take the mode: 2 is not zero, so it is stored as true and the call succeeds.
    EXPECT_EQ(invoke("GetExposureProps", DispatchKind::Method,
                     {Variant::byRef(&flag), Variant::byRef(&aperture), Variant::byRef(&shutter)}),
              zel::S_OK);
    EXPECT_TRUE(flag);
    std::string word = "x";
    // The strings holding "2.8" and "0.00125" pass because they read as numbers. "x" cannot be
    // read as the declared long, so the first argument is refused.
    EXPECT_EQ(invoke("GetExposureProps", DispatchKind::Method,
                     {Variant::byRef(&word), Variant::byRef(&aperture), Variant::byRef(&shutter)}),
              zel::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
}

TEST_F(LateBindingTest, TheSameMembersArePublishedAsTheDispatchTable)
{
    FWK_Camera3* iface = cam.get();
    const zel::DispatchTable* table = iface->GetTypeInfo();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->className(), "_FWK_Camera3");
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(table->members().size(), FWK_Camera3::members().members().size());
    for (std::size_t i = 0; i < table->members().size(); ++i) {
        const auto& row = table->members()[i];
        const auto& desc = FWK_Camera3::members().members()[i].desc;
        EXPECT_EQ(row.name, desc.name);
        EXPECT_EQ(row.id, desc.dispid);
        EXPECT_EQ(row.params.size(), desc.params.size()) << desc.name;
    }
    // This is one of the interface's earlier ids, which the table must still answer to.
    EXPECT_TRUE(table->answers(zel::Guid::parse("{0949B077-B11A-4A2E-879F-AC2CC1527A94}")));
    EXPECT_EQ(table->idOfName("capturepic"), 0x6003001A);

    // Calls through the table reach the same implementation, with the table's own rules.
    std::vector<Variant> args{Variant(true)};
    Variant r;
    // Hides the fixture's error on purpose of scope: these calls go straight to the table and not
    // through invoke().
    ErrorRecord error;
    // Only fUseCapture is given. nResolution takes its default of -1, so the camera enters its
    // capture branch and returns 13.
    ASSERT_EQ(table->invoke(iface, 0x60030021, DispatchKind::Method, args, &r, &error, nullptr), zel::S_OK);
    EXPECT_EQ(r, Variant(13));
    EXPECT_TRUE(cam->lastUseCapture);
    int mode = 0;
    double aperture = 0, shutter = 0;
    std::vector<Variant> refs{Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&shutter)};
    ASSERT_EQ(table->invoke(iface, 0x6003001F, DispatchKind::Method, refs, nullptr, &error, nullptr), zel::S_OK);
    EXPECT_EQ(aperture, 2.8);
    std::vector<Variant> bad{Variant(99)};
    EXPECT_EQ(table->invoke(iface, 0x6003001A, DispatchKind::Method, bad, nullptr, &error, nullptr),
              zel::DISP_E_EXCEPTION);
    EXPECT_EQ(error.number(), 2100);
    std::vector<Variant> mismatch{Variant("x")};
    std::uint32_t argErr = 9;
    // argErr starts at 9, so the 0 checked below must have been written by the call.
    EXPECT_EQ(table->invoke(iface, 0x6003001A, DispatchKind::Method, mismatch, nullptr, &error, &argErr),
              zel::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
}
