#pragma once

#include "cli/CtlOptions.h"
#include "cli/ExitCodes.h"
#include "station/NestRunner.h"
#include "station/Recipe.h"
#include "station/ScanOrder.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>

#include <memory>

class RecordStore;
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
    void onStdin();
    void hand(const std::vector<Station::ScanOrder::Given>& given);
    void stopAll(const QString& why);
    bool resolve(const QString& endpoint, QString* target, QString* error) const;

    CtlOptions m_o;
    QString m_nests, m_serial, m_operator, m_stationName, m_records, m_certificates, m_units;
    bool m_serialFromStore = false, m_loop = false, m_restore = false;

    Station::Recipe m_recipe;
    QString m_recipeSha;
    std::unique_ptr<RecordStore> m_store;
    std::vector<std::unique_ptr<Station::NestRunner>> m_runners;
    int m_unitsWanted = 0; // 0: endless
    int m_unitsBegun = 0;
    int m_running = 0;
    int m_restoring = 0;
    QList<Station::Verdict> m_verdicts;
    // Serials read from stdin, to the units in the order they arrived.
    Station::ScanOrder m_scanOrder;
    bool m_stdinUsed = false; // serials come from stdin
    QString m_givenSerial;
    std::unique_ptr<QSocketNotifier> m_stdin;
    QByteArray m_stdinBuffer;
    bool m_stopping = false;
    bool m_refused = false; // a nest's network endpoint could not be reached at the start
    bool m_certificateFailed = false;
    bool m_finished = false;

    std::unique_ptr<ModbusLink> m_link;
    std::unique_ptr<ModbusClient> m_client;
    std::unique_ptr<ReadAllJob> m_read;
};
