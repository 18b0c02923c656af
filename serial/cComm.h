#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

class QTimer;

// One serial port over the sio_* library: lists the ports that open, opens one with a baud rate,
// stop bits and parity, writes frames, and gathers received bytes by polling on a timer its owner
// lends it. Received bytes are cut into frames by silence: more than FrameGapMs after the last
// byte, OnComm is raised and the owner takes the bytes with GetData.
class cComm : public QObject {
    Q_OBJECT
public:
    // Result codes of OpenComm.
    enum { OpenOk = 0, OpenFailed = 1, AlreadyOpen = 2, BadBaud = 3 };
    static constexpr int ReadBufSize = 1024;
    static constexpr int RxBufSize = 20480;
    static constexpr int MaxPorts = 100;

    explicit cComm(QObject* parent = nullptr);
    // Stops the timer and closes the port.
    ~cComm() override;

    // Stops the timer, sets it to 50 ms and polls on its ticks from now on. Call once, first.
    void InitObject(QTimer* oFrmTimer);

    // The port numbers 1..100, rising, that sio_open can open; every number tried is closed again.
    int GetComPortList(QVector<int>& outComPortList);

    // StopBit 0 one, 1 two; Parity 0 none, 1 odd, 2 even. Answers OpenOk, OpenFailed,
    // AlreadyOpen (nothing changed) or BadBaud (the rate is not in BaudTable; nothing opened).
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    void CloseComm();

    // Writes every byte, then raises OnSend with them.
    void SendData(const QByteArray& arrData);

    // The bytes gathered since the last call; starts a new gathering. With nothing gathered the
    // result is one byte (the first byte of the buffer), which callers treat as no reply.
    QByteArray GetData();

    int DataLen() const { return m_DataLen; }
    bool PortOpen() const { return m_PortOpen; }

    // Read-only views of the fields, for tests and diagnostics.
    int PortNo() const { return m_PortNo; }
    int BaudIndex() const { return m_BaudIndex; }
    int ParityCode() const { return m_ParityCode; }
    int StopBitsCode() const { return m_StopBitsCode; }
    int DataBitsCode() const { return m_DataBitsCode; }
    bool RxIdle() const { return m_RxIdle; }
    int FrameGapMs() const { return m_FrameGapMs; }

Q_SIGNALS:
    void OnComm();
    void OnSend(const QByteArray& SendBytes);
    // The device went away while open; the port is already closed when this is raised.
    void OnLost();

private:
    bool ConfigurePort();
    void PollTick();

    int m_PortNo = 1;
    int m_BaudIndex = 12;
    int m_ParityCode = 0x00;
    int m_DataBitsCode = 0x03;
    int m_StopBitsCode = 0x00;
    int m_HwFlow = 0;
    int m_SwFlow = 0;
    int m_DtrState = 1;
    int m_RtsState = 1;
    bool m_PortOpen = false;
    QByteArray m_ReadBuf;
    QByteArray m_RxBuf;
    int m_DataLen = 0;
    quint32 m_LastRxTick = 0;
    bool m_RxIdle = true;
    int m_FrameGapMs = 100;
    QPointer<QTimer> m_oTimer; // lent by the owner, which may drop it first
};
