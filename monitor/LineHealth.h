#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class ModbusClient;
class ModbusLink;
struct ModbusResult;

// The health of the line to the module one talks to, counted from outside: it listens to the
// link's frames and answers and to the client's results, and changes neither. A request that the
// client sends again after silence or damage counts once in requests and once more in retries.
class LineHealth : public QObject {
    Q_OBJECT
public:
    struct Counts {
        int sent = 0; // frames sent, first sendings and retries
        int requests = 0; // requests ended (each once, however often it was sent)
        int answered = 0; // requests that ended in a valid reply or an exception
        int timeouts = 0; // sendings that met silence
        int damaged = 0; // sendings answered by bytes that were no valid reply
        int exceptions = 0; // requests that ended in an exception
        int retries = 0; // sendings beyond a request's first
        int timed = 0;
        qint64 minNs = 0, maxNs = 0, sumNs = 0; // from a frame sent to its answer taken
        double meanMs() const { return timed ? double(sumNs) / timed / 1e6 : 0; }
        // Another stretch of the same line's counts, after this one.
        Counts& operator+=(const Counts& o);
    };

    LineHealth(ModbusLink* link, ModbusClient* client, QObject* parent = nullptr);

    const Counts& counts() const { return m_counts; }
    void reset() { m_counts = {}; }

    // "sent 12, answered 10, time-outs 1, damaged 1, exceptions 0, retries 2, response
    // 14.2/15.0/18.9 ms (min/mean/max)".
    QString text() const;
    QJsonObject json() const;

Q_SIGNALS:
    void changed();

private:
    void onSent();
    void onAnswered(const ModbusResult& r);
    void onFinished(const ModbusResult& r);
    void count(const ModbusResult& r);

    Counts m_counts;
    QElapsedTimer m_clock;
    // When each sending whose answer has not come here yet went out, oldest first: the client
    // may send the next request from within the link's answer, before this hears that answer.
    QList<qint64> m_sentNs;
    int m_early = 0; // answers counted with their request's end, still to be heard
};
