/*
 * Timer ticks and direct callers both go through check(), which takes a snapshot with look(),
 * compares it with m_seen and signals only a difference. look() asks the lister again only when
 * listMayHaveChanged() says so, and otherwise reuses m_lastListed. Without a resetBaseline()
 * first, devices already present are reported as a change.
 */
#include "PortWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTimer>

PortWatch::PortWatch(QObject* parent)
    : QObject(parent)
    , m_lister(&PortWatch::systemPorts)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(IntervalMs);
    // A coarse timer is enough here and lets the system bundle wake-ups.
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &PortWatch::check);
}

void PortWatch::setLister(Lister lister)
{
    m_systemLister = !lister;
    m_lister = lister ? std::move(lister) : Lister(&PortWatch::systemPorts);
    // Makes the next look ask the new lister, even if /dev has not changed since.
    m_listedOnce = false;
}

void PortWatch::setPaths(const QStringList& paths)
{
    m_paths.clear();
    for (const QString& p : paths)
        if (QDir::isAbsolutePath(p) && !m_paths.contains(p))
            m_paths.append(p);
}

QList<PortMap::Entry> PortWatch::systemPorts() { return PortMap::listedBySystem(); }

PortWatch::Seen PortWatch::look(QList<PortMap::Entry>* listed)
{
    Seen seen;
    // Asked once per look: on Linux the call itself stores the new stamp, so a second call could
    // answer no.
    if (listMayHaveChanged()) {
        m_lastListed = m_lister();
        m_listedOnce = true;
    }
    const QList<PortMap::Entry>& now = m_lastListed;
    for (const PortMap::Entry& e : now)
        seen.listed.append(e.device);
    seen.listed.sort();
    // stat() only: a dangling link counts as absent, and nothing is opened.
    for (const QString& p : m_paths)
        if (QFileInfo::exists(p))
            seen.present.append(p);
    seen.present.sort();
    if (listed)
        *listed = now;
    return seen;
}

void PortWatch::resetBaseline() { m_seen = look(nullptr); }

bool PortWatch::check()
{
    QList<PortMap::Entry> listed;
    const Seen seen = look(&listed);
    if (seen == m_seen)
        return false;
    const bool listChanged = seen.listed != m_seen.listed;
    // Stored before the signal, so that a slot calling check() does not report the same change
    // again.
    m_seen = seen;
    Q_EMIT devicesChanged(listed, listChanged);
    return true;
}

void PortWatch::start()
{
    // Starting a running QTimer again would put off its next tick.
    if (!m_timer->isActive())
        m_timer->start();
}

void PortWatch::stop() { m_timer->stop(); }

bool PortWatch::isActive() const { return m_timer->isActive(); }
