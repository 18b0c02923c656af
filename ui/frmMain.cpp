#include "frmMain.h"
#include "ui_frmMain.h"

#include "LineOwner.h"
#include "MainWindowHost.h"
#include "ModuleView.h"
#include "MonitorPane.h"
#include "NetPortsDialog.h"
#include "ParamHandlers.h"
#include "StationWindow.h"
#include "TextFit.h"
#include "detect/StationAddressQuery.h"
#include "detect/cAutoComm.h"
#include "protocol/FrameCodec.h"
#include "protocol/ModuleParams.h"
#include "serial/BaudTable.h"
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
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTextCursor>
#include <QTimer>
#include <QVector>

#include <cmath>
#include <optional>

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

// The remembered list positions live in the group "Config" of the program's own store.
QSettings* openSettings(QObject* parent)
{
    auto* s = new QSettings(QStringLiteral("zk73tool"), QStringLiteral("zk73tool"), parent);
    s->beginGroup(QStringLiteral("Config"));
    return s;
}

// A remembered whole number; nothing for a value that is missing or not a whole number (text,
// fractions, bytes). A whole number too large for int is no position of any list: -1.
std::optional<int> rememberedWhole(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : -1;
}

// A remembered list position when it is one of count entries; nothing otherwise.
std::optional<int> rememberedIndex(const QSettings& settings, const QString& key, int count)
{
    const std::optional<int> n = rememberedWhole(settings, key);
    if (n && *n >= 0 && *n < count)
        return n;
    return std::nullopt;
}

// The serial backend over real devices, when that is the one installed.
QSerialPortSio* serialSio() { return dynamic_cast<QSerialPortSio*>(sioBackend()); }

// The port map of the installed backend, when it has one.
const PortMap* portMap()
{
    const QSerialPortSio* sio = serialSio();
    return sio ? &sio->portMap() : nullptr;
}

// The highest station address a request can carry.
constexpr int MaxStationAddress = int(ParamCommands::AddressHi);
// How long a request may go without a reply applied, beyond the wire time of both frames.
constexpr int ReplyGraceMs = 1000;
// A parse that is due when the grace runs out is waited for, in steps, at most this much longer.
constexpr int ReplyRecheckMs = 100;
constexpr int MaxReplyRechecks = 20;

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
    m_replyDeadline = new QTimer(this);
    m_replyDeadline->setObjectName(QStringLiteral("replyDeadline"));
    m_replyDeadline->setSingleShot(true);
    connect(m_replyDeadline, &QTimer::timeout, this, &frmMain::replyDeadlinePassed);
    m_line = new LineOwner(
        [this] {
            if (!oComm || (!oComm->PortOpen() && !oComm->Opening()))
                return LineOwner::Port::Closed;
            return oComm->PortOpen() ? LineOwner::Port::Open : LineOwner::Port::Opening;
        },
        this);
    connect(m_line, &LineOwner::detectingChanged, this, &frmMain::detectionChanged);
    connect(m_line, &LineOwner::holderChanged, this, &frmMain::leaseChanged);

    ui->setupUi(this);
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
            [this](const QString& t) { ShowMessage(t); } });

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
    delete oAC;
    oAC = nullptr;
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
    NewAutoComm();
    // --- end of detection ---
    ui->StopBit->setCurrentIndex(0);
    ui->Parity->setCurrentIndex(0);
    oComm->InitObject(timerPCComm);

    // The watch looks only at what the map can name: the system's list and the paths of the
    // entries it did not take from that list. What is there now is what the list shows.
    m_watch = new PortWatch(this);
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
    restoreRemembered();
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
    std::unique_ptr<QSettings> settings(openSettings(nullptr));
    const std::optional<int> p = rememberedWhole(*settings, QStringLiteral("ComPort"));
    if (!p && m_fallbackPort > 0) {
        // Nothing remembered: the port the program was started for.
        ui->ComboPort->setCurrentIndex(
            ui->ComboPort->findText(QStringLiteral("COM%1").arg(m_fallbackPort)));
        return;
    }
    // A missing value reads as the first entry; one beyond the list selects nothing.
    const int position = p.value_or(0);
    ui->ComboPort->setCurrentIndex(
        position >= 0 && position < ui->ComboPort->count() ? position : -1);
}

