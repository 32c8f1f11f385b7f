#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace zel { class ManualClock; }

// A window timer on the injectable clock: it fires every interval of Clock::current(). Under
// the system clock a Qt timer drives it; under a ManualClock it fires when the clock has been
// advanced past its deadline (delivered through the event loop, never inside advance()).
class CWndTimer : public QObject {
public:
    CWndTimer(QObject* owner, std::function<void()> onFire);
    ~CWndTimer() override;

    void Start(unsigned intervalMs);
    void Stop();
    bool IsRunning() const { return m_running; }

private:
    void Check();

    std::function<void()> m_onFire;
    QTimer m_timer;
    zel::ManualClock* m_clock = nullptr;
    int m_listener = 0;
    bool m_running = false;
    bool m_manual = false;
    std::int64_t m_deadline = 0;
    unsigned m_interval = 0;
};
