// The production station's window opened from the main window, its one nest on COM1, a
// pseudo-terminal with the simulated module in its fixture; the records in a SQLite file of the
// test's own.
#include "StationWindow.h"
#include "StationWords.h"
#include "frmMain.h"

#include "LineOwner.h"
#include "RecordsTab.h"
#include "protocol/ParamCommands.h"
#include "protocol/RegisterMap.h"
#include "sim/SimControl.h"
#include "sim/SimLink.h"
#include "sim/SimModule.h"
#include "station/Certificate.h"
#include "station/RecordExport.h"
#include "station/RecordStore.h"
#include "support/PgServer.h"
#include "support/SimPort.h"
#include "support/StartRefusals.h"
#include "support/WindowDriver.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Station;

namespace {

QByteArray recipeText(const QString& endpoint)
{
    QByteArray channels;
    for (int ch = 1; ch <= 12; ++ch)
        channels += (ch > 1 ? "," : "") + QByteArray("{'channel': ") + QByteArray::number(ch)
            + ", 'type': 'PT100', 'k': 10001, 'b': 0}";
    QByteArray text = "{'format': 'zk73-recipe', 'version': 1, 'name': 'bench batch', 'model': 115,"
                      " 'nests': [{'endpoint': '"
        + endpoint.toUtf8() + "'}], 'arrival': 'factory', 'template': {'channels': [" + channels
        + "]}, 'address': {'start': 10, 'step': 1},"
          " 'line': {'baud': 19200, 'parity': 'NONE', 'stop-bits': '1.0'},"
          " 'checks': [{'channel': 1, 'low': 15, 'high': 35}],"
          " 'serial': {'source': 'typed'}}";
    return text.replace('\'', '"');
}

// Takes the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

class tst_StationWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void theLineIsLentToTheStation();
    void oneUnitThroughThePanel();
    void stopInTheWritesThenRestore();
    void aMislabelAsksTheOperator();
    void aScanGoesToTheMarkedNest();
    void tally_data();
    void tally();
    void recordsTabPages_data();
    void recordsTabPages();
    void recordsTabPagesAsItScrolls();
    void startRefusedAsZk73ctlRefuses_data();
    void startRefusedAsZk73ctlRefuses();
    void theOperatorConfirmsARetest();
    void unreachableDatabaseDoesNotHoldTheWindow();
    void startsOnceTheDatabaseAnswers();

private:
    QString writeRecipe(const QString& endpoint);

    WindowDriver::SettingsDir m_settings;
    QTemporaryDir m_dir;
    std::unique_ptr<SimPort> m_sim;
    std::unique_ptr<SimControl> m_control;
    std::unique_ptr<WindowDriver::Messages> m_messages;
    std::unique_ptr<frmMain> m_w;
};

void tst_StationWindow::init()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_settings.isValid() && m_dir.isValid());
    m_sim = std::make_unique<SimPort>(1, 7);
    QVERIFY2(m_sim->isOpen(), qPrintable(m_sim->error()));
    m_control = std::make_unique<SimControl>(m_sim->module(), m_sim->link());
    m_messages = std::make_unique<WindowDriver::Messages>();
    m_w = std::make_unique<frmMain>();
}

void tst_StationWindow::cleanup()
{
    m_w.reset();
    m_messages.reset();
    m_control.reset();
    m_sim.reset();
}

