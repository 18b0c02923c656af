// The module view opened from the main window, on the window's port to the simulated module
// (COM1, a pseudo-terminal): the way in, and who may send while the other holds the line.
#include "ModuleTableModel.h"
#include "ModuleView.h"
#include "frmMain.h"

#include "protocol/ParamCommands.h"
#include "protocol/RegisterMap.h"
#include "serial/cComm.h"
#include "station/Recipe.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace RegisterMap;

class tst_ModuleViewWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_settings.isValid());
        m_sim = std::make_unique<SimPort>(1, 7);
        QVERIFY2(m_sim->isOpen(), qPrintable(m_sim->error()));
        m_sim->module().setReg(RegTemperature, 235);
        m_messages = std::make_unique<WindowDriver::Messages>();
        m_w = std::make_unique<frmMain>();
    }
    void cleanup()
    {
        m_w.reset();
        m_messages.reset();
        m_sim.reset();
    }

    void theWayIn()
    {
        frmMain& w = *m_w;
        auto* button = WindowDriver::child<QPushButton>(w, "cmdModuleView");
        QCOMPARE(button->text(), QStringLiteral("全部通道…"));
        QCOMPARE(button->geometry(), QRect(16, 416, 177, 26));
        // Usable with the port closed: the view tells what is missing itself.
        QVERIFY(button->isEnabled());
        button->click();
        ModuleView* view = w.moduleView();
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QVERIFY(view->isWindow());
        QCOMPARE(view->statusText(), QStringLiteral("串口未打开!"));
        QVERIFY(!view->findChild<QPushButton*>(QStringLiteral("cmdReadAll"))->isEnabled());
        view->hide();

        // The window's background menu opens the same view again.
        QAction* action = w.findChild<QAction*>(QStringLiteral("actModuleView"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("全部通道…"));
        QVERIFY(w.actions().contains(action));
        QCOMPARE(w.contextMenuPolicy(), Qt::ActionsContextMenu);
        action->trigger();
        QCOMPARE(w.moduleView(), view);
        QVERIFY(view->isVisible());

        // Opening the port makes the view usable.
        QVERIFY(WindowDriver::openPort(w, 1, QStringLiteral("9600")));
        QVERIFY(view->findChild<QPushButton*>(QStringLiteral("cmdReadAll"))->isEnabled());
        QCOMPARE(view->statusText(), QString());
    }

    // While the view holds the line, the window neither sends nor takes the view's replies as
    // its own; afterwards its buttons are back.
    void theWindowWaitsWhileTheViewHoldsTheLine()
    {
        frmMain& w = *m_w;
        QVERIFY(WindowDriver::openPort(w, 1, QStringLiteral("9600")));
        WindowDriver::child<QComboBox>(w, "CHx")->setCurrentIndex(0);
        WindowDriver::child<QLineEdit>(w, "Slaveaddr")->setText(QStringLiteral("1"));
        // A reading of the window's own first: CH1 shows it, PendingCmd awaits temperatures.
        QVERIFY(WindowDriver::clickAndAwaitReply(w, QStringLiteral("Command8")));
        QCOMPARE(WindowDriver::fieldState(w, QStringLiteral("CH1")), QStringLiteral("23.5"));
        m_sim->module().setReg(RegTemperature, 300);

        w.openModuleView();
        ModuleView* view = w.moduleView();
        QSignalSpy held(view, &ModuleView::lineHeldChanged);
        const int sentBefore = int(w.monitorText().count(QStringLiteral("发送: ")));
        QSignalSpy requests(&m_sim->link(), &SimLink::requestReceived);
        QSignalSpy done(view, &ModuleView::jobFinished);
        view->readAll();
        QVERIFY(w.viewHoldsLine());
        for (const ParamCommands::Command& c : ParamCommands::Commands)
            QVERIFY2(!WindowDriver::child<QPushButton>(w, c.button)->isEnabled(), c.button);
        QVERIFY(!WindowDriver::child<QPushButton>(w, "cmdDetect")->isEnabled());
        // Nor is the port closed under the view's job.
        QVERIFY(!WindowDriver::child<QPushButton>(w, "cmdClosePort")->isEnabled());
        // A click made in code while the view holds the line sends nothing.
        QMetaObject::invokeMethod(WindowDriver::child<QPushButton>(w, "Command25"), "clicked");
        QVERIFY(done.wait(20000));

        QCOMPARE(held.count(), 2);
        QVERIFY(!w.viewHoldsLine());
        QCOMPARE(
            view->channelModel()->text(ModuleParams::Id::Temperature, 0), QStringLiteral("30"));
        // Only the view's requests went out, each logged in the window's pane as the buttons'.
        const int blocks = int(ReadAllJob::moduleBlocks().size());
        QCOMPARE(requests.count(), blocks);
        QCOMPARE(int(w.monitorText().count(QStringLiteral("发送: "))), sentBefore + blocks);
        QCOMPARE(int(w.monitorText().count(QStringLiteral("接收: "))), 1 + blocks);
        // The view's replies are not the window's: CH1 keeps its value, no silence is reported.
        QTest::qWait(1500);
        QCOMPARE(WindowDriver::fieldState(w, QStringLiteral("CH1")), QStringLiteral("23.5"));
        QVERIFY(!w.monitorText().contains(QStringLiteral("无应答")));
        for (const ParamCommands::Command& c : ParamCommands::Commands)
            QVERIFY2(WindowDriver::child<QPushButton>(w, c.button)->isEnabled(), c.button);
        QVERIFY(WindowDriver::child<QPushButton>(w, "cmdClosePort")->isEnabled());
        QVERIFY(WindowDriver::clickAndAwaitReply(w, QStringLiteral("Command8")));
        QCOMPARE(WindowDriver::fieldState(w, QStringLiteral("CH1")), QStringLiteral("30"));
    }

    void theViewWaitsDuringDetection()
    {
        frmMain& w = *m_w;
        w.openModuleView();
        ModuleView* view = w.moduleView();
        WindowDriver::child<QPushButton>(w, "cmdDetect")->click();
        QVERIFY(w.detecting());
        for (const char* b :
            { "cmdReadAll", "cmdWriteEdits", "cmdPoll", "cmdSaveConfig", "cmdLoadConfig" })
            QVERIFY2(!view->findChild<QPushButton*>(QLatin1String(b))->isEnabled(), b);
        QSignalSpy held(view, &ModuleView::lineHeldChanged);
        view->readAll();
        QCOMPARE(held.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w.detecting(), 60000);
    }

    void aLostPortStopsPollingAndFreesTheWindow()
    {
        frmMain& w = *m_w;
        QVERIFY(WindowDriver::openPort(w, 1, QStringLiteral("9600")));
        w.openModuleView();
        ModuleView* view = w.moduleView();
        view->setPollInterval(0.5);
        view->startPolling();
        QTRY_VERIFY(view->isPolling());
        QVERIFY(w.viewHoldsLine());
        QSignalSpy done(view, &ModuleView::jobFinished);
        m_sim->link().closeFarEnd();
        QVERIFY(done.wait(10000));
        QVERIFY(!view->isPolling());
        QVERIFY(!w.viewHoldsLine());
        QVERIFY2(view->statusText().startsWith(QStringLiteral("串口已断开")),
            qPrintable(view->statusText()));
        QVERIFY(!view->findChild<QPushButton*>(QStringLiteral("cmdPoll"))->isEnabled());
        QVERIFY(w.monitorText().contains(QStringLiteral("串口已断开")));
        QVERIFY(WindowDriver::child<QPushButton>(w, "cmdOpenPort")->isEnabled());
    }

    // The module on the line becomes a station recipe's template, as zk73ctl recipe new makes
    // one: what can be set, its address and line kept, its model code to be matched.
    void savesTheModuleAsARecipe()
    {
        frmMain& w = *m_w;
        m_sim->module().setReg(RegK + 2, 12345);
        m_sim->module().setReg(RegSensorType + 4, 0x11); // J
        QVERIFY(WindowDriver::openPort(w, 1, QStringLiteral("9600")));
        WindowDriver::child<QLineEdit>(w, "Slaveaddr")->setText(QStringLiteral("1"));
        w.openModuleView();
        ModuleView* view = w.moduleView();
        QVERIFY(view->findChild<QPushButton*>(QStringLiteral("cmdSaveRecipe"))->isEnabled());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("golden.json"));
        QSignalSpy done(view, &ModuleView::jobFinished);
        view->saveRecipe(path);
        QVERIFY(w.viewHoldsLine());
        QVERIFY(done.wait(20000));
        QCOMPARE(view->statusText(), QStringLiteral("配方已保存到 %1").arg(path));
        QString error;
        const auto recipe = Station::Recipe::load(path, &error);
        QVERIFY2(recipe, qPrintable(error));
        QCOMPARE(recipe->name, QStringLiteral("golden"));
        QCOMPARE(recipe->model, quint16(115));
        QCOMPARE(recipe->nests, QStringList { QStringLiteral("COM1") });
        QCOMPARE(recipe->addressStart, 1);
        QVERIFY(recipe->checks.isEmpty());
        QCOMPARE(recipe->templ.value(ModuleParams::Id::K, 2), std::optional<quint16>(12345));
        QCOMPARE(
            recipe->templ.value(ModuleParams::Id::SensorType, 4), std::optional<quint16>(0x11));
        // Nothing the unit measures or draws itself.
        QVERIFY(!recipe->templ.value(ModuleParams::Id::Temperature, 0));
        QVERIFY(!recipe->templ.value(ModuleParams::Id::RandomId));

        // A unit whose configuration makes no valid recipe leaves the file as it was.
        m_sim->module().setReg(RegSensorType + 4, 3);
        view->saveRecipe(path);
        QVERIFY(done.wait(20000));
        QVERIFY2(view->statusText().startsWith(QStringLiteral("未保存: ")),
            qPrintable(view->statusText()));
        QCOMPARE(Station::Recipe::load(path, &error)->sha256(), recipe->sha256());

        // With the port closed there is no module to take.
        WindowDriver::child<QPushButton>(w, "cmdClosePort")->click();
        QVERIFY(!view->findChild<QPushButton*>(QStringLiteral("cmdSaveRecipe"))->isEnabled());
    }

private:
    WindowDriver::SettingsDir m_settings;
    std::unique_ptr<SimPort> m_sim;
    std::unique_ptr<WindowDriver::Messages> m_messages;
    std::unique_ptr<frmMain> m_w;
};

QTEST_MAIN(tst_ModuleViewWindow)
#include "tst_ModuleViewWindow.moc"
