#include "device/RtuLink.h"

#include "device/RtuFraming.h"
#include "protocol/FineTimer.h"

#include <QIODevice>
#include <QList>
#include <QTimer>

#include <algorithm>

namespace {

// How long a damaged reply may keep the line busy before it is given up as it stands; a flood of
// garbage must not hold the link for ever.
constexpr int DamagedLimitBytes = 512;

// How much longer than asked a request may wait for quiet on a line that never falls silent; then
// it goes out anyway, and what comes back is judged as usual.
constexpr qint64 BusyLineLimitNs = 2'000'000'000;

// A request sent again this soon after it ended unanswered is taken for the client's retry.
constexpr qint64 RetryWithinNs = 100'000'000;

// Answer times kept per reply length: enough to see the module's spread, few enough that one slow
// moment of the machine soon stops costing every later exchange.
constexpr int AnswersKept = 8;

// The longest a reply is held beyond its frame gap, whatever spread was seen.
constexpr qint64 MaxHoldNs = 100'000'000;

QString msText(qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 1); }

} // namespace

RtuLink::RtuLink(QIODevice* device, QObject* parent)
    : RtuLink(parent)
{
    attach(device);
}

RtuLink::RtuLink(QObject* parent)
    : ModbusLink(parent)
    , m_deadline(new QTimer(this))
    , m_gap(new FineTimer(this))
    , m_hold(new FineTimer(this))
{
    // Silence is judged to the millisecond: coarse timers would cost the scan 5% per probe.
    m_deadline->setSingleShot(true);
    m_deadline->setTimerType(Qt::PreciseTimer);
    // The quiet before a request finer still: the frame gap at high rates is 1.75 ms, and a wait
    // rounded up to whole milliseconds would cost an exchange a tenth of its time.
    m_gap->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &RtuLink::onDeadline);
    connect(m_gap, &FineTimer::timeout, this, &RtuLink::waitOrSend);
    m_hold->setSingleShot(true);
    connect(m_hold, &FineTimer::timeout, this, &RtuLink::onHoldEnd);
    m_clock.start();
}

RtuLink::~RtuLink() = default;

void RtuLink::attach(QIODevice* device)
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    if (!device)
        return;
    connect(device, &QIODevice::readyRead, this, &RtuLink::onReadyRead);
    connect(device, &QIODevice::readChannelFinished, this,
        [this]() { deviceLost(QStringLiteral("end of data")); });
    connect(device, &QIODevice::aboutToClose, this, [this]() {
        if (!m_closing)
            deviceLost(QStringLiteral("closed"));
    });
}

void RtuLink::signalLater(const std::function<void()>& f) { QTimer::singleShot(0, this, f); }

void RtuLink::open()
{
    if (isOpen()) {
        resetLoss();
        signalLater([this]() { Q_EMIT opened(); });
    } else
        signalLater([this]() {
            Q_EMIT openFailed(
                { LinkOpenError::NoDevice, QStringLiteral("the device is not open") });
        });
}

void RtuLink::close()
{
    stopExchange();
    closeDevice();
    // Nothing sent before can be answered on a line opened anew.
    m_outstanding.clear();
    m_runOpen = false;
    forgetAnswers();
}

void RtuLink::closeDevice()
{
    if (!m_device || !m_device->isOpen())
        return;
    m_closing = true;
    m_device->close();
    m_closing = false;
}

bool RtuLink::isOpen() const { return m_device && m_device->isOpen(); }

qint64 RtuLink::charNs() const { return m_line.timing().charNs(); }

qint64 RtuLink::frameGapNs() const { return m_line.timing().frameGapNs(); }

int RtuLink::frameGapMs() const { return m_line.timing().frameGapMs(); }

void RtuLink::exchange(const ModbusRequest& request, const ModbusTiming& timing)
{
    Q_ASSERT(!m_busy);
    if (!isOpen()) {
        ModbusResult r;
        r.lost = true;
        r.detail = QStringLiteral("not open");
        finishLater(r);
        return;
    }
    m_busy = true;
    m_request = request;
    m_timing = timing;
    m_received.clear();
    // The same request again right after it went unanswered is a retry (the client sends it at
    // once): a late answer to an earlier sending is as good as the answer to this one. The same
    // request later on (the next poll) starts afresh, so that its time to an answer is its own.
    const bool retry
        = m_runOpen && request == m_runRequest && nowNs() - m_lastEndNs < RetryWithinNs;
    if (!retry) {
        m_runRequest = request;
        m_runFailed = false;
        m_runFirstNs = -1;
    }
    m_runOpen = true;
    m_gapWait = true;
    m_waitSinceNs = nowNs();
    waitOrSend();
}

