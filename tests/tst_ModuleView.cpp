/*
 * Drives the module view against a simulated module on a pseudo-terminal and compares what the
 * view shows, writes, saves and logs with the registers of that module. A test builds a Fixture,
 * calls start() to open the port and create the view, then triggers an action through run(), which
 * waits for the job to end. Requests pass from the view through the port to the simulated link,
 * where a spy records them and injected faults spoil chosen replies. Tests read the registers
 * directly, past the line, so a reading error cannot hide itself. Stored settings go to a
 * temporary directory that the test slots share.
 */
#include "ConfigDiffDialog.h"
#include "Language.h"
#include "ModuleTableModel.h"
#include "ModuleView.h"
#include "ModuleViewHost.h"
#include "TrendChart.h"

#include "protocol/ModuleConfig.h"
#include "protocol/RegisterMap.h"
#include "serial/ProgramSettings.h"
#include "serial/cComm.h"
#include "support/SimPort.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGraphicsTextItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace ModuleParams;
using namespace RegisterMap;
using State = ModuleTableModel::State;

namespace {

// The window's side as the view sees it: the port, the panel's framing, Slaveaddr, detection
// and the monitor pane.
struct Host : ModuleViewHost {
    // These fields stand in for the window's controls. A test sets them directly and the view is
    // not told, so a change made after start() needs a call of updateState() before the buttons
    // and the status line can be expected to follow.
    cComm* port = nullptr;
    LineFormat framing;
    QString station = QStringLiteral("1");
    bool detectionRuns = false;
    // monitor() collects frames here, while monitorText() returns monitorShown. The two are not
    // connected: a test that needs a text in the monitor pane sets it itself, whatever has been
    // logged.
    QStringList entries;

    cComm* comm() const override { return port; }
    LineFormat line() const override { return framing; }
    QString stationText() const override { return station; }
    bool detecting() const override { return detectionRuns; }
    void monitor(const QString& entry) override { entries << entry; }
    QString monitorShown;
    QString monitorText() const override { return monitorShown; }
};

// The simulated module on a pseudo-terminal, the window's port open on it, the view on top.
struct Fixture {
    // The order of the members matters. They are built from top to bottom, so the simulated link
    // exists before the request spy attaches to it, and destroyed from bottom to top, so the view
    // goes before the host and the port it works with.
    SimPort sim;
    QTimer poll;
    cComm comm;
    Host host;
    std::unique_ptr<ModuleView> view;
    QSignalSpy requests { &sim.link(), &SimLink::requestReceived };

    // The defaults give a module at station address 1. Another address or baud rate is passed on
    // to the host's fields too, so that the view talks to the module with matching settings.
    explicit Fixture(SimLineParams line = {}, quint8 address = 1, quint32 seed = 7)
        : sim(1, seed, line)
    {
        // The module is built at address 1, and writing the register alone does not move it: the
        // new address takes effect at a restart. Without restart(0) the module would go on
        // answering at address 1 while the view asks for the other one.
        if (address != 1) {
            sim.module().setReg(RegStationAddress, address);
            sim.module().restart(0);
        }
        // Measured values pinned, so a read can be compared with the registers.
        for (int ch = 0; ch < ChannelCount - 1; ++ch)
            sim.module().setReg(quint16(RegTemperature + ch), quint16(200 + 5 * ch));
        // This channel holds the code for a broken sensor instead of a temperature, so one fixture
        // covers both a number and the error display. The pinned values are in tenths: channel
        // index 3 holds 200 + 5 * 3 = 215 and is shown as 21.5.
        sim.module().setReg(
            quint16(RegTemperature + SimModule::BrokenChannel), quint16(qint16(BrokenSensor)));
        for (int ch = 0; ch < ChannelCount; ++ch)
            sim.module().setReg(quint16(RegResistance + ch), quint16(1000 + ch));
        sim.module().setReg(RegModuleTemperature, 251);
        host.port = &comm;
        host.framing.baud = line.baud;
        host.station = QString::number(address);
        comm.InitObject(&poll);
    }

    // Must succeed before a test touches the view, which is null until then. The port is opened
    // first, so the view finds an open line when updateState() sets its buttons.
    bool start()
    {
        if (!sim.isOpen() || comm.OpenComm(1, host.framing.baud, 0, 0) != cComm::OpenOk)
            return false;
        view = std::make_unique<ModuleView>(&host);
        view->updateState();
        return true;
    }

    // Runs an action of the view and waits until its job has ended.
    bool run(const std::function<void()>& action, int timeoutMs = 30000)
    {
        // The spy is in place before the action starts, so a job that ends inside action() is
        // still caught and no waiting follows. An action that starts no job lets the wait run out
        // and gives false, which is why the tests of refused actions call the view directly.
        QSignalSpy done(view.get(), &ModuleView::jobFinished);
        action();
        return !done.isEmpty() || done.wait(timeoutMs);
    }

    int requestsWithFunction(quint8 function) const
    {
        // The spy keeps the raw request frames. Byte 0 of a Modbus RTU frame is the station
        // address and byte 1 the function code, here 0x03 to read, 0x06 to write one register and
        // 0x10 to write several.
        int n = 0;
        for (const QList<QVariant>& r : requests)
            n += quint8(r[0].toByteArray().at(1)) == function;
        return n;
    }

    bool edit(Id id, int channel, const QVariant& value) const
    {
        // Goes through setData(), as an editor in the table does, so the model's checks apply. The
        // result is false when the model refuses the value. Nothing is sent until writeEdits().
        ModuleTableModel* m
            = param(id).scope == Scope::Channel ? view->channelModel() : view->moduleModel();
        return m->setData(m->indexOf(id, channel), value);
    }

    QPushButton* button(const char* name) const
    {
        // Finds the button by its object name. An unknown name gives null, so the names used in
        // the tests must match those the view sets.
        return view->findChild<QPushButton*>(QLatin1String(name));
    }

