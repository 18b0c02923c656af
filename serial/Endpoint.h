#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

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

    // What is wrong with a text that is no endpoint. `subject` is the part it is about (a scheme,
    // a host, a port), shortened: a long text is never quoted whole.
    struct Problem {
        enum Code {
            None,
            Empty,
            ControlCharacter,
            Blank,
            UnknownScheme,
            NoHost,
            UserName,
            Path,
            UnclosedBracket,
            NotIpv6,
            AfterAddress,
            BareIpv6,
            NotIpv4,
            NotHostName,
            NoPort,
            PortNotNumber,
            PortOutOfRange,
            ComNumber,
            NoScheme,
            NotEndpoint,
        };
        Code code = None;
        QString subject;
    };

    // Parses `text` exactly as written (no trimming). On failure answers an Invalid endpoint and,
    // when `error` is given, says in English what is wrong in the text (zk73ctl's words), and
    // when `problem` is given, what it is.
    static Endpoint parse(
        const QString& text, QString* error = nullptr, Problem* problem = nullptr);

    // The problem in English, as parse() words it, and in the window's language.
    static QString englishText(const Problem& problem);
    static QString windowText(const Problem& problem);

    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind != Invalid; }
    bool isNetwork() const { return m_kind == Tcp || m_kind == Rfc2217 || m_kind == ModbusTcp; }

    int comNumber() const { return m_com; } // ComPort: 1..100
    QString device() const { return m_device; } // Device: the path
    QString host() const { return m_host; } // network: name or address, without brackets
    quint16 port() const { return m_port; } // network: 1..65535

    // The endpoint in its canonical form ("COM3", "/dev/ttyUSB0", "rfc2217://[::1]:2217").
    QString toString() const;

    // What a link opens for `text`: an absolute device path as given, a network endpoint in its
    // canonical form, a COM number through `comDevice`. Empty when there is none; then *why holds
    // the parser's reason, or is empty when the COM number names no device.
    static QString linkTarget(
        const QString& text, const std::function<QString(int)>& comDevice, QString* why);

    // Any text as it may be shown on one line: control characters as \xNN.
    static QString displayText(const QString& text);
    // As displayText(), cut in the middle to at most MaxQuoted characters: how a message quotes
    // what was typed.
    static QString shortened(const QString& text);
    static constexpr int MaxQuoted = 40;

    static constexpr int MaxComNumber = 100;

private:
    static Endpoint parseInto(const QString& text, Problem* problem);

    Kind m_kind = Invalid;
    int m_com = 0;
    QString m_device;
    QString m_host;
    quint16 m_port = 0;
};
