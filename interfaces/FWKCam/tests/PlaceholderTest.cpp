// The three placeholder classes, created by ProgID from the build's test registry as the
// programs create classes: every member succeeds, returns the empty value of its type and
// leaves its arguments as they came, early-bound and late-bound.
#include "FWKCam2.h"
#include "com/ComRuntime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace FWKCam2;
using zel::ComPtr;
using zel::DispatchKind;
using zel::Variant;

namespace {

// A late-bound call by name, as a client without the library would make it.
Variant call(zel::IDispatch* obj, const char* name, DispatchKind kind, std::vector<Variant> args = {})
{
    // A failed lookup is recorded but doesn't stop the helper, so Invoke would then run with id 0
    // and report under the same name.
    zel::DispId id = 0;
    EXPECT_EQ(obj->GetIDsOfNames(name, &id), zel::S_OK) << name;
    // The result starts as an error value, not Empty, so a caller's isEmpty() check holds only
    // when Invoke has really written an Empty result.
    Variant result = Variant::error(0);
    zel::ErrorRecord error;
    EXPECT_EQ(obj->Invoke(id, kind, args, &result, &error, nullptr), zel::S_OK) << name;
    return result;
}

}  // namespace

TEST(PlaceholderTest, CameraModuleDoesNothing)
{
    ComPtr<FWK_Camera3> cam = zel::ComRuntime::CreateObjectAs<FWK_Camera3>("FWKCam2.FWK_Camera3");
    // ASSERT ends the test here, because every line below dereferences the pointer.
    ASSERT_TRUE(cam);

    EXPECT_EQ(cam->CapturePic(5), 0);
    EXPECT_TRUE(cam->DownloadPic(1).isEmpty());
    EXPECT_TRUE(cam->EnumerateCameras().isEmpty());
    EXPECT_FALSE(cam->CheckForCamera(-1, -1));
    EXPECT_EQ(cam->get_CameraName(), "");
    EXPECT_EQ(cam->get_CameraTime(), zel::Date{0});
    EXPECT_EQ(cam->get_CaptureMode(), cmSingle);
    EXPECT_EQ(cam->Init(0, 0), "");
    EXPECT_EQ(cam->get_FileName(3), "");

    // By-reference arguments stay as they came.
    std::int32_t mode = 3;
    // Exact comparison of doubles is sound here: nothing computes with them, so the bits must be
    // unchanged. A detour through float would already alter 2.8.
    double aperture = 2.8, shutter = 0.00125;
    cam->GetExposureProps(mode, aperture, shutter);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(aperture, 2.8);
    EXPECT_EQ(shutter, 0.00125);
    std::int32_t zoom = 7;
    cam->put_Zoom(zoom);
    EXPECT_EQ(zoom, 7);
    Variant resolution(short{-1});
    EXPECT_EQ(cam->GetPreviewPic(true, resolution), 0);
    EXPECT_EQ(resolution, Variant(short{-1}));
    cam->Shutdown();
}

TEST(PlaceholderTest, CameraModuleLateBound)
{
    // The object is asked for as plain IUnknown and then queried for IDispatch, so nothing in this
    // test depends on the early-bound interface.
    ComPtr<zel::IUnknown> obj = zel::ComRuntime::CreateObject("FWKCam2.FWK_Camera3");
    ComPtr<zel::IDispatch> d = obj.as<zel::IDispatch>();
    ASSERT_TRUE(d);
    Variant r = call(d.get(), "CapturePic", DispatchKind::Method, {Variant(5)});
    // The type is checked apart from the value: a Long 0 is expected, not an Empty that might
    // convert to 0.
    EXPECT_EQ(r.vt(), zel::VT_I4);
    EXPECT_EQ(r.toI4(), 0);
    EXPECT_TRUE(call(d.get(), "DownloadPic", DispatchKind::Method, {Variant(1)}).isEmpty());
    // Two things are checked at once: names match without regard to case, and the two arguments
    // that the early-bound call passes may be left out.
    EXPECT_EQ(call(d.get(), "checkforcamera", DispatchKind::Method).vt(), zel::VT_BOOL);
    EXPECT_EQ(call(d.get(), "CameraType", DispatchKind::Get).vt(), zel::VT_BSTR);
    EXPECT_EQ(call(d.get(), "CameraTime", DispatchKind::Get).vt(), zel::VT_DATE);

    // byRef takes the addresses of these locals, so they must outlive the call. A write by the
    // member would show up directly in them.
    int mode = 3;
    double aperture = 2.8, shutter = 0.00125;
    call(d.get(), "GetExposureProps", DispatchKind::Method,
         {Variant::byRef(&mode), Variant::byRef(&aperture), Variant::byRef(&shutter)});
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(aperture, 2.8);
    EXPECT_EQ(shutter, 0.00125);
}

