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
        connect(runner.get(), &NestRunner::runFinished, this, &StationCore::runFinished);
        connect(runner.get(), &NestRunner::refused, this, &StationCore::refused);
        connect(runner.get(), &NestRunner::ended, this, [this](int nest) {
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

int StationCore::enterSerial(const QString& serial)
{
    while (!m_wanting.isEmpty()) {
        const int nest = m_wanting.takeFirst();
        // A nest whose run has ended meanwhile no longer wants it.
        if (current(nest)) {
            give(nest, serial);
            return nest;
        }
    }
    m_queue << serial;
    return 0;
}

void StationCore::give(int nest, const QString& serial)
{
    Q_EMIT serialGiven(nest, serial);
    // Not from inside the run's own signal; and only to the run that asked.
    QTimer::singleShot(
        0, current(nest), [run = current(nest), serial]() { run->setSerial(serial); });
}

void StationCore::onEvent(const StationEvent& e)
{
    // The front end hears of the question before its answer is given.
    Q_EMIT event(e);
    if (e.kind != StationEvent::SerialNeeded || !current(e.nest))
        return;
    if (!m_queue.isEmpty()) {
        m_wanting.removeAll(e.nest);
        give(e.nest, m_queue.takeFirst());
        return;
    }
    if (!m_wanting.contains(e.nest))
        m_wanting << e.nest;
    Q_EMIT serialWanted(e.nest);
}

} // namespace Station