QString tst_StationWindow::writeRecipe(const QString& endpoint)
{
    const QString path = m_dir.filePath(QStringLiteral("recipe.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(recipeText(endpoint)) < 0)
        return QString();
    return path;
}

// While the station has the line, the main window neither sends nor detects nor opens its port;
// an open port is closed first, only when the user agrees; closing the station gives it back.
void tst_StationWindow::theLineIsLentToTheStation()
{
    frmMain& w = *m_w;
    auto* button = WindowDriver::child<QPushButton>(w, "cmdStation");
    QCOMPARE(button->text(), QStringLiteral("产线工位…"));
    QCOMPARE(button->geometry(), QRect(216, 416, 177, 26));
    QCOMPARE(button->font().pointSizeF(), 10.5);
    QCOMPARE(w.childAt(button->geometry().center()), button);

    QVERIFY(WindowDriver::openPort(w, 1, QStringLiteral("9600")));
    m_messages->answer = false;
    button->click();
    QCOMPARE(m_messages->questions.size(), 1);
    QVERIFY(!w.stationWindow() || !w.stationWindow()->isVisible());
    QVERIFY(w.oComm && WindowDriver::child<QPushButton>(w, "cmdClosePort")->isEnabled());
    QCOMPARE(w.lineOwner()->holder(), LineOwner::Holder::None);

    m_messages->answer = true;
    button->click();
    QVERIFY(w.stationWindow() && w.stationWindow()->isVisible());
    QCOMPARE(w.lineOwner()->holder(), LineOwner::Holder::Station);
    QVERIFY(!WindowDriver::child<QPushButton>(w, "cmdClosePort")->isEnabled());
    for (const char* b : { "cmdOpenPort", "cmdDetect", "Command8", "Command25" })
        QVERIFY2(!WindowDriver::child<QPushButton>(w, b)->isEnabled(), b);
    for (const ParamCommands::Command& c : ParamCommands::Commands)
        QVERIFY2(!WindowDriver::child<QPushButton>(w, c.button)->isEnabled(), c.button);
    // A click made in code does nothing either.
    const QString before = w.monitorText();
    QMetaObject::invokeMethod(WindowDriver::child<QPushButton>(w, "Command8"), "clicked");
    QMetaObject::invokeMethod(WindowDriver::child<QPushButton>(w, "cmdOpenPort"), "clicked");
    QCOMPARE(w.monitorText(), before);
    QVERIFY(!w.detecting());
    // The module view is refused the line meanwhile.
    QCOMPARE(w.lineOwner()->request(LineOwner::Holder::ModuleView).reason,
        QStringLiteral("串口正被产线工位使用"));

    w.stationWindow()->close();
    QCOMPARE(w.lineOwner()->holder(), LineOwner::Holder::None);
    for (const char* b : { "cmdOpenPort", "cmdDetect", "Command8", "Command25" })
        QVERIFY2(WindowDriver::child<QPushButton>(w, b)->isEnabled(), b);
    QVERIFY(WindowDriver::openPort(w, 1, QStringLiteral("9600")));
}

// One unit from its arrival to its verdict: the panel follows the run, the serial comes as a
// scanner's line, the verdict stays after the unit is gone, and the record is in the store.
void tst_StationWindow::oneUnitThroughThePanel()
{
    frmMain& w = *m_w;
    m_control->command(QStringLiteral("remove"));
    w.openStation();
    StationWindow* s = w.stationWindow();
    QVERIFY(s);
    const QString path = writeRecipe(QStringLiteral("COM1"));
    QVERIFY(!path.isEmpty());
    QVERIFY(s->loadRecipe(path));
    QCOMPARE(s->findChild<QLabel*>(QStringLiteral("lblRecipeName"))->text(),
        QStringLiteral("bench batch"));
    QCOMPARE(s->findChild<QLabel*>(QStringLiteral("lblRecipeHash"))->text(), s->recipe()->sha256());
    QCOMPARE(s->recipe()->sha256().size(), 64);
    const QString records = m_dir.filePath(QStringLiteral("records.sqlite"));
    s->setRecordsLocation(records);
    // No operator, no start.
    QVERIFY(!s->start());
    QCOMPARE(s->statusText(), QStringLiteral("请输入操作员"));
    s->setOperator(QStringLiteral("Li"));
    QVERIFY(s->start());
    NestPanel* panel = s->panel(1);
    QVERIFY(panel);
    QTRY_COMPARE(panel->stateText(), QStringLiteral("等待模块"));

    QVERIFY(m_control->command(QStringLiteral("insert --seed 5")).startsWith(QLatin1String("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(panel->stateText(), QStringLiteral("请扫描序列号"), 20000);
    auto* serial = s->findChild<QLineEdit*>(QStringLiteral("txtSerial"));
    QVERIFY(serial->isEnabled());
    // A scanner's empty line is refused; the real one follows.
    QTest::keyClick(serial, Qt::Key_Return);
    QCOMPARE(s->statusText(), QStringLiteral("序列号为空, 未采用"));
    QTest::keyClicks(serial, QStringLiteral("SN-0042"));
    QTest::keyClick(serial, Qt::Key_Return);
    QCOMPARE(serial->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(panel->stateText().startsWith(QStringLiteral("进行中")), 10000);

    QTRY_VERIFY_WITH_TIMEOUT(panel->verdict().has_value(), 60000);
    QCOMPARE(*panel->verdict(), Verdict::Pass);
    QCOMPARE(panel->stateText(), QStringLiteral("SN-0042  合格"));
    QCOMPARE(panel->stepStates(),
        QStringList({ "wait=PASS", "identify=PASS", "serial=PASS", "backup=PASS", "apply=PASS",
            "verify=PASS", "readings=PASS", "trim=SKIPPED", "line=PASS", "verdict=PASS" }));
    // Channel 1 measured against its limits.
    QTableWidget* table = panel->measurements();
    bool ch1 = false;
    for (int r = 0; r < table->rowCount(); ++r)
        ch1 = ch1
            || (table->item(r, 0)->text() == QLatin1String("1")
                && table->item(r, 3)->text() == QLatin1String("15.0")
                && table->item(r, 4)->text() == QLatin1String("35.0")
                && table->item(r, 5)->text() == QStringLiteral("合格"));
    QVERIFY(ch1);
    QCOMPARE(s->counts().units, 1);
    QCOMPARE(s->counts().pass, 1);
    QCOMPARE(s->counts().fail, 0);
    QCOMPARE(s->counts().firstPassYield, std::optional<double>(100.0));

    // The same label again in this batch is refused.
    QTest::keyClicks(serial, QStringLiteral("SN-0042"));
    QTest::keyClick(serial, Qt::Key_Return);
    QCOMPARE(s->statusText(), QStringLiteral("序列号 SN-0042 在本批次中已使用, 未采用"));
    serial->clear();

    // Taken away: the nest waits for the next unit, the verdict stays on screen.
    m_control->command(QStringLiteral("remove"));
    QTest::qWait(2500);
    QCOMPARE(panel->stateText(), QStringLiteral("SN-0042  合格"));

    // The record, read from the file by a store of its own.
    QString error;
    auto store = RecordStore::open(records, &error);
    QVERIFY2(store, qPrintable(error));
    const auto runs = store->runs({}, true, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 1);
    const RunRecord& r = runs->first();
    QCOMPARE(r.verdict, Verdict::Pass);
    QCOMPARE(r.serial, QStringLiteral("SN-0042"));
    QCOMPARE(r.operatorName, QStringLiteral("Li"));
    QCOMPARE(r.recipeSha256, s->recipe()->sha256());
    QVERIFY(r.intact());
    // Its certificate was written as the run ended.
    const QString written = QDir(RecordsTab::certificateDir()).filePath(Certificate::fileName(r));
    QVERIFY2(QFile::exists(written), qPrintable(written));

    // The records tab lists it, filters it out, exports it and opens its certificate.
    RecordsTab* tab = s->recordsTab();
    QVERIFY(tab->refresh());
    QCOMPARE(tab->runs().size(), 1);
    // The verdict in the window's words; the filter goes by the record's code.
    const auto* listed = tab->findChild<QTableWidget*>(QStringLiteral("tblRuns"));
    QVERIFY(listed && listed->item(0, 2));
    QCOMPARE(listed->item(0, 2)->text(), QStringLiteral("合格"));
    QCOMPARE(tab->shownTally().perHour.size(), 1);
    QCOMPARE(tab->shownTally().perHour.first(), qMakePair(1, 0));
    tab->setVerdictFilter(QStringLiteral("FAIL"));
    QVERIFY(tab->refresh());
    QCOMPARE(tab->runs().size(), 0);
    tab->setVerdictFilter(QString());
    tab->setSerialFilter(QStringLiteral("SN-0043"));
    QVERIFY(tab->refresh());
    QCOMPARE(tab->runs().size(), 0);
    tab->setSerialFilter(QStringLiteral("SN-0042"));
    QVERIFY(tab->refresh());
    QCOMPARE(tab->runs().size(), 1);
    const QString json = m_dir.filePath(QStringLiteral("runs.json"));
    QVERIFY(tab->exportTo(json, QStringLiteral("json")));
    QFile jf(json);
    QVERIFY(jf.open(QIODevice::ReadOnly));
    const auto exported = RecordExport::fromJson(jf.readAll(), &error);
    QVERIFY2(exported, qPrintable(error));
    QCOMPARE(exported->size(), 1);
    QCOMPARE(exported->first().serial, QStringLiteral("SN-0042"));
    QVERIFY(!exported->first().measurements.isEmpty());
    const QString csv = m_dir.filePath(QStringLiteral("runs.csv"));
    QVERIFY(tab->exportTo(csv, QStringLiteral("csv")));
    QFile cf(csv);
    QVERIFY(cf.open(QIODevice::ReadOnly));
    const QByteArray csvText = cf.readAll();
    QVERIFY(csvText.startsWith(RecordExport::csvColumns().join(QLatin1Char(',')).toUtf8()));
    QVERIFY(csvText.contains("SN-0042"));
    QVERIFY(tab->openCertificate().isEmpty()); // nothing selected
    tab->selectRun(r.id);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QString pdf = tab->openCertificate();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY2(pdf.endsWith(QLatin1String("_PASS.pdf")), qPrintable(tab->statusText()));
    QCOMPARE(catcher.urls, QList<QUrl>({ QUrl::fromLocalFile(pdf) }));
    QFile pf(pdf);
    QVERIFY(pf.open(QIODevice::ReadOnly));
    QVERIFY(pf.read(5) == "%PDF-");
    // Nothing here opens a PDF (the offscreen platform opens no documents): the tab says so and
    // offers the certificate's folder.
    QCOMPARE(tab->openCertificate(), pdf);
    auto* box = tab->findChild<QMessageBox*>(QStringLiteral("boxNoViewer"));
    QVERIFY2(box, qPrintable(tab->statusText()));
    QVERIFY(box->text().contains(QDir::toNativeSeparators(pdf)));
    QVERIFY(tab->statusText().contains(QStringLiteral("没有可打开 PDF 的程序")));
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    box->findChild<QPushButton*>(QStringLiteral("cmdOpenFolder"))->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls.last(), QUrl::fromLocalFile(QFileInfo(pdf).absolutePath()));

    s->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!s->isRunning(), 10000);
    s->close();
    QCOMPARE(w.lineOwner()->holder(), LineOwner::Holder::None);
}

// 停止 in the middle of the template's writes: the write on the wire finishes, the run is ABORTED,
// the panel says where and offers the restore, which writes back what the unit came with and is
// recorded; the nest ends once the unit is taken away.
void tst_StationWindow::stopInTheWritesThenRestore()
{
    frmMain& w = *m_w;
    m_control->command(QStringLiteral("remove"));
    w.openStation();
    StationWindow* s = w.stationWindow();
    QVERIFY(s->loadRecipe(writeRecipe(QStringLiteral("COM1"))));
    s->setRecordsLocation(m_dir.filePath(QStringLiteral("stopped.sqlite")));
    s->setOperator(QStringLiteral("Li"));
    QVERIFY(s->start());
    NestPanel* panel = s->panel(1);
    auto* stop = s->findChild<QPushButton*>(QStringLiteral("cmdStop"));
    int writes = 0;
    connect(&m_sim->link(), &SimLink::requestReceived, this, [&](const QByteArray& f) {
        if (f.size() > 1 && quint8(f[1]) == 0x10 && ++writes == 2)
            stop->click();
    });
    QVERIFY(m_control->command(QStringLiteral("insert --seed 6")).startsWith(QLatin1String("ok")));
    const quint16 kFound = m_sim->module().reg(RegisterMap::RegK);
    QTRY_COMPARE_WITH_TIMEOUT(panel->stateText(), QStringLiteral("请扫描序列号"), 20000);
    s->enterSerial(QStringLiteral("SN-7"));
    QTRY_VERIFY_WITH_TIMEOUT(panel->verdict().has_value(), 30000);
    QCOMPARE(*panel->verdict(), Verdict::Aborted);
    QCOMPARE(writes, 2);
    QCOMPARE(panel->stateText(), QStringLiteral("SN-7  已停止"));
    QVERIFY(!stop->isEnabled());
    QVERIFY(panel->stepStates().contains(QStringLiteral("apply=ABORTED")));
    // Worded in the window's language; the record keeps the English of it.
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("lblDetail"))->text(),
        QStringLiteral(
            "失败步骤: 写入配置; 操作员已停止; 已确认: k ch1-12, b ch1-12; 未确认: type ch1-12"));
    QCOMPARE(m_sim->module().reg(RegisterMap::RegK), quint16(10001)); // the first write landed
    QTRY_VERIFY(panel->restoreButton()->isVisible());
    // The stop says what it waits for: the unit out of its nest, none stopped yet.
    QTRY_COMPARE(
        s->stoppingText(), QStringLiteral("正在停止: 等待工位 1 取出模块 (已停止 0/1 个工位)"));

    QSignalSpy finished(s, &StationWindow::runFinished);
    panel->restoreButton()->click();
    QVERIFY(!panel->restoreButton()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(panel->stepStates().contains(QStringLiteral("restore=PASS")), 20000);
    QCOMPARE(m_sim->module().reg(RegisterMap::RegK), kFound);
    QCOMPARE(*panel->verdict(), Verdict::Aborted); // the run's verdict stays what it was
    QString error;
    const auto r = s->store()->runs({}, true, &error);
    QVERIFY2(r, qPrintable(error));
    QCOMPARE(r->size(), 1);
    QCOMPARE(r->first().verdict, Verdict::Aborted);
    // The record speaks English whatever the window's language, as every station's does.
    const auto apply = std::find_if(r->first().steps.begin(), r->first().steps.end(),
        [](const StepRecord& st) { return st.name == QLatin1String("apply"); });
    QVERIFY(apply != r->first().steps.end());
    QCOMPARE(apply->message,
        QStringLiteral("stopped by the operator; confirmed: k ch1-12, b ch1-12; "
                       "not confirmed: type ch1-12"));
    // Beside it, its code and values: read back, the same English, and the window's words.
    const auto said = Station::Message::fromJson(apply->messageCode);
    QVERIFY(said);
    QCOMPARE(said->text(), apply->message);
    QCOMPARE(StationWords::words(*apply),
        QStringLiteral("操作员已停止; 已确认: k ch1-12, b ch1-12; 未确认: type ch1-12"));
    QCOMPARE(r->first().steps.last().name, QStringLiteral("restore"));
    QCOMPARE(r->first().steps.last().verdict, Verdict::Pass);
    QCOMPARE(s->statusText(), QStringLiteral("工位 1: 已恢复原配置"));
    QVERIFY(QFile::exists(
        QDir(RecordsTab::certificateDir()).filePath(Certificate::fileName(r->first()))));

    // Stopped: once the unit is gone the nest ends, and no new unit is taken.
    QVERIFY(s->isRunning());
    m_control->command(QStringLiteral("remove"));
    QTRY_VERIFY_WITH_TIMEOUT(!s->isRunning(), 20000);
    QCOMPARE(s->statusText(), QStringLiteral("工位已停止"));
    QCOMPARE(s->stoppingText(), QString());
    QVERIFY(s->findChild<QPushButton*>(QStringLiteral("cmdStart"))->isEnabled());
}

// Two nests whose units both wait for a serial: one is marked for the next scan and the other
// waits its turn; a scan goes to the marked one, and the mark moves on to the other.
void tst_StationWindow::aScanGoesToTheMarkedNest()
{
    SimModule module(1, {}, 8);
    SimLink link(module);
    QVERIFY(link.open());
    frmMain& w = *m_w;
    w.openStation();
    StationWindow* s = w.stationWindow();
    const QString path = m_dir.filePath(QStringLiteral("two.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray text = recipeText(m_sim->link().devicePath());
    text.replace("\"}], \"arrival\"",
        "\"}, {\"endpoint\": \"" + link.devicePath().toUtf8() + "\"}], \"arrival\"");
    QVERIFY(f.write(text) > 0);
    f.close();
    QVERIFY2(s->loadRecipe(path), qPrintable(s->statusText()));
    QCOMPARE(s->recipe()->nests.size(), 2);
    s->setRecordsLocation(m_dir.filePath(QStringLiteral("two.sqlite")));
    s->setOperator(QStringLiteral("Li"));
    QVERIFY2(s->start(), qPrintable(s->statusText()));
    // Both units in: places 1 and 2 in the line.
    QTRY_COMPARE_WITH_TIMEOUT(s->panel(1)->scanTurn() + s->panel(2)->scanTurn(), 3, 20000);
    const int first = s->nextScanNest();
    QVERIFY(first == 1 || first == 2);
    const int second = 3 - first;
    QCOMPARE(s->panel(first)->scanTurn(), 1);
    QCOMPARE(s->nextScanText(), QStringLiteral("下一个扫描 → 工位 %1").arg(first));
    QCOMPARE(s->panel(first)->turnText(), QStringLiteral("下一个扫描 → 工位 %1").arg(first));
    QCOMPARE(s->panel(second)->turnText(), QStringLiteral("等待轮到本工位扫描 (第 2 位)"));
    s->enterSerial(QStringLiteral("M-1"));
    QCOMPARE(s->nextScanNest(), second);
    QCOMPARE(s->panel(second)->scanTurn(), 1);
    QCOMPARE(s->nextScanText(), QStringLiteral("下一个扫描 → 工位 %1").arg(second));
    s->enterSerial(QStringLiteral("M-2"));
    QCOMPARE(s->nextScanText(), QStringLiteral("下一个扫描 → 下一个到达的模块"));
    QTRY_VERIFY_WITH_TIMEOUT(
        s->panel(1)->verdict().has_value() && s->panel(2)->verdict().has_value(), 60000);
    QString error;
    const auto runs = s->store()->runs({}, true, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 2);
    for (const Station::RunRecord& r : *runs) {
        QCOMPARE(r.verdict, Verdict::Pass);
        QCOMPARE(r.serial, r.nest == first ? QStringLiteral("M-1") : QStringLiteral("M-2"));
    }
    QCOMPARE(s->panel(1)->scanTurn() + s->panel(2)->scanTurn(), 0);
    s->stop();
    // Both units taken out: the stop is done.
    SimControl secondControl(module, link);
    m_control->command(QStringLiteral("remove"));
    secondControl.command(QStringLiteral("remove"));
    QTRY_VERIFY_WITH_TIMEOUT(!s->isRunning(), 20000);
}

// A unit scanned under the label of another unit that passed: the operator is asked, and No
// stops it with both records named, never commissioning it nor filing it under that serial.
void tst_StationWindow::aMislabelAsksTheOperator()
{
    frmMain& w = *m_w;
    m_control->command(QStringLiteral("remove"));
    w.openStation();
    StationWindow* s = w.stationWindow();
    QVERIFY(s->loadRecipe(writeRecipe(QStringLiteral("COM1"))));
    const QString file = m_dir.filePath(QStringLiteral("mislabel.sqlite"));
    {
        // SN-A passed earlier today on this station, on a unit with its own identifier.
        QString error;
        auto store = RecordStore::open(file, &error);
        QVERIFY2(store, qPrintable(error));
        RunRecord earlier;
        earlier.station = s->stationName();
        earlier.started = QDateTime::currentDateTimeUtc();
        QVERIFY2(store->beginRun(&earlier, &error), qPrintable(error));
        earlier.serial = QStringLiteral("SN-A");
        earlier.model = 0x0073;
        earlier.randomId = 0x1234;
        QVERIFY2(store->updateRun(earlier, &error), qPrintable(error));
        earlier.verdict = Verdict::Pass;
        earlier.ended = QDateTime::currentDateTimeUtc();
        QVERIFY2(store->finishRun(earlier, &error), qPrintable(error));
    }
    s->setRecordsLocation(file);
    s->setOperator(QStringLiteral("Li"));
    QVERIFY(s->start());
    NestPanel* panel = s->panel(1);
    // A serial scanned before the unit is in waits for it.
    s->enterSerial(QStringLiteral("SN-B"));
    QCOMPARE(s->statusText(), QStringLiteral("序列号 SN-B 等待模块"));
    QVERIFY(m_control->command(QStringLiteral("insert --seed 8")).startsWith(QLatin1String("ok")));
    QTRY_VERIFY_WITH_TIMEOUT(panel->verdict().has_value(), 30000);
    QCOMPARE(*panel->verdict(), Verdict::Pass);

    m_control->command(QStringLiteral("remove"));
    // Another unit, scanned under the first one's label.
    QVERIFY(m_control->command(QStringLiteral("insert --seed 9")).startsWith(QLatin1String("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(panel->stateText(), QStringLiteral("请扫描序列号"), 20000);
    s->enterSerial(QStringLiteral("SN-A"));
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = s->findChild<QMessageBox*>()) != nullptr, 20000);
    QVERIFY2(box->text().contains(QLatin1String("SN-A")), qPrintable(box->text()));
    box->button(QMessageBox::No)->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel->verdict(), std::optional<Verdict>(Verdict::Fail), 20000);
    QCOMPARE(panel->stateText(), QStringLiteral("不合格"));
    QVERIFY(panel->findChild<QLabel*>(QStringLiteral("lblDetail"))
                ->text()
                .startsWith(QStringLiteral("失败步骤: 序列号; ")));
    QString error;
    const auto runs = s->store()->runs({}, true, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 3);
    const RunRecord& last = runs->first();
    // Filed under no serial: SN-A stays the first unit's, and the refused one is no unit.
    QVERIFY2(last.serial.isEmpty(), qPrintable(last.serial));
    QCOMPARE(runs->at(1).serial, QStringLiteral("SN-B"));
    QCOMPARE(last.verdict, Verdict::Fail);
    QCOMPARE(last.failedStep, QStringLiteral("serial"));
    const QString counts = s->findChild<QLabel*>(QStringLiteral("lblCounts"))->text();
    QVERIFY2(counts.contains(QStringLiteral("2 台")) && counts.contains(QStringLiteral("100.0%")),
        qPrintable(counts));
    // Nothing was written to the unit under the wrong label.
    QVERIFY(last.asLeft.isEmpty());

    // Closed while the unit is still in: the nest ends, then the main window has its line back.
    QCOMPARE(w.lineOwner()->holder(), LineOwner::Holder::Station);
    s->close();
    QTRY_VERIFY_WITH_TIMEOUT(!s->isRunning(), 20000);
    QTRY_COMPARE(w.lineOwner()->holder(), LineOwner::Holder::None);
    QVERIFY(WindowDriver::child<QPushButton>(w, "Command8")->isEnabled());
}

void tst_StationWindow::startRefusedAsZk73ctlRefuses_data()
{
    QTest::addColumn<int>("row");
    const QList<StartRefusal> rows = startRefusals();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << i;
}

// zk73ctl's table of refusals before start, through the window: start refuses with its reason
// on the status line, no nest runs and the line stays the main window's.
void tst_StationWindow::startRefusedAsZk73ctlRefuses()
{
    QFETCH(int, row);
    const StartRefusal r = startRefusals().at(row);
    frmMain& w = *m_w;
    w.openStation();
    StationWindow* s = w.stationWindow();
    QVERIFY(s);
    const QString path = m_dir.filePath(QStringLiteral("refused.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(startRecipe(r.nest ? QString(r.nest) : QStringLiteral("COM1"), r.expiredReference));
    f.close();
    QVERIFY2(s->loadRecipe(path), qPrintable(s->statusText()));
    s->setRecordsLocation(r.recordsInAFolder ? m_dir.path() : m_dir.filePath("refused.sqlite"));
    s->setOperator(QStringLiteral("Li"));
    s->setStationName(r.station ? QString::fromUtf8(r.station) : QString());
    QVERIFY(!s->start());
    QVERIFY2(
        s->statusText().contains(QString::fromUtf8(r.windowSays)), qPrintable(s->statusText()));
    QVERIFY(!s->isRunning());
    s->setStationName(QString());
    s->close();
    QTRY_COMPARE(w.lineOwner()->holder(), LineOwner::Holder::None);
}

// Serials from the store, a unit back whose identifier's last run failed: the operator is asked,
// and "yes" makes the run that unit's retest under its serial.
void tst_StationWindow::theOperatorConfirmsARetest()
{
    frmMain& w = *m_w;
    QVERIFY(m_control->command(QStringLiteral("insert --seed 8")).startsWith(QLatin1String("ok")));
    const quint16 id = m_sim->module().reg(RegisterMap::RegRandomId);
    m_control->command(QStringLiteral("remove"));
    const QString file = m_dir.filePath(QStringLiteral("retest.sqlite"));
    qint64 failed = 0;
    {
        QString error;
        auto store = RecordStore::open(file, &error);
        QVERIFY2(store, qPrintable(error));
        RunRecord earlier;
        earlier.started = QDateTime::currentDateTimeUtc();
        QVERIFY2(store->beginRun(&earlier, &error), qPrintable(error));
        earlier.serial = QStringLiteral("ZK0007");
        earlier.model = 0x0073;
        earlier.randomId = id;
        QVERIFY2(store->updateRun(earlier, &error), qPrintable(error));
        earlier.verdict = Verdict::Fail;
        earlier.failedStep = QStringLiteral("readings");
        QVERIFY2(store->finishRun(earlier, &error), qPrintable(error));
        failed = earlier.id;
    }
    const QString path = m_dir.filePath(QStringLiteral("store-serials.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(recipeText(QStringLiteral("COM1"))
                .replace("{\"source\": \"typed\"}", "{\"source\": \"store\", \"prefix\": \"ZK\"}"));
    f.close();
    w.openStation();
    StationWindow* s = w.stationWindow();
    QVERIFY2(s->loadRecipe(path), qPrintable(s->statusText()));
    s->setRecordsLocation(file);
    s->setOperator(QStringLiteral("Li"));
    QVERIFY(s->start());
    QVERIFY(m_control->command(QStringLiteral("insert --seed 8")).startsWith(QLatin1String("ok")));
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = s->findChild<QMessageBox*>()) != nullptr, 20000);
    QVERIFY2(box->text().contains(QLatin1String("ZK0007")), qPrintable(box->text()));
    box->button(QMessageBox::Yes)->click();
    NestPanel* panel = s->panel(1);
    QTRY_VERIFY_WITH_TIMEOUT(panel->verdict().has_value(), 30000);
    QCOMPARE(*panel->verdict(), Verdict::Pass);
    QString error;
    const auto runs = s->store()->runs({}, false, &error);
    QVERIFY2(runs, qPrintable(error));
    QCOMPARE(runs->size(), 2);
    QCOMPARE(runs->first().serial, QStringLiteral("ZK0007"));
    QCOMPARE(runs->first().attempt, 2);
    QCOMPARE(runs->first().retestOf, failed);
    s->close();
    QTRY_VERIFY_WITH_TIMEOUT(!s->isRunning(), 20000);
}

// A PostgreSQL server that does not answer: start comes back at once saying it connects, the
// window goes on meanwhile, and the reason follows when the connect has failed.
void tst_StationWindow::unreachableDatabaseDoesNotHoldTheWindow()
{
    frmMain& w = *m_w;
    w.openStation();
    StationWindow* s = w.stationWindow();
    QVERIFY(s->loadRecipe(writeRecipe(QStringLiteral("COM1"))));
    // TEST-NET-1: nothing answers there.
    s->setRecordsLocation(QStringLiteral("postgresql://line@192.0.2.1:5432/records"));
    s->setOperator(QStringLiteral("Li"));
    QElapsedTimer held;
    held.start();
    QVERIFY(!s->start());
    QVERIFY2(held.elapsed() < 5000, "start waited for the connect");
    QVERIFY(!s->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(s->statusText().startsWith(QStringLiteral("记录库无法使用")), 30000);
    QVERIFY(!s->isRunning());
    s->close();
    QTRY_COMPARE(w.lineOwner()->holder(), LineOwner::Holder::None);
}

// A PostgreSQL server that answers: the start that waited for the connect goes on by itself,
// and the runs are recorded there.
void tst_StationWindow::startsOnceTheDatabaseAnswers()
{
    PgServer pg;
    QVERIFY2(pg.start(), qPrintable(pg.error()));
    frmMain& w = *m_w;
    m_control->command(QStringLiteral("remove"));
    w.openStation();
    StationWindow* s = w.stationWindow();
    QVERIFY(s->loadRecipe(writeRecipe(QStringLiteral("COM1"))));
    s->setRecordsLocation(pg.createDatabase(QStringLiteral("window")));
    s->setOperator(QStringLiteral("Li"));
    QVERIFY(!s->start());
    QCOMPARE(s->statusText(), QStringLiteral("正在连接记录库…"));
    QTRY_VERIFY_WITH_TIMEOUT(s->isRunning(), 30000);
    QVERIFY(s->store());
    QVERIFY(s->store()->where().startsWith(QLatin1String("postgresql://")));
    s->close();
    QTRY_VERIFY_WITH_TIMEOUT(!s->isRunning(), 20000);
    QTRY_COMPARE(w.lineOwner()->holder(), LineOwner::Holder::None);
}

// What the charts count: a unit's own verdicts per hour, and the steps the failures failed at.
void tst_StationWindow::tally_data()
{
    QTest::addColumn<QStringList>("runs"); // "HH:mm VERDICT step"
    QTest::addColumn<QString>("perHour"); // "HH pass/fail ..."
    QTest::addColumn<QString>("byStep");

    QTest::newRow("none") << QStringList() << ""
                          << "";
    QTest::newRow("one hour, a pass and a failure")
        << QStringList { "09:05 PASS -", "09:59 FAIL readings" } << "09 1/1"
        << "readings=1";
    QTest::newRow("an error is a failure, an abort and a crash are not the unit's")
        << QStringList { "09:00 ERROR apply", "10:00 ABORTED apply", "10:30 INTERRUPTED -",
               "11:00 FAIL apply" }
        << "09 0/1 11 0/1"
        << "apply=2";
    QTest::newRow("hours apart") << QStringList { "08:10 PASS -", "10:10 PASS -", "10:20 PASS -" }
                                 << "08 1/0 10 2/0"
                                 << "";
}

void tst_StationWindow::tally()
{
    QFETCH(QStringList, runs);
    QFETCH(QString, perHour);
    QFETCH(QString, byStep);
    QList<RunRecord> records;
    for (const QString& line : runs) {
        const QStringList parts = line.split(QLatin1Char(' '));
        RunRecord r;
        r.started = QDateTime(QDate(2026, 12, 30), QTime::fromString(parts[0], "HH:mm")).toUTC();
        r.verdict = *verdictFromName(parts[1]);
        if (parts[2] != QLatin1String("-"))
            r.failedStep = parts[2];
        records << r;
    }
    const RecordsTab::Tally t = RecordsTab::tally(records);
    QStringList hours, steps;
    for (auto it = t.perHour.cbegin(); it != t.perHour.cend(); ++it)
        hours << it.key().toString("HH") + QLatin1Char(' ')
                + QStringLiteral("%1/%2").arg(it.value().first).arg(it.value().second);
    for (auto it = t.failuresByStep.cbegin(); it != t.failuresByStep.cend(); ++it)
        steps << it.key() + QLatin1Char('=') + QString::number(it.value());
    QCOMPARE(hours.join(QLatin1Char(' ')), perHour);
    QCOMPARE(steps.join(QLatin1Char(' ')), byStep);
}

void tst_StationWindow::recordsTabPages_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("pages"); // read until no more
    QTest::newRow("pages of 2") << 2 << 3;
    QTest::newRow("pages of 5") << 5 << 2; // the last page is empty
    QTest::newRow("one page") << 10 << 1;
}

// The tab lists a page, then the next ones, each run once and newest first; the count and the
// charts are of every run the filter picks from the first page on, and the export holds them all.
void tst_StationWindow::recordsTabPages()
{
    QFETCH(int, pageSize);
    QFETCH(int, pages);
    QTemporaryDir dir;
    QString error;
    auto store = RecordStore::open(dir.filePath(QStringLiteral("records.sqlite")), &error);
    QVERIFY2(store, qPrintable(error));
    // Five runs of today, two of them at one moment, and one a week ago that the tab leaves out.
    const QDateTime today(QDate::currentDate(), QTime(0, 30));
    const int minutes[] = { 10, 70, 70, 20, -7 * 24 * 60 - 1, 130 };
    for (int i = 0; i < 6; ++i) {
        RunRecord r;
        r.serial = QStringLiteral("TAB-%1").arg(i);
        r.station = QStringLiteral("bench-1");
        r.started = today.addSecs(qint64(minutes[i]) * 60);
        QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
        r.verdict = i == 1 ? Verdict::Fail : Verdict::Pass;
        r.failedStep = i == 1 ? QStringLiteral("readings") : QString();
        QVERIFY2(store->finishRun(r, &error), qPrintable(error));
    }
    RecordsTab tab([&store](QString*) { return store.get(); });
    tab.setPageSize(pageSize);
    QVERIFY(tab.refresh());
    QCOMPARE(tab.runs().size(), qMin(pageSize, 5));
    QCOMPARE(tab.shownTally().runs, 5);
    int pass = 0, fail = 0;
    for (const auto& counts : tab.shownTally().perHour) {
        pass += counts.first;
        fail += counts.second;
    }
    QCOMPARE(pass, 4);
    QCOMPARE(fail, 1);
    QCOMPARE(tab.shownTally().failuresByStep.value(QStringLiteral("readings")), 1);
    int read = 1;
    while (tab.hasMore()) {
        QVERIFY(tab.loadMore());
        ++read;
    }
    QCOMPARE(read, pages);
    QStringList serials;
    for (const RunRecord& r : tab.runs())
        serials << r.serial;
    // Newest first; of the two at one moment, the later written first.
    QCOMPARE(serials, QStringList({ "TAB-5", "TAB-2", "TAB-1", "TAB-3", "TAB-0" }));
    const auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tblRuns"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->item(4, 1)->text(), QStringLiteral("TAB-0"));

    const QString json = dir.filePath(QStringLiteral("runs.json"));
    QVERIFY(tab.exportTo(json, QStringLiteral("json")));
    QFile f(json);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const auto exported = RecordExport::fromJson(f.readAll(), &error);
    QVERIFY2(exported, qPrintable(error));
    QCOMPARE(exported->size(), 5);
}

// Scrolling to the list's end reads the next page, until every run is listed.
void tst_StationWindow::recordsTabPagesAsItScrolls()
{
    QTemporaryDir dir;
    QString error;
    auto store = RecordStore::open(dir.filePath(QStringLiteral("records.sqlite")), &error);
    QVERIFY2(store, qPrintable(error));
    const QDateTime today(QDate::currentDate(), QTime(1, 0));
    for (int i = 0; i < 30; ++i) {
        RunRecord r;
        r.serial = QStringLiteral("SCROLL-%1").arg(i);
        r.station = QStringLiteral("bench-1");
        r.started = today.addSecs(i * 60);
        QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
        r.verdict = Verdict::Pass;
        QVERIFY2(store->finishRun(r, &error), qPrintable(error));
    }
    RecordsTab tab([&store](QString*) { return store.get(); });
    tab.setPageSize(5);
    tab.resize(900, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(tab.refresh());
    QCOMPARE(tab.runs().size(), 5);
    auto* table = tab.findChild<QTableWidget*>(QStringLiteral("tblRuns"));
    QVERIFY(table);
    // Rows that do not fill the list have the next page read at once; after that, each page
    // comes as the list is scrolled to its end.
    QScrollBar* bar = table->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const auto shownUnscrolled = tab.runs().size();
    QVERIFY(tab.hasMore());
    QTest::qWait(50);
    QCOMPARE(tab.runs().size(), shownUnscrolled); // nothing read while the end is out of view
    for (int pass = 0; pass < 10 && tab.hasMore(); ++pass) {
        const auto listed = tab.runs().size();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(tab.runs().size() > listed || !tab.hasMore());
    }
    QCOMPARE(tab.runs().size(), 30);
    QCOMPARE(table->rowCount(), 30);
    QCOMPARE(tab.runs().last().serial, QStringLiteral("SCROLL-0"));

    // Read again while scrolled to the end: the list starts over, each run in it once.
    QVERIFY(tab.refresh());
    QTRY_VERIFY(bar->maximum() > 0);
    QTest::qWait(50);
    QSet<qint64> ids;
    for (const RunRecord& r : tab.runs())
        ids.insert(r.id);
    QCOMPARE(ids.size(), tab.runs().size());
    QCOMPARE(table->rowCount(), tab.runs().size());
    QCOMPARE(tab.runs().first().serial, QStringLiteral("SCROLL-29"));
}

QTEST_MAIN(tst_StationWindow)
#include "tst_StationWindow.moc"
