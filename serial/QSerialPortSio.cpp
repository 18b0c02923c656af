/*
 * Carries out the sio calls on two kinds of port: those m_net owns are passed on to it, the others
 * are looked up in m_ports. A serial port enters m_ports when open() succeeds and leaves it
 * through close(), through the read() that reports its loss, or when a lost port is opened again.
 * Calls that need a working line get it from openPort(), while read() also serves a lost one until
 * its bytes are handed over.
 */
#include "QSerialPortSio.h"

#include "LineFactory.h"
#include "sio.h"

#include <cstring>

QSerialPortSio::QSerialPortSio(PortMap map)
    : m_map(std::move(map))
{
}

QSerialPortSio::~QSerialPortSio()
{
    // A copy of the keys, because close() takes entries out of m_ports during the loop.
    const QList<int> open = m_ports.keys();
    for (int port : open)
        close(port);
}

bool QSerialPortSio::isPseudoTerminal(int port) const
{
    const Port* p = m_ports.value(port);
    return p && p->line->state() == LineDevice::Open && p->line->isPseudoTerminal();
}

// Null for a lost line as well as for an unknown port. Any call coming through here also ends the
// state after a refused open, so that a later close() is a real one.
QSerialPortSio::Port* QSerialPortSio::openPort(int port)
{
    m_refusedOpen.remove(port);
    Port* p = m_ports.value(port);
    return p && p->line->state() == LineDevice::Open ? p : nullptr;
}

int QSerialPortSio::open(int port)
{
    // A number still held by a serial port stays with that port, even if setPortMap() has since
    // given it a network endpoint.
    if (m_net.owns(port) || (!m_ports.contains(port) && isNetworkPort(port))) {
        m_net.setEndpoint(port, m_map.device(port));
        return m_net.open(port);
    }
    m_refusedOpen.remove(port);
    if (Port* p = m_ports.value(port)) {
        if (p->line->state() == LineDevice::Open) {
            // Open here already: answer as a busy device would.
            m_openErrors.insert(port, openErrorText(false));
            // Lets the next close() tell the refused opener from the one who holds the port.
            m_refusedOpen.insert(port);
            return SIO_OPENFAIL;
        }
        // A lost device that comes back may be opened again; its unread loss notice goes.
        delete m_ports.take(port);
    }
    const QString device = m_map.device(port);
    if (device.isEmpty()) {
        m_openErrors.insert(port, openErrorText(false));
        return SIO_BADPORT;
    }
    std::unique_ptr<LineDevice> line = LineFactory::openDevice(device, LineSettings());
    // A line that failed to open is destroyed on return, so a failed open leaves no entry in
    // m_ports.
    if (line->state() != LineDevice::Open) {
        if (line->error().kind == LineError::NoDevice) {
            // Only a pinned device is worth naming when absent: on Windows every COMn is in the
            // map, present or not.
            const PortMap::Entry* e = m_map.entry(port);
            if (e && e->pinned)
                m_openErrors.insert(port, openErrorText(false));
            else
                m_openErrors.remove(port);
            return SIO_BADPORT;
        }
        m_openErrors.insert(port, line->error().windowText);
        return SIO_OPENFAIL;
    }
    auto* p = new Port;
    p->line = std::move(line);
    // m_ports holds plain pointers and owns them: whoever takes an entry out must delete it.
    m_ports.insert(port, p);
    m_openErrors.remove(port);
    return SIO_OK;
}

int QSerialPortSio::close(int port)
{
    if (m_net.owns(port))
        return m_net.close(port);
    // With port 3 open, a second open(3) answers SIO_OPENFAIL and the close(3) after it SIO_OK,
    // leaving the port open; one more close(3) really closes it.
    if (m_refusedOpen.remove(port))
        return SIO_OK;
    // A lost port can be closed too; bytes not yet read are dropped with it.
    Port* p = m_ports.take(port);
    if (!p)
        return SIO_BADPORT;
    delete p;
    return SIO_OK;
}

int QSerialPortSio::ioctl(int port, int baudIndex, int mode)
{
    if (m_net.owns(port))
        return m_net.ioctl(port, baudIndex, mode);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    LineSettings line;
    // A code that sioLineSettings() turns down never reaches the line, which keeps its settings.
    if (!sioLineSettings(baudIndex, mode, &line) || !p->line->setLine(line))
        return SIO_BADPARM;
    return SIO_OK;
}

