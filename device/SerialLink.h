#pragma once

#include "device/RtuLink.h"
#include "serial/DeviceLock.h"

#include <QSerialPort>
#include <QString>

// Modbus RTU on a serial device through QSerialPort. Only terminals are opened (see
// TerminalDevice); a port another program holds is told apart from one the user may not open.
// The device itself is locked while open (DeviceLock): a second name for it is refused as in use.
// A pseudo-terminal takes no parity: it is opened without, and its line has none.
class SerialLink : public RtuLink {
    Q_OBJECT
public:
    // device: a path or a system name; empty when nothing is there to open.
    SerialLink(const QString& device, const LineFormat& line, QObject* parent = nullptr);
    ~SerialLink() override;

    QString deviceName() const { return m_deviceName; }
    bool isPseudoTerminal() const { return m_pty; }
    static bool isPseudoTerminal(const QString& device);

    // Applies the format to the open port at once (a scan moves through rates without reopening).
    void setLine(const LineFormat& line) override;
    // Whether the port took the last format set (an adapter may refuse a rate).
    bool lineTaken() const override { return m_lineTaken; }
    // The format a pseudo-terminal can hold for the one asked: no parity.
    LineFormat effective(const LineFormat& line) const override;

    void open() override;
    void close() override;

protected:
    void discardInput() override;
    // QSerialPort writes from the event loop; the request goes out now instead.
    void pushOut() override { m_port.flush(); }
    // A real port sends at its rate; a pseudo-terminal passes bytes at once.
    bool pacesLine() const override { return !m_pty; }

private:
    LinkOpenError openPort();
    bool applyLine();

    QString m_deviceName;
    bool m_pty = false;
    bool m_lineTaken = true;
    QSerialPort m_port;
    DeviceLock m_lock;
};
