#pragma once

#include "monitor/ExchangePairer.h"
#include "monitor/FrameCutter.h"
#include "monitor/PcapWriter.h"
#include "monitor/StationStats.h"

#include <QElapsedTimer>
#include <QObject>

class FineTimer;
class LineDevice;

// Listens to an open line and never writes to it: frames cut, paired and counted as they come,
// driven by the line's readyRead and one timer (a burst's silence, a request's time-out).
class BusListener : public QObject {
    Q_OBJECT
public:
    // The line is not owned; it must outlive the listener. gapNs: the line's frame gap.
    BusListener(LineDevice* line, qint64 gapNs, qint64 timeoutNs, QObject* parent = nullptr);
    ~BusListener() override;

    // Every frame also to a pcap file from now on.
    bool writePcap(const QString& path, QString* error);
    // Ends what is open (a burst, a request waiting) and stops listening.
    void stop();

    const StationStats& stats() const { return m_stats; }
    // Wall-clock milliseconds of a time on the listener's clock.
    qint64 utcMs(qint64 ns) const { return (m_startUtcUs + ns / 1000) / 1000; }

Q_SIGNALS:
    // utcMs: when its first frame's first byte was read.
    void exchange(const ExchangePairer::Exchange& e, qint64 utcMs);
    void pcapFailed(const QString& error);

private:
    void onReadable();
    void onTimer();
    void arm();
    void handle(const QList<FrameCutter::Frame>& frames);
    void emitAll(const QList<ExchangePairer::Exchange>& exchanges);

    LineDevice* m_line;
    FrameCutter m_cutter;
    ExchangePairer m_pairer;
    StationStats m_stats;
    PcapWriter m_pcap;
    bool m_pcapOn = false;
    bool m_stopped = false;
    FineTimer* m_timer;
    QElapsedTimer m_clock;
    qint64 m_startUtcUs = 0;
};
