/*
 * Decides who may use the serial line from the current holder, the detection flag and the port's
 * state, which is asked for anew at each decision. request() and release() move the lease,
 * beginDetection() and endDetection() bracket a run. A run and a window's lease exclude each
 * other, while an exchange gives way to either. Signals go out after the member has changed, so a
 * slot can query the new state.
 */
#include "LineOwner.h"

LineOwner::LineOwner(std::function<Port()> port, QObject* parent)
    : QObject(parent)
    , m_port(std::move(port))
{
}

LineOwner::State LineOwner::state() const
{
    // The run and the lease are tested before the port, because a run opens and closes ports
    // itself. An exchange counts as Lent here, although held() leaves it out.
    if (m_detecting)
        return State::Detecting;
    if (m_holder != Holder::None)
        return State::Lent;
    switch (m_port()) {
    case Port::Opening:
        return State::Opening;
    case Port::Open:
        return State::Open;
    case Port::Closed:
        break;
    }
    return State::Closed;
}

QString LineOwner::holderName(Holder holder)
{
    switch (holder) {
    case Holder::Exchange:
        return tr("参数命令");
    case Holder::ModuleView:
        return tr("全部通道");
    case Holder::Station:
        return tr("产线工位");
    case Holder::None:
        break;
    }
    return QString();
}

LineOwner::Lease LineOwner::request(Holder holder)
{
    auto refuse = [](const QString& why) { return Lease { false, why }; };
    if (holder == Holder::None)
        return refuse(QString());
    // Asking again is granted without a signal and without looking at the port, even if that has
    // changed since.
    if (m_holder == holder)
        return Lease { true, QString() };
    if (m_detecting)
        return refuse(tr("正在自动查找, 请稍候"));
    // held() is false for an exchange, so a window's request passes here and takes the lease over.
    if (held())
        return refuse(tr("串口正被%1使用").arg(holderName(m_holder)));
    const Port port = m_port();
    if (port == Port::Opening)
        return refuse(tr("串口正在连接"));
    switch (holder) {
    case Holder::Exchange:
        // A closed port is the exchange's own message to give.
        break;
    case Holder::ModuleView:
        // The view's jobs run over the window's open port.
        if (port != Port::Open)
            return refuse(tr("串口未打开"));
        break;
    case Holder::Station:
        // The nests open their own lines, perhaps the very device the window has open.
        if (port != Port::Closed)
            return refuse(tr("请先关闭串口"));
        break;
    case Holder::None:
        break;
    }
    // A lease taken over gets no release() of its own; holderChanged carries the displaced holder
    // in its second argument.
    const Holder before = m_holder;
    m_holder = holder;
    Q_EMIT holderChanged(m_holder, before);
    return Lease { true, QString() };
}

void LineOwner::release(Holder holder)
{
    // A holder that has been displaced may still release late; without this test it would end its
    // successor's lease.
    if (holder == Holder::None || m_holder != holder)
        return;
    m_holder = Holder::None;
    Q_EMIT holderChanged(m_holder, holder);
}

LineOwner::Lease LineOwner::beginDetection()
{
    if (m_detecting)
        return Lease { false, tr("正在自动查找, 请稍候") };
    if (held())
        return Lease { false, tr("串口正被%1使用").arg(holderName(m_holder)) };
    // The run's frames are no button's reply.
    if (m_holder == Holder::Exchange)
        release(Holder::Exchange);
    // Set after the exchange's release, so slots on that holderChanged still see detecting()
    // false.
    m_detecting = true;
    Q_EMIT detectingChanged(true);
    return Lease { true, QString() };
}

void LineOwner::endDetection()
{
    if (!m_detecting)
        return;
    m_detecting = false;
    Q_EMIT detectingChanged(false);
}

// Depends on its arguments alone. With the port open, no run and no holder, closePort,
// lineSettings and params are true, and portList, openPort and detect are false.
LineOwner::Enables LineOwner::enables(Port port, bool detecting, Holder holder)
{
    const bool open = port == Port::Open;
    // A detection run opens and closes ports itself; its opening is not the panel's.
    const bool opening = port == Port::Opening && !detecting;
    const bool window = holder == Holder::ModuleView || holder == Holder::Station;
    Enables e;
    e.portList = !open && !opening;
    e.openPort = !open && !opening && !detecting && holder != Holder::Station;
    e.closePort = open && !detecting && !window;
    e.lineSettings = !detecting;
    e.detect = !window && !open && !detecting;
    e.params = !detecting && !window;
    return e;
}
