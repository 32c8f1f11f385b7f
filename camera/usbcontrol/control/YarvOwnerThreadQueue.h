#pragma once
// Work handed from another thread to the thread that owns the control (the thread that
// created it), so that the owner's sinks are only ever called on the owner's thread.
//
// Post may be called from any thread. The work runs on the owner's thread, in the order
// posted, each item once: when the owner's Qt event loop runs (a wake-up through an event
// descriptor; no data crosses threads except under the queue's lock), or at the latest
// when the owner calls Drain, which the control does at the start of every member.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

class YarvOwnerThreadQueue {
public:
    // Must be made on the owner's thread.
    YarvOwnerThreadQueue();
    ~YarvOwnerThreadQueue();
    YarvOwnerThreadQueue(const YarvOwnerThreadQueue&) = delete;
    YarvOwnerThreadQueue& operator=(const YarvOwnerThreadQueue&) = delete;

    void Post(std::function<void()> work);
    // What the event loop calls to run posted work (Drain when not set). The owner sets it
    // to keep itself alive while its events fire: a sink may release the last reference.
    void SetDrainer(std::function<void()> drainer) { m_drainer = std::move(drainer); }
    // Runs what has been posted; on the owner's thread only (elsewhere it does nothing).
    // Returns how many items ran.
    int Drain();
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_owner; }
    // True when posted work also reaches the owner through its event loop.
    bool WakesEventLoop() const { return m_notifier != nullptr; }

private:
    void Wake();

    std::thread::id m_owner;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
    int m_eventFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_drainer;
};
