#pragma once

#include "device/ModbusLink.h"
#include "device/ModbusTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QTimer;

// Modbus requests to stations over one link, one at a time in the order sent. Each request ends
// in exactly one finished(): a reply, a named exception, no reply, or a bad reply; silence and
// damage are retried as the timing says, and so is a read whose exchange was ambiguous (another
// frame came too near its reply); an ambiguous write is never taken as confirmed nor sent again.
// Nothing here waits: every outcome comes from the event loop, never from within send().
class ModbusClient : public QObject {
    Q_OBJECT
public:
    // The link is not owned; it must outlive the client or be dropped with it.
    explicit ModbusClient(ModbusLink* link, QObject* parent = nullptr);
    ~ModbusClient() override;

    ModbusLink* link() const { return m_link; }
    void setTiming(const ModbusTiming& timing) { m_timing = timing; }
    ModbusTiming timing() const { return m_timing; }

    // Queues the request; its id comes back in one finished().
    quint64 send(const ModbusRequest& request);
    quint64 send(const ModbusRequest& request, const ModbusTiming& timing);
    bool isIdle() const { return !m_current && m_queue.isEmpty(); }

Q_SIGNALS:
    void finished(quint64 id, const ModbusResult& result);
    // The link went away. Every request that was running or queued has finished first, as no
    // reply with `lost` set.
    void lost(const QString& why);

private:
    struct Pending {
        quint64 id = 0;
        ModbusRequest request;
        ModbusTiming timing;
        int silences = 0;
        int damages = 0;
        int ambiguities = 0;
    };
    void startNext();
    void onAnswered(const ModbusResult& result);
    void onLost(const QString& why);

    QPointer<ModbusLink> m_link;
    ModbusTiming m_timing;
    QList<Pending> m_queue;
    std::optional<Pending> m_current;
    quint64 m_nextId = 1;
    QTimer* m_kick = nullptr;
};
