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
    // Without a link or a client, for a window with its own request/reply cycle that sends each
    // request once: it tells each event through the note functions.
    explicit LineHealth(QObject* parent = nullptr);

    // A request frame went out.
    void noteSent();
    // The request last sent ended in a valid reply (an exception when exception), responseNs
    // after it went.
    void noteAnswered(bool exception, qint64 responseNs);
    // The request last sent ended without a valid reply: silence, or bytes that were none.
    void noteUnanswered(bool bytesCame);

    const Counts& counts() const { return m_counts; }
    void reset() { m_counts = {}; }

    // "sent 12, answered 10, time-outs 1, damaged 1, exceptions 0, retries 2, response
    // 14.2/15.0/18.9 ms (min/mean/max)".
    QString text() const { return text(m_counts); }
    QJsonObject json() const { return json(m_counts); }
    static QString text(const Counts& c);
    static QJsonObject json(const Counts& c);

Q_SIGNALS:
    void changed();

private:
    void onSent();
    void onAnswered(const ModbusResult& r);
    void onFinished(const ModbusResult& r);
    void count(const ModbusResult& r);
    void timeAnswer(qint64 ns);

    Counts m_counts;
    QElapsedTimer m_clock;
    // When each sending whose answer has not come here yet went out, oldest first: the client
    // may send the next request from within the link's answer, before this hears that answer.
    QList<qint64> m_sentNs;
    int m_early = 0; // answers counted with their request's end, still to be heard
};
