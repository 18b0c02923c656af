/*
 * Carries out text commands on one simulated module and its link, and serves such commands over a
 * local socket. SimControlServer splits what a client sends into lines, hands each to its handler
 * and writes the result back as one line. The handler can be SimControl::command() or another
 * function, so the server knows nothing of modules. The server takes clients only after listen()
 * has succeeded.
 */
#include "sim/SimControl.h"

#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "sim/SimModule.h"

#include <QFileInfo>

#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <iterator>

// Module and link are held by reference and must outlive this object.
SimControl::SimControl(SimModule& module, SimLink& link, FaultParser parseFault)
    : m_module(module)
    , m_link(link)
    , m_parseFault(std::move(parseFault))
{
}

QString SimControl::command(const QString& line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("error empty command");
    const QString verb = words[0];
    auto idText = [this]() {
        return QStringLiteral("id 0x%1").arg(
            m_module.reg(RegisterMap::RegRandomId), 4, 16, QLatin1Char('0'));
    };
    if (verb == QLatin1String("remove") && words.size() == 1) {
        m_link.setUnplugged(true);
        return QStringLiteral("ok removed");
    }
    if (verb == QLatin1String("status") && words.size() == 1) {
        // Removal only unplugs the link and the module object stays, so its old address must not
        // be reported.
        if (m_link.isUnplugged())
            return QStringLiteral("ok empty");
        return QStringLiteral("ok address %1, %2 baud, %3")
            .arg(m_module.address())
            .arg(m_module.line().baud)
            .arg(idText());
    }
    if (verb == QLatin1String("insert")) {
        quint32 seed = 0;
        // These are the values for options left out; nothing is taken over from the unit that was
        // there before.
        int address = 1, baud = 9600;
        for (int i = 1; i < words.size(); i += 2) {
            // In "insert --seed 7 --address" the last name has no word after it, so ok starts out
            // false and the command fails before the module is touched.
            bool ok = i + 1 < words.size();
            const qulonglong v = ok ? words[i + 1].toULongLong(&ok) : 0;
            if (!ok)
                return QStringLiteral("error %1 needs a number").arg(words[i]);
            if (words[i] == QLatin1String("--seed") && v <= 0xFFFFFFFFull)
                seed = quint32(v);
            else if (words[i] == QLatin1String("--address") && v >= ModuleParams::FirstStation
                && v <= ModuleParams::LastStation)
                address = int(v);
            else if (words[i] == QLatin1String("--baud") && v <= 115200
                && std::find(std::begin(RegisterMap::ModuleBauds),
                       std::end(RegisterMap::ModuleBauds), int(v))
                    != std::end(RegisterMap::ModuleBauds)
                && v != 0)
                baud = int(v);
            else
                return QStringLiteral("error bad %1 %2").arg(words[i], words[i + 1]);
        }
        SimModule::LineParams lp;
        lp.baud = baud;
        // A fresh unit, powered up now: its reset window starts with it.
        m_module = SimModule(quint8(address), lp, seed);
        // The restart uses the link's clock and comes before the link is plugged in again, so the
        // unit has its start time when it becomes reachable.
        m_module.restart(m_link.nowMs());
        m_link.setUnplugged(false);
        // The seed is asked of the module rather than repeated from the option.
        return QStringLiteral("ok inserted address %1, %2 baud, %3, seed %4")
            .arg(address)
            .arg(baud)
            .arg(idText())
            .arg(m_module.seed());
    }
    if (verb == QLatin1String("fault") && words.size() == 2) {
        SimLink::Fault f;
        if (!m_parseFault || !m_parseFault(words[1], &f))
            return QStringLiteral("error unknown fault %1").arg(words[1]);
        m_link.injectFault(f);
        return QStringLiteral("ok fault queued (%1 pending)").arg(m_link.pendingFaults());
    }
    return QStringLiteral("error unknown command: %1").arg(line.simplified());
}

// The lambda keeps a reference to control, which must therefore outlive the server.
SimControlServer::SimControlServer(SimControl& control, QObject* parent)
    : SimControlServer([&control](const QString& line) { return control.command(line); }, parent)
{
}

SimControlServer::SimControlServer(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        // One signal may stand for several waiting clients, so all of them are taken.
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            // Deletion is deferred because abort() below can raise disconnected while the socket's
            // own read handler is still running.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [this, s]() {
                // One readyRead can bring several lines or part of one. Each complete line is
                // answered in order; a partial line stays in the socket's buffer until its newline
                // arrives.
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    s->write(m_handler(line).toUtf8() + '\n');
                }
                // A client that sends an endless line is no fixture.
                if (s->bytesAvailable() > 4096)
                    s->abort();
            });
        }
    });
}

SimControlServer::~SimControlServer() = default;

// Refuses a path that is in use and clears away a stale socket. On false, *error holds the reason.
bool SimControlServer::listen(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, hence the separate test.
    if (info.exists() || info.isSymLink()) {
        // Only a socket nobody answers on may go: never a file that happens to be there.
        QLocalSocket probe;
        probe.connectToServer(path);
        const bool live = probe.waitForConnected(200);
        if (live || info.isFile() || info.isDir() || info.isSymLink()) {
            *error = QStringLiteral("%1 exists").arg(path);
            return false;
        }
        // Reached only for something that is no file, directory or link and took no connection
        // within 200 ms. Left in place, it would make listen() fail because the name is taken.
        QLocalServer::removeServer(path);
    }
    if (!m_server->listen(path)) {
        *error = QStringLiteral("%1: %2").arg(path, m_server->errorString());
        return false;
    }
    return true;
}