TEST(PlaceholderTest, AnEarlierCameraIdentityGivesTheCurrentInterface)
{
    ComPtr<zel::IUnknown> obj = zel::ComRuntime::CreateObject("FWKCam2.FWK_Camera3");
    // The first two ids are earlier identities of the camera interface and the last is the current
    // one; all three must be answered.
    for (const char* id : {"{0949B077-B11A-4A2E-879F-AC2CC1527A94}", "{355F830C-11AA-4660-AC49-7EF3F85F174B}",
                           "{05AA353D-115A-4585-8830-BDA671EAFE23}"}) {
        void* p = nullptr;
        ASSERT_EQ(obj->QueryInterface(zel::Guid::parse(id), &p), zel::S_OK) << id;
        // QueryInterface hands out a counted reference. adopt takes it over without counting
        // again, so the end of each pass releases it exactly once.
        auto cam = ComPtr<FWK_Camera3>::adopt(static_cast<FWK_Camera3*>(p));
        // The cast from void* is valid only if the pointer really is an FWK_Camera3, so it must
        // equal the one that a query for the current interface gives.
        EXPECT_EQ(cam.get(), obj.as<FWK_Camera3>().get());
        EXPECT_EQ(cam->CapturePic(5), 0);
    }
    void* p = nullptr;
    // A refused query hands out no reference, so there is nothing to adopt or release here.
    EXPECT_EQ(obj->QueryInterface(FWK_SnapIn::iid, &p), zel::E_NOINTERFACE);
}

TEST(PlaceholderTest, SnapInDoesNothing)
{
    ComPtr<FWK_SnapIn> snapIn = zel::ComRuntime::CreateObjectAs<FWK_SnapIn>("FWKCam2.FWK_SnapIn");
    EXPECT_TRUE(snapIn->GetMenuInfo().isEmpty());
    EXPECT_FALSE(snapIn->HandleMenu("mnuSnapIns", "Caption", "tag"));
    std::string dir = "/pictures/";
    // The by-reference values start as something other than the empty value of their type (true, a
    // text, fwkptBig, which is 1), so a member that cleared its argument would be noticed.
    bool showDialog = true;
    snapIn->BeforeDownloadAll(dir, showDialog);
    EXPECT_EQ(dir, "/pictures/");
    EXPECT_TRUE(showDialog);
    std::string name = "IMG_0001";
    snapIn->BeforeFileSave(name);
    EXPECT_EQ(name, "IMG_0001");
    zel::SafeArray bytes = zel::SafeArray::fromBytes(std::vector<std::uint8_t>{0xFF, 0xD8});
    snapIn->AfterDownloadPic(bytes);
    EXPECT_EQ(bytes.bytes(), (std::vector<std::uint8_t>{0xFF, 0xD8}));
    FWKPreviewTypes size = fwkptBig;
    snapIn->BeforeUpdatePreview(size);
    EXPECT_EQ(size, fwkptBig);
    ComPtr<FWK_Command> command = zel::ComRuntime::CreateObjectAs<FWK_Command>("FWKCam2.FWK_Command");
    snapIn->putref_FWKCommand(command);
    EXPECT_TRUE(command);
    // Init gets an empty configuration pointer and must accept it.
    ComPtr<zel::IDispatch> config;
    snapIn->Init(config);
    snapIn->BeforeCapture();
    snapIn->AfterCapture("IMG_0001.jpg");
    snapIn->Shutdown();

    // Late bound: by-reference text stays, menus come back Empty and false.
    ComPtr<zel::IDispatch> d = snapIn.as<zel::IDispatch>();
    std::string target = "/pictures/";
    bool show = true;
    call(d.get(), "BeforeDownloadAll", DispatchKind::Method, {Variant::byRef(&target), Variant::byRef(&show)});
    EXPECT_EQ(target, "/pictures/");
    EXPECT_TRUE(show);
    EXPECT_TRUE(call(d.get(), "GetMenuInfo", DispatchKind::Method).isEmpty());
    // The three texts stand for no real menu; the answer must be a Boolean false, not Empty.
    Variant handled = call(d.get(), "HandleMenu", DispatchKind::Method, {Variant("a"), Variant("b"), Variant("c")});
    EXPECT_EQ(handled.vt(), zel::VT_BOOL);
    EXPECT_FALSE(handled.toBool());
}

TEST(PlaceholderTest, CommandDoesNothing)
{
    ComPtr<FWK_Command> command = zel::ComRuntime::CreateObjectAs<FWK_Command>("FWKCam2.FWK_Command");
    EXPECT_FALSE(command->GetConfig());
    EXPECT_FALSE(command->get_FWKCamera());
    // fwksWhiteBalance is 22, so a setting reset to 0 would fail the comparison after the call.
    FWKCameraSettings setting = fwksWhiteBalance;
    EXPECT_TRUE(command->GetCameraSetting(setting).isEmpty());
    EXPECT_EQ(setting, fwksWhiteBalance);
    Variant value(255.0);
    command->SetCameraSetting(setting, value);
    EXPECT_EQ(value, Variant(255.0));
    EXPECT_EQ(command->get_hWnd(), 0);

    // An earlier identity of the command interface answers too.
    void* p = nullptr;
    ASSERT_EQ(command->QueryInterface(zel::Guid::parse("{9AF4DF8B-8BB2-493B-A84C-3436E832E930}"), &p), zel::S_OK);
    // The temporary takes over the reference from QueryInterface and releases it at the end of
    // this statement.
    ComPtr<FWK_Command>::adopt(static_cast<FWK_Command*>(p));

    ComPtr<zel::IDispatch> d = command.as<zel::IDispatch>();
    Variant camera = call(d.get(), "FWKCamera", DispatchKind::Get);
    // The property returns an object value that holds no object. That differs from Empty:
    // isObject() is true while the pointer inside is null.
    EXPECT_TRUE(camera.isObject());
    EXPECT_FALSE(camera.toDispatch());
    // The early-bound member takes its setting by reference; a late-bound caller may pass a plain
    // number instead.
    EXPECT_TRUE(call(d.get(), "GetCameraSetting", DispatchKind::Method, {Variant(3)}).isEmpty());
}
