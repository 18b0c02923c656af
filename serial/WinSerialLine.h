#pragma once

#include "LineDevice.h"

#include <QByteArray>

#include <windows.h>

class QWinEventNotifier;

// A Windows serial port as a line, on the Win32 communications API directly. QSerialPort's
// receive waits through WaitCommEvent on a completion port, which Wine does not complete for a
// port mapped to a pseudo-terminal; here one overlapped ReadFile is always pending with an event
// of its own (a QWinEventNotifier wakes the event loop), and the read timeouts make it complete
// as soon as a byte is there. Writes are overlapped too, one at a time, in order.
//
// A port that has no modem lines (Wine's mapping of a pseudo-terminal) is treated as Linux treats
// a pseudo-terminal: eight data bits, no parity, no modem lines, no pace.
//
// The port is opened as \\.\COMn, the only form that reaches COM10 and above. Windows ports are
// exclusive: a port another program holds is refused at the open (access denied), and that is
// reported as in use. A port that goes away while open (adapter unplugged) fails its pending read:
// the line is closed at once and says lost().
class WinSerialLine : public LineDevice {
    Q_OBJECT
public:
    WinSerialLine(const QString& device, const LineSettings& line, QObject* parent = nullptr);
    ~WinSerialLine() override;

    // The name CreateFileW takes for a port: "COM12" and "\\.\COM12" both give "\\.\COM12".
    static QString systemPath(const QString& device);

    bool setLine(const LineSettings& line) override;
    bool setFlowControl(int flow) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    // A port without modem lines: a pseudo-terminal that Wine maps as a COM port.
    bool isPseudoTerminal() const override { return m_pty; }
    bool pacesLine() const override { return !m_pty; }
    void clearInput() override;

    qint64 bytesAvailable() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void openPort(const QString& device, const LineSettings& line);
    // The line a pseudo-terminal holds for the one asked: eight data bits, no parity.
    LineSettings held(const LineSettings& line) const;
    // Rate, framing, flow control and the modem lines in one device control block.
    bool applyDcb(const LineSettings& line, int flow, bool dtr, bool rts);
    bool startRead();
    void readDone();
    void startWrite();
    void writeDone();
    void goLost(DWORD error);
    // Cancels what is pending and waits for the system to give the buffers back.
    void cancelPending();

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    bool m_pty = false;
    int m_flow = 0;
    bool m_dtr = true;
    bool m_rts = true;
    OVERLAPPED m_readOv {};
    OVERLAPPED m_writeOv {};
    QWinEventNotifier* m_readNotifier = nullptr;
    QWinEventNotifier* m_writeNotifier = nullptr;
    bool m_reading = false;
    bool m_writing = false;
    char m_readBuf[4096];
    QByteArray m_rx; // received, not read yet
    QByteArray m_tx; // written by the caller, not handed to the system yet
    QByteArray m_inFlight; // handed to the system, not confirmed yet
};
