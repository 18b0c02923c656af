#include "PortListProbe.h"

#include "serial/cComm.h"
#include "serial/sio.h"

#include <QElapsedTimer>
#include <QTimer>
#include <utility>

PortListProbe::PortListProbe(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] { step(false); });
}

void PortListProbe::start()
{
    m_found.clear();
    m_next = 1;
    // From the event loop, never inside the caller's own handler.
    m_timer->start();
}

void PortListProbe::cancel()
{
    m_timer->stop();
    m_next = 0;
    m_found.clear();
}

void PortListProbe::finishNow()
{
    if (running())
        step(true);
}

bool PortListProbe::running() const { return m_next > 0; }

void PortListProbe::step(bool toTheEnd)
{
    m_timer->stop();
    QElapsedTimer slice;
    slice.start();
    while (m_next > 0 && m_next <= cComm::MaxPorts) {
        // A network port counts as present; whether its server answers is known only when it
        // is opened, and the list must not wait on the network.
        const int opened = sio_open(m_next);
        if (opened == SIO_OK || opened == SIO_PENDING)
            m_found.append(m_next);
        sio_close(m_next);
        ++m_next;
        if (!toTheEnd && m_next <= cComm::MaxPorts && slice.elapsed() >= SliceMs) {
            m_timer->start();
            return;
        }
    }
    if (m_next == 0)
        return;
    m_next = 0;
    const QVector<int> ports = std::exchange(m_found, {});
    Q_EMIT finished(ports);
}