void RtuLink::setLine(const LineFormat& line)
{
    // Sendings at another line are another run: the request at a new rate or framing is a new
    // frame on the wire, and its time to an answer is its own, not the sum of the silences at
    // the lines tried before.
    if (!(line == m_line)) {
        m_runOpen = false;
        forgetAnswers();
    }
    m_line = line;
}

bool RtuLink::mayBeTakenFor(const ModbusRequest& late, const ModbusRequest& request) const
{
    if (late == request)
        return false; // the same answer either way
    // A reply from another station is never taken (its station byte tells it), unless one of
    // the two went to address 0, which any station answers.
    return late.station == 0 || request.station == 0 || late.station == request.station;
}

void RtuLink::waitOrSend()
{
    if (!m_busy || !m_gapWait)
        return;
    // A frame gap after the last byte received, whoever sent it. After a time-out nothing may
    // have come at all: then the line has been quiet since the request and nothing is waited.
    //
    // A request that went unanswered at least once may still be answered: the module (or a
    // gateway on the way) was slower than the time-out, and the retry's own reply may come
    // after the late one. Such a reply has the shape of any other request of the same function
    // and count, so only time can tell it. Before a different request that it could be taken for
    // goes out, the line must have been quiet for as long as that request took from its first
    // sending to its end (the longest its answer was seen to need) and a frame gap more; whatever
    // comes meanwhile is dropped and starts the wait again.
    const qint64 now = nowNs();
    const qint64 gap = frameGapNs();
    qint64 until = m_lastRxNs >= 0 ? m_lastRxNs + gap : 0;
    qint64 longest = 0;
    for (const Outstanding& o : std::as_const(m_outstanding)) {
        if (!mayBeTakenFor(o.request, m_request))
            continue;
        until = qMax(until, qMax(m_lastRxNs, o.endNs) + o.latencyNs + gap);
        longest = qMax(longest, o.latencyNs);
    }
    if (until > now && now - m_waitSinceNs < longest + gap + BusyLineLimitNs) {
        m_gap->startNs(until - now);
        return;
    }
    // Quiet for long enough: whatever was still due has come and gone, or never will.
    m_outstanding.erase(
        std::remove_if(m_outstanding.begin(), m_outstanding.end(),
            [this](const Outstanding& o) { return mayBeTakenFor(o.request, m_request); }),
        m_outstanding.end());
    send();
}

void RtuLink::finishLater(const ModbusResult& result)
{
    signalLater([this, result, g = m_generation]() {
        if (g == m_generation)
            Q_EMIT answered(result);
    });
}

void RtuLink::discardInput()
{
    if (m_device)
        noteDiscarded(m_device->readAll());
}

void RtuLink::send()
{
    m_gapWait = false;
    if (!isOpen())
        return;
    discardInput();
    m_received.clear();
    m_dropping = false;
    const QByteArray frame = RtuFraming::requestFrame(m_request);
    m_device->write(frame);
    pushOut();
    const qint64 now = nowNs();
    if (m_runFirstNs < 0)
        m_runFirstNs = now;
    // Where the line keeps its rate, the request's last byte leaves no sooner than its time on
    // the wire after the write; the bytes may leave later still, never earlier.
    m_earliestNs = now + (pacesLine() ? charNs() * frame.size() : 0);
    Q_EMIT frameSent(frame);
    int wait = m_line.wireTimeMs(int(frame.size())) + m_timing.allowanceMs;
    if (m_timing.countReplyWire)
        wait += m_line.wireTimeMs(RtuFraming::replyLength(m_request));
    m_deadline->start(wait);
}

