/*
 * Keeps one nest working: opens its link, runs one UnitRun after another over the same client, and
 * reopens the link when it is lost. The link's opened signal leads to nextUnit(), and a run's gone
 * signal leads through onGone() to the next unit, a retry or the end. m_stopping asks for the end;
 * m_ended records that it was announced.
 */
#include "station/NestRunner.h"

#include "device/LinkFactory.h"
#include "device/ModbusClient.h"
#include "device/ModbusLink.h"
#include "serial/Endpoint.h"
#include "serial/PortMap.h"

#include <QTimer>

namespace Station {

NestRunner::NestRunner(int nest, const QString& target, const RunContext& context, QObject* parent)
    : QObject(parent)
    , m_nest(nest)
    , m_target(target)
    , m_ctx(context)
    , m_ownedLink(LinkFactory::create(target, Recipe::factoryLine()))
    , m_link(m_ownedLink.get())
    , m_client(std::make_unique<ModbusClient>(m_link))
    , m_retry(new QTimer(this))
{
    init();
}

// Here the caller keeps ownership of the link, which must outlive this runner because the client
// uses it.
NestRunner::NestRunner(
    int nest, ModbusLink* link, const QString& target, const RunContext& context, QObject* parent)
    : QObject(parent)
    , m_nest(nest)
    , m_target(target)
    , m_ctx(context)
    , m_link(link)
    , m_client(std::make_unique<ModbusClient>(m_link))
    , m_retry(new QTimer(this))
{
    init();
}

void NestRunner::init()
{
    const QString target = m_target;
    m_ctx.scanTarget = target;
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &NestRunner::openLink);
    connect(m_link, &ModbusLink::opened, this, &NestRunner::nextUnit);
    connect(m_link, &ModbusLink::opened, this, [this]() {
        m_opened = true;
        if (!m_openFailure.isEmpty()) {
            m_openFailure.clear();
            StationEvent ev;
            ev.nest = m_nest;
            ev.said = Message::of(Message::OpenAgain, { m_target });
            ev.message = ev.said.text();
            Q_EMIT event(ev);
        }
    });
    connect(m_link, &ModbusLink::openFailed, this, [this](const LinkOpenError& e) {
        // A network target that has never opened is given up at once; after one success, later
        // failures are retried like a serial port's.
        if (!m_opened && PortMap::isNetwork(m_target)) {
            Q_EMIT refused(m_nest, m_target, e.why);
            m_stopping = true;
            return onGone();
        }
        // Said once, not at every try.
        if (e.why != m_openFailure) {
            // Remembering the reason silences repeats: "busy", "busy", "gone" gives two events. A
            // successful open clears it.
            m_openFailure = e.why;
            StationEvent ev;
            ev.nest = m_nest;
            ev.said = Message::of(Message::OpenFailed, { m_target, e.why });
            ev.message = ev.said.text();
            Q_EMIT event(ev);
        }
        if (m_stopping)
            return onGone();
        // A fixture's cable is plugged in again sooner or later; ask once a second.
        m_retry->start(1000);
    });
}

NestRunner::~NestRunner()
{
    // The run holds the client; the client holds the link.
    m_run.reset();
    m_client.reset();
}

QString NestRunner::linkTarget(
    const QString& endpoint, const std::function<QString(int)>& comDevice, QString* why)
{
    const QString target = Endpoint::linkTarget(endpoint, comDevice, why);
    if (target.isEmpty() || !PortMap::isNetwork(target))
        return target;
    const Endpoint pinned = Endpoint::parse(target, why);
    // The target is parsed again so that the caller gets its normalised form. why must not be
    // null, since a failure reads and rewrites it.
    if (!pinned.isNetwork()) {
        *why = QStringLiteral("pinned to %1: %2").arg(target, *why);
        return QString();
    }
    return pinned.toString();
}

void NestRunner::start() { openLink(); }

void NestRunner::openLink()
{
    if (m_stopping)
        return onGone();
    // An open link will not signal opened again, so the next unit is started directly.
    if (m_link->isOpen())
        return nextUnit();
    m_link->open();
}

// With a run under way the end waits for its gone signal; otherwise onGone() announces it right
// away.
void NestRunner::stop()
{
    m_stopping = true;
    m_retry->stop();
    if (m_run)
        m_run->stop(true);
    else
        onGone();
}

void NestRunner::nextUnit()
{
    if (m_run)
        return; // opened again by a scan inside the run
    // m_mayStart is optional; when it is set and says no, the nest ends without a stop().
    if (m_stopping || (m_mayStart && !m_mayStart())) {
        m_ended = true;
        Q_EMIT ended(m_nest);
        return;
    }
    m_run = std::make_unique<UnitRun>(m_client.get(), m_nest, m_ctx);
    connect(m_run.get(), &UnitRun::event, this, &NestRunner::event);
    connect(
        m_run.get(), &UnitRun::finished, this, [this]() { Q_EMIT runFinished(m_run->record()); });
    // Queued: the run is deleted only once it has returned from its signal. A run may say it is
    // gone more than once; only the current one counts.
    UnitRun* run = m_run.get();
    // The pointer is compared before it is used, so a late signal from a deleted run is dropped
    // without touching it.
    connect(
        run, &UnitRun::gone, this,
        [this, run]() {
            // A restore ends in gone() again.
            if (m_run.get() == run && !run->isRestoring())
                onGone();
        },
        Qt::QueuedConnection);
    // Started last, so that signals sent during start() already have their receivers.
    m_run->start();
}

void NestRunner::onGone()
{
    // Releasing empties m_run at once, which nextUnit() needs to begin another run, while the old
    // object lives until the event loop deletes it.
    if (m_run) {
        m_run.release()->deleteLater();
    }
    if (m_stopping) {
        if (!m_ended) {
            m_ended = true;
            Q_EMIT ended(m_nest);
        }
        return;
    }
    // A lost link is tried again after half a second, by way of openLink().
    if (!m_link->isOpen()) {
        m_retry->start(500);
        return;
    }
    nextUnit();
}

} // namespace Station
