/*
 * Takes a unit on one nest from its arrival to its removal, as a chain of continuations run from
 * the event loop. A stage sends a request through send(), which keeps the continuation in m_next
 * and the request's id in m_pending; onFinished() matches the answer and calls it. Backup and
 * apply leave their requests to jobs on the same client. m_phase decides what a stop, a lost line
 * or an operator's answer may do. A stage starts the next one or ends the run through fail() or
 * halt(), which lead to verdict() and the wait for removal.
 */
#include "station/UnitRun.h"

#include "device/ApplyJob.h"
#include "device/ModbusClient.h"
#include "device/ModbusLink.h"
#include "device/ReadAllJob.h"
#include "device/ScanJob.h"
#include "station/RecordStore.h"
#include "station/RunRecorder.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Station {

namespace {

    using ModuleParams::Id;

    // Padded to four digits, so that registers and identifiers line up in messages: 42 reads
    // 0x002a.
    QString hex4(quint16 v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')); }

    // Channels count from 0 in a write and from 1 in the text, so channel 0 reads "ch1". The two
    // special channel values are handled first, since adding one to them would print a channel
    // that does not exist.
    QString writeText(const ModuleConfig::Write& w)
    {
        const QString name = QString::fromLatin1(w.param->name);
        if (w.channel == ModuleConfig::Write::AllChannels)
            return name + QStringLiteral(" ch1-12");
        if (w.channel == ModuleConfig::Module)
            return name;
        return name + QStringLiteral(" ch%1").arg(w.channel + 1);
    }

    // Keeps one decimal, so 25 reads "25.0", the resolution the limits are compared in; num()
    // below gives the shortest form, "25".
    QString celsiusText(double v) { return QString::number(v, 'f', 1); }
    QString num(double v) { return QStringLiteral("%1").arg(v); }

    // The steps of a run after the wait, in their order: those after the one a run ended in are
    // recorded as not run.
    const char* const RunSteps[]
        = { "identify", "serial", "backup", "apply", "verify", "readings", "trim", "line" };

    // Probes answer fast or not at all: a unit in the nest replies within its wire time.
    ModbusTiming probeTiming()
    {
        ModbusTiming t;
        t.allowanceMs = 100;
        // The callers repeat a probe themselves, so silence is not retried here. A garbled reply
        // shows that something answered and gets one more try at once.
        t.noReplyRetries = 0;
        t.badReplyRetries = 1;
        return t;
    }

} // namespace

// No default case, so a compiler that checks switches over enums can point at a kind added later
// without a name. Note leaves the switch and shares the fallback at the end.
QString eventKindName(StationEvent::Kind kind)
{
    switch (kind) {
    case StationEvent::Waiting:
        return QStringLiteral("waiting");
    case StationEvent::Arrived:
        return QStringLiteral("arrived");
    case StationEvent::StepStarted:
        return QStringLiteral("step-started");
    case StationEvent::StepEnded:
        return QStringLiteral("step-ended");
    case StationEvent::Measured:
        return QStringLiteral("measured");
    case StationEvent::SerialNeeded:
        return QStringLiteral("serial-needed");
    case StationEvent::Mislabel:
        return QStringLiteral("mislabel");
    case StationEvent::RetestQuestion:
        return QStringLiteral("retest-question");
    case StationEvent::Verdict:
        return QStringLiteral("verdict");
    case StationEvent::Gone:
        return QStringLiteral("gone");
    case StationEvent::Note:
        break;
    }
    return QStringLiteral("note");
}

// The context is copied, but the recipe and the store behind its pointers are not: both must
// outlive the run. The client is shared with the nest, so onFinished() has to tell this run's
// requests from others by their id.
UnitRun::UnitRun(ModbusClient* client, int nest, const RunContext& context, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_nest(nest)
    , m_ctx(context)
    , m_rec(new RunRecorder(context.store, this))
    , m_timer(new QTimer(this))
{
    connect(m_rec, &RunRecorder::failed, this,
        [this](const QString& why) { note(Message::of(Message::RecordStore, { why })); });
    connect(m_rec, &RunRecorder::back, this,
        [this]() { note(Message::of(Message::RecordStore, { QStringLiteral("back") })); });
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this]() {
        // Taken out of m_timed before it is called, because the callback often calls after() again
        // and sets a new one, which clearing afterwards would wipe out.
        auto f = std::move(m_timed);
        m_timed = nullptr;
        if (f)
            f();
    });
    connect(m_client, &ModbusClient::finished, this, &UnitRun::onFinished);
    connect(m_client, &ModbusClient::lost, this, &UnitRun::onLost);
    m_clock.start();
    m_run.nest = nest;
    m_run.station = m_ctx.station;
    m_run.operatorName = m_ctx.operatorName;
    m_run.toolVersion = m_ctx.toolVersion;
    m_run.recipeName = m_ctx.recipe->name;
    m_run.recipeSha256 = m_ctx.recipeSha256.isEmpty() ? m_ctx.recipe->sha256() : m_ctx.recipeSha256;
    m_run.reference = m_ctx.recipe->reference;
}

UnitRun::~UnitRun() = default;

// There is one timer and one callback: a second call before the first has fired replaces it. That
// is enough because the run waits for one thing at a time.
void UnitRun::after(int ms, const std::function<void()>& f)
{
    m_timed = f;
    m_timer->start(ms);
}

void UnitRun::start() { waitForUnit(); }

// With leave set, the nest is given up without waiting for the unit to be taken away; once set it
// stays set, so a later stop(false) does not take it back. What happens next depends on the phase:
// a waiting nest ends here, a run waiting for an answer is aborted here, and a running one ends at
// its next request.
void UnitRun::stop(bool leave)
{
    m_leave = m_leave || leave;
    if (m_phase == Phase::Gone && !m_leave)
        return; // the run is over; the unit is simply still there
    m_stop = true;
    if (m_phase == Phase::Waiting || m_phase == Phase::Gone || m_phase == Phase::Idle) {
        // Nothing of a unit is at stake: the nest just stops looking.
        m_timer->stop();
        // Destroying the scan also drops its connection, so its finished signal cannot start
        // another pass after the stop.
        m_scan.reset();
        m_phase = Phase::Gone;
        // A probe on its way says gone when it comes back (onFinished).
        if (m_pending == 0)
            Q_EMIT gone();
        return;
    }
    // While the operator's answer is awaited no request goes out that could notice the stop, so
    // the run is failed here. The step still open, "serial", is the one that ends ABORTED.
    if (m_phase == Phase::AwaitSerial || m_phase == Phase::AwaitConfirm
        || m_phase == Phase::AwaitRetest) {
        m_phase = Phase::Running;
        fail(Verdict::Aborted, Message::of(Message::StoppedByOperator));
    }
    // Running: the next request is not sent (send()), the run ends there.
}

// --- the wire -----------------------------------------------------------------------------------

bool UnitRun::mayGoOn() const
{
    // Probes while waiting for a unit or for its removal pass here even when the record has
    // failed; those loops look at m_stop themselves.
    if (m_phase != Phase::Running)
        return true;
    // A run whose record can no longer be written does nothing more to its unit: what it did
    // next could not be shown afterwards.
    return !m_stop && (m_rec->failure().isEmpty() || !m_rec->isBegun());
}

// Ends a run that mayGoOn() has refused. A stop takes precedence over a failed record when both
// hold. A record failure does not go through fail(): the failed step is named "record" instead of
// the step that happened to be open, and no later steps are filed as not run.
void UnitRun::halt()
{
    if (m_stop)
        return fail(Verdict::Aborted, Message::of(Message::StoppedByOperator));
    m_read.reset();
    m_run.verdict = Verdict::Error;
    m_run.failedStep = QStringLiteral("record");
    endStep(Verdict::Error, Message::of(Message::RecordFailed, { m_rec->failure() }));
    verdict();
}

// Holds one request at a time: a second call before the answer replaces the continuation and the
// id, and the first answer is then ignored. When the run may not go on, nothing is sent and next
// is never called, so callers must not count on it for cleaning up. Without a timing the client's
// own applies.
void UnitRun::send(const ModbusRequest& request, const Next& next, const ModbusTiming* timing)
{
    if (!mayGoOn())
        return halt();
    m_next = next;
    m_pending = timing ? m_client->send(request, *timing) : m_client->send(request);
}

