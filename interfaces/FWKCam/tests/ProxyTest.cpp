// A snap-in known only late-bound (a class with nothing but a member table, as an object of
// another process looks) used through the early-bound FWK_SnapIn: arguments go by dispatch
// id, by-reference values come back, errors arrive whole.
#include "FWKCam2.h"
#include "FWK_Camera3Placeholder.h"
#include "FWK_Camera3Proxy.h"
#include "FWK_SnapInProxy.h"
#include "automation/DispatchBinding.h"
#include "automation/DispatchObject.h"

#include <gtest/gtest.h>

using namespace FWKCam2;
using zel::ComPtr;
using zel::ErrorRecord;
using zel::Variant;

namespace {

// It doesn't derive from FWK_SnapIn, so a query for that interface can't succeed and wrap has to
// put a proxy in front. Members missing from its table, such as Shutdown, can't be reached from
// outside.
class LateSnapIn : public zel::DispatchObject {
public:
    void BeforeFileSave(std::string& name) { name += "_renamed"; }
    void BeforeDownloadAll(std::string& dir, bool& show)
    {
        dir = "/mine/";
        show = false;
    }
    // 2 is outside FWKPreviewTypes, which has just 0 and 1, so a 2 at the caller can't be a
    // leftover of its own value.
    void BeforeUpdatePreview(int& size) { size = 2; }
    void AfterDownloadPic(zel::SafeArray& bytes) { bytes.bytes().push_back(0xD9); }
    void BeforeCapture() { throw ErrorRecord(1234, "LateSnapIn.BeforeCapture", "No pictures today"); }
    bool HandleMenu(const std::string& name, const std::string&, const std::string& tag)
    {
        return name == "mnuSnapIns" && tag == "mine";
    }
    // The parameter is a plain IDispatch, although the early-bound side passes an FWK_Command; the
    // proxy has to convert between them.
    void SetCommand(ComPtr<zel::IDispatch>& command) { this->command = command; }
    ComPtr<zel::IDispatch> command;

protected:
    const zel::DispatchTable& dispatchTable() const override
    {
        using B = zel::DispatchBinding;
        // The table is built on the first call and then shared by all instances. The ids must
        // equal those of the same members in FWK_SnapIn, because the proxy calls by id; the order
        // of the entries differs from the order of the ids.
        static const zel::DispatchTable table("LateSnapIn", {
            B::method<&LateSnapIn::BeforeDownloadAll>("BeforeDownloadAll", 0x60030004),
            B::method<&LateSnapIn::AfterDownloadPic>("AfterDownloadPic", 0x60030005),
            B::method<&LateSnapIn::BeforeFileSave>("BeforeFileSave", 0x60030008),
            B::method<&LateSnapIn::BeforeUpdatePreview>("BeforeUpdatePreview", 0x6003000A),
            B::method<&LateSnapIn::BeforeCapture>("BeforeCapture", 0x60030002),
            B::method<&LateSnapIn::HandleMenu>("HandleMenu", 0x60030019),
            B::set<&LateSnapIn::SetCommand>("FWKCommand", 0x68030000),
        });
        return table;
    }
};

}  // namespace

TEST(ProxyTest, ALateBoundSnapInThroughTheEarlyBoundInterface)
{
    // The test keeps its own reference to the object, so it can look at its state directly after
    // calls through the proxy.
    auto late = zel::makeObject<LateSnapIn>();
    ComPtr<FWK_SnapIn> snapIn = FWK_SnapInProxy::wrap(ComPtr<zel::IUnknown>(late.get()));
    ASSERT_TRUE(snapIn);

    std::string name = "IMG_0001";
    snapIn->BeforeFileSave(name);
    EXPECT_EQ(name, "IMG_0001_renamed");

    std::string dir = "/pictures/";
    bool show = true;
    snapIn->BeforeDownloadAll(dir, show);
    EXPECT_EQ(dir, "/mine/");
    EXPECT_FALSE(show);

    FWKPreviewTypes size = fwkptBig;
    snapIn->BeforeUpdatePreview(size);
    // The proxy carries the enumeration as a number and doesn't check its range: fwkptBig (1) goes
    // in and 2 comes back.
    EXPECT_EQ(size, 2);

    zel::SafeArray bytes = zel::SafeArray::fromBytes(std::vector<std::uint8_t>{0xFF, 0xD8});
    snapIn->AfterDownloadPic(bytes);
    EXPECT_EQ(bytes.bytes(), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xD9}));

    EXPECT_TRUE(snapIn->HandleMenu("mnuSnapIns", "Mine", "mine"));
    EXPECT_FALSE(snapIn->HandleMenu("mnuFile", "Mine", "mine"));

    // A null object must pass through the property set as null, not as an error.
    ComPtr<FWK_Command> command = ComPtr<FWK_Command>::adopt(nullptr);
    snapIn->putref_FWKCommand(command);
    EXPECT_FALSE(late->command);

    try {
        snapIn->BeforeCapture();
        // ADD_FAILURE records the missing error and lets the test go on to the next case, where
        // FAIL would leave it.
        ADD_FAILURE() << "no error";
    } catch (const ErrorRecord& e) {
        EXPECT_EQ(e.number(), 1234);
        EXPECT_EQ(e.source(), "LateSnapIn.BeforeCapture");
        EXPECT_EQ(e.description(), "No pictures today");
    }
    // A member the object lacks is the runtime's "not supported" error.
    try {
        snapIn->Shutdown();
        ADD_FAILURE() << "no error";
    } catch (const ErrorRecord& e) {
        // 438 is the Automation runtime's number for "Object doesn't support this property or
        // method".
        EXPECT_EQ(e.number(), 438);
    }
}

TEST(ProxyTest, AnObjectThatImplementsTheInterfaceIsUsedDirectly)
{
    auto cam = FWK_Camera3Placeholder::create();
    // wrap first asks the object for the interface itself. The placeholder implements it, so the
    // same pointer comes back and no proxy stands in between.
    ComPtr<FWK_Camera3> viaWrap = FWK_Camera3Proxy::wrap(ComPtr<zel::IUnknown>(cam->identity()));
    EXPECT_EQ(viaWrap.get(), static_cast<FWK_Camera3*>(cam.get()));

    // A proxy over the camera's own dispatch interface reaches the same members.
    ComPtr<FWK_Camera3> proxy = FWK_Camera3Proxy::create(ComPtr<zel::IDispatch>(cam.get()));
    // These calls take the long way, through the proxy into the dispatch interface and on to the
    // placeholder, and must give what the direct calls give.
    std::int32_t mode = 3;
    double aperture = 2.8, shutter = 0.5;
    proxy->GetExposureProps(mode, aperture, shutter);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(proxy->CapturePic(5), 0);
    EXPECT_TRUE(proxy->DownloadPic(1).isEmpty());
    EXPECT_EQ(proxy->get_CameraTime(), zel::Date{0});
    // Wrapping a null object gives a null pointer and raises no error.
    EXPECT_FALSE(FWK_Camera3Proxy::wrap(ComPtr<zel::IUnknown>()));
}
