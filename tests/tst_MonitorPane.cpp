// The monitor pane's own menu entries on the main window against the simulated module: saving the
// pane's text, and the explanation lines after applied replies (none while switched off).
#include "Language.h"
#include "ModuleView.h"
#include "MonitorPane.h"
#include "frmMain.h"
#include "monitor/LineHealth.h"

#include "protocol/FrameCodec.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr int ModulePort = 3;

// A frame with its CRC as the pane shows it.
QString shown(const char* text)
{
    return GetHEXString(AppendCRC(GetByteArrForHexString(QLatin1String(text))));
}

} // namespace

class tst_MonitorPane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void menuKeepsQtsEntries();
    void explainIsOffAndRemembered();
    void saveLog();
    void saveLogRefused_data();
    void saveLogRefused();
    void explainedReplies_data();
    void explainedReplies();
    void offLeavesThePaneAsItWas();
    void boundedLines_data();
    void boundedLines();

private:
    std::unique_ptr<frmMain> makeWindow();
    // The pane's lines after the first one that starts with `from`.
    static QStringList linesFrom(const frmMain& w, const QString& from);

    std::unique_ptr<WindowDriver::SettingsDir> m_config;
    std::unique_ptr<SimPort> m_sim;
    std::unique_ptr<WindowDriver::Messages> m_messages;
};

void tst_MonitorPane::initTestCase() { QCoreApplication::setApplicationName("zk73tool"); }

void tst_MonitorPane::init()
{
    m_config = std::make_unique<WindowDriver::SettingsDir>();
    QVERIFY(m_config->isValid());
    m_sim = std::make_unique<SimPort>(ModulePort, 99);
    QVERIFY2(m_sim->isOpen(), qPrintable(m_sim->error()));
    m_messages = std::make_unique<WindowDriver::Messages>();
}

void tst_MonitorPane::cleanup()
{
    m_messages.reset();
    m_sim.reset();
    m_config.reset();
}

std::unique_ptr<frmMain> tst_MonitorPane::makeWindow()
{
    auto w = std::make_unique<frmMain>();
    WindowDriver::child<QLineEdit>(*w, "Slaveaddr")->setText(QStringLiteral("1"));
    return w;
}

QStringList tst_MonitorPane::linesFrom(const frmMain& w, const QString& from)
{
    const QStringList lines = w.monitorText().split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).startsWith(from))
            return lines.mid(i);
    return {};
}

void tst_MonitorPane::menuKeepsQtsEntries()
{
    auto w = makeWindow();
    MonitorPane* pane = w->monitorPane();
    QVERIFY(pane);
    auto* edit = WindowDriver::child<QPlainTextEdit>(*w, "txtMonitor");
    std::unique_ptr<QMenu> menu(pane->createMenu(edit));
    const QList<QAction*> actions = menu->actions();
    QStringList names;
    for (const QAction* a : actions)
        names << a->objectName();
    QVERIFY2(names.contains(QStringLiteral("edit-copy")), qPrintable(names.join(',')));
    QVERIFY2(names.contains(QStringLiteral("select-all")), qPrintable(names.join(',')));
    QCOMPARE(actions.constLast(), pane->healthAction());
    QCOMPARE(actions.at(actions.size() - 2), pane->explainAction());
    QCOMPARE(actions.at(actions.size() - 3), pane->saveAction());
    QCOMPARE(pane->saveAction()->text(), QStringLiteral("保存记录…"));
    QCOMPARE(pane->explainAction()->text(), QStringLiteral("显示说明"));
    QVERIFY(pane->explainAction()->isCheckable());

    // A right click on the pane opens that menu, without waiting for it to close.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QContextMenuEvent click(
        QContextMenuEvent::Mouse, QPoint(5, 5), edit->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(edit->viewport(), &click);
    QMenu* shown = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return shown != nullptr;
    }));
    QVERIFY(shown->actions().contains(pane->saveAction()));
    QVERIFY(shown->actions().contains(pane->explainAction()));
    shown->close();
}

void tst_MonitorPane::explainIsOffAndRemembered()
{
    {
        auto w = makeWindow();
        QVERIFY(!w->monitorPane()->explaining());
        w->monitorPane()->explainAction()->setChecked(true);
    }
    {
        auto w = makeWindow();
        QVERIFY(w->monitorPane()->explaining());
        w->monitorPane()->explainAction()->trigger();
        QVERIFY(!w->monitorPane()->explaining());
    }
    auto w = makeWindow();
    QVERIFY(!w->monitorPane()->explaining());
}

