#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <random>

class FineTimer;
class QSocketNotifier;
class QTimer;
class SimModule;

// Serves a SimModule on the master side of a pseudo-terminal it creates, from the event loop.
// The tool opens devicePath() (the slave side). Requests are cut by their expected length and a
// short silence; with line emulation a reply goes out only when the tool's baud rate and stop bits
// match the module's, after the reply's time on the wire.
class SimLink : public QObject {
    Q_OBJECT
public:
    explicit SimLink(SimModule& module, QObject* parent = nullptr);
    ~SimLink() override; // closes the pty, removes a link it made

    bool open(QString* error = nullptr);
    bool isOpen() const { return m_master >= 0; }
    QString devicePath() const { return m_devicePath; }

    // A symbolic link at path to devicePath(). Never replaces anything that exists there.
    bool makeLink(const QString& path, QString* error);
    QString linkPath() const { return m_linkPath; }

    void setLineEmulation(bool on); // default on
    bool lineEmulation() const { return m_lineEmulation; }
    // With line emulation, each reply byte is handed over when its last bit would have left the
    // module, as a local UART passes bytes on; off (the default), the reply is handed over whole
    // once its last byte is through, as a serial server or a buffering adapter does.
    void setTrickle(bool on) { m_trickle = on; }
    bool trickle() const { return m_trickle; }

    // The far end goes away: the tool then sees the device vanish.
    void closeFarEnd();

    // The unit is out of its fixture: requests are heard by nobody, the line stays. A production
    // line's simulation puts a fresh module in (assigning the SimModule) and plugs it back.
    void setUnplugged(bool on) { m_unplugged = on; }
    bool isUnplugged() const { return m_unplugged; }
    // The module's clock: milliseconds since the link was made.
    qint64 nowMs() const { return m_clock.elapsed(); }

    struct Fault {
        enum Kind {
            None,
            BadCrc,
            NoReply,
            Delay,
            Split,
            Exception,
            Noise,
            Flood,
            Double, // param: delay of both copies, param2: silence between them (ms)
            CutOff,
            Foreign, // the reply of station param (default the next one), param2 ms late
        };
        Kind kind = None;
        int param = 0;
        int param2 = 0;
    };
    // Applies to the next answered request; several are queued and used in order.
    void injectFault(const Fault& f);
    int pendingFaults() const { return int(m_faults.size()); }

    // Silence that ends a request whose length could not be told from its first bytes.
    static constexpr int SilenceMs = 20;
    static constexpr int TurnaroundMs = 3;
    static constexpr qint64 TurnaroundNs = qint64(TurnaroundMs) * 1'000'000;
    // Bytes kept while looking for a request; older ones are garbage by then.
    static constexpr int MaxPending = 512;

    // Milliseconds on the wire for n bytes at this line (10 bits a byte, 11 with parity or two
    // stop bits), rounded up.
    static int wireTimeMs(int bytes, int baud, int parity, int stopBits);

Q_SIGNALS:
    void requestReceived(const QByteArray& frame);
    void replySent(const QByteArray& frame);
    void farEndClosed(); // by closeFarEnd() or a CutOff fault, not by the destructor

private:
    void onReadable();
    void onWritable();
    void onSilence();
    void scan(bool silent);
    void serve(const QByteArray& request);
    // Bytes go out delayNs from now (at once when 0), in the order they are due.
    void schedule(qint64 delayNs, const QByteArray& bytes, bool cutAfter = false);
    void sendDue();
    void send(const QByteArray& bytes, bool cutAfter);
    void enqueue(const QByteArray& bytes);
    bool slaveLineMatches() const;
    void removeLink();
    void closeFds();
    void closeWhenRead();

    SimModule& m_module;
    int m_master = -1;
    int m_keepSlave = -1;
    QString m_devicePath;
    QString m_linkPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_silence = nullptr;
    QElapsedTimer m_clock;
    QByteArray m_rx;
    QByteArray m_tx;
    bool m_cutWhenFlushed = false;
    QTimer* m_cutPoll = nullptr;
    QElapsedTimer m_cutSince;
    bool m_lineEmulation = true;
    bool m_trickle = false;
    bool m_unplugged = false;
    // Replies on their way, earliest first, timed to the microsecond: at 115200 bit/s a reply is
    // shorter than the millisecond a QTimer would round it up by.
    struct Outgoing {
        qint64 dueNs;
        QByteArray bytes;
        bool cutAfter;
    };
    QList<Outgoing> m_outgoing;
    FineTimer* m_replyTimer = nullptr;
    QList<Fault> m_faults;
    std::mt19937 m_noise { 0x5eed };
};
