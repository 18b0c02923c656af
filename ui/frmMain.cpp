#include "frmMain.h"
#include "ui_frmMain.h"

#include "ParamHandlers.h"
#include "detect/cAutoComm.h"
#include "protocol/FrameCodec.h"
#include "protocol/ModuleParams.h"
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTextCursor>
#include <QTimer>
#include <QVector>

namespace {

frmMain::MessageRecorder& messageRecorder()
{
    static frmMain::MessageRecorder recorder;
    return recorder;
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

// A remembered position: a value that is not a whole number counts as missing (0); a whole
// number too large for int cannot be a list position and becomes -1.
int rememberedPosition(const QSettings& settings, const QString& key)
{
    const QString text = settings.value(key).toString().trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : -1;
}

// The port map of the installed backend, when it has one.
const PortMap* portMap()
{
    const auto* sio = dynamic_cast<const QSerialPortSio*>(sioBackend());
    return sio ? &sio->portMap() : nullptr;
}

} // namespace

frmMain::frmMain(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frmMain>())
{
    // The reply timer's tick handler is connected before anyone else's: a detection run connects
    // its own later, so the run's restart of the timer comes after this handler's stop.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    timerPCComm = new QTimer(this);
    timerPCComm->setObjectName(QStringLiteral("timerPCComm"));

    ui->setupUi(this);
    setWindowTitle(QStringLiteral("ZK73K/P 热电偶型 调试软件 ")
        + QStringLiteral(ZK73_MAKER_URL).toUpper() + QStringLiteral(" V1.0"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(645, 600);
    applyFonts();
    // Buttons that sit on the edge of a neighbouring control are drawn over it, not under it.
    ui->Command12->raise();
    ui->Command23->raise();
    ui->Array_type_CH1->setCurrentIndex(-1);
    ui->Array_type_CH1->setEditText(QStringLiteral("请选择"));
    ui->txtMonitor->setPlainText(QStringLiteral("本软件不支持43000波特率\r\n"));

    connect(ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);

    // --- parameter frames ---
    connectParameterFrames();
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
    // --- detection ---
    NewAutoComm();
    // --- end of detection ---
    ui->StopBit->setCurrentIndex(0);
    ui->Parity->setCurrentIndex(0);
    oComm->InitObject(timerPCComm);
    SetButtonState();
    listPorts();

    std::unique_ptr<QSettings> settings(openSettings(nullptr));
    const int b = rememberedPosition(*settings, QStringLiteral("Baudrate"));
    // A remembered rate that is not in the list falls back to 9600.
    ui->Combt->setCurrentIndex(
        b >= 0 && b < ui->Combt->count() ? b : ui->Combt->findText(QStringLiteral("9600")));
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
            AddMonitor(QStringLiteral("COM%1 (%2): %3")
                           .arg(n)
                           .arg(PortMap::displayName(map->device(n)), why));
    }

    if (ports.isEmpty()) {
        ShowMessage(
            QStringLiteral("未发现串口!"), QStringLiteral("警告"), QMessageBox::Information);
        return;
    }
    ui->ComboPort->clear();
    for (int n : ports) {
        ui->ComboPort->addItem(QStringLiteral("COM%1").arg(n));
        if (map)
            ui->ComboPort->setItemData(
                ui->ComboPort->count() - 1, map->toolTip(n), Qt::ToolTipRole);
    }
    std::unique_ptr<QSettings> settings(openSettings(nullptr));
    const int p = rememberedPosition(*settings, QStringLiteral("ComPort"));
    ui->ComboPort->setCurrentIndex(p >= 0 && p < ui->ComboPort->count() ? p : -1);
}

void frmMain::SetButtonState()
{
    const bool open = oComm->PortOpen();
    ui->ComboPort->setEnabled(!open);
    ui->cmdOpenPort->setEnabled(!open);
    ui->cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click()
{
    if (ui->ComboPort->currentIndex() < 0 || ui->Combt->currentIndex() < 0)
        return;
    const int port = ui->ComboPort->currentText().mid(3).toInt();
    const int baud = ui->Combt->currentText().toInt();
    oComm->OpenComm(port, baud, ui->StopBit->currentIndex(), ui->Parity->currentIndex());
    SetButtonState();

    std::unique_ptr<QSettings> settings(openSettings(nullptr));
    settings->setValue(QStringLiteral("ComPort"), QString::number(ui->ComboPort->currentIndex()));
    settings->setValue(QStringLiteral("Baudrate"), QString::number(ui->Combt->currentIndex()));

    if (oComm->PortOpen()) {
        ui->Command1->setEnabled(false);
        ui->Combt->setEnabled(false);
        ui->StopBit->setEnabled(false);
        ui->Parity->setEnabled(false);
    }
}

void frmMain::cmdClosePort_Click()
{
    oComm->CloseComm();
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
    if (PendingCmd == -1 && oAC)
        return;
    SetButtonState();
    ui->Command1->setEnabled(true);
    ui->Combt->setEnabled(true);
    ui->StopBit->setEnabled(true);
    ui->Parity->setEnabled(true);
    AddMonitor(QStringLiteral("串口已断开"));
}

void frmMain::Command23_Click() { ui->txtMonitor->setPlainText(QStringLiteral(" ")); }

void frmMain::AddMonitor(const QString& text)
{
    QPlainTextEdit* pane = ui->txtMonitor;
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QStringLiteral("\r\n"));
    pane->setTextCursor(cursor);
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
        if (AllowMonitor)
            AddMonitor(QStringLiteral("发送: \r\n") + GetHEXString(frame));
    } else {
        ShowMessage(QStringLiteral("串口未打开!"), QString(), QMessageBox::Information);
    }
}

void frmMain::oComm_OnComm()
{
    if (PendingCmd == -1)
        return;
    // Restarted on every OnComm: the reply is taken up 300 ms after the latest one.
    Timer1->stop();
    Timer1->start();
}

void frmMain::Timer1_Timer()
{
    Timer1->stop();
    if (PendingCmd != -1)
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
    ApplyReply(PendingCmd, RxData);
    if (AllowMonitor)
        AddMonitor(QStringLiteral("接收: \r\n") + GetHEXString(RxData));
    ReplyLogged(RxData);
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
    }
}

