#include "device/ModbusClient.h"

#include "device/ModbusLink.h"

#include <QTimer>

ModbusClient::ModbusClient(ModbusLink* link, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_kick(new QTimer(this))
{
    m_kick->setSingleShot(true);
    m_kick->setInterval(0);
    connect(m_kick, &QTimer::timeout, this, &ModbusClient::startNext);
    connect(link, &ModbusLink::answered, this, &ModbusClient::onAnswered);
    connect(link, &ModbusLink::lost, this, &ModbusClient::onLost);
}

ModbusClient::~ModbusClient() = default;

quint64 ModbusClient::send(const ModbusRequest& request) { return send(request, m_timing); }

quint64 ModbusClient::send(const ModbusRequest& request, const ModbusTiming& timing)
{
    Pending p;
    p.id = m_nextId++;
    p.request = request;
    p.timing = timing;
    m_queue << p;
    if (!m_current)
        m_kick->start();
    return p.id;
}

void ModbusClient::startNext()
{
    if (m_current || m_queue.isEmpty())
        return;
    if (!m_link || !m_link->isOpen()) {
        // Not open (never opened, or lost before): each ends as no reply, one by one.
        const Pending p = m_queue.takeFirst();
        ModbusResult r;
        r.lost = true;
        r.detail = QStringLiteral("the port is not open");
        if (!m_queue.isEmpty())
            m_kick->start();
        Q_EMIT finished(p.id, r);
        return;
    }
    m_current = m_queue.takeFirst();
    m_link->exchange(m_current->request, m_current->timing);
}

void ModbusClient::onAnswered(const ModbusResult& result)
{
    if (!m_current)
        return;
    Pending& p = *m_current;
    if (!result.lost && m_link && m_link->isOpen()) {
        if (result.kind == ModbusResult::NoReply && p.silences < p.timing.noReplyRetries) {
            ++p.silences;
            m_link->exchange(p.request, p.timing);
            return;
        }
        if (result.kind == ModbusResult::BadReply && result.ambiguous) {
            // A read changes nothing and is asked again; a write whose echo may be another's may
            // have been carried out, and one that acts (a restart) must not act twice: it ends as
            // it is, unconfirmed, for the job to tell.
            if (p.request.function == 0x03 && p.ambiguities < p.timing.ambiguousRetries) {
                ++p.ambiguities;
                m_link->exchange(p.request, p.timing);
                return;
            }
        } else if (result.kind == ModbusResult::BadReply && p.damages < p.timing.badReplyRetries) {
            ++p.damages;
            m_link->exchange(p.request, p.timing);
            return;
        }
    }
    const quint64 id = p.id;
    m_current.reset();
    if (!m_queue.isEmpty())
        m_kick->start();
    Q_EMIT finished(id, result);
}

void ModbusClient::onLost(const QString& why)
{
    QList<Pending> ended = m_queue;
    if (m_current)
        ended.prepend(*m_current);
    m_current.reset();
    m_queue.clear();
    m_kick->stop();
    ModbusResult r;
    r.lost = true;
    r.detail = why;
    for (const Pending& p : ended)
        Q_EMIT finished(p.id, r);
    Q_EMIT lost(why);
}
