/*
 * Maps the integer-handle calls of the sio layer onto LineDevice objects, one per open port
 * number. open() only starts a connection; the caller then polls openState() until it stops
 * answering SIO_PENDING. At a gateway, write() and read() pass their bytes through the port's
 * MbapBridge. A port leaves m_ports through close(), a failed openState(), a read() that reports
 * the loss, or a new open() over a dead connection.
 */
#include "NetworkSio.h"

#include "Endpoint.h"
#include "LineFactory.h"
#include "MbapBridge.h"
#include "sio.h"

#include <QCoreApplication>
#include <cstring>

// Defined here because the header only forward-declares LineDevice and MbapBridge, and destroying
// a unique_ptr needs the complete type.
NetworkSio::Port::Port() = default;
NetworkSio::Port::~Port() = default;

NetworkSio::~NetworkSio()
{
    // The keys are copied first, since close() takes entries out of m_ports during the loop.
    const QList<int> open = m_ports.keys();
    for (int port : open)
        close(port);
}

void NetworkSio::setEndpoint(int port, const QString& endpoint)
{
    if (endpoint.isEmpty())
        m_endpoints.remove(port);
    else
        m_endpoints.insert(port, endpoint);
}

// Lost still counts as live, so line calls keep answering SIO_OK until read() has reported the
// loss.
NetworkSio::Port* NetworkSio::livePort(int port) const
{
    Port* p = m_ports.value(port);
    return p && p->net->state() != LineDevice::Failed ? p : nullptr;
}

int NetworkSio::open(int port)
{
    m_refusedOpen.remove(port);
    if (Port* p = m_ports.value(port)) {
        const LineDevice::State s = p->net->state();
        // The number is already in use. The mark in m_refusedOpen makes the refused caller's
        // close() harmless to the connection of the first.
        if (s == LineDevice::Opening || s == LineDevice::Open) {
            m_openErrors.insert(port, QCoreApplication::translate("NetworkSio", "无法打开"));
            m_refusedOpen.insert(port);
            return SIO_OPENFAIL;
        }
        // A failed or lost connection whose notice was not read goes; a new one is made.
        delete m_ports.take(port);
    }
    const QString text = m_endpoints.value(port);
    if (text.isEmpty()) {
        m_openErrors.insert(port, QCoreApplication::translate("NetworkSio", "无法打开"));
        return SIO_BADPORT;
    }
    Endpoint::Problem why;
    Endpoint e = Endpoint::parse(text, nullptr, &why);
    if (!e.isNetwork()) {
        // A valid text that is no network address, such as a device path, gives parse() no problem
        // to report, so the missing scheme is named here.
        if (e.isValid())
            why.code = Endpoint::Problem::NoScheme;
        m_openErrors.insert(port,
            QCoreApplication::translate("NetworkSio", "地址无效 (%1)")
                .arg(Endpoint::windowText(why)));
        return SIO_BADPARM;
    }
    // A gateway is a raw connection whose bytes the bridge turns between RTU and MBAP.
    const bool gateway = e.kind() == Endpoint::ModbusTcp;
    if (gateway)
        e = Endpoint::parse(
            e.toString().replace(QLatin1String("modbus-tcp://"), QLatin1String("tcp://")));
    auto* p = new Port;
    p->net = LineFactory::open(e, LineSettings());
    if (gateway)
        p->mbap = std::make_unique<MbapBridge>();
    m_ports.insert(port, p);
    m_openErrors.remove(port);
    return SIO_PENDING;
}

int NetworkSio::openState(int port)
{
    Port* p = m_ports.value(port);
    if (!p)
        return SIO_BADPORT;
    switch (p->net->state()) {
    case LineDevice::Opening:
        return SIO_PENDING;
    case LineDevice::Open:
    case LineDevice::Lost: // opened; the loss is said by the next read
        return SIO_OK;
    case LineDevice::Failed:
        break;
    }
    // The text is copied before the line that owns it is deleted. The port is closed after this
    // answer, so asking again gives SIO_BADPORT.
    m_openErrors.insert(port, p->net->error().windowText);
    delete m_ports.take(port);
    return SIO_OPENFAIL;
}

// With port 3 open, a second open(3) fails and the close(3) after it only removes the mark; the
// next close(3) ends the connection.
int NetworkSio::close(int port)
{
    if (m_refusedOpen.remove(port))
        return SIO_OK;
    Port* p = m_ports.take(port);
    if (!p)
        return SIO_BADPORT;
    delete p;
    return SIO_OK;
}