void RtuLink::onReadyRead()
{
    if (!m_device)
        return;
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return;
    const qint64 now = nowNs();
    const qint64 before = m_lastRxNs;
    m_lastRxNs = now;
    if (!m_busy || m_gapWait) {
        // No request is waiting for these: a late reply, the rest of a doubled one, noise.
        noteDiscarded(bytes);
        if (m_gapWait)
            waitOrSend();
        return;
    }
    if (m_holding) {
        onFurtherBytes(bytes, now, before);
        return;
    }
    if (m_dropping) {
        if (now - before < frameGapNs()) {
            noteDiscarded(bytes);
            return;
        }
        m_dropping = false;
    }
    if (m_received.isEmpty())
        m_frameStartNs = now;
    m_received += bytes;
    if (pacesLine()) {
        // On a paced line the frame began at least its time on the wire before its last byte
        // came; one that began before the request had left answers something else.
        const qint64 began = qMin(m_frameStartNs, now - charNs() * qint64(m_received.size() - 1));
        if (began < m_earliestNs) {
            // Not this request's answer; but if it has the answer's shape, it is another's of
            // that shape, and so may be the frame that comes next.
            if (RtuFraming::judge(m_request, m_received).state != RtuFraming::Verdict::Damaged) {
                m_ambiguous = true;
                m_ambiguity = QStringLiteral("a frame of the reply's shape began before the "
                                             "request had left");
            }
            noteDiscarded(m_received);
            m_received.clear();
            m_dropping = true;
            return;
        }
    }
    const RtuFraming::Verdict v = RtuFraming::judge(m_request, m_received);
    switch (v.state) {
    case RtuFraming::Verdict::Whole: {
        // A frame that ended sooner than the request's end and its own time on the wire was
        // dropped above, where the line paces it. The module's shortest turnaround is counted as
        // none: what the tool sees of it includes its own delays in reading, and a bound learnt
        // from those would refuse a real answer that happens to be read sooner.
        const int length = int(m_received.size());
        const qint64 took = answerNs(length, now);
        if (m_ambiguous) {
            endAmbiguous(m_ambiguity);
            return;
        }
        // Held until the latest the module was seen to answer a reply of this length, so that
        // the real answer, if this one was another's, comes while it is held; the spread of those
        // answer times more, for an answer later than any seen; and a frame gap, which the next
        // request would wait in any case.
        const QList<qint64> seen = m_answers.value(length);
        qint64 longest = took, shortest = took;
        for (qint64 ns : seen) {
            longest = qMax(longest, ns);
            shortest = qMin(shortest, ns);
        }
        const qint64 hold = qMin(longest - took + (longest - shortest), MaxHoldNs) + frameGapNs();
        m_holding = true;
        m_held = v.result;
        m_heldAnswerNs = took;
        m_further.clear();
        m_holdUntilNs = now + hold;
        m_holdFrom = now;
        m_deadline->stop();
        m_hold->startNs(hold);
        return;
    }
    case RtuFraming::Verdict::Incomplete: {
        // A begun reply is waited for to its end: the time its missing bytes need on the wire,
        // then the allowed silence.
        const int missing = v.expected > 0 ? v.expected - int(m_received.size()) : 3;
        m_deadline->start(m_line.wireTimeMs(missing) + m_timing.allowanceMs);
        return;
    }
    case RtuFraming::Verdict::Damaged:
        // Waited out until the line is quiet, so that a retry does not meet the rest of it.
        if (m_received.size() > DamagedLimitBytes)
            onDeadline();
        else
            m_deadline->start(qMax(20, frameGapMs()));
        return;
    }
}

void RtuLink::onDeadline()
{
    if (!m_busy)
        return;
    ModbusResult r;
    if (m_received.isEmpty()) {
        r.kind = ModbusResult::NoReply;
    } else {
        const RtuFraming::Verdict v = RtuFraming::judge(m_request, m_received);
        r.kind = ModbusResult::BadReply;
        if (v.state == RtuFraming::Verdict::Damaged)
            r.detail = v.why;
        else if (v.expected > 0)
            r.detail = QStringLiteral("a reply cut short after %1 of %2 bytes")
                           .arg(m_received.size())
                           .arg(v.expected);
        else
            r.detail = QStringLiteral("a reply cut short after %1 bytes").arg(m_received.size());
    }
    finish(r);
}

void RtuLink::finish(ModbusResult result)
{
    const QByteArray received = m_received;
    const bool taken = result.kind == ModbusResult::Reply || result.kind == ModbusResult::Exception;
    if (!taken)
        m_runFailed = true;
    if (m_runFailed)
        noteOutstanding(nowNs());
    if (taken) {
        // A module answers at one line only: once a reply came at this one, nothing sent at
        // another is still to be answered. Either the module is here and never heard it, or
        // what was taken is its late answer, which has come.
        m_outstanding.erase(std::remove_if(m_outstanding.begin(), m_outstanding.end(),
                                [this](const Outstanding& o) { return o.line != m_line; }),
            m_outstanding.end());
    }
    m_runOpen = !taken;
    m_lastEndNs = nowNs();
    stopExchange();
    result.replyFrame = received;
    if (!received.isEmpty())
        Q_EMIT frameReceived(received);
    Q_EMIT answered(result);
}