void frmMain::Command8_Click() { m_params->runCommand(ParamCommands::Cmd::Command8); }
void frmMain::Command2_Click() { m_params->runCommand(ParamCommands::Cmd::Command2); }
void frmMain::Command9_Click() { m_params->runCommand(ParamCommands::Cmd::Command9); }
void frmMain::B_read_Click() { m_params->runCommand(ParamCommands::Cmd::B_read); }
void frmMain::Command11_Click() { m_params->runCommand(ParamCommands::Cmd::Command11); }
void frmMain::Command27_Click() { m_params->runCommand(ParamCommands::Cmd::Command27); }
void frmMain::Command15_Click() { m_params->runCommand(ParamCommands::Cmd::Command15); }
void frmMain::Command25_Click() { m_params->runCommand(ParamCommands::Cmd::Command25); }
void frmMain::Command20_Click() { m_params->runCommand(ParamCommands::Cmd::Command20); }
void frmMain::Command7_Click() { m_params->runCommand(ParamCommands::Cmd::Command7); }
void frmMain::Command58_Click() { m_params->runCommand(ParamCommands::Cmd::Command58); }
void frmMain::Command65_Click() { m_params->runCommand(ParamCommands::Cmd::Command65); }
void frmMain::Command57_Click() { m_params->runCommand(ParamCommands::Cmd::Command57); }
void frmMain::Command3_Click() { m_params->runCommand(ParamCommands::Cmd::Command3); }
void frmMain::Command10_Click() { m_params->runCommand(ParamCommands::Cmd::Command10); }
void frmMain::B_set_Click() { m_params->runCommand(ParamCommands::Cmd::B_set); }
void frmMain::Command26_Click() { m_params->runCommand(ParamCommands::Cmd::Command26); }
void frmMain::Command16_Click() { m_params->runCommand(ParamCommands::Cmd::Command16); }
void frmMain::Command21_Click() { m_params->runCommand(ParamCommands::Cmd::Command21); }
void frmMain::Command6_Click() { m_params->runCommand(ParamCommands::Cmd::Command6); }
void frmMain::Command64_Click() { m_params->runCommand(ParamCommands::Cmd::Command64); }
void frmMain::Command60_Click() { m_params->runCommand(ParamCommands::Cmd::Command60); }
void frmMain::Command59_Click() { m_params->runCommand(ParamCommands::Cmd::Command59); }
void frmMain::Command83_Click() { m_params->runCommand(ParamCommands::Cmd::Command83); }
void frmMain::Command12_Click() { m_params->runCommand(ParamCommands::Cmd::Command12); }
void frmMain::Command17_Click() { m_params->runCommand(ParamCommands::Cmd::Command17); }
void frmMain::Command13_Click() { m_params->runCommand(ParamCommands::Cmd::Command13); }
void frmMain::Command14_Click() { m_params->runCommand(ParamCommands::Cmd::Command14); }
// --- end of parameter frames ---

