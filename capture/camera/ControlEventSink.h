#pragma once
// The sink a camera class holds on its control: the control's progress event (dispatch id 1)
// goes to the camera's progress handler, which the main window points at the document.

#include <cstdint>
#include <functional>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPoint.h"
#include "com/IConnectionPointContainer.h"

namespace dravik {

using CameraProgressHandler = std::function<void(int percent)>;

class ControlEventSink {
public:
    ~ControlEventSink() { Detach(); }

    // Connects to the control's event interface; the percent is the argument at percentIndex.
    void Attach(zel::IDispatch* control, const zel::Guid& eventIid, std::size_t percentIndex) {
        Detach();
        auto container = zel::ComPtr<zel::IDispatch>(control).as<zel::IConnectionPointContainer>();
        zel::IConnectionPoint* point = nullptr;
        if (!container || zel::failed(container->FindConnectionPoint(eventIid, &point)) || !point) return;
        m_point = zel::ComPtr<zel::IConnectionPoint>::adopt(point);
        m_sink = zel::DispatchEventSink::create(eventIid);
        m_sink->On(1, [this, percentIndex](std::span<zel::Variant> args) {
            if (m_handler && args.size() > percentIndex) m_handler(args[percentIndex].toI4());
        });
        if (zel::failed(m_point->Advise(m_sink->identity(), &m_cookie))) m_cookie = 0;
    }
    void Detach() {
        if (m_point && m_cookie != 0) m_point->Unadvise(m_cookie);
        m_cookie = 0;
        m_point = nullptr;
        m_sink = nullptr;
    }
    void SetHandler(CameraProgressHandler handler) { m_handler = std::move(handler); }
    bool Attached() const { return m_cookie != 0; }

private:
    zel::ComPtr<zel::IConnectionPoint> m_point;
    zel::ComPtr<zel::DispatchEventSink> m_sink;
    std::uint32_t m_cookie = 0;
    CameraProgressHandler m_handler;
};

}  // namespace dravik
