#pragma once

#include "device/LineFormat.h"
#include "device/ModbusTypes.h"
#include "protocol/ModuleConfig.h"
#include "station/Message.h"
#include "station/Recipe.h"
#include "station/RunRecord.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ApplyJob;
class ModbusClient;
class QTimer;
class RecordStore;
class ReadAllJob;
class ScanJob;

namespace Station {

class RunRecorder;

// Something a station reports as it happens, for a panel or a line of zk73ctl's output.
struct StationEvent {
    enum Kind {
        Waiting, // the nest waits for a unit
        Arrived, // a unit answers
        StepStarted,
        StepEnded,
        Measured,
        SerialNeeded, // a typed serial is wanted: setSerial()
        Mislabel, // serial and identifier disagree with earlier runs: confirmMislabel()
        RetestQuestion, // the identifier's last run did not pass: confirmRetest()
        Verdict, // the run's record is finished
        Gone, // the unit was taken away
        Note, // anything else worth a line (a port that does not open, a store that failed)
    };
    Kind kind = Note;
    int nest = 1;
    qint64 run = 0; // 0 before the store gave it an id
    QString step;
    Station::Verdict verdict = Station::Verdict::Running;
    QString message; // the English of said, as the records keep it
    Message said; // the same as a code and values, for a window to word
    std::optional<Measurement> measurement;
};

QString eventKindName(StationEvent::Kind kind);

// What every run of a station shares.
struct RunContext {
    const Recipe* recipe = nullptr;
    RecordStore* store = nullptr;
    QString station; // the station's name in the records
    QString operatorName;
    QString toolVersion;
    // The hash of the recipe as loaded (the recipe's own when empty): a station may override a
    // detail of it (where serials come from) without the record losing which file ran.
    QString recipeSha256;
    // The station address the next unit gets, taken before its first write. Unset: the recipe's
    // sequence as the store counts it (its fixed address when it has none).
    std::function<int()> nextAddress;
    // The target a scan opens for this nest (a device path or a network endpoint).
    QString scanTarget;
    // Store serials: a unit whose identifier's last run did not pass is that unit's retest only
    // once the operator says so (RetestQuestion); unset, it is taken for one.
    bool confirmRetest = false;
};

// One unit's commissioning on one nest, a state machine over the nest's client: wait for a unit,
// identify it, get its serial, back up what it holds, apply the template, read it back, check its
// readings, trim its offsets, give it its address and line and find it there, give the verdict;
// then wait until it is taken away. Every step is written to the store as it begins and ends.
// Only one request is ever on its way, so a stop acts after the exchange on the wire.
class UnitRun : public QObject {
    Q_OBJECT
public:
    // The client (and its link) are the nest's; they must outlive the run.
    UnitRun(ModbusClient* client, int nest, const RunContext& context, QObject* parent = nullptr);
    ~UnitRun() override;

    void start();
    // The operator's stop: the run ends ABORTED once the exchange on the wire is over, and the
    // unit stays until it is taken away (so that it can be restored). Waiting for a unit just
    // ends. With leave, the wait for the unit's removal ends too (the nest closes).
    void stop(bool leave = false);
    // The answer to SerialNeeded.
    void setSerial(const QString& serial);
    // The answer to Mislabel: go on with this serial, or stop the run.
    void confirmMislabel(bool go);
    // The answer to RetestQuestion: the earlier unit back (its serial), or a new unit.
    void confirmRetest(bool retest);
    // After ERROR or ABORTED: write back the configuration found on the unit (at the line the
    // unit was last reached at), recorded as a step "restore".
    bool canRestore() const;
    void restore();
    // A restore on its way: the unit must not be let go of meanwhile.
    bool isRestoring() const { return m_restoring; }

    const RunRecord& record() const { return m_run; }
    bool isFinished() const { return m_phase == Phase::Done; }
    // Writes of the template the module confirmed, and those it did not (text per write).
    QStringList confirmedWrites() const { return m_confirmed; }
    QStringList unconfirmedWrites() const { return m_unconfirmed; }

