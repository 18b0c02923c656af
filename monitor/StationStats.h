#pragma once

#include "monitor/ExchangePairer.h"

#include <QJsonArray>
#include <QMap>
#include <QString>

// What a listener counts per station: requests, replies, time-outs, damaged replies (CRC
// errors), exceptions, and the response time from a request's end to its reply's start.
class StationStats {
public:
    struct Counters {
        int requests = 0;
        int replies = 0; // every reply heard, exceptions and damaged ones included
        int timeouts = 0;
        int crcErrors = 0;
        int exceptions = 0;
        int unpaired = 0; // replies without a request heard before them
        int timed = 0; // replies with a response time
        qint64 minNs = 0, maxNs = 0, sumNs = 0;
        double meanMs() const { return timed ? double(sumNs) / timed / 1e6 : 0; }
    };

    void add(const ExchangePairer::Exchange& e);
    // By station; -1 holds damaged bytes that no request explains.
    const QMap<int, Counters>& stations() const { return m_stations; }

    // One line a station, with a heading.
    QString table() const;
    QJsonArray json() const;

private:
    QMap<int, Counters> m_stations;
};
