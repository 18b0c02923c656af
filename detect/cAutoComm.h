#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class cComm;
class QTimer;

// Searches ports 1..16, each at the rates of BaudList, for a module that answers a probe frame.
// A port on the network may open in the background (OpenPending): the probe then waits for the
// serial object's OpenDone. A port whose line rate is the far end's own (a raw serial server) is
// probed once, at whatever rate the server runs, and its StartDetect/EndDetect and Baudrate()
// say 0: the engine claims no rate it did not choose.
// It owns neither port nor timer: its owner lends it a cComm and a timer, and every step is a
// tick of that timer. Progress is reported through RecvData, StartDetect, EndDetect and AllOK.
//
// RecvData hands its handler a reference to the engine's isContinue flag, so it must be
// connected directly (the default for an owner on the same thread); a queued connection cannot
// carry the reference and the answer would be lost. No handler may delete the engine from inside
// its events; after AllOK, deleteLater() it.
class cAutoComm : public QObject {
    Q_OBJECT
    Q_PROPERTY(int ComPort READ ComPort)
    Q_PROPERTY(int Baudrate READ Baudrate)
public:
    enum State { Idle = 0, ProbeDue = 1, AwaitingReply = 2, ReplyGathered = 3, Opening = 4 };
    static constexpr int LastPort = 16;
    static constexpr int StepMs = 10;
    static constexpr int ReplyDelayMs = 300;
    static constexpr int MinWaitMs = 100;
    // A reply still being gathered when the wait runs out is waited for in steps of the serial
    // object's polling period, up to this much longer.
    static constexpr int GatherStepMs = 50;
    static constexpr int MaxGatherMs = 1000;
    // Longest wait for a port that opens in the background; its own connect time-out is shorter.
    static constexpr int OpenWaitMs = 4000;
    // The rate a port with a fixed line is opened at; the serial object wants one, the line
    // ignores it.
    static constexpr int FixedLineOpenRate = 9600;

    explicit cAutoComm(QObject* parent = nullptr);
    // Removes the connections to the lent objects, which outlive this engine.
    ~cAutoComm() override;

    // Takes over a serial port object, a timer and the probe frame (CRC included).
    void InitComm(cComm* oFrmComm, QTimer* oFrmTimer, const QByteArray& arrSendBuff);
    // Begins a scan; the first probe follows one timer interval (300 ms) later.
    void StartAutoDetect();

    // The port being or last tried (0 before the first) and the rate at BaudIdx (0 before the
    // first rate of a port, and on a port whose line rate is the far end's).
    int ComPort() const { return m_ComPort; }
    int Baudrate() const;

    int DetectState() const { return m_DetectState; }
    int BaudIdx() const { return m_BaudIdx; }
    const QList<int>& BaudList() const { return m_BaudList; }
    QByteArray ProbeFrame() const { return m_ProbeFrame; }
    QByteArray LastReply() const { return m_LastReply; }

    // How long a probe of `bytes` bytes at `baud` bit/s waits for its reply: 4.5 times its
    // time on the wire (10 bits a byte), in whole ms rounded half to even, at least 100 ms.
    static int ProbeWaitMs(int bytes, int baud);

    // The frame codec, offered here for the owner's convenience.
    void GetCRC(const QByteArray& Data, int Nums, quint8& crcL, quint8& crcH) const;
    bool CheckCRC(const QByteArray& Data, int Nums) const;
    QString GetHEXString(const QByteArray& bData) const;
    QByteArray GetByteArrForHexString(
        const QString& inHexString, const QString& Delimiter = QStringLiteral(" ")) const;

Q_SIGNALS:
    // A reply was gathered. isContinue arrives false; set it true to go on scanning.
    void RecvData(const QByteArray& outData, bool& isContinue);
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    // The scan is over; the engine may be dropped once this has returned.
    void AllOK();

private:
    void oComm_OnComm();
    void oComm_OnSend(const QByteArray& SendBytes);
    void oComm_OnLost();
    void oComm_OpenDone(int result);
    void oTimer_Timer();

    void NextProbe();
    void SendProbe();
    void WaitRanOut();
    void TakeReply();
    void RestartAfterStep();
    void GiveUpPort();
    void Finish();
    void Disconnect();

    QPointer<cComm> oComm;
    QPointer<QTimer> oTimer;
    QByteArray m_ProbeFrame;
    QList<int> m_BaudList;
    int m_DetectState = Idle;
    int m_ComPort = 0;
    int m_BaudIdx = -1;
    QByteArray m_LastReply;
    bool m_isContinue = false;
    int m_GatheredMs = 0; // time waited beyond the probe's wait for a reply being gathered
    bool m_PortLost = false;
    bool m_FixedLine = false; // the port being tried keeps the far end's rate
    QList<QMetaObject::Connection> m_Connections;
};
