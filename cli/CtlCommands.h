#pragma once

#include "cli/ExitCodes.h"

#include "cli/CtlOptions.h"
#include "cli/ParamCatalog.h"
#include "device/ApplyJob.h"
#include "device/LineFormat.h"
#include "device/ModbusLink.h"
#include "device/ModbusTypes.h"
#include "device/ScanJob.h"
#include "serial/PortMap.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class ModbusClient;
class ScanProgress;

// The port zk73ctl talks to, as it names it in messages.
struct CtlPort {
    // Path or system name for QSerialPort, or a network endpoint; empty when no device has the
    // number.
    QString device;
    QString name; // the port as given: "COM3", the path or the endpoint
    QString label; // "COM3 (/dev/ttyUSB0)", the path or the endpoint
    // Whether the line is set from here (false for a raw serial server or a gateway, whose rate
    // is their own and is not claimed in messages).
    bool setsLine = true;
    // Why the port cannot be opened at all (a malformed endpoint pinned in the settings);
    // nothing is opened for it.
    QString refusal;
};

// The commands of zk73ctl as state machines on the device library. start() runs one command;
// done() carries the program's exit code. Values go to stdout, one-line messages to stderr.
class CtlCommands : public QObject {
    Q_OBJECT
public:
    enum Exit {
        Done = ExitCodes::Done,
        Usage = ExitCodes::Usage,
        PortFailed = ExitCodes::PortFailed,
        NoReply = ExitCodes::NoReply,
        ExceptionReply = ExitCodes::ExceptionReply,
        Differs = ExitCodes::Differs,
    };

    explicit CtlCommands(QObject* parent = nullptr);
    ~CtlCommands() override;

    void start(const CtlOptions& options);

Q_SIGNALS:
    void done(int exitCode);

private:
    void finish(int code);
    void usage(const QString& message);
    // The exit code for a request that did not end in a reply, with its message printed.
    int failed(const ModbusResult& r, const QString& what);
    bool readLine(QString* error);
    bool resolvePort(const QString& port, CtlPort* out, QString* error);
    std::optional<QList<int>> channels(const QString& text, QString* error);
    QString openFailure(const QString& label, const LinkOpenError& e) const;
    // "on LABEL at 9600 bit/s", without the rate where the line is not ours.
    QString onPort() const;

    // Opens the port, then runs next; a port that does not open ends the command.
    void connectPort(const std::function<void()>& next);
    // Sends one request; next runs with a reply, any other result ends the command.
    void request(const ModbusRequest& r, const QString& what,
        const std::function<void(const ModbusResult&)>& next);

    void cmdGet();
    void cmdSet();
    void cmdGuard(quint16 reg, quint16 guard, const QString& what);
    void cmdDump();
    void cmdApply();
    // Prints what an apply wrote, skipped and read back, and ends the command.
    void applyDone(const ApplyJob& job, const QList<ApplyJob::Value>& skipped);
    void cmdScan();
    // What a scan or a census is asked to try; false when the options are refused (usage shown).
    struct ScanInputs {
        ScanPlan plan;
        QList<CtlPort> resolved;
        QList<ScanPort> ports;
        int refused = 0;
    };
    bool scanInputs(ScanInputs* in);
    std::unique_ptr<ScanProgress> scanProgress(const ScanInputs& in) const;
    void cmdCensus(); // CensusCommand.cpp
    void cmdReaddress(); // ReaddressCommand.cpp
    void readdressAtPowerUp(int to, int waitS);
    void moveAfterReset(
        quint16 id, int to, const LineFormat& busLine, const std::function<void()>& cleanup);
    void printCensus(const QList<struct CensusEntry>& entries);
    void cmdWatch();
    void cmdPorts();

    // One port of the port map and whether it opened.
    struct PortRow {
        PortMap::Entry entry;
        std::optional<bool> opens; // unknown for a network endpoint: connected when used
        QString status;
    };
    void printPorts(const QList<PortRow>& rows);

    void printDump(const QJsonObject& dump);

    CtlOptions m_o;
    int m_address = 1;
    LineFormat m_line;
    int m_timeoutMs = 500;
    int m_retries = 2;
    CtlPort m_port;
    std::unique_ptr<ModbusLink> m_link;
    std::unique_ptr<ModbusClient> m_client;
    std::unique_ptr<QObject> m_job;
    std::unique_ptr<ScanProgress> m_progress;
    bool m_finished = false;
};

void printOut(const QString& line);
void printErr(const QString& line);