int NetworkSio::ioctl(int port, int baudIndex, int mode)
{
    // Any use of the port drops the mark of a refused open, so a later close() is taken as the
    // holder's and really closes.
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    if (!p)
        return SIO_BADPORT;
    LineSettings line;
    if (!sioLineSettings(baudIndex, mode, &line))
        return SIO_BADPARM;
    p->net->setLine(line);
    // Says that the line was given the settings, not that a server has confirmed them.
    return SIO_OK;
}

int NetworkSio::flowctrl(int port, int mode)
{
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    if (!p)
        return SIO_BADPORT;
    p->net->setFlowControl(sioFlowControl(mode));
    return SIO_OK;
}

int NetworkSio::dtr(int port, int state)
{
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    if (!p)
        return SIO_BADPORT;
    p->net->setDtr(state != 0);
    return SIO_OK;
}

int NetworkSio::rts(int port, int state)
{
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    if (!p)
        return SIO_BADPORT;
    p->net->setRts(state != 0);
    return SIO_OK;
}

long NetworkSio::getbaud(int port)
{
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    return p ? long(p->net->baud()) : long(SIO_BADPORT);
}

int NetworkSio::getWriteTimeouts(int port, unsigned long* ms)
{
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    if (!p)
        return SIO_BADPORT;
    if (!ms)
        return SIO_BADPARM;
    *ms = p->writeTimeout;
    return SIO_OK;
}

int NetworkSio::setWriteTimeouts(int port, unsigned long ms)
{
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    if (!p)
        return SIO_BADPORT;
    // Writes are queued by Qt and never block, so the timeout is only kept.
    p->writeTimeout = ms;
    return SIO_OK;
}

int NetworkSio::write(int port, const char* buf, int len)
{
    m_refusedOpen.remove(port);
    Port* p = livePort(port);
    // livePort() also lets Opening and Lost through, and neither can take data.
    if (!p || p->net->state() != LineDevice::Open)
        return SIO_BADPORT;
    if (len < 0 || (len > 0 && !buf))
        return SIO_BADPARM;
    if (p->mbap) {
        // cComm writes a frame at a time; a frame no module would answer is not sent.
        const QByteArray adu = p->mbap->request(QByteArray(buf, len));
        if (!adu.isEmpty() && p->net->write(adu.constData(), adu.size()) < 0)
            return SIO_BADPORT;
        // The caller counts RTU bytes: an 8-byte read request goes out as a 12-byte MBAP one (7 of
        // header, 5 of PDU) and the answer is 8, also when the bridge gave nothing to send.
        return len;
    }
    return int(p->net->write(buf, len));
}

int NetworkSio::read(int port, char* buf, int len)
{
    m_refusedOpen.remove(port);
    // Not livePort(): a failed port reads as 0 bytes here, and openState() tells of the failure.
    Port* p = m_ports.value(port);
    if (!p)
        return SIO_BADPORT;
    if (len <= 0 || !buf)
        return SIO_BADPARM;
    // Open or lost: what came before the loss is still handed over.
    const bool readable = p->net->isOpen() && p->net->bytesAvailable() > 0;
    if (p->mbap && readable)
        p->mbap->received(p->net->readAll());
    // The bridge is asked rather than the line: it may still hold the rest of a reply longer than
    // the last `len`, or have nothing to give yet although bytes came in.
    if (p->mbap ? p->mbap->hasData() : readable) {
        const QByteArray got = p->mbap ? p->mbap->take(len) : p->net->read(len);
        std::memcpy(buf, got.constData(), size_t(got.size()));
        return int(got.size());
    }
    if (p->net->state() == LineDevice::Lost) {
        // Said once; from now on the port is simply not open.
        delete m_ports.take(port);
        return SIO_LOST;
    }
    return 0;
}

QString NetworkSio::lastOpenError(int port) const { return m_openErrors.value(port); }

// Goes by the endpoint text set now, which may differ from the one an open connection was made
// with.
bool NetworkSio::lineFixed(int port) const { return fixedLine(m_endpoints.value(port)); }

bool NetworkSio::fixedLine(const QString& endpoint)
{
    const Endpoint::Kind kind = Endpoint::parse(endpoint).kind();
    return kind == Endpoint::Tcp || kind == Endpoint::ModbusTcp;
}
