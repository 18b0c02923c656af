#include "detect/cAutoComm.h"

#include "protocol/FrameCodec.h"
#include "protocol/ModuleParams.h"
#include "serial/cComm.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <limits>
#include <utility>

cAutoComm::cAutoComm(QObject* parent)
    : QObject(parent)
{
    m_BaudList = ModuleParams::detectionRates();
}

cAutoComm::~cAutoComm() { Disconnect(); }

void cAutoComm::Disconnect()
{
    for (const QMetaObject::Connection& c : std::as_const(m_Connections))
        QObject::disconnect(c);
    m_Connections.clear();
}

void cAutoComm::InitComm(cComm* oFrmComm, QTimer* oFrmTimer, const QByteArray& arrSendBuff)
{
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(ReplyDelayMs);
    }
    Disconnect();
    oComm = oFrmComm;
    oTimer = oFrmTimer;
    // Connected after the owner's own handlers, so on the shared timer this engine's restart is
    // the last word on every tick.
    if (oComm) {
        m_Connections << connect(oComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm)
                      << connect(oComm, &cComm::OnSend, this, &cAutoComm::oComm_OnSend)
                      << connect(oComm, &cComm::OnLost, this, &cAutoComm::oComm_OnLost)
                      << connect(oComm, &cComm::OpenDone, this, &cAutoComm::oComm_OpenDone);
    }
    if (oTimer)
        m_Connections << connect(oTimer, &QTimer::timeout, this, &cAutoComm::oTimer_Timer);
    m_ProbeFrame = arrSendBuff;
    m_DetectState = Idle;
    m_ComPort = 0;
    m_BaudIdx = -1;
}

void cAutoComm::StartAutoDetect()
{
    m_DetectState = ProbeDue;
    m_ComPort = 0;
    m_BaudIdx = -1;
    if (oTimer)
        oTimer->start();
}

int cAutoComm::Baudrate() const
{
    if (m_FixedLine)
        return 0;
    return m_BaudIdx >= 0 && m_BaudIdx < m_BaudList.size() ? m_BaudList.at(m_BaudIdx) : 0;
}

int cAutoComm::ProbeWaitMs(int bytes, int baud)
{
    if (baud <= 0)
        return MinWaitMs;
    // bytes * 10 / baud * 4.5 * 1000 ms, in exact integer arithmetic so that a half rounds to
    // even as it should instead of as the floating-point error falls.
    const qint64 num = qint64(qMax(bytes, 0)) * 45000;
    qint64 ms = num / baud;
    const qint64 twiceRest = 2 * (num % baud);
    if (twiceRest > baud || (twiceRest == baud && (ms & 1)))
        ++ms;
    const qint64 lo = MinWaitMs;
    const qint64 hi = std::numeric_limits<int>::max();
    return int(qBound(lo, ms, hi));
}

void cAutoComm::oComm_OnComm()
{
    // Only a frame gathered after this probe was sent is its reply; one cut between probes or
    // outside a scan (bytes left from before the port was closed) is stale.
    if (m_DetectState != AwaitingReply && m_DetectState != ReplyGathered)
        return;
    if (!oComm || oComm->DataLen() <= 0 || !oTimer)
        return;
    oTimer->stop();
    oTimer->setInterval(ReplyDelayMs);
    oTimer->start();
    m_DetectState = ReplyGathered;
}

void cAutoComm::oComm_OnSend(const QByteArray& SendBytes) { Q_UNUSED(SendBytes) }

void cAutoComm::oComm_OnLost()
{
    m_PortLost = true;
    // A port that vanished while its probe waits is done with, like one that would not open.
    if (m_DetectState == AwaitingReply) {
        if (oTimer)
            oTimer->stop();
        GiveUpPort();
    }
}

void cAutoComm::oTimer_Timer()
{
    if (!oTimer)
        return;
    oTimer->stop();
    switch (m_DetectState) {
    case ProbeDue:
        NextProbe();
        break;
    case AwaitingReply:
        WaitRanOut();
        break;
    case ReplyGathered:
        TakeReply();
        break;
    case Opening:
        // The background open never said how it ended: a port that failed.
        GiveUpPort();
        break;
    default:
        break;
    }
}

void cAutoComm::RestartAfterStep()
{
    if (oTimer) {
        oTimer->setInterval(StepMs);
        oTimer->start();
    }
    m_DetectState = ProbeDue;
}

void cAutoComm::Finish()
{
    // Idle first: a tick or OnComm that still reaches this engine before it is dropped does
    // nothing, and AllOK is the last thing it does.
    m_DetectState = Idle;
    Q_EMIT AllOK();
}

void cAutoComm::GiveUpPort()
{
    if (oComm)
        oComm->CloseComm();
    // EndDetect first: its handler still reads the rate of the probe that failed.
    Q_EMIT EndDetect(m_ComPort, Baudrate(), false);
    m_BaudIdx = int(m_BaudList.size()) - 1;
    RestartAfterStep();
}

