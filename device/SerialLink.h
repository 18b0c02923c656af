#pragma once

#include "device/RtuLink.h"
#include "serial/LineDevice.h"

#include <QString>

#include <memory>

// Modbus RTU on a serial device, opened by LineFactory: only terminals are opened, the device is
// locked while open (a second name for it is refused as in use), a port another program holds is
// told apart from one the user may not open. A pseudo-terminal takes no parity: it is opened
// without, and its line has none.
class SerialLink : public RtuLink {
    Q_OBJECT
public:
    // device: a path or a system name; empty when nothing is there to open.
    SerialLink(const QString& device, const LineFormat& line, QObject* parent = nullptr);
    ~SerialLink() override;

    QString deviceName() const { return m_serialName; }
    bool isPseudoTerminal() const { return m_pty; }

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
    // The request goes out now, not on the event loop's next pass.
    void pushOut() override
    {
        if (m_serial)
            m_serial->pushOut();
    }
    // A real port sends at its rate; a pseudo-terminal passes bytes at once.
    bool pacesLine() const override { return !m_pty; }

private:
    QString m_serialName;
    bool m_pty = false;
    bool m_lineTaken = true;
    std::unique_ptr<LineDevice> m_serial;
};
