#pragma once

#include "station/RunRecord.h"

#include <QObject>
#include <QString>

class RecordStore;

namespace Station {

// One unit run's record in the store: begun when the unit arrives, then its steps, measurements
// and changes as the run makes them, finished with its verdict. The first write the store
// refuses is said once (failed()); the run asks failure() before it does anything more to its
// unit, since what it did then could not be shown afterwards.
class RunRecorder : public QObject {
    Q_OBJECT
public:
    explicit RunRecorder(RecordStore* store, QObject* parent = nullptr);

    RecordStore* store() const { return m_store; }

    // Begins the run in the store (it gets its id); false when the store refused it.
    bool begin(RunRecord* run);
    bool isBegun() const { return m_begun; }

    // Nothing is written before the run is begun.
    void putStep(const RunRecord& run, const StepRecord& step);
    void addMeasurement(const RunRecord& run, const Measurement& m);
    void finish(const RunRecord& run);
    // What the run holds now (serial, configurations, notes); false when refused.
    bool update(const RunRecord& run);

    // A store call the run makes itself (a look-up, an allocation): its failure counts as the
    // recorder's own. Returns ok.
    bool check(bool ok, const QString& error);
    // The first refusal since the store last took the run, as the store gave it; empty: none.
    QString failure() const { return m_failure; }

    // The store's reason without its own "record store: ", which a message adds; a driver that
    // gave none still says what happened.
    static QString reason(const QString& error);

Q_SIGNALS:
    void failed(const QString& why);
    // The store took the run after it had refused a write.
    void back();

private:
    RecordStore* m_store;
    bool m_begun = false;
    QString m_failure;
};

} // namespace Station
