#pragma once

#include "DeviceLock.h"
#include "LineSettings.h"

#include <QIODevice>
#include <QString>

// Why a line did not open, or went away: what kind of refusal, in the window's words (the
// monitor pane) and in zk73ctl's.
struct LineError {
    enum Kind {
        None,
        NoDevice, // nothing has this name
        NotATerminal, // a file, a directory, a FIFO, /dev/null: never opened
        InUse, // another descriptor holds the device, here or in another program
        PermissionDenied, // the user may not open it
        Refused, // the system refused for another reason
        Network, // a serial server could not be reached, or refused the line
        Gone, // the line went away while open
    };
    Kind kind = None;
    QString windowText;
    QString englishText;

    // The rules by which a serial device's refusals are told apart and worded.
    static LineError inUse(const DeviceLock::Holder& holder);
    static LineError notATerminal();
    static LineError refused(Kind kind, const QString& systemText);
    // The window's words for a device that could not be opened (plain, or for want of
    // permission: the dialout advice).
    static QString cannotOpenText(bool permissionDenied = false);
};

// An open line to a module, as a sequential device: a serial port, or a serial server's
// connection (raw or RFC 2217). Made by LineFactory. A serial device is open or failed at once;
// a network one is Opening until it ends in opened() or openFailed(). A line that goes away
// while open says lost() once: what came before is still read, then it carries nothing more.
// A receiver must not delete the device from within one of its signals (deleteLater() is fine).
class LineDevice : public QIODevice {
    Q_OBJECT
public:
    enum State { Opening, Open, Failed, Lost };

    State state() const { return m_state; }
    // After Failed or Lost.
    const LineError& error() const { return m_error; }

    bool isSequential() const override { return true; }

    // Sets rate, data bits, parity and stop bits; false when the line would not take them. Where
    // the line is the far end's own (a raw serial server) they are only kept.
    virtual bool setLine(const LineSettings& line) = 0;
    LineSettings line() const { return m_line; }
    // flow: 0 none, 1 hardware, 2 XON/XOFF.
    virtual bool setFlowControl(int flow) = 0;
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    // The rate the line runs at, as far as it can tell (the one asked, where it cannot).
    virtual qint32 baud() const { return m_line.baud; }

    // Whether setLine() reaches the line: false when its settings are the far end's own.
    virtual bool setsLine() const { return true; }
    // Whether the far end has confirmed the line last set (always, where nothing is confirmed).
    virtual bool lineSettled() const { return true; }
    // Whether the device is a pseudo-terminal (it holds eight data bits and no parity, and has
    // no modem lines).
    virtual bool isPseudoTerminal() const { return false; }
    // Whether the line carries bytes at its rate, so that nothing can come back before a
    // request's last byte has left.
    virtual bool pacesLine() const { return false; }
    // Drops what was received and not read, down to what the system holds.
    virtual void clearInput() { }
    // Hands what was written to the system now, where the device would otherwise write it from
    // the event loop.
    virtual void pushOut() { }

Q_SIGNALS:
    void opened();
    void openFailed();
    void lost();
    // A serial server closed the connection at once, as one whose port is still busy does; the
    // open goes on trying (said once per open).
    void retrying();
    // The far end confirmed the settings after a setLine() while open, as asked or not:
    // lineSettled() tells which.
    void lineConfirmed();

protected:
    using QIODevice::QIODevice;
    void setState(State state) { m_state = state; }
    void setError(const LineError& error) { m_error = error; }
    void keepLine(const LineSettings& line) { m_line = line; }

private:
    State m_state = Opening;
    LineError m_error;
    LineSettings m_line;
};
