/*
 * Repeats a callback from one of two sources, chosen at each Start by the type of the current
 * clock. Both sources check m_running before calling back, and Stop shuts down both, which is why
 * Start and the destructor go through it.
 */
#include "app/CClockTimer.h"

#include <QPointer>

#include "automation/Clock.h"
#include "automation/ManualClock.h"

namespace dravik {

CClockTimer::CClockTimer(QObject* owner, std::function<void()> onFire) : QObject(owner), m_onFire(std::move(onFire)) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_running) m_onFire();
    });
}

CClockTimer::~CClockTimer() { Stop(); }

void CClockTimer::Start(unsigned intervalMs) {
    Stop();
    m_running = true;
    m_interval = intervalMs;
    auto* manual = dynamic_cast<zel::ManualClock*>(&zel::Clock::current());
    if (!manual) {
        m_timer.start(static_cast<int>(intervalMs));
        return;
    }
    m_clock = manual;
    m_deadline = manual->monotonicMs() + intervalMs;
    QPointer<CClockTimer> self(this);
    m_listener = manual->addListener([self] {
        if (self)
            QMetaObject::invokeMethod(self.data(), [self] { if (self) self->Check(); }, Qt::QueuedConnection);
    });
}

void CClockTimer::Check() {
    if (!m_running || !m_clock) return;
    const std::int64_t now = m_clock->monotonicMs();
    if (now < m_deadline) return;
    // Counted from now, so one jump over several intervals fires once: interval 100, deadline 100,
    // clock at 350 gives one call and deadline 450. Set before the callback, which may itself call
    // Stop or Start.
    m_deadline = now + m_interval;
    m_onFire();
}

void CClockTimer::Stop() {
    m_running = false;
    m_timer.stop();
    if (m_listener && m_clock) m_clock->removeListener(m_listener);
    m_listener = 0;
    m_clock = nullptr;
}

}  // namespace dravik
