#pragma once

#include "station/RecordStore.h"

#include <QMap>

// A record store held in memory, for the station's tests: the same answers as a database would
// give (ids, attempts, retests, the latest run of a serial or an identifier), none of its I/O.
// It keeps every call's effect, so a test can look at what was written and when.
class MemoryRecordStore : public RecordStore {
public:
    QString where() const override { return QStringLiteral("memory"); }

    std::optional<QList<qint64>> markInterrupted(const QString& station, QString*) override
    {
        QList<qint64> ids;
        for (auto& r : m_runs)
            if (r.station == station && r.verdict == Station::Verdict::Running) {
                r.verdict = Station::Verdict::Interrupted;
                ids << r.id;
            }
        return ids;
    }

    std::optional<QString> allocateSerial(const QString& prefix, QString*) override
    {
        return prefix + QString::number(++m_serials[prefix]);
    }

    std::optional<int> allocateAddress(const QString& batch, int start, int step, QString*) override
    {
        return start + m_addresses[batch]++ * step;
    }

    bool beginRun(Station::RunRecord* run, QString* error) override
    {
        if (failBegin) {
            *error = QStringLiteral("store refuses");
            return false;
        }
        run->id = ++m_lastId;
        run->attempt = 1;
        run->retestOf = 0;
        if (!run->serial.isEmpty())
            for (auto it = m_runs.end(); it != m_runs.begin();) {
                --it;
                if (it->serial == run->serial) {
                    run->attempt = it->attempt + 1;
                    run->retestOf = it->id;
                    break;
                }
            }
        // Steps and measurements the run already holds go in with it.
        m_runs.insert(run->id, *run);
        return true;
    }

    bool updateRun(const Station::RunRecord& run, QString* error) override
    {
        auto* r = find(run.id, error);
        if (!r)
            return false;
        // A serial given for the first time links the run to that serial's earlier runs.
        if (r->serial.isEmpty() && !run.serial.isEmpty()) {
            r->attempt = 1;
            r->retestOf = 0;
            for (auto it = m_runs.find(run.id); it != m_runs.begin();) {
                --it;
                if (it->serial == run.serial) {
                    r->attempt = it->attempt + 1;
                    r->retestOf = it->id;
                    break;
                }
            }
        }
        r->serial = run.serial;
        r->randomId = run.randomId;
        r->model = run.model;
        r->firmware = run.firmware;
        r->asFound = run.asFound;
        r->asLeft = run.asLeft;
        return true;
    }

    bool putStep(qint64 id, const Station::StepRecord& step, QString* error) override
    {
        if (failSteps) {
            *error = QStringLiteral("disk full");
            return false;
        }
        auto* r = find(id, error);
        if (!r)
            return false;
        for (auto& s : r->steps)
            if (s.order == step.order) {
                s = step;
                return true;
            }
        r->steps << step;
        return true;
    }

    bool addMeasurement(qint64 id, const Station::Measurement& m, QString* error) override
    {
        auto* r = find(id, error);
        if (!r)
            return false;
        r->measurements << m;
        return true;
    }

    bool finishRun(const Station::RunRecord& run, QString* error) override
    {
        auto* r = find(run.id, error);
        if (!r)
            return false;
        r->verdict = run.verdict;
        r->failedStep = run.failedStep;
        r->ended = run.ended;
        return true;
    }

    std::optional<Station::RunRecord> run(qint64 id, QString* error) override
    {
        auto* r = find(id, error);
        if (!r)
            return std::nullopt;
        return *r;
    }

    std::optional<QList<Station::RunRecord>> runs(const Filter& f, bool, QString*) override
    {
        QList<Station::RunRecord> out;
        for (auto it = m_runs.end(); it != m_runs.begin();) {
            --it;
            if ((!f.serial.isEmpty() && it->serial != f.serial)
                || (f.verdict && it->verdict != *f.verdict)
                || (!f.station.isEmpty() && it->station != f.station))
                continue;
            out << *it;
            if (f.limit && out.size() >= f.limit)
                break;
        }
        return out;
    }

    std::optional<Station::RunRecord> lastRunOfSerial(const QString& serial, QString*) override
    {
        for (auto it = m_runs.end(); it != m_runs.begin();) {
            --it;
            if (it->serial == serial && it->randomId)
                return *it;
        }
        return std::nullopt;
    }

    std::optional<Station::RunRecord> lastRunOfIdentifier(
        quint16 model, quint16 randomId, QString*) override
    {
        for (auto it = m_runs.end(); it != m_runs.begin();) {
            --it;
            if (it->model == model && it->randomId == randomId && !it->serial.isEmpty())
                return *it;
        }
        return std::nullopt;
    }

    bool failBegin = false;
    bool failSteps = false;

private:
    Station::RunRecord* find(qint64 id, QString* error)
    {
        auto it = m_runs.find(id);
        if (it == m_runs.end()) {
            *error = QStringLiteral("no run %1").arg(id);
            return nullptr;
        }
        return &*it;
    }

    QMap<qint64, Station::RunRecord> m_runs;
    QMap<QString, int> m_serials;
    QMap<QString, int> m_addresses;
    qint64 m_lastId = 0;
};