// Every result of the client arrives here, those of the backup and apply jobs too. They carry
// other ids than m_pending and are left to the jobs.
void UnitRun::onFinished(quint64 id, const ModbusResult& result)
{
    if (id != m_pending || m_pending == 0)
        return;
    // Cleared before anything else, since the continuation below usually sends the next request
    // and sets a new id.
    m_pending = 0;
    // Even an exception or a garbled reply shows that a unit is still on the nest. probeGone()
    // measures the silence from this moment; a request without a reply leaves it alone.
    if (result.kind == ModbusResult::Reply || result.kind == ModbusResult::Exception
        || result.kind == ModbusResult::BadReply)
        m_lastAnswerMs = m_clock.elapsed();
    if (result.lost) {
        m_lineLost = true;
        const Message why = Message::of(Message::LineLost, { result.detail });
        switch (m_phase) {
        case Phase::Running:
            // A lost line in the middle of the writes leaves the unit half set: an error of the
            // unit's commissioning, not only of the operator's setup.
            fail(m_step && m_step->name == QLatin1String("apply") ? Verdict::Error
                                                                  : Verdict::Aborted,
                why);
            break;
        // Without a run under way there is no verdict to give: the loss is reported as a note and
        // the nest is declared free.
        case Phase::Waiting:
        case Phase::Gone:
            note(why);
            m_phase = Phase::Gone;
            Q_EMIT gone();
            break;
        default:
            break;
        }
        return;
    }
    // stop() found a probe on its way and left the gone signal to this place. The continuation is
    // not called, so no further probe follows.
    if ((m_phase == Phase::Waiting || m_phase == Phase::Gone) && m_stop) {
        Q_EMIT gone();
        return;
    }
    // Moved out before the call for the same reason as the timer's callback: the continuation sets
    // m_next again when it sends.
    auto next = std::move(m_next);
    m_next = nullptr;
    if (next)
        next(result);
}

void UnitRun::onLost(const QString& why)
{
    // Requests on their way have finished (lost) first; one lost with none on its way.
    if (m_lineLost)
        return;
    m_lineLost = true;
    const Message text = Message::of(Message::LineLost, { why });
    // A run that waits for the operator has nothing on its way, so this signal is the first it
    // hears of the loss. It ends ABORTED, as no write can have been cut off in these phases.
    if (m_phase == Phase::Running || m_phase == Phase::AwaitSerial || m_phase == Phase::AwaitConfirm
        || m_phase == Phase::AwaitRetest) {
        m_phase = Phase::Running;
        fail(Verdict::Aborted, text);
    } else if (m_phase == Phase::Waiting || m_phase == Phase::Gone) {
        note(text);
        m_timer->stop();
        m_phase = Phase::Gone;
        Q_EMIT gone();
    }
}

// Describes an outcome for use inside another message. A lost line is a kind of missing reply, so
// it is told apart after the switch by its flag and not by the kind.
Message UnitRun::resultText(const ModbusResult& r) const
{
    switch (r.kind) {
    case ModbusResult::Reply:
        return Message::of(Message::ResultReply);
    case ModbusResult::Exception:
        return Message::of(Message::ResultException,
            { QStringLiteral("%1").arg(r.exceptionCode, 2, 16, QLatin1Char('0')) });
    case ModbusResult::BadReply:
        return Message::of(Message::ResultBadReply, { r.detail });
    case ModbusResult::NoReply:
        break;
    }
    return r.lost ? Message::of(Message::ResultLineLost, { r.detail })
                  : Message::of(Message::ResultNoReply);
}

// --- the record ---------------------------------------------------------------------------------

void UnitRun::emitEvent(StationEvent::Kind kind, const Message& message)
{
    StationEvent e;
    e.kind = kind;
    e.nest = m_nest;
    e.run = m_run.id;
    e.step = m_step ? m_step->name : QString();
    e.message = message.text();
    e.said = message;
    // The step's verdict is read from m_step, so endStep() has to emit before it resets the step.
    // Otherwise the event would carry neither the step's name nor its verdict.
    if (kind == StationEvent::StepEnded && m_step)
        e.verdict = m_step->verdict;
    // The verdict event speaks for the whole run: it names the step the run failed at, empty after
    // a pass, and not the "verdict" step.
    if (kind == StationEvent::Verdict) {
        e.verdict = m_run.verdict;
        e.step = m_run.failedStep;
    }
    Q_EMIT event(e);
}

void UnitRun::note(const Message& text) { emitEvent(StationEvent::Note, text); }

// Files the step as Running straight away, so the store already shows where a run stood if the
// station dies in the middle of it. endStep() files it again under the same order number, and only
// then is it added to m_run.steps.
void UnitRun::beginStep(const QString& name)
{
    StepRecord s;
    s.order = ++m_order;
    s.name = name;
    s.verdict = Verdict::Running;
    s.started = QDateTime::currentDateTimeUtc();
    m_step = s;
    m_rec->putStep(m_run, s);
    emitEvent(StationEvent::StepStarted);
}

// Does nothing without an open step. The message is kept twice, as English text and as its code,
// so it can be worded later in another language; an empty message gets an empty code.
void UnitRun::endStep(Verdict v, const Message& message)
{
    if (!m_step)
        return;
    m_step->verdict = v;
    m_step->ended = QDateTime::currentDateTimeUtc();
    m_step->message = message.text();
    m_step->messageCode = message.isEmpty() ? QJsonObject() : message.toJson();
    m_run.steps << *m_step;
    m_rec->putStep(m_run, *m_step);
    emitEvent(StationEvent::StepEnded, message);
    // Reset last, after the record and the event have used it. From here until the next
    // beginStep(), fail() would find no step to name.
    m_step.reset();
}

// A measurement without a step of its own belongs to the one that is open, which is what
// readings() and trim() rely on. It is added to the run, to the store and to the event alike, so
// the three agree.
void UnitRun::measure(Measurement m)
{
    if (m.step.isEmpty() && m_step)
        m.step = m_step->name;
    m_run.measurements << m;
    m_rec->addMeasurement(m_run, m);
    StationEvent e;
    e.kind = StationEvent::Measured;
    e.nest = m_nest;
    e.run = m_run.id;
    e.step = m.step;
    e.verdict = m.verdict;
    e.measurement = m;
    Q_EMIT event(e);
}

// The common end of a run that cannot pass. The failed step's name is taken before endStep()
// resets it. During "apply" the message also lists which writes the module confirmed and which it
// did not, since the unit may be left half set. Callers return directly afterwards, because
// verdict() has already closed the run.
void UnitRun::fail(Verdict v, const Message& message)
{
    Message text = message;
    if (m_step && m_step->name == QLatin1String("apply"))
        text = Message::of(Message::WithWrites,
            { m_confirmed.join(QStringLiteral(", ")), m_unconfirmed.join(QStringLiteral(", ")) },
            { message });
    m_read.reset();
    m_run.verdict = v;
    m_run.failedStep = m_step ? m_step->name : QString();
    endStep(v, text);
    // A stop or a lost line leaves the steps as they were; a run that ended on what it found
    // says which steps it left out.
    if (v != Verdict::Aborted)
        recordNotRun(m_run.failedStep);
    verdict();
}

// Goes by the order of RunSteps: after "readings" it files "trim" and "line" as skipped. A name
// that is not in the list, or an empty one, files nothing.
void UnitRun::recordNotRun(const QString& after)
{
    bool past = false;
    for (const char* name : RunSteps) {
        if (past) {
            beginStep(QString::fromLatin1(name));
            endStep(Verdict::Skipped, Message::of(Message::NotRun));
        }
        past = past || after == QLatin1String(name);
    }
}

// --- waiting for a unit
// ---------------------------------------------------------------------------

void UnitRun::waitForUnit()
{
    m_phase = Phase::Waiting;
    m_waitStarted = QDateTime::currentDateTimeUtc();
    emitEvent(StationEvent::Waiting);
    // An arrival by Find searches rates, framings and addresses for the unit; otherwise it is
    // expected at the factory address and line, which is a single probe and so much quicker.
    if (m_ctx.recipe->arrival == Recipe::Arrival::Find)
        scanForUnit();
    else
        probeFactory();
}

