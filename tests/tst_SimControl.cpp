/*
 * Checks the commands that operate a simulated module, by direct calls and over a local socket,
 * comparing each answer with the state of the module and its link. Link, control and server are
 * each built from the objects before them, so every test sets them up in that order and listens
 * before a client connects. Server and client share one thread, so whoever waits for an answer
 * must keep the event loop turning.
 */
#include "protocol/RegisterMap.h"
#include "sim/SimControl.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The simulated module's production-line commands, through the local socket a fixture script
// uses.
class tst_SimControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aBatchThroughTheSocket();
    void aOneShotClientGetsItsAnswer();
    void refusals_data();
    void refusals();
    void listenLeavesOthersFilesAlone();
};

namespace {

// Sends one command and returns its answer without the line end. A blocking wait on the socket
// would stall the server, which runs on this same thread, so the loop polls and lets events run in
// between. After 5 s without a full line it returns what little there is, and the caller's
// comparison fails instead of hanging.
QString ask(QLocalSocket& s, const QString& line)
{
    s.write(line.toUtf8() + '\n');
    // The server answers from this test's event loop.
    QElapsedTimer t;
    t.start();
    while (!s.canReadLine() && t.elapsed() < 5000)
        QTest::qWait(5);
    return QString::fromUtf8(s.readLine()).trimmed();
}

// The fault parser handed to SimControl. It knows a single word and leaves f untouched for any
// other, which is what the "unknown fault" row relies on.
bool parseNoReply(const QString& text, SimLink::Fault* f)
{
    if (text != QLatin1String("noreply"))
        return false;
    f->kind = SimLink::Fault::NoReply;
    return true;
}

} // namespace

void tst_SimControl::aBatchThroughTheSocket()
{
    SimModule module(1, {}, 5);
    SimLink link(module);
    QVERIFY(link.open());
    SimControl control(module, link, parseNoReply);
    SimControlServer server(control);
    QTemporaryDir dir;
    const QString path = dir.filePath("nest.ctl");
    QString error;
    QVERIFY2(server.listen(path, &error), qPrintable(error));
    QLocalSocket s;
    s.connectToServer(path);
    QVERIFY(s.waitForConnected(2000));

    // The id serves as the unit's fingerprint: a different value after the insert shows that
    // another unit is in place.
    const quint16 first = module.reg(RegisterMap::RegRandomId);
    QCOMPARE(ask(s, "remove"), QString("ok removed"));
    QVERIFY(link.isUnplugged());
    QCOMPARE(ask(s, "status"), QString("ok empty"));
    QVERIFY(ask(s, "insert --seed 77 --address 9 --baud 19200")
                .startsWith("ok inserted address 9, 19200 baud"));
    QVERIFY(!link.isUnplugged());
    const quint16 second = module.reg(RegisterMap::RegRandomId);
    QVERIFY(second != first);
    QCOMPARE(module.address(), quint8(9));
    QCOMPARE(module.line().baud, 19200);
    // The same seed is the same unit again: a re-insertion.
    ask(s, "remove");
    // Address and rate are left out this time. The id follows the seed, while the address is back
    // at 1 and not at the 9 of the earlier insertion.
    QVERIFY(ask(s, "insert --seed 77").startsWith("ok"));
    QCOMPARE(module.reg(RegisterMap::RegRandomId), second);
    QCOMPARE(module.address(), quint8(1));
    // No request is sent in this test, so nothing uses the fault up and it stays pending.
    QCOMPARE(ask(s, "fault noreply"), QString("ok fault queued (1 pending)"));
    QCOMPARE(link.pendingFaults(), 1);
}

