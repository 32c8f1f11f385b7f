#pragma once
// The connection point of one event interface, kept inside the object that raises the
// events (it shares that object's reference count). Events are fired by dispatch id to
// every connected sink, in the order of connection; every sink is called even when an
// earlier one failed, and results are ignored.
//
//   class CControl : public zel::ComObject<CControl, IControl, zel::IConnectionPointContainer> {
//       zel::ConnectionPoint m_events{identity(), DIID_ControlEvents};
//       HRESULT FindConnectionPoint(const zel::Guid& iid, zel::IConnectionPoint** out) override
//       { return zel::ConnectionPoint::Find(iid, out, {&m_events}); }
//       void Fire_Done(int n) { m_events.Fire(2, {zel::Variant(n)}); }
//   };
//
// Connections may be made or broken from any thread and while events are being fired (a
// sink may disconnect itself from inside its handler); firing works on a snapshot. The
// owner decides on which thread it fires.

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"
#include "com/IConnectionPoint.h"

namespace zel {

class ConnectionPoint : public IConnectionPoint {
public:
    // owner: the identity of the object that holds this connection point.
    ConnectionPoint(IUnknown* owner, const Guid& eventIid) : owner_(owner), eventIid_(eventIid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint() override = default;

    HRESULT QueryInterface(const Guid& id, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (id != IUnknown::iid && id != IConnectionPoint::iid)
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IConnectionPoint*>(this);
        return S_OK;
    }
    std::uint32_t AddRef() override { return owner_->AddRef(); }
    std::uint32_t Release() override { return owner_->Release(); }

    HRESULT GetConnectionInterface(Guid* eventIid) override
    {
        if (!eventIid)
            return E_POINTER;
        *eventIid = eventIid_;
        return S_OK;
    }

    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override
    {
        if (!cookie)
            return E_POINTER;
        *cookie = 0;
        if (!sink)
            return E_POINTER;
        // A sink of a dispatch event interface is an IDispatch under either identity.
        void* found = nullptr;
        if (failed(sink->QueryInterface(eventIid_, &found)) || !found) {
            found = nullptr;
            if (failed(sink->QueryInterface(IDispatch::iid, &found)) || !found)
                return CONNECT_E_CANNOTCONNECT;
        }
        ComPtr<IDispatch> dispatch = ComPtr<IDispatch>::adopt(static_cast<IDispatch*>(found));
        std::lock_guard lock(mutex_);
        *cookie = ++lastCookie_;
        sinks_.emplace_back(*cookie, std::move(dispatch));
        return S_OK;
    }

    HRESULT Unadvise(std::uint32_t cookie) override
    {
        ComPtr<IDispatch> released;
        std::lock_guard lock(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
            if (it->first == cookie) {
                released = std::move(it->second);  // released after the lock
                sinks_.erase(it);
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }

    // Calls method `id` of every connected sink with these arguments (in declared order).
    void Fire(DispId id, std::initializer_list<Variant> args) const
    {
        Fire(id, std::span<const Variant>(args.begin(), args.size()));
    }
    void Fire(DispId id, std::span<const Variant> args) const
    {
        for (const ComPtr<IDispatch>& sink : Snapshot()) {
            if (!sink)
                continue;
            std::vector<Variant> callArgs(args.begin(), args.end());
            Variant result;
            sink->Invoke(id, DispatchKind::Method, callArgs, &result, nullptr, nullptr);
        }
    }

    std::size_t ConnectionCount() const
    {
        std::lock_guard lock(mutex_);
        return sinks_.size();
    }

    // Releases every sink still connected.
    void UnadviseAll()
    {
        std::vector<std::pair<std::uint32_t, ComPtr<IDispatch>>> released;
        std::lock_guard lock(mutex_);
        released.swap(sinks_);
    }

    // FindConnectionPoint over the connection points of an object.
    static HRESULT Find(const Guid& eventIid, IConnectionPoint** out, std::initializer_list<ConnectionPoint*> points)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        for (ConnectionPoint* point : points)
            if (point->eventIid_ == eventIid) {
                point->AddRef();
                *out = point;
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }

private:
    std::vector<ComPtr<IDispatch>> Snapshot() const
    {
        std::lock_guard lock(mutex_);
        std::vector<ComPtr<IDispatch>> sinks;
        sinks.reserve(sinks_.size());
        for (const auto& s : sinks_)
            sinks.push_back(s.second);
        return sinks;
    }

    IUnknown* owner_;
    Guid eventIid_;
    mutable std::mutex mutex_;
    std::uint32_t lastCookie_ = 0;
    std::vector<std::pair<std::uint32_t, ComPtr<IDispatch>>> sinks_;
};

}  // namespace zel