// Calls itself through the timer until a unit answers. Address and line are set again on each
// pass, so that the later steps talk to the unit exactly where it answered.
void UnitRun::probeFactory()
{
    if (m_stop)
        return;
    m_address = Recipe::FactoryAddress;
    m_line = Recipe::factoryLine();
    m_client->link()->setLine(m_line);
    const ModbusTiming t = probeTiming();
    send(
        ModbusRequest::readRegisters(
            m_address, RegisterMap::RegIdentFirst, RegisterMap::IdentCount),
        [this](const ModbusResult& r) {
            // Only a complete identification block counts as an arrival. Silence, an exception or
            // a short reply, as while a unit is being plugged in, leads to another probe 200 ms
            // later.
            if (r.ok() && r.registers().size() == RegisterMap::IdentCount)
                arrived();
            else
                after(200, [this]() { probeFactory(); });
        },
        &t);
}

// One pass over the common rates and framings. A pass that finds nothing starts the next from the
// timer; a find leads to the link being opened again at the line that answered, and to arrived().
void UnitRun::scanForUnit()
{
    if (m_stop)
        return;
    // The scan opens the nest's port itself: the nest's link lets go of it meanwhile.
    ModbusLink* link = m_client->link();
    link->close();
    ScanPlan plan;
    plan.rates = ScanPlan::commonRates();
    plan.framings = ScanPlan::commonFramings();
    plan.allowanceMs = m_findAllowanceMs;
    m_scan = std::make_unique<ScanJob>(
        QList<ScanPort> { { m_ctx.scanTarget, m_ctx.scanTarget } }, plan);
    connect(m_scan.get(), &ScanJob::finished, this, [this, link]() {
        // The finds are copied and the job is released to deleteLater(), because this code runs
        // inside the job's own signal and destroying it here would pull it from under its caller.
        const QList<ScanFind> finds = m_scan->finds();
        m_scan.release()->deleteLater();
        // The link reports success or failure through two signals, and just one of them should
        // act, once. Both connections hang on a helper object that the first signal deletes, which
        // also removes the other, so a later reopening does not call an old continuation.
        auto reopen = [this, link](const std::function<void()>& then) {
            auto* once = new QObject(this);
            connect(link, &ModbusLink::opened, once, [once, then]() {
                delete once;
                then();
            });
            connect(link, &ModbusLink::openFailed, once, [this, once](const LinkOpenError& e) {
                delete once;
                note(Message::of(Message::CannotOpen, { e.why }));
                // The scan has freed the port but the link cannot take it back: the nest ends
                // here, since it has no way left to talk to the unit.
                m_phase = Phase::Gone;
                Q_EMIT gone();
            });
            link->open();
        };
        if (m_stop)
            return;
        if (finds.isEmpty()) {
            // A line slower to answer than it has shown (a loaded machine, an adapter's latency)
            // is missed by a measured allowance: each empty pass waits longer, up to a ceiling
            // that keeps a pass over every rate and framing within seconds.
            m_findAllowanceMs = m_findAllowanceMs == ScanPlan::Measured
                ? FindAllowanceFirstMs
                : std::min(2 * m_findAllowanceMs, FindAllowanceCeilingMs);
            link->setLine(Recipe::factoryLine());
            after(300, [this]() { scanForUnit(); });
            return;
        }
        const ScanFind f = finds.first();
        m_line = f.line;
        link->setLine(m_line);
        reopen([this, f]() {
            // A find at an address from 1 up can be used as it is.
            if (f.address >= 1) {
                m_address = quint8(f.address);
                arrived();
                return;
            }
            // Answered at 0 only: its own address from the register, as detection does.
            const ModbusTiming t = probeTiming();
            send(
                ModbusRequest::readRegisters(
                    ModuleParams::ProbeAddress, RegisterMap::RegStationAddress, 1),
                [this](const ModbusResult& r) {
                    // The register's value is accepted only within the range of station addresses.
                    // Anything else would be cut to eight bits below and point at a wrong unit, so
                    // the nest searches again.
                    if (r.ok() && !r.registers().isEmpty()
                        && r.registers()[0] >= ModuleParams::FirstStation
                        && r.registers()[0] <= ModuleParams::LastStation) {
                        m_address = quint8(r.registers()[0]);
                        arrived();
                    } else {
                        after(300, [this]() { scanForUnit(); });
                    }
                },
                &t);
        });
    });
    m_scan->start();
}

// The turning point between waiting and running: with the phase set here, a stop aborts a run
// instead of closing the nest, and send() starts to check the state of the record.
void UnitRun::arrived()
{
    m_phase = Phase::Running;
    emitEvent(StationEvent::Arrived,
        Message::of(Message::ArrivedAt,
            { QString::number(m_address), QString::number(m_line.baud), m_line.name() }));
    // The run is the unit's: it begins when the unit answers, not when the nest began to wait.
    const QDateTime arrival = QDateTime::currentDateTimeUtc();
    m_run.started = arrival;
    // The wait is a step of the run: how long the nest stood empty belongs to the record.
    StepRecord w;
    // Built by hand and added to m_run directly, since beginStep() would file it in the store,
    // where the run does not exist yet.
    w.order = ++m_order;
    w.name = QStringLiteral("wait");
    w.verdict = Verdict::Pass;
    w.started = m_waitStarted;
    w.ended = arrival;
    const Message answers = Message::of(Message::UnitAnswers,
        { QString::number(m_address), QString::number(m_line.baud), m_line.name() });
    w.message = answers.text();
    // Its code too, so that a certificate or the records tab words it in their language.
    w.messageCode = answers.toJson();
    m_run.steps << w;
    m_order = w.order;
    // Begun in the store before anything is asked of the unit, so that a station killed at any
    // later step leaves a record its next start marks INTERRUPTED.
    beginAtArrival();
}

// After a stop the retries end and identify() is reached even without a record, which it turns
// into an error verdict. A store that fails without being away is not retried either.
void UnitRun::beginAtArrival()
{
    // A store that is away is tried again every second; the unit waits meanwhile, untouched.
    if (!m_rec->begin(&m_run) && m_ctx.store->isAway() && !m_stop)
        return after(1000, [this]() { beginAtArrival(); });
    identify();
}

// --- identify and serial
// ----------------------------------------------------------------------------

void UnitRun::identify()
{
    beginStep(QStringLiteral("identify"));
    // This path closes the run by itself and not through verdict(), which would file steps and a
    // finished run that the store never began. The front end still gets its verdict event and the
    // finished signal, and the unit must still be taken away.
    if (!m_rec->isBegun()) {
        // Without a record the unit must not be commissioned: nothing proves it afterwards.
        m_run.verdict = Verdict::Error;
        m_run.failedStep = m_step->name;
        endStep(Verdict::Error, Message::of(Message::RecordStore, { m_rec->failure() }));
        m_phase = Phase::Done;
        emitEvent(StationEvent::Verdict, Message::of(Message::NoRecordBegun));
        Q_EMIT finished(m_run.verdict);
        waitGone();
        return;
    }
    send(ModbusRequest::readRegisters(
             m_address, RegisterMap::RegIdentFirst, RegisterMap::IdentCount),
        [this](const ModbusResult& r) {
            const QVector<quint16> ident = r.registers();
            // The length is checked before the first two registers are read as model and firmware.
            if (!r.ok() || ident.size() != RegisterMap::IdentCount)
                return fail(
                    Verdict::Error, Message::of(Message::Identification, {}, { resultText(r) }));
            m_run.model = ident[0];
            m_run.firmware = ident[1];
            send(ModbusRequest::readRegisters(m_address, RegisterMap::RegRandomId, 1),
                [this](const ModbusResult& r2) {
                    if (!r2.ok() || r2.registers().size() != 1)
                        return fail(Verdict::Error,
                            Message::of(Message::Identifier, {}, { resultText(r2) }));
                    m_run.randomId = r2.registers()[0];
                    const QStringList ident
                        = { hex4(*m_run.model), hex4(*m_run.firmware), hex4(*m_run.randomId) };
                    // Filed before the model is compared, so that a unit of the wrong model is
                    // recorded with what it said of itself.
                    m_rec->update(m_run);
                    // Recorded like any unit, so a wrong model in the batch shows in the records;
                    // nothing is written to it, and it gets no serial.
                    if (*m_run.model != m_ctx.recipe->model)
                        return fail(Verdict::Fail,
                            Message::of(Message::WrongModel,
                                ident + QStringList { hex4(m_ctx.recipe->model) }));
                    endStep(Verdict::Pass, Message::of(Message::Identified, ident));
                    obtainSerial();
                });
        });
}

