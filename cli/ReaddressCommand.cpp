// zk73ctl readdress NEW: the module at --address moves to NEW, one module at a time where two
// share the address. It writes only once the address reads as one module: its identifier the
// same three times and no damaged reply.

#include "cli/CtlCommands.h"
#include "device/ModbusClient.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

// What reading one address three times told.
struct Reading {
    // readTimes sorts each finished ask into exactly one of damaged, silent and ids, so the three
    // add up to asked. The judgements below lean on that sum.
    int asked = 0, damaged = 0, silent = 0;
    QList<quint16> ids;
    // True only when each ask brought an identifier and they all match: 0x12ab three times passes,
    // while 0x12ab twice and one silence does not, as ids then holds 2 against 3 asked. Callers
    // read ids[0] only after this holds. With asked at 0 both this and nobody() are true, so a
    // Reading means something only once readTimes hands it over.
    bool one() const
    {
        return damaged == 0 && silent == 0 && ids.size() == asked
            && std::all_of(ids.begin(), ids.end(), [this](quint16 i) { return i == ids[0]; });
    }
    bool nobody() const { return silent == asked; }
    // Puts into words what spoke for two modules. Silent asks are not mentioned, so the text is
    // empty when no reply was damaged and the identifiers agree; some callers then say "silence"
    // instead. Three asks with 1 damaged and the identifiers 0x0012 and 0x00ab give "1 of 3
    // replies damaged; identifiers 0x0012, 0x00ab alternate".
    QString seen() const
    {
        QStringList s;
        if (damaged)
            s << QStringLiteral("%1 of %2 replies damaged").arg(damaged).arg(asked);
        QStringList list;
        for (quint16 i : ids)
            if (!list.contains(QStringLiteral("0x%1").arg(i, 4, 16, QLatin1Char('0'))))
                list << QStringLiteral("0x%1").arg(i, 4, 16, QLatin1Char('0'));
        if (list.size() > 1)
            s << QStringLiteral("identifiers %1 alternate").arg(list.join(QStringLiteral(", ")));
        return s.join(QStringLiteral("; "));
    }
};

// One ask could catch just one of two modules whose replies take turns; several give the other a
// chance to show.
constexpr int Readings = 3;
constexpr int RecheckMs = 1000;
// How often a module being powered on is looked for: well inside its 2 s reset window.
constexpr int PowerUpPollMs = 100;

// Reads station's identifier Readings times (once when once), then runs done with what it saw.
void readTimes(ModbusClient* client, QObject* context, int station, const ModbusTiming* timing,
    bool once, std::function<void(const Reading&)> done)
{
    auto r = std::make_shared<Reading>();
    auto step = std::make_shared<std::function<void()>>();
    const int times = once ? 1 : Readings;
    // timing is copied because readTimes returns before the replies arrive, and the pointer may be
    // gone when a later ask goes out. Null means the client's own timing.
    const std::optional<ModbusTiming> t
        = timing ? std::optional<ModbusTiming>(*timing) : std::nullopt;
    *step = [client, context, station, r, step, done, times, t] {
        if (r->asked == times) {
            // step holds a pointer to itself through its own capture. Emptying it after done
            // breaks that ring, which would otherwise keep r and done alive for good.
            done(*r);
            *step = nullptr;
            return;
        }
        const ModbusRequest req
            = ModbusRequest::readRegisters(quint8(station), RegisterMap::RegRandomId, 1);
        // The handler is connected only after send has returned the id it must compare with, so
        // this counts on finished being emitted later and not inside send.
        const quint64 id = t ? client->send(req, *t) : client->send(req);
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = QObject::connect(client, &ModbusClient::finished, context,
            [r, step, id, conn](quint64 got, const ModbusResult& res) {
                // finished can carry the ids of the client's other requests; without this test a
                // foreign reply would be counted as this station's.
                if (got != id)
                    return;
                QObject::disconnect(*conn);
                ++r->asked;
                if (res.ok() && res.registers().size() == 1)
                    r->ids << res.registers()[0];
                else if (res.kind == ModbusResult::BadReply)
                    ++r->damaged;
                else
                    ++r->silent;
                (*step)();
            });
    };
    (*step)();
}