// A script's one command through socat, as the README shows it: socat keeps its side open after
// its input has ended (a local socket whose client half-closes is closed before the answer
// goes out) and waits a moment for the answer.
void tst_SimControl::aOneShotClientGetsItsAnswer()
{
    SimModule module(1, {}, 5);
    SimLink link(module);
    QVERIFY(link.open());
    SimControl control(module, link, parseNoReply);
    SimControlServer server(control);
    QTemporaryDir dir;
    const QString path = dir.filePath("nest.ctl");
    QString error;
    QVERIFY2(server.listen(path, &error), qPrintable(error));
    // The order matters: each command has its own process and connection, and "status" answers "ok
    // empty" because of the "remove" before it.
    for (const char* line : { "remove", "status" }) {
        QProcess socat;
        // The moment socat waits is -t 1, one second; shut-none is what keeps it from half-closing
        // the socket.
        socat.start(QStringLiteral("socat"),
            { "-t", "1", "-", QStringLiteral("UNIX-CONNECT:%1,shut-none").arg(path) });
        QVERIFY2(socat.waitForStarted(5000), "socat does not start; scripts/setup installs it");
        socat.write(QByteArray(line) + '\n');
        // Ends socat's input; without this it would go on waiting for more and never exit.
        socat.closeWriteChannel();
        // The server answers from this test's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(socat.state() == QProcess::NotRunning, 10000);
        QCOMPARE(socat.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(socat.readAllStandardOutput()),
            QString::fromLatin1(qstrcmp(line, "remove") == 0 ? "ok removed\n" : "ok empty\n"));
    }
    QVERIFY(link.isUnplugged());
}

void tst_SimControl::refusals_data()
{
    // 0 and 248 lie just outside the Modbus station addresses 1 to 247.
    QTest::addColumn<QString>("line");
    QTest::newRow("unknown") << "explode";
    QTest::newRow("empty") << "";
    QTest::newRow("address 0") << "insert --address 0";
    QTest::newRow("address 248") << "insert --address 248";
    QTest::newRow("rate the module lacks") << "insert --baud 12345";
    QTest::newRow("option without value") << "insert --seed";
    QTest::newRow("unknown option") << "insert --colour 3";
    QTest::newRow("unknown fault") << "fault meltdown";
    QTest::newRow("remove with words") << "remove now";
}

void tst_SimControl::refusals()
{
    QFETCH(QString, line);
    // Address 4 differs from the 1 that an insert without --address gives, so an insert that was
    // carried out after all would show below.
    SimModule module(4, {}, 5);
    SimLink link(module);
    SimControl control(module, link, parseNoReply);
    const quint16 id = module.reg(RegisterMap::RegRandomId);
    QVERIFY(control.command(line).startsWith("error "));
    // Nothing changed.
    QCOMPARE(module.reg(RegisterMap::RegRandomId), id);
    QCOMPARE(module.address(), quint8(4));
    QVERIFY(!link.isUnplugged());
    QCOMPARE(link.pendingFaults(), 0);
}

void tst_SimControl::listenLeavesOthersFilesAlone()
{
    SimModule module;
    SimLink link(module);
    SimControl control(module, link);
    QTemporaryDir dir;
    const QString file = dir.filePath("notes.txt");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    SimControlServer server(control);
    QString error;
    QVERIFY(!server.listen(file, &error));
    QVERIFY(error.contains("exists"));
    QFile again(file);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), QByteArray("keep me"));

    // A socket a killed simulator left behind is taken over: bound, never unlinked.
    const QString path = dir.filePath("stale.ctl");
    // Binding creates the socket file and closing the descriptor does not remove it, so the path
    // is left with nobody listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array: qstrncpy stops at its size and always writes the ending
    // zero.
    qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
    // This is the server whose listen() failed above, so a refusal must leave it usable.
    QVERIFY2(server.listen(path, &error), qPrintable(error));
    QLocalSocket s;
    s.connectToServer(path);
    QVERIFY(s.waitForConnected(2000));
    QCOMPARE(ask(s, "status").left(10), QString("ok address"));
}

QTEST_GUILESS_MAIN(tst_SimControl)
#include "tst_SimControl.moc"
