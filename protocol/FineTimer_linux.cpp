#include "protocol/FineTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

FineTimer::FineTimer(QObject* parent)
    : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FineTimer::fired);
        return;
    }
    // Out of descriptors, or no such timer here: whole milliseconds, rounded up.
    m_fallback = new QTimer(this);
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback, &QTimer::timeout, this, &FineTimer::fired);
}

FineTimer::~FineTimer()
{
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
}

void FineTimer::startNs(qint64 ns)
{
    // Zero would disarm a timerfd; the shortest wait is "at once, from the event loop".
    ns = qMax<qint64>(ns, 1000);
    m_active = true;
    if (m_fd >= 0) {
        itimerspec when {};
        when.it_value.tv_sec = time_t(ns / 1'000'000'000);
        when.it_value.tv_nsec = long(ns % 1'000'000'000);
        if (!m_singleShot)
            when.it_interval = when.it_value;
        ::timerfd_settime(m_fd, 0, &when, nullptr); // also clears an expiry not yet read
        return;
    }
    m_fallback->setSingleShot(m_singleShot);
    m_fallback->start(int((ns + 999'999) / 1'000'000));
}

void FineTimer::stop()
{
    m_active = false;
    if (m_fd >= 0) {
        const itimerspec off {};
        ::timerfd_settime(m_fd, 0, &off, nullptr);
        return;
    }
    m_fallback->stop();
}

void FineTimer::fired()
{
    if (m_fd >= 0) {
        quint64 expiries = 0;
        // Nothing to read: stopped or started anew after the descriptor was seen ready.
        if (::read(m_fd, &expiries, sizeof expiries) != ssize_t(sizeof expiries))
            return;
    }
    if (!m_active)
        return;
    if (m_singleShot)
        m_active = false;
    Q_EMIT timeout();
}
