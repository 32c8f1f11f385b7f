#pragma once
// A window timer of the capture program on the injectable clock: under the system clock a Qt
// timer drives it; under a ManualClock it fires once the clock has been advanced past its
// deadline (delivered through the event loop, never inside the advance).

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace zel {
class ManualClock;
}

namespace dravik {

class CClockTimer : public QObject {
public:
    CClockTimer(QObject* owner, std::function<void()> onFire);
    ~CClockTimer() override;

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
    std::int64_t m_deadline = 0;
    unsigned m_interval = 0;
};

}  // namespace dravik
