#pragma once

#include <QObject>
#include <functional>

class LineOwner;
class QTimer;
class StationAddressQuery;
class cAutoComm;
class cComm;

namespace Ui {
class frmMain;
}

// The window's side of a detection run: its start from the window's fields, its progress in the
// monitor pane, the port and rate it found selected on the panel, the found module's station
// address typed into Slaveaddr, and Command1 enabled again at its end. The run owns the line
// (LineOwner's detection) from its start until the address has been read.
class DetectionRun : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<cComm*()> comm; // the window's serial port object
        std::function<void(const QString&)> log; // a monitor entry
        std::function<void()> clearReplied; // drops the values replies put into the fields
        std::function<void(int)> setPending; // the window's PendingCmd
    };

    // ui: the window's widgets; replyTimer: the window's reply timer, lent to the run as its step
    // timer. All outlive the run.
    DetectionRun(
        Ui::frmMain& ui, LineOwner* line, QTimer* replyTimer, Hooks hooks, QObject* parent);
    // Drops the engine (never from inside its own events).
    ~DetectionRun() override;

    // Starts a run, unless Command1 is disabled or the line is taken.
    void start();
    // Drops the engine there is and makes a new one.
    void NewAutoComm();

private:
    // Connected directly: the handler answers through isContinue.
    void oAC_RecvData(const QByteArray& outData, bool& isContinue);
    void oAC_StartDetect(int CurCommPort, int CurBaudrate);
    void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void oAC_AllOK();
    void stationAddressRead(int address);
    void setDetecting(bool on);

    Ui::frmMain& ui;
    LineOwner* m_line;
    QTimer* m_replyTimer;
    Hooks m_hooks;
    bool m_found = false; // the current run had a reply
    int m_foundPort = 0;
    int m_foundBaud = 0;
    StationAddressQuery* m_addressQuery = nullptr;
    // The detection engine: made at load and anew for each run, dropped when a run ends.
    cAutoComm* oAC = nullptr;
};
