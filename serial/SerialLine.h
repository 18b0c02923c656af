#pragma once

#include "DeviceLock.h"
#include "LineDevice.h"

#include <QByteArray>
#include <QSerialPort>

// A serial device as a line, through QSerialPort. Only terminals are opened (TerminalDevice),
// and the device itself is locked while open (DeviceLock): another name for it, here or in
// another program, is refused as in use. A pseudo-terminal holds eight data bits and no parity
// whatever it is told and has no modem lines: those settings are accepted without being applied.
// A device that goes away (adapter unplugged, far end closed) is closed at once, as a dead
// descriptor left open keeps the event loop spinning.
class SerialLine : public LineDevice {
    Q_OBJECT
public:
    // Opens `device` at `line`; state() says whether it did.
    SerialLine(const QString& device, const LineSettings& line, QObject* parent = nullptr);
    ~SerialLine() override;

    // The line a pseudo-terminal holds for the one asked: eight data bits, no parity.
    static LineSettings held(const LineSettings& line, bool pseudoTerminal);

    bool setLine(const LineSettings& line) override;
    bool setFlowControl(int flow) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    qint32 baud() const override;
    bool isPseudoTerminal() const override { return m_pty; }
    bool pacesLine() const override { return !m_pty; }
    void clearInput() override;
    // QSerialPort writes from the event loop.
    void pushOut() override { m_serial.flush(); }

    qint64 bytesAvailable() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void openDevice(const QString& device, const LineSettings& line);
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_serial;
    DeviceLock m_lock;
    QByteArray m_pending; // what came before the device went away
    bool m_pty = false;
};
