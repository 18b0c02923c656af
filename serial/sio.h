#pragma once

// The serial library the serial port object is written against: ports counted from 1 (COM1),
// every call taking the port number first and answering 0 for success. The calls go to the
// installed SioBackend (SioBackend.h); by default that is QSerialPortSio over QSerialPort.

// Answers of the library besides 0.
enum SioResult {
    SIO_OK = 0,
    SIO_BADPORT = -1, // no such port, or not open
    SIO_BADPARM = -2, // a parameter the port cannot take
    SIO_OPENFAIL = -3, // the device exists but would not open (busy, no permission, not a tty)
    SIO_LOST = -4, // the device went away while open; the layer has closed it
    SIO_PENDING = -5, // open: being opened in the background (a network port); see sio_openstate
};

int sio_open(int port);
int sio_close(int port);
int sio_ioctl(int port, int baud, int mode); // baud: BaudTable index; mode: parity|data|stop codes
int sio_flowctrl(int port, int mode);
int sio_DTR(int port, int mode);
int sio_RTS(int port, int mode);
long sio_getbaud(int port); // bit/s of the open port, or a negative SioResult
int sio_GetWriteTimeouts(int port, unsigned long* TotalTimeouts);
int sio_SetWriteTimeouts(int port, unsigned long TotalTimeouts);
int sio_write(int port, const char* buf, int len); // bytes taken, or a negative SioResult
int sio_read(int port, char* buf, int len); // bytes copied now (never waits), or negative

// Beyond the original library, for ports on the network:
// An open that answered SIO_PENDING: SIO_PENDING while still connecting, SIO_OK once ready, or the
// failure's SioResult (the port is then closed and SioBackend::lastOpenError says why).
int sio_openstate(int port);
// 1 when the port's line settings are the far end's (raw serial server), else 0.
int sio_linefixed(int port);
