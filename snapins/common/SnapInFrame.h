#pragma once
// The class frame of the suite's in-process snap-ins: every member of the snap-in contract,
// each under the same error wrapping, and the host's command object kept as the contract
// asks. A snap-in derives from SnapInFrame and overrides the On<member> hooks it needs
// (by-reference arguments reach a hook as references; the frame itself changes none):
//
//   class CFWKSnapIn : public zel::ComObject<CFWKSnapIn, SnapInFrame> {
//       bool OnHandleMenu(const std::string&, const std::string&, const std::string&) override;
//   };
//
// An ErrorRecord that leaves a member goes back to the host with the member's label,
// "CFWKSnapIn.FWK_SnapIn_<member>!", in front of its source; number, description, help file
// and help context stay as they were. The FWKCommand setter is not wrapped. Shutdown releases
// the command object before its hook runs, also when called twice or before FWKCommand.
#include "FWKCam2.h"
#include "automation/ErrorRecord.h"
#include "com/Describe.h"

#include <string>
#include <string_view>

namespace snapin {

using namespace FWKCam2;

#define SNAPIN_FRAME_PARAM_NAME(p) SNAPIN_FRAME_PARAM_NAME_ p
#define SNAPIN_FRAME_PARAM_NAME_(kind, T, name, ...) name

class SnapInFrame : public FWKCam2::FWK_SnapIn {
public:
    // The label a member's errors carry ("CFWKSnapIn.FWK_SnapIn_HandleMenu!").
    static std::string Label(std::string_view member)
    {
        return "CFWKSnapIn.FWK_SnapIn_" + std::string(member) + "!";
    }

#define ZEL_GET(name, id, R, ...)
#define ZEL_LET(name, id, ...)
#define ZEL_SET(name, id, ...)
#define ZEL_METHOD(name, id, R, ...)                                                           \
    ZEL_PP_TYPE(R) name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_DECL, __VA_ARGS__)) override           \
    {                                                                                          \
        try {                                                                                  \
            if (std::string_view(#name) == "Shutdown")                                         \
                m_oCommand = nullptr;                                                          \
            return On##name(ZEL_FOR_EACH_COMMA(SNAPIN_FRAME_PARAM_NAME, __VA_ARGS__));        \
        } catch (::zel::ErrorRecord& e) {                                                      \
            e.addCaller(Label(#name));                                                         \
            throw;                                                                             \
        }                                                                                      \
    }
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"

    void putref_FWKCommand(zel::ComPtr<FWKCam2::FWK_Command>& command) override { m_oCommand = command; }

    const zel::ComPtr<FWKCam2::FWK_Command>& Command() const { return m_oCommand; }

protected:
#define ZEL_GET(name, id, R, ...)
#define ZEL_LET(name, id, ...)
#define ZEL_SET(name, id, ...)
#define ZEL_METHOD(name, id, R, ...)                                                           \
    virtual ZEL_PP_TYPE(R) On##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__))        \
    {                                                                                          \
        return ::zel::emptyValue<ZEL_PP_TYPE(R)>();                                            \
    }
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"

private:
    zel::ComPtr<FWKCam2::FWK_Command> m_oCommand;
};

}  // namespace snapin