qint64 RtuLink::answerNs(int replyBytes, qint64 endNs) const
{
    return endNs - m_earliestNs - (pacesLine() ? m_line.timing().wireNs(replyBytes) : 0);
}

void RtuLink::noteAnswer(int replyBytes, qint64 ns)
{
    QList<qint64>& seen = m_answers[replyBytes];
    seen << ns;
    while (seen.size() > AnswersKept)
        seen.removeFirst();
}

void RtuLink::onFurtherBytes(const QByteArray& bytes, qint64 now, qint64 before)
{
    // Bytes after a held reply. A frame that could answer this request as well says that one of
    // the two is another exchange's, and which cannot be told: neither is taken. One that cannot
    // (another station, function or length, an echo of another write, damage) leaves no doubt
    // about the reply; its rest is waited out before the next request like any bytes.
    noteDiscarded(bytes);
    if (now - before >= frameGapNs())
        m_further.clear();
    m_further += bytes;
    const RtuFraming::Verdict f = RtuFraming::judge(m_request, m_further);
    switch (f.state) {
    case RtuFraming::Verdict::Whole:
        // A write's echo names its register and its value or count: the same echo again (a
        // doubled echo, or the late one of an earlier sending of this write) confirms the same
        // write. What a block write left in the registers is for a read-back to tell.
        if (m_request.function != 0x03 && m_further == m_received)
            return;
        endAmbiguous(QStringLiteral("another frame of the reply's shape came %1 ms after it")
                         .arg(msText(now - m_holdFrom)));
        return;
    case RtuFraming::Verdict::Incomplete: {
        // Told once it is whole: the reply stays held while its missing bytes come.
        const int missing = f.expected > 0 ? f.expected - int(m_further.size()) : 3;
        m_holdUntilNs = qMax(m_holdUntilNs, now + m_line.timing().wireNs(missing) + frameGapNs());
        m_hold->startNs(m_holdUntilNs - now);
        return;
    }
    case RtuFraming::Verdict::Damaged:
        return;
    }
}

void RtuLink::onHoldEnd()
{
    if (!m_busy || !m_holding)
        return;
    if (!m_further.isEmpty()
        && RtuFraming::judge(m_request, m_further).state == RtuFraming::Verdict::Incomplete) {
        // The start of a frame of the reply's shape that never ended: as doubtful as a whole one.
        endAmbiguous(QStringLiteral("the start of another frame of the reply's shape came after "
                                    "it"));
        return;
    }
    m_holding = false;
    noteAnswer(int(m_received.size()), m_heldAnswerNs);
    finish(m_held);
}

void RtuLink::endAmbiguous(const QString& why)
{
    ModbusResult r;
    r.kind = ModbusResult::BadReply;
    r.ambiguous = true;
    r.detail = QStringLiteral("an ambiguous exchange: %1").arg(why);
    finish(r);
}

void RtuLink::noteOutstanding(qint64 now)
{
    Outstanding o;
    o.request = m_request;
    o.latencyNs = m_runFirstNs >= 0 ? now - m_runFirstNs : 0;
    o.endNs = now;
    o.line = m_line;
    for (Outstanding& other : m_outstanding) {
        if (other.request.station == o.request.station) {
            // One request to a station is outstanding at a time: this one came after the other
            // was settled, or is the other sent again.
            other = o;
            return;
        }
    }
    m_outstanding << o;
}

void RtuLink::stopExchange()
{
    ++m_generation;
    m_deadline->stop();
    m_gap->stop();
    m_hold->stop();
    m_holding = false;
    m_further.clear();
    m_ambiguous = false;
    m_ambiguity.clear();
    m_busy = false;
    m_gapWait = false;
    m_dropping = false;
    m_received.clear();
}

void RtuLink::deviceLost(const QString& why)
{
    if (!m_device || m_closing || m_lostReported)
        return;
    m_lostReported = true;
    stopExchange();
    // Nothing sent before can be answered on a line opened anew.
    m_outstanding.clear();
    m_runOpen = false;
    forgetAnswers();
    // A device that went away is closed at once: left open, it keeps the event loop spinning.
    closeDevice();
    Q_EMIT lost(why);
}
