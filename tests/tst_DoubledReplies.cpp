// A reply sent twice, both copies G ms late and the second 50 ms after the first, at every place in
// the request sequence of each way the module's configuration is read or written: zk73ctl dump,
// zk73ctl apply, the read-all job the module view runs, and zk73ctl station. A late copy has the
// station, function and byte count of the next request of its shape, so only the timing can tell
// it from that request's answer. None of them may end in success with a value the module does not
// hold; a station run may fail, but never record an as-found configuration the module did not hold.
//
// Each row is one user and one G; its positions run side by side, each against a module of its own
// on a pseudo-terminal, so that a row takes about as long as its slowest run.

#include "device/ModbusClient.h"
#include "device/ReadAllJob.h"
#include "device/SerialLink.h"
#include "protocol/ModuleParams.h"
#include "support/CtlRun.h"
#include "support/PinnedModule.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using Fault = SimLink::Fault;

namespace {

enum class User { Dump, Apply, ReadAll, Station };

// The silence between the two copies.
constexpr int CopiesApartMs = 50;

QJsonObject jsonObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Registers apply writes: the writable channel parameters'.
QList<quint16> channelBlocks()
{
    QList<quint16> regs;
    for (const ModuleParams::Param& p : ModuleParams::Params)
        if (p.scope == ModuleParams::Scope::Channel && p.writable())
            regs << p.reg;
    return regs;
}

// A module whose channel settings differ from the pinned ones, for apply to change.
void unsettle(SimModule& module)
{
    for (quint16 first : channelBlocks())
        for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
            module.setReg(quint16(first + ch), first == RegisterMap::RegSensorType ? 0x10 : 1);
}

// One run of a user against its own module.
struct Attempt {
    PinnedModule sim;
    QString dir;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<ModbusClient> client;
    std::unique_ptr<ReadAllJob> job;
    bool done = false;
    int exitCode = -1;
    QString out, err;
};

} // namespace