// --- detection ---
namespace {

// Keeps an action enabled exactly when a widget is, whoever enables or disables the widget.
class EnabledMirror : public QObject {
public:
    EnabledMirror(QWidget* source, QAction* target)
        : QObject(target)
        , m_source(source)
        , m_target(target)
    {
        m_target->setEnabled(m_source->isEnabled());
        m_source->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_source && event->type() == QEvent::EnabledChange)
            m_target->setEnabled(m_source->isEnabled());
        return false;
    }

private:
    QWidget* m_source;
    QAction* m_target;
};

} // namespace

void frmMain::SetupDetection()
{
    connect(ui->Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    // Command1 stays hidden; the port panel's context menu is the way in.
    auto* action = new QAction(QStringLiteral("自动查找"), ui->Frame1);
    action->setObjectName(QStringLiteral("actAutoDetect"));
    new EnabledMirror(ui->Command1, action);
    connect(action, &QAction::triggered, this, &frmMain::Command1_Click);
    ui->Frame1->addAction(action);
    ui->Frame1->setContextMenuPolicy(Qt::ActionsContextMenu);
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
    // The context menu entry follows Command1, so this only guards a call made in code.
    if (!ui->Command1->isEnabled())
        return;
    ui->CH1->setText(QStringLiteral(" "));
    ui->just1->setText(QStringLiteral(" "));
    ui->fhGPRSaddr->setText(QStringLiteral(" "));
    ui->bt->setCurrentIndex(0);
    const QByteArray probe = ModuleParams::probeFrame();
    ui->Command1->setEnabled(false);
    PendingCmd = -1;
    NewAutoComm();
    oAC->InitComm(oComm, Timer1, probe);
    oAC->StartAutoDetect();
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    AddMonitor(QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    AddMonitor(QStringLiteral("完成检测: COM-%1, 波特率 = %2, ").arg(CurCommPort).arg(CurBaudrate)
        + (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

void frmMain::oAC_RecvData(const QByteArray& outData, bool& isContinue)
{
    AddMonitor(QStringLiteral("收到: \r\n    ") + GetHEXString(outData));
    isContinue = false;
    const int port = ui->ComboPort->findText(
        QStringLiteral("COM%1").arg(oAC->ComPort()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (port >= 0)
        ui->ComboPort->setCurrentIndex(port);
    for (int i = 0; i < ui->Combt->count(); ++i) {
        bool ok = false;
        if (ui->Combt->itemText(i).trimmed().toInt(&ok) == oAC->Baudrate() && ok) {
            ui->Combt->setCurrentIndex(i);
            break;
        }
    }
}

void frmMain::oAC_AllOK()
{
    AddMonitor(QStringLiteral("检测完成!"));
    // Still inside the engine's own tick: it goes once AllOK has returned.
    oAC->deleteLater();
    oAC = nullptr;
    // A run that found nothing leaves Timer1 at its 10 ms step; replies are taken up 300 ms
    // after their OnComm again.
    Timer1->setInterval(300);
    ui->Command1->setEnabled(true);
}
// --- end of detection ---
