#include "cComm.h"

#include "BaudTable.h"
#include "GetTickCount.h"
#include "sio.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

cComm::cComm(QObject* parent)
    : QObject(parent)
    , m_ReadBuf(ReadBufSize, '\0')
    , m_RxBuf(RxBufSize, '\0')
{
}

cComm::~cComm()
{
    if (m_oTimer)
        m_oTimer->stop();
    // Only a port this object opened: closing PortNo blindly could take another object's port.
    if (m_PortOpen)
        CloseComm();
}

void cComm::InitObject(QTimer* oFrmTimer)
{
    if (m_oTimer)
        disconnect(m_oTimer, &QTimer::timeout, this, &cComm::PollTick);
    m_oTimer = oFrmTimer;
    if (!m_oTimer)
        return;
    m_oTimer->stop();
    m_oTimer->setInterval(50);
    connect(m_oTimer, &QTimer::timeout, this, &cComm::PollTick);
}

int cComm::GetComPortList(QVector<int>& outComPortList)
{
    outComPortList.clear();
    for (int n = 1; n <= MaxPorts; ++n) {
        // Our own open (or opening) port exists and must stay open: a probe would close it.
        if ((m_PortOpen || m_Opening) && n == m_PortNo) {
            outComPortList.append(n);
            continue;
        }
        // A network port counts as present; whether its server answers is known only when it
        // is opened, and the listing must not wait on the network.
        const int opened = sio_open(n);
        if (opened == SIO_OK || opened == SIO_PENDING)
            outComPortList.append(n);
        sio_close(n);
    }
    return outComPortList.size();
}

int cComm::OpenComm(int ComPort, int Baudrate, int StopBit, int Parity)
{
    if (m_PortOpen || m_Opening)
        return AlreadyOpen;
    m_PortNo = ComPort;
    m_BaudIndex = BaudTable::indexOf(Baudrate);
    if (StopBit == 0)
        m_StopBitsCode = 0x00;
    else if (StopBit == 1)
        m_StopBitsCode = 0x04;
    if (Parity == 0)
        m_ParityCode = 0x00;
    else if (Parity == 1)
        m_ParityCode = 0x08;
    else if (Parity == 2)
        m_ParityCode = 0x18;
    if (m_BaudIndex == -1)
        return BadBaud;
    if (m_oTimer)
        m_oTimer->stop();
    const int opened = sio_open(m_PortNo);
    if (opened == SIO_OK && ConfigurePort()) {
        m_PortOpen = true;
        if (m_oTimer)
            m_oTimer->start();
        return OpenOk;
    }
    // The settings are kept by the layer and applied once connected; the polling timer watches
    // for the outcome.
    if (opened == SIO_PENDING && ConfigurePort()) {
        m_Opening = true;
        if (m_oTimer)
            m_oTimer->start();
        return OpenPending;
    }
    sio_close(m_PortNo);
    return OpenFailed;
}

bool cComm::ConfigurePort()
{
    if (sio_ioctl(m_PortNo, m_BaudIndex, m_ParityCode | m_DataBitsCode | m_StopBitsCode) != SIO_OK)
        return false;
    const int flow = (m_HwFlow == 1 ? 0x03 : 0) | (m_SwFlow == 1 ? 0x0C : 0);
    if (sio_flowctrl(m_PortNo, flow) != SIO_OK)
        return false;
    if (sio_DTR(m_PortNo, m_DtrState) != SIO_OK)
        return false;
    if (m_HwFlow == 0 && sio_RTS(m_PortNo, m_RtsState) != SIO_OK)
        return false;
    const long baud = sio_getbaud(m_PortNo);
    if (baud <= 0) // a port that cannot tell its rate is not configured (and 1000/0 is no timeout)
        return false;
    // nearbyint rounds half to even, as the frame codec does.
    long t = long(std::nearbyint(1000.0 / double(baud)));
    if (t <= 0)
        t = 1;
    t *= 3;
    sio_SetWriteTimeouts(m_PortNo, t > 99 ? (unsigned long)t : 100UL);
    return true;
}

void cComm::CloseComm()
{
    sio_close(m_PortNo);
    m_PortOpen = false;
    m_Opening = false;
}

bool cComm::LineFixed(int ComPort) const { return sio_linefixed(ComPort) != 0; }

bool cComm::OpenSettled()
{
    const int state = sio_openstate(m_PortNo);
    if (state == SIO_PENDING)
        return false;
    m_Opening = false;
    if (state == SIO_OK) {
        m_PortOpen = true;
        Q_EMIT OpenDone(OpenOk);
        return true;
    }
    // As after a refused open: closed, the timer stopped.
    sio_close(m_PortNo);
    if (m_oTimer)
        m_oTimer->stop();
    Q_EMIT OpenDone(OpenFailed);
    return false;
}

void cComm::SendData(const QByteArray& arrData)
{
    unsigned long saved = 0;
    sio_GetWriteTimeouts(m_PortNo, &saved);
    const long baud = sio_getbaud(m_PortNo);
    double t = baud > 0 ? 1000.0 / double(baud) : 1.0;
    if (t < 1.0)
        t = 1.0;
    sio_SetWriteTimeouts(m_PortNo, (unsigned long)std::nearbyint(2.0 * 256.0 * t));
    sio_write(m_PortNo, arrData.constData(), int(arrData.size()));
    sio_SetWriteTimeouts(m_PortNo, saved);
    Q_EMIT OnSend(arrData);
}

QByteArray cComm::GetData()
{
    // Nothing gathered: the first byte left in the buffer, which callers read as no reply.
    const QByteArray result = m_DataLen > 0 ? m_RxBuf.left(m_DataLen) : m_RxBuf.left(1);
    m_DataLen = 0;
    return result;
}

void cComm::PollTick()
{
    if (m_Opening && !OpenSettled())
        return;
    const int n = sio_read(m_PortNo, m_ReadBuf.data(), ReadBufSize);
    // The layer has already closed a lost device; it is said once. A frame it cut short is still
    // handed on by OnComm once the gap has passed, usually after OnLost.
    const bool lost = n == SIO_LOST && m_PortOpen;
    if (n == SIO_LOST)
        m_PortOpen = false;
    if (n > 0) {
        // Beyond the buffer the bytes are dropped; the frame is still cut and handed on.
        const int keep = qMin(n, RxBufSize - m_DataLen);
        if (keep > 0) {
            std::copy_n(m_ReadBuf.constData(), keep, m_RxBuf.data() + m_DataLen);
            m_DataLen += keep;
        }
        m_RxIdle = false;
        m_LastRxTick = GetTickCount();
    }
    // Unsigned difference: right across the 32-bit wrap of the tick count.
    if (!m_RxIdle && quint32(GetTickCount() - m_LastRxTick) > quint32(m_FrameGapMs)) {
        m_RxIdle = true;
        Q_EMIT OnComm();
    }
    if (lost)
        Q_EMIT OnLost();
}
