#pragma once

#include "LineOwner.h"
#include "serial/PortMap.h"

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

class MonitorPane;
class QAbstractButton;
class QTimer;
class PortWatch;
class cComm;

namespace Ui {
class frmMain;
}

// The tool's one working window: the port panel, the parameter frames, the monitor pane and the
// request/reply cycle with the module. Everything it does happens in its event handlers on the
// user-interface thread.
class frmMain : public QWidget {
    Q_OBJECT
public:
    // fallbackPort: the port selected when none is remembered (the simulated module's), 0 for
    // none.
    explicit frmMain(QWidget* parent = nullptr, int fallbackPort = 0);
    // Closes the port, then drops the detection engine and the serial port object.
    ~frmMain() override;

    // Receives every message box instead of showing it (tests); an empty function shows them
    // again. Shared by all windows, so that the boxes of the load are caught too.
    using MessageRecorder = std::function<void(const QString& title, const QString& text)>;
    static void setMessageRecorder(MessageRecorder recorder);
    // Answers every Yes/No question instead of asking (tests); an empty function asks again.
    using QuestionAnswerer = std::function<bool(const QString& title, const QString& text)>;
    static void setQuestionAnswerer(QuestionAnswerer answerer);

    // The one way this window shows a message box. An empty title is the application title.
    void ShowMessage(const QString& text, const QString& title = QString(),
        QMessageBox::Icon icon = QMessageBox::NoIcon);
    // Asks a Yes/No question, No being the default; whether Yes was chosen.
    bool AskYesNo(const QString& text);

    // Appends text and CR LF to the monitor pane and scrolls to it.
    void AddMonitor(const QString& text);
    // The monitor pane's text with every line break as CR LF.
    QString monitorText() const;

    // The port panel follows oComm->PortOpen().
    void SetButtonState();
    // Whether a detection run (with the read of the found module's station address) owns the
    // port; the panel's buttons, the line settings and the parameter buttons then do nothing.
    bool detecting() const;
    // The module view holds the window's line for one of its jobs; the parameter buttons and
    // detection wait meanwhile.
    bool viewHoldsLine() const;
    // Who has the window's line; a window that wants it asks here.
    class LineOwner* lineOwner() const { return m_line; }
    // Opens the module view, or raises it.
    void openModuleView();
    class ModuleView* moduleView() const { return m_moduleView; }
    // Opens the production station (the line lent to it), or raises it.
    void openStation();
    class StationWindow* stationWindow() const { return m_station; }
    // The port watch; it looks only while the port is closed and no run is going.
    PortWatch* portWatch() const { return m_watch; }
    // The monitor pane's own menu entries: saving its text, explaining the replies.
    MonitorPane* monitorPane() const { return m_pane; }
    // The line's health to the module the window's own requests go to (the parameter buttons),
    // since the port was opened or the requests went to another station address.
    class LineHealth* lineHealth() const { return m_health; }

    // Sends the request whose frame text, without CRC, is text.
    void SendCmdText(const QString& text);
    // Takes up the gathered reply.
    void ParseReply();

