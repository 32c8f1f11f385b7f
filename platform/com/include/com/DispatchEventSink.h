#pragma once
// A ready-made event sink: an IDispatch that hands each event, by dispatch id, to a
// function. It answers IDispatch and, when given, the event interface's identity, so it
// can be connected to any ConnectionPoint.
//
//   auto sink = zel::DispatchEventSink::create(DIID_ControlEvents);
//   sink->On(1, [&](std::span<zel::Variant> args) { progress = args[1].toI4(); });
//   std::uint32_t cookie = 0;
//   point->Advise(sink->identity(), &cookie);
//
// Events without a handler are answered DISP_E_MEMBERNOTFOUND; a handler that throws
// ErrorRecord gives DISP_E_EXCEPTION with it.

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string_view>

#include "automation/ErrorRecord.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"
#include "com/ComObject.h"

namespace zel {

class DispatchEventSink : public ComObject<DispatchEventSink, IDispatch> {
public:
    using Handler = std::function<void(std::span<Variant> args)>;

    explicit DispatchEventSink(const Guid& eventIid = Guid{}) : eventIid_(eventIid) {}

    void On(DispId id, Handler handler)
    {
        std::lock_guard lock(mutex_);
        handlers_[id] = std::move(handler);
    }

    HRESULT QueryInterface(const Guid& id, void** out) override
    {
        if (out && id == eventIid_ && id != Guid{}) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return ComObject::QueryInterface(id, out);
    }

    HRESULT GetIDsOfNames(std::string_view, DispId* id) override
    {
        if (id)
            *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t*) override
    {
        if (!hasKind(kind, DispatchKind::Method))
            return DISP_E_MEMBERNOTFOUND;
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            auto it = handlers_.find(id);
            if (it == handlers_.end())
                return DISP_E_MEMBERNOTFOUND;
            handler = it->second;
        }
        try {
            handler(args);
        } catch (const ErrorRecord& e) {
            if (error)
                *error = e;
            return DISP_E_EXCEPTION;
        }
        if (result)
            *result = Variant();
        return S_OK;
    }

private:
    Guid eventIid_;
    std::mutex mutex_;
    std::map<DispId, Handler> handlers_;
};

}  // namespace zel
