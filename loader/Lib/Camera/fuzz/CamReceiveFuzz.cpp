// Any camera bytes into the host's receive side: the fuzz input is what a scripted camera
// answers, in pieces (a 16-bit little-endian length, then that many bytes) handed out one per
// frame the host writes. The host runs a session start, a value reply, a data transfer into
// memory and an execute with its completion wait; every failure must be one of the link's
// errors, and nothing may be written outside the buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Camera/CCamProtocol.h"
#include "ScriptedSerialPort.h"
#include "Win32/CException.h"
#include "automation/ManualClock.h"

namespace {

template <class F>
void Guarded(F&& f)
{
    try {
        f();
    } catch (CException* e) {
        e->Delete();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    size_t at = 0;
    auto* port = new camtest::ScriptedSerialPort([&](const camtest::Bytes&) {
        camtest::Bytes answer;
        if (at + 2 > size)
            return answer;
        const size_t n = data[at] | (data[at + 1] << 8);
        at += 2;
        const size_t take = n < size - at ? n : size - at;
        answer.assign(data + at, data + at + take);
        at += take;
        return answer;
    });
    CCamProtocol proto(port);
    clock.advance(3000);
    Guarded([&] { proto.Start(4); });
    proto.sessionOpen = 1;
    Guarded([&] {
        proto.MakeCommandBlock(1, 0x0A, nullptr, 0);
        proto.ReceiveValue(2000, 4);
    });
    Guarded([&] {
        std::vector<uint8_t> buffer(3000);
        unsigned long n = static_cast<unsigned long>(buffer.size());
        proto.MakeCommandBlock(4, 0x0E, nullptr, 0);
        proto.ReceiveData(buffer.data(), &n, 4);
        if (n > buffer.size())
            __builtin_trap();
    });
    Guarded([&] {
        uint32_t arg = 0;
        proto.MakeCommandBlock(2, 0x02, &arg, 1);
        proto.SendAndWait(TRUE, 2000, 4);
        proto.WaitForCode(0x05, 16000);
    });
    Guarded([&] { proto.Finish(); });
    return 0;
}
