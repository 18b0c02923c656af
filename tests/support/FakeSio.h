#pragma once

#include "serial/SioBackend.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>

#include <functional>

// A scripted sio backend that records every call. It installs itself when made and puts back the
// backend it replaced when dropped. Ports in `openable` open; bytes reach reads from pushRead()
// and from the responder, which answers each write. Closing a port drops its unread bytes, as a
// real device's buffer goes with the close; bytes pushed while a port is closed wait for reads.
class FakeSio : public SioBackend {
public:
    struct Call {
        QByteArray name; // "open", "close", "ioctl", "flowctrl", "DTR", "RTS", "getbaud",
                         // "GetWriteTimeouts", "SetWriteTimeouts", "write", "read"
        int port;
        long a = 0; // ioctl: baud index; flowctrl/DTR/RTS: mode; SetWriteTimeouts: ms;
                    // write/read: len; getbaud/GetWriteTimeouts: the value answered
        long b = 0; // ioctl: mode; every call: its answer (for getbaud the same as a)
        QByteArray data; // write: bytes written; read: bytes delivered
    };

    FakeSio();
    ~FakeSio() override;
    FakeSio(const FakeSio&) = delete;
    FakeSio& operator=(const FakeSio&) = delete;

    QList<Call> calls; // every sio call in order
    QSet<int> openable; // ports whose open answers 0 (others SIO_OPENFAIL)
    // Called on every write to an open port; the bytes it answers are delivered by later reads.
    std::function<QByteArray(int port, long baud, const QByteArray& written)> responder;
    // Calls by name that answer this code instead of succeeding ("ioctl" -> SIO_BADPARM).
    QMap<QByteArray, int> failing;
    // What getbaud answers for a port instead of the rate of its last ioctl.
    QMap<int, long> reportedBaud;
    // Most bytes one read hands over (0: as many as asked for).
    int readChunk = 0;
    // The write timeout a port has when it opens.
    unsigned long defaultWriteTimeout = 1000;

    void pushRead(int port, const QByteArray& bytes); // bytes for the next reads
    void loseDevice(int port); // next read answers SIO_LOST, port closed
    bool isOpen(int port) const;
    long baudOf(int port) const; // rate set by the last ioctl (0 before any)
    unsigned long writeTimeoutOf(int port) const;
    QList<Call> callsNamed(const QByteArray& name) const;
    QByteArray written(int port) const; // every byte written to the port, in order

    int open(int port) override;
    int close(int port) override;
    int ioctl(int port, int baudIndex, int mode) override;
    int flowctrl(int port, int mode) override;
    int dtr(int port, int state) override;
    int rts(int port, int state) override;
    long getbaud(int port) override;
    int getWriteTimeouts(int port, unsigned long* ms) override;
    int setWriteTimeouts(int port, unsigned long ms) override;
    int write(int port, const char* buf, int len) override;
    int read(int port, char* buf, int len) override;
    QString lastOpenError(int port) const override;

private:
    int record(const QByteArray& name, int port, long a, long b, const QByteArray& data = {});
    int failure(const QByteArray& name) const { return failing.value(name, 0); }

    SioBackend* m_previous = nullptr;
    QSet<int> m_open;
    QSet<int> m_lost;
    QMap<int, QByteArray> m_rx;
    QMap<int, long> m_baud;
    QMap<int, unsigned long> m_writeTimeout;
    QMap<int, QString> m_openErrors;
};
