#pragma once
// Calling the control as its clients do: by dispatch id through IDispatch::Invoke, with
// arguments as Variants (the camera number by reference, as the camera module passes it).

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "YARVNVLib.h"
#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"
#include "com/ComRuntime.h"
#include "com/ConnectionPoint.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPointContainer.h"

namespace yarvtest {

struct Outcome {
    zel::HRESULT hr = 0;
    zel::ErrorRecord error;
    zel::Variant result;
};

inline Outcome Invoke(zel::IDispatch* control, zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args)
{
    Outcome o;
    std::uint32_t argError = 0;
    o.hr = control->Invoke(id, kind, args, &o.result, &o.error, &argError);
    return o;
}

// The number an error reaches a caller with: the member's failure code.
inline zel::HRESULT Code(const Outcome& o) { return o.hr == zel::DISP_E_EXCEPTION ? o.error.number() : o.hr; }

// What a new control (created by ProgID, as its clients do) makes of the cameras of the
// daemon named by $KORVATH_DEVICES, through its driver devices: each camera's short name
// and whether it can be connected, e.g. "2 cameras: 'GorwinUZ' connected, '' refused".
// The control names and connects only cameras in the supported-camera list.
inline std::string CamerasSeen()
{
    auto control = zel::ComRuntime::CreateObject(YARVNVLib::kVersionIndependentProgId).as<zel::IDispatch>();
    if (!control)
        return "no control";
    int status = -1;
    Invoke(control.get(), 1, zel::DispatchKind::Method, {zel::Variant::byRef(&status)});  // InitControl
    Invoke(control.get(), 56, zel::DispatchKind::Let, {zel::Variant(0)});                 // driver devices
    const int count = Invoke(control.get(), 2, zel::DispatchKind::Get, {}).result.toI4();
    std::string seen = std::to_string(count) + " cameras:";
    for (int cam = 0; cam < count; ++cam) {
        const std::string name = Invoke(control.get(), 3, zel::DispatchKind::Get, {zel::Variant::byRef(&cam)}).result.toString();
        const bool connected = Invoke(control.get(), 32, zel::DispatchKind::Method, {zel::Variant::byRef(&cam)}).hr == zel::S_OK;
        if (connected)
            Invoke(control.get(), 33, zel::DispatchKind::Method, {zel::Variant::byRef(&cam)});
        seen += std::string(cam ? ", '" : " '") + name + "' " + (connected ? "connected" : "refused");
    }
    return seen;
}

// The events of one control, as a sink connected to it records them.
class EventLog {
public:
    explicit EventLog(zel::IDispatch* control)
    {
        m_sink = zel::DispatchEventSink::create(YARVNVLib::DIID__IYarvNVControlEvents);
        m_sink->On(YARVNVLib::DISPID_FileProgress,
                   [this](std::span<zel::Variant> args) { progress.push_back({args[0].toI4(), args[1].toI4()}); });
        m_sink->On(YARVNVLib::DISPID_CommandDone, [this](std::span<zel::Variant> args) {
            done.push_back(args[0].toI4());
            doneThreads.push_back(std::this_thread::get_id());
            if (onDone)
                onDone();
        });
        zel::ComPtr<zel::IConnectionPointContainer> container = zel::ComPtr<zel::IDispatch>(control).as<zel::IConnectionPointContainer>();
        zel::IConnectionPoint* point = nullptr;
        if (container && zel::succeeded(container->FindConnectionPoint(YARVNVLib::DIID__IYarvNVControlEvents, &point)))
            m_point = zel::ComPtr<zel::IConnectionPoint>::adopt(point);
        if (m_point)
            m_point->Advise(m_sink->identity(), &m_cookie);
    }
    ~EventLog() { Disconnect(); }
    void Disconnect()
    {
        if (m_point && m_cookie != 0)
            m_point->Unadvise(m_cookie);
        m_cookie = 0;
        m_point = nullptr;
    }
    bool Connected() const { return m_cookie != 0; }

    std::vector<std::pair<std::int32_t, std::int32_t>> progress;
    std::vector<std::int32_t> done;
    std::vector<std::thread::id> doneThreads;
    std::function<void()> onDone;  // called after each CommandDone

private:
    zel::ComPtr<zel::DispatchEventSink> m_sink;
    zel::ComPtr<zel::IConnectionPoint> m_point;
    std::uint32_t m_cookie = 0;
};

}  // namespace yarvtest
