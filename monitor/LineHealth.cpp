/*
 * Gathers counts from two sources that overlap: the link reports each sending and its outcome, the
 * client reports the end of a whole request. Sendings wait in m_sentNs as a first-in, first-out
 * queue of start times, and count() takes one off for each outcome. Because the client's end can
 * arrive before the link's answer is heard here, onFinished() may count that answer ahead and
 * m_early makes onAnswered() skip it later. A window without link and client feeds the same counts
 * through the note functions.
 */
#include "monitor/LineHealth.h"

#include "device/ModbusClient.h"
#include "device/ModbusLink.h"
#include "device/ModbusTypes.h"

LineHealth::Counts& LineHealth::Counts::operator+=(const Counts& o)
{
    // A side without timed answers holds 0 as its minimum, which would win every qMin, so it is
    // passed over. This has to run before timed is added up below, as timed still tells whether
    // this side had values of its own.
    if (o.timed) {
        minNs = timed ? qMin(minNs, o.minNs) : o.minNs;
        maxNs = timed ? qMax(maxNs, o.maxNs) : o.maxNs;
    }
    sent += o.sent;
    requests += o.requests;
    answered += o.answered;
    timeouts += o.timeouts;
    damaged += o.damaged;
    exceptions += o.exceptions;
    retries += o.retries;
    timed += o.timed;
    sumNs += o.sumNs;
    return *this;
}

LineHealth::LineHealth(ModbusLink* link, ModbusClient* client, QObject* parent)
    : QObject(parent)
{
    m_clock.start();
    connect(link, &ModbusLink::frameSent, this, &LineHealth::onSent);
    connect(link, &ModbusLink::answered, this, &LineHealth::onAnswered);
    connect(client, &ModbusClient::finished, this,
        [this](quint64, const ModbusResult& r) { onFinished(r); });
}

// The clock is not started here: the note functions get their response time from the caller.
LineHealth::LineHealth(QObject* parent)
    : QObject(parent)
{
}

void LineHealth::noteSent()
{
    ++m_counts.sent;
    Q_EMIT changed();
}

void LineHealth::noteAnswered(bool exception, qint64 responseNs)
{
    ++m_counts.requests;
    ++m_counts.answered;
    if (exception)
        ++m_counts.exceptions;
    timeAnswer(responseNs);
    Q_EMIT changed();
}

void LineHealth::noteUnanswered(bool bytesCame)
{
    ++m_counts.requests;
    // One outcome raises exactly one of the two counters.
    ++(bytesCame ? m_counts.damaged : m_counts.timeouts);
    Q_EMIT changed();
}

void LineHealth::timeAnswer(qint64 ns)
{
    // The first answer sets both bounds, since their initial 0 is no measurement. timed must
    // therefore be raised last.
    m_counts.minNs = m_counts.timed ? qMin(m_counts.minNs, ns) : ns;
    m_counts.maxNs = m_counts.timed ? qMax(m_counts.maxNs, ns) : ns;
    m_counts.sumNs += ns;
    ++m_counts.timed;
}

void LineHealth::onSent()
{
    ++m_counts.sent;
    m_sentNs.append(m_clock.nsecsElapsed());
    Q_EMIT changed();
}

void LineHealth::onAnswered(const ModbusResult& r)
{
    // Its request's end was heard first and counted this answer already.
    if (m_early > 0) {
        --m_early;
        return;
    }
    count(r);
}

void LineHealth::count(const ModbusResult& r)
{
    // The oldest sending belongs to this outcome, even if the client has already sent the next
    // one. Taken for every kind of result, or later answers would be timed from the wrong sending;
    // -1 means there is no start time, and the answer goes untimed.
    const qint64 sent = m_sentNs.isEmpty() ? -1 : m_sentNs.takeFirst();
    switch (r.kind) {
    case ModbusResult::Reply:
    case ModbusResult::Exception:
        if (sent >= 0)
            timeAnswer(m_clock.nsecsElapsed() - sent);
        break;
    case ModbusResult::NoReply:
        // A lost result is no silence from the module, so it does not count as a time-out.
        if (!r.lost)
            ++m_counts.timeouts;
        break;
    case ModbusResult::BadReply:
        ++m_counts.damaged;
        break;
    }
    Q_EMIT changed();
}

void LineHealth::onFinished(const ModbusResult& r)
{
    // The client ends a request from within the link's answer, and whoever acts on that end
    // (a job that finishes, a reader of these counts) may do so before this hears the answer
    // itself: the last sending's answer is counted with its end.
    if (!m_sentNs.isEmpty() && !r.lost) {
        // Example with one retry: the first sending meets silence and onAnswered() counts it. The
        // second is answered, its end arrives first and is counted here, m_early becomes 1, and
        // the link's own signal brings it back to 0.
        count(r);
        ++m_early;
    }
    // Raised before retries is worked out: 3 sendings for 2 ended requests give 1. The floor of 0
    // there covers a request sent before reset() and ended after it, where sent is 0 and requests
    // 1.
    ++m_counts.requests;
    if (r.kind == ModbusResult::Reply || r.kind == ModbusResult::Exception)
        ++m_counts.answered;
    if (r.kind == ModbusResult::Exception)
        ++m_counts.exceptions;
    // Every sending beyond one per ended request was a retry.
    m_counts.retries = qMax(0, m_counts.sent - m_counts.requests);
    Q_EMIT changed();
}

QString LineHealth::text(const Counts& c)
{
    QString s = QStringLiteral("sent %1, answered %2 of %3, time-outs %4, damaged %5, "
                               "exceptions %6, retries %7")
                    .arg(c.sent)
                    .arg(c.answered)
                    .arg(c.requests)
                    .arg(c.timeouts)
                    .arg(c.damaged)
                    .arg(c.exceptions)
                    .arg(c.retries);
    // Left out until an answer has been timed, so that zeros do not pass for response times.
    if (c.timed)
        s += QStringLiteral(", response %1/%2/%3 ms (min/mean/max)")
                 .arg(c.minNs / 1e6, 0, 'f', 1)
                 .arg(c.meanMs(), 0, 'f', 1)
                 .arg(c.maxNs / 1e6, 0, 'f', 1);
    return s;
}

QJsonObject LineHealth::json(const Counts& c)
{
    QJsonObject o { { "sent", c.sent }, { "requests", c.requests }, { "answered", c.answered },
        { "timeouts", c.timeouts }, { "damaged", c.damaged }, { "exceptions", c.exceptions },
        { "retries", c.retries } };
    // The three response keys are missing, not 0, when nothing was timed.
    if (c.timed) {
        o.insert("response_ms_min", c.minNs / 1e6);
        o.insert("response_ms_mean", c.meanMs());
        o.insert("response_ms_max", c.maxNs / 1e6);
    }
    return o;
}
