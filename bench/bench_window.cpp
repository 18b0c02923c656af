// How long the main window takes from the last byte of a reply to its "接收: " entry, how much
// memory the window holds with the simulated module on an open port, what the window costs while
// idle with the port closed (the port watch looking once a second), and how long the window is
// busy when a hundred devices appear at once. Prints, asserts nothing.
#include "ProcStatus.h"
#include "frmMain.h"

#include "serial/PortMap.h"
#include "serial/PortWatch.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/PtyPair.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of the whole process so far, in ms.
double processCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The window with the port closed, doing nothing for idleMs: its share of one core.
void idleCpu(int idleMs)
{
    frmMain w;
    w.show();
    idle(500);
    const double cpuBefore = processCpuMs();
    QElapsedTimer wall;
    wall.start();
    idle(idleMs);
    const double share = 100.0 * (processCpuMs() - cpuBefore) / double(wall.elapsed());
    std::printf("window idle, port closed, port watch %s: %.2f %% of a core over %.1f s "
                "(target under 1 %%)\n",
        w.portWatch()->isActive() ? "running" : "stopped", share, wall.elapsed() / 1000.0);

    PortWatch watch;
    const int looks = 200;
    QElapsedTimer look;
    look.start();
    for (int i = 0; i < looks; ++i)
        watch.check();
    std::printf("one look of the port watch at this machine's devices: %.3f ms\n",
        double(look.nsecsElapsed()) / 1e6 / looks);
    QElapsedTimer list;
    list.start();
    const int listed = int(PortWatch::systemPorts().size());
    std::printf("asking the system for its serial devices (only when /dev changed): %.1f ms, "
                "%d listed\n",
        double(list.nsecsElapsed()) / 1e6, listed);
}

// A hundred pinned devices appearing at once: how long until the list shows them all, and the
// longest time the event loop was kept from a 10 ms timer meanwhile.
void hundredAppear(const QString& dir)
{
    QMap<int, QString> pins;
    for (int n = 1; n <= PortMap::MaxPort; ++n)
        pins.insert(n, dir + QStringLiteral("/ttyZK%1").arg(n));
    QSerialPortSio sio(PortMap::build(pins, {}));
    SioBackend* previous = installedSioBackend();
    setSioBackend(&sio);
    {
        frmMain::setMessageRecorder([](const QString&, const QString&) {});
        frmMain w;
        frmMain::setMessageRecorder({});
        auto* ports = w.findChild<QComboBox*>(QStringLiteral("ComboPort"));
        std::vector<std::unique_ptr<PtyPair>> ptys;
        for (auto it = pins.cbegin(); it != pins.cend(); ++it) {
            ptys.push_back(std::make_unique<PtyPair>());
            QFile::link(ptys.back()->slavePath(), it.value());
        }
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(10);
        while (ports->count() < PortMap::MaxPort && clock.elapsed() < 20000)
            idle(10);
        std::printf("a hundred devices appearing at once: listed after %lld ms, event loop "
                    "held up at most %lld ms (%d entries)\n",
            static_cast<long long>(clock.elapsed()), static_cast<long long>(longest),
            ports->count());
    }
    setSioBackend(previous);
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
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int idleMs = argc > 2 ? std::max(1000, atoi(argv[2])) : 10000;

    SimModule module;
    SimLink link(module);
    link.setLineEmulation(true);
    QString error;
    if (!link.open(&error)) {
        std::fprintf(stderr, "bench_window: %s\n", qPrintable(error));
        return 1;
    }
    QMap<int, QString> pins;
    pins.insert(1, link.devicePath());
    QSerialPortSio sio(PortMap::build(pins, {}));
    setSioBackend(&sio);

    idleCpu(idleMs);
    {
        QTemporaryDir links;
        hundredAppear(links.path());
    }

    const long rssBefore = statusKb("VmRSS");
    std::vector<double> latencies;
    {
        frmMain w;
        w.show();
        auto* ports = w.findChild<QComboBox*>(QStringLiteral("ComboPort"));
        auto* rates = w.findChild<QComboBox*>(QStringLiteral("Combt"));
        ports->setCurrentIndex(0);
        rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
        w.findChild<QPushButton*>(QStringLiteral("cmdOpenPort"))->click();
        if (!w.oComm->PortOpen()) {
            std::fprintf(stderr, "bench_window: cannot open the simulated module (%d ports, %s)\n",
                ports->count(), qPrintable(rates->currentText()));
            return 1;
        }

        // The module writes its reply's last byte this long after it decides to answer.
        const int replyBytes = 7;
        const int lastByteMs = SimLink::wireTimeMs(replyBytes, 9600, 0, 1) + SimLink::TurnaroundMs;
        QElapsedTimer clock;
        clock.start();
        qint64 replyAt = -1;
        QObject::connect(&link, &SimLink::replySent, &w, [&] { replyAt = clock.elapsed(); });
        QObject::connect(&w, &frmMain::monitorEntryAdded, &w, [&](const QString& text) {
            if (replyAt >= 0 && text.startsWith(QStringLiteral("接收: ")))
                latencies.push_back(double(clock.elapsed() - replyAt - lastByteMs));
            replyAt = -1;
        });
        for (int i = 0; i < rounds; ++i) {
            const size_t before = latencies.size();
            w.PendingCmd = 2;
            w.SendCmdText(QStringLiteral("01 03 00 2A 00 01"));
            QElapsedTimer wait;
            wait.start();
            while (latencies.size() == before && wait.elapsed() < 3000)
                idle(10);
        }

        idle(1000);
        std::printf("window, simulated module, port open, idle: VmRSS %ld kB (before the window "
                    "%ld kB), peak VmHWM %ld kB\n",
            statusKb("VmRSS"), rssBefore, statusKb("VmHWM"));
    }
    setSioBackend(nullptr);

    if (latencies.empty()) {
        std::fprintf(stderr, "bench_window: no reply was taken up\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "last reply byte -> \"接收: \" entry at 9600 bit/s, %zu of %d replies: min %.0f ms, "
        "median %.0f ms, max %.0f ms (target 400-550 ms)\n",
        latencies.size(), rounds, latencies.front(), latencies[latencies.size() / 2],
        latencies.back());
    return 0;
}
