#include "device/RtuLink.h"

#include "device/RtuFraming.h"

#include <QIODevice>
#include <QTimer>

namespace {

// How long a damaged reply may keep the line busy before it is given up as it stands; a flood of
// garbage must not hold the link for ever.
constexpr int DamagedLimitBytes = 512;

} // namespace

RtuLink::RtuLink(QIODevice* device, QObject* parent)
    : RtuLink(parent)
{
    attach(device);
}

RtuLink::RtuLink(QObject* parent)
    : ModbusLink(parent)
    , m_deadline(new QTimer(this))
    , m_gap(new QTimer(this))
{
    // Silence is judged to the millisecond: coarse timers would cost the scan 5% per probe.
    m_deadline->setSingleShot(true);
    m_deadline->setTimerType(Qt::PreciseTimer);
    m_gap->setSingleShot(true);
    m_gap->setTimerType(Qt::PreciseTimer);
    connect(m_deadline, &QTimer::timeout, this, &RtuLink::onDeadline);
    connect(m_gap, &QTimer::timeout, this, &RtuLink::send);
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

int RtuLink::frameGapMs() const { return qMax(2, (m_line.wireTimeMs(7) + 1) / 2); }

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
    const int gap = frameGapMs();
    if (m_sinceEnd.isValid() && m_sinceEnd.elapsed() < gap) {
        m_gapWait = true;
        m_gap->start(int(gap - m_sinceEnd.elapsed()));
    } else {
        send();
    }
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
        m_device->readAll();
}

void RtuLink::send()
{
    m_gapWait = false;
    if (!isOpen())
        return;
    discardInput();
    m_received.clear();
    const QByteArray frame = RtuFraming::requestFrame(m_request);
    m_device->write(frame);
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
    if (!m_busy || m_gapWait || bytes.isEmpty())
        return; // stale: the tail of an earlier reply, or noise between requests
    m_received += bytes;
    const RtuFraming::Verdict v = RtuFraming::judge(m_request, m_received);
    switch (v.state) {
    case RtuFraming::Verdict::Whole:
        finish(v.result);
        return;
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
    stopExchange();
    result.replyFrame = received;
    if (!received.isEmpty())
        Q_EMIT frameReceived(received);
    Q_EMIT answered(result);
}

void RtuLink::stopExchange()
{
    ++m_generation;
    m_deadline->stop();
    m_gap->stop();
    if (m_busy)
        m_sinceEnd.start();
    m_busy = false;
    m_gapWait = false;
    m_received.clear();
}

void RtuLink::deviceLost(const QString& why)
{
    if (!m_device || m_closing || m_lostReported)
        return;
    m_lostReported = true;
    stopExchange();
    // A device that went away is closed at once: left open, it keeps the event loop spinning.
    closeDevice();
    Q_EMIT lost(why);
}
