/*
 * Sends one register read per interval and reports each outcome with the time it was asked for.
 * tick() sends, onFinished() reports and counts, and scheduleNext() arms the single-shot timer
 * again, so two readings never overlap. A lost link ends the job in onFinished() or, with a
 * reconnect interval, starts a timer in onLost() that reopens it.
 */
#include "device/PollJob.h"

#include "device/ModbusClient.h"
#include "device/ModbusLink.h"
#include "protocol/RegisterMap.h"

#include <QTimer>

PollJob::PollJob(ModbusClient* client, quint8 station, const RegisterBlock& block, int intervalMs,
    QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_station(station)
    , m_block(block)
    , m_intervalMs(intervalMs)
    , m_tick(new QTimer(this))
    , m_reconnect(new QTimer(this))
{
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &PollJob::tick);
    // This timer repeats: the link is opened again at each interval until opened() stops it.
    connect(m_reconnect, &QTimer::timeout, this, [this]() {
        if (m_client->link())
            m_client->link()->open();
    });
    connect(client, &ModbusClient::finished, this, &PollJob::onFinished);
    connect(client, &ModbusClient::lost, this, &PollJob::onLost);
    if (ModbusLink* link = client->link())
        connect(link, &ModbusLink::opened, this, [this]() {
            // opened() also comes for an ordinary open; only one after a reported loss counts as
            // the link coming back.
            if (!m_down)
                return;
            m_down = false;
            m_reconnect->stop();
            Q_EMIT linkBack();
        });
}

RegisterBlock PollJob::temperatures()
{
    return { RegisterMap::RegTemperature, RegisterMap::ChannelCount };
}

void PollJob::start()
{
    m_running = true;
    m_done = 0;
    m_clock.start();
    m_tick->start(0);
}

void PollJob::tick()
{
    if (!m_running)
        return;
    m_stamp = QDateTime::currentDateTimeUtc();
    m_pending
        = m_client->send(ModbusRequest::readRegisters(m_station, m_block.first, m_block.count));
}

void PollJob::onFinished(quint64 id, const ModbusResult& result)
{
    // The client reports every request it finishes, so the id picks out this job's own.
    if (!m_running || id != m_pending)
        return;
    m_pending = 0;
    if (result.lost && !m_reconnectMs) {
        m_endedByLoss = true;
        m_lostReason = result.detail;
        end();
        return;
    }
    // Failed readings count too, so setCount(10) means ten attempts, not ten good replies.
    ++m_done;
    Q_EMIT reading(m_stamp, result);
    if (m_count && m_done >= m_count) {
        end();
        return;
    }
    scheduleNext();
}

void PollJob::onLost(const QString& why)
{
    if (!m_running || !m_reconnectMs)
        return;
    m_down = true;
    Q_EMIT linkLost(why);
    m_reconnect->start(m_reconnectMs);
}

void PollJob::scheduleNext()
{
    // Due times are multiples of the interval from the start. With 1000 ms and 3 readings done,
    // 2400 ms elapsed leaves a wait of 600; at 3200 ms the next goes out at once.
    const qint64 due = qint64(m_done) * m_intervalMs - m_clock.elapsed();
    m_tick->start(int(qMax<qint64>(0, due)));
}

void PollJob::end()
{
    m_running = false;
    m_tick->stop();
    m_reconnect->stop();
    Q_EMIT finished();
}
