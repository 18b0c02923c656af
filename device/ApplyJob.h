#pragma once

#include "device/ReadAllJob.h"

#include <QList>
#include <QObject>
#include <QVector>

class ModbusClient;

// Values for registers first.. on: one 0x10 frame when oneFrame, else one 0x06 per register.
struct RegisterWrite {
    quint16 first = 0;
    QVector<quint16> values;
    bool oneFrame = false;
};

// Writes a configuration to one station, in the order given, then reads back the blocks given, so
// the caller can tell what the module kept. Stops at the first write that fails. Ends in
// finished().
class ApplyJob : public QObject {
    Q_OBJECT
public:
    ApplyJob(ModbusClient* client, quint8 station, const QList<RegisterWrite>& writes,
        const QList<RegisterBlock>& readBack, bool single = false, QObject* parent = nullptr);

    void start();
    bool isOk() const { return m_ok; }
    ModbusResult failure() const { return m_failure; }
    // The write that failed (index into the writes, and the register), or -1 when the read-back
    // failed.
    int failedWrite() const { return m_failedWrite; }
    quint16 failedRegister() const { return m_failedRegister; }
    // What the module holds after the writes.
    const QMap<quint16, quint16>& readBack() const { return m_read.values(); }

    struct Difference {
        quint16 reg;
        quint16 wrote;
        quint16 read;
    };
    // Every written register whose read-back value differs (when it was read back).
    QList<Difference> differences() const;

Q_SIGNALS:
    void finished();

private:
    void next();
    void onFinished(quint64 id, const ModbusResult& result);
    void onReadBack();

    ModbusClient* m_client;
    quint8 m_station;
    QList<RegisterWrite> m_writes;
    int m_write = 0;
    int m_one = 0; // register within a write sent one by one
    quint64 m_pending = 0;
    bool m_running = false;
    bool m_ok = false;
    ModbusResult m_failure;
    int m_failedWrite = -1;
    quint16 m_failedRegister = 0;
    ReadAllJob m_read;
};