    // The window's serial port object; owned, alive as long as the window.
    cComm* oComm = nullptr;
    // The reply timer (300 ms, stopped at start), lent to a detection run as its step timer.
    QTimer* Timer1 = nullptr;
    // The serial port object's polling timer.
    QTimer* timerPCComm = nullptr;
    // When true the request/reply cycle writes its monitor entries.
    bool AllowMonitor = false;
    // The code of the reply awaited: -1 during a detection run, 0 when nothing is to be applied.
    int PendingCmd = 0;
    // The bytes of the reply last taken from oComm.
    QByteArray RxData;

Q_SIGNALS:
    // Raised after each monitor entry, with the entry's text (without the line break).
    void monitorEntryAdded(const QString& text);

private:
    void Form_Load();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();
    void oComm_OnComm();
    void oComm_OnLost();
    // A port on the network has connected (0) or failed to (1) after the open click.
    void oComm_OpenDone(int result);
    // The open went through: the line settings stay as they are while the port is open.
    void portOpened();
    // The network ports dialog changed the Ports group: the map and the list are made again.
    void netPortsChanged();
    void Timer1_Timer();
    void applyFonts();
    void listPorts();
    // One entry with its tool tip for each port number; the selection is the caller's.
    void fillPortList(const QVector<int>& ports);
    // The port watch saw devices come or go: the port list is made again by load's rule.
    void devicesChanged(const QList<PortMap::Entry>& listed, bool listChanged);
    // The relist's probe is done: the list is made again, and the ports that came and went are
    // named.
    void portsProbed(const QVector<int>& ports);
    QList<QPair<int, QString>> listedEntries() const;
    // Starts the port watch when the port is closed and no run is going, stops it otherwise.
    void updateWatch();
    // Why the port would not open, as the pane shows it.
    QString openFailure(int port, int baud, int code) const;

    // Puts a checked reply into the field that code names.
    void ApplyReply(int code, const QByteArray& reply);

    std::unique_ptr<Ui::frmMain> ui;

    // --- parameter frames ---
    // One per parameter button; each runs its row of the command table.
    void Command8_Click();
    void Command2_Click();
    void Command9_Click();
    void B_read_Click();
    void Command11_Click();
    void Command27_Click();
    void Command15_Click();
    void Command25_Click();
    void Command20_Click();
    void Command7_Click();
    void Command58_Click();
    void Command65_Click();
    void Command57_Click();
    void Command3_Click();
    void Command10_Click();
    void B_set_Click();
    void Command26_Click();
    void Command16_Click();
    void Command21_Click();
    void Command6_Click();
    void Command64_Click();
    void Command60_Click();
    void Command59_Click();
    void Command83_Click();
    void Command12_Click();
    void Command17_Click();
    void Command13_Click();
    void Command14_Click();
    void connectParameterFrames();
    // Runs a parameter button's command, unless a detection run owns the port.
    void runCommand(int id);
    // Whether a setting the PC cannot follow is to be sent all the same.
    bool confirmUnfollowable();
    // After a reply's monitor entry: the entry naming an exception reply's code.
    void ReplyLogged(const QByteArray& reply);

    // The parameter frames' widgets as the command table sees them; a child of the window.
    class ParamHandlers* m_params = nullptr;
    QList<QAbstractButton*> m_paramButtons;
    // --- end of parameter frames ---

    PortWatch* m_watch = nullptr;
    // Finds which ports open for a relist without holding up the window.
    class PortListProbe* m_probe = nullptr;
    // A relist not yet shown: the list as it was (number, device), and the selected device.
    bool m_relistOwed = false;
    QList<QPair<int, QString>> m_listedBefore;
    QString m_selectedBefore;
    MonitorPane* m_pane = nullptr;
    int m_fallbackPort = 0;
    int m_openingPort = 0; // the port whose open click is still connecting
    // The silence after a request: no reply applied in time is reported.
    class ReplyWatch* m_replyWatch = nullptr;
    class LineHealth* m_health = nullptr;
    int m_healthStation = -1;
    // What the window stores and restores at start.
    class RememberedSettings* m_remembered = nullptr;

    // --- detection ---
    void SetupDetection();
    void Command1_Click();
    // "总线巡检…" and "总线监听" in the port panel's menu.
    void addBusActions();
    void detectionChanged(bool on);
    // The run's window side: its start, progress and result; the engine is its own.
    class DetectionRun* m_detection = nullptr;

    class LineOwner* m_line = nullptr;

    // --- the module view ---
    void SetupModuleView();
    void viewLineHeld(bool held);
    void leaseChanged(LineOwner::Holder holder, LineOwner::Holder before);
    std::unique_ptr<class MainWindowHost> m_viewHost;
    class ModuleView* m_moduleView = nullptr;
    class StationWindow* m_station = nullptr;
    // --- end of detection ---
};
