// What an open, idle cComm costs in CPU, and how long after the last byte of a frame OnComm comes
// (a pty, the far end played here). Prints, asserts nothing.
#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? qMax(1, atoi(argv[1])) : 10;
    const int frames = argc > 2 ? qMax(1, atoi(argv[2])) : 50;

    PtyPair pty;
    if (!pty.isOpen()) {
        std::fprintf(stderr, "bench_cComm: no pseudo-terminal\n");
        return 1;
    }
    QSerialPortSio sio(PortMap::build({ { 1, pty.slavePath() } }, {}));
    setSioBackend(&sio);
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::OpenOk) {
        std::fprintf(stderr, "bench_cComm: cannot open %s\n", qPrintable(pty.slavePath()));
        return 1;
    }

    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(idleSeconds * 1000);
    const double share = (cpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
    std::printf("idle open port: %.3f %% of a core over %d s\n", share * 100.0, idleSeconds);

    // Last byte -> OnComm, one 8-byte frame at a time.
    std::vector<double> delays;
    QElapsedTimer sinceLastByte;
    QEventLoop waitFrame;
    QObject::connect(&comm, &cComm::OnComm, &app, [&] {
        delays.push_back(double(sinceLastByte.nsecsElapsed()) / 1e6);
        comm.GetData();
        waitFrame.quit();
    });
    const QByteArray frame = QByteArray::fromHex("0103020064B9AF00");
    for (int i = 0; i < frames; ++i) {
        pty.write(frame);
        sinceLastByte.start();
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &waitFrame, &QEventLoop::quit);
        guard.start(2000);
        waitFrame.exec();
        // Phase of the poll against the frame varies from one frame to the next.
        runFor(17 + (i * 13) % 50);
    }
    if (delays.empty()) {
        std::printf("last byte -> OnComm: no frame was reported\n");
    } else {
        std::sort(delays.begin(), delays.end());
        std::printf(
            "last byte -> OnComm over %zu frames: min %.1f ms, median %.1f ms, max %.1f ms\n",
            delays.size(), delays.front(), delays[delays.size() / 2], delays.back());
    }
    comm.CloseComm();
    setSioBackend(nullptr);
    return 0;
}
