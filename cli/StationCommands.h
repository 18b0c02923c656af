#pragma once

#include "cli/CtlOptions.h"
#include "cli/ExitCodes.h"
#include "station/Recipe.h"
#include "station/StationCore.h"

#include <QList>
#include <QObject>

#include <QStringList>

#include <memory>

class RecordStore;
class StdinReader;
class StopRequests;
class ModbusClient;
class ModbusLink;
class ReadAllJob;

// zk73ctl's production station: `recipe new FILE`, `recipe check FILE` and `station RECIPE`,
// the same station/ code the window runs. Its own options are taken out of the command line; the
// rest (--port, --address, --json, ...) are zk73ctl's common options.
class StationCommands : public QObject {
    Q_OBJECT
public:
    enum Exit {
        Done = ExitCodes::Done,
        Usage = ExitCodes::Usage,
        PortFailed = ExitCodes::PortFailed,
        NoReply = ExitCodes::NoReply,
        BadRecipe = ExitCodes::BadRecipe,
        StoreFailed = ExitCodes::StoreFailed,
        UnitFailed = ExitCodes::UnitFailed,
        UnitError = ExitCodes::UnitError,
        UnitAborted = ExitCodes::UnitAborted,
    };

    // Whether the command line is one of these commands.
    static bool handles(const QStringList& arguments);
    static bool wanted(int argc, char* argv[]);
    // The program for these commands, its application and event loop its own; the exit code.
    static int main(int argc, char* argv[]);
    static QString usageText();

    explicit StationCommands(QObject* parent = nullptr);
    ~StationCommands() override;

Q_SIGNALS:
    void done(int exitCode);

private:
    bool parse(const QStringList& arguments, QString* error);
    void start();
    void finish(int code);
    void recipeNew();
    void recipeCheck();
    void station();
    void onEvent(const Station::StationEvent& e);
    void onRunFinished(const Station::RunRecord& r);
    void onNestEnded();
    void endWhenDone();
    void writeCertificate(qint64 id, int nest);
    void onStdin(const QByteArray& bytes);
    void onStdinEnded();
    // Queues the complete lines read so far and hands them to the nests that wait, in order.
    void takeSerials(bool ended);
    void stopAll(const QString& why);
    bool resolve(const QString& endpoint, QString* target, QString* error) const;

    CtlOptions m_o;
    QString m_nests, m_serial, m_operator, m_stationName, m_records, m_certificates, m_units;
    bool m_serialFromStore = false, m_loop = false, m_restore = false;

    Station::Recipe m_recipe;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<Station::StationCore> m_core;
    int m_unitsWanted = 0; // 0: endless
    int m_restoring = 0;
    QList<Station::Verdict> m_verdicts;
    bool m_stdinUsed = false; // serials come from stdin
    std::unique_ptr<StopRequests> m_stopRequests;
    std::unique_ptr<StdinReader> m_stdin;
    QByteArray m_stdinBuffer;
    bool m_stopping = false;
    bool m_refused = false; // a nest's network endpoint could not be reached at the start
    bool m_certificateFailed = false;
    bool m_finished = false;

    std::unique_ptr<ModbusLink> m_link;
    std::unique_ptr<ModbusClient> m_client;
    std::unique_ptr<ReadAllJob> m_read;
};
