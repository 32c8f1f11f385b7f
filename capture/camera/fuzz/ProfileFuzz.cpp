// Fuzz target: a capture profile of any shape must be applied or refused with the camera's
// error, never crash, and leave the connection released.
#include <cstdint>
#include <cstdlib>

#include "RecordingCamera.h"
#include "camera/CProfileBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dravik;
    auto control = zel::makeObject<testing::ScriptedControl>();
    testing::TestCamera camera(control);
    camera.SetModel("TamricZ");
    CProfileBuffer buffer;
    buffer.Set(data, static_cast<std::uint32_t>(size));
    try {
        camera.ReadCaptureProfile(buffer);
    } catch (_kor_take_error&) {
    }
    if (camera.ConnectionCount() != 0) std::abort();
    return 0;
}
