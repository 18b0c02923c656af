#pragma once

#include "protocol/ModuleParams.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// Every parameter zk73ctl knows by name, as the module's parameter table has it: the commands
// (restart, reset) are zk73ctl's own commands, not parameters. Values are shown as the window
// shows them and typed exactly: a value its form cannot hold as given is refused, not rounded.
namespace ParamCatalog {

struct Param {
    const char* name;
    quint16 reg; // first channel's register for per-channel parameters
    bool perChannel;
    bool writable;
    bool allChannels; // may be written to all twelve channels in one 0x10 frame
    const ModuleParams::Param* module;
};

const QList<Param>& all();
const Param* find(const QString& name);
QList<const Param*> channelParams(); // in the order of all()
QList<const Param*> moduleParams();

// Register value to the text shown on stdout ("23.5", "error", "PT100", "on", "9600").
QString toText(const Param& p, quint16 raw);
// Register value to the dump's JSON value: numbers for numbers, strings for names and "error".
QJsonValue toJson(const Param& p, quint16 raw);

struct Parsed {
    std::optional<quint16> raw;
    QString expected; // what would have been accepted, for the message when raw is empty
    QString refusal; // the whole message instead, when the value is one that needs --force
};

// Typed text to the register value, or the accepted forms when the text is refused. A value the
// module takes but no PC port here can follow (baud 56000, 1.5 stop bits) needs `force`.
Parsed parse(const Param& p, const QString& text, bool force = false);

// The values that need `force`, as the help names them: "baud 56000 or stop-bits 1.5".
QString forcedText();

// The parameters' part of --help, a line each, from the module's parameter table.
QString helpText();

} // namespace ParamCatalog
