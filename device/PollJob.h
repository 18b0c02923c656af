#pragma once

#include "device/ModbusTypes.h"
#include "device/ReadAllJob.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

class ModbusClient;
class QTimer;

// Reads one block (the twelve temperatures) at a steady interval, timed from the start so slow
// replies do not make the readings drift. A lost link ends the job, or, with a reconnect interval,
// is opened again every so often while each missed reading is still reported.
class PollJob : public QObject {
    Q_OBJECT
public:
    PollJob(ModbusClient* client, quint8 station, const RegisterBlock& block, int intervalMs,
        QObject* parent = nullptr);

    // The twelve temperatures.
    static RegisterBlock temperatures();

    void setCount(int count) { m_count = count; } // 0: no end
    void setReconnectMs(int ms) { m_reconnectMs = ms; } // 0: a lost link ends the job

    void start();
    // Whether the job ended because the link was lost (and not opened again).
    bool endedByLoss() const { return m_endedByLoss; }
    QString lostReason() const { return m_lostReason; }

Q_SIGNALS:
    // One per interval: the time it was taken and what came back. A reading for which the link
    // was lost and the job ends is not reported.
    void reading(const QDateTime& time, const ModbusResult& result);
    void linkLost(const QString& why);
    void linkBack();
    void finished();

private:
    void tick();
    void onFinished(quint64 id, const ModbusResult& result);
    void onLost(const QString& why);
    void scheduleNext();
    void end();

    ModbusClient* m_client;
    quint8 m_station;
    RegisterBlock m_block;
    int m_intervalMs;
    int m_count = 0;
    int m_reconnectMs = 0;
    int m_done = 0;
    quint64 m_pending = 0;
    QDateTime m_stamp;
    bool m_running = false;
    bool m_endedByLoss = false;
    bool m_down = false;
    QString m_lostReason;
    QElapsedTimer m_clock;
    QTimer* m_tick = nullptr;
    QTimer* m_reconnect = nullptr;
};