void cAutoComm::NextProbe()
{
    const int lastIdx = int(m_BaudList.size()) - 1;
    if (m_ComPort == 0 || m_BaudIdx >= lastIdx) {
        m_BaudIdx = -1;
        ++m_ComPort;
        if (m_ComPort > LastPort) {
            Finish();
            return;
        }
    }
    ++m_BaudIdx;
    const int port = m_ComPort;
    m_FixedLine = oComm && oComm->LineFixed(port);
    // One probe is all a fixed line can give: the next step moves to the next port.
    if (m_FixedLine)
        m_BaudIdx = lastIdx;
    const int b = Baudrate();
    m_GatheredMs = 0;
    Q_EMIT StartDetect(port, b);

    if (!oComm) {
        GiveUpPort();
        return;
    }
    QPointer<cAutoComm> alive(this);
    oComm->CloseComm();
    QCoreApplication::processEvents();
    if (!alive || !oComm || !oTimer)
        return;
    m_PortLost = false;
    const int opened = oComm->OpenComm(port, m_FixedLine ? FixedLineOpenRate : b, 0, 0);
    if (opened == cComm::OpenPending) {
        m_DetectState = Opening;
        oTimer->setInterval(OpenWaitMs);
        oTimer->start();
        return;
    }
    if (opened == cComm::BadBaud) {
        // The serial object has no such rate: only this rate is skipped, the port is still
        // tried at the rates after it.
        Q_EMIT EndDetect(port, b, false);
        RestartAfterStep();
        return;
    }
    SendProbe();
}

void cAutoComm::oComm_OpenDone(int result)
{
    if (m_DetectState != Opening || !oTimer)
        return;
    oTimer->stop();
    if (result == cComm::OpenOk)
        SendProbe();
    else
        GiveUpPort();
}

void cAutoComm::SendProbe()
{
    if (!oComm->PortOpen()) {
        GiveUpPort();
        return;
    }
    // Whatever was gathered before this probe is not its reply.
    if (oComm->DataLen() > 0)
        oComm->GetData();
    oComm->SendData(m_ProbeFrame);
    QPointer<cAutoComm> alive(this);
    QCoreApplication::processEvents();
    if (!alive || !oComm || !oTimer)
        return;
    if (m_PortLost || !oComm->PortOpen()) {
        GiveUpPort();
        return;
    }
    m_DetectState = AwaitingReply;
    // A line of unknown rate gets the wait of the slowest rate in the list.
    const int waitRate = m_FixedLine ? m_BaudList.first() : Baudrate();
    oTimer->setInterval(ProbeWaitMs(int(m_ProbeFrame.size()), waitRate));
    oTimer->start();
}

void cAutoComm::WaitRanOut()
{
    // A frame gathered since the probe and already cut is its reply, OnComm or not.
    if (oComm && oComm->PortOpen() && oComm->DataLen() > 0 && oComm->RxIdle()) {
        TakeReply();
        return;
    }
    // A reply whose bytes are arriving when the wait runs out belongs to this rate: wait on
    // until the serial object cuts it, rather than closing the port under it and counting it
    // for the next rate.
    if (oComm && oComm->PortOpen() && !oComm->RxIdle() && m_GatheredMs < MaxGatherMs) {
        m_GatheredMs += GatherStepMs;
        oTimer->setInterval(GatherStepMs);
        oTimer->start();
        return;
    }
    const int port = m_ComPort;
    const int rate = Baudrate();
    // Bytes that never made a frame in time are dropped when the next probe starts.
    if (oComm)
        oComm->CloseComm();
    RestartAfterStep();
    Q_EMIT EndDetect(port, rate, false);
}

void cAutoComm::TakeReply()
{
    const int port = m_ComPort;
    const int rate = Baudrate();
    m_LastReply = oComm ? oComm->GetData() : QByteArray();
    m_isContinue = false;
    if (oComm)
        oComm->CloseComm();
    Q_EMIT RecvData(m_LastReply, m_isContinue);
    Q_EMIT EndDetect(port, rate, true);
    if (!m_isContinue) {
        Finish();
        return;
    }
    // A port that vanished after its reply has nothing more to offer.
    if (m_PortLost)
        m_BaudIdx = int(m_BaudList.size()) - 1;
    RestartAfterStep();
}

void cAutoComm::GetCRC(const QByteArray& Data, int Nums, quint8& crcL, quint8& crcH) const
{
    ::GetCRC(Data, Nums, crcL, crcH);
}

bool cAutoComm::CheckCRC(const QByteArray& Data, int Nums) const { return ::CheckCRC(Data, Nums); }

QString cAutoComm::GetHEXString(const QByteArray& bData) const { return ::GetHEXString(bData); }

QByteArray cAutoComm::GetByteArrForHexString(
    const QString& inHexString, const QString& Delimiter) const
{
    return ::GetByteArrForHexString(inHexString, Delimiter);
}
