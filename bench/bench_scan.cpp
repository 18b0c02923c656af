// How long the scan job takes against simulated modules with line emulation on pseudo-terminals,
// each figure beside its line limit: the sum over the tried lines of the request's wire time plus
// the silence allowance, plus the wire time of the reply that ends the search. Prints only.

#include "device/ScanJob.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "support/PtyPair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int ProbeBytes = 8; // 00 03 00 00 00 05 + CRC
constexpr int ProbeReplyBytes = 5 + 2 * 5;
constexpr int AddressReplyBytes = 5 + 2;

struct Figure {
    double seconds = 0;
    bool found = false;
};

Figure runScan(const QList<ScanPort>& ports, const ScanPlan& plan)
{
    ScanJob job(ports, plan);
    QSignalSpy done(&job, &ScanJob::finished);
    QElapsedTimer clock;
    clock.start();
    job.start();
    done.wait(600000);
    return { clock.elapsed() / 1000.0, !job.finds().isEmpty() };
}

void print(const char* what, const Figure& f, double limit, double target)
{
    std::printf(
        "%-58s %7.2f s   line limit %6.2f s   %.2fx", what, f.seconds, limit, f.seconds / limit);
    if (target > 0)
        std::printf(" (target <= %.1fx)", target);
    std::printf("%s\n", f.found ? "" : "   MODULE NOT FOUND");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int allowance = 100;
    const QList<int> risingRates
        = { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 };

    ScanPlan plan;
    plan.rates = risingRates;
    plan.framings = { LineFormat {} };
    plan.allowanceMs = allowance;

    // The limit of a search over rates: every silent rate costs its probe's wire time and the
    // allowance; the rate that answers costs its probe and the reply.
    double rateLimitMs = 0;
    for (int rate : risingRates) {
        const LineFormat l { rate, QSerialPort::NoParity, QSerialPort::OneStop };
        rateLimitMs += l.wireTimeMs(ProbeBytes);
        rateLimitMs += rate == 115200 ? l.wireTimeMs(ProbeReplyBytes) : allowance;
    }

    SimModule module(1, SimLineParams { 115200, 0, 1 }, 1);
    SimLink sim(module);
    if (!sim.open()) {
        std::fprintf(stderr, "bench_scan: no pseudo-terminal\n");
        return 1;
    }
    std::printf("scan job against the simulated module, allowance %d ms, framing 8N1\n", allowance);
    const Figure one = runScan({ { "sim", sim.devicePath() } }, plan);
    print("one port, module at 115200 after every slower rate", one, rateLimitMs / 1000, 1.3);

    std::vector<std::unique_ptr<PtyPair>> silent;
    QList<ScanPort> sixteen;
    for (int i = 0; i < 15; ++i) {
        silent.push_back(std::make_unique<PtyPair>());
        sixteen << ScanPort { QStringLiteral("silent%1").arg(i), silent.back()->slavePath() };
    }
    sixteen << ScanPort { "sim", sim.devicePath() };
    const Figure many = runScan(sixteen, plan);
    print("sixteen ports, the module on the last one", many, rateLimitMs / 1000, 0);
    std::printf(
        "%-58s %7.2fx the one-port figure (target <= 1.2x)\n", "", many.seconds / one.seconds);

    SimModule far(247, SimLineParams { 9600, 0, 1 }, 2);
    SimLink farSim(far);
    farSim.open();
    ScanPlan addresses = plan;
    addresses.rates = { 9600 };
    for (int a = 1; a <= 247; ++a)
        addresses.addresses << a;
    const LineFormat l9600;
    const double addressLimitMs = 246.0 * (l9600.wireTimeMs(ProbeBytes) + allowance)
        + l9600.wireTimeMs(ProbeBytes) + l9600.wireTimeMs(AddressReplyBytes);
    const Figure all = runScan({ { "sim", farSim.devicePath() } }, addresses);
    print("addresses 1-247 at 9600 on one port, module at 247", all, addressLimitMs / 1000, 1.3);
    return 0;
}
