#include "cli/CtlCommands.h"
#include "cli/CtlOptions.h"
#include "cli/ListenCommand.h"
#include "cli/RecordsCommand.h"
#include "cli/StationCommands.h"
#include "serial/ProgramSettings.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    if (StationCommands::wanted(argc, argv))
        return StationCommands::main(argc, argv);
    if (ListenCommand::wanted(argc, argv))
        return ListenCommand::main(argc, argv);
    if (RecordsCommand::wanted(argc, argv))
        return RecordsCommand::main(argc, argv);
    QCoreApplication app(argc, argv);
    // The window's store, so that the Ports pins name the same devices for both programs.
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    ProgramSettings::applyPortableSwitch(QCoreApplication::applicationDirPath());

    CtlOptions options;
    QString error;
    if (!options.parse(app.arguments().mid(1), &error)) {
        printErr(error + QStringLiteral("; see --help"));
        return CtlCommands::Usage;
    }
    // One event loop for the whole run: every command is a state machine on it.
    CtlCommands commands;
    int exitCode = CtlCommands::Done;
    QObject::connect(&commands, &CtlCommands::done, &app, [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });
    QTimer::singleShot(0, &commands, [&commands, &options]() { commands.start(options); });
    app.exec();
    return exitCode;
}
