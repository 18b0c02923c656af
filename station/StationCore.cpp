#include "station/StationCore.h"

#include <QTimer>

namespace Station {

StationCore::StationCore(const StartPlan& plan, const Options& options, QObject* parent)
    : QObject(parent)
    , m_plan(plan)
    , m_options(options)
{
    RunContext ctx;
    ctx.recipe = &m_plan.recipe;
    ctx.store = m_plan.store;
    ctx.station = m_plan.station;
    ctx.operatorName = m_options.operatorName;
    ctx.toolVersion = m_options.toolVersion;
    ctx.recipeSha256 = m_plan.recipeSha256;
    ctx.confirmRetest = m_options.confirmRetest;
    // No nextAddress: the address sequence is the store's, so that it goes on across starts and
    // between stations that share the store.
    for (int i = 0; i < m_plan.nests.size(); ++i) {
        auto runner = std::make_unique<NestRunner>(m_plan.nests[i], m_plan.targets[i], ctx);
        runner->setMayStart([this]() {
            if (m_stopping || (m_options.units > 0 && m_begun >= m_options.units))
                return false;
            ++m_begun;
            return true;
        });
        connect(runner.get(), &NestRunner::event, this, &StationCore::onEvent);
        connect(runner.get(), &NestRunner::runFinished, this, [this](const RunRecord& record) {
            unitLeft(record.nest);
            Q_EMIT runFinished(record);
        });
        connect(runner.get(), &NestRunner::refused, this, &StationCore::refused);
        connect(runner.get(), &NestRunner::ended, this, [this](int nest) {
            unitLeft(nest);
            Q_EMIT nestEnded(nest);
            if (--m_running == 0)
                Q_EMIT ended();
        });
        m_runners.push_back(std::move(runner));
    }
}

StationCore::~StationCore()
{
    // The runners hold their runs, which write to the store: they go before anything else.
    m_runners.clear();
}

void StationCore::start()
{
    m_running = int(m_runners.size());
    for (auto& r : m_runners)
        r->start();
}

void StationCore::stop()
{
    m_stopping = true;
    for (auto& r : m_runners)
        r->stop();
}

void StationCore::stopUnits()
{
    m_stopping = true;
    for (auto& r : m_runners) {
        if (UnitRun* run = r->current())
            run->stop(false);
        else
            r->stop();
    }
}

NestRunner* StationCore::runner(int nest) const
{
    for (const auto& r : m_runners)
        if (r->nest() == nest)
            return r.get();
    return nullptr;
}

UnitRun* StationCore::current(int nest) const
{
    NestRunner* r = runner(nest);
    return r ? r->current() : nullptr;
}

bool StationCore::typedSerials() const
{
    return m_plan.recipe.serialSource == Recipe::SerialSource::Typed;
}

int StationCore::enterSerial(const QString& serial)
{
    // A scanner's line goes to the unit marked for it, whether or not its run asks yet.
    const int nest = m_order.next();
    give(m_order.scanned(serial));
    Q_EMIT serialOrderChanged();
    return nest;
}

void StationCore::give(const std::vector<ScanOrder::Given>& given)
{
    for (const ScanOrder::Given& g : given) {
        UnitRun* run = current(g.nest);
        if (!run)
            continue;
        Q_EMIT serialGiven(g.nest, g.serial);
        // Not from inside the run's own signal; and only to the run that asked.
        QTimer::singleShot(0, run, [run, serial = g.serial]() { run->setSerial(serial); });
    }
}

void StationCore::unitLeft(int nest)
{
    if (!typedSerials())
        return;
    // A serial kept for this unit and not taken goes to the next unit without one.
    give(m_order.left(nest));
    Q_EMIT serialOrderChanged();
}

void StationCore::onEvent(const StationEvent& e)
{
    // The front end hears of the question before its answer is given.
    Q_EMIT event(e);
    if (!typedSerials())
        return;
    if (e.kind == StationEvent::Arrived) {
        give(m_order.arrived(e.nest));
        Q_EMIT serialOrderChanged();
        return;
    }
    if (e.kind != StationEvent::SerialNeeded || !current(e.nest))
        return;
    // Asked again after a refused serial: the unit keeps its place.
    give(m_order.asked(e.nest));
    if (m_order.asking().contains(e.nest))
        Q_EMIT serialWanted(e.nest);
    Q_EMIT serialOrderChanged();
}

} // namespace Station
