/*
 * Runs RtuLink over a network line that it creates in open() and discards in dropLine(). The
 * line's signals drive it: onOpened() attaches the line to RtuLink, while onOpenFailed() and
 * onLost() take the reason and drop it. When the link sets the line itself, exchange() holds a
 * request until the settings are settled; onLineConfirmed(), or the timer through release(), then
 * sends it or ends it. One request can be held at a time, and isBusy() counts it.
 */
#include "device/NetSerialLink.h"

#include "serial/LineFactory.h"
#include "serial/NetLine.h"
#include "serial/NetPort.h"

#include <QTimer>

NetSerialLink::NetSerialLink(const Endpoint& endpoint, const LineFormat& line, QObject* parent)
    : RtuLink(parent)
    , m_endpoint(endpoint)
    , m_confirmWait(new QTimer(this))
{
    RtuLink::setLine(line);
    m_confirmWait->setSingleShot(true);
    m_confirmWait->setInterval(NetPort::ConnectTimeoutMs);
    connect(m_confirmWait, &QTimer::timeout, this, [this]() {
        ModbusResult r;
        r.detail = QStringLiteral("the server did not confirm the line settings within %1 s")
                       .arg(NetPort::ConnectTimeoutMs / 1000);
        release(r);
    });
}

NetSerialLink::~NetSerialLink() { close(); }

void NetSerialLink::open()
{
    if (m_line && m_line->state() == LineDevice::Open && isOpen()) {
        signalLater([this]() { Q_EMIT opened(); });
        return;
    }
    if (m_line && m_line->state() == LineDevice::Opening)
        return; // the open under way ends in one signal
    // A line that failed earlier may still be there; it goes before a new one takes its place.
    dropLine();
    // release() gives up the smart pointer's ownership; from here dropLine() disposes of the line.
    m_line = LineFactory::openNetwork(m_endpoint, line().settings(), this).release();
    connect(m_line, &LineDevice::opened, this, &NetSerialLink::onOpened);
    connect(m_line, &LineDevice::openFailed, this, &NetSerialLink::onOpenFailed);
    connect(m_line, &LineDevice::lost, this, &NetSerialLink::onLost);
    connect(m_line, &LineDevice::lineConfirmed, this, &NetSerialLink::onLineConfirmed);
    connect(m_line, &LineDevice::retrying, this, [this]() {
        Q_EMIT openRetrying(QStringLiteral("the serial server closed the connection at once; "
                                           "trying again for up to %1 s")
                                .arg(NetLine::BusyRetryMs / 1000));
    });
    // This failure came before the signals were connected, so its state has to be checked by hand.
    if (m_line->state() == LineDevice::Failed) // refused before it began (not a serial server)
        onOpenFailed();
}

void NetSerialLink::onOpened()
{
    attach(m_line);
    resetLoss();
    signalLater([this]() { Q_EMIT opened(); });
}

void NetSerialLink::onOpenFailed()
{
    // The text is copied first, as dropLine() sets m_line to null.
    const LinkOpenError e { LinkOpenError::Refused, m_line->error().englishText };
    dropLine();
    signalLater([this, e]() { Q_EMIT openFailed(e); });
}

void NetSerialLink::onLost()
{
    const QString why = m_line->error().englishText;
    // Cleared before deviceLost(), so that isBusy() no longer counts a request that cannot go out.
    m_held = false;
    m_confirmWait->stop();
    deviceLost(why);
    dropLine();
}

void NetSerialLink::dropLine()
{
    attach(nullptr);
    if (!m_line)
        return;
    // Disconnected before close(), so that nothing the line emits while closing comes back into
    // onLost() or the other slots.
    disconnect(m_line, nullptr, this, nullptr);
    m_line->close();
    // Possibly called from within the line's own signal: it goes once that has returned.
    m_line->deleteLater();
    m_line = nullptr;
}

void NetSerialLink::close()
{
    m_held = false;
    m_confirmWait->stop();
    RtuLink::close();
    dropLine();
}

void NetSerialLink::setLine(const LineFormat& line)
{
    RtuLink::setLine(line);
    // With no usable line the format is only stored, and the next open() passes it on.
    if (setsLine() && m_line && m_line->state() != LineDevice::Failed
        && m_line->state() != LineDevice::Lost)
        m_line->setLine(line.settings());
}

void NetSerialLink::exchange(const ModbusRequest& request, const ModbusTiming& timing)
{
    if (setsLine() && isOpen() && m_line && !m_line->lineSettled()) {
        // Bytes sent before the server has switched its port would go out at the old line.
        m_held = true;
        m_heldRequest = request;
        m_heldTiming = timing;
        // The request's own timing does not run yet; it is handed to RtuLink only when the request
        // is really sent.
        m_confirmWait->start();
        return;
    }
    RtuLink::exchange(request, timing);
}

void NetSerialLink::onLineConfirmed()
{
    // A confirmation can also come with no request waiting, after a setLine() between exchanges.
    if (!m_held || !m_line)
        return;
    if (m_line->lineSettled()) {
        m_held = false;
        m_confirmWait->stop();
        // Calls the base directly, since the check in exchange() has just been made.
        RtuLink::exchange(m_heldRequest, m_heldTiming);
        return;
    }
    ModbusResult r;
    r.detail = QStringLiteral("the server did not take the line settings");
    release(r);
}

void NetSerialLink::release(const ModbusResult& result)
{
    // The request never went out: no module can have heard it, so it ends as silence.
    m_held = false;
    m_confirmWait->stop();
    finishLater(result);
}
