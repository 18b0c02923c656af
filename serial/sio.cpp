/*
 * Passes each sio_* call on to one SioBackend, and turns packed mode numbers into plain line
 * settings. sioBackend() picks the target anew on every call: the installed backend if there is
 * one, else a QSerialPortSio made on first use and then kept. Open ports belong to the backend
 * that opened them, so install one before the first sio_open.
 */
#include "sio.h"

#include "BaudTable.h"
#include "PortMap.h"
#include "QSerialPortSio.h"
#include "SioBackend.h"

#include <QCoreApplication>

namespace {

SioBackend* s_installed = nullptr;
QSerialPortSio* s_default = nullptr;

void dropDefault()
{
    delete s_default;
    // Cleared so that a later sioBackend() builds a new object instead of returning the deleted
    // one.
    s_default = nullptr;
}

} // namespace

SioBackend* sioBackend()
{
    if (s_installed)
        return s_installed;
    if (!s_default) {
        s_default = new QSerialPortSio(PortMap::fromSystem());
        // Its QSerialPorts must go while the application object still exists.
        if (QCoreApplication::instance())
            qAddPostRoutine(dropDefault);
    }
    return s_default;
}

// False leaves *line untouched. Mode 0x1B gives 5 + 3 = 8 data bits, parities[3] = 2 and, as 0x04
// is clear, one stop bit.
bool sioLineSettings(int baudIndex, int mode, LineSettings* line)
{
    static const int parities[8] = { 0, 1, -1, 2, -1, 3, -1, 4 }; // by (mode >> 3) & 7
    const int rate = BaudTable::rateOf(baudIndex);
    const int parity = parities[(mode >> 3) & 7];
    if (rate <= 0 || parity < 0 || (mode & ~0x3F) != 0)
        return false;
    line->baud = rate;
    line->dataBits = 5 + (mode & 0x03);
    line->parity = parity;
    line->stopBits = (mode & 0x04) ? 2 : 1;
    return true;
}

// The low pair of bits wins: 0x05 gives 1, 0x04 alone gives 2.
int sioFlowControl(int mode) { return (mode & 0x03) ? 1 : (mode & 0x0C) ? 2 : 0; }

// Only the pointer is kept and nothing here deletes it; null brings the default back.
void setSioBackend(SioBackend* backend) { s_installed = backend; }

SioBackend* installedSioBackend() { return s_installed; }

int sio_open(int port) { return sioBackend()->open(port); }
int sio_close(int port) { return sioBackend()->close(port); }
int sio_ioctl(int port, int baud, int mode) { return sioBackend()->ioctl(port, baud, mode); }
int sio_flowctrl(int port, int mode) { return sioBackend()->flowctrl(port, mode); }
int sio_DTR(int port, int mode) { return sioBackend()->dtr(port, mode); }
int sio_RTS(int port, int mode) { return sioBackend()->rts(port, mode); }
long sio_getbaud(int port) { return sioBackend()->getbaud(port); }

int sio_GetWriteTimeouts(int port, unsigned long* TotalTimeouts)
{
    return sioBackend()->getWriteTimeouts(port, TotalTimeouts);
}

int sio_SetWriteTimeouts(int port, unsigned long TotalTimeouts)
{
    return sioBackend()->setWriteTimeouts(port, TotalTimeouts);
}

int sio_write(int port, const char* buf, int len) { return sioBackend()->write(port, buf, len); }
int sio_read(int port, char* buf, int len) { return sioBackend()->read(port, buf, len); }
int sio_openstate(int port) { return sioBackend()->openState(port); }
int sio_linefixed(int port) { return sioBackend()->lineFixed(port) ? 1 : 0; }