int QSerialPortSio::flowctrl(int port, int mode)
{
    if (m_net.owns(port))
        return m_net.flowctrl(port, mode);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    return p->line->setFlowControl(sioFlowControl(mode)) ? SIO_OK : SIO_BADPARM;
}

int QSerialPortSio::dtr(int port, int state)
{
    if (m_net.owns(port))
        return m_net.dtr(port, state);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    // SerialLine reports success for a pseudo-terminal without setting anything, so SIO_OK does
    // not prove that a signal changed.
    return p->line->setDtr(state != 0) ? SIO_OK : SIO_BADPARM;
}

int QSerialPortSio::rts(int port, int state)
{
    if (m_net.owns(port))
        return m_net.rts(port, state);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    return p->line->setRts(state != 0) ? SIO_OK : SIO_BADPARM;
}

long QSerialPortSio::getbaud(int port)
{
    if (m_net.owns(port))
        return m_net.getbaud(port);
    Port* p = openPort(port);
    return p ? long(p->line->baud()) : long(SIO_BADPORT);
}

int QSerialPortSio::getWriteTimeouts(int port, unsigned long* ms)
{
    if (m_net.owns(port))
        return m_net.getWriteTimeouts(port, ms);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    if (!ms)
        return SIO_BADPARM;
    *ms = p->writeTimeout;
    return SIO_OK;
}

int QSerialPortSio::setWriteTimeouts(int port, unsigned long ms)
{
    if (m_net.owns(port))
        return m_net.setWriteTimeouts(port, ms);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    // Writes are queued and go out from the event loop, never blocking, so the timeout is only
    // kept.
    p->writeTimeout = ms;
    return SIO_OK;
}

int QSerialPortSio::write(int port, const char* buf, int len)
{
    if (m_net.owns(port))
        return m_net.write(port, buf, len);
    Port* p = openPort(port);
    if (!p)
        return SIO_BADPORT;
    // A null buf is accepted only with a length of 0.
    if (len < 0 || (len > 0 && !buf))
        return SIO_BADPARM;
    const qint64 n = p->line->write(buf, len);
    return n < 0 ? int(SIO_BADPORT) : int(n);
}

int QSerialPortSio::read(int port, char* buf, int len)
{
    if (m_net.owns(port))
        return m_net.read(port, buf, len);
    // openPort() is not used here: it would hide a lost port whose last bytes are still to be
    // read. The refused-open mark is therefore cleared by hand.
    m_refusedOpen.remove(port);
    Port* p = m_ports.value(port);
    if (!p)
        return SIO_BADPORT;
    if (len <= 0 || !buf)
        return SIO_BADPARM;
    // SerialLine stays open as a QIODevice after a loss, so this also collects the bytes it saved
    // when the device went.
    if (p->line->isOpen())
        p->pending += p->line->readAll();
    if (!p->pending.isEmpty()) {
        // With 10 bytes pending and len 4, successive reads give 4, 4 and 2 if nothing more
        // arrives.
        const int n = int(qMin<qsizetype>(len, p->pending.size()));
        std::memcpy(buf, p->pending.constData(), size_t(n));
        p->pending.remove(0, n);
        return n;
    }
    // Reached only once pending is empty, so the caller gets every saved byte before SIO_LOST.
    // Reads after that answer SIO_BADPORT.
    if (p->line->state() == LineDevice::Lost) {
        // Said once; from now on the port is simply not open.
        delete m_ports.take(port);
        return SIO_LOST;
    }
    return 0;
}

QString QSerialPortSio::lastOpenError(int port) const
{
    // For a serial port the text is empty after a successful open, and also when an unpinned
    // device was absent.
    return isNetworkPort(port) ? m_net.lastOpenError(port) : m_openErrors.value(port);
}

int QSerialPortSio::openState(int port)
{
    if (m_net.owns(port))
        return m_net.openState(port);
    // Serial opens finish within open(), so nothing is ever pending here. A lost port still counts
    // as open until read() has reported the loss.
    return m_ports.contains(port) ? int(SIO_OK) : int(SIO_BADPORT);
}

// Goes by the map's device text alone, so the answer does not depend on the port being open.
bool QSerialPortSio::lineFixed(int port) const { return NetworkSio::fixedLine(m_map.device(port)); }
