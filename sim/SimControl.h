#pragma once

#include "sim/SimLink.h"

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class SimModule;

// The simulated module as a production line's fixture, driven by text lines:
//   remove                                  the unit goes silent, as if unplugged
//   insert [--seed N] [--address A] [--baud B]   a fresh unit (its own random identifier) goes in
//   fault KIND[:param[:param2]]             one fault for the next answered request
//   status                                  whether a unit is in, its address, rate and identifier
// Each line gets one reply line, "ok ..." or "error ...".
class SimControl {
public:
    using FaultParser = std::function<bool(const QString&, SimLink::Fault*)>;
    SimControl(SimModule& module, SimLink& link, FaultParser parseFault = {});

    QString command(const QString& line);

private:
    SimModule& m_module;
    SimLink& m_link;
    FaultParser m_parseFault;
};

// Serves a SimControl on a local socket at a path (one command per line, any number of clients).
class SimControlServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QString(const QString&)>;
    explicit SimControlServer(SimControl& control, QObject* parent = nullptr);
    // Any other command set: one line in, one reply line out.
    explicit SimControlServer(Handler handler, QObject* parent = nullptr);
    ~SimControlServer() override;
    // Listens at path; a stale socket left by a killed simulator is replaced, anything else that
    // exists there is not.
    bool listen(const QString& path, QString* error);

private:
    Handler m_handler;
    QLocalServer* m_server;
};
