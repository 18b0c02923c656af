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
    // Result codes of OpenComm. OpenPending: a port on the network is being connected in the
    // background; OpenDone follows with OpenOk or OpenFailed.
    enum { OpenOk = 0, OpenFailed = 1, AlreadyOpen = 2, BadBaud = 3, OpenPending = 4 };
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
    // AlreadyOpen (nothing changed; also while an open is pending), BadBaud (the rate is not in
    // BaudTable; nothing opened) or OpenPending (the outcome follows as OpenDone, from the
    // polling timer; PortOpen() stays false until then).
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    // Also gives up a pending open; no OpenDone follows then.
    void CloseComm();

    // Writes every byte, then raises OnSend with them.
    void SendData(const QByteArray& arrData);

    // The bytes gathered since the last call; starts a new gathering. With nothing gathered the
    // result is one byte (the first byte of the buffer), which callers treat as no reply.
    QByteArray GetData();

    // Reads the line now, as the polling timer's tick does (a loss is reported the same way);
    // for a user of the port that exchanges at the line's pace between ticks.
    void PollNow() { PollTick(); }

    int DataLen() const { return m_DataLen; }
    bool PortOpen() const { return m_PortOpen; }
    // An open answered OpenPending and its OpenDone has not come yet.
    bool Opening() const { return m_Opening; }
    // Whether ComPort's line settings are the far end's (a raw serial server): the rate given
    // to OpenComm is then only assumed, never set.
    bool LineFixed(int ComPort) const;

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
    // A pending open is over: OpenOk (the port is open now) or OpenFailed (closed again;
    // SioBackend::lastOpenError names the reason).
    void OpenDone(int result);

private:
    bool ConfigurePort();
    void PollTick();
    // Looks at a pending open; true when the port is open now.
    bool OpenSettled();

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
    bool m_Opening = false;
    QByteArray m_ReadBuf;
    QByteArray m_RxBuf;
    int m_DataLen = 0;
    quint32 m_LastRxTick = 0;
    bool m_RxIdle = true;
    int m_FrameGapMs = 100;
    QPointer<QTimer> m_oTimer; // lent by the owner, which may drop it first
};
