#include "DetectionRun.h"
#include "ui_frmMain.h"

#include "LineOwner.h"
#include "detect/StationAddressQuery.h"
#include "detect/cAutoComm.h"
#include "protocol/FrameCodec.h"
#include "protocol/ModuleParams.h"

#include <QTimer>

DetectionRun::DetectionRun(
    Ui::frmMain& ui, LineOwner* line, QTimer* replyTimer, Hooks hooks, QObject* parent)
    : QObject(parent)
    , ui(ui)
    , m_line(line)
    , m_replyTimer(replyTimer)
    , m_hooks(std::move(hooks))
{
}

DetectionRun::~DetectionRun()
{
    delete oAC;
    oAC = nullptr;
}

void DetectionRun::NewAutoComm()
{
    delete oAC;
    oAC = new cAutoComm(this);
    connect(oAC, &cAutoComm::RecvData, this, &DetectionRun::oAC_RecvData, Qt::DirectConnection);
    connect(oAC, &cAutoComm::StartDetect, this, &DetectionRun::oAC_StartDetect);
    connect(oAC, &cAutoComm::EndDetect, this, &DetectionRun::oAC_EndDetect);
    connect(oAC, &cAutoComm::AllOK, this, &DetectionRun::oAC_AllOK);
}

void DetectionRun::start()
{
    // The ways in follow Command1, so this only guards a call made in code.
    if (!ui.Command1->isEnabled() || m_line->detecting() || m_line->held())
        return;
    // The run may find another module on another port: nothing read before stays (the run's
    // own clearing below then happens as before).
    m_hooks.clearReplied();
    ui.CH1->setText(QStringLiteral(" "));
    ui.just1->setText(QStringLiteral(" "));
    ui.fhGPRSaddr->setText(QStringLiteral(" "));
    ui.bt->setCurrentIndex(0);
    const QByteArray probe = ModuleParams::probeFrame();
    ui.Command1->setEnabled(false);
    setDetecting(true);
    m_found = false;
    m_hooks.setPending(-1);
    NewAutoComm();
    oAC->InitComm(m_hooks.comm(), m_replyTimer, probe);
    oAC->StartAutoDetect();
}

void DetectionRun::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    m_hooks.log(tr("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void DetectionRun::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    m_hooks.log(tr("完成检测: COM-%1, 波特率 = %2, ").arg(CurCommPort).arg(CurBaudrate)
        + (isOK ? tr("通讯正常") : tr("通讯超时")));
}

void DetectionRun::oAC_RecvData(const QByteArray& outData, bool& isContinue)
{
    m_hooks.log(tr("收到: \r\n    ") + GetHEXString(outData));
    isContinue = false;
    m_found = true;
    m_foundPort = oAC->ComPort();
    m_foundBaud = oAC->Baudrate();
    const int port = ui.ComboPort->findText(
        QStringLiteral("COM%1").arg(oAC->ComPort()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (port >= 0)
        ui.ComboPort->setCurrentIndex(port);
    // Rate 0: the line is a raw serial server's own, and the rate shown stays as it was.
    for (int i = 0; i < ui.Combt->count() && oAC->Baudrate() > 0; ++i) {
        bool ok = false;
        if (ui.Combt->itemText(i).trimmed().toInt(&ok) == oAC->Baudrate() && ok) {
            ui.Combt->setCurrentIndex(i);
            break;
        }
    }
}

void DetectionRun::oAC_AllOK()
{
    m_hooks.log(tr("检测完成!"));
    // Still inside the engine's own tick: it goes once AllOK has returned.
    oAC->deleteLater();
    oAC = nullptr;
    // A run that found nothing leaves the timer at its 10 ms step; replies are taken up 300 ms
    // after their OnComm again.
    m_replyTimer->setInterval(300);
    if (!m_found) {
        m_hooks.log(tr("未找到模块"));
        ui.Command1->setEnabled(true);
        setDetecting(false);
        return;
    }
    // The probe went to station 0; the address the user has to type comes from the module.
    m_addressQuery = new StationAddressQuery(m_hooks.comm(), this);
    connect(
        m_addressQuery, &StationAddressQuery::finished, this, &DetectionRun::stationAddressRead);
    m_addressQuery->start(m_foundPort, m_foundBaud);
}

void DetectionRun::stationAddressRead(int address)
{
    if (address >= 0) {
        ui.Slaveaddr->setText(QString::number(address));
        m_hooks.log(tr("站地址 = %1").arg(address));
    } else {
        m_hooks.log(tr("站地址: 无应答"));
    }
    // Raised from inside the query's own handlers (or its start).
    m_addressQuery->deleteLater();
    m_addressQuery = nullptr;
    ui.Command1->setEnabled(true);
    setDetecting(false);
}

void DetectionRun::setDetecting(bool on)
{
    if (on)
        m_line->beginDetection();
    else
        m_line->endDetection();
}