void frmMain::restoreRemembered()
{
    std::unique_ptr<QSettings> settings(openSettings(nullptr));
    // Missing or not a rate of the list: the module's factory rate.
    ui->Combt->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("Baudrate"), ui->Combt->count())
            .value_or(ui->Combt->findText(QStringLiteral("9600"))));
    ui->StopBit->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("StopBit"), ui->StopBit->count()).value_or(0));
    ui->Parity->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("Parity"), ui->Parity->count()).value_or(0));
    if (const auto a
        = rememberedIndex(*settings, QStringLiteral("Slaveaddr"), MaxStationAddress + 1))
        ui->Slaveaddr->setText(QString::number(*a));
    ui->CHx->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("Channel"), ui->CHx->count()).value_or(-1));

    // The address and the channel are kept as they change, whoever changes them.
    connect(ui->Slaveaddr, &QLineEdit::textChanged, this, [](const QString& text) {
        std::unique_ptr<QSettings> s(openSettings(nullptr));
        s->setValue(QStringLiteral("Slaveaddr"), text.trimmed());
    });
    connect(ui->CHx, &QComboBox::currentIndexChanged, this, [](int index) {
        std::unique_ptr<QSettings> s(openSettings(nullptr));
        s->setValue(QStringLiteral("Channel"), QString::number(index));
    });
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
    if (!oComm->PortOpen() && !oComm->Opening() && !m_line->detecting())
        m_watch->start();
    else
        m_watch->stop();
}

void frmMain::devicesChanged(const QList<PortMap::Entry>& listed, bool listChanged)
{
    QSerialPortSio* sio = serialSio();
    if (!sio || oComm->PortOpen() || m_line->detecting())
        return;
    // Entries as (number, device): a number that now names another device is a port that went
    // and one that came.
    auto entries = [&] {
        QList<QPair<int, QString>> list;
        for (int i = 0; i < ui->ComboPort->count(); ++i) {
            const int n = ui->ComboPort->itemText(i).mid(3).toInt();
            list.append({ n, sio->portMap().device(n) });
        }
        return list;
    };
    const QList<QPair<int, QString>> before = entries();
    const int selected = ui->ComboPort->currentIndex();
    const QString selectedDevice = selected >= 0 ? before.value(selected).second : QString();

    // Only a change of the system's list changes the map; a watched path coming or going only
    // changes which of its ports open.
    if (listChanged)
        sio->setPortMap(sio->portMap().relisted(listed));
    QVector<int> ports;
    oComm->GetComPortList(ports);
    fillPortList(ports);
    const QList<QPair<int, QString>> after = entries();
    int keep = -1;
    for (int i = 0; i < after.size() && !selectedDevice.isEmpty(); ++i)
        if (after[i].second == selectedDevice)
            keep = i;
    ui->ComboPort->setCurrentIndex(keep);

    for (const auto& e : before)
        if (!after.contains(e))
            AddMonitor(tr("串口已移除 COM%1").arg(e.first));
    for (const auto& e : after)
        if (!before.contains(e))
            AddMonitor(tr("发现串口 COM%1").arg(e.first));
}

void frmMain::rememberLine()
{
    std::unique_ptr<QSettings> settings(openSettings(nullptr));
    settings->setValue(QStringLiteral("ComPort"), QString::number(ui->ComboPort->currentIndex()));
    settings->setValue(QStringLiteral("Baudrate"), QString::number(ui->Combt->currentIndex()));
    settings->setValue(QStringLiteral("StopBit"), QString::number(ui->StopBit->currentIndex()));
    settings->setValue(QStringLiteral("Parity"), QString::number(ui->Parity->currentIndex()));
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
        rememberLine();
        return;
    }
    SetButtonState();
    if (code == cComm::OpenFailed || code == cComm::BadBaud)
        AddMonitor(openFailure(port, baud, code));

    rememberLine();
    portOpened();
}

void frmMain::portOpened()
{
    if (oComm->PortOpen()) {
        // Values shown were read through another port, from another module perhaps.
        m_params->clearReplied();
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
    // The watch's own rule makes the list again and says which ports came and went.
    devicesChanged(listed, false);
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
    m_replyDeadline->stop();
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
    m_replyDeadline->stop();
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
        startReplyDeadline(frame);
    } else {
        m_line->release(LineOwner::Holder::Exchange);
        ShowMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
    }
}

void frmMain::startReplyDeadline(const QByteArray& frame)
{
    if (m_line->detecting())
        return;
    int baud = BaudTable::rateOf(oComm->BaudIndex());
    if (baud <= 0)
        baud = 9600;
    const int bitsPerByte = oComm->ParityCode() != 0 || oComm->StopBitsCode() != 0 ? 11 : 10;
    // A read answers with its registers, a write with an echo of eight bytes.
    int replyBytes = 8;
    if (frame.size() >= 8 && quint8(frame[1]) == 0x03)
        replyBytes = 5 + 2 * wordValue(quint8(frame[4]), quint8(frame[5]));
    const int wireMs = int(std::ceil((frame.size() + replyBytes) * bitsPerByte * 1000.0 / baud));
    m_bytesSinceRequest = false;
    m_replyRechecks = 0;
    m_replyDeadline->start(wireMs + ReplyGraceMs);
}

