#include "YarvOwnerThreadQueue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

YarvOwnerThreadQueue::YarvOwnerThreadQueue() : m_owner(std::this_thread::get_id())
{
    // The event loop is woken only where one can run: in a Qt application, on a thread
    // with an event dispatcher.
    if (QCoreApplication::instance() == nullptr || QAbstractEventDispatcher::instance(QThread::currentThread()) == nullptr)
        return;
    m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_eventFd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_eventFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        std::uint64_t count = 0;
        while (::read(m_eventFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        // A copy: the owner, and this queue with it, may be gone when it returns.
        const std::function<void()> drain = m_drainer;
        if (drain)
            drain();
        else
            Drain();
    });
}

YarvOwnerThreadQueue::~YarvOwnerThreadQueue()
{
    if (m_notifier) {
        // The queue may be destroyed from inside the notifier's own signal (a sink that
        // releases the owner): the notifier goes when the event loop is done with it.
        m_notifier->setEnabled(false);
        QObject::disconnect(m_notifier.get(), nullptr, nullptr, nullptr);
        m_notifier.release()->deleteLater();
    }
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

void YarvOwnerThreadQueue::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(work));
    }
    Wake();
}

void YarvOwnerThreadQueue::Wake()
{
    if (m_eventFd < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(m_eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int YarvOwnerThreadQueue::Drain()
{
    if (!OnOwnerThread())
        return 0;
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty())
                return ran;
            work = std::move(m_pending.front());
            m_pending.pop_front();
        }
        work();
        ++ran;
    }
}