// Settles where the serial comes from. With serials from the store, an earlier run of the same
// model and identifier decides: if it did not pass, its serial is taken again, after a question
// when confirmRetest is set; if it passed, a new serial is allocated and the shared identifier is
// mentioned in the step. With typed serials the run stops here until setSerial() is called. The
// step "serial" stays open through all of this, up to beginRecord().
void UnitRun::obtainSerial()
{
    beginStep(QStringLiteral("serial"));
    const Recipe& recipe = *m_ctx.recipe;
    if (recipe.serialSource == Recipe::SerialSource::Store) {
        QString error;
        // A unit the store has seen keeps its serial: a re-inserted unit is a retest.
        const auto earlier
            = m_ctx.store->lastRunOfIdentifier(*m_run.model, *m_run.randomId, &error);
        // No earlier run and no error text means an identifier that is new to the store; only the
        // text tells that apart from a failed lookup.
        if (!earlier && !error.isEmpty())
            return fail(
                Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
        // The identifier is 16 bits: a unit that passed and left shares it with hundreds of
        // others in a large lot. Only an identifier whose last run did not pass is taken for
        // that unit back for its retest.
        if (earlier && !earlier->serial.isEmpty() && earlier->verdict != Verdict::Pass) {
            if (m_ctx.confirmRetest) {
                // The earlier run is kept until confirmRetest() answers, which needs its serial
                // for a retest and its id for a new unit.
                m_retestCandidate = earlier;
                m_phase = Phase::AwaitRetest;
                return emitEvent(StationEvent::RetestQuestion,
                    Message::of(Message::RetestOf,
                        { hex4(*m_run.randomId), earlier->serial, QString::number(earlier->id),
                            verdictName(earlier->verdict) }));
            }
            m_run.serial = earlier->serial;
            return checkLabels();
        }
        if (earlier && !earlier->serial.isEmpty())
            m_shared = Message::of(Message::SharedIdentifier,
                { hex4(*m_run.randomId), earlier->serial, QString::number(earlier->id) });
        return allocateStoreSerial();
    }
    m_phase = Phase::AwaitSerial;
    emitEvent(StationEvent::SerialNeeded);
}

void UnitRun::allocateStoreSerial()
{
    QString error;
    // Allocated and given to the run in one: a station killed here spends no serial.
    if (!m_ctx.store->allocateSerialFor(&m_run, m_ctx.recipe->serialPrefix, &error))
        return fail(
            Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
    checkLabels();
}

// The operator's answer to the retest question. Outside that question it is ignored, and a second
// answer finds another phase and no candidate. For a retest the unit takes the earlier serial;
// otherwise it gets a fresh one.
void UnitRun::confirmRetest(bool retest)
{
    if (m_phase != Phase::AwaitRetest || !m_retestCandidate)
        return;
    m_phase = Phase::Running;
    const RunRecord earlier = *m_retestCandidate;
    m_retestCandidate.reset();
    if (retest) {
        m_run.serial = earlier.serial;
        return checkLabels();
    }
    m_shared
        = Message::of(Message::NewUnitNotRetest, { earlier.serial, QString::number(earlier.id) });
    // Remembered for checkLabels(), which will find that same run under the identifier again and
    // would otherwise report a clash the operator has just ruled out.
    m_notRetestOf = earlier.id;
    allocateStoreSerial();
}

// Accepts a serial only while one is awaited, so a late or doubled scan cannot change the serial
// of a run that has moved on. A refused one leaves the phase as it is and asks again. A serial of
// exactly MaxSerialLength characters is accepted.
void UnitRun::setSerial(const QString& serial)
{
    if (m_phase != Phase::AwaitSerial)
        return;
    // A scanner's line may end in CR LF; anything else unprintable is a misread.
    const QString s = serial.trimmed();
    std::optional<Message> why;
    if (s.isEmpty())
        why = Message::of(Message::SerialEmpty);
    else if (s.size() > MaxSerialLength)
        why = Message::of(Message::SerialTooLong,
            { QString::number(s.size()), QString::number(MaxSerialLength) });
    else if (std::any_of(s.begin(), s.end(), [](QChar c) { return !c.isPrint(); }))
        why = Message::of(Message::SerialControl);
    if (why) {
        note(*why);
        emitEvent(StationEvent::SerialNeeded);
        return;
    }
    m_phase = Phase::Running;
    m_run.serial = s;
    checkLabels();
}

// Looks from both sides for a label on the wrong unit: what the serial's last run says of the
// identifier, and what the identifier's last run says of the serial. Either can clash, and both
// are shown to the operator together. Example: a serial last seen on identifier 0x0012 and now
// read from 0x0034 is a clash, even if that earlier run passed.
void UnitRun::checkLabels()
{
    QList<Message> clashes;
    if (!m_run.serial.isEmpty() && m_run.randomId) {
        QString error;
        const auto bySerial = m_ctx.store->lastRunOfSerial(m_run.serial, &error);
        if (!bySerial && !error.isEmpty())
            return fail(
                Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
        // The model is compared too, since identifiers of different models may be equal by chance.
        // An earlier run that never got as far as reading an identifier proves nothing and is
        // passed over.
        if (bySerial && bySerial->randomId
            && (*bySerial->randomId != *m_run.randomId || bySerial->model != m_run.model))
            clashes << Message::of(Message::SerialClash,
                { m_run.serial, hex4(*bySerial->randomId), QString::number(bySerial->id) });
        const auto byId = m_ctx.store->lastRunOfIdentifier(*m_run.model, *m_run.randomId, &error);
        if (!byId && !error.isEmpty())
            return fail(
                Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
        // A unit that passed keeps its serial: the same identifier under another serial is
        // another unit that happens to share it (16 bits), said in the record but no clash.
        if (byId && !byId->serial.isEmpty() && byId->serial != m_run.serial) {
            if (byId->id == m_notRetestOf) {
                // The operator said this is another unit than that run's.
            } else if (byId->verdict == Verdict::Pass) {
                // obtainSerial() or confirmRetest() may have set a more precise remark already,
                // which is kept.
                if (!m_shared)
                    m_shared = Message::of(Message::SharedIdentifier,
                        { hex4(*m_run.randomId), byId->serial, QString::number(byId->id) });
            } else {
                clashes << Message::of(Message::IdentifierClash,
                    { hex4(*m_run.randomId), byId->serial, QString::number(byId->id) });
            }
        }
    }
    if (clashes.isEmpty())
        return beginRecord();
    // Kept beyond the event, because confirmMislabel() needs the single clashes for the record
    // whichever way the operator decides.
    m_mislabel = Message::of(Message::Clashes, {}, clashes);
    m_phase = Phase::AwaitConfirm;
    emitEvent(StationEvent::Mislabel, *m_mislabel);
}

// With go the clashes stay in the record as confirmed and the run continues under the serial.
// Without it the run ends as a failure before anything has been written to the unit.
void UnitRun::confirmMislabel(bool go)
{
    if (m_phase != Phase::AwaitConfirm)
        return;
    m_phase = Phase::Running;
    if (go) {
        m_mislabel = Message::of(Message::MislabelConfirmed, {}, m_mislabel->items);
        return beginRecord();
    }
    // Nothing is filed under the refused serial: the run stays the identifier's, the serial
    // named in its message only, and it counts for no serial's yield.
    const Message refused
        = Message::of(Message::MislabelRefused, { m_run.serial }, m_mislabel->items);
    // Cleared after the message has quoted it and before fail() files the run.
    m_run.serial.clear();
    fail(Verdict::Fail, refused);
}

// Files the serial, then reads the run back, because the attempt number and the link to an earlier
// run are worked out by the store during that update. The order matters: read first, they would
// not yet reflect the serial.
void UnitRun::beginRecord()
{
    QString error;
    // The serial given now links the run to that serial's earlier runs: attempt and retest are
    // the store's.
    if (!m_rec->check(m_ctx.store->updateRun(m_run, &error), error))
        return fail(
            Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
    if (const auto linked = m_ctx.store->run(m_run.id, &error)) {
        m_run.attempt = linked->attempt;
        m_run.retestOf = linked->retestOf;
    } else {
        m_rec->check(false, error);
        return fail(
            Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
    }
    const Message text = m_run.retestOf
        ? Message::of(Message::SerialRetest,
            { m_run.serial, QString::number(m_run.attempt), QString::number(m_run.retestOf) })
        : Message::of(Message::SerialAttempt, { m_run.serial, QString::number(m_run.attempt) });
    // The step's message gathers whatever was noticed on the way: the attempt, a confirmed
    // mislabel and a shared identifier. A single text stays as it is and is not wrapped in a list.
    QList<Message> said { text };
    if (m_mislabel)
        said << *m_mislabel;
    if (m_shared)
        said << *m_shared;
    endStep(Verdict::Pass, said.size() == 1 ? text : Message::of(Message::Joined, {}, said));
    backup();
}

// --- backup, apply, verify
// ------------------------------------------------------------------------

void UnitRun::backup()
{
    beginStep(QStringLiteral("backup"));
    // The read below is a job that sends its own requests and does not pass through send(), so a
    // stop is looked for here, before it starts.
    if (m_stop)
        return fail(Verdict::Aborted, Message::of(Message::StoppedByOperator));
    readModule(Message::ReadAt, [this](const ModuleConfig& found) {
        // m_found is the basis of a later restore(), and m_haveFound tells canRestore() that it is
        // there. The configuration must be in the store before the first write, so a failed update
        // ends the run here with the unit still unchanged.
        m_found = found;
        m_haveFound = true;
        m_run.asFound = m_found.toJson();
        QString error;
        if (!m_rec->check(m_ctx.store->updateRun(m_run, &error), error))
            return fail(
                Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
        endStep(Verdict::Pass, Message::of(Message::ConfigKept));
        apply();
    });
}

// Reads the module's blocks and hands the resulting configuration to then, which is called only on
// success. A failure ends the run with the given message code and the register at which the read
// broke off.
void UnitRun::readModule(
    Message::Code failure, const std::function<void(const ModuleConfig&)>& then)
{
    m_read = std::make_unique<ReadAllJob>(m_client, m_address, ReadAllJob::moduleBlocks());
    connect(m_read.get(), &ReadAllJob::finished, this, [this, failure, then]() {
        if (!m_read->isOk())
            return fail(Verdict::Error,
                Message::of(failure, { hex4(m_read->failedRegister()) },
                    { resultText(m_read->failure()) }));
        const ModuleConfig config = m_read->config();
        // The job goes before the next step starts; what comes next is copied out of it first.
        const auto next = then;
        m_read.reset();
        next(config);
    });
    m_read->start();
}

// Writes the recipe's channel settings through a job and leaves the line settings to lineStep(),
// so that the unit can still be reached where it arrived. The target address is settled before the
// job starts, and applied() takes over when the job is done.
void UnitRun::apply()
{
    beginStep(QStringLiteral("apply"));
    m_apply = std::make_unique<ApplyJob>(
        m_client, m_address, m_ctx.recipe->templ, ModuleConfig::Part::Channels);
    m_confirmed.clear();
    m_unconfirmed.clear();
    // Everything counts as unconfirmed at first, so a refusal before the first write names the
    // full list in fail().
    for (const auto& w : m_apply->writes())
        m_unconfirmed << writeText(w);
    // The address the line step will give, taken now: one the sequence cannot give refuses the
    // unit before anything is written to it.
    const Recipe& recipe = *m_ctx.recipe;
    // A source of addresses in the context comes first; then a recipe with step 0, which gives the
    // same address to each unit; otherwise the store hands out the next one of the batch.
    if (m_ctx.nextAddress) {
        m_target = m_ctx.nextAddress();
    } else if (recipe.addressStep == 0) {
        m_target = recipe.addressStart;
    } else {
        QString error;
        const auto a = m_ctx.store->allocateAddress(
            recipe.addressBatch(), recipe.addressStart, recipe.addressStep, &error);
        if (!a) {
            m_rec->check(false, error);
            return fail(
                Verdict::Error, Message::of(Message::RecordStore, { RunRecorder::reason(error) }));
        }
        m_target = *a;
    }
    const ModuleParams::Param& ap = ModuleParams::param(Id::StationAddress);
    // Both limits are themselves valid addresses. The check also protects the later cast to eight
    // bits in lineStep().
    if (m_target < ap.lo || m_target > ap.hi)
        return fail(Verdict::Error,
            Message::of(Message::AddressesRunOut,
                { QString::number(m_target), QString::number(ap.lo), QString::number(ap.hi) }));
    // The job's writes and read-back are the apply and verify steps; each request passes the
    // run's stop and store checks first, as the run's own requests do.
    m_apply->setGuard([this]() { return mayGoOn(); });
    // The job reports the writes before it reads back, and that moment separates the two steps:
    // "apply" is closed and a failure from here on belongs to "verify".
    connect(m_apply.get(), &ApplyJob::written, this, [this]() {
        noteConfirmedWrites();
        endStep(Verdict::Pass,
            Message::of(Message::WritesConfirmed, { QString::number(m_apply->writes().size()) }));
        beginStep(QStringLiteral("verify"));
    });
    connect(m_apply.get(), &ApplyJob::finished, this, &UnitRun::applied);
    m_apply->start();
}

// Splits the job's writes into those the module has confirmed and the rest, for the messages of
// fail(). The job counts values, not writes, so the count is used up write by write.
void UnitRun::noteConfirmedWrites()
{
    // Each write is one frame: the module confirms all of its values or none.
    const auto& writes = m_apply->writes();
    int values = m_apply->confirmed();
    m_confirmed.clear();
    m_unconfirmed.clear();
    for (const auto& w : writes) {
        // Example: writes of 12, 1 and 1 values with 13 confirmed give 12, then 1, and the third
        // stays open. After the first open write the remainder is set to 0; otherwise 5 left over
        // from a write of 12 would make a later single value look confirmed.
        const bool confirmed = values >= int(w.values.size());
        if (confirmed)
            values -= int(w.values.size());
        else
            values = 0;
        (confirmed ? m_confirmed : m_unconfirmed) << writeText(w);
    }
}

// Sorts out how the job ended, from the earliest cause to the latest: halted by the guard, a write
// that failed, a read back that failed, and values that differ. Trouble in talking to the unit
// gives ERROR; a unit that answered but holds other values gives FAIL.
void UnitRun::applied()
{
    const ApplyJob& job = *m_apply;
    noteConfirmedWrites();
    if (job.halted())
        return halt();
    const ModbusResult r = job.failure();
    if (job.failedWrite() >= 0) {
        // A lost line in the middle of the writes leaves the unit half set: an error of the
        // unit's commissioning, not only of the operator's setup.
        if (r.lost) {
            m_lineLost = true;
            return fail(Verdict::Error, Message::of(Message::LineLost, { r.detail }));
        }
        return fail(Verdict::Error,
            Message::of(Message::WriteFailed, { writeText(job.writes()[job.failedWrite()]) },
                { resultText(r) }));
    }
    if (!job.isOk())
        return fail(Verdict::Error,
            Message::of(Message::ReadBackAt, { hex4(job.failedRegister()) }, { resultText(r) }));
    // Kept as the picture of what the unit now holds. trim() and lineStep() bring it up to date
    // with their own writes, and it becomes asLeft.
    m_left = job.readBack();
    const auto diffs = job.differences();
    if (!diffs.isEmpty()) {
        QList<Message> text;
        for (const auto& d : diffs) {
            const QString name = QString::fromLatin1(d.param->name);
            // A side that has no value for the parameter shows as a dash.
            const QString ours
                = d.ours ? ModuleParams::valueText(*d.param, *d.ours) : QStringLiteral("-");
            const QString theirs
                = d.theirs ? ModuleParams::valueText(*d.param, *d.theirs) : QStringLiteral("-");
            text << (d.channel == ModuleConfig::Module
                    ? Message::of(Message::DiffersModule, { name, ours, theirs })
                    : Message::of(Message::DiffersChannel,
                        { name, QString::number(d.channel + 1), ours, theirs }));
        }
        return fail(Verdict::Fail, Message::of(Message::Joined, {}, text));
    }
    m_run.asLeft = m_left.toJson();
    endStep(Verdict::Pass, Message::of(Message::ReadBackAsWritten));
    readings();
}

// --- readings and trim
// -------------------------------------------------------------------------------

void UnitRun::readings()
{
    beginStep(QStringLiteral("readings"));
    // The step is filed as skipped rather than left out, so the record shows that the recipe asked
    // for no readings.
    if (m_ctx.recipe->checks.isEmpty()) {
        endStep(Verdict::Skipped, Message::of(Message::NoChecks));
        return trim(0);
    }
    send(ModbusRequest::readRegisters(
             m_address, RegisterMap::RegTemperature, RegisterMap::ChannelCount),
        [this](const ModbusResult& r) {
            const QVector<quint16> t = r.registers();
            // All channels come in one read, and the exact count is required because the checks
            // index into it below.
            if (!r.ok() || t.size() != RegisterMap::ChannelCount)
                return fail(
                    Verdict::Error, Message::of(Message::Temperatures, {}, { resultText(r) }));
            QList<Message> failed;
            const ModuleParams::Param& temperature = ModuleParams::param(Id::Temperature);
            for (const ReadingCheck& c : m_ctx.recipe->checks) {
                // The register holds a signed number: 0xFFF6 is -10 tenths, that is -1.0 °C.
                // Without the cast it would compare as 65526 and fail any limit.
                const int raw = qint16(t[c.channel - 1]);
                const std::optional<double> reading
                    = ModuleParams::reading(temperature, t[c.channel - 1]);
                Measurement m;
                m.channel = c.channel;
                m.unit = QStringLiteral("°C");
                // A check for an open input turns the sense round: here a channel that gives a
                // temperature is the failure.
                if (c.broken) {
                    m.name = QStringLiteral("broken");
                    if (reading) {
                        m.value = reading;
                        m.verdict = Verdict::Fail;
                        failed << Message::of(Message::ExpectedOpen,
                            { QString::number(c.channel), celsiusText(*reading) });
                    }
                } else {
                    m.name = QStringLiteral("temperature");
                    m.low = c.low;
                    m.high = c.high;
                    // A channel expected to measure but without a reading fails with no value, and
                    // its limits are still recorded.
                    if (!reading) {
                        m.verdict = Verdict::Fail;
                        failed << Message::of(
                            Message::BrokenSensor, { QString::number(c.channel) });
                    } else {
                        m.value = reading;
                        // Compared in tenths, as the module holds it, so 35.0 is within a high
                        // of 35.
                        const bool in
                            = raw >= std::lround(c.low * 10) && raw <= std::lround(c.high * 10);
                        m.verdict = in ? Verdict::Pass : Verdict::Fail;
                        if (!in)
                            failed << Message::of(Message::Outside,
                                { QString::number(c.channel), celsiusText(*m.value),
                                    celsiusText(c.low), celsiusText(c.high) });
                    }
                }
                // Measured whether it passed or not, and the loop goes on after a failure, so that
                // one run shows each channel that is out.
                measure(m);
            }
            if (!failed.isEmpty())
                return fail(Verdict::Fail, Message::of(Message::Joined, {}, failed));
            endStep(Verdict::Pass,
                Message::of(
                    Message::WithinLimits, { QString::number(m_ctx.recipe->checks.size()) }));
            trim(0);
        });
}

// Takes the remaining samples one after another, calling itself from each answer, and hands their
// mean to done when left reaches 0. The list is shared with trim(), which must clear it before a
// second series. A failed read or an open sensor ends the run, and done is not called.
void UnitRun::trimSample(int index, int left, const std::shared_ptr<QList<double>>& values,
    const std::function<void(double)>& done)
{
    const TrimSpec& t = m_ctx.recipe->trims[index];
    if (left == 0) {
        double sum = 0;
        for (double v : *values)
            sum += v;
        return done(sum / values->size());
    }
    send(ModbusRequest::readRegisters(
             m_address, quint16(RegisterMap::RegTemperature + t.channel - 1), 1),
        [this, index, left, values, done](const ModbusResult& r) {
            if (!r.ok() || r.registers().size() != 1)
                return fail(Verdict::Error,
                    Message::of(Message::TrimReading,
                        { QString::number(m_ctx.recipe->trims[index].channel) },
                        { resultText(r) }));
            const std::optional<double> reading
                = ModuleParams::reading(ModuleParams::param(Id::Temperature), r.registers()[0]);
            if (!reading)
                return fail(Verdict::Fail,
                    Message::of(Message::TrimBroken,
                        { QString::number(m_ctx.recipe->trims[index].channel) }));
            values->append(*reading);
            trimSample(index, left - 1, values, done);
        });
}

// Trims one entry of the recipe and calls itself with the next index; index 0 also opens the step
// and the index past the last closes it. For each entry it averages the reading, moves the offset
// by the deviation from the reference, reads the offset back and averages again to prove the
// result.
void UnitRun::trim(int index)
{
    const QList<TrimSpec>& trims = m_ctx.recipe->trims;
    if (index == 0) {
        beginStep(QStringLiteral("trim"));
        if (trims.isEmpty()) {
            endStep(Verdict::Skipped, Message::of(Message::NoTrim));
            return lineStep();
        }
    }
    if (index >= trims.size()) {
        m_run.asLeft = m_left.toJson();
        endStep(Verdict::Pass, Message::of(Message::Trimmed, { QString::number(trims.size()) }));
        return lineStep();
    }
    const TrimSpec t = trims[index];
    const int ch = t.channel - 1;
    const ModuleParams::Param& offset = ModuleParams::param(Id::Offset);
    const quint16 offsetReg = quint16(offset.reg + ch);
    // One list serves both series of this entry. It is shared because the continuations outlive
    // this call.
    auto samples = std::make_shared<QList<double>>();
    // The rest of the entry, given the offset in force now. It is a function of its own because
    // the offset may be known already or may first have to be read from the unit.
    const auto withFound = [=](quint16 found) {
        const int foundTenths = qint16(found);
        trimSample(index, t.samples, samples, [=](double meanFound) {
            auto mk = [channel = t.channel](const QString& name, std::optional<double> v,
                          Verdict verdict = Verdict::Pass) {
                Measurement m;
                m.channel = channel;
                m.name = name;
                m.value = v;
                m.unit = QStringLiteral("°C");
                m.verdict = verdict;
                return m;
            };
            measure(mk(QStringLiteral("reference"), t.reference));
            measure(mk(QStringLiteral("offset_as_found"), ModuleParams::reading(offset, found)));
            measure(mk(QStringLiteral("mean_as_found"), meanFound));
            // The correction is added to the offset already in force, in tenths. Example: an
            // offset of -0.2, a reference of 25.0 and a mean of 24.63 give -2 + round(3.7) = 2, so
            // 0.2 is written. A result outside the parameter's range fails before anything is
            // written.
            const long newTenths = foundTenths + std::lround((t.reference - meanFound) * 10);
            if (newTenths < offset.lo || newTenths > offset.hi)
                return fail(Verdict::Fail,
                    Message::of(Message::TrimBeyond,
                        { QString::number(t.channel), num(newTenths / 10.0) }));
            // Through the signed type first, so that a negative offset becomes its 16-bit pattern:
            // -3 is written as 0xFFFD.
            const quint16 value = quint16(qint16(newTenths));
            send(ModbusRequest::writeRegister(m_address, offsetReg, value),
                [=](const ModbusResult& w) {
                    if (!w.ok())
                        return fail(Verdict::Error,
                            Message::of(Message::OffsetWrite, { QString::number(t.channel) },
                                { resultText(w) }));
                    send(ModbusRequest::readRegisters(m_address, offsetReg, 1),
                        [=](const ModbusResult& rb) {
                            if (!rb.ok() || rb.registers().size() != 1)
                                return fail(Verdict::Error,
                                    Message::of(Message::OffsetReadBack,
                                        { QString::number(t.channel) }, { resultText(rb) }));
                            // The write was acknowledged but the register holds something else: a
                            // fault of the unit, hence FAIL, where a failed exchange above gives
                            // ERROR.
                            if (rb.registers()[0] != value)
                                return fail(Verdict::Fail,
                                    Message::of(Message::OffsetDiffers,
                                        { QString::number(t.channel),
                                            num(*ModuleParams::reading(offset, value)),
                                            num(*ModuleParams::reading(
                                                offset, rb.registers()[0])) }));
                            // Recorded once the read back has proved it. A later trim of the same
                            // channel starts from this value, and the as-left configuration shows
                            // it.
                            m_left.setValue(Id::Offset, ch, value);
                            samples->clear();
                            trimSample(index, t.samples, samples, [=](double meanLeft) {
                                measure(mk(QStringLiteral("offset_as_left"),
                                    ModuleParams::reading(offset, value)));
                                // The small margin absorbs binary rounding: 20.3 - 20.0 comes out
                                // slightly above 0.3 and would fail a tolerance of 0.3 that it
                                // just meets.
                                const bool in
                                    = std::abs(meanLeft - t.reference) <= t.tolerance + 1e-9;
                                Measurement m = mk(QStringLiteral("mean_as_left"), meanLeft,
                                    in ? Verdict::Pass : Verdict::Fail);
                                m.low = t.reference - t.tolerance;
                                m.high = t.reference + t.tolerance;
                                measure(m);
                                if (!in)
                                    return fail(Verdict::Fail,
                                        Message::of(Message::TrimOutside,
                                            { QString::number(t.channel),
                                                QString::number(meanLeft, 'f', 2),
                                                celsiusText(t.reference),
                                                celsiusText(t.tolerance) }));
                                // The next entry starts only after this one has been proved, so a
                                // failure leaves the entries after it untouched.
                                trim(index + 1);
                            });
                        });
                });
        });
    };
    // The offset as the read back after the writes found it (a trim before wrote its own):
    // nothing has written it since, so it is not read again.
    if (const auto known = m_left.value(Id::Offset, ch))
        return withFound(*known);
    send(ModbusRequest::readRegisters(m_address, offsetReg, 1), [=](const ModbusResult& r) {
        if (!r.ok() || r.registers().size() != 1)
            return fail(Verdict::Error,
                Message::of(
                    Message::TrimOffset, { QString::number(t.channel) }, { resultText(r) }));
        withFound(r.registers()[0]);
    });
}

// --- the line
// -----------------------------------------------------------------------------------------

void UnitRun::lineStep()
{
    beginStep(QStringLiteral("line"));
    const Recipe& recipe = *m_ctx.recipe;
    // Settled in apply(). The unit keeps answering at m_address until the restart, so the writes
    // below still go there.
    const int address = m_target;
    // The parameter's id goes along with the register and its value, for its name in messages and
    // for its place in m_left.
    struct One {
        quint16 reg, value;
        Id id;
    };
    auto values = std::make_shared<QList<One>>(QList<One> {
        { RegisterMap::RegStationAddress, quint16(address), Id::StationAddress },
        { RegisterMap::RegBaud, recipe.baudCode, Id::Baud },
        { RegisterMap::RegStopBits, recipe.stopCode, Id::StopBits },
        { RegisterMap::RegParity, recipe.parityCode, Id::Parity },
    });
    auto i = std::make_shared<int>(0);
    auto step = std::make_shared<std::function<void()>>();
    // The cycle holds itself only through the pending request's continuation, so a run that
    // ends early frees it.
    *step = [this, values, i, weak = std::weak_ptr<std::function<void()>>(step), address]() {
        // Strong for as long as this call runs. The copy taken into the request's continuation
        // keeps the function alive until the answer comes.
        const auto step = weak.lock();
        if (*i < values->size()) {
            const One o = values->at(*i);
            send(ModbusRequest::writeRegister(m_address, o.reg, o.value),
                [this, i, step, o](const ModbusResult& r) {
                    if (!r.ok())
                        return fail(Verdict::Error,
                            Message::of(Message::WriteFailed,
                                { QString::fromLatin1(ModuleParams::param(o.id).name) },
                                { resultText(r) }));
                    // Held from now on, acting at the next restart, whatever happens next.
                    m_lineChanged = true;
                    ++*i;
                    (*step)();
                });
            return;
        }
        // One read of the block they lie in proves what the module holds before it acts on it.
        const quint16 first = RegisterMap::RegStationAddress;
        // The count covers what lies between the first and last register too. The address must be
        // the lowest and the parity the highest of the four, or the index o.reg - first would
        // leave the block.
        const int count = RegisterMap::RegParity - first + 1;
        send(ModbusRequest::readRegisters(m_address, first, count),
            [this, values, step, address, first, count](const ModbusResult& rb) {
                const QVector<quint16> held = rb.registers();
                if (!rb.ok() || held.size() != count)
                    return fail(
                        Verdict::Error, Message::of(Message::LineReadBack, {}, { resultText(rb) }));
                QList<Message> differ;
                for (const One& o : *values)
                    if (held[o.reg - first] != o.value)
                        differ << Message::of(Message::DiffersModule,
                            { QString::fromLatin1(ModuleParams::param(o.id).name),
                                QString::number(o.value), QString::number(held[o.reg - first]) });
                if (!differ.isEmpty())
                    return fail(Verdict::Error, Message::of(Message::Joined, {}, differ));
                for (const One& o : *values)
                    m_left.setValue(o.id, ModuleConfig::Module, o.value);
                // The restart applies them; the module may restart before its reply is out. A
                // reply comes at once or not at all: the wait for the unit is the probing at its
                // new line, as long as the module needs, not a long silence here.
                ModbusTiming t = m_client->timing();
                t.noReplyRetries = 0;
                t.allowanceMs = std::min(t.allowanceMs, probeTiming().allowanceMs);
                send(
                    ModbusRequest::writeRegister(
                        m_address, RegisterMap::RegRestart, RegisterMap::RestartGuard),
                    [this, address, step](const ModbusResult& r) {
                        // An exception means that the unit refused to restart. Silence is accepted
                        // here, and whether the restart took place shows in findAtNewLine().
                        if (r.kind == ModbusResult::Exception)
                            return fail(Verdict::Error,
                                Message::of(Message::Restart, {}, { resultText(r) }));
                        // From here on the run talks to the unit at its new address and line. The
                        // old ones are not tried again, so a unit that did not restart is reported
                        // as not found.
                        m_address = quint8(address);
                        m_line = m_ctx.recipe->line();
                        m_client->link()->setLine(m_line);
                        m_restartClock.start();
                        findAtNewLine();
                    },
                    &t);
            });
    };
    (*step)();
}

// Probes the new address until the unit answers or RestartLimitMs has passed. Going through send()
// in the Running phase, the search also ends at a stop.
void UnitRun::findAtNewLine()
{
    const ModbusTiming t = probeTiming();
    send(
        ModbusRequest::readRegisters(m_address, RegisterMap::RegRandomId, 1),
        [this](const ModbusResult& r) {
            if (r.ok() && r.registers().size() == 1) {
                // An answer alone is not enough: another unit may already sit at this address, and
                // the identifier tells them apart.
                if (r.registers()[0] != m_run.randomId.value_or(0))
                    return fail(Verdict::Fail,
                        Message::of(Message::AnotherIdentifier,
                            { hex4(r.registers()[0]), QString::number(m_address) }));
                m_run.asLeft = m_left.toJson();
                m_rec->update(m_run);
                endStep(Verdict::Pass,
                    Message::of(Message::AtNewLine,
                        { QString::number(m_address), QString::number(m_line.baud), m_line.name(),
                            QString::number(m_restartClock.elapsed()) }));
                return verdict();
            }
            // Looked at after a failed probe, so at least one probe goes out and a unit that
            // answers late in the last one still counts.
            if (m_restartClock.elapsed() > RestartLimitMs)
                return fail(Verdict::Error,
                    Message::of(Message::NotFoundAfterRestart,
                        { QString::number(m_address), QString::number(m_line.baud),
                            m_line.name() }));
            // No sleep: the next probe goes out as soon as this one has had its wait.
            findAtNewLine();
        },
        &t);
}

// --- verdict and removal
// ------------------------------------------------------------------------------

void UnitRun::verdict()
{
    // Still Running means that nobody has set a verdict: the last step was reached without a
    // failure.
    if (m_run.verdict == Verdict::Running)
        m_run.verdict = Verdict::Pass;
    // A pass whose record has gaps proves nothing afterwards.
    if (m_run.verdict == Verdict::Pass && !m_rec->failure().isEmpty()) {
        m_run.verdict = Verdict::Error;
        m_run.failedStep = QStringLiteral("record");
    }
    // A second look that does not rely on the stages having reported properly: a run still at PASS
    // with a step that ended in ERROR becomes FAIL. Skipped steps do no harm.
    for (const StepRecord& s : m_run.steps)
        if (s.verdict != Verdict::Pass && s.verdict != Verdict::Skipped
            && m_run.verdict == Verdict::Pass)
            m_run.verdict = Verdict::Fail; // never PASS past a step that did not pass
    // The verdict is filed as a step of its own, after the loop above, so that it does not judge
    // itself.
    beginStep(QStringLiteral("verdict"));
    endStep(m_run.verdict,
        m_run.failedStep == QLatin1String("record")
            ? Message::of(Message::RecordFailed, { m_rec->failure() })
            : m_run.failedStep.isEmpty() ? Message()
                                         : Message::of(Message::FailedAt, { m_run.failedStep }));
    // The end time is taken before the run is finished in the store, and the signals follow, so a
    // listener that looks up the record after them finds it complete or its failure noted.
    m_run.ended = QDateTime::currentDateTimeUtc();
    m_phase = Phase::Done;
    m_rec->finish(m_run);
    emitEvent(StationEvent::Verdict, Message::plain(verdictName(m_run.verdict)));
    Q_EMIT finished(m_run.verdict);
    // The slots of finished have run by now and may have moved the phase on; the wait for removal
    // starts only if they have not.
    if (m_phase == Phase::Done)
        waitGone();
}

// The run is over, but the nest is free only when the unit is gone. With the line lost nothing can
// be probed, and with m_leave nobody waits for it: both report the nest as gone at once.
void UnitRun::waitGone()
{
    if (m_lineLost || m_leave) {
        m_phase = Phase::Gone;
        Q_EMIT gone();
        return;
    }
    m_stop = false; // honoured: the run has ended
    m_phase = Phase::Gone;
    // The silence is counted from now, so that a unit whose last answer lies far back, as after a
    // long question to the operator, is not taken for gone at the first missed probe.
    m_lastAnswerMs = m_clock.elapsed();
    probeGone();
}

// Probes the unit every 100 ms after each outcome, and reports it gone after GoneAfterMs without
// an answer. A single lost reply is therefore not taken for a removal.
void UnitRun::probeGone()
{
    if (m_stop || m_phase != Phase::Gone)
        return;
    const ModbusTiming t = probeTiming();
    send(
        ModbusRequest::readRegisters(m_address, RegisterMap::RegRandomId, 1),
        [this](const ModbusResult& r) {
            // A different identifier at the same address shows that the units were exchanged
            // between two probes, so there is no silence to wait for.
            const bool another = r.ok() && r.registers().size() == 1 && m_run.randomId
                && r.registers()[0] != *m_run.randomId;
            if (another || m_clock.elapsed() - m_lastAnswerMs >= GoneAfterMs) {
                emitEvent(
                    StationEvent::Gone, another ? Message::of(Message::AnotherUnit) : Message());
                Q_EMIT gone();
                return;
            }
            after(100, [this]() { probeGone(); });
        },
        &t);
}

// --- restore
// ---------------------------------------------------------------------------------------------

bool UnitRun::canRestore() const
{
    // A restore needs the as-found configuration, a line, and a record to file it in. It is
    // offered after ERROR and ABORTED, where the unit may be half set, and only once the run has
    // reached its wait for removal.
    return m_haveFound && !m_lineLost && m_rec->isBegun()
        && (m_run.verdict == Verdict::Error || m_run.verdict == Verdict::Aborted)
        && m_phase == Phase::Gone;
}

// Writes the as-found configuration back, one write after another, and files it as a further step
// of the same run, whose verdict stays as it was. The requests go straight to the client and not
// through send(), so a record that has failed meanwhile does not keep the unit from being put
// back.
void UnitRun::restore()
{
    if (!canRestore()) {
        Q_EMIT restored(false);
        return;
    }
    m_phase = Phase::Running;
    m_stop = false;
    m_restoring = true;
    // Cancels the next removal probe. One already on its way is dropped too: the first write below
    // replaces its id, and its answer no longer matches.
    m_timer->stop();
    beginStep(QStringLiteral("restore"));
    // The line settings are written only if lineStep() changed some of them; otherwise the unit
    // can stay on its line and needs no restart.
    const auto part
        = m_lineChanged ? ModuleConfig::Part::ChannelsAndLine : ModuleConfig::Part::Channels;
    auto writes = std::make_shared<QList<ModuleConfig::Write>>(m_found.restoreWrites(part));
    auto done = std::make_shared<QStringList>();
    auto i = std::make_shared<int>(0);
    auto next = std::make_shared<std::function<void()>>();
    // The one way out for success and failure alike: it closes the step with the writes done and
    // those still open, files the run again with its new end time, and goes back to waiting for
    // removal.
    auto end = [this, writes, done](bool ok, const Message& why) {
        QStringList open;
        // The writes are done strictly in order, so those still open begin at the number already
        // done: with 3 of 5 done, entries 3 and 4 remain.
        for (int k = int(done->size()); k < writes->size(); ++k)
            open << writeText(writes->at(k));
        const Message text = Message::of(Message::WithWrites,
            { done->join(QStringLiteral(", ")), open.join(QStringLiteral(", ")) },
            { ok ? Message::of(Message::Restored) : why });
        endStep(ok ? Verdict::Pass : Verdict::Error, text);
        m_run.ended = QDateTime::currentDateTimeUtc();
        m_rec->finish(m_run);
        m_phase = Phase::Gone;
        m_restoring = false;
        Q_EMIT restored(ok);
        if (m_leave) {
            Q_EMIT gone();
            return;
        }
        m_lastAnswerMs = m_clock.elapsed();
        probeGone();
    };
    *next = [this, writes, done, i, weak = std::weak_ptr<std::function<void()>>(next), end]() {
        const auto next = weak.lock();
        if (*i >= writes->size()) {
            if (!m_lineChanged)
                return end(true, Message());
            // The as-found line acts at a restart; the unit is then where it was found.
            ModbusTiming t = m_client->timing();
            // The unit may restart before it replies, so silence is not retried: a repeated
            // request could reach it in the middle of its restart.
            t.noReplyRetries = 0;
            m_pending = m_client->send(ModbusRequest::writeRegister(m_address,
                                           RegisterMap::RegRestart, RegisterMap::RestartGuard),
                t);
            // The outcome is not looked at, since a missing reply is normal here. The address is
            // set back so that the removal probes ask where the unit was found.
            m_next = [this, end](const ModbusResult&) {
                if (const auto a = m_found.value(Id::StationAddress))
                    m_address = quint8(*a);
                end(true, Message());
            };
            return;
        }
        const ModuleConfig::Write w = writes->at(*i);
        // A write for all channels carries several values in one frame; any other carries a single
        // one.
        const ModbusRequest request = w.channel == ModuleConfig::Write::AllChannels
            ? ModbusRequest::writeRegisters(m_address, w.reg(), w.values)
            : ModbusRequest::writeRegister(m_address, w.reg(), w.values.value(0));
        // A failed write ends the restore at once. Those before it stay written, and the step's
        // message names both groups.
        m_next = [this, w, done, i, next, end](const ModbusResult& r) {
            if (!r.ok())
                return end(
                    false, Message::of(Message::WriteFailed, { writeText(w) }, { resultText(r) }));
            done->append(writeText(w));
            ++*i;
            (*next)();
        };
        m_pending = m_client->send(request);
    };
    (*next)();
}

} // namespace Station
