#include "Language.h"
#include "SimulatedPort.h"
#include "ViewScreenshot.h"
#include "frmMain.h"
#include "frmSplash.h"

#include "serial/ProgramSettings.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// After the splash's first paint: the main window is made then, hidden.
constexpr int EarlyMainWindowMs = 200;

// Shows the main window; the program then lives on its windows. fallbackPort is selected when
// no port is remembered.
frmMain* showMainWindow(int fallbackPort)
{
    auto* w = new frmMain(nullptr, fallbackPort);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

// Grabs the window once it has been painted, writes the picture and ends the program.
void screenshotLater(frmMain* w, const QString& file)
{
    QTimer::singleShot(500, w, [w, file] {
        const bool ok = w->grab().save(file, "PNG");
        if (!ok)
            std::fprintf(stderr, "zk73tool: cannot write %s\n", qPrintable(file));
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

struct Options {
    QCommandLineOption simulate { QStringLiteral("simulate"),
        QStringLiteral("Serve a simulated module (station address 1, 9600 bit/s, 8N1) on a "
                       "pseudo-terminal and list it as the lowest free COM number, selected "
                       "when no port is remembered.") };
    QCommandLineOption simControl { QStringLiteral("sim-control"),
        QStringLiteral("With --simulate: take production-line commands for the simulated module "
                       "on a local socket at <path> (remove, insert [--seed N] [--address A] "
                       "[--baud B], status), as zk73sim --control does."),
        QStringLiteral("path") };
    QCommandLineOption screenshot { QStringLiteral("screenshot"),
        QStringLiteral("Write a PNG of the main window to <file> and quit."),
        QStringLiteral("file") };
    QCommandLineOption screenshotView { QStringLiteral("screenshot-view"),
        QStringLiteral("Write a PNG of the module view watching the port to <file> and quit."),
        QStringLiteral("file") };
    QCommandLineOption lang { QStringLiteral("lang"),
        QStringLiteral("The language of the windows, one of %1; zh, the default, whatever the "
                       "system's locale. Without it the setting Config/Language decides.")
            .arg(Language::available().join(QStringLiteral(", "))),
        QStringLiteral("code") };
};

void addOptions(QCommandLineParser& parser, Options& options)
{
    parser.setApplicationDescription(
        QStringLiteral("Configuration and test tool for the ZK73K/P temperature module."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.simulate);
    parser.addOption(options.simControl);
    parser.addOption(options.lang);
    options.screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(options.screenshot);
    options.screenshotView.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(options.screenshotView);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZK73_VERSION));
    Options options;
    // --help and --version answer without a display, before the windowing system is needed.
    {
        QCoreApplication early(argc, argv);
        QCommandLineParser parser;
        addOptions(parser, options);
        parser.parse(early.arguments());
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp();
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
    }

    QApplication app(argc, argv);
    // A file named "portable" beside the program keeps the settings in an INI beside it.
    ProgramSettings::applyPortableSwitch(QCoreApplication::applicationDirPath());
    QCommandLineParser parser;
    addOptions(parser, options);
    parser.process(app);
    const QCommandLineOption& simulate = options.simulate;
    const QCommandLineOption& screenshot = options.screenshot;

    // Before any window or port entry is made, so that all of their texts are in the language.
    const Language::Choice language = Language::choose(
        parser.isSet(options.lang), parser.value(options.lang), Language::remembered());
    if (!language.warning.isEmpty())
        std::fprintf(stderr, "zk73tool: %s\n", qPrintable(language.warning));
    const Language::Translation translation(language.code);

    // Declared before the window so that it outlives the window's open port. Started before the
    // main window is made (and, on an ordinary start, once the splash is up: its time runs
    // meanwhile).
    std::unique_ptr<SimulatedPort> simulated;
    int fallbackPort = 0;
    auto startSimulated = [&]() -> bool {
        if (!parser.isSet(simulate))
            return true;
        auto* sio = dynamic_cast<QSerialPortSio*>(sioBackend());
        simulated = std::make_unique<SimulatedPort>();
        QString error = QStringLiteral("no serial backend");
        fallbackPort = sio ? simulated->start(*sio, &error) : 0;
        if (fallbackPort == 0) {
            std::fprintf(
                stderr, "zk73tool: cannot start the simulated module: %s\n", qPrintable(error));
            return false;
        }
        if (parser.isSet(options.simControl)
            && !simulated->listenControl(parser.value(options.simControl), &error)) {
            std::fprintf(stderr, "zk73tool: --sim-control: %s\n", qPrintable(error));
            return false;
        }
        return true;
    };

    // A screenshot is of the main window alone; an ordinary start goes through the splash.
    QPointer<frmMain> w;
    QPointer<frmMain> early; // made during the splash, not shown yet
    if (parser.isSet(screenshot) || parser.isSet(options.screenshotView)) {
        if (!startSimulated())
            return 1;
        // The splash's start-up sets the program icon; without the splash it is set here.
        QApplication::setWindowIcon(frmSplash::programIcon());
        w = showMainWindow(fallbackPort);
        if (parser.isSet(screenshot))
            screenshotLater(w, parser.value(screenshot));
        else
            viewScreenshotLater(w, parser.value(options.screenshotView));
    } else {
        // The splash first: its 1.5 s start with its show. The main window is made while the
        // splash is up, once the splash has been painted, so that its making overlaps the
        // splash's time; the splash then only shows it. The simulated module's port is known
        // only once the splash is up, hence fallbackPort by reference.
        QPointer<frmSplash> splash = frmSplash::startUp([&w, &early, &fallbackPort] {
            if (early) {
                w = early;
                early = nullptr;
                w->show();
            } else {
                w = showMainWindow(fallbackPort);
            }
        });
        if (!startSimulated()) {
            delete splash.data();
            return 1;
        }
        QTimer::singleShot(EarlyMainWindowMs, [&early, &w, fallbackPort] {
            if (w)
                return;
            early = new frmMain(nullptr, fallbackPort);
            early->setAttribute(Qt::WA_DeleteOnClose);
        });
    }
    const int rc = app.exec();
    // A window still alive (closing defers its deletion) goes before the simulated module.
    delete w.data();
    delete early.data();
    return rc;
}
