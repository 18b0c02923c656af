#pragma once

#include "station/Message.h"
#include "station/RunRecord.h"

#include <QString>

// The window's words for what the station says in names and codes: a step, a measurement and a
// verdict as the window names them, and a run's messages. Shared by the nest panels, the records
// tab and the certificates it writes; written in Chinese, in the language of the translation
// installed (zk73ctl keeps the records' English).
namespace StationWords {

// The step's name as the window shows it ("读数检查" for "readings"); an unknown one as it is.
QString stepTitle(const QString& step);
QString measurementTitle(const QString& name);
QString verdictTitle(Station::Verdict v);
// What the station said.
QString words(const Station::Message& m);
// A recorded step's message from its code; a step recorded without one (or with a code this tool
// does not know) as its English.
QString words(const Station::StepRecord& step);

} // namespace StationWords
