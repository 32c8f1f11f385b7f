// The control as its clients meet it: created by class id and by ProgID from the build's test
// registry, called late-bound.
#include <gtest/gtest.h>

#include "YARVCTLLib.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"

TEST(YarvCtlRegistryTest, CreatedByClassIdAndProgIdItAnswersByDispatchId)
{
    for (const std::string& name : {YARVCTLLib::CLSID_YarvCtl.toString(), std::string(YARVCTLLib::kProgId)}) {
        auto control = zel::ComRuntime::CreateObjectAs<zel::IDispatch>(name);
        ASSERT_TRUE(control) << name;
        zel::DispId id = 0;
        ASSERT_EQ(control->GetIDsOfNames("GetPicTagProp", &id), zel::S_OK);
        EXPECT_EQ(id, YARVCTLLib::DISPID_GetPicTagProp);
        ASSERT_EQ(control->GetIDsOfNames("PropBattery", &id), zel::S_OK);
        EXPECT_EQ(id, YARVCTLLib::DISPID_PropBattery);
    }
}