QString idText(quint16 id) { return QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0')); }

} // namespace

// Checks the arguments before the port is opened, then runs as a chain of callbacks: read the old
// address until one module is there, read the new one, write, restart, read back. Each link starts
// from the callback of the one before, so a write cannot overtake the reading that allows it.
void CtlCommands::cmdReaddress()
{
    if (m_o.args.size() != 1)
        return usage(QStringLiteral("readdress takes the new station address"));
    bool ok = false;
    const int to = m_o.args[0].toInt(&ok);
    if (!ok || to < ModuleParams::FirstStation || to > ModuleParams::LastStation)
        return usage(QStringLiteral("readdress %1: expected %2..%3")
                         .arg(m_o.args[0])
                         .arg(ModuleParams::FirstStation)
                         .arg(ModuleParams::LastStation));
    // At 0 any module answers: one cannot be told from two there.
    if (m_address == 0 || m_address == to)
        return usage(QStringLiteral("readdress needs --address, the module's own (not 0), and a "
                                    "new address that differs"));
    int waitS = 120;
    if (!m_o.wait.isEmpty()) {
        waitS = m_o.wait.toInt(&ok);
        if (!ok || waitS < 0)
            return usage(QStringLiteral("--wait %1: seconds, 0 or more").arg(m_o.wait));
    }
    // Both routes share the checks above, so readdressAtPowerUp can rely on to and waitS being in
    // range and on a nonzero m_address that differs from to.
    if (m_o.powerUp)
        return readdressAtPowerUp(to, waitS);
    connectPort([this, to, waitS] {
        ModbusTiming t = m_client->timing();
        // Each damaged reply is what tells two modules; none is hidden by asking again.
        t.badReplyRetries = 0;
        m_client->setTiming(t);
        // Started once, outside check, so the limit covers the whole wait and not each round.
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        auto told = std::make_shared<bool>(false);
        // check has to schedule itself again, so it lives behind a shared pointer that its own
        // closures hold. The paths that end the wait empty it to release that ring.
        auto check = std::make_shared<std::function<void()>>();
        auto readAt = [this](int station, std::function<void(const Reading&)> done) {
            readTimes(m_client.get(), this, station, nullptr, false, std::move(done));
        };
        *check = [this, to, waitS, since, told, check, readAt] {
            readAt(m_address, [this, to, waitS, since, told, check, readAt](const Reading& at) {
                // Silence ends the command at once, in mid-wait too: if every module is powered
                // off instead of all but one, the next look stops here.
                if (at.nobody()) {
                    printErr(QStringLiteral("readdress: no module answers at %1; nothing written")
                                 .arg(m_address));
                    *check = nullptr;
                    return finish(NoReply);
                }
                if (!at.one()) {
                    if (!*told) {
                        *told = true;
                        printErr(QStringLiteral(
                            "readdress: probably two modules at %1 (%2). Power off every module "
                            "at this address but one; this waits up to %3 s and writes nothing "
                            "while two answer.")
                                     .arg(m_address)
                                     .arg(at.seen())
                                     .arg(waitS));
                    }
                    // Tested after a reading and not by a timer, so the command may run past the
                    // limit by a round. The product is taken in 64 bits: 3000000 s would be
                    // 3000000000 ms, more than an int holds.
                    if (since->elapsed() > qint64(waitS) * 1000) {
                        printErr(QStringLiteral("readdress: still two modules at %1; nothing "
                                                "written")
                                     .arg(m_address));
                        *check = nullptr;
                        return finish(NoReply);
                    }
                    QTimer::singleShot(RecheckMs, this, [check] { (*check)(); });
                    return;
                }
                const quint16 id = at.ids[0];
                // The new address must be free: a module moved onto another makes two again.
                readAt(to, [this, to, id, check](const Reading& there) {
                    if (!there.nobody()) {
                        printErr(
                            QStringLiteral("readdress: address %1 is taken (%2); nothing "
                                           "written")
                                .arg(to)
                                .arg(there.one() ? QStringLiteral("identifier 0x%1")
                                                       .arg(there.ids[0], 4, 16, QLatin1Char('0'))
                                                 : there.seen()));
                        *check = nullptr;
                        return finish(Usage);
                    }
                    const quint8 from = quint8(m_address);
                    request(ModbusRequest::writeRegister(
                                from, RegisterMap::RegStationAddress, quint16(to)),
                        QStringLiteral("readdress"),
                        [this, from, to, id, check](const ModbusResult&) {
                            // Still sent to the old address: the order counts on the module
                            // answering there until the restart puts the written address into use.
                            request(ModbusRequest::writeRegister(
                                        from, RegisterMap::RegRestart, RegisterMap::RestartGuard),
                                QStringLiteral("restart"),
                                [this, to, id, check](const ModbusResult&) {
                                    request(ModbusRequest::readRegisters(
                                                quint8(to), RegisterMap::RegRandomId, 1),
                                        QStringLiteral("readdress: read back"),
                                        [this, to, id, check](const ModbusResult& r) {
                                            *check = nullptr;
                                            // value(0) yields 0 for a reply without registers
                                            // instead of reading past its end. By now both writes
                                            // are done, so Differs reports a move that could not
                                            // be confirmed, not one that was prevented.
                                            if (r.registers().value(0) != id) {
                                                printErr(QStringLiteral("readdress: another module "
                                                                        "answers at %1")
                                                             .arg(to));
                                                return finish(Differs);
                                            }
                                            printOut(
                                                QStringLiteral("module 0x%1 moved from %2 to %3")
                                                    .arg(id, 4, 16, QLatin1Char('0'))
                                                    .arg(m_address)
                                                    .arg(to));
                                            finish(Done);
                                        });
                                });
                        });
                });
            });
        };
        (*check)();
    });
}

