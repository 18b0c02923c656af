#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One unit's commissioning run as plain data: what was found, what was done step by step, what
// was measured and what the unit earned. The record store writes it as it grows; the certificate
// and the exports read it. Times are UTC.
namespace Station {

enum class Verdict {
    Running, // not ended yet (a step in progress, or a run whose station died)
    Pass,
    Fail, // a check or a comparison failed
    Error, // the module could not be reached or refused a write
    Aborted, // the operator stopped, or the line was lost
    Interrupted, // found still running at the next start of its station
    Skipped, // a step that was not needed (e.g. no trim asked)
};
// "RUNNING", "PASS", "FAIL", "ERROR", "ABORTED", "INTERRUPTED", "SKIPPED".
QString verdictName(Verdict v);
std::optional<Verdict> verdictFromName(const QString& name);

struct StepRecord {
    int order = 0; // 1, 2, ... within its run
    QString name; // "wait", "identify", "serial", "backup", "apply", "verify", "readings", "trim",
                  // "line", "verdict", "certificate", "restore"
    Verdict verdict = Verdict::Running;
    QDateTime started, ended;
    QString message; // in English
    // The same as a code and its values (Message::toJson()), so that a window words it in its
    // own language; empty in records from before codes were kept.
    QJsonObject messageCode = {};
};

struct Measurement {
    QString step; // the step it belongs to
    int channel = 0; // 1..12; 0 for the module
    QString name; // "temperature", "reference", "mean", "offset_as_found", "offset_as_left", ...
    std::optional<double> value; // none: broken sensor or no reading
    QString unit; // "°C", "" for a raw value
    std::optional<double> low, high;
    Verdict verdict = Verdict::Pass;
};

// The reference instrument a recipe names, recorded with every run that used it.
struct Instrument {
    QString name, serial;
    QDate calibrationDue;
};

struct RunRecord {
    qint64 id = 0; // given by the store when the run begins
    QString serial;
    std::optional<quint16> randomId; // register 0x0021
    std::optional<quint16> model, firmware;
    QString station; // the station's name (host name unless set)
    int nest = 1; // 1..16
    QString operatorName;
    QString recipeName, recipeSha256;
    QString toolVersion;
    QDateTime started, ended;
    Verdict verdict = Verdict::Running;
    QString failedStep;
    int attempt = 1; // 1 for the first run of this serial, 2 for its first retest, ...
    qint64 retestOf = 0; // the earlier run of the same serial, 0 for none
    std::optional<Instrument> reference;
    QJsonObject asFound, asLeft; // ModuleConfig JSON
    QList<StepRecord> steps;
    QList<Measurement> measurements;
    // The SHA-256 the store sealed the record with when it ended (empty while running); kept
    // beside the record, never part of what is hashed.
    QString recordSha256;

    // The run as one JSON object (the export's form); keys sorted, times ISO 8601 UTC.
    QJsonObject toJson() const;
    static std::optional<RunRecord> fromJson(const QJsonObject& o, QString* error);
    // SHA-256 (hex) over the compact, key-sorted JSON of the record, so a record changed
    // afterwards shows.
    QString sha256() const;
    // Whether the record still hashes to the SHA-256 it was sealed with (false when unsealed).
    bool intact() const { return !recordSha256.isEmpty() && sha256() == recordSha256; }
};

// ISO 8601 UTC with milliseconds and "Z", the one form of a record's times (also in the store);
// invalid stays empty.
QString isoTime(const QDateTime& t);
QDateTime fromIsoTime(const QString& text);

} // namespace Station
