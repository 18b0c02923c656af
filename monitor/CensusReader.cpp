#include "monitor/CensusReader.h"

#include "device/LinkFactory.h"
#include "device/ModbusClient.h"
#include "device/ModbusLink.h"
#include "protocol/RegisterMap.h"

#include <QTimer>

bool CensusEntry::twoModules() const
{
    QList<quint16> distinct;
    for (quint16 i : ids)
        if (!distinct.contains(i))
            distinct << i;
    return damaged > 0 || distinct.size() > 1;
}

QString CensusEntry::seen() const
{
    QStringList parts;
    if (damaged)
        parts << QStringLiteral("%1 of %2 replies damaged").arg(damaged).arg(asked);
    if (silent)
        parts << QStringLiteral("%1 of %2 unanswered").arg(silent).arg(asked);
    QStringList list;
    for (quint16 i : ids) {
        const QString t = QStringLiteral("0x%1").arg(i, 4, 16, QLatin1Char('0'));
        if (!list.contains(t))
            list << t;
    }
    if (list.size() > 1)
        parts << QStringLiteral("identifiers %1 alternate").arg(list.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

CensusReader::CensusReader(const QList<CensusEntry>& entries, QObject* parent)
    : QObject(parent)
    , m_entries(entries)
{
}

CensusReader::~CensusReader() = default;

void CensusReader::start() { QTimer::singleShot(0, this, &CensusReader::next); }

void CensusReader::next()
{
    ++m_at;
    if (m_at >= m_entries.size()) {
        m_client.reset();
        m_link.reset();
        Q_EMIT finished();
        return;
    }
    Q_EMIT reading(m_at, int(m_entries.size()));
    m_step = 0;
    const CensusEntry& e = m_entries[m_at];
    if (m_link && m_link->isOpen() && m_linkDevice == e.device && m_linkLine == e.line)
        return ask();
    m_client.reset();
    m_link = LinkFactory::create(e.device, e.line);
    m_linkDevice = e.device;
    m_linkLine = e.line;
    if (!m_link) {
        m_entries[m_at].silent = 1;
        QTimer::singleShot(0, this, &CensusReader::next);
        return;
    }
    m_client = std::make_unique<ModbusClient>(m_link.get());
    // Each damaged reply is a fact about the address, not something to hide by asking again.
    ModbusTiming timing;
    // Silence is asked again: a module the scan has just heard is there.
    timing.allowanceMs = 500;
    timing.noReplyRetries = 2;
    timing.badReplyRetries = 0;
    m_client->setTiming(timing);
    connect(m_client.get(), &ModbusClient::finished, this,
        [this](quint64, const ModbusResult& r) { onResult(r); });
    connect(m_link.get(), &ModbusLink::opened, this, &CensusReader::ask);
    connect(m_link.get(), &ModbusLink::openFailed, this, [this] {
        m_entries[m_at].silent = 1;
        m_client.reset();
        m_link.release()->deleteLater();
        QTimer::singleShot(0, this, &CensusReader::next);
    });
    m_link->open();
}

void CensusReader::ask()
{
    const quint8 station = quint8(m_entries[m_at].address);
    ModbusRequest r;
    if (m_step == 0)
        r = ModbusRequest::readRegisters(
            station, RegisterMap::RegIdentFirst, RegisterMap::IdentCount);
    else if (m_step == 1)
        r = ModbusRequest::readRegisters(station, RegisterMap::RegStationAddress, 6);
    else
        r = ModbusRequest::readRegisters(station, RegisterMap::RegRandomId, 1);
    m_client->send(r);
}

void CensusReader::onResult(const ModbusResult& r)
{
    CensusEntry& e = m_entries[m_at];
    ++e.asked;
    const QVector<quint16> v = r.registers();
    switch (r.kind) {
    case ModbusResult::Reply:
        if (m_step == 0 && v.size() == RegisterMap::IdentCount) {
            e.model = v[0];
            e.firmware = v[1];
            e.channels = v[2];
        } else if (m_step == 1 && v.size() == 6) {
            e.ownAddress = v[0];
            e.ownBaud = v[1];
            e.id = v[3];
            e.ownStop = v[4];
            e.ownParity = v[5];
            e.identified = true;
            e.ids << v[3];
        } else if (m_step >= 2 && v.size() == 1) {
            e.ids << v[0];
        }
        break;
    case ModbusResult::Exception:
        ++e.exceptions;
        break;
    case ModbusResult::BadReply:
        ++e.damaged;
        break;
    case ModbusResult::NoReply:
        ++e.silent;
        if (r.lost)
            return next();
        break;
    }
    // The identifier is read IdReadings times in all: in the module block, then alone.
    if (++m_step < 1 + IdReadings)
        return ask();
    next();
}
