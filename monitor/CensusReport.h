#pragma once

#include "monitor/CensusReader.h"

#include <QJsonArray>
#include <QString>

// A census as data for export: one JSON object or CSV row per address that answered.
namespace CensusReport {

QString hex4(quint16 v);
QString firmwareText(quint16 v); // 0x0105 -> "1.05"
// The module's own line as its registers hold it: "9600 NONE 1.0".
QString ownLine(const CensusEntry& e);
// "probably two modules at this address: ..." or why an address was not read; empty when fine.
QString note(const CensusEntry& e);

QJsonArray json(const QList<CensusEntry>& entries);
// A header line and one line per entry, each ending in a line feed.
QString csv(const QList<CensusEntry>& entries);

} // namespace CensusReport
