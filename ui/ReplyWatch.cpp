#include "ReplyWatch.h"

#include "LineOwner.h"
#include "protocol/FrameCodec.h"
#include "serial/BaudTable.h"
#include "serial/cComm.h"

#include <QTimer>
#include <cmath>

namespace {

// How long a request may go without a reply applied, beyond the wire time of both frames.
constexpr int ReplyGraceMs = 1000;
// A parse that is due when the grace runs out is waited for, in steps, at most this much longer.
constexpr int ReplyRecheckMs = 100;
constexpr int MaxReplyRechecks = 20;

} // namespace

ReplyWatch::ReplyWatch(std::function<cComm*()> comm, QTimer* replyTimer, LineOwner* line,
    std::function<void(const QString&)> report, QObject* parent)
    : QObject(parent)
    , m_comm(std::move(comm))
    , m_replyTimer(replyTimer)
    , m_line(line)
    , m_report(std::move(report))
{
    m_replyDeadline = new QTimer(this);
    m_replyDeadline->setObjectName(QStringLiteral("replyDeadline"));
    m_replyDeadline->setSingleShot(true);
    connect(m_replyDeadline, &QTimer::timeout, this, &ReplyWatch::replyDeadlinePassed);
}

void ReplyWatch::stop() { m_replyDeadline->stop(); }

void ReplyWatch::bytesCame()
{
    if (m_replyDeadline->isActive()) {
        m_bytesSinceRequest = true;
        m_lastBytesNs = m_sentAt.nsecsElapsed();
    }
}

void ReplyWatch::replyTaken(const QByteArray& reply)
{
    if (!m_replyDeadline->isActive())
        return;
    stop();
    const bool exception = reply.size() >= 2 && (quint8(reply[1]) & 0x80);
    // Bytes that came without an OnComm (taken with the parse) end now.
    Q_EMIT answered(exception, m_bytesSinceRequest ? m_lastBytesNs : m_sentAt.nsecsElapsed());
}

bool ReplyWatch::isActive() const { return m_replyDeadline->isActive(); }

void ReplyWatch::startReplyDeadline(const QByteArray& frame)
{
    if (m_line->detecting())
        return;
    const cComm* comm = m_comm();
    int baud = BaudTable::rateOf(comm->BaudIndex());
    if (baud <= 0)
        baud = 9600;
    const int bitsPerByte = comm->ParityCode() != 0 || comm->StopBitsCode() != 0 ? 11 : 10;
    // A read answers with its registers, a write with an echo of eight bytes.
    int replyBytes = 8;
    if (frame.size() >= 8 && quint8(frame[1]) == 0x03)
        replyBytes = 5 + 2 * wordValue(quint8(frame[4]), quint8(frame[5]));
    const int wireMs = int(std::ceil((frame.size() + replyBytes) * bitsPerByte * 1000.0 / baud));
    m_bytesSinceRequest = false;
    m_replyRechecks = 0;
    m_sentAt.start();
    m_replyDeadline->start(wireMs + ReplyGraceMs);
    Q_EMIT requestWent(frame);
}

void ReplyWatch::replyDeadlinePassed()
{
    if (m_line->detecting())
        return;
    cComm* comm = m_comm();
    // A reply being gathered or waiting for its parse is given the time to be taken up.
    const bool underway = m_replyTimer->isActive() || (comm->DataLen() > 0 && !comm->RxIdle());
    if (underway && m_replyRechecks < MaxReplyRechecks) {
        ++m_replyRechecks;
        m_replyDeadline->start(ReplyRecheckMs);
        return;
    }
    const bool bytesCame = m_bytesSinceRequest || comm->DataLen() > 0;
    m_line->release(LineOwner::Holder::Exchange);
    m_report(bytesCame ? tr("应答无效") : tr("无应答"));
    Q_EMIT unanswered(bytesCame);
}
