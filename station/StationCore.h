#pragma once

#include "station/NestRunner.h"
#include "station/StartChecks.h"
#include "station/UnitRun.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Station {

// A started station, the same for every front end: once its checks before start have passed
// (a StartPlan), it owns one NestRunner per nest, the serials waiting for a nest that asks and
// how many units may begin. A front end shows what it reports and feeds it serials and answers.
class StationCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString operatorName;
        QString toolVersion;
        // The operator confirms a retest (RetestQuestion); otherwise one is taken without asking.
        bool confirmRetest = false;
        // How many units begin in all, over every nest; 0: until stopped.
        int units = 0;
    };

    // plan.recipe is the recipe the runs follow (a front end may have chosen where its serials
    // come from); plan.store must outlive the core.
    StationCore(const StartPlan& plan, const Options& options, QObject* parent = nullptr);
    ~StationCore() override;

    void start();
    // No unit begins any more; the runs on the wire end ABORTED after their exchange, and every
    // nest closes without waiting for its unit to be taken away.
    void stop();
    // The operator's stop: as stop(), but a unit on a nest stays until it is taken away (so that
    // an aborted one can still be restored).
    void stopUnits();
    bool isStopping() const { return m_stopping; }

    // A serial typed or scanned: the nest that asked first gets it, else it waits, in its order,
    // for the next that asks. Returns the nest it went to, 0 when it waits.
    int enterSerial(const QString& serial);
    int queuedSerials() const { return int(m_queue.size()); }
    int nestsWaitingForSerial() const { return int(m_wanting.size()); }

    const Recipe& recipe() const { return m_plan.recipe; }
    QList<int> nests() const { return m_plan.nests; }
    NestRunner* runner(int nest) const;
    // The nest's unit run now, null between units.
    UnitRun* current(int nest) const;

Q_SIGNALS:
    void event(const Station::StationEvent& event);
    // A nest asked for a serial and none was waiting: the next enterSerial() is its.
    void serialWanted(int nest);
    // A serial went to the nest's run (from the queue or as it was entered).
    void serialGiven(int nest, const QString& serial);
    void runFinished(const Station::RunRecord& record);
    void nestEnded(int nest);
    // Every nest has ended; the core may go once control is back in the event loop.
    void ended();
    void refused(int nest, const QString& target, const QString& why);

private:
    void onEvent(const StationEvent& e);
    void give(int nest, const QString& serial);

    StartPlan m_plan;
    Options m_options;
    std::vector<std::unique_ptr<NestRunner>> m_runners;
    QStringList m_queue; // serials entered before a nest asked, in their order
    QList<int> m_wanting; // nests asking for a serial, first first
    int m_begun = 0;
    int m_running = 0;
    bool m_stopping = false;
};

} // namespace Station