// The sequence through the communication reset window: every module at the address is powered
// off, then one is powered on and, within its window and only while it alone answers there, told
// to reset its line to address 1 at 9600 8N1; from 1 it moves to the new address. Nothing is
// ever written to an address at which two answer, nor while 1 or the new address is taken.
void CtlCommands::readdressAtPowerUp(int to, int waitS)
{
    const LineFormat resetLine { 9600, QSerialPort::NoParity, QSerialPort::OneStop };
    connectPort([this, to, waitS, resetLine] {
        // A link that cannot set its line passes only when m_line already is 9600 8N1, for then
        // the switches below change nothing. On a bus at 19200, say, the module would leave for a
        // line this port cannot follow.
        if (!m_link->setsLine() && !(m_line == resetLine)) {
            printErr(QStringLiteral("readdress --power-up: this port's line is another's; the "
                                    "module would answer at 9600 8N1 after the reset"));
            return finish(Usage);
        }
        const LineFormat busLine = m_line;
        const quint8 from = quint8(m_address);
        ModbusTiming quick = m_client->timing();
        // Keeps a look short. A look every 100 ms, then three more readings and the write must all
        // fit in the 2 s after power-up.
        quick.allowanceMs = 50;
        quick.noReplyRetries = 0;
        quick.badReplyRetries = 0; // each damaged reply tells two modules
        // One clock for both phases. A round that falls back to powerOff goes on with the time
        // left and gets no fresh waitS.
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        // The two steps call themselves and each other, and their closures hold both pointers, a
        // ring that never frees itself. cleanup empties both, so it has to run on each path that
        // finishes the command from here on.
        auto powerOff = std::make_shared<std::function<void()>>();
        auto powerOn = std::make_shared<std::function<void()>>();
        auto cleanup = [powerOff, powerOn] {
            *powerOff = nullptr;
            *powerOn = nullptr;
        };
        // True means the command is finished and cleaned up, so the caller must schedule nothing
        // more; false means time is left. With 120 s, 120000 ms still counts as in time and 120001
        // does not.
        auto outOfTime = [this, since, waitS, cleanup](const QString& what) {
            if (since->elapsed() <= qint64(waitS) * 1000)
                return false;
            printErr(
                QStringLiteral("readdress: %1 within %2 s; nothing written").arg(what).arg(waitS));
            cleanup();
            finish(NoReply);
            return true;
        };
        auto toldOff = std::make_shared<bool>(false);
        // Nothing may answer at the address before one module is powered on.
        *powerOff = [this, from, to, busLine, resetLine, quick, toldOff, powerOff, powerOn,
                        outOfTime, cleanup] {
            readTimes(m_client.get(), this, from, &quick, true,
                [this, from, to, busLine, resetLine, quick, toldOff, powerOff, powerOn, outOfTime,
                    cleanup](const Reading& at) {
                    if (!at.nobody()) {
                        if (!*toldOff) {
                            *toldOff = true;
                            printErr(QStringLiteral("readdress: power off every module at %1; "
                                                    "this waits until none answers there")
                                         .arg(from));
                        }
                        if (!outOfTime(QStringLiteral("modules still answer at %1").arg(from)))
                            QTimer::singleShot(RecheckMs, this, [powerOff] { (*powerOff)(); });
                        return;
                    }
                    *toldOff = false;
                    // The new address must be free at the bus's line, and 1 at the reset's.
                    readTimes(m_client.get(), this, to, &quick, true,
                        [this, from, to, busLine, resetLine, quick, powerOn, cleanup](
                            const Reading& there) {
                            if (!there.nobody()) {
                                printErr(QStringLiteral("readdress: address %1 is taken; "
                                                        "nothing written")
                                             .arg(to));
                                cleanup();
                                return finish(Usage);
                            }
                            // Address 1 has to be asked at 9600 8N1, the line a module reset
                            // earlier would be on; asking at the bus's own line could miss it.
                            m_link->setLine(resetLine);
                            readTimes(m_client.get(), this, 1, &quick, true,
                                [this, from, busLine, resetLine, powerOn, cleanup](
                                    const Reading& one) {
                                    // Put back before the answer is judged, so both outcomes leave
                                    // the port on the bus's line, where powerOn then looks for the
                                    // module at its old address.
                                    m_link->setLine(busLine);
                                    // Where the module's own line is the reset's, 1 was just
                                    // found silent with the rest.
                                    const bool same = from == 1 && busLine == resetLine;
                                    // With from at 1 on a 9600 8N1 bus, an answer here may already
                                    // come from the module that is to be powered on, so it does
                                    // not stop the command.
                                    if (!one.nobody() && !same) {
                                        printErr(QStringLiteral(
                                            "readdress: a module answers at 1 at 9600 8N1, where "
                                            "the reset puts it; nothing written"));
                                        cleanup();
                                        return finish(Usage);
                                    }
                                    // Asked for only after the three looks: the 2 s run from
                                    // power-up, and looks made after that would use them up.
                                    printErr(QStringLiteral(
                                        "readdress: power on one module at %1 now; the reset "
                                        "goes to it within 2 s of its power-up")
                                                 .arg(from));
                                    (*powerOn)();
                                });
                        });
                });
        };
        // Looks for the module powered on; once it alone answers, resets it and moves it.
        *powerOn = [this, from, to, busLine, resetLine, quick, powerOff, powerOn, outOfTime,
                       cleanup] {
            readTimes(m_client.get(), this, from, &quick, true,
                [this, from, to, busLine, resetLine, quick, powerOff, powerOn, outOfTime, cleanup](
                    const Reading& first) {
                    if (first.nobody()) {
                        if (!outOfTime(QStringLiteral("no module was powered on at %1").arg(from)))
                            QTimer::singleShot(PowerUpPollMs, this, [powerOn] { (*powerOn)(); });
                        return;
                    }
                    // first tells only that something answers. Two modules powered on together can
                    // show here, before anything is written.
                    readTimes(m_client.get(), this, from, &quick, false,
                        [this, from, to, busLine, resetLine, quick, powerOff, cleanup](
                            const Reading& at) {
                            if (!at.one()) {
                                printErr(QStringLiteral("readdress: probably two modules at %1 "
                                                        "(%2); nothing written")
                                             .arg(from)
                                             .arg(at.seen().isEmpty() ? QStringLiteral("silence")
                                                                      : at.seen()));
                                // Starts over rather than ending: powerOff again demands silence
                                // at the address, and the time limit is checked there.
                                return (*powerOff)();
                            }
                            const quint16 id = at.ids[0];
                            // Sent without request() so that a refusal can be told from other
                            // failures here and lead to another round. It goes out on the bus's
                            // line, which the module still uses.
                            const quint64 sent = m_client->send(ModbusRequest::writeRegister(
                                from, RegisterMap::RegResetComm, RegisterMap::ResetGuard));
                            auto conn = std::make_shared<QMetaObject::Connection>();
                            *conn = connect(m_client.get(), &ModbusClient::finished, this,
                                [this, sent, conn, id, from, to, busLine, resetLine, powerOff,
                                    cleanup](quint64 got, const ModbusResult& r) {
                                    if (got != sent)
                                        return;
                                    disconnect(*conn);
                                    // An exception is a reply: the module is still there at its
                                    // old address, so another power cycle can be tried.
                                    if (r.kind == ModbusResult::Exception) {
                                        printErr(QStringLiteral(
                                            "readdress: module %1 refused the reset (its 2 s "
                                            "window had passed); power it off and on again")
                                                     .arg(idText(id)));
                                        return (*powerOff)();
                                    }
                                    if (!r.ok()) {
                                        cleanup();
                                        return finish(failed(r, QStringLiteral("reset-comm")));
                                    }
                                    // Switched only after the reply, which still comes on the
                                    // bus's line. The port then stays here, since the module keeps
                                    // 9600 8N1 through the move.
                                    m_link->setLine(resetLine);
                                    moveAfterReset(id, to, busLine, cleanup);
                                });
                        });
                });
        };
        (*powerOff)();
    });
}

