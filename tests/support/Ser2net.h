#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real serial server for one test: Debian's ser2net, started on 127.0.0.1 at a free port with a
// configuration file written into the build tree, bridging to `device` (a pseudo-terminal with
// the simulated module on its far end). Raw mode, Telnet with RFC 2217 control, or both on two
// ports (two accepters of one device, as a server offers both to its clients). It is stopped
// by its PID when the fixture goes, or earlier by stop() (a server that dies under a client).
class Ser2net {
public:
    enum Mode { Raw, Rfc2217, Both };

    Ser2net(Mode mode, const QString& device, int baud = 9600);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // ser2net holds back what the line sends until the line has been quiet a few characters'
    // time, as a serial server packs its frames; off: each read goes to the network at once.
    // Before start().
    void setCharDelay(bool on) { m_charDelay = on; }

    // Starts the server and waits (at most 5 s) until it listens; false with the reason otherwise.
    bool start(QString* error);
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    // The port of the mode served (of the raw accepter, where both are).
    quint16 port() const { return m_port; }
    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    QString endpoint() const;
    // The endpoint of one accepter (Raw or Rfc2217) of a server started with Both.
    QString endpoint(Mode accepter) const;

    // A loopback TCP port that nothing listens on right now.
    static quint16 freePort();
    // Whether a TCP socket listens on 127.0.0.1:port (read from /proc, without connecting).
    static bool isListening(quint16 port);

private:
    Mode m_mode;
    QString m_device;
    int m_baud;
    bool m_charDelay = true;
    quint16 m_port = 0;
    quint16 m_rfc2217Port = 0; // the second accepter's, where both are served
    QTemporaryDir m_dir;
    QProcess m_process;
};
