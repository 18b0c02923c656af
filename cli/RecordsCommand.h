#pragma once

#include "cli/ExitCodes.h"

#include <QStringList>

// zk73ctl records: the record store read from scripts. It needs no port and no event loop, so
// it runs beside the module commands rather than through them.
namespace RecordsCommand {

enum Exit {
    Done = ExitCodes::Done,
    Usage = ExitCodes::Usage,
    StoreFailed = ExitCodes::StoreFailed,
    Changed = ExitCodes::RecordChanged,
};

// Whether the command line names the records command.
bool wanted(int argc, char* argv[]);
// Runs it; the exit code. Makes its own application object: a certificate needs fonts, so
// `records certificate` runs a QGuiApplication (on the offscreen platform unless one is set).
int main(int argc, char* argv[]);

QString usageText();

} // namespace RecordsCommand
