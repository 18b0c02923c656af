#include "protocol/FineTimer.h"

#include <QTimer>

// No finer timer than the event loop's own here: a precise QTimer, rounded up to the
// millisecond so that it never fires early.
FineTimer::FineTimer(QObject* parent)
    : QObject(parent)
    , m_fallback(new QTimer(this))
{
    m_fallback->setTimerType(Qt::PreciseTimer);
    connect(m_fallback, &QTimer::timeout, this, &FineTimer::fired);
}

FineTimer::~FineTimer() = default;

void FineTimer::startNs(qint64 ns)
{
    ns = qMax<qint64>(ns, 1000);
    m_active = true;
    m_fallback->setSingleShot(m_singleShot);
    m_fallback->start(int((ns + 999'999) / 1'000'000));
}

void FineTimer::stop()
{
    m_active = false;
    m_fallback->stop();
}

void FineTimer::fired()
{
    if (!m_active)
        return;
    if (m_singleShot)
        m_active = false;
    Q_EMIT timeout();
}
