#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// A timer to a few microseconds where the system has one (a timerfd on Linux), else a precise
// QTimer rounded up to the millisecond. QTimer counts whole milliseconds and the glib event loop
// rounds each wait up to the next one: at 115200 bit/s a frame gap of 1.75 ms then costs up to
// 3 ms, a third more on an exchange of 8. It never fires early.
class FineTimer : public QObject {
    Q_OBJECT
public:
    explicit FineTimer(QObject* parent = nullptr);
    ~FineTimer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    // Fires ns from now, then every ns again unless single-shot; a running timer starts anew.
    void startNs(qint64 ns);
    void start(int ms) { startNs(qint64(ms) * 1'000'000); }
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    void fired();

    bool m_singleShot = false;
    bool m_active = false;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_fallback = nullptr;
};
