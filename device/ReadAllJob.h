#pragma once

#include "device/ModbusTypes.h"
#include "protocol/ModuleConfig.h"

#include <QList>
#include <QMap>
#include <QObject>

class ModbusClient;

// Registers first..first+count-1, read as one block.
struct RegisterBlock {
    quint16 first = 0;
    int count = 1;
};

// Reads blocks of registers from one station: each block in one request, or one register at a
// time with `single` or where the module answers a block with an exception. A read that gives a
// value the module cannot hold (ModuleParams::canHold) is read once more, and the second answer
// is what the module holds. Ends in finished().
class ReadAllJob : public QObject {
    Q_OBJECT
public:
    ReadAllJob(ModbusClient* client, quint8 station, const QList<RegisterBlock>& blocks,
        bool single = false, QObject* parent = nullptr);

    // The module's whole configuration and measurements: the module's parameters in one block
    // (they lie together) and one block of twelve per channel parameter.
    static QList<RegisterBlock> moduleBlocks();

    void start();
    bool isOk() const { return m_ok; }
    // Why the job ended early, and at which register.
    ModbusResult failure() const { return m_failure; }
    quint16 failedRegister() const { return m_failedRegister; }
    // Register -> value of everything read.
    const QMap<quint16, quint16>& values() const { return m_values; }
    QVector<quint16> block(const RegisterBlock& b) const;
    // Every readable parameter whose register was read.
    ModuleConfig config() const;

Q_SIGNALS:
    void finished();

private:
    void next();
    void onFinished(quint64 id, const ModbusResult& result);
    void end(bool ok);
    bool holdsAll(quint16 first, const QVector<quint16>& regs) const;

    ModbusClient* m_client;
    quint8 m_station;
    QList<RegisterBlock> m_blocks;
    bool m_single;
    int m_block = 0;
    int m_one = -1; // register offset within the block when read one by one, else -1
    bool m_again = false; // the read running is the second of what gave a value it cannot hold
    quint64 m_pending = 0;
    bool m_ok = false;
    bool m_running = false;
    ModbusResult m_failure;
    quint16 m_failedRegister = 0;
    QMap<quint16, quint16> m_values;
};
