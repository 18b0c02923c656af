// How long the station takes per unit against the simulated module with line emulation on a
// pseudo-terminal, beside the unit's line limit: the time on the wire of every request and reply
// of its run plus the module's turnaround per reply (its restart is immediate). Counted from the
// unit's arrival to its verdict, so the wait for a unit and for its removal are not in it. Then
// four nests at once against one. Prints only.

#include "protocol/LineTiming.h"
#include "sim/SimControl.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "station/NestRunner.h"
#include "station/Recipe.h"
#include "support/MemoryRecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Station;

namespace {

QByteArray recipeText(int baud, bool find)
{
    QByteArray channels;
    for (int ch = 1; ch <= 12; ++ch)
        channels += (ch > 1 ? "," : "") + QByteArray("{\"channel\": ") + QByteArray::number(ch)
            + ", \"type\": \"PT100\", \"k\": 10001, \"b\": 0}";
    return "{\"format\": \"zk73-recipe\", \"version\": 1, \"name\": \"bench\", \"model\": 115,"
           " \"nests\": [{\"endpoint\": \"/dev/null\"}], \"arrival\": \""
        + QByteArray(find ? "find" : "factory") + "\", \"template\": {\"channels\": [" + channels
        + "]}, \"address\": {\"start\": 10}, \"line\": {\"baud\": " + QByteArray::number(baud)
        + ", \"parity\": \"NONE\", \"stop-bits\": \"1.0\"},"
          " \"checks\": [{\"channel\": 1, \"low\": 15, \"high\": 35}, {\"channel\": 12, "
          "\"broken\": true}],"
          " \"trim\": [{\"channel\": 2, \"reference\": 25.0, \"tolerance\": 0.4, \"samples\": 3}],"
          " \"serial\": {\"source\": \"store\", \"prefix\": \"B\"}}";
}

struct Fixture {
    SimModule module;
    SimLink link { module };
    explicit Fixture(quint32 seed, int baud)
        : module(1, SimLineParams { baud, 0, 1 }, seed)
    {
        link.open();
    }
};

struct Result {
    double unitMs = 0; // arrival to verdict, summed over the nests
    double wallMs = 0; // start to the last verdict
    double wireMs = 0; // the line limit of one unit: requests, replies, turnarounds
    double emulatedMs = 0; // what the pseudo-terminal emulates of it: replies and turnarounds
    // The silence Modbus RTU demands before each request (3.5 characters, at least 1.75 ms):
    // no station can send sooner, so it belongs to the line's own time.
    double gapMs = 0;
    int exchanges = 0;
    bool passed = true;
};

Result runNests(int count, int baud, bool find)
{
    QString error;
    const auto recipe = Recipe::fromJson(recipeText(baud, find), &error);
    if (!recipe) {
        std::printf("recipe: %s\n", qPrintable(error));
        return {};
    }
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (int i = 0; i < count; ++i)
        fixtures.push_back(std::make_unique<Fixture>(100 + i, find ? baud : 9600));
    MemoryRecordStore store;
    int address = 10;
    RunContext ctx;
    ctx.recipe = &*recipe;
    ctx.store = &store;
    ctx.station = "bench";
    ctx.nextAddress = [&]() { return address++; };

    Result res;
    QElapsedTimer wall;
    std::vector<std::unique_ptr<NestRunner>> nests;
    std::vector<QElapsedTimer> arrived(count);
    int verdicts = 0;
    // The first nest's exchanges from its unit's arrival to its verdict.
    bool counting = false;
    double wire = 0, emulated = 0, gap = 0;
    auto timing
        = [](const SimLineParams& l) { return LineTiming(l.baud, 8, l.parity, l.stopBits); };
    auto bytesMs = [&](int bytes, const SimLineParams& l) { return timing(l).wireMs(bytes); };
    QObject::connect(&fixtures[0]->link, &SimLink::requestReceived, [&](const QByteArray& f) {
        if (counting) {
            const SimLineParams l = fixtures[0]->module.line();
            wire += bytesMs(int(f.size()), l);
            gap += timing(l).frameGapNs() / 1e6;
        }
    });
    QObject::connect(&fixtures[0]->link, &SimLink::replySent, [&](const QByteArray& f) {
        if (counting) {
            const double ms
                = bytesMs(int(f.size()), fixtures[0]->module.line()) + SimLink::TurnaroundMs;
            wire += ms;
            emulated += ms;
            ++res.exchanges;
        }
    });
    for (int i = 0; i < count; ++i) {
        nests.push_back(std::make_unique<NestRunner>(i + 1, fixtures[i]->link.devicePath(), ctx));
        auto* n = nests.back().get();
        auto begun = std::make_shared<bool>(false);
        n->setMayStart([begun]() { return !std::exchange(*begun, true); });
        QObject::connect(n, &NestRunner::event, [&, i](const StationEvent& e) {
            if (e.kind == StationEvent::Arrived) {
                arrived[i].start();
                if (i == 0)
                    counting = true;
            }
            if (e.kind == StationEvent::Verdict) {
                res.unitMs += arrived[i].elapsed();
                res.passed = res.passed && e.verdict == Verdict::Pass;
                if (i == 0)
                    counting = false;
                if (++verdicts == count) {
                    res.wallMs = wall.elapsed();
                    QCoreApplication::exit(0);
                }
            }
        });
    }
    wall.start();
    for (auto& n : nests)
        n->start();
    QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
    QCoreApplication::exec();
    res.wireMs = wire;
    res.emulatedMs = emulated;
    res.gapMs = gap;
    res.unitMs /= count;
    for (auto& n : nests)
        n->stop();
    return res;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::printf(
        "Per unit, arrival to verdict (backup, apply, read back, checks, trim of one channel,\n"
        "address and line, restart, found again). Line limit: every request and reply on the\n"
        "wire plus the module's turnaround; a pseudo-terminal carries requests at once, so the\n"
        "simulated line emulates only the replies' part of it. The simulated module restarts at\n"
        "once: the station's wait for it is its probing at the new line, counted as exchanges.\n"
        "Modbus RTU also demands a silence of 3.5 characters (at least 1.75 ms) before each\n"
        "request, which no station can skip:\n");
    for (int baud : { 9600, 115200 }) {
        const Result r = runNests(1, baud, baud != 9600);
        std::printf(
            "  %6d bit/s  %6.0f ms   line limit %6.0f ms, emulated %6.0f ms (%d exchanges), "
            "frame gaps %5.0f ms\n"
            "                 %.2fx of the emulated, %.2fx of the emulated with the frame "
            "gaps (goal <= 1.3x)%s\n",
            baud, r.unitMs, r.wireMs, r.emulatedMs, r.exchanges, r.gapMs, r.unitMs / r.emulatedMs,
            r.unitMs / (r.emulatedMs + r.gapMs), r.passed ? "" : "   NOT PASSED");
    }
    const Result one = runNests(1, 9600, false);
    const Result four = runNests(4, 9600, false);
    std::printf("Nests at 9600 bit/s, start to the last verdict:\n"
                "  one nest   %8.0f ms\n  four nests %8.0f ms   %.2fx of one (goal <= 1.2x)%s\n",
        one.wallMs, four.wallMs, four.wallMs / one.wallMs,
        four.passed && one.passed ? "" : "   NOT PASSED");
    return 0;
}
