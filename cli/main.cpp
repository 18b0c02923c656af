#include "cli/CtlCommands.h"
#include "cli/CtlOptions.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The window's store, so that the Ports pins name the same devices for both programs.
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));

    // Qt's own Modbus diagnostics (discarded frames, retries) are not for scripts' stderr.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.modbus*=false"));

    CtlOptions options;
    QString error;
    if (!options.parse(app.arguments().mid(1), &error)) {
        printErr(error + QStringLiteral("; see --help"));
        return CtlCommands::Usage;
    }
    CtlCommands commands;
    return commands.run(options);
}
