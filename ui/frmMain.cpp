#include "frmMain.h"
#include "ui_frmMain.h"

#include "BusCensusDialog.h"
#include "BusMonitorWindow.h"
#include "DetectionRun.h"
#include "LineOwner.h"
#include "MainWindowHost.h"
#include "ModuleView.h"
#include "MonitorPane.h"
#include "NetPortsDialog.h"
#include "ParamHandlers.h"
#include "PortListProbe.h"
#include "RememberedSettings.h"
#include "ReplyWatch.h"
#include "StationWindow.h"
#include "TextFit.h"
#include "monitor/LineHealth.h"
#include "protocol/FrameCodec.h"
#include "protocol/ModuleParams.h"
#include "serial/PortMap.h"
#include "serial/PortWatch.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVector>

namespace {

frmMain::MessageRecorder& messageRecorder()
{
    static frmMain::MessageRecorder recorder;
    return recorder;
}

frmMain::QuestionAnswerer& questionAnswerer()
{
    static frmMain::QuestionAnswerer answerer;
    return answerer;
}

const QStringList& fontFamilies()
{
    static const QStringList families { QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
        QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC") };
    return families;
}

// The serial backend over real devices, when that is the one installed.
QSerialPortSio* serialSio() { return dynamic_cast<QSerialPortSio*>(sioBackend()); }

// The port map of the installed backend, when it has one.
const PortMap* portMap()
{
    const QSerialPortSio* sio = serialSio();
    return sio ? &sio->portMap() : nullptr;
}

} // namespace

frmMain::frmMain(QWidget* parent, int fallbackPort)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frmMain>())
    , m_fallbackPort(fallbackPort)
{
    // The reply timer's tick handler is connected before anyone else's: a detection run connects
    // its own later, so the run's restart of the timer comes after this handler's stop.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    timerPCComm = new QTimer(this);
    timerPCComm->setObjectName(QStringLiteral("timerPCComm"));
    m_line = new LineOwner(
        [this] {
            if (!oComm || (!oComm->PortOpen() && !oComm->Opening()))
                return LineOwner::Port::Closed;
            return oComm->PortOpen() ? LineOwner::Port::Open : LineOwner::Port::Opening;
        },
        this);
    connect(m_line, &LineOwner::detectingChanged, this, &frmMain::detectionChanged);
    connect(m_line, &LineOwner::holderChanged, this, &frmMain::leaseChanged);
    m_replyWatch = new ReplyWatch([this] { return oComm; }, Timer1, m_line,
        [this](const QString& entry) { AddMonitor(entry); }, this);
    m_health = new LineHealth(this);
    connect(m_replyWatch, &ReplyWatch::requestWent, this, [this](const QByteArray& frame) {
        // Counted per module: requests to another address start the counts again.
        const int station = quint8(frame[0]);
        if (station != m_healthStation) {
            m_health->reset();
            m_healthStation = station;
        }
        m_health->noteSent();
    });
    connect(m_replyWatch, &ReplyWatch::answered, m_health, &LineHealth::noteAnswered);
    connect(m_replyWatch, &ReplyWatch::unanswered, m_health, &LineHealth::noteUnanswered);

    ui->setupUi(this);
    m_remembered = new RememberedSettings(
        { ui->ComboPort, ui->Combt, ui->StopBit, ui->Parity, ui->Slaveaddr, ui->CHx }, this);
    setWindowTitle(tr("ZK73K/P 热电偶型 调试软件 ") + QStringLiteral(ZK73_MAKER_URL).toUpper()
        + QStringLiteral(" V1.0"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(645, 600);
    applyFonts();
    TextFit::fitWindow(this);
    // Buttons that sit on the edge of a neighbouring control are drawn over it, not under it.
    ui->Command12->raise();
    ui->Command23->raise();
    ui->Array_type_CH1->setCurrentIndex(-1);
    ui->Array_type_CH1->setEditText(tr("请选择"));
    ui->txtMonitor->setPlainText(tr("本软件不支持43000波特率\r\n"));
    m_pane = new MonitorPane(ui->txtMonitor,
        { [this] { return monitorText(); }, [this](const QString& t) { AddMonitor(t); },
            [this](const QString& t) { ShowMessage(t); },
            [this] { return ModuleView::healthText(m_health->counts()); } });

    connect(ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);

    // --- parameter frames ---
    connectParameterFrames();
    SetupModuleView();
    // --- end of parameter frames ---

    // --- detection ---
    SetupDetection();
    // --- end of detection ---

    if (const QScreen* s = screen()) {
        QRect r(QPoint(), size());
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }

    Form_Load();
}

frmMain::~frmMain()
{
    // The view's link and jobs lean on oComm.
    delete m_moduleView;
    m_moduleView = nullptr;
    if (oComm)
        oComm->CloseComm();
    delete m_detection;
    m_detection = nullptr;
    delete oComm;
    oComm = nullptr;
}

void frmMain::setMessageRecorder(MessageRecorder recorder)
{
    messageRecorder() = std::move(recorder);
}

void frmMain::setQuestionAnswerer(QuestionAnswerer answerer)
{
    questionAnswerer() = std::move(answerer);
}

bool frmMain::AskYesNo(const QString& text)
{
    const QString caption = QCoreApplication::applicationName();
    if (questionAnswerer())
        return questionAnswerer()(caption, text);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void frmMain::ShowMessage(const QString& text, const QString& title, QMessageBox::Icon icon)
{
    const QString caption = title.isEmpty() ? QCoreApplication::applicationName() : title;
    if (messageRecorder()) {
        messageRecorder()(caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

// Every widget gets its size from its "fontPointSize" property, the window's size otherwise, so
// that a frame's caption size does not pass on to the controls inside it. Sizes are fractional
// points, which Designer files cannot hold, hence the property.
void frmMain::applyFonts()
{
    QFont base = font();
    base.setFamilies(fontFamilies());
    base.setPointSizeF(property("fontPointSize").toDouble());
    setFont(base);
    const QColor highlight = palette().color(QPalette::Highlight);
    const auto widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        QFont f = base;
        const QVariant size = w->property("fontPointSize");
        if (size.isValid())
            f.setPointSizeF(size.toDouble());
        f.setBold(w->font().bold());
        w->setFont(f);
        if (w->property("highlightCaption").toBool()) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::WindowText, highlight);
            w->setPalette(pal);
        }
    }
}

void frmMain::Form_Load()
{
    AllowMonitor = true;
    oComm = new cComm;
    connect(oComm, &cComm::OnComm, this, &frmMain::oComm_OnComm);
    connect(oComm, &cComm::OnLost, this, &frmMain::oComm_OnLost);
    connect(oComm, &cComm::OpenDone, this, &frmMain::oComm_OpenDone);
    // --- detection ---
    m_detection->NewAutoComm();
    // --- end of detection ---
    ui->StopBit->setCurrentIndex(0);
    ui->Parity->setCurrentIndex(0);
    oComm->InitObject(timerPCComm);

    // The watch looks only at what the map can name: the system's list and the paths of the
    // entries it did not take from that list. What is there now is what the list shows.
    m_watch = new PortWatch(this);
    m_probe = new PortListProbe(this);
    connect(m_probe, &PortListProbe::finished, this, &frmMain::portsProbed);
    if (const PortMap* map = portMap()) {
        QStringList paths;
        const QList<int> numbers = map->numbers();
        for (int n : numbers)
            if (!map->entry(n)->listed)
                paths << map->device(n);
        m_watch->setPaths(paths);
        m_watch->resetBaseline();
        connect(m_watch, &PortWatch::devicesChanged, this, &frmMain::devicesChanged);
    }

    SetButtonState();
    listPorts();
    m_remembered->restoreRemembered();
}

void frmMain::fillPortList(const QVector<int>& ports)
{
    const PortMap* map = portMap();
    ui->ComboPort->clear();
    for (int n : ports) {
        ui->ComboPort->addItem(QStringLiteral("COM%1").arg(n));
        if (map)
            ui->ComboPort->setItemData(
                ui->ComboPort->count() - 1, map->toolTip(n), Qt::ToolTipRole);
    }
}

void frmMain::listPorts()
{
    QVector<int> ports;
    oComm->GetComPortList(ports);

    // Devices that exist but would not open are named with the reason, so that the user can
    // tell a missing adapter from a refused one.
    const PortMap* map = portMap();
    const QList<int> known = map ? map->numbers() : QList<int>();
    for (int n : known) {
        const QString why = sioBackend()->lastOpenError(n);
        if (!why.isEmpty() && !ports.contains(n))
            AddMonitor(QStringLiteral("%1: %2").arg(map->label(n), why));
    }

    if (ports.isEmpty()) {
        ShowMessage(tr("未发现串口!"), tr("警告"), QMessageBox::Information);
        return;
    }
    fillPortList(ports);
    m_remembered->selectPort(m_fallbackPort);
}

void frmMain::SetButtonState()
{
    // A port on the network still connecting counts as taken until its OpenDone. A detection
    // run owns the port: neither button may open or close it under the run; nor may the close
    // button under a window that holds the line.
    const LineOwner::Enables e = m_line->enables();
    ui->ComboPort->setEnabled(e.portList);
    ui->cmdOpenPort->setEnabled(e.openPort);
    ui->cmdClosePort->setEnabled(e.closePort);
    updateWatch();
    if (m_moduleView)
        m_moduleView->updateState();
}

void frmMain::updateWatch()
{
    if (!m_watch || !portMap())
        return;
    if (!oComm->PortOpen() && !oComm->Opening() && !m_line->detecting()) {
        m_watch->start();
        // A relist cut short by an open or a run is done once the port is free again.
        if (m_relistOwed && !m_probe->running())
            m_probe->start();
    } else {
        m_watch->stop();
        // Its probe would close the port being opened or take a run's port from under it.
        m_probe->cancel();
    }
}

// Entries as (number, device): a number that now names another device is a port that went
// and one that came.
QList<QPair<int, QString>> frmMain::listedEntries() const
{
    QList<QPair<int, QString>> list;
    const PortMap* map = portMap();
    for (int i = 0; i < ui->ComboPort->count() && map; ++i) {
        const int n = ui->ComboPort->itemText(i).mid(3).toInt();
        list.append({ n, map->device(n) });
    }
    return list;
}

void frmMain::devicesChanged(const QList<PortMap::Entry>& listed, bool listChanged)
{
    QSerialPortSio* sio = serialSio();
    if (!sio || oComm->PortOpen() || m_line->detecting())
        return;
    // A relist under way has not touched the list yet: what it shows is still what was before.
    if (!m_relistOwed) {
        m_listedBefore = listedEntries();
        const int selected = ui->ComboPort->currentIndex();
        m_selectedBefore = selected >= 0 ? m_listedBefore.value(selected).second : QString();
        m_relistOwed = true;
    }
    // Only a change of the system's list changes the map; a watched path coming or going only
    // changes which of its ports open.
    if (listChanged)
        sio->setPortMap(sio->portMap().relisted(listed));
    m_probe->start();
}

void frmMain::portsProbed(const QVector<int>& ports)
{
    m_relistOwed = false;
    fillPortList(ports);
    const QList<QPair<int, QString>> after = listedEntries();
    int keep = -1;
    for (int i = 0; i < after.size() && !m_selectedBefore.isEmpty(); ++i)
        if (after[i].second == m_selectedBefore)
            keep = i;
    ui->ComboPort->setCurrentIndex(keep);

    for (const auto& e : std::as_const(m_listedBefore))
        if (!after.contains(e))
            AddMonitor(tr("串口已移除 COM%1").arg(e.first));
    for (const auto& e : after)
        if (!m_listedBefore.contains(e))
            AddMonitor(tr("发现串口 COM%1").arg(e.first));
    m_listedBefore.clear();
    m_selectedBefore.clear();
}

QString frmMain::openFailure(int port, int baud, int code) const
{
    if (code == cComm::BadBaud)
        return tr("COM%1: PC端不支持%2波特率").arg(port).arg(baud);
    QString reason;
    const QString why = sioBackend()->lastOpenError(port);
    if (const PortMap* map = portMap()) {
        const QString device = map->device(port);
        const QString refused = tr("权限不足");
        if (device.isEmpty() || (QDir::isAbsolutePath(device) && !QFileInfo::exists(device)))
            reason = tr("设备不存在");
        else if (why == QSerialPortSio::notATerminalText())
            reason = why;
        else if (why.contains(refused))
            reason = why.mid(why.indexOf(refused));
        else if (!why.isEmpty())
            // Open refused although the device is there and may be used: someone holds it.
            reason = tr("设备忙");
        else
            // The device opened but refused the line settings.
            reason = tr("串口参数设置失败");
    }
    return reason.isEmpty() ? tr("COM%1: 无法打开").arg(port)
                            : tr("COM%1: 无法打开 (%2)").arg(port).arg(reason);
}

void frmMain::cmdOpenPort_Click()
{
    if (m_line->detecting() || m_line->lentTo(LineOwner::Holder::Station))
        return;
    if (ui->ComboPort->currentIndex() < 0 || ui->Combt->currentIndex() < 0)
        return;
    const int port = ui->ComboPort->currentText().mid(3).toInt();
    const int baud = ui->Combt->currentText().toInt();
    const int code
        = oComm->OpenComm(port, baud, ui->StopBit->currentIndex(), ui->Parity->currentIndex());
    if (code == cComm::OpenPending) {
        // Connecting in the background: no second open and no other port until it is done.
        m_openingPort = port;
        ui->cmdOpenPort->setEnabled(false);
        ui->ComboPort->setEnabled(false);
        ui->Command1->setEnabled(false);
        updateWatch();
        m_remembered->rememberLine();
        return;
    }
    SetButtonState();
    if (code == cComm::OpenFailed || code == cComm::BadBaud)
        AddMonitor(openFailure(port, baud, code));

    m_remembered->rememberLine();
    portOpened();
}

void frmMain::portOpened()
{
    if (oComm->PortOpen()) {
        // Values shown were read through another port, from another module perhaps.
        m_params->clearReplied();
        m_health->reset();
        m_healthStation = -1;
        ui->Command1->setEnabled(false);
        ui->Combt->setEnabled(false);
        ui->StopBit->setEnabled(false);
        ui->Parity->setEnabled(false);
    }
}

void frmMain::oComm_OpenDone(int result)
{
    // A detection run opens its ports itself and follows their outcome on its own. (PendingCmd
    // stays -1 after a run, so the run's own flag tells whose open this was.)
    if (m_line->detecting() || m_openingPort == 0)
        return;
    const int port = m_openingPort;
    m_openingPort = 0;
    SetButtonState();
    if (result == cComm::OpenOk) {
        portOpened();
        return;
    }
    ui->Command1->setEnabled(true);
    const PortMap* map = portMap();
    AddMonitor(
        QStringLiteral("%1: %2").arg(map ? map->label(port) : QStringLiteral("COM%1").arg(port),
            sioBackend()->lastOpenError(port)));
}

void frmMain::netPortsChanged()
{
    QSerialPortSio* sio = serialSio();
    if (!sio || oComm->PortOpen() || oComm->Opening() || m_line->detecting())
        return;
    PortMap map = PortMap::fromSystem();
    // What the program added itself (the simulated module) stays.
    const PortMap& old = sio->portMap();
    for (int n : old.numbers()) {
        const PortMap::Entry* e = old.entry(n);
        if (!e->pinned && !e->listed)
            map.add(e->device, e->description);
    }
    QList<PortMap::Entry> listed;
    QStringList paths;
    for (int n : map.numbers()) {
        const PortMap::Entry* e = map.entry(n);
        if (e->listed)
            listed << *e;
        else
            paths << e->device;
    }
    sio->setPortMap(map);
    // The watch's own rule makes the list again and says which ports came and went; the user
    // has just closed the dialog, so it is done at once.
    devicesChanged(listed, false);
    m_probe->finishNow();
    if (m_watch) {
        m_watch->setPaths(paths);
        m_watch->resetBaseline();
    }
}

void frmMain::cmdClosePort_Click()
{
    if (m_line->detecting() || m_line->held())
        return;
    // Closed by the user, the port owes no reply.
    m_replyWatch->stop();
    oComm->CloseComm();
    // What the closed port's module said is no longer on the line.
    m_params->clearReplied();
    SetButtonState();
    ui->Command1->setEnabled(true);
    ui->Combt->setEnabled(true);
    ui->StopBit->setEnabled(true);
    ui->Parity->setEnabled(true);
}

// The device went away: the port is already closed, the panel goes back to its closed state.
void frmMain::oComm_OnLost()
{
    // A detection run owns the port and counts the loss as a port that failed; enabling the
    // panel here would let a second run start in the middle of the first.
    if (m_line->detecting())
        return;
    m_line->release(LineOwner::Holder::Exchange);
    // The loss is the news; no silence report follows it.
    m_replyWatch->stop();
    m_params->clearReplied();
    SetButtonState();
    ui->Command1->setEnabled(true);
    ui->Combt->setEnabled(true);
    ui->StopBit->setEnabled(true);
    ui->Parity->setEnabled(true);
    AddMonitor(tr("串口已断开"));
}

void frmMain::Command23_Click() { ui->txtMonitor->setPlainText(QStringLiteral(" ")); }

void frmMain::AddMonitor(const QString& text)
{
    QPlainTextEdit* pane = ui->txtMonitor;
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QStringLiteral("\r\n"));
    pane->setTextCursor(cursor);
    if (m_pane)
        m_pane->entryAdded();
    pane->ensureCursorVisible();
    Q_EMIT monitorEntryAdded(text);
}

QString frmMain::monitorText() const
{
    QString text = ui->txtMonitor->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void frmMain::SendCmdText(const QString& text)
{
    const QByteArray body = GetByteArrForHexString(text, QStringLiteral(" "));
    // A text that does not read as a frame is refused outright rather than sent as a frame of
    // invented bytes or as a bare CRC.
    if (body.isEmpty())
        return;
    const QByteArray frame = AppendCRC(body);
    if (oComm->PortOpen()) {
        oComm->SendData(frame);
        m_pane->requestSent(frame);
        if (AllowMonitor)
            AddMonitor(tr("发送: \r\n") + GetHEXString(frame));
        m_replyWatch->startReplyDeadline(frame);
    } else {
        m_line->release(LineOwner::Holder::Exchange);
        ShowMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
    }
}

void frmMain::oComm_OnComm()
{
    m_replyWatch->bytesCame();
    // The view's frames are taken by its own link.
    if (PendingCmd == -1 || m_line->held())
        return;
    // Restarted on every OnComm: the reply is taken up 300 ms after the latest one.
    Timer1->stop();
    Timer1->start();
}

void frmMain::Timer1_Timer()
{
    Timer1->stop();
    if (PendingCmd != -1 && !m_line->held())
        ParseReply();
}

void frmMain::ParseReply()
{
    if (PendingCmd == -1)
        return;
    RxData = oComm->GetData();
    if (RxData.size() < 2)
        return;
    if (!CheckCRC(RxData, int(RxData.size())))
        return;
    m_replyWatch->replyTaken(RxData);
    m_line->release(LineOwner::Holder::Exchange);
    ApplyReply(PendingCmd, RxData);
    if (AllowMonitor)
        AddMonitor(tr("接收: \r\n") + GetHEXString(RxData));
    ReplyLogged(RxData);
    m_pane->replyApplied(PendingCmd, RxData);
}

// --- parameter frames ---
// Puts a checked reply into the field that code names; codes without a field change nothing.
void frmMain::ApplyReply(int code, const QByteArray& reply) { m_params->applyReply(code, reply); }

void frmMain::ReplyLogged(const QByteArray& reply)
{
    if (AllowMonitor)
        m_params->replyLogged(reply);
}

void frmMain::connectParameterFrames()
{
    ParamHandlers::Hooks hooks;
    hooks.setPending = [this](int code) { PendingCmd = code; };
    hooks.send = [this](const QString& text) { SendCmdText(text); };
    hooks.message = [this](const QString& text) { ShowMessage(text); };
    hooks.log = [this](const QString& text) { AddMonitor(text); };
    using ParamCommands::Field;
    ParamHandlers::Widgets fields;
    fields.address = ui->Slaveaddr;
    fields.channel = ui->CHx;
    fields.set(Field::CH1, ui->CH1);
    fields.set(Field::just1, ui->just1);
    fields.set(Field::Array_type_CH1, ui->Array_type_CH1);
    fields.set(Field::resistance, ui->resistance);
    fields.set(Field::Array_Rp, ui->Array_Rp);
    fields.set(Field::bt, ui->bt);
    fields.set(Field::NtcTemp, ui->NtcTemp);
    fields.set(Field::Array_Bx, ui->Array_Bx);
    fields.set(Field::usart_stop, ui->usart_stop);
    fields.set(Field::random_ID, ui->random_ID);
    fields.set(Field::fhGPRSaddr, ui->fhGPRSaddr);
    fields.set(Field::usart_PS, ui->usart_PS);
    fields.set(Field::CH_EN, ui->CH_EN);
    m_params = new ParamHandlers(this, fields, std::move(hooks));

    using ParamCommands::Cmd;
    static const struct {
        Cmd id;
        void (frmMain::*slot)();
    } buttons[] = {
        { Cmd::Command8, &frmMain::Command8_Click },
        { Cmd::Command2, &frmMain::Command2_Click },
        { Cmd::Command9, &frmMain::Command9_Click },
        { Cmd::B_read, &frmMain::B_read_Click },
        { Cmd::Command11, &frmMain::Command11_Click },
        { Cmd::Command27, &frmMain::Command27_Click },
        { Cmd::Command15, &frmMain::Command15_Click },
        { Cmd::Command25, &frmMain::Command25_Click },
        { Cmd::Command20, &frmMain::Command20_Click },
        { Cmd::Command7, &frmMain::Command7_Click },
        { Cmd::Command58, &frmMain::Command58_Click },
        { Cmd::Command65, &frmMain::Command65_Click },
        { Cmd::Command57, &frmMain::Command57_Click },
        { Cmd::Command3, &frmMain::Command3_Click },
        { Cmd::Command10, &frmMain::Command10_Click },
        { Cmd::B_set, &frmMain::B_set_Click },
        { Cmd::Command26, &frmMain::Command26_Click },
        { Cmd::Command16, &frmMain::Command16_Click },
        { Cmd::Command21, &frmMain::Command21_Click },
        { Cmd::Command6, &frmMain::Command6_Click },
        { Cmd::Command64, &frmMain::Command64_Click },
        { Cmd::Command60, &frmMain::Command60_Click },
        { Cmd::Command59, &frmMain::Command59_Click },
        { Cmd::Command83, &frmMain::Command83_Click },
        { Cmd::Command12, &frmMain::Command12_Click },
        { Cmd::Command17, &frmMain::Command17_Click },
        { Cmd::Command13, &frmMain::Command13_Click },
        { Cmd::Command14, &frmMain::Command14_Click },
    };
    static_assert(sizeof(buttons) / sizeof(buttons[0]) == ParamCommands::CommandCount,
        "every row of the command table has its button");
    for (const auto& b : buttons) {
        auto* button
            = findChild<QAbstractButton*>(QString::fromLatin1(ParamCommands::command(b.id).button));
        Q_ASSERT(button);
        connect(button, &QAbstractButton::clicked, this, b.slot);
        m_paramButtons.append(button);
    }
}

void frmMain::runCommand(int id)
{
    // A click made while a detection run or another window owns the port would take their
    // replies as its value.
    if (!m_line->request(LineOwner::Holder::Exchange))
        return;
    m_params->runCommand(ParamCommands::Cmd(id));
}

bool frmMain::confirmUnfollowable()
{
    return AskYesNo(tr("PC端不支持该设置, 重启模块后将无法通讯, 仍要设置吗?"));
}

using ParamCommands::Cmd;
void frmMain::Command8_Click() { runCommand(int(Cmd::Command8)); }
void frmMain::Command2_Click() { runCommand(int(Cmd::Command2)); }
void frmMain::Command9_Click() { runCommand(int(Cmd::Command9)); }
void frmMain::B_read_Click() { runCommand(int(Cmd::B_read)); }
void frmMain::Command11_Click() { runCommand(int(Cmd::Command11)); }
void frmMain::Command27_Click() { runCommand(int(Cmd::Command27)); }
void frmMain::Command15_Click() { runCommand(int(Cmd::Command15)); }
void frmMain::Command25_Click() { runCommand(int(Cmd::Command25)); }
void frmMain::Command20_Click() { runCommand(int(Cmd::Command20)); }
void frmMain::Command7_Click() { runCommand(int(Cmd::Command7)); }
void frmMain::Command58_Click() { runCommand(int(Cmd::Command58)); }
void frmMain::Command65_Click() { runCommand(int(Cmd::Command65)); }
void frmMain::Command57_Click() { runCommand(int(Cmd::Command57)); }
void frmMain::Command3_Click() { runCommand(int(Cmd::Command3)); }
void frmMain::Command10_Click() { runCommand(int(Cmd::Command10)); }
void frmMain::B_set_Click() { runCommand(int(Cmd::B_set)); }
void frmMain::Command26_Click() { runCommand(int(Cmd::Command26)); }
void frmMain::Command16_Click() { runCommand(int(Cmd::Command16)); }
void frmMain::Command21_Click() { runCommand(int(Cmd::Command21)); }

// The PC cannot talk at 56000 (nor with one and a half stop bits): the module would be out of
// reach after its restart, so the user is asked first.
void frmMain::Command6_Click()
{
    if (m_line->detecting())
        return;
    if (ModuleParams::pcCannotFollow(
            ModuleParams::param(ModuleParams::Id::Baud), ui->bt->currentIndex())
        && !confirmUnfollowable())
        return;
    runCommand(int(Cmd::Command6));
}

void frmMain::Command64_Click()
{
    if (m_line->detecting())
        return;
    if (ModuleParams::pcCannotFollow(
            ModuleParams::param(ModuleParams::Id::StopBits), ui->usart_stop->currentIndex())
        && !confirmUnfollowable())
        return;
    runCommand(int(Cmd::Command64));
}

void frmMain::Command60_Click() { runCommand(int(Cmd::Command60)); }
void frmMain::Command59_Click() { runCommand(int(Cmd::Command59)); }
void frmMain::Command83_Click() { runCommand(int(Cmd::Command83)); }
void frmMain::Command12_Click() { runCommand(int(Cmd::Command12)); }
void frmMain::Command17_Click() { runCommand(int(Cmd::Command17)); }
void frmMain::Command13_Click() { runCommand(int(Cmd::Command13)); }
void frmMain::Command14_Click() { runCommand(int(Cmd::Command14)); }
// --- end of parameter frames ---

// --- detection ---
namespace {

// Keeps an action or a widget enabled exactly when a widget is, whoever enables or disables it.
class EnabledMirror : public QObject {
public:
    EnabledMirror(QWidget* source, QObject* owner, std::function<void(bool)> setEnabled)
        : QObject(owner)
        , m_source(source)
        , m_setEnabled(std::move(setEnabled))
    {
        m_setEnabled(m_source->isEnabled());
        m_source->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_source && event->type() == QEvent::EnabledChange)
            m_setEnabled(m_source->isEnabled());
        return false;
    }

private:
    QWidget* m_source;
    std::function<void(bool)> m_setEnabled;
};

} // namespace

void frmMain::SetupDetection()
{
    DetectionRun::Hooks hooks;
    hooks.comm = [this] { return oComm; };
    hooks.log = [this](const QString& text) { AddMonitor(text); };
    hooks.clearReplied = [this] { m_params->clearReplied(); };
    hooks.setPending = [this](int code) { PendingCmd = code; };
    m_detection = new DetectionRun(*ui, m_line, Timer1, std::move(hooks), this);
    connect(ui->Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    // Command1 stays hidden; the button under the "ID" frame and the port panel's context menu
    // are the ways in, each usable exactly when Command1 is.
    QPushButton* detect = ui->cmdDetect;
    new EnabledMirror(ui->Command1, detect, [detect](bool on) { detect->setEnabled(on); });
    connect(detect, &QPushButton::clicked, this, &frmMain::Command1_Click);
    auto* action = new QAction(tr("自动查找"), ui->Frame1);
    action->setObjectName(QStringLiteral("actAutoDetect"));
    new EnabledMirror(ui->Command1, action, [action](bool on) { action->setEnabled(on); });
    connect(action, &QAction::triggered, this, &frmMain::Command1_Click);
    ui->Frame1->addAction(action);
    // Serial servers are pinned while no port is open or opening and no run goes.
    auto* netPorts = new QAction(tr("网络串口…"), ui->Frame1);
    netPorts->setObjectName(QStringLiteral("actNetPorts"));
    new EnabledMirror(ui->cmdOpenPort, netPorts, [netPorts](bool on) { netPorts->setEnabled(on); });
    connect(netPorts, &QAction::triggered, this, [this] {
        // Modal to the window, but no event loop of its own.
        auto* dialog = new NetPortsDialog(nullptr, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (const PortMap* map = portMap())
            dialog->setTakenNumbers(map->numbers());
        connect(dialog, &NetPortsDialog::portsChanged, this, &frmMain::netPortsChanged);
        dialog->open();
    });
    ui->Frame1->addAction(netPorts);
    addBusActions();
    ui->Frame1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The port list is where one looks for more ports: the same menu there.
    ui->ComboPort->addAction(action);
    ui->ComboPort->addAction(netPorts);
    ui->ComboPort->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void frmMain::Command1_Click() { m_detection->start(); }

void frmMain::addBusActions()
{
    // The bus's census and its monitor take the selected port while the window has it closed;
    // both windows are modal, so the port stays the window's own meanwhile.
    auto selected = [this](QString* name, QString* device) {
        const PortMap* map = portMap();
        if (ui->ComboPort->currentIndex() < 0 || !map)
            return false;
        const int port = ui->ComboPort->currentText().mid(3).toInt();
        *name = QStringLiteral("COM%1").arg(port);
        *device = map->device(port);
        return !device->isEmpty();
    };
    auto* census = new QAction(tr("总线巡检…"), ui->Frame1);
    census->setObjectName(QStringLiteral("actBusCensus"));
    new EnabledMirror(ui->cmdOpenPort, census, [census](bool on) { census->setEnabled(on); });
    connect(census, &QAction::triggered, this, [this, selected] {
        QString name, device;
        if (!selected(&name, &device))
            return;
        auto* dialog = new BusCensusDialog(name, device, ui->Combt->currentText().toInt(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    auto* listen = new QAction(tr("总线监听"), ui->Frame1);
    listen->setObjectName(QStringLiteral("actBusMonitor"));
    new EnabledMirror(ui->cmdOpenPort, listen, [listen](bool on) { listen->setEnabled(on); });
    connect(listen, &QAction::triggered, this, [this, selected] {
        QString name, device;
        if (!selected(&name, &device))
            return;
        auto* window = new BusMonitorWindow(name, device, ui->Combt->currentText().toInt(), this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->open();
        window->startListening();
    });
    ui->Frame1->addAction(census);
    ui->Frame1->addAction(listen);
    ui->ComboPort->addAction(census);
    ui->ComboPort->addAction(listen);
}

bool frmMain::detecting() const { return m_line->detecting(); }

bool frmMain::viewHoldsLine() const { return m_line->lentTo(LineOwner::Holder::ModuleView); }

void frmMain::detectionChanged(bool on)
{
    const LineOwner::Enables e = m_line->enables();
    for (QAbstractButton* b : std::as_const(m_paramButtons))
        b->setEnabled(e.params);
    ui->Combt->setEnabled(e.lineSettings);
    ui->StopBit->setEnabled(e.lineSettings);
    ui->Parity->setEnabled(e.lineSettings);
    // The run's own frames are no button's request.
    if (on)
        m_replyWatch->stop();
    SetButtonState();
}
// --- end of detection ---

// --- the module view ---
void frmMain::SetupModuleView()
{
    m_viewHost = std::make_unique<MainWindowHost>(this, *ui);
    ui->cmdModuleView->setEnabled(true);
    connect(ui->cmdModuleView, &QPushButton::clicked, this, &frmMain::openModuleView);
    connect(ui->cmdStation, &QPushButton::clicked, this, &frmMain::openStation);
    // The window's background: the frames and labels pass their context menu up to it.
    auto* action = new QAction(tr("全部通道…"), this);
    action->setObjectName(QStringLiteral("actModuleView"));
    connect(action, &QAction::triggered, this, &frmMain::openModuleView);
    addAction(action);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void frmMain::openModuleView()
{
    if (!m_moduleView) {
        m_moduleView = new ModuleView(m_viewHost.get(), this);
        connect(m_moduleView, &ModuleView::lineHeldChanged, this, &frmMain::viewLineHeld);
    }
    m_moduleView->updateState();
    m_moduleView->show();
    m_moduleView->raise();
    m_moduleView->activateWindow();
}

// --- the production station ---
void frmMain::openStation()
{
    // The nests open their own lines, perhaps the very device this window has open.
    if (oComm->PortOpen() && !m_line->detecting() && !m_line->held()) {
        if (!AskYesNo(tr("产线工位自己打开各工位的串口, 需要先关闭本窗口的串口。现在关闭吗?")))
            return;
        cmdClosePort_Click();
    }
    const LineOwner::Lease lease = m_line->request(LineOwner::Holder::Station);
    if (!lease) {
        ShowMessage(lease.reason);
        return;
    }
    if (!m_station) {
        m_station = new StationWindow(
            [](int number) {
                const PortMap* map = portMap();
                return map ? map->device(number) : QString();
            },
            this);
        connect(m_station, &StationWindow::lineFree, this,
            [this]() { m_line->release(LineOwner::Holder::Station); });
    }
    m_station->show();
    m_station->raise();
    m_station->activateWindow();
}
// --- end of the production station ---

void frmMain::viewLineHeld(bool held)
{
    if (held)
        m_line->request(LineOwner::Holder::ModuleView);
    else
        m_line->release(LineOwner::Holder::ModuleView);
}

void frmMain::leaseChanged(LineOwner::Holder holder, LineOwner::Holder before)
{
    using Holder = LineOwner::Holder;
    // A button's own exchange locks nothing.
    if ((holder == Holder::None || holder == Holder::Exchange)
        && (before == Holder::None || before == Holder::Exchange))
        return;
    const LineOwner::Enables e = m_line->enables();
    for (QAbstractButton* b : std::as_const(m_paramButtons))
        b->setEnabled(e.params);
    // Detection needs the port closed, which the view's jobs do not allow for; it waits too.
    ui->Command1->setEnabled(e.detect);
    ui->cmdClosePort->setEnabled(e.closePort);
    if (m_line->held()) {
        // A reply the window still awaited is the holder's now: no silence report for it.
        m_replyWatch->stop();
        Timer1->stop();
    }
    if (holder == Holder::Station || before == Holder::Station)
        SetButtonState();
}
// --- end of the module view ---
