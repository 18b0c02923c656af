#include "device/CommLink.h"

#include "protocol/FineTimer.h"
#include "protocol/FrameCodec.h"
#include "serial/cComm.h"

#include <QCoreApplication>

namespace {

// cComm reads the line on the window's 50 ms tick. While a request of ours waits for its reply
// the line is read about once a character instead, so a reply is taken as it comes and the
// exchanges go at the line's pace (at 115200 bit/s a reply of twelve registers takes 2.5 ms); some
// time after the last request the looking stops. Reading sooner than a character finds nothing
// new: at 9600 bit/s every 0.1 ms would cost the window a per cent of a core while it polls.
constexpr qint64 MinPollNs = 100'000;
constexpr qint64 MaxPollNs = 1'000'000;
constexpr int BusyForMs = 2000;

} // namespace

CommDevice::CommDevice(cComm* comm, QObject* parent)
    : QIODevice(parent)
    , m_comm(comm)
    , m_poll(new FineTimer(this))
{
    connect(m_poll, &FineTimer::timeout, this, &CommDevice::poll);
    connect(this, &QIODevice::aboutToClose, m_poll, &FineTimer::stop);
}

qint64 CommDevice::bytesAvailable() const { return m_in.size() + QIODevice::bytesAvailable(); }

qint64 CommDevice::readData(char* data, qint64 maxSize)
{
    if (!m_poll->isActive() && isOpen()) {
        m_poll->startNs(m_pollNs);
        m_sinceWrite.start();
    }
    const qint64 n = qMin<qint64>(maxSize, m_in.size());
    memcpy(data, m_in.constData(), size_t(n));
    m_in.remove(0, int(n));
    return n;
}

qint64 CommDevice::writeData(const char* data, qint64 len)
{
    if (!m_comm || !m_comm->PortOpen())
        return -1;
    m_poll->startNs(m_pollNs);
    m_sinceWrite.start();
    m_comm->SendData(QByteArray(data, int(len)));
    return len;
}

void CommDevice::idle()
{
    m_poll->stop();
    m_sinceWrite.invalidate();
}

void CommDevice::poll()
{
    if (!m_comm)
        return;
    if (!m_sinceWrite.isValid() || m_sinceWrite.elapsed() > BusyForMs)
        idle();
    // cComm's own read: its buffer, its frame gap and its loss report stay as on its tick.
    QPointer<CommDevice> alive(this);
    if (m_comm->PortOpen())
        m_comm->PollNow();
    // The loss report may have closed and dropped us.
    if (!alive || !m_comm || m_comm->DataLen() <= 0)
        return; // with nothing gathered GetData answers a stale byte: only gathered bytes count
    m_in += m_comm->GetData();
    Q_EMIT readyRead();
}

CommLink::CommLink(cComm* comm, const LineFormat& line, QObject* parent)
    : RtuLink(parent)
    , m_comm(comm)
    , m_device(comm)
{
    CommLink::setLine(line);
    attach(&m_device);
    // An exchange over: the line is left to cComm's tick until the next request.
    connect(this, &ModbusLink::answered, &m_device, &CommDevice::idle);
    connect(
        comm, &cComm::OnLost, this, [this]() { deviceLost(QStringLiteral("the port was lost")); });
    connect(this, &ModbusLink::frameSent, this, [this](const QByteArray& frame) {
        Q_EMIT monitorEntry(
            QCoreApplication::translate("CommLink", "发送: \r\n") + GetHEXString(frame));
    });
    // As the buttons: a reply is logged only when its CRC is right.
    connect(this, &ModbusLink::frameReceived, this, [this](const QByteArray& frame) {
        if (frame.size() >= 2 && CheckCRC(frame, int(frame.size())))
            Q_EMIT monitorEntry(
                QCoreApplication::translate("CommLink", "接收: \r\n") + GetHEXString(frame));
    });
}

void CommLink::setLine(const LineFormat& line)
{
    RtuLink::setLine(line);
    const qint64 charNs
        = line.baud > 0 ? qint64(line.bitsPerByte()) * 1'000'000'000 / line.baud : MaxPollNs;
    m_device.setPollNs(qBound(MinPollNs, charNs, MaxPollNs));
}

void CommLink::open()
{
    if (!m_comm || !m_comm->PortOpen()) {
        signalLater([this]() {
            Q_EMIT openFailed({ LinkOpenError::NoDevice, QStringLiteral("the port is not open") });
        });
        return;
    }
    if (!m_device.isOpen())
        m_device.open(QIODevice::ReadWrite);
    resetLoss();
    signalLater([this]() { Q_EMIT opened(); });
}

void CommLink::close() { RtuLink::close(); }

bool CommLink::isOpen() const { return RtuLink::isOpen() && m_comm && m_comm->PortOpen(); }
