#include "monitor/StationStats.h"

#include <QJsonObject>

void StationStats::add(const ExchangePairer::Exchange& e)
{
    using X = ExchangePairer::Exchange;
    // Damaged bytes on their own name no station that can be trusted.
    const int station = e.status == X::Damaged && !e.request ? -1 : e.station();
    Counters& c = m_stations[station];
    if (e.request)
        ++c.requests;
    if (e.reply)
        ++c.replies;
    switch (e.status) {
    case X::TimedOut:
        ++c.timeouts;
        break;
    case X::Damaged:
        ++c.crcErrors;
        break;
    case X::Exception:
        ++c.exceptions;
        break;
    case X::Unpaired:
        ++c.unpaired;
        break;
    default:
        break;
    }
    if (const auto ns = e.responseNs(); ns && e.status != X::Damaged) {
        c.minNs = c.timed ? qMin(c.minNs, *ns) : *ns;
        c.maxNs = c.timed ? qMax(c.maxNs, *ns) : *ns;
        c.sumNs += *ns;
        ++c.timed;
    }
}

QString StationStats::table() const
{
    QString s = QStringLiteral(
        "station  requests  replies  timeouts  crc-errors  exceptions  unpaired  response ms "
        "min/mean/max\n");
    for (auto it = m_stations.cbegin(); it != m_stations.cend(); ++it) {
        const Counters& c = it.value();
        const QString times = c.timed ? QStringLiteral("%1/%2/%3")
                                            .arg(c.minNs / 1e6, 0, 'f', 1)
                                            .arg(c.meanMs(), 0, 'f', 1)
                                            .arg(c.maxNs / 1e6, 0, 'f', 1)
                                      : QStringLiteral("-");
        s += QStringLiteral("%1 %2 %3 %4 %5 %6 %7  %8\n")
                 .arg(it.key() < 0 ? QStringLiteral("?") : QString::number(it.key()), 7)
                 .arg(c.requests, 9)
                 .arg(c.replies, 8)
                 .arg(c.timeouts, 9)
                 .arg(c.crcErrors, 11)
                 .arg(c.exceptions, 11)
                 .arg(c.unpaired, 9)
                 .arg(times);
    }
    return s;
}

QJsonArray StationStats::json() const
{
    QJsonArray a;
    for (auto it = m_stations.cbegin(); it != m_stations.cend(); ++it) {
        const Counters& c = it.value();
        QJsonObject o { { "station", it.key() < 0 ? QJsonValue() : QJsonValue(it.key()) },
            { "requests", c.requests }, { "replies", c.replies }, { "timeouts", c.timeouts },
            { "crc_errors", c.crcErrors }, { "exceptions", c.exceptions },
            { "unpaired", c.unpaired } };
        if (c.timed) {
            o.insert("response_ms_min", c.minNs / 1e6);
            o.insert("response_ms_mean", c.meanMs());
            o.insert("response_ms_max", c.maxNs / 1e6);
        }
        a.append(o);
    }
    return a;
}
