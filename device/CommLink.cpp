#include "device/CommLink.h"

#include "protocol/FrameCodec.h"
#include "serial/cComm.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// cComm reads the line every 50 ms; looking more often costs nothing and takes a reply as soon
// as cComm has it.
constexpr int PollMs = 10;

} // namespace

CommDevice::CommDevice(cComm* comm, QObject* parent)
    : QIODevice(parent)
    , m_comm(comm)
    , m_poll(new QTimer(this))
{
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &CommDevice::poll);
    connect(this, &QIODevice::aboutToClose, m_poll, &QTimer::stop);
}

qint64 CommDevice::bytesAvailable() const { return m_in.size() + QIODevice::bytesAvailable(); }

qint64 CommDevice::readData(char* data, qint64 maxSize)
{
    if (!m_poll->isActive() && isOpen())
        m_poll->start();
    const qint64 n = qMin<qint64>(maxSize, m_in.size());
    memcpy(data, m_in.constData(), size_t(n));
    m_in.remove(0, int(n));
    return n;
}

qint64 CommDevice::writeData(const char* data, qint64 len)
{
    if (!m_comm || !m_comm->PortOpen())
        return -1;
    m_poll->start();
    m_comm->SendData(QByteArray(data, int(len)));
    return len;
}

void CommDevice::poll()
{
    // With nothing gathered GetData answers a stale byte: only gathered bytes are taken.
    if (!m_comm || m_comm->DataLen() <= 0)
        return;
    m_in += m_comm->GetData();
    Q_EMIT readyRead();
}

CommLink::CommLink(cComm* comm, const LineFormat& line, QObject* parent)
    : RtuLink(parent)
    , m_comm(comm)
    , m_device(comm)
{
    RtuLink::setLine(line);
    attach(&m_device);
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
