// The link's own share of a dump: the eight block reads of `zk73ctl dump` over the serial link to
// the simulated module on a pseudo-terminal (line emulation), without process start, port open or
// printing: from the first request going out to the last reply taken. Beside the physical limit
// (each exchange: its request's and reply's time on the wire, 10 bits a byte, and the module's
// 3 ms), and beside what this simulator and the frame gap alone cost (each reply after its wire
// time and 3 ms, as a pseudo-terminal carries the request at once; a frame gap before each request
// after the first).
// Medians of repeated runs. Prints only.
//   bench_link [RUNS]     (default 15)

#include "device/ModbusClient.h"
#include "device/ReadAllJob.h"
#include "device/SerialLink.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void dumpAt(int baud, int runs)
{
    SimModule module(1, SimLineParams { baud, 0, 1 }, 1);
    SimLink sim(module);
    if (!sim.open()) {
        std::printf("no pseudo-terminal\n");
        return;
    }
    const LineFormat line { baud, QSerialPort::NoParity, QSerialPort::OneStop };
    SerialLink link(sim.devicePath(), line);
    QSignalSpy opened(&link, &ModbusLink::opened);
    link.open();
    if (!opened.wait(5000)) {
        std::printf("the link did not open at %d\n", baud);
        return;
    }
    ModbusClient client(&link);
    QElapsedTimer clock;
    qint64 firstSentNs = -1, lastReplyNs = -1;
    QObject::connect(&link, &ModbusLink::frameSent, [&]() {
        if (firstSentNs < 0)
            firstSentNs = clock.nsecsElapsed();
    });
    QObject::connect(
        &link, &ModbusLink::frameReceived, [&]() { lastReplyNs = clock.nsecsElapsed(); });

    const QList<RegisterBlock> blocks = ReadAllJob::moduleBlocks();
    double limitMs = 0, floorMs = 0;
    for (const RegisterBlock& b : blocks) {
        const int reply = 5 + 2 * b.count;
        limitMs += (8 + reply) * 10 * 1000.0 / baud + 3;
        floorMs += line.timing().wireNs(reply) / 1e6 + 3;
    }
    const double gapMs = std::max(1.75, 3.5 * 10 * 1000.0 / baud);
    floorMs += gapMs * double(blocks.size() - 1);

    std::vector<double> exchanges, jobs;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        ReadAllJob job(&client, 1, blocks, false);
        QSignalSpy done(&job, &ReadAllJob::finished);
        firstSentNs = lastReplyNs = -1;
        clock.start();
        job.start();
        if (!done.wait(10000) || !job.isOk()) {
            ++failed;
            continue;
        }
        jobs.push_back(clock.nsecsElapsed() / 1e6);
        exchanges.push_back((lastReplyNs - firstSentNs) / 1e6);
        QTest::qWait(20);
    }
    const double m = median(exchanges);
    std::printf("dump's %d reads at %d over the serial link, median of %d runs%s:\n",
        int(blocks.size()), baud, int(exchanges.size()),
        failed ? qPrintable(QStringLiteral(" (%1 failed)").arg(failed)) : "");
    std::printf("  first request to last reply %.1f ms (the job %.1f ms); physical limit %.1f ms, "
                "%.2fx (target <= 1.3x)\n",
        m, median(jobs), limitMs, m / limitMs);
    std::printf("  this simulator's replies and %d frame gaps of %.2f ms alone: %.1f ms, %.2fx the "
                "limit; the link's latency on top: %.1f ms\n",
        int(blocks.size()) - 1, gapMs, floorMs, floorMs / limitMs, m - floorMs);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 15;
    dumpAt(9600, runs);
    dumpAt(115200, runs);
    return 0;
}
