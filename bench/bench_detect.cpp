// How long a detection scan takes over scripted ports: none able to open, and one that opens but
// never answers. Prints the measured time beside what the engine's steps add up to; asserts
// nothing.
#include "detect/cAutoComm.h"
#include "protocol/FrameCodec.h"
#include "serial/cComm.h"
#include "support/FakeSio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

struct Result {
    qint64 ms = 0;
    int probes = 0;
};

// One scan as the window runs it: a polling timer for the serial object and a step timer whose
// owner stops it on every tick before the engine sees the tick.
Result scan(const QSet<int>& openable)
{
    FakeSio sio;
    sio.openable = openable;
    QTimer pollTimer;
    QTimer stepTimer;
    QObject::connect(&stepTimer, &QTimer::timeout, &stepTimer, &QTimer::stop);
    cComm comm;
    comm.InitObject(&pollTimer);
    cAutoComm engine;
    Result r;
    QEventLoop loop;
    QObject::connect(&engine, &cAutoComm::StartDetect, [&r] { ++r.probes; });
    QObject::connect(&engine, &cAutoComm::AllOK, &loop, &QEventLoop::quit);
    engine.InitComm(
        &comm, &stepTimer, AppendCRC(GetByteArrForHexString(QStringLiteral("00 03 00 00 00 05"))));
    QElapsedTimer clock;
    clock.start();
    engine.StartAutoDetect();
    loop.exec();
    r.ms = clock.elapsed();
    return r;
}

// What the steps of a scan add up to: the first step one interval after the start, 10 ms between
// probes, and each probe's wait on a port that opens.
qint64 expectedMs(int silentPorts)
{
    const cAutoComm engine;
    const int probeBytes = 8;
    qint64 ms = cAutoComm::ReplyDelayMs;
    int steps = cAutoComm::LastPort; // one per port to move on, the last one ending the scan
    for (int p = 0; p < silentPorts; ++p) {
        for (int rate : engine.BaudList()) {
            if (rate == 56000)
                continue; // no open, no wait
            ms += cAutoComm::ProbeWaitMs(probeBytes, rate);
        }
        steps += int(engine.BaudList().size()) - 1;
    }
    return ms + qint64(steps) * cAutoComm::StepMs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    const Result none = scan({});
    std::printf("scan, no port opens:      %5lld ms over %2d probes (steps add up to %lld ms; "
                "target < 500 ms)\n",
        static_cast<long long>(none.ms), none.probes, static_cast<long long>(expectedMs(0)));

    const Result silent = scan({ 4 });
    std::printf("scan, one silent port:    %5lld ms over %2d probes (waits and steps add up to "
                "%lld ms)\n",
        static_cast<long long>(silent.ms), silent.probes, static_cast<long long>(expectedMs(1)));
    return 0;
}