void frmMain::replyDeadlinePassed()
{
    if (m_line->detecting())
        return;
    // A reply being gathered or waiting for its parse is given the time to be taken up.
    const bool underway = Timer1->isActive() || (oComm->DataLen() > 0 && !oComm->RxIdle());
    if (underway && m_replyRechecks < MaxReplyRechecks) {
        ++m_replyRechecks;
        m_replyDeadline->start(ReplyRecheckMs);
        return;
    }
    const bool bytesCame = m_bytesSinceRequest || oComm->DataLen() > 0;
    m_line->release(LineOwner::Holder::Exchange);
    AddMonitor(bytesCame ? tr("应答无效") : tr("无应答"));
}

void frmMain::oComm_OnComm()
{
    if (m_replyDeadline->isActive())
        m_bytesSinceRequest = true;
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
    m_replyDeadline->stop();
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
    m_params = new ParamHandlers(this, std::move(hooks));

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
    ui->Frame1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The port list is where one looks for more ports: the same menu there.
    ui->ComboPort->addAction(action);
    ui->ComboPort->addAction(netPorts);
    ui->ComboPort->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void frmMain::NewAutoComm()
{
    delete oAC;
    oAC = new cAutoComm(this);
    connect(oAC, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(oAC, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
    connect(oAC, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
    connect(oAC, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
}

void frmMain::Command1_Click()
{
    // The ways in follow Command1, so this only guards a call made in code.
    if (!ui->Command1->isEnabled() || m_line->detecting() || m_line->held())
        return;
    // The run may find another module on another port: nothing read before stays (the run's
    // own clearing below then happens as before).
    m_params->clearReplied();
    ui->CH1->setText(QStringLiteral(" "));
    ui->just1->setText(QStringLiteral(" "));
    ui->fhGPRSaddr->setText(QStringLiteral(" "));
    ui->bt->setCurrentIndex(0);
    const QByteArray probe = ModuleParams::probeFrame();
    ui->Command1->setEnabled(false);
    setDetecting(true);
    m_found = false;
    PendingCmd = -1;
    NewAutoComm();
    oAC->InitComm(oComm, Timer1, probe);
    oAC->StartAutoDetect();
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    AddMonitor(tr("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    AddMonitor(tr("完成检测: COM-%1, 波特率 = %2, ").arg(CurCommPort).arg(CurBaudrate)
        + (isOK ? tr("通讯正常") : tr("通讯超时")));
}

void frmMain::oAC_RecvData(const QByteArray& outData, bool& isContinue)
{
    AddMonitor(tr("收到: \r\n    ") + GetHEXString(outData));
    isContinue = false;
    m_found = true;
    m_foundPort = oAC->ComPort();
    m_foundBaud = oAC->Baudrate();
    const int port = ui->ComboPort->findText(
        QStringLiteral("COM%1").arg(oAC->ComPort()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (port >= 0)
        ui->ComboPort->setCurrentIndex(port);
    // Rate 0: the line is a raw serial server's own, and the rate shown stays as it was.
    for (int i = 0; i < ui->Combt->count() && oAC->Baudrate() > 0; ++i) {
        bool ok = false;
        if (ui->Combt->itemText(i).trimmed().toInt(&ok) == oAC->Baudrate() && ok) {
            ui->Combt->setCurrentIndex(i);
            break;
        }
    }
}

void frmMain::oAC_AllOK()
{
    AddMonitor(tr("检测完成!"));
    // Still inside the engine's own tick: it goes once AllOK has returned.
    oAC->deleteLater();
    oAC = nullptr;
    // A run that found nothing leaves Timer1 at its 10 ms step; replies are taken up 300 ms
    // after their OnComm again.
    Timer1->setInterval(300);
    if (!m_found) {
        AddMonitor(tr("未找到模块"));
        ui->Command1->setEnabled(true);
        setDetecting(false);
        return;
    }
    // The probe went to station 0; the address the user has to type comes from the module.
    m_addressQuery = new StationAddressQuery(oComm, this);
    connect(m_addressQuery, &StationAddressQuery::finished, this, &frmMain::stationAddressRead);
    m_addressQuery->start(m_foundPort, m_foundBaud);
}

void frmMain::stationAddressRead(int address)
{
    if (address >= 0) {
        ui->Slaveaddr->setText(QString::number(address));
        AddMonitor(tr("站地址 = %1").arg(address));
    } else {
        AddMonitor(tr("站地址: 无应答"));
    }
    // Raised from inside the query's own handlers (or its start).
    m_addressQuery->deleteLater();
    m_addressQuery = nullptr;
    ui->Command1->setEnabled(true);
    setDetecting(false);
}

void frmMain::setDetecting(bool on)
{
    if (on)
        m_line->beginDetection();
    else
        m_line->endDetection();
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
        m_replyDeadline->stop();
    SetButtonState();
}
// --- end of detection ---

// --- the module view ---
void frmMain::SetupModuleView()
{
    m_viewHost = std::make_unique<MainWindowHost>(this);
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
        m_replyDeadline->stop();
        Timer1->stop();
    }
    if (holder == Holder::Station || before == Holder::Station)
        SetButtonState();
}
// --- end of the module view ---