    // The module's registers as a configuration of every settable and readable value.
    ModuleConfig registers()
    {
        // Reads the simulated registers without using the line, so the call adds no request to the
        // spy and uses up no injected fault. A channel parameter takes one register after another,
        // channel i at p.reg + i; a module parameter is stored under ModuleConfig::Module.
        ModuleConfig c;
        for (const Param& p : Params) {
            if (!p.readable())
                continue;
            for (int i = 0; i < p.registers(); ++i)
                c.setValue(p.id, p.scope == Scope::Channel ? i : ModuleConfig::Module,
                    sim.module().reg(quint16(p.reg + i)));
        }
        return c;
    }
};

// Values a backup and its restore move: every settable channel parameter changed from the start.
void changeChannels(SimModule& m, int salt)
{
    // The salt shifts the values so that two calls with different salts leave different settings.
    // With salt 3, channel index 2 gets K 9017, offset -10 - 3 = -13 (shown as -1.3) and enable
    // flag (2 + 3) % 2 = 1. Salts of equal parity give the same enable flags.
    for (int ch = 0; ch < ChannelCount; ++ch) {
        m.setReg(quint16(RegK + ch), quint16(9000 + 7 * ch + salt));
        m.setReg(quint16(RegB + ch), quint16(0xFF00 + ch + salt));
        m.setReg(quint16(RegOffset + ch), quint16(qint16(-5 * ch - salt)));
        m.setReg(quint16(RegSensorType + ch), SensorTypes[(ch + salt) % SensorTypeCount].code);
        m.setReg(quint16(RegChannelEnable + ch), quint16((ch + salt) % 2));
    }
}

// Turns differences into row names, so that a failed comparison with an empty list prints which
// parameters differ and not just how many.
QStringList described(const QList<ModuleConfig::Difference>& d)
{
    QStringList out;
    for (const auto& x : d)
        out << ConfigDiffDialog::rowName(x);
    return out;
}

QString bin(const char* name)
{
    // The directory of the built programs comes from the environment. With the variable unset the
    // path becomes /zk73ctl, and the test that needs the program fails at its check that the file
    // exists.
    return qEnvironmentVariable("ZK73_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

// The test slots run one after another in one process and share the settings directory, so a
// view's remembered geometry carries over from one slot to the next. A slot that needs a first
// start has to remove those settings itself.
class tst_ModuleView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Runs before the other slots. QSettings on Linux looks for its files under
        // XDG_CONFIG_HOME, so pointing that at the temporary directory keeps the tests away from
        // the user's own settings and makes a run independent of the previous one.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

    void columnsAreTheModulesParameters()
    {
        auto titles = [](const ModuleTableModel& m) {
            QStringList texts;
            for (int c = 0; c < m.columnCount(); ++c)
                texts << m.headerData(c, Qt::Horizontal).toString();
            return texts;
        };
        // The factories return a new model that belongs to the caller; the smart pointers delete
        // it at the end of the test.
        std::unique_ptr<ModuleTableModel> channels(ModuleTableModel::channels());
        std::unique_ptr<ModuleTableModel> module(ModuleTableModel::module());
        QCOMPARE(titles(*channels),
            QStringList(
                { "实时温度(℃)", "传感器类型", "通道使能", "偏移值", "K值", "B值", "电阻值" }));
        QCOMPARE(channels->rowCount(), 12);
        QCOMPARE(titles(*module),
            QStringList({ "站地址", "波特率", "停止位", "校验", "模块温度", "ID" }));
        QCOMPARE(module->rowCount(), 1);
        // Each column reads the register of its title.
        QList<int> regs;
        for (int c = 0; c < channels->columnCount(); ++c)
            regs << channels->param(c).reg;
        for (int c = 0; c < module->columnCount(); ++c)
            regs << module->param(c).reg;
        // Seven channel columns, then six module columns, in the order in which they are shown.
        // The module's registers are not in ascending order, since the temperature and ID columns
        // come last although their registers lie between those of the baud rate and the stop bits.
        QCOMPARE(regs,
            QList<int>({ 0x0028, 0x00DC, 0x0258, 0x01F4, 0x0604, 0x05F0, 0x0668, 0x001E, 0x001F,
                0x0022, 0x0023, 0x0020, 0x0021 }));
    }

    void readAllEqualsTheRegisters()
    {
        Fixture f;
        QVERIFY(f.start());
        // The registers are changed after the view was created and before it reads, so the values
        // compared below must have come over the line. Salt 3 also determines the texts expected
        // further down.
        changeChannels(f.sim.module(), 3);
        QVERIFY(f.run([&] { f.view->readAll(); }));
        QCOMPARE(f.view->statusText(), QStringLiteral("读取完成"));
        const ModuleConfig regs = f.registers();
        ModuleTableModel* ch = f.view->channelModel();
        ModuleTableModel* mod = f.view->moduleModel();
        for (int c = 0; c < ch->columnCount(); ++c)
            for (int r = 0; r < ch->rowCount(); ++r) {
                const Id id = ch->param(c).id;
                QCOMPARE(ch->value(id, r), regs.value(id, r));
                QCOMPARE(ch->state(id, r), State::Read);
            }
        for (int c = 0; c < mod->columnCount(); ++c)
            QCOMPARE(mod->value(mod->param(c).id), regs.value(mod->param(c).id));
        // As the main window shows them.
        QCOMPARE(ch->text(Id::Temperature, 3), QStringLiteral("21.5"));
        // The broken sensor is shown as a word in red, not as the number its register holds.
        QCOMPARE(ch->text(Id::Temperature, SimModule::BrokenChannel), QStringLiteral("错误"));
        QCOMPARE(
            ch->data(ch->indexOf(Id::Temperature, SimModule::BrokenChannel), Qt::ForegroundRole)
                .value<QBrush>()
                .color(),
            QColor(Qt::red));
        // Channel index 0 with salt 3 was given SensorTypes[(0 + 3) % SensorTypeCount], so the
        // cell must show the name of entry 3 of the list.
        QCOMPARE(ch->text(Id::SensorType, 0), items(param(Id::SensorType))[3].name);
        QCOMPARE(ch->text(Id::Offset, 2), QStringLiteral("-1.3"));
        QCOMPARE(mod->text(Id::ModuleTemperature), QStringLiteral("25.1"));
        QCOMPARE(mod->text(Id::Baud), QStringLiteral("9600"));
        // Block reads: the module's settings in one request, each channel parameter in one.
        QCOMPARE(f.requests.count(), int(ReadAllJob::moduleBlocks().size()));
        // A finished job leaves the bar full. A job that stops on an error is expected to reset
        // it, as aWriteTheModuleRefusesStaysUnwritten checks.
        QCOMPARE(f.view->progressBar()->value(), f.view->progressBar()->maximum());
        // The frames went to the monitor pane as the buttons' do.
        QCOMPARE(f.host.entries.count(), 2 * f.requests.count());
        QVERIFY(f.host.entries.first().startsWith(QStringLiteral("发送: \r\n")));
        QVERIFY(f.host.entries.last().startsWith(QStringLiteral("接收: \r\n")));
    }

    void lineHealthIsKeptAcrossJobs()
    {
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.run([&] { f.view->readAll(); }));
        // On an undisturbed line the frames sent equal the requests asked, so this count serves as
        // the yardstick for the second job.
        const int first = f.requests.count();
        LineHealth::Counts c = f.view->health();
        QCOMPARE(c.sent, first);
        QCOMPARE(c.requests, first);
        QCOMPARE(c.answered, first);
        QCOMPARE(c.timeouts + c.damaged + c.retries, 0);
        QCOMPARE(c.timed, first);
        // The next job's silence and damage are the same line's: counted on top.
        SimLink::Fault silence;
        silence.kind = SimLink::Fault::NoReply;
        SimLink::Fault damage;
        damage.kind = SimLink::Fault::BadCrc;
        // Faults wait in a queue and each arriving request uses up one. Both therefore hit the
        // first read of the next job: the first try gets silence, the second a bad checksum, and
        // the third is answered.
        f.sim.link().injectFault(silence);
        f.sim.link().injectFault(damage);
        QVERIFY(f.run([&] { f.view->readAll(); }));
        c = f.view->health();
        // A request counts once however often it is sent. If a full read takes 8 requests, two of
        // them make 16 requests and 16 answers but 16 + 2 = 18 frames sent, the two extra ones
        // being the retries.
        QCOMPARE(c.requests, 2 * first);
        QCOMPARE(c.sent, 2 * first + 2);
        QCOMPARE(c.timeouts, 1);
        QCOMPARE(c.damaged, 1);
        QCOMPARE(c.retries, 2);
        QCOMPARE(c.answered, 2 * first);
        const auto* line = f.view->findChild<QLabel*>(QStringLiteral("healthLine"));
        QVERIFY(line);
        QCOMPARE(line->text(), f.view->healthText());
        // Both %2 places are filled by the second arg(), so answered and asked show the same
        // number. Just the beginning of the line is compared; what follows the retry count is left
        // open.
        QVERIFY2(line->text().startsWith(QStringLiteral("线路: 发送 %1, 应答 %2/%2, 无应答 1, "
                                                        "应答无效 1, 异常 0, 重发 2")
                                             .arg(2 * first + 2)
                                             .arg(2 * first)),
            qPrintable(line->text()));
    }

    // The service report: one JSON file with the configuration read now, the line's health
    // with a silence the client got over, the channels' statistics, the window's monitor text
    // and the CSV log as written.
    void serviceReportHoldsWhatTheCustomerSees()
    {
        QTemporaryDir dir;
        const QString csvPath = dir.filePath(QStringLiteral("log.csv"));
        const QString path = dir.filePath(QStringLiteral("report.json"));
        Fixture f;
        // A text with several lines and CR LF breaks, so the report must carry it through JSON
        // unchanged.
        f.host.monitorShown = QStringLiteral("发送: \r\n01 03\r\n----\r\n线路: 发送 1");
        QVERIFY(f.start());
        QVERIFY(f.view->startLog(csvPath));
        f.view->setPollInterval(0.5);
        f.view->startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(f.view->chart()->buffer().stats(0).count == 2, 10000);
        // Polling counts as a job: stopPolling() asks it to end and jobFinished tells that the
        // line is free. The log is closed after that, so the file is complete when the report
        // copies it.
        QVERIFY(f.run([&] { f.view->stopPolling(); }));
        f.view->stopLog();
        // Meets the first read of the report itself. The client asks again and gets an answer, so
        // the report must show one timeout and one retry but no entry under read_failures.
        f.sim.link().injectFault({ SimLink::Fault::NoReply, 0, 0 });
        QVERIFY(f.run([&] { f.view->saveServiceReport(path); }));
        QVERIFY2(f.view->statusText().contains(path), qPrintable(f.view->statusText()));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(file.readAll(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("report").toString(), QStringLiteral("service"));
        QCOMPARE(o.value("station").toInt(), 1);
        QCOMPARE(o.value("read_failures").toArray().size(), 0);
        const QJsonArray channels = o.value("configuration").toObject().value("channels").toArray();
        QCOMPARE(channels.size(), ChannelCount);
        const LineHealth::Counts c = f.view->health();
        const QJsonObject health = o.value("line_health").toObject();
        QCOMPARE(health.value("timeouts").toInt(), 1);
        QCOMPARE(health.value("retries").toInt(), 1);
        QCOMPARE(health.value("requests").toInt(), c.requests);
        // Compared with the number of requests, not of answers: the silence was made good by the
        // retry, so no request may remain unanswered.
        QCOMPARE(health.value("answered").toInt(), c.requests);
        QCOMPARE(o.value("line_health_text").toString(), f.view->healthText());
        QCOMPARE(o.value("statistics").toArray().size(), f.view->statsTable()->rowCount());
        QCOMPARE(o.value("monitor").toString(), f.host.monitorShown);
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString csvText = QString::fromUtf8(csv.readAll());
        // The header and every reading polled.
        QCOMPARE(csvText.count(QLatin1Char('\n')), 1 + f.view->chart()->buffer().stats(0).count);
        QVERIFY(f.view->chart()->buffer().stats(0).count >= 2);
        QCOMPARE(o.value("csv_log").toString(), csvText);
    }

    void aFailedReadShowsNoValue_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("why");
        // The client sends twice more after silence or damage; an exception ends a block read
        // and is asked again register by register.
        QTest::newRow("no reply") << int(SimLink::Fault::NoReply) << 0 << 3 << "无应答";
        // Three faults use up the first try and both repeats; with two, the last try would succeed
        // and the read would not fail. For the exception two are enough: one for the block and one
        // for the first single register asked after it.
        QTest::newRow("bad reply") << int(SimLink::Fault::BadCrc) << 0 << 3 << "应答无效";
        QTest::newRow("exception")
            << int(SimLink::Fault::Exception) << 2 << 2 << "异常响应 02 非法数据地址";
    }
    void aFailedReadShowsNoValue()
    {
        QFETCH(int, fault);
        QFETCH(int, param);
        QFETCH(int, times);
        QFETCH(QString, why);
        Fixture f;
        QVERIFY(f.start());
        // Queued before the read starts, so the faults meet its first request, the block of module
        // settings, and are used up before the channel blocks are asked.
        for (int i = 0; i < times; ++i)
            f.sim.link().injectFault({ SimLink::Fault::Kind(fault), param, 0 });
        QVERIFY(f.run([&] { f.view->readAll(); }));
        // The first block is the module's: only its cells are missing.
        QCOMPARE(f.view->moduleModel()->text(Id::Baud), QStringLiteral("—"));
        QCOMPARE(f.view->moduleModel()->state(Id::RandomId), State::NoReply);
        // A channel value of the same job must still be right: one failed block does not stop the
        // blocks after it.
        QCOMPARE(f.view->channelModel()->value(Id::K, 5), f.registers().value(Id::K, 5));
        // The failure is named after the first register of the block, 0x001E, the station address,
        // followed by the reason.
        QVERIFY2(
            f.view->statusText().startsWith(QStringLiteral("读取 站地址 (0x001E) 失败: ") + why),
            qPrintable(f.view->statusText()));
    }

    void aDoubledLateReplyIsNeverShown_data()
    {
        QTest::addColumn<int>("position"); // of the read whose reply comes twice
        QTest::addColumn<int>("lateMs");
        // Both copies late, the second 50 ms after the first: soon enough to meet the next reads
        // (5 ms), or after the read was given up and asked again (1200 ms).
        for (int late : { 5, 1200 })
            for (int position : { 1, 4 })
                QTest::addRow("read %d, %d ms late", position, late) << position << late;
    }
    void aDoubledLateReplyIsNeverShown()
    {
        // Through the window's port, as the monitor pane sees it: a copy has the shape of the
        // next read's reply, and no cell may show it.
        QFETCH(int, position);
        QFETCH(int, lateMs);
        Fixture f;
        QVERIFY(f.start());
        // Gives neighbouring blocks clearly different values, for example K from 9003 and B from
        // 0xFF03 upwards. A reply to a Modbus read does not name the register it belongs to, so a
        // copy taken for the wrong block can be noticed only by its values.
        changeChannels(f.sim.module(), 3);
        // Default faults act as placeholders that let a request pass normally. With position 4,
        // four requests are answered as usual and the fifth gets its reply twice.
        for (int i = 0; i < position; ++i)
            f.sim.link().injectFault({});
        f.sim.link().injectFault({ SimLink::Fault::Double, lateMs, 50 });
        QVERIFY(f.run([&] { f.view->readAll(); }));
        QCOMPARE(f.view->statusText(), QStringLiteral("读取完成"));
        const ModuleConfig regs = f.registers();
        ModuleTableModel* ch = f.view->channelModel();
        for (int c = 0; c < ch->columnCount(); ++c)
            for (int r = 0; r < ch->rowCount(); ++r) {
                const Id id = ch->param(c).id;
                QCOMPARE(ch->value(id, r), regs.value(id, r));
            }
        ModuleTableModel* mod = f.view->moduleModel();
        for (int c = 0; c < mod->columnCount(); ++c)
            QCOMPARE(mod->value(mod->param(c).id), regs.value(mod->param(c).id));
    }

    void editedCellsAreWrittenAndReadBack()
    {
        Fixture f;
        QVERIFY(f.start());
        // Every channel starts with type 0x00, so writing 0x10 below is a real change in each of
        // the twelve cells.
        for (int c = 0; c < ChannelCount; ++c)
            f.sim.module().setReg(quint16(RegSensorType + c), 0x00);
        QVERIFY(f.run([&] { f.view->readAll(); }));
        // Forgets the requests of the first read, so the counts at the end cover the write and its
        // read-back alone.
        f.requests.clear();
        ModuleTableModel* ch = f.view->channelModel();

        // One cell, and one whole column with one value.
        QVERIFY(f.edit(Id::K, 2, QStringLiteral("1234")));
        // The code is taken from the parameter's own list. The K expected later as the cell's text
        // is the name of this sensor type and has nothing to do with the parameter Id::K edited
        // above.
        const int kCode = itemByCode(param(Id::SensorType), 0x10)->code;
        for (int c = 0; c < ChannelCount; ++c)
            QVERIFY(f.edit(Id::SensorType, c, kCode));
        QCOMPARE(ch->state(Id::K, 2), State::Edited);
        QCOMPARE(ch->text(Id::K, 2), QStringLiteral("1234"));
        QVERIFY(ch->data(ch->indexOf(Id::K, 2), Qt::BackgroundRole).isValid());
        // An edit lives in the model until it is written, so the register must still have its old
        // value, which the state and the background colour signal to the user.
        QVERIFY(f.sim.module().reg(RegK + 2) != 1234);

        QVERIFY(f.run([&] { f.view->writeEdits(); }));
        QCOMPARE(f.sim.module().reg(RegK + 2), quint16(1234));
        for (int c = 0; c < ChannelCount; ++c) {
            QCOMPARE(f.sim.module().reg(quint16(RegSensorType + c)), quint16(0x10));
            QCOMPARE(ch->state(Id::SensorType, c), State::Confirmed);
            QCOMPARE(ch->text(Id::SensorType, c), QStringLiteral("K"));
        }
        QCOMPARE(ch->state(Id::K, 2), State::Confirmed);
        // The neighbour was read back too but not edited, so it stays Read. Confirmed is kept for
        // cells that were written and then found equal in the module.
        QCOMPARE(ch->state(Id::K, 3), State::Read);
        // The column in one 0x10 frame, the cell in one 0x06, then everything read back.
        QCOMPARE(f.requestsWithFunction(0x10), 1);
        QCOMPARE(f.requestsWithFunction(0x06), 1);
        QCOMPARE(f.requestsWithFunction(0x03), int(ReadAllJob::moduleBlocks().size()));
        QVERIFY2(f.view->statusText().contains(QStringLiteral("回读一致")),
            qPrintable(f.view->statusText()));
    }

    void aWriteTheModuleRefusesStaysUnwritten_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("param");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("held"); // what the module's register holds afterwards
        QTest::newRow("exception 03")
            << int(SimLink::Fault::Exception) << 3 << 1 << "异常响应 03 非法数据值" << 1;
        QTest::newRow("exception 04")
            << int(SimLink::Fault::Exception) << 4 << 1 << "异常响应 04 从站设备故障" << 1;
        // The module took the write, but no reply said so: not confirmed either.
        QTest::newRow("silence") << int(SimLink::Fault::NoReply) << 0 << 3 << "无应答" << 12;
    }
    void aWriteTheModuleRefusesStaysUnwritten()
    {
        QFETCH(int, fault);
        QFETCH(int, param);
        QFETCH(int, times);
        QFETCH(QString, why);
        QFETCH(int, held);
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.run([&] { f.view->readAll(); }));
        QVERIFY(f.edit(Id::StationAddress, ModuleConfig::Module, QStringLiteral("12")));
        for (int i = 0; i < times; ++i)
            f.sim.link().injectFault({ SimLink::Fault::Kind(fault), param, 0 });
        QVERIFY(f.run([&] { f.view->writeEdits(); }));
        // The cell stays Edited, so the value is not lost and another writeEdits() can send it
        // again. This applies to the silent case as well, although the register has already
        // changed.
        QCOMPARE(f.view->moduleModel()->state(Id::StationAddress), State::Edited);
        QCOMPARE(f.sim.module().reg(RegStationAddress), quint16(held));
        QCOMPARE(f.view->statusText(),
            QStringLiteral("写入 站地址 失败: %1; 之前 0 项已写入, 未回读").arg(why));
        // The job stopped at its first step: no bar is left part-filled as if it went on.
        const QProgressBar* bar = f.view->progressBar();
        QCOMPARE(bar->value(), bar->minimum());
    }

    // An edit made in either table, as the user makes it: the editor's value is taken by its own
    // table, and no table is handed an editor of the other.
    void cellEditsThroughTheTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("typed");
        QTest::newRow("module table")
            << "moduleTable" << int(Id::StationAddress) << int(ModuleConfig::Module) << "12";
        QTest::newRow("channel table") << "channelTable" << int(Id::K) << 4 << "4321";
    }
    void cellEditsThroughTheTables()
    {
        QFETCH(QString, table);
        QFETCH(int, id);
        QFETCH(int, cell);
        QFETCH(QString, typed);
        // Qt prints this warning when a view gets an editor that another view created. Turning it
        // into a failure catches a mix-up of the two tables that would otherwise go unnoticed,
        // since the values might still come out right.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to this view")));
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.run([&] { f.view->readAll(); }));
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        auto* view = f.view->findChild<QTableView*>(table);
        QVERIFY(view);
        auto* m = qobject_cast<ModuleTableModel*>(view->model());
        const QModelIndex index = m->indexOf(Id(id), cell);
        for (int round = 0; round < 2; ++round) { // the second edit after an editor was closed
            view->setCurrentIndex(index);
            view->edit(index);
            // The editor is a child of the table's viewport and exists once edit() has opened it.
            // If the cell could not be edited, this would be null.
            auto* editor = view->viewport()->findChild<QLineEdit*>();
            QVERIFY(editor);
            editor->setText(typed);
            QTest::keyClick(editor, Qt::Key_Return);
            // Return commits the value and closes the editor, but Qt deletes it later, from the
            // event loop. A hidden editor therefore counts as closed, and the macro keeps the loop
            // running while it waits.
            QTRY_VERIFY(!view->viewport()->findChild<QLineEdit*>()
                || !view->viewport()->findChild<QLineEdit*>()->isVisible());
            QCOMPARE(m->state(Id(id), cell), State::Edited);
            QCOMPARE(m->text(Id(id), cell), typed);
        }
    }

    void aBadValueIsRefusedAndNothingSent_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        // Builds a row for a number parameter: the message is a fixed request for a valid number,
        // a line break, and the range with its step. Parameters chosen from a list have a
        // different message and are added by hand below.
        const auto row = [](const char* name, Id id, const QVariant& v, const char* range) {
            QTest::newRow(name) << int(id) << v
                                << QStringLiteral("请输入有效数值\r\n") + QString::fromUtf8(range);
        };
        // Offsets are signed 16-bit counts of a tenth, so the largest is 32767, or 3276.7. 3276.8
        // would need 32768, and 1.25 and 1.29 fall between 12 and 13 steps; they must be refused,
        // not rounded or cut.
        const char* tenths = "(-3276.8~3276.7, 步长0.1)";
        const char* u16 = "(0~65535, 步长1)";
        // B accepts a 16-bit pattern written either as signed or as unsigned, hence the range from
        // -32768 to 65535. -32769 is the first value below it.
        const char* b16 = "(-32768~65535, 步长1)";
        row("offset not a number", Id::Offset, QStringLiteral("1,5"), tenths);
        row("offset beyond its register", Id::Offset, QStringLiteral("3276.8"), tenths);
        row("offset 1.25", Id::Offset, QStringLiteral("1.25"), tenths);
        row("offset 1.29", Id::Offset, QStringLiteral("1.29"), tenths);
        row("K below zero", Id::K, QStringLiteral("-1"), u16);
        row("K beyond 16 bits", Id::K, QStringLiteral("65536"), u16);
        row("K 1.5", Id::K, QStringLiteral("1.5"), u16);
        row("B beyond its pattern", Id::B, QStringLiteral("-32769"), b16);
        row("B empty", Id::B, QStringLiteral(" "), b16);
        row("B 2.5", Id::B, QStringLiteral("2.5"), b16);
        // The module's own addresses only: 0 reaches any module and is nobody's.
        const char* station = "(1~247, 步长1)";
        // 300 cut to eight bits would be 44, a legal address. The row makes sure that the range is
        // checked on the number as typed and not on what is left after a conversion.
        row("station address 300", Id::StationAddress, QStringLiteral("300"), station);
        row("station address 248", Id::StationAddress, QStringLiteral("248"), station);
        row("station address 0", Id::StationAddress, QStringLiteral("0"), station);
        row("station address 70000", Id::StationAddress, QStringLiteral("70000"), station);
        row("station address 1.5", Id::StationAddress, QStringLiteral("1.5"), station);
        QTest::newRow("a type code not in the list")
            << int(Id::SensorType) << QVariant(0x99) << QStringLiteral("请先选择\r\n");
        QTest::newRow("a rate the PC cannot follow")
            << int(Id::Baud) << QVariant(9) << QStringLiteral("请先选择\r\n");
    }
    void aBadValueIsRefusedAndNothingSent()
    {
        QFETCH(int, id);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.run([&] { f.view->readAll(); }));
        // From here on no request is expected, so the spy must start empty.
        f.requests.clear();
        const Id p = Id(id);
        const int channel = param(p).scope == Scope::Channel ? 4 : ModuleConfig::Module;
        ModuleTableModel* m
            = param(p).scope == Scope::Channel ? f.view->channelModel() : f.view->moduleModel();
        const QString before = m->text(p, channel);
        // The second argument of the signal is the message; the view must show the same text in
        // its status line.
        QSignalSpy refused(m, &ModuleTableModel::refused);
        QVERIFY(!f.edit(p, channel, value));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused[0][1].toString(), message);
        QCOMPARE(f.view->statusText(), message);
        QCOMPARE(m->state(p, channel), State::Read);
        QCOMPARE(m->text(p, channel), before);
        // The refused value must not be waiting as an edit, so there is nothing to write. The
        // pause gives a request sent by mistake time to arrive before the count is checked.
        f.view->writeEdits();
        QTest::qWait(200);
        QCOMPARE(f.requests.count(), 0);
        QVERIFY(!f.view->holdsLine());
    }

    // The list editors offer what the window's lists write, and nothing the PC cannot follow.
    void listEditorsOfferWhatCanBeWritten_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("baud") << int(Id::Baud)
                              << QStringList { "1200", "2400", "4800", "9600", "19200", "38400",
                                     "57600", "115200" };
        QTest::newRow("stop bits") << int(Id::StopBits) << QStringList { "1.0", "2.0" };
        QTest::newRow("enable") << int(Id::Enable) << QStringList { "关闭", "开启" };
        // The expected names come from the parameter table itself, so this row checks that the
        // editor offers the entire list in its order, without repeating the names here.
        QStringList types;
        for (const Item& i : items(param(Id::SensorType)))
            types << i.name;
        QTest::newRow("sensor type") << int(Id::SensorType) << types;
    }
    void listEditorsOfferWhatCanBeWritten()
    {
        QFETCH(int, id);
        QFETCH(QStringList, offered);
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.run([&] { f.view->readAll(); }));
        const Id p = Id(id);
        const bool channel = param(p).scope == Scope::Channel;
        auto* table = f.view->findChild<QTableView*>(
            channel ? QStringLiteral("channelTable") : QStringLiteral("moduleTable"));
        ModuleTableModel* m = channel ? f.view->channelModel() : f.view->moduleModel();
        const QModelIndex index = m->indexOf(p, channel ? 2 : ModuleConfig::Module);
        // Opens the editor the way the table does, through its delegate, so the box is looked for
        // in the viewport of that table.
        table->edit(index);
        auto* box = table->viewport()->findChild<QComboBox*>();
        QVERIFY(box);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        QCOMPARE(shown, offered);
        QCOMPARE(box->currentText(), m->text(p, channel ? 2 : ModuleConfig::Module));
        // Another item, taken through the editor, is the cell's edit.
        const int cell = channel ? 2 : ModuleConfig::Module;
        // Picks an item that differs from the current one: index 1 if the first is selected,
        // otherwise index 0. The value is then handed over through the delegate's setModelData(),
        // without mouse or keyboard.
        const int other = box->currentIndex() == 0 ? 1 : 0;
        box->setCurrentIndex(other);
        table->itemDelegate()->setModelData(box, m, index);
        QCOMPARE(m->state(p, cell), State::Edited);
        QCOMPARE(m->text(p, cell), offered[other]);
    }

    void noLineNoAction_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("detecting");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("status");
        QTest::newRow("port closed") << false << false << "1"
                                     << "串口未打开!";
        QTest::newRow("detection runs") << true << true << "1"
                                        << "正在自动查找, 请稍候";
        // The address entered in the window may be 0, unlike the module's own address, whose range
        // starts at 1. 256 cut to a byte would become 0 and pass, so the text has to be checked
        // before it is narrowed.
        const QString address = QStringLiteral("请输入有效数值\r\n(0~247, 步长1)");
        QTest::newRow("station address not a number") << true << false << "x" << address;
        QTest::newRow("station address beyond a byte") << true << false << "256" << address;
        QTest::newRow("station address 300") << true << false << "300" << address;
        QTest::newRow("station address 248") << true << false << "248" << address;
    }
    void noLineNoAction()
    {
        QFETCH(bool, open);
        QFETCH(bool, detecting);
        QFETCH(QString, station);
        QFETCH(QString, status);
        Fixture f;
        // start() opens the port in every row, and the closed-port row closes it again. The view
        // learns of this, and of the other changes, through updateState().
        QVERIFY(f.start());
        if (!open)
            f.comm.CloseComm();
        f.host.detectionRuns = detecting;
        f.host.station = station;
        f.view->updateState();
        // The buttons depend on the port and on detection. A bad station address does not disable
        // them; it is reported when an action is tried, which is why the status is compared before
        // the action just for the first two rows.
        const bool idle = open && !detecting;
        for (const char* b :
            { "cmdReadAll", "cmdWriteEdits", "cmdPoll", "cmdSaveConfig", "cmdLoadConfig" })
            QCOMPARE(f.button(b)->isEnabled(), idle);
        if (!idle)
            QCOMPARE(f.view->statusText(), status);
        QSignalSpy held(f.view.get(), &ModuleView::lineHeldChanged);
        f.view->readAll();
        f.view->startPolling();
        QCOMPARE(f.view->statusText(), status);
        QTest::qWait(200);
        // The line must not be taken even for a moment: taking it and letting go would give two
        // signals. Both reading and polling have to refuse before they start a job.
        QCOMPARE(held.count(), 0);
        QCOMPARE(f.requests.count(), 0);
    }

    void backupRestoresIntoAnotherModule_data()
    {
        QTest::addColumn<QList<int>>("ticked");
        QTest::newRow("line settings left as they are") << QList<int>();
        QTest::newRow("station address ticked") << QList<int> { int(Id::StationAddress) };
    }
    void backupRestoresIntoAnotherModule()
    {
        QFETCH(QList<int>, ticked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        ModuleConfig saved;
        {
            // The inner block ends the first module, its port and its view before the second
            // fixture is built. Just the file and the parsed copy survive, as when a backup is
            // carried to another device.
            Fixture a;
            QVERIFY(a.start());
            changeChannels(a.sim.module(), 1);
            QVERIFY(a.run([&] { a.view->saveConfig(path); }));
            QVERIFY2(a.view->statusText().startsWith(QStringLiteral("配置已保存")),
                qPrintable(a.view->statusText()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QString error;
            const auto c
                = ModuleConfig::fromJson(file.readAll(), &error, ModuleConfig::Fill::Whole);
            QVERIFY2(c, qPrintable(error));
            saved = *c;
            // The file must agree with the registers of the first module, line settings included;
            // otherwise the expected differences below would be worked out from a wrong base.
            QCOMPARE(
                saved.differences(a.registers(), ModuleConfig::Part::ChannelsAndLine).size(), 0);
        }

        // This module differs in its line settings as well: 19200 baud and address 5. The fixture
        // sets the host to the same values, so the view can reach it while the file names address
        // 1 and 9600 baud.
        Fixture b(SimLineParams { 19200, 0, 1 }, 5, 11);
        QVERIFY(b.start());
        // loadConfig() first reads the module, since the dialog compares the file with the values
        // held now. The end of that job is awaited here and the dialog separately, as it may open
        // after the signal.
        QVERIFY(b.run([&] { b.view->loadConfig(path); }));
        QTRY_VERIFY(b.view->diffDialog());
        ConfigDiffDialog* d = b.view->diffDialog();
        const QList<ModuleConfig::Difference> expected
            = saved.differences(b.registers(), ModuleConfig::Part::ChannelsAndLine);
        QCOMPARE(d->table()->rowCount(), expected.size());
        QVERIFY(described(expected).contains(QStringLiteral("站地址")));
        QVERIFY(described(expected).contains(QStringLiteral("波特率")));
        // The module's value, then the file's.
        const int addressRow = int(described(expected).indexOf(QStringLiteral("站地址")));
        QCOMPARE(d->table()->item(addressRow, 1)->text(), QStringLiteral("5"));
        QCOMPARE(d->table()->item(addressRow, 2)->text(), QStringLiteral("1"));
        // Line settings start unticked, so accepting the dialog as it stands restores the channels
        // without changing how the module is reached.
        QCOMPARE(d->tickedLineSettings(), QList<Id>());
        for (int id : ticked)
            d->setTicked(Id(id), true);
        QVERIFY(b.run([&] { d->accept(); }));
        QVERIFY2(b.view->statusText().contains(QStringLiteral("回读一致")),
            qPrintable(b.view->statusText()));

        QCOMPARE(described(saved.differences(b.registers(), ModuleConfig::Part::Channels)),
            QStringList());
        // The address register changes only if its row was ticked. The module keeps answering at
        // address 5 until a restart, so the read-back after the write can still use the old
        // address.
        QCOMPARE(b.sim.module().reg(RegStationAddress), quint16(ticked.isEmpty() ? 5 : 1));
        QCOMPARE(b.sim.module().reg(RegBaud), quint16(6)); // 19200, never ticked
        QCOMPARE(b.sim.module().address(), quint8(5)); // until a restart
    }

    void filesPassBetweenTheViewAndZk73ctl()
    {
        QVERIFY(QFile::exists(bin("zk73ctl")));
        QTemporaryDir dir;
        Fixture f;
        QVERIFY(f.start());
        auto ctl = [&](const QStringList& args, QByteArray* out) {
            // Opens the line for the program and takes it back afterwards. The port is reopened
            // and the view updated whether the program succeeded or not, so the next step finds
            // the same state as before the call.
            f.comm.CloseComm(); // the far end serves one master at a time
            QProcess p;
            p.setProgram(bin("zk73ctl"));
            p.setArguments(
                QStringList { QStringLiteral("--port"), f.sim.link().devicePath() } + args);
            // Waiting on the signal keeps this thread's event loop running, so the simulated link
            // can go on answering the program. QProcess::waitForFinished() would block the loop
            // for that time.
            QSignalSpy finished(&p, &QProcess::finished);
            p.start();
            const bool ok = finished.wait(60000) && p.exitCode() == 0;
            *out = p.readAllStandardOutput() + p.readAllStandardError();
            f.comm.OpenComm(1, 9600, 0, 0);
            f.view->updateState();
            return ok;
        };

        // zk73ctl's dump restored by the view.
        changeChannels(f.sim.module(), 2);
        const ModuleConfig dumped = f.registers();
        QByteArray out;
        QVERIFY2(ctl({ QStringLiteral("--json"), QStringLiteral("dump") }, &out), out.constData());
        const QString dump = dir.filePath(QStringLiteral("dump.json"));
        QFile file(dump);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(out);
        file.close();
        // Other values are set so that the restore has something to do; without them the final
        // comparison would hold even if nothing was written.
        changeChannels(f.sim.module(), 4);
        QVERIFY(f.run([&] { f.view->loadConfig(dump); }));
        QTRY_VERIFY(f.view->diffDialog());
        QVERIFY(f.run([&] { f.view->diffDialog()->accept(); }));
        QCOMPARE(described(dumped.differences(f.registers(), ModuleConfig::Part::ChannelsAndLine)),
            QStringList());

        // The view's backup applied by zk73ctl.
        const QString backup = dir.filePath(QStringLiteral("backup.json"));
        changeChannels(f.sim.module(), 5);
        const ModuleConfig before = f.registers();
        QVERIFY(f.run([&] { f.view->saveConfig(backup); }));
        // Salts 5 and 6 differ in parity, so here the enable flags are turned over too, which
        // salts 2 and 4 above leave alike. The program has to bring them back along with the
        // numbers.
        changeChannels(f.sim.module(), 6);
        QVERIFY2(ctl({ QStringLiteral("apply"), backup }, &out), out.constData());
        QCOMPARE(described(before.differences(f.registers(), ModuleConfig::Part::ChannelsAndLine)),
            QStringList());
    }

    void aFileThatIsNoConfigurationIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("{\"channels\": [") << "JSON";
        QTest::newRow("a value the module does not take")
            << QByteArray(R"({"channels": [{"channel": 1, "type": "Q"}]})") << "type";
        // An empty object is valid JSON and contains no wrong value, yet it gives nothing to
        // restore. It is refused with its own reason instead of ending in an empty dialog.
        QTest::newRow("nothing to write") << QByteArray("{}") << "没有可写入的参数";
    }
    void aFileThatIsNoConfigurationIsRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        Fixture f;
        QVERIFY(f.start());
        // A bad file must be refused before the module is read, so neither a change in who holds
        // the line nor a request may be seen.
        QSignalSpy held(f.view.get(), &ModuleView::lineHeldChanged);
        f.view->loadConfig(path);
        QVERIFY2(f.view->statusText().contains(reason), qPrintable(f.view->statusText()));
        QTest::qWait(200);
        QCOMPARE(held.count(), 0);
        QCOMPARE(f.requests.count(), 0);
        QVERIFY(!f.view->diffDialog());
    }

    // The reason a file is refused is in the window's language, Qt's own words included.
    void aRefusedFileSaysWhyInTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        // The rows pair four faulty files with both languages. The first error text originates in
        // Qt's JSON parser; the others come from the checks of channels and parameters, so both
        // sources have to be translated.
        const QByteArray notJson("x");
        const QByteArray unknown(R"({"channels": [{"channel": 1, "kk": 1}]})");
        const QByteArray fraction(R"({"channels": [{"channel": 2, "k": 1.5}]})");
        const QByteArray twice(R"({"channels": [{"channel": 3}, {"channel": 3}]})");
        QTest::newRow("zh not JSON") << "zh" << notJson << "不是 JSON: 非法值, 位置 1";
        QTest::newRow("en not JSON") << "en" << notJson << "not JSON: illegal value at offset 1";
        QTest::newRow("zh unknown") << "zh" << unknown << "CH1: 未知的参数 'kk'";
        QTest::newRow("en unknown") << "en" << unknown << "CH1: unknown parameter 'kk'";
        QTest::newRow("zh fraction")
            << "zh" << fraction << "CH2 K值 (k): 无效的值 1.5, 应为整数, 范围 (0~65535)";
        QTest::newRow("en fraction") << "en" << fraction
                                     << "CH2 K value (k): invalid value 1.5, expected a whole "
                                        "number in (0~65535)";
        QTest::newRow("zh twice") << "zh" << twice << "通道 3 出现两次";
        QTest::newRow("en twice") << "en" << twice << "channel 3 appears twice";
    }
    void aRefusedFileSaysWhyInTheWindowsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        // Set before the fixture is built, so the view is created in this language, and kept as a
        // named object to the end of the test.
        const Language::Translation translation(language);
        QCOMPARE(translation.code(), language);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        Fixture f;
        QVERIFY(f.start());
        f.view->loadConfig(path);
        // Only the end is compared, since the reason comes last in the message, after whatever the
        // view puts before it.
        QVERIFY2(f.view->statusText().endsWith(says), qPrintable(f.view->statusText()));
        // One language in the whole message.
        const bool chinese = f.view->statusText().contains(
            QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
        // Looks for characters of the main block of Chinese ideographs. The English message must
        // contain none and the Chinese one at least one, so a half-translated sentence in the
        // English rows fails.
        QCOMPARE(chinese, language == QLatin1String("zh"));
    }

    // Polling with the log on: the file's lines, a missed reading as a gap, statistics.
    void pollingLogsAndDrawsEveryReading()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.csv"));
        Fixture f;
        QVERIFY(f.start());
        QVERIFY(f.view->startLog(path));
        f.view->setPollInterval(0.5);
        // Attached before polling starts, so that it sees the line being taken and released: two
        // signals over the whole run, however many readings there are.
        QSignalSpy held(f.view.get(), &ModuleView::lineHeldChanged);
        f.view->startPolling();
        // The fault has to be queued after the second request and before the third, hence the wait
        // for exactly two.
        QTRY_COMPARE(f.requests.count(), 2);
        // The third reading goes missing: the poll asks once per reading.
        f.sim.link().injectFault({ SimLink::Fault::NoReply, 0, 0 });
        QTRY_COMPARE_WITH_TIMEOUT(f.requests.count(), 5, 10000);
        // Five requests with one unanswered give four values. The count leaves out missed
        // readings, so the number of readings is computed below as the count plus one.
        QTRY_VERIFY(f.view->chart()->buffer().stats(0).count == 4);
        QVERIFY(f.view->holdsLine());
        QVERIFY(f.view->statusText().startsWith(QStringLiteral("监视中")));
        QVERIFY(f.run([&] { f.view->stopPolling(); }));
        QCOMPARE(held.count(), 2);
        QVERIFY(!f.view->holdsLine());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines
            = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(),
            QStringLiteral("time,CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8,CH9,CH10,CH11,CH12"));
        const int readings = f.view->chart()->buffer().stats(0).count + 1;
        QCOMPARE(lines.size(), 1 + readings);
        QDateTime last;
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(QLatin1Char(','));
            QCOMPARE(fields.size(), 13);
            const QDateTime t = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
            QVERIFY2(t.isValid(), qPrintable(fields[0]));
            // Times must increase strictly from line to line; the first line has no predecessor
            // and is let through by the isValid() test.
            QVERIFY(!last.isValid() || t > last);
            last = t;
            if (i == 3) {
                QCOMPARE(fields.mid(1), QStringList(12, QString()));
            } else {
                QCOMPARE(fields[1], QStringLiteral("20"));
                QCOMPARE(fields[2], QStringLiteral("20.5"));
                QCOMPARE(fields[12], QStringLiteral("error"));
            }
        }

        // The missed reading cuts each curve in two; the broken sensor draws nothing.
        const TrendChart* chart = f.view->chart();
        const QList<QVector<QPointF>> runs = chart->drawnSegments(1);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].size(), 2);
        // Readings 1 and 2 form the first segment and the third is the gap, so the second segment
        // has the rest. With five readings that is 5 - 3 = 2 points.
        QCOMPARE(runs[1].size(), readings - 3);
        QCOMPARE(runs[0][0].y(), 20.5);
        QVERIFY(chart->drawnSegments(SimModule::BrokenChannel).isEmpty());
        // The temperature is pinned, so both columns checked here must show the same 20.5. The
        // broken channel has no valid values and its cell stays empty.
        QCOMPARE(f.view->statsTable()->item(1, 0)->text(), QStringLiteral("20.5"));
        QCOMPARE(f.view->statsTable()->item(1, 2)->text(), QStringLiteral("20.5"));
        QCOMPARE(f.view->statsTable()->item(SimModule::BrokenChannel, 0)->text(), QString());
        QCOMPARE(f.view->channelModel()->text(Id::Temperature, 1), QStringLiteral("20.5"));

        // CH2's legend entry switches its lines off and on again; CH1's stay.
        QChart* c = f.view->chart()->chart();
        // The chart holds one series per channel for the legend and separate unnamed series for
        // the drawn segments. A segment is matched to its channel by colour, so this lookup relies
        // on channels having different colours.
        const auto linesOf = [&](int channel) {
            QList<QLineSeries*> lines;
            const QColor colour = qobject_cast<QLineSeries*>(c->series().at(channel))->color();
            for (QAbstractSeries* s : c->series())
                if (auto* l = qobject_cast<QLineSeries*>(s);
                    l && l->name().isEmpty() && l->color() == colour)
                    lines << l;
            return lines;
        };
        QCOMPARE(linesOf(1).size(), 2);
        QLegendMarker* marker = c->legend()->markers(c->series().at(1)).value(0);
        QVERIFY(marker);
        // Emits the marker's signal directly, which stands for a click without having to find the
        // marker's place on the screen.
        Q_EMIT marker->clicked();
        QVERIFY(!f.view->chart()->channelShown(1));
        for (QLineSeries* l : linesOf(1))
            QVERIFY(!l->isVisible());
        for (QLineSeries* l : linesOf(0))
            QVERIFY(l->isVisible());
        Q_EMIT marker->clicked();
        for (QLineSeries* l : linesOf(1))
            QVERIFY(l->isVisible());
    }

    void aLogThatCannotBeWrittenStopsButPollingGoesOn()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.csv"));
        Fixture f;
        QVERIFY(f.start());
        // The directory does not exist, so the log cannot be opened. The failed attempt must leave
        // the view ready for the next startLog().
        QVERIFY(!f.view->startLog(dir.filePath(QStringLiteral("no/such/dir/log.csv"))));
        QVERIFY(f.view->statusText().startsWith(QStringLiteral("无法写入记录文件")));
        QVERIFY(f.view->startLog(path));
        // The file may not grow beyond its header and one line: the next write fails.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        // The header is already on disk at this point. A line takes about 73 bytes: 23 for the
        // time, 12 commas, 37 for the values and one line end. One line fits into the 90 bytes,
        // two do not.
        limit.rlim_cur = rlim_t(QFileInfo(path).size() + 90);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        f.view->setPollInterval(0.5);
        f.view->startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(!f.view->isLogging(), 10000);
        // The limit applies to the whole process, so it is lifted as soon as the log has stopped.
        // Lowering the soft limit alone is what allows it to be raised again.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(f.view->statusText().startsWith(QStringLiteral("记录已停止")),
            qPrintable(f.view->statusText()));
        const int readings = f.view->chart()->buffer().stats(0).count;
        // Waits for at least two further readings, which shows that polling goes on after the log
        // has ended and is not just finishing a reading already begun.
        QTRY_VERIFY_WITH_TIMEOUT(f.view->chart()->buffer().stats(0).count > readings + 1, 10000);
        QVERIFY(f.view->isPolling());
        QVERIFY(f.run([&] { f.view->stopPolling(); }));
    }

    void theLostPortEndsTheJob_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("during a restore") << true;
        QTest::newRow("while polling") << false;
    }
    void theLostPortEndsTheJob()
    {
        QFETCH(bool, restore);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.json"));
        Fixture f;
        QVERIFY(f.start());
        if (restore) {
            changeChannels(f.sim.module(), 1);
            QVERIFY(f.run([&] { f.view->saveConfig(path); }));
            changeChannels(f.sim.module(), 8);
            QVERIFY(f.run([&] { f.view->loadConfig(path); }));
            QTRY_VERIFY(f.view->diffDialog());
            // The reads made for the comparison are dropped, so what is counted from here on
            // belongs to the restore.
            f.requests.clear();
            // Gone once the second write has arrived, before its reply leaves.
            int seen = 0;
            connect(&f.sim.link(), &SimLink::requestReceived, this, [&]() {
                // The timer with zero delay lets the link finish handling the second request
                // before its end is closed, instead of closing it from inside its own signal. The
                // first write has been answered by then, so the status must report one item
                // written.
                if (++seen == 2)
                    QTimer::singleShot(0, &f.sim.link(), &SimLink::closeFarEnd);
            });
            QSignalSpy done(f.view.get(), &ModuleView::jobFinished);
            f.view->diffDialog()->accept();
            QVERIFY(done.wait(10000));
        } else {
            f.view->setPollInterval(0.5);
            f.view->startPolling();
            QTRY_COMPARE(f.requests.count(), 2);
            // Created while polling is still running, so the jobFinished seen afterwards is the
            // one caused by the lost port.
            QSignalSpy done(f.view.get(), &ModuleView::jobFinished);
            f.sim.link().closeFarEnd();
            QVERIFY(done.wait(10000));
        }
        const QString status = f.view->statusText();
        QVERIFY2(status.startsWith(QStringLiteral("串口已断开")), qPrintable(status));
        // The message must not claim an agreement with the module, since the read-back never took
        // place. The line is released and the buttons are off because the port has gone.
        QVERIFY2(!status.contains(QStringLiteral("回读一致")), qPrintable(status));
        QVERIFY(!f.view->holdsLine());
        QVERIFY(!f.view->isPolling());
        QVERIFY(!f.button("cmdReadAll")->isEnabled());
        QVERIFY(!f.button("cmdPoll")->isEnabled());
        if (restore) {
            QVERIFY2(status.contains(QStringLiteral("未完成; 之前 1 项已写入, 未回读")),
                qPrintable(status));
            // The cells of K must not be Confirmed, whichever writes got through: this state
            // requires a read-back.
            for (int c = 0; c < ChannelCount; ++c)
                QVERIFY(f.view->channelModel()->state(Id::K, c) != State::Confirmed);
        }
    }

    void sizeAndPlaceAreRemembered()
    {
        Fixture f;
        QVERIFY(f.start());
        f.view->show();
        f.view->setGeometry(60, 70, 900, 650);
        auto* split = f.view->findChild<QSplitter*>(QStringLiteral("chartSplitter"));
        QVERIFY(split);
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        // Moves 100 pixels from the first pane to the second. The sum stays the same, so the
        // splitter can take the sizes as given, and they differ from those it opens with. They are
        // read after the window is exposed, when the layout has been done.
        const QList<int> sizes { split->sizes().at(0) - 100, split->sizes().at(1) + 100 };
        split->setSizes(sizes);
        const QSize size = f.view->size();
        f.view->close();
        // A second view on the same host must open with what the first one stored when it was
        // closed. The window's size and the splitter's sizes are compared.
        ModuleView again(&f.host);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.size(), size);
        QCOMPARE(again.findChild<QSplitter*>(QStringLiteral("chartSplitter"))->sizes(), sizes);
    }

    // A laptop's 1280 x 720: the whole view, the status line included, fits at the first start.
    void theViewFitsASmallScreen()
    {
        // Earlier slots may have stored a geometry in the shared settings, and the view would open
        // with that instead of its default size.
        ProgramSettings::open()->remove(QStringLiteral("ModuleView"));
        Fixture f;
        QVERIFY(f.start());
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        const QSize screen(1280, 720);
        // Room left for the title bar and a task bar.
        const QSize room = screen - QSize(0, 80);
        // The room is 1280 x 640. The size the layout asks for, the minimum set on the window and
        // the size it really opened with must all fit, since one of them alone could still force a
        // larger window.
        for (const QSize s : { f.view->minimumSizeHint(), f.view->minimumSize(), f.view->size() })
            QVERIFY2(s.width() <= room.width() && s.height() <= room.height(),
                qPrintable(QStringLiteral("%1 x %2").arg(s.width()).arg(s.height())));
        // At the size it opens with, every channel's legend entry is in view.
        QLegend* legend = f.view->chart()->chart()->legend();
        const auto entriesInView = [legend] {
            const QRectF shown = legend->sceneBoundingRect();
            // Walks through the legend's items level by level and collects the texts that lie
            // completely inside its rectangle. An entry cut off at the edge or hidden does not
            // count.
            QList<QGraphicsItem*> items = legend->childItems();
            QStringList inView;
            while (!items.isEmpty()) {
                QGraphicsItem* item = items.takeFirst();
                items += item->childItems();
                const auto* text = dynamic_cast<QGraphicsTextItem*>(item);
                if (text && text->isVisible() && shown.contains(text->sceneBoundingRect()))
                    inView << text->toPlainText();
            }
            return inView;
        };
        // The chart lays its legend out when it is first drawn.
        QTRY_VERIFY(!entriesInView().isEmpty());
        // The list is searched for whole strings, so CH1 is not taken as found because CH12 is
        // there.
        for (int ch = 1; ch <= ChannelCount; ++ch)
            QVERIFY2(entriesInView().contains(QStringLiteral("CH%1").arg(ch)),
                qPrintable(entriesInView().join(' ')));
        // At its smallest, nothing overlaps: every row of the layout keeps its own height.
        f.view->resize(f.view->minimumSizeHint());
        QTest::qWait(50);
        const auto* status = f.view->findChild<QLabel*>(QStringLiteral("status"));
        QVERIFY(status->isVisible());
        // Being visible is not enough in Qt, as a widget squeezed by its layout still counts as
        // visible. The label must lie within the window and be at least as high as a line of its
        // font.
        QVERIFY(f.view->rect().contains(status->geometry()));
        QVERIFY(status->height() >= status->fontMetrics().height());
    }

    // Failures that make a long status: the window keeps its width, the line shows what fits,
    // the tool tip and the details list have the whole text.
    void aLongStatusKeepsTheWindowsWidth()
    {
        Fixture f;
        QVERIFY(f.start());
        f.view->show();
        f.view->resize(700, 600);
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        const int width = f.view->width();
        // A failing block uses up two exceptions, as in aFailedReadShowsNoValue, so eight are
        // enough for several failures in one read. The test relies on at least two.
        for (int i = 0; i < 8; ++i)
            f.sim.link().injectFault({ SimLink::Fault::Exception, 2, 0 });
        QVERIFY(f.run([&] { f.view->readAll(); }));
        QTest::qWait(50);
        QCOMPARE(f.view->width(), width);
        const QString full = f.view->statusText();
        const auto* status = f.view->findChild<QLabel*>(QStringLiteral("status"));
        // Makes sure that the text really is too long for the label; otherwise the checks of the
        // shortened text would prove nothing.
        QVERIFY2(status->fontMetrics().horizontalAdvance(full) > status->width(), qPrintable(full));
        QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <= status->width());
        QVERIFY(!status->text().contains(QLatin1Char('\n')));
        const QStringList details = f.view->statusDetails();
        QVERIFY2(details.size() >= 2, qPrintable(full));
        // The tool tip and the status text are built from the same list of details, joined by line
        // breaks in one and by a semicolon in the other, so neither may lose a failure.
        QCOMPARE(status->toolTip(), details.join(QLatin1Char('\n')));
        QCOMPARE(full, details.join(QStringLiteral("; ")));
        auto* more = f.button("cmdDetails");
        QVERIFY(more && more->isVisible());
        // click() returns while the box is open, so the box must not block in its own event loop;
        // a blocking one would hold the test here.
        more->click();
        auto* box = f.view->findChild<QMessageBox*>(QStringLiteral("detailsBox"));
        QVERIFY(box);
        for (const QString& d : details)
            QVERIFY(box->text().contains(d));
        box->close();
        // The next good read takes the button and the list away.
        QVERIFY(f.run([&] { f.view->readAll(); }));
        QCOMPARE(f.view->statusText(), QStringLiteral("读取完成"));
        QCOMPARE(status->toolTip(), QStringLiteral("读取完成"));
        QVERIFY(!more->isVisible());
    }

private:
    // Belongs to the test object, so the directory exists for as long as slots run and is deleted
    // with its contents afterwards.
    QTemporaryDir m_config;
};

// Creates the application object and runs the slots. The .moc file has to be included after the
// class, because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(tst_ModuleView)
#include "tst_ModuleView.moc"
