#pragma once

#include "device/ReadAllJob.h"
#include "protocol/ModuleConfig.h"

#include <QList>
#include <QObject>

#include <functional>

class ModbusClient;

// Restores a configuration to one station: its restore writes in order (a parameter known for
// all twelve channels in one 0x10 frame, unless `single`), then the whole module read back and
// compared with what was written. Stops at the first write that fails. Ends in finished().
class ApplyJob : public QObject {
    Q_OBJECT
public:
    ApplyJob(ModbusClient* client, quint8 station, const ModuleConfig& config,
        ModuleConfig::Part part = ModuleConfig::Part::Channels, bool single = false,
        QObject* parent = nullptr);

    const QList<ModuleConfig::Write>& writes() const { return m_writes; }

    // One register value that the writes carry.
    struct Value {
        const ModuleParams::Param* param;
        int channel; // 0..11, or ModuleConfig::Module
        quint16 raw;
    };
    // Every value of writes(), in the order they go out.
    QList<Value> values() const;
    // How many of values(), from the first, the module has confirmed by its answer to their
    // write: a frame of twelve counts for all twelve or for none.
    int confirmed() const { return m_confirmed; }
    // Whether the read-back after the writes has been answered in full.
    bool readBackDone() const { return m_readBackDone; }

    // Asked before each write and before the read-back: false ends the job there, after the
    // exchange on the wire (halted()), as a run that was stopped meanwhile must.
    void setGuard(const std::function<bool()>& mayGoOn) { m_mayGoOn = mayGoOn; }

    void start();
    bool isOk() const { return m_ok; }
    // The guard ended the job; nothing failed.
    bool halted() const { return m_halted; }
    ModbusResult failure() const { return m_failure; }
    // The write that failed (index into writes()), or -1 when the read-back failed.
    int failedWrite() const { return m_failedWrite; }
    // Where the read-back failed.
    quint16 failedRegister() const { return m_read.failedRegister(); }
    // What the module holds after the writes, and where it differs from what was written.
    ModuleConfig readBack() const { return m_read.config(); }
    QList<ModuleConfig::Difference> differences() const;

Q_SIGNALS:
    // Every write is confirmed; the read-back comes next.
    void written();
    void finished();

private:
    void next();
    void onFinished(quint64 id, const ModbusResult& result);
    void onReadBack();
    bool halt();

    ModbusClient* m_client;
    quint8 m_station;
    ModuleConfig m_config;
    ModuleConfig::Part m_part;
    bool m_single;
    QList<ModuleConfig::Write> m_writes;
    int m_write = 0;
    int m_one = 0; // channel within an all-channel write sent one by one
    quint64 m_pending = 0;
    bool m_running = false;
    bool m_ok = false;
    ModbusResult m_failure;
    int m_failedWrite = -1;
    int m_confirmed = 0;
    bool m_readBackDone = false;
    bool m_halted = false;
    std::function<bool()> m_mayGoOn;
    ReadAllJob m_read;
};