class tst_DoubledReplies : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cleanDump; // the pinned module's configuration as zk73ctl dump shows it
    QString m_config; // a file of it, for apply
    QString m_recipe; // a recipe made from it
    QMap<int, int> m_requests; // user -> requests of a clean run

    QString attemptDir(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Starts the user's run; done (and the results) are set when it ends.
    void start(User user, Attempt& a, int index)
    {
        if (user == User::ReadAll) {
            a.link = std::make_unique<SerialLink>(a.sim.link.devicePath(), LineFormat {});
            a.client = std::make_unique<ModbusClient>(a.link.get());
            a.job = std::make_unique<ReadAllJob>(
                a.client.get(), quint8(1), ReadAllJob::moduleBlocks());
            connect(a.job.get(), &ReadAllJob::finished, this, [&a]() { a.done = true; });
            connect(a.link.get(), &ModbusLink::opened, a.job.get(), &ReadAllJob::start);
            connect(a.link.get(), &ModbusLink::openFailed, this, [&a]() { a.done = true; });
            a.link->open();
            return;
        }
        QStringList args;
        const QString port = a.sim.link.devicePath();
        switch (user) {
        case User::Dump:
            args = QStringList { "--port", port, "--json", "dump" };
            break;
        case User::Apply:
            args = QStringList { "--port", port, "apply", m_config };
            break;
        case User::Station: {
            QJsonObject recipe = jsonObject(readFile(m_recipe));
            recipe.insert("nests", QJsonArray { QJsonObject { { "endpoint", port } } });
            const QString file = QDir(a.dir).filePath("recipe.json");
            writeFile(file, QJsonDocument(recipe).toJson());
            args = QStringList { "station", file, "--serial", QStringLiteral("S%1").arg(index),
                "--records", QDir(a.dir).filePath("records.sqlite"), "--certificates", a.dir,
                "--units", "1" };
            break;
        }
        case User::ReadAll:
            break;
        }
        a.process = std::make_unique<QProcess>();
        a.process->setProgram(qEnvironmentVariable("ZK73_BIN_DIR") + QStringLiteral("/zk73ctl"));
        a.process->setArguments(args);
        a.process->setWorkingDirectory(a.dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", a.dir);
        env.insert("XDG_DATA_HOME", a.dir);
        a.process->setProcessEnvironment(env);
        a.process->setStandardInputFile(QProcess::nullDevice());
        connect(a.process.get(), &QProcess::finished, this,
            [&a](int code, QProcess::ExitStatus status) {
                a.exitCode = status == QProcess::NormalExit ? code : -1;
                a.out = QString::fromUtf8(a.process->readAllStandardOutput());
                a.err = QString::fromUtf8(a.process->readAllStandardError());
                a.done = true;
            });
        a.process->start();
    }

    // Why the run's outcome is wrong, or empty.
    QString judge(User user, Attempt& a)
    {
        switch (user) {
        case User::Dump:
            if (a.exitCode != 0)
                return QStringLiteral("exit %1: %2").arg(a.exitCode).arg(a.err.right(300));
            if (compact(jsonObject(a.out)) != m_cleanDump)
                return QStringLiteral("shows %1").arg(compact(jsonObject(a.out)));
            return {};
        case User::Apply: {
            // Success only with every value written and read back as written.
            if (a.exitCode != 0)
                return QStringLiteral("exit %1: %2").arg(a.exitCode).arg(a.err.right(300));
            if (!a.out.endsWith(QStringLiteral("read back: as written\n")))
                return QStringLiteral("ended %1").arg(a.out.right(300));
            PinnedModule source;
            for (quint16 first : channelBlocks())
                for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch) {
                    const quint16 reg = quint16(first + ch);
                    if (a.sim.module.reg(reg) != source.module.reg(reg))
                        return QStringLiteral("register %1 holds %2, not %3")
                            .arg(reg, 4, 16, QLatin1Char('0'))
                            .arg(a.sim.module.reg(reg))
                            .arg(source.module.reg(reg));
                }
            return {};
        }
        case User::ReadAll: {
            if (!a.job || !a.job->isOk())
                return QStringLiteral("failed: %1").arg(a.job ? a.job->failure().detail : "");
            for (auto it = a.job->values().cbegin(); it != a.job->values().cend(); ++it)
                if (it.value() != a.sim.module.reg(it.key()))
                    return QStringLiteral("register %1: read %2, the module holds %3")
                        .arg(it.key(), 4, 16, QLatin1Char('0'))
                        .arg(it.value())
                        .arg(a.sim.module.reg(it.key()));
            return {};
        }
        case User::Station: {
            const CtlRun records = runCtl(
                { "records", "export", "--records", QDir(a.dir).filePath("records.sqlite") },
                a.dir);
            if (records.exitCode != 0)
                return QStringLiteral("records: exit %1 %2").arg(records.exitCode).arg(records.err);
            const QJsonArray runs = jsonObject(records.out).value("runs").toArray();
            if (runs.size() != 1)
                return QStringLiteral("%1 runs recorded; station exit %2: %3")
                    .arg(runs.size())
                    .arg(a.exitCode)
                    .arg(a.out.right(300));
            const QJsonObject run = runs[0].toObject();
            const QString verdict = run.value("verdict").toString();
            // Whatever the verdict, an as-found configuration is what the module held.
            // An empty object: none was kept.
            const QJsonValue asFound = run.value("as_found");
            const bool kept = asFound.isObject() && !asFound.toObject().isEmpty();
            if (kept && compact(asFound.toObject()) != m_cleanDump)
                return QStringLiteral("%1 with as-found %2")
                    .arg(verdict, compact(asFound.toObject()));
            if (verdict == QLatin1String("PASS") && !kept)
                return QStringLiteral("PASS without an as-found configuration");
            if ((verdict == QLatin1String("PASS")) != (a.exitCode == 0))
                return QStringLiteral("%1, exit %2").arg(verdict).arg(a.exitCode);
            return {};
        }
        }
        return QStringLiteral("no such user");
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Runs one attempt per fault list side by side; returns what went wrong, per attempt.
    QStringList runAll(User user, const QList<QList<Fault>>& faults, const QString& name,
        int* requestsSeen = nullptr)
    {
        std::vector<std::unique_ptr<Attempt>> attempts;
        for (int i = 0; i < faults.size(); ++i) {
            auto a = std::make_unique<Attempt>();
            a->dir = attemptDir(QStringLiteral("%1-%2").arg(name).arg(i));
            if (user == User::Apply)
                unsettle(a->sim.module);
            a->sim.inject(faults[i]);
            attempts.push_back(std::move(a));
        }
        for (int i = 0; i < int(attempts.size()); ++i)
            start(user, *attempts[size_t(i)], i);
        QDeadlineTimer deadline(180'000);
        const auto allDone = [&attempts]() {
            for (const auto& a : attempts)
                if (!a->done)
                    return false;
            return true;
        };
        while (!allDone() && !deadline.hasExpired())
            QTest::qWait(20);
        QStringList wrong;
        for (int i = 0; i < int(attempts.size()); ++i) {
            Attempt& a = *attempts[size_t(i)];
            QString why = a.done ? judge(user, a) : QStringLiteral("did not end");
            if (!why.isEmpty())
                wrong << QStringLiteral("position %1: %2").arg(i).arg(why);
            if (a.sim.link.pendingFaults() != 0)
                wrong << QStringLiteral("position %1: the fault was never spent").arg(i);
        }
        if (requestsSeen && !attempts.empty())
            *requestsSeen = int(attempts[0]->sim.requests.size());
        return wrong;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PinnedModule golden;
        const CtlRun dump = runCtl(
            { "--port", golden.link.devicePath(), "--json", "dump" }, attemptDir("golden"));
        QCOMPARE(dump.exitCode, 0);
        m_cleanDump = compact(jsonObject(dump.out));
        QVERIFY(m_cleanDump.contains("40011"));
        m_config = m_dir.filePath("config.json");
        writeFile(m_config, dump.out.toUtf8());
        m_recipe = m_dir.filePath("recipe.json");
        const CtlRun recipe
            = runCtl({ "--port", golden.link.devicePath(), "recipe", "new", m_recipe },
                attemptDir("golden"));
        QVERIFY2(recipe.exitCode == 0, qPrintable(recipe.err));
        // A clean run of each user: how many requests it makes, every one a place for the fault.
        for (User user : { User::Dump, User::Apply, User::ReadAll, User::Station }) {
            int requests = 0;
            const QStringList wrong
                = runAll(user, { {} }, QStringLiteral("clean%1").arg(int(user)), &requests);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
            QVERIFY(requests > 0);
            m_requests[int(user)] = requests;
        }
    }

    void doubledLate_data()
    {
        QTest::addColumn<int>("user");
        QTest::addColumn<int>("lateMs");
        const std::pair<User, const char*> users[] = { { User::Dump, "dump" },
            { User::Apply, "apply" }, { User::ReadAll, "read-all" }, { User::Station, "station" } };
        for (const auto& [user, name] : users)
            for (int late : { 5, 50, 600, 1200, 2000, 3000 })
                QTest::addRow("%s, both copies %d ms late", name, late) << int(user) << late;
    }
    void doubledLate()
    {
        QFETCH(int, user);
        QFETCH(int, lateMs);
        const int requests = m_requests.value(user);
        QList<QList<Fault>> faults;
        for (int position = 0; position < requests; ++position)
            faults << PinnedModule::at(position, Fault { Fault::Double, lateMs, CopiesApartMs });
        const QStringList wrong
            = runAll(User(user), faults, QStringLiteral("u%1-g%2").arg(user).arg(lateMs));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }
};

QTEST_GUILESS_MAIN(tst_DoubledReplies)
#include "tst_DoubledReplies.moc"
