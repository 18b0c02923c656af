// The main window's resident memory over a long soak on a faulty line: the simulated module
// answers most requests with a bad CRC or noise, the window sends as fast as the line gives back,
// and every so many requests waits for the whole cycle so that its replies and its silence
// reports land in the monitor pane too. Prints VmRSS and the pane's size as it goes; asserts
// nothing.
//   bench_monitor [requests [line limit of the pane, 0 = the window's own]]
#include "MonitorPane.h"
#include "ProcStatus.h"
#include "frmMain.h"

#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk73tool"));
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    const int requests = argc > 1 ? std::max(100, atoi(argv[1])) : 30000;
    const int limit = argc > 2 ? std::max(0, atoi(argv[2])) : 0;

    SimModule module;
    SimLink link(module);
    // Replies at once: the soak is about how much the window keeps, not the wire.
    link.setLineEmulation(false);
    QString error;
    if (!link.open(&error)) {
        std::fprintf(stderr, "bench_monitor: %s\n", qPrintable(error));
        return 1;
    }
    QMap<int, QString> pins;
    pins.insert(1, link.devicePath());
    QSerialPortSio sio(PortMap::build(pins, {}));
    setSioBackend(&sio);

    const long rssBefore = statusKb("VmRSS");
    {
        frmMain w;
        w.show();
        if (limit > 0)
            w.monitorPane()->setLineLimit(limit);
        auto* ports = w.findChild<QComboBox*>(QStringLiteral("ComboPort"));
        auto* rates = w.findChild<QComboBox*>(QStringLiteral("Combt"));
        ports->setCurrentIndex(0);
        rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
        w.findChild<QPushButton*>(QStringLiteral("cmdOpenPort"))->click();
        if (!w.oComm->PortOpen()) {
            std::fprintf(stderr, "bench_monitor: cannot open the simulated module\n");
            return 1;
        }
        const auto* pane = w.findChild<QPlainTextEdit*>(QStringLiteral("txtMonitor"));
        int answered = 0;
        QObject::connect(&link, &SimLink::replySent, &w, [&] { ++answered; });
        int entries = 0;
        QObject::connect(&w, &frmMain::monitorEntryAdded, &w, [&] { ++entries; });

        std::printf("window, pane limit %d lines, before the window VmRSS %ld kB\n",
            w.monitorPane()->lineLimit(), rssBefore);
        QElapsedTimer clock;
        clock.start();
        const int report = std::max(1, requests / 15);
        for (int i = 1; i <= requests; ++i) {
            // A faulty line: two of three replies spoilt.
            if (i % 3 == 1)
                link.injectFault({ SimLink::Fault::BadCrc, 0, 0 });
            else if (i % 3 == 2)
                link.injectFault({ SimLink::Fault::Noise, 3, 0 });
            w.PendingCmd = 2;
            w.SendCmdText(QStringLiteral("01 03 00 2A 00 01"));
            const int before = answered;
            QElapsedTimer wait;
            wait.start();
            while (answered == before && wait.elapsed() < 1000)
                idle(1);
            // Now and then the whole cycle: the reply taken up, or the silence reported.
            if (i % 1000 == 0)
                idle(1500);
            if (i % report == 0 || i == requests)
                std::printf("%6d requests, %7d entries, %5.0f s: VmRSS %ld kB, pane %d lines, "
                            "%lld characters\n",
                    i, entries, clock.elapsed() / 1000.0, statusKb("VmRSS"),
                    pane->document()->blockCount(),
                    static_cast<long long>(pane->document()->characterCount()));
            std::fflush(stdout);
        }
        std::printf("peak VmHWM %ld kB\n", statusKb("VmHWM"));
    }
    setSioBackend(nullptr);
    return 0;
}
