#pragma once

#include <QString>
#include <QtGlobal>

// Where a module is reached: a port number (COMn, through PortMap), a device path, or a network
// endpoint SCHEME://HOST:PORT. HOST is a name, an IPv4 address or an IPv6 address in brackets.
//   tcp://        a serial server in raw mode: bytes pass unchanged, the line is the server's
//   rfc2217://    a serial server with Telnet COM-port control: the line is set remotely
//   modbus-tcp:// a Modbus TCP gateway (MBAP header, unit id = station address)
// The one parser of endpoint texts: port map entries, command-line options and dialogs use it.
class Endpoint {
public:
    enum Kind { Invalid, ComPort, Device, Tcp, Rfc2217, ModbusTcp };

    Endpoint() = default;

    // Parses `text` exactly as written (no trimming). On failure answers an Invalid endpoint and,
    // when `error` is given, says what is wrong in the text.
    static Endpoint parse(const QString& text, QString* error = nullptr);

    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind != Invalid; }
    bool isNetwork() const { return m_kind == Tcp || m_kind == Rfc2217 || m_kind == ModbusTcp; }

    int comNumber() const { return m_com; } // ComPort: 1..100
    QString device() const { return m_device; } // Device: the path
    QString host() const { return m_host; } // network: name or address, without brackets
    quint16 port() const { return m_port; } // network: 1..65535

    // The endpoint in its canonical form ("COM3", "/dev/ttyUSB0", "rfc2217://[::1]:2217").
    QString toString() const;

    // Any text as it may be shown on one line: control characters as \xNN.
    static QString displayText(const QString& text);

    static constexpr int MaxComNumber = 100;

private:
    Kind m_kind = Invalid;
    int m_com = 0;
    QString m_device;
    QString m_host;
    quint16 m_port = 0;
};
