#include "frmMain.h"
#include "frmSplash.h"

#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// Shows the main window; the program then lives on its windows.
frmMain* showMainWindow()
{
    auto* w = new frmMain;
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

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZK73_VERSION));
    QApplication::setWindowIcon(frmSplash::programIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration and test tool for the ZK73K/P temperature module."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
        QStringLiteral("Serve a simulated module (station address 1, 9600 bit/s, 8N1) on a "
                       "pseudo-terminal and list it as the lowest free COM number."));
    parser.addOption(simulate);
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
        QStringLiteral("Write a PNG of the main window to <file> and quit."),
        QStringLiteral("file"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshot);
    parser.process(app);

    // Declared before the window so that it outlives the window's open port.
    std::unique_ptr<SimModule> module;
    std::unique_ptr<SimLink> link;
    if (parser.isSet(simulate)) {
        module = std::make_unique<SimModule>();
        link = std::make_unique<SimLink>(*module);
        link->setLineEmulation(true);
        QString error;
        if (!link->open(&error)) {
            std::fprintf(
                stderr, "zk73tool: cannot start the simulated module: %s\n", qPrintable(error));
            return 1;
        }
        auto* sio = dynamic_cast<QSerialPortSio*>(sioBackend());
        if (!sio
            || sio->portMap().add(link->devicePath(), QStringLiteral("simulated module")) == 0) {
            std::fprintf(stderr, "zk73tool: no free port number for the simulated module\n");
            return 1;
        }
    }

    // A screenshot is of the main window alone; an ordinary start goes through the splash.
    QPointer<frmMain> w;
    if (parser.isSet(screenshot)) {
        w = showMainWindow();
        screenshotLater(w, parser.value(screenshot));
    } else {
        frmSplash::startUp([&w] { w = showMainWindow(); });
    }
    const int rc = app.exec();
    // A window still alive (closing defers its deletion) goes before the simulated module.
    delete w.data();
    return rc;
}
