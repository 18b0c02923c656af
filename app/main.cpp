#include "frmMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

namespace {

// Shows the main window; the program then lives on its windows.
void showMainWindow()
{
    auto* w = new frmMain;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    QCoreApplication::setOrganizationName(QStringLiteral("zk73tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZK73_VERSION));
    Q_INIT_RESOURCE(zk73tool);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zk73tool.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration and test tool for the ZK73K/P temperature module."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    showMainWindow();
    return app.exec();
}
