/*
 * Passes a run's writes to the record store and turns their results into one remembered failure.
 * Every result but a successful begin() goes through check(), which keeps the first reason and
 * emits failed() once; only a later successful begin() clears it.
 */
#include "station/RunRecorder.h"

#include "station/RecordStore.h"

namespace Station {

RunRecorder::RunRecorder(RecordStore* store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
}

QString RunRecorder::reason(const QString& error)
{
    QString why = error.trimmed();
    const QString prefix = QStringLiteral("record store:");
    while (why.startsWith(prefix))
        why = why.mid(prefix.size()).trimmed();
    // Never empty, because check() takes an empty m_failure to mean that nothing has failed yet.
    return why.isEmpty() ? QStringLiteral("the database gave no reason") : why;
}

bool RunRecorder::check(bool ok, const QString& error)
{
    // Said once: a store that is away fails every write of the run the same way.
    if (!ok && m_failure.isEmpty()) {
        // Set before the signal, so a slot that asks failure() already sees the reason.
        m_failure = reason(error);
        Q_EMIT failed(m_failure);
    }
    return ok;
}

bool RunRecorder::begin(RunRecord* run)
{
    QString error;
    if (!m_store->beginRun(run, &error))
        return check(false, error);
    m_begun = true;
    if (!m_failure.isEmpty()) {
        m_failure.clear();
        Q_EMIT back();
    }
    return true;
}

void RunRecorder::putStep(const RunRecord& run, const StepRecord& step)
{
    if (!m_begun)
        return;
    QString error;
    check(m_store->putStep(run.id, step, &error), error);
}

void RunRecorder::addMeasurement(const RunRecord& run, const Measurement& m)
{
    if (!m_begun)
        return;
    QString error;
    check(m_store->addMeasurement(run.id, m, &error), error);
}

// Unlike the step and measurement writes, this does not wait for begin().
bool RunRecorder::update(const RunRecord& run)
{
    QString error;
    return check(m_store->updateRun(run, &error), error);
}

void RunRecorder::finish(const RunRecord& run)
{
    if (!m_begun)
        return;
    QString error;
    check(m_store->finishRun(run, &error), error);
}

} // namespace Station