void tst_MonitorPane::saveLog()
{
    auto w = makeWindow();
    QVERIFY(WindowDriver::openPort(*w, ModulePort, QStringLiteral("9600")));
    m_sim->module().setReg(0x002A, 235);
    WindowDriver::child<QComboBox>(*w, "CHx")->setCurrentIndex(2);
    QVERIFY(WindowDriver::clickAndAwaitReply(*w, QStringLiteral("Command8")));
    const QString before = w->monitorText();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    {
        // What was there is replaced.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    QVERIFY(w->monitorPane()->saveLog(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The pane's text, then the line's health after a separator: one request, one reply.
    const QString summary = ModuleView::healthText(w->lineHealth()->counts());
    QVERIFY2(summary.startsWith(QStringLiteral("线路: 发送 1, 应答 1/1, 无应答 0")),
        qPrintable(summary));
    QCOMPARE(
        bytes, (before + QStringLiteral("----\r\n") + summary + QStringLiteral("\r\n")).toUtf8());
    // Every entry as the pane holds it: CR LF, the Chinese in UTF-8, the frames in hex.
    QVERIFY(bytes.startsWith(QStringLiteral("本软件不支持43000波特率\r\n").toUtf8()));
    QVERIFY(bytes.contains("接收: \r\n01 03 02 00 EB"));
    QVERIFY(!bytes.contains("\n\n") && bytes.count("\n") == bytes.count("\r\n"));
    QCOMPARE(w->monitorText(), before);
    QVERIFY(m_messages->texts.isEmpty());
}

void tst_MonitorPane::saveLogRefused_data()
{
    QTest::addColumn<QString>("relative"); // to a fresh folder; absolute paths stand as they are
    QTest::addRow("a folder") << "";
    QTest::addRow("a folder that does not exist") << "missing/log.txt";
    // Read-only for root as well: it lies on a file system that takes no new files.
    QTest::addRow("a read-only file") << "/proc/version";
}

void tst_MonitorPane::saveLogRefused()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    const QString path = QDir::isAbsolutePath(relative) ? relative : dir.filePath(relative);
    auto w = makeWindow();
    w->AddMonitor(QStringLiteral("发送: \r\n01 03 00 2A 00 01 A5 C2"));
    const QString before = w->monitorText();
    const QStringList filesBefore
        = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QVERIFY(!w->monitorPane()->saveLog(path));
    QCOMPARE(m_messages->texts.size(), 1);
    QVERIFY2(m_messages->texts.first().contains(QDir::toNativeSeparators(path)),
        qPrintable(m_messages->texts.first()));
    QCOMPARE(w->monitorText(), before);
    // Nothing is left behind: no half-written file, no folder made on the way.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void tst_MonitorPane::explainedReplies_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed"); // into the button's field, "" for none
    QTest::addColumn<QString>("field"); // the field whose text the line must show, "" for none
    QTest::addColumn<QString>("line"); // %1 is that field's text
    QTest::addColumn<int>("exception"); // injected instead of the reply, 0 for none

    QTest::addRow("zh read") << "zh"
                             << "Command8"
                             << ""
                             << "CH1"
                             << "  CH3 实时温度 = %1 ℃" << 0;
    QTest::addRow("en read") << "en"
                             << "Command8"
                             << ""
                             << "CH1"
                             << "  CH3 Temperature = %1 °C" << 0;
    QTest::addRow("zh write") << "zh"
                              << "Command3"
                              << "-12.8"
                              << ""
                              << "  CH3 偏移值 写入确认 -12.8" << 0;
    QTest::addRow("en write") << "en"
                              << "Command3"
                              << "-12.8"
                              << ""
                              << "  CH3 Offset write confirmed -12.8" << 0;
    QTest::addRow("zh exception") << "zh"
                                  << "Command8"
                                  << ""
                                  << ""
                                  << "  异常: 非法数据地址" << 2;
    QTest::addRow("en exception") << "en"
                                  << "Command8"
                                  << ""
                                  << ""
                                  << "  Exception: illegal data address" << 2;
}

