#pragma once

#include "station/UnitRun.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ModbusClient;
class ModbusLink;
class QTimer;

namespace Station {

// One nest's endless line of units: its own link and client, one UnitRun after another, each
// begun once the last unit was taken away. Nests never share a link, so none waits for another.
class NestRunner : public QObject {
    Q_OBJECT
public:
    // target: what the link opens (a device path or a network endpoint).
    NestRunner(
        int nest, const QString& target, const RunContext& context, QObject* parent = nullptr);
    // On a link that is another's (the window's line, lent for the station); it must outlive
    // the nest. target is what a scan opens when the recipe has units found.
    NestRunner(int nest, ModbusLink* link, const QString& target, const RunContext& context,
        QObject* parent = nullptr);
    ~NestRunner() override;

    // Asked before each new unit: false ends the nest (a batch of N units is done).
    void setMayStart(const std::function<bool()>& mayStart) { m_mayStart = mayStart; }
    void start();
    // The running unit ends ABORTED after its exchange; then the nest ends.
    void stop();

    // What a recipe's nest endpoint opens, checked as zk73ctl's --port checks a port: a COM
    // number pinned to a network endpoint must name one that parses. Empty when refused, with
    // the reason in *why (empty: no device has that number).
    static QString linkTarget(
        const QString& endpoint, const std::function<QString(int)>& comDevice, QString* why);

    int nest() const { return m_nest; }
    UnitRun* current() const { return m_run.get(); }
    ModbusClient* client() const { return m_client.get(); }

Q_SIGNALS:
    void event(const Station::StationEvent& event);
    void runFinished(const Station::RunRecord& record);
    // The nest has ended: stopped, or no more units were wanted.
    void ended(int nest);
    // A network endpoint that could not be reached at the start: the nest is refused (it ends
    // at once) rather than retried, as zk73ctl refuses such a --port; why: the system's reason.
    // A line lost later is retried as a fixture's cable is.
    void refused(int nest, const QString& target, const QString& why);

private:
    void init();
    void openLink();
    void nextUnit();
    void onGone();

    int m_nest;
    QString m_target;
    RunContext m_ctx;
    std::unique_ptr<ModbusLink> m_ownedLink;
    ModbusLink* m_link;
    std::unique_ptr<ModbusClient> m_client;
    std::unique_ptr<UnitRun> m_run;
    std::function<bool()> m_mayStart;
    QTimer* m_retry = nullptr;
    QString m_openFailure; // the last reason the link did not open, said once
    bool m_stopping = false;
    bool m_opened = false; // the link opened at least once
    bool m_ended = false;
};

} // namespace Station
