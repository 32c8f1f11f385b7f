// Any camera answers to the camera session's operations: the program's protocol object talks
// to a scripted port whose camera answers each frame the host writes as the fuzz input says
// (ACK, NAK, DC1, CAN, a value, a data block with a right sum, ENQ, raw bytes or silence).
// Every operation must end in one of the link's errors or in a bounded result, and nothing
// may be written outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Image/CMemoryFile.h"
#include "ScriptedSerialPort.h"
#include "UQLCamera.h"
#include "Win32/CException.h"
#include "automation/ManualClock.h"

namespace {

using camtest::Bytes;

const ProfileSettings* Profile()
{
    static const ProfileSettings profile{0, 0, 1, 3, 0};
    return &profile;
}

template <class F>
void Guarded(F&& f)
{
    try {
        f();
    } catch (CException* e) {
        e->Delete();
    }
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Next() { return at < size ? data[at++] : -1; }
};

Bytes Answer(Script& s)
{
    const int k = s.Next();
    switch (k < 0 ? 7 : k % 9) {
    case 0:
        return {0x06};
    case 1:
        return {0x15};
    case 2:
        return {0x11};
    case 3:
        return {0x18};
    case 4: {
        // A value; sizes the camera announces stay below 1 MB so that a download's stream
        // stays allocatable under the sanitizer.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(s.Next() & 0xFF) << (8 * i);
        return camtest::ValueReply(v & 0x8000FFFFu);
    }
    case 5: {
        const int n = s.Next();
        Bytes data;
        for (int i = 0; i < (n < 0 ? 0 : n); ++i)
            data.push_back(static_cast<uint8_t>(s.Next()));
        return camtest::DataBlock((n & 1) ? 0x02 : 0x03, 0, data);
    }
    case 6:
        return {0x06, 0x05};
    case 7:
        return {};
    default: {
        const int n = s.Next();
        Bytes raw;
        for (int i = 0; i < (n < 0 ? 0 : n % 16); ++i)
            raw.push_back(static_cast<uint8_t>(s.Next()));
        return raw;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        delete theCamProtocol.port;
        theCamProtocol.port = new camtest::ScriptedSerialPort();
        UQLCamera::SetProfileSource(Profile);
        return true;
    }();
    (void)ready;
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    Script script{data, size};
    auto* port = static_cast<camtest::ScriptedSerialPort*>(theCamProtocol.port);
    port->PurgeInput();
    port->frames.clear();
    port->pieces.clear();
    port->SetCamera([&](const Bytes&) { return Answer(script); });

    Guarded([] {
        CCamSessionGuard guard(TRUE);
        Guarded([] { (void)UQLCamera::CountImage(); });
        Guarded([] {
            const int state = UQLCamera::IsProtected();
            Check(state == 0 || state == 1 || state == 2 || state == 4 || state == 5);
        });
        Guarded([] {
            const int battery = UQLCamera::GetBatteryStatus();
            Check(battery == 0 || battery == 1 || battery == 2 || battery == 4 || battery == 7);
        });
        Guarded([] {
            CameraSettings settings;
            UQLCamera::GetSetting(settings);
            Check(settings.id.size() <= 32);
            Check(settings.hasLcd == 0 || settings.hasLcd == 1);
        });
        Guarded([] {
            const IntPoint frame = UQLCamera::GetImageFrameSize();
            Check(frame.x >= 0 && frame.x <= 1280 && frame.y >= 0 && frame.y <= 1024);
        });
        Guarded([] {
            CMemoryFile stream(1);
            int protect = -1;
            UQLCamera::GetThumbnail(1, stream, &protect);
            Check(stream.GetLength() < (1L << 20));
        });
        Guarded([] {
            CMemoryFile stream(1);
            UQLCamera::GetImage(2, stream);
        });
        Guarded([] {
            CameraFrameInfo standard;
            CameraFrameInfo high;
            CameraInfoRecord info;
            std::memset(&info, 0, sizeof info);
            UQLCamera::GetCameraInfo(standard, high, info);
            Check(std::memcmp(info.serial, "Created by Lumbra", 17) == 0);
            Check(standard.width >= 0 && standard.width <= 1280 && high.height >= 0 && high.height <= 1024);
        });
        Guarded([] {
            CMemoryFile jpeg(3000);
            jpeg.Open(CComFile::modeWrite);
            std::memset(jpeg.GetBuffer(), 0xD8, 3000);
            UQLCamera::PutImage(jpeg);
        });
        Guarded([] { UQLCamera::DeleteImage(1); });
        Guarded([] { UQLCamera::SetProtectMode(1, 1); });
        Guarded([] { UQLCamera::TakePicture(FALSE, nullptr, 0); });
        Guarded([] { (void)UQLCamera::GetClockTime(); });
    });
    Guarded([] { UQLCamera::EndSession(); });
    Check(!theCamProtocol.sessionOpen);
    port->SetCamera({});
    return 0;
}
