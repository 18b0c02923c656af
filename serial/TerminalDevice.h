#pragma once

#include <QSerialPort>
#include <QString>

// Whether a serial device path is a terminal, asked without harm: a path that is surely none (a
// directory, a file, a FIFO) is never opened, as an open could block or take another program's
// data, and a terminal is never opened just to ask (closing one can drop its modem lines).
namespace TerminalDevice {

// The path exists and is no character device, or (on Linux) a character device that no terminal
// driver serves. Paths that cannot be looked at are left to QSerialPort to report.
bool surelyNone(const QString& device);

// After QSerialPort would not open the device: whether it is a character device that is no
// terminal (/dev/null). Opened without becoming our controlling terminal and without waiting for
// a modem line.
bool refusedIsNone(const QString& device, QSerialPort::SerialPortError error);

// After QSerialPort opened it: whether what it opened is no terminal. Qt takes only terminals;
// this holds whatever its version.
bool openedIsNone(const QSerialPort& serial);

// Opens `serial` read-write on `device`, but only a terminal. On false the port is closed and
// *notATerminal says whether that was the reason; serial.error() tells the others.
bool open(QSerialPort& serial, const QString& device, bool* notATerminal);

// Whether the device is a pseudo-terminal: by its real path (/dev/pts/N, /dev/ptmx) and, given
// the descriptor of the open device, by its number wherever devpts is mounted.
bool isPseudoTerminal(const QString& device, qintptr fd = -1);

} // namespace TerminalDevice
