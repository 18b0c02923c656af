#include "StationAddressQuery.h"

#include "protocol/FrameCodec.h"
#include "protocol/LineTiming.h"
#include "protocol/RegisterMap.h"
#include "serial/cComm.h"

#include <QTimer>

#include <cmath>

StationAddressQuery::StationAddressQuery(cComm* comm, QObject* parent)
    : QObject(parent)
    , m_comm(comm)
    , m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { finish(-1); });
}

QString StationAddressQuery::requestText()
{
    return QStringLiteral("00 03 00 %1 00 01").arg(HexPair(RegisterMap::RegStationAddress & 0xFF));
}

int StationAddressQuery::addressFromReply(const QByteArray& reply)
{
    if (reply.size() != 7 || !CheckCRC(reply, int(reply.size())))
        return -1;
    if (quint8(reply[1]) != 0x03 || quint8(reply[2]) != 2)
        return -1;
    return wordValue(quint8(reply[3]), quint8(reply[4]));
}

void StationAddressQuery::start(int port, int baud)
{
    if (!m_comm) {
        finish(-1);
        return;
    }
    m_connections << connect(m_comm, &cComm::OnComm, this, &StationAddressQuery::onComm)
                  << connect(m_comm, &cComm::OnLost, this, [this] { finish(-1); });
    // A raw serial server's line is its own (the scan says rate 0): any rate of the table opens
    // it, and the server keeps its line.
    const int rate = baud > 0 ? baud : 9600;
    const int code = m_comm->OpenComm(port, rate, 0, 0);
    if (code == cComm::OpenPending) {
        // A port on the network connects in the background; the serial object's own time-out
        // ends a connection that does not come.
        m_connections << connect(m_comm, &cComm::OpenDone, this, [this, rate](int result) {
            if (result == cComm::OpenOk)
                send(rate);
            else
                finish(-1);
        });
        return;
    }
    if (code != cComm::OpenOk) {
        finish(-1);
        return;
    }
    send(rate);
}

void StationAddressQuery::send(int baud)
{
    const QByteArray frame = AppendCRC(GetByteArrForHexString(requestText(), QStringLiteral(" ")));
    // Request out, seven bytes back, ten bits a byte (8N1); then the same grace as a button's
    // request.
    const int wireMs = int(std::ceil(LineTiming(baud, 8, 0, 1).wireMs(frame.size() + 7)));
    m_comm->GetData(); // nothing gathered before the request belongs to it
    m_comm->SendData(frame);
    m_deadline->start(wireMs + ReplyWaitMs);
}

void StationAddressQuery::onComm()
{
    if (m_done || !m_comm)
        return;
    const int address = addressFromReply(m_comm->GetData());
    // Anything else on the line (noise, a neighbour) is passed over while there is time.
    if (address >= 0)
        finish(address);
}

void StationAddressQuery::finish(int address)
{
    if (m_done)
        return;
    m_done = true;
    m_deadline->stop();
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (m_comm)
        m_comm->CloseComm();
    Q_EMIT finished(address);
}
