#pragma once

#include "station/NestRunner.h"
#include "station/ScanOrder.h"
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
// (a StartPlan), it owns one NestRunner per nest, which unit takes each typed serial (in the
// order the units arrived) and how many units may begin. A front end shows what it reports and
// feeds it serials and answers.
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

    // A serial typed or scanned: the units take them in the order they arrived, one each,
    // whichever run asks first (ScanOrder). Returns the nest it is for (its run may not have
    // asked yet), 0 when it waits for the next unit to arrive.
    int enterSerial(const QString& serial);
    // The nest whose unit takes the next serial entered; 0: the next unit to arrive.
    int nextSerialNest() const { return m_order.next(); }
    // The nests whose units wait for a serial, first first.
    QList<int> waitingForSerial() const { return m_order.waiting(); }
    // The serial entered for the nest's unit that its run has not asked for yet; empty if none.
    QString keptSerial(int nest) const { return m_order.kept(nest); }
    // Serials entered and not given to a run (waiting for a unit, or kept for one).
    int queuedSerials() const { return m_order.unused(); }
    // Runs that asked for a serial and have none yet.
    int nestsWaitingForSerial() const { return int(m_order.asking().size()); }

    const Recipe& recipe() const { return m_plan.recipe; }
    QList<int> nests() const { return m_plan.nests; }
    NestRunner* runner(int nest) const;
    // The nest's unit run now, null between units.
    UnitRun* current(int nest) const;

Q_SIGNALS:
    void event(const Station::StationEvent& event);
    // A nest asked for a serial and none was kept for it: it waits for one (nextSerialNest()).
    void serialWanted(int nest);
    // A serial went to the nest's run (from the queue or as it was entered).
    void serialGiven(int nest, const QString& serial);
    void runFinished(const Station::RunRecord& record);
    void nestEnded(int nest);
    // Which nest takes the next serial, or which units wait for one, may have changed.
    void serialOrderChanged();
    // Every nest has ended; the core may go once control is back in the event loop.
    void ended();
    void refused(int nest, const QString& target, const QString& why);

private:
    void onEvent(const StationEvent& e);
    void give(const std::vector<ScanOrder::Given>& given);
    // The nest's unit is done or gone.
    void unitLeft(int nest);
    bool typedSerials() const;

    StartPlan m_plan;
    Options m_options;
    std::vector<std::unique_ptr<NestRunner>> m_runners;
    ScanOrder m_order; // which unit takes each serial entered
    int m_begun = 0;
    int m_running = 0;
    bool m_stopping = false;
};

} // namespace Station