    static constexpr int MaxSerialLength = 64;
    // Silence after which a unit counts as taken away.
    static constexpr int GoneAfterMs = 1000;
    // How long a restarted unit may take to answer at its new line.
    static constexpr int RestartLimitMs = 5000;
    // Arrival "find": the silence a probe waits for beyond its wire time, after a pass that found
    // nothing (the first pass uses the scan's measured one), doubled up to the ceiling.
    static constexpr int FindAllowanceFirstMs = 25;
    static constexpr int FindAllowanceCeilingMs = 250;

Q_SIGNALS:
    void event(const Station::StationEvent& event);
    void finished(Station::Verdict verdict); // the record is complete
    void gone(); // the unit is gone (or the run was stopped while waiting): the nest moves on
    void restored(bool ok);

private:
    enum class Phase { Idle, Waiting, Running, AwaitSerial, AwaitConfirm, AwaitRetest, Done, Gone };
    using Next = std::function<void(const ModbusResult&)>;

    // One request, one answer; every answer passes the stop and line checks first.
    void send(const ModbusRequest& request, const Next& next, const ModbusTiming* timing = nullptr);
    // Whether the run may send its next request: not once stopped, nor once its record cannot
    // be written. halt() ends the run for the reason it may not.
    bool mayGoOn() const;
    void halt();
    void onFinished(quint64 id, const ModbusResult& result);
    void onLost(const QString& why);

    void waitForUnit();
    void probeFactory();
    void scanForUnit();
    void arrived();
    void beginAtArrival();
    void identify();
    void obtainSerial();
    void checkLabels();
    void allocateStoreSerial();
    void beginRecord();
    void backup();
    // Reads the module's whole configuration; a read that fails ends the run as ERROR with the
    // failure named by the code.
    void readModule(Message::Code failure, const std::function<void(const ModuleConfig&)>& then);
    // Apply and verify: the template's writes and their read-back, one device job.
    void apply();
    void applied();
    void noteConfirmedWrites();
    void readings();
    void trim(int index);
    void trimSample(int index, int left, const std::shared_ptr<QList<double>>& values,
        const std::function<void(double)>& done);
    void lineStep();
    void findAtNewLine();
    void verdict();
    void waitGone();
    void probeGone();

    void beginStep(const QString& name);
    void endStep(Verdict v, const Message& message);
    // The step fails and the run ends with this verdict.
    void fail(Verdict v, const Message& message);
    // The steps after this one, recorded as not run.
    void recordNotRun(const QString& after);
    void measure(Measurement m);
    void note(const Message& text);
    void emitEvent(StationEvent::Kind kind, const Message& message = Message());
    Message resultText(const ModbusResult& r) const;
    void after(int ms, const std::function<void()>& f);

    ModbusClient* m_client;
    int m_nest;
    RunContext m_ctx;
    Phase m_phase = Phase::Idle;
    bool m_stop = false;
    bool m_leave = false;
    bool m_restoring = false;
    bool m_lineLost = false;
    RunRecord m_run;
    int m_order = 0;
    std::optional<StepRecord> m_step;

    quint64 m_pending = 0;
    Next m_next;
    quint8 m_address = 1;
    LineFormat m_line;
    QDateTime m_waitStarted;
    ModuleConfig m_found, m_left;
    bool m_haveFound = false;
    bool m_lineChanged = false;
    QStringList m_confirmed, m_unconfirmed;
    std::unique_ptr<ReadAllJob> m_read;
    std::unique_ptr<ApplyJob> m_apply;
    std::unique_ptr<ScanJob> m_scan;
    int m_findAllowanceMs = 0; // ScanPlan::Measured
    std::optional<Message> m_mislabel;
    // Another unit that passed has this unit's identifier: said in the serial step.
    std::optional<Message> m_shared;
    std::optional<RunRecord> m_retestCandidate; // store serials: the run this may be the retest of
    qint64 m_notRetestOf = 0; // the run the operator said this unit is not the retest of
    int m_target = 0; // the address the line step gives, taken before the first write
    QElapsedTimer m_clock;
    QElapsedTimer m_restartClock;
    qint64 m_lastAnswerMs = 0;
    quint16 m_restoreStep = 0;
    RunRecorder* m_rec; // the run's record in the store
    QTimer* m_timer = nullptr;
    std::function<void()> m_timed;
};

} // namespace Station