// Expects the link to be on the reset's line already, and takes over the duty to run cleanup,
// which it does before each finish here. The 2 s window matters no more, so the readings use the
// client's own timing.
void CtlCommands::moveAfterReset(
    quint16 id, int to, const LineFormat& busLine, const std::function<void()>& cleanup)
{
    readTimes(m_client.get(), this, 1, nullptr, false,
        [this, id, to, busLine, cleanup](const Reading& at) {
            // Catches another module that came to 1 since the earlier look, and a reset that did
            // not take. one() is tested first because ids may be empty without it.
            if (!at.one() || at.ids[0] != id) {
                printErr(QStringLiteral("readdress: after the reset module %1 does not answer "
                                        "alone at 1 (%2); nothing more written")
                             .arg(idText(id),
                                 at.seen().isEmpty() ? QStringLiteral("silence") : at.seen()));
                cleanup();
                return finish(Differs);
            }
            // Same order as without the power-up: address 1 takes both the write and the restart,
            // and only then is the module looked for at to.
            request(ModbusRequest::writeRegister(1, RegisterMap::RegStationAddress, quint16(to)),
                QStringLiteral("readdress"), [this, id, to, busLine, cleanup](const ModbusResult&) {
                    request(ModbusRequest::writeRegister(
                                1, RegisterMap::RegRestart, RegisterMap::RestartGuard),
                        QStringLiteral("restart"),
                        [this, id, to, busLine, cleanup](const ModbusResult&) {
                            request(ModbusRequest::readRegisters(
                                        quint8(to), RegisterMap::RegRandomId, 1),
                                QStringLiteral("readdress: read back"),
                                [this, id, to, busLine, cleanup](const ModbusResult& r) {
                                    cleanup();
                                    if (r.registers().value(0) != id) {
                                        printErr(QStringLiteral(
                                            "readdress: another module answers at %1")
                                                     .arg(to));
                                        return finish(Differs);
                                    }
                                    printOut(QStringLiteral("module %1 reset and moved from %2 "
                                                            "to %3, at 9600 8N1")
                                                 .arg(idText(id))
                                                 .arg(m_address)
                                                 .arg(to));
                                    // The move succeeded, yet on a bus at 19200, say, the module
                                    // cannot be heard until its line is set too; hence a message
                                    // and still Done.
                                    if (!(busLine
                                            == LineFormat { 9600, QSerialPort::NoParity,
                                                QSerialPort::OneStop }))
                                        printErr(QStringLiteral(
                                            "readdress: the bus runs at %1; set the module's line "
                                            "at %2 to it")
                                                     .arg(QStringLiteral("%1 %2")
                                                              .arg(busLine.baud)
                                                              .arg(busLine.name()))
                                                     .arg(to));
                                    finish(Done);
                                });
                        });
                });
        });
}
