#pragma once

#include "cli/CtlOptions.h"
#include "cli/ModbusSession.h"
#include "cli/ParamCatalog.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

// The commands of zk73ctl. Each answers the program's exit code; values go to stdout, one-line
// messages to stderr.
class CtlCommands {
public:
    enum Exit { Done = 0, Usage = 1, PortFailed = 2, NoReply = 3, ExceptionReply = 4, Differs = 5 };

    int run(const CtlOptions& options);

private:
    int usage(const QString& message);
    int failed(const ModbusSession::Result& r, const QString& what);
    bool readLine(const CtlOptions& o, LineSettings* line, QString* error);
    bool resolvePort(const QString& port, LineSettings* line, QString* error);
    // Channel indexes 0..11 from "N" or "all".
    std::optional<QList<int>> channels(const QString& text, QString* error);

    // Reads count registers from first, in one request unless --single or the module refuses a
    // block; on failure the exit code is in *exit.
    std::optional<QVector<quint16>> readBlock(
        quint16 first, int count, const QString& what, int* exit);
    std::optional<QJsonObject> readAll(int* exit);
    void printDump(const QJsonObject& dump);
    // The station address of the module that answered at address 0, or -1 when unsure.
    int liveAddress(const QString& where);

    int cmdGet();
    int cmdSet();
    int cmdGuard(quint16 reg, quint16 guard, const QString& what);
    int cmdDump();
    int cmdApply();
    int cmdScan();
    int cmdWatch();

    CtlOptions m_o;
    int m_address = 1;
    std::unique_ptr<ModbusSession> m_session;
};

void printOut(const QString& line);
void printErr(const QString& line);