void tst_MonitorPane::explainedReplies()
{
    QFETCH(QString, language);
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(QString, field);
    QFETCH(QString, line);
    QFETCH(int, exception);

    const Language::Translation translation(language);
    QCOMPARE(translation.code(), language);
    auto w = makeWindow();
    w->monitorPane()->explainAction()->setChecked(true);
    QVERIFY(WindowDriver::openPort(*w, ModulePort, QStringLiteral("9600")));
    WindowDriver::child<QComboBox>(*w, "CHx")->setCurrentIndex(2);
    if (!typed.isEmpty())
        WindowDriver::child<QLineEdit>(*w, "just1")->setText(typed);
    if (exception)
        m_sim->link().injectFault({ SimLink::Fault::Exception, exception });

    const QString received
        = language == QLatin1String("en") ? QStringLiteral("Received: ") : QStringLiteral("接收: ");
    const int before = int(w->monitorText().count(received));
    WindowDriver::child<QPushButton>(*w, qPrintable(button))->click();
    QVERIFY(QTest::qWaitFor([&] { return w->monitorText().count(received) > before; }, 10000));

    QString expected = line;
    if (!field.isEmpty()) {
        const QString shown = WindowDriver::child<QLineEdit>(*w, qPrintable(field))->text();
        QVERIFY(!shown.trimmed().isEmpty());
        expected = line.arg(shown);
    }
    // The explanation comes right after the reply (and the exception entry) and is the last line.
    const QStringList lines = linesFrom(*w, received);
    QCOMPARE(lines.value(lines.size() - 2), expected);
    QCOMPARE(lines.constLast(), QString());
}

void tst_MonitorPane::offLeavesThePaneAsItWas()
{
    auto w = makeWindow();
    QVERIFY(WindowDriver::openPort(*w, ModulePort, QStringLiteral("9600")));
    WindowDriver::child<QComboBox>(*w, "CHx")->setCurrentIndex(0);
    m_sim->module().setReg(0x0028, 235);
    QVERIFY(WindowDriver::clickAndAwaitReply(*w, QStringLiteral("Command8")));
    m_sim->link().injectFault({ SimLink::Fault::Exception, 2 });
    QVERIFY(WindowDriver::clickAndAwaitReply(*w, QStringLiteral("Command8")));
    // Exactly the entries the window writes without the menu: request, reply, exception entry.
    const QStringList expected {
        QStringLiteral("发送: "),
        shown("01 03 00 28 00 01"),
        QStringLiteral("接收: "),
        shown("01 03 02 00 EB"),
        QStringLiteral("发送: "),
        shown("01 03 00 28 00 01"),
        QStringLiteral("接收: "),
        shown("01 83 02"),
        QStringLiteral("异常响应: 异常码 02 非法数据地址"),
        QString(),
    };
    QCOMPARE(linesFrom(*w, QStringLiteral("发送: ")), expected);
}

// A window left running keeps only the last lines, the first one saying how many went; saved is
// what is shown, and CLR starts the count again.
void tst_MonitorPane::boundedLines_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("notice"); // %1: lines dropped
    QTest::addRow("Chinese") << "zh" << QStringLiteral("(较早的 %1 行记录已删除)");
    QTest::addRow("English") << "en" << QStringLiteral("(%1 older lines dropped)");
}

void tst_MonitorPane::boundedLines()
{
    QFETCH(QString, language);
    QFETCH(QString, notice);
    const Language::Translation translation(language);
    QCOMPARE(translation.code(), language);
    auto w = makeWindow();
    // The limit the window runs with, with its margin of a tenth.
    constexpr int Limit = 5000;
    constexpr int Entries = 4000; // two lines each
    const int before = int(w->monitorText().count(QStringLiteral("\r\n")));
    for (int i = 0; i < Entries; ++i)
        w->AddMonitor(QStringLiteral("发送: \r\n%1").arg(i));
    QStringList lines = w->monitorText().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.constLast(), QString()); // the last entry's line break
    lines.removeLast();
    QVERIFY2(lines.size() <= Limit + Limit / 10, qPrintable(QString::number(lines.size())));
    QVERIFY(lines.size() >= Limit);
    // Dropped and kept add up to every line there was, the newest ones kept in order.
    const int dropped = before + 2 * Entries - (int(lines.size()) - 1);
    QCOMPARE(lines.first(), notice.arg(dropped));
    QCOMPARE(lines.mid(lines.size() - 4),
        (QStringList { QStringLiteral("发送: "), QString::number(Entries - 2),
            QStringLiteral("发送: "), QString::number(Entries - 1) }));
    QCOMPARE(int(w->monitorText().count(notice.arg(dropped))), 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(w->monitorPane()->saveLog(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), w->monitorText().toUtf8());

    // CLR empties the pane as ever; the count starts again from there.
    WindowDriver::child<QPushButton>(*w, "Command23")->click();
    QCOMPARE(w->monitorText(), QStringLiteral(" "));
    for (int i = 0; i < Entries; ++i)
        w->AddMonitor(QStringLiteral("发送: \r\n%1").arg(i));
    lines = w->monitorText().split(QStringLiteral("\r\n"));
    lines.removeLast();
    // The blank CLR leaves is no line of its own: the first entry goes on after it.
    QCOMPARE(lines.first(), notice.arg(2 * Entries - (int(lines.size()) - 1)));
}

QTEST_MAIN(tst_MonitorPane)
#include "tst_MonitorPane.moc"
