// The control as its clients meet it: created by class id from the build's test registry
// and called late-bound, against the simulated camera.
#include <gtest/gtest.h>

#include "LineFixture.h"
#include "TRESSELLib.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"

using zel::LateBinding;
using zel::Variant;

TEST(TresselRegistryTest, CreatedByClassIdAndByProgIdItConnectsAndAnswers)
{
    tresseltest::CameraOnLine line;
    for (const std::string& name : {std::string("{F35F4755-BE01-441F-ACF7-A7A2F62E0D5E}"), std::string(TRESSELLib::kProgId)}) {
        auto control = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(name);
        ASSERT_TRUE(control) << name;
        LateBinding::let(control, "PropPort", Variant(1));
        int answer;
        int calls = 0;
        do {
            answer = LateBinding::invoke(control.get(), TRESSELLib::DISPID_Connect, zel::DispatchKind::Method, {}).toI4();
        } while (answer == 255 && ++calls < 10);
        EXPECT_EQ(answer, 0) << name;
        EXPECT_EQ(LateBinding::get(control, "PropCameraName").toString(), "WT2NA");
        EXPECT_EQ(LateBinding::invoke(control.get(), TRESSELLib::DISPID_DisConnect, zel::DispatchKind::Method, {}).toI4(), 0);
    }
}
