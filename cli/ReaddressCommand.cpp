// zk73ctl readdress NEW: the module at --address moves to NEW, one module at a time where two
// share the address. It writes only once the address reads as one module: its identifier the
// same three times and no damaged reply.

#include "cli/CtlCommands.h"
#include "device/ModbusClient.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

// What reading one address three times told.
struct Reading {
    int asked = 0, damaged = 0, silent = 0;
    QList<quint16> ids;
    bool one() const
    {
        return damaged == 0 && silent == 0 && ids.size() == asked
            && std::all_of(ids.begin(), ids.end(), [this](quint16 i) { return i == ids[0]; });
    }
    bool nobody() const { return silent == asked; }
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

constexpr int Readings = 3;
constexpr int RecheckMs = 1000;

} // namespace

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
    connectPort([this, to, waitS] {
        ModbusTiming t = m_client->timing();
        // Each damaged reply is what tells two modules; none is hidden by asking again.
        t.badReplyRetries = 0;
        m_client->setTiming(t);
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        auto told = std::make_shared<bool>(false);
        auto check = std::make_shared<std::function<void()>>();
        // Reads an address Readings times, then runs done with what it saw.
        auto readAt = [this](int station, std::function<void(const Reading&)> done) {
            auto r = std::make_shared<Reading>();
            auto step = std::make_shared<std::function<void()>>();
            *step = [this, station, r, step, done] {
                if (r->asked == Readings) {
                    done(*r);
                    *step = nullptr;
                    return;
                }
                const quint64 id = m_client->send(
                    ModbusRequest::readRegisters(quint8(station), RegisterMap::RegRandomId, 1));
                auto conn = std::make_shared<QMetaObject::Connection>();
                *conn = connect(m_client.get(), &ModbusClient::finished, this,
                    [r, step, id, conn](quint64 got, const ModbusResult& res) {
                        if (got != id)
                            return;
                        disconnect(*conn);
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
        };
        *check = [this, to, waitS, since, told, check, readAt] {
            readAt(m_address, [this, to, waitS, since, told, check, readAt](const Reading& at) {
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
                            request(ModbusRequest::writeRegister(
                                        from, RegisterMap::RegRestart, RegisterMap::RestartGuard),
                                QStringLiteral("restart"),
                                [this, to, id, check](const ModbusResult&) {
                                    request(ModbusRequest::readRegisters(
                                                quint8(to), RegisterMap::RegRandomId, 1),
                                        QStringLiteral("readdress: read back"),
                                        [this, to, id, check](const ModbusResult& r) {
                                            *check = nullptr;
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
