#include "monitor/BusListener.h"

#include "protocol/FineTimer.h"
#include "serial/LineDevice.h"

#include <QDateTime>

BusListener::BusListener(LineDevice* line, qint64 gapNs, qint64 timeoutNs, QObject* parent)
    : QObject(parent)
    , m_line(line)
    , m_cutter(gapNs)
    , m_pairer(timeoutNs)
    , m_timer(new FineTimer(this))
{
    m_clock.start();
    m_startUtcUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    m_timer->setSingleShot(true);
    connect(m_timer, &FineTimer::timeout, this, &BusListener::onTimer);
    connect(line, &QIODevice::readyRead, this, &BusListener::onReadable);
}

BusListener::~BusListener() = default;

bool BusListener::writePcap(const QString& path, QString* error)
{
    m_pcapOn = m_pcap.open(path, error);
    return m_pcapOn;
}

void BusListener::stop()
{
    if (m_stopped)
        return;
    onReadable();
    m_stopped = true;
    m_timer->stop();
    handle(m_cutter.flush());
    emitAll(m_pairer.flush());
    m_pcap.close();
    m_pcapOn = false;
}

void BusListener::onReadable()
{
    if (m_stopped)
        return;
    const QByteArray bytes = m_line->readAll();
    const qint64 now = m_clock.nsecsElapsed();
    // What timed out before these bytes came is told first.
    emitAll(m_pairer.idle(now));
    handle(m_cutter.feed(bytes, now));
    arm();
}

void BusListener::onTimer()
{
    const qint64 now = m_clock.nsecsElapsed();
    handle(m_cutter.idle(now));
    emitAll(m_pairer.idle(now));
    arm();
}

void BusListener::arm()
{
    qint64 due = m_cutter.burstDeadlineNs();
    const qint64 reply = m_pairer.deadlineNs();
    if (due < 0 || (reply >= 0 && reply < due))
        due = reply;
    if (due < 0)
        m_timer->stop();
    else
        m_timer->startNs(qMax<qint64>(0, due - m_clock.nsecsElapsed()));
}

void BusListener::handle(const QList<FrameCutter::Frame>& frames)
{
    for (const FrameCutter::Frame& f : frames) {
        if (m_pcapOn && !m_pcap.write(f.bytes, m_startUtcUs + f.startNs / 1000)) {
            m_pcapOn = false;
            Q_EMIT pcapFailed(QStringLiteral("cannot write the pcap file"));
        }
        emitAll(m_pairer.take(f));
    }
}

void BusListener::emitAll(const QList<ExchangePairer::Exchange>& exchanges)
{
    for (const ExchangePairer::Exchange& e : exchanges) {
        m_stats.add(e);
        Q_EMIT exchange(e, utcMs(e.request ? e.request->startNs : e.reply->startNs));
    }
}
