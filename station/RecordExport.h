#pragma once

#include "station/RunRecord.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

// The records as files for other programs.
namespace RecordExport {

// CSV (RFC 4180, UTF-8, a header line): one row per measurement, each with its run's fields; a
// run without measurements still has one row, its measurement fields empty.
QByteArray toCsv(const QList<Station::RunRecord>& runs);
QStringList csvColumns();

// {"format": "zk73-records", "version": 1, "runs": [RunRecord::toJson(), ...]}, one run (compact)
// a line.
QByteArray toJson(const QList<Station::RunRecord>& runs);
// The same with each run's as-found and as-left configuration given as compact JSON text (as
// QJsonDocument writes it, the form the record store keeps) in place of runs[i].asFound/asLeft.
using ConfigTexts = std::pair<QByteArray, QByteArray>;
QByteArray toJson(const QList<Station::RunRecord>& runs, const QList<ConfigTexts>& configs);
// One run as compact JSON: the object RunRecord::toJson() gives, written without building it.
QByteArray compactJson(const Station::RunRecord& run);
// The same with its configurations given as their compact JSON text, as toJson above.
QByteArray compactJson(const Station::RunRecord& run, const ConfigTexts& configs);
std::optional<QList<Station::RunRecord>> fromJson(const QByteArray& text, QString* error);

} // namespace RecordExport
