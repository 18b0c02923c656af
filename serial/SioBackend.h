#pragma once

#include "LineSettings.h"

#include <QString>

// What the sio_* functions are carried out by. One backend is installed at a time; tests install
// a recording or scripted one, the program uses QSerialPortSio.
class SioBackend {
public:
    virtual ~SioBackend() = default;

    virtual int open(int port) = 0;
    virtual int close(int port) = 0;
    virtual int ioctl(int port, int baudIndex, int mode) = 0;
    virtual int flowctrl(int port, int mode) = 0;
    virtual int dtr(int port, int state) = 0;
    virtual int rts(int port, int state) = 0;
    virtual long getbaud(int port) = 0;
    virtual int getWriteTimeouts(int port, unsigned long* ms) = 0;
    virtual int setWriteTimeouts(int port, unsigned long ms) = 0;
    virtual int write(int port, const char* buf, int len) = 0;
    virtual int read(int port, char* buf, int len) = 0;

    // Why the last open of this port failed, in words for the monitor pane ("无法打开",
    // "权限不足, ..."); empty when it did not fail.
    virtual QString lastOpenError(int port) const
    {
        Q_UNUSED(port)
        return QString();
    }

    // A port whose open answered SIO_PENDING (a network connection made in the background):
    // SIO_PENDING while it is being opened, SIO_OK once it is ready, or the SioResult of its
    // failure, after which it is closed. SIO_OK for a port that opened at once.
    virtual int openState(int port)
    {
        Q_UNUSED(port)
        return 0;
    }

    // Whether the port's line settings are the far end's own, so that a rate given to ioctl is
    // only assumed (a serial server in raw mode). Known before the port is opened.
    virtual bool lineFixed(int port) const
    {
        Q_UNUSED(port)
        return false;
    }
};

// The line an ioctl mode asks for at the rate of the baud index (data bits in bits 0-1, two stop
// bits in bit 2, parity in bits 3-5); false when it names none.
bool sioLineSettings(int baudIndex, int mode, LineSettings* line);
// The flow control a flowctrl mode asks for: 0 none, 1 hardware (bits 0-1), 2 XON/XOFF (2-3).
int sioFlowControl(int mode);

// The backend the sio_* functions use now. Never null: a default QSerialPortSio over the
// system's ports (PortMap::fromSystem()) is made on first use.
SioBackend* sioBackend();

// Installs a backend (not owned) for the sio_* functions; nullptr goes back to the default one.
void setSioBackend(SioBackend* backend);

// The backend installed with setSioBackend(), or nullptr while the default one is in use (does
// not create the default one). Lets a temporary backend put back what it replaced.
SioBackend* installedSioBackend();
