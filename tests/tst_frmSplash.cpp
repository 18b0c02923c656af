#include "frmSplash.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace {

// Times are real: generous upper margins keep a loaded machine (parallel tests, sanitizers) from
// failing them; the splash's ticks never come early, so the lower bounds can be tight.
constexpr qint64 kSlackMs = 1500;
// An upper limit for polling, not a delay: the QTRY macros go on as soon as their condition holds,
// so its length costs time in a failing run only.
constexpr int kWaitMs = 10000;

// Stands in for the desktop's web browser while it lives, and records what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder()
    {
        // Handlers count for the whole process, so they are set for both schemes here and taken
        // off again in the destructor. Qt finds "open" by name, which is why it has to be a slot
        // taking a QUrl.
        for (const char* scheme : { "http", "https" })
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char* scheme : { "http", "https" })
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// The program started as its entry routine does, with a plain widget standing in for the main
// window. Times are ms from the start.
struct StartUp {
    QWidget main;
    QElapsedTimer clock;
    // Guarded, because the splash goes away while the StartUp lives: the pointer then turns null,
    // which tests use as the sign that it is gone.
    QPointer<frmSplash> splash;
    int mainShownCount = 0;
    qint64 mainShownAt = -1;
    qint64 splashGoneAt = -1;
    bool splashVisibleWhenMainShown = false;
    std::function<void()> onMainShown;
    // The main window's load may wait on the user (a message box) in a nested event loop.
    int mainLoadMs = 0;

    StartUp()
    {
        // Started before the splash is built, so a measured time includes the building and can
        // only be longer than the splash's own timing. The lower bounds rely on this.
        clock.start();
        // The lambda reads splash when it runs, but splash is assigned only once startUp has
        // returned; hence the null check in it.
        splash = frmSplash::startUp([this] {
            ++mainShownCount;
            mainShownAt = clock.elapsed();
            splashVisibleWhenMainShown = splash && splash->isVisible();
            if (mainLoadMs > 0) {
                QEventLoop load;
                QTimer::singleShot(mainLoadMs, &load, &QEventLoop::quit);
                load.exec();
            }
            main.show();
            if (onMainShown)
                onMainShown();
        });
        QObject::connect(
            splash, &QObject::destroyed, &main, [this] { splashGoneAt = clock.elapsed(); });
    }
    // Runs while the members still exist, so the destroyed handler can write splashGoneAt. If the
    // splash has gone already, data() is null and the delete does nothing.
    ~StartUp() { delete splash.data(); }

    QLabel* url() const { return splash->findChild<QLabel*>(QStringLiteral("labURL")); }
    QGroupBox* frame() const { return splash->findChild<QGroupBox*>(QStringLiteral("Frame1")); }
};

} // namespace

class tst_frmSplash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutInput()
    {
        StartUp s;
        QVERIFY(s.splash->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::center() rounds to whole pixels, so one pixel of difference is accepted.
        QVERIFY((s.splash->frameGeometry().center() - screen.center()).manhattanLength() <= 1);

        QTRY_VERIFY_WITH_TIMEOUT(s.mainShownAt >= 0, kWaitMs);
        QVERIFY2(s.mainShownAt >= 1450 && s.mainShownAt < 1500 + kSlackMs,
            qPrintable(QString::number(s.mainShownAt)));
        QVERIFY(s.splashVisibleWhenMainShown);
        QVERIFY(!SplashTimerAllowed);

        QTRY_VERIFY_WITH_TIMEOUT(s.splashGoneAt >= 0, kWaitMs);
        const qint64 gap = s.splashGoneAt - s.mainShownAt;
        QVERIFY2(gap >= 450 && gap < 500 + kSlackMs, qPrintable(QString::number(gap)));
        QCOMPARE(s.mainShownCount, 1);
        QVERIFY(s.main.isVisible());
    }

    void click_data()
    {
        QTest::addColumn<bool>("afterMainShown");
        QTest::addColumn<bool>("onFrame");
        QTest::addColumn<bool>("closes");
        QTest::newRow("early click on the picture shows the main window at once")
            << false << false << true;
        QTest::newRow("click after the main window only closes the splash")
            << true << false << true;
        QTest::newRow("click on the copyright frame is not a click on the splash")
            << false << true << false;
    }

    void click()
    {
        QFETCH(bool, afterMainShown);
        QFETCH(bool, onFrame);
        QFETCH(bool, closes);

        StartUp s;
        QVERIFY(QTest::qWaitForWindowExposed(s.splash));
        // The zero timer lets the activation run after the start-up callback has returned, not
        // inside it.
        if (afterMainShown) {
            // Brought to the front again once the main window is up, the splash stops its timer
            // and stays until it is clicked.
            s.onMainShown
                = [&s] { QTimer::singleShot(0, s.splash, [&s] { s.splash->activateWindow(); }); };
            QTRY_VERIFY_WITH_TIMEOUT(s.mainShownCount == 1, kWaitMs);
            // Twice the 500 ms after which an untouched splash goes, so being still there is not
            // mere lateness.
            QTest::qWait(1000);
            QVERIFY(s.splash);
            QVERIFY(s.splash->isVisible());
        } else {
            // Far short of the 1500 ms hand-over, so a main window shown afterwards must come from
            // the click.
            QTest::qWait(300);
            QCOMPARE(s.mainShownCount, 0);
        }

        // Qt passes a mouse press that a child ignores on to its parent. Clicking the frame itself
        // shows that such a click does not end up counting as one on the splash.
        if (onFrame)
            QTest::mouseClick(s.frame(), Qt::LeftButton, {}, QPoint(700, 50));
        else
            QTest::mouseClick(s.splash, Qt::LeftButton, {}, QPoint(400, 300));

        if (closes) {
            QCOMPARE(s.mainShownCount, 1);
            QVERIFY(s.main.isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!s.splash, kWaitMs);
            // Counted again once the splash is gone: a timer left running after the click would
            // have shown the main window twice.
            QCOMPARE(s.mainShownCount, 1);
        } else {
            // 300 + 100 = 400 ms after the start the timer is not yet due, so a count of 0 is down
            // to the click.
            QTest::qWait(100);
            QVERIFY(s.splash && s.splash->isVisible());
            QCOMPARE(s.mainShownCount, 0);
        }
    }

    void addressColours()
    {
        StartUp s;
        QVERIFY(QTest::qWaitForWindowExposed(s.splash));
        QLabel* url = s.url();
        const auto colour = [url] { return url->palette().color(QPalette::WindowText); };
        QCOMPARE(colour(), QColor(Qt::black));
        QTest::mouseMove(url, url->rect().center());
        QTRY_COMPARE(colour(), QColor(Qt::blue));
        QTest::mouseMove(s.frame(), QPoint(700, 50));
        QTRY_COMPARE(colour(), QColor(Qt::black));
        QTest::mouseMove(url, url->rect().center());
        QTRY_COMPARE(colour(), QColor(Qt::blue));
    }

    void clickOnAddressOpensIt()
    {
        // Made before the splash and destroyed after it, so the recorder is in place for as long
        // as the address can be clicked.
        UrlRecorder recorder;
        StartUp s;
        QVERIFY(QTest::qWaitForWindowExposed(s.splash));
        QTest::mouseClick(s.url(), Qt::LeftButton, {}, s.url()->rect().center());
        QCOMPARE(recorder.urls, QList<QUrl>({ QUrl(QStringLiteral("http://" ZK73_MAKER_URL)) }));
        // The address is not the splash surface: the splash stays and goes on ticking.
        QTest::qWait(100);
        QVERIFY(s.splash && s.splash->isVisible());
        QCOMPARE(s.mainShownCount, 0);
    }

    void openUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        QTest::newRow("bare host name is taken as http") << "www.tarnwick.example"
                                                         << "http://www.tarnwick.example";
        QTest::newRow("bare host with a port is not a scheme")
            << "www.tarnwick.example:8080"
            << "http://www.tarnwick.example:8080";
        QTest::newRow("blanks around are dropped") << "  www.tarnwick.example/zk73  "
                                                   << "http://www.tarnwick.example/zk73";
        QTest::newRow("an address with a scheme is kept") << "https://www.tarnwick.example/zk73"
                                                          << "https://www.tarnwick.example/zk73";
        QTest::newRow("nothing to open") << "   "
                                         << "";
    }

    void openUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        UrlRecorder recorder;
        frmSplash splash({});
        splash.OpenUrl(address);
        // An empty expectation means no request at all, not a request for an empty address;
        // first() needs a list that is not empty.
        QCOMPARE(recorder.urls.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(recorder.urls.first().toString(), opened);
    }

    void pictureAndIconAreDrawn()
    {
        StartUp s;
        QVERIFY(QTest::qWaitForWindowExposed(s.splash));
        // The yellow ground at the top left and the red ground at the bottom right.
        const QImage shot = s.splash->grab().toImage();
        const QColor yellow = shot.pixelColor(20, 200);
        const QColor red = shot.pixelColor(60, 600);
        QVERIFY2(yellow.red() > 200 && yellow.green() > 150 && yellow.blue() < 120,
            qPrintable(yellow.name()));
        QVERIFY2(red.red() > 120 && red.green() < 80 && red.blue() < 80, qPrintable(red.name()));

        const QIcon icon = QApplication::windowIcon();
        // QIcon may return a smaller pixmap than asked for but does not enlarge one, so equal
        // sizes show that the icon can really supply each size.
        for (int size : { 16, 32, 48, 64, 128, 256 }) {
            const QImage image = icon.pixmap(size, size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY2(image.pixelColor(size / 2, size / 2).alpha() == 255,
                qPrintable(QString::number(size)));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // the tile's rounded corner
        }
    }

    void programEndsWithItsLastWindow_data()
    {
        QTest::addColumn<QString>("splashEnds");
        QTest::newRow("after the splash has timed out") << "tick";
        QTest::newRow("after an early click on the splash") << "click";
        QTest::newRow("after the splash was closed from outside") << "close";
        QTest::newRow("after the splash was closed while the main window loads") << "closeInLoad";
    }

    void programEndsWithItsLastWindow()
    {
        QFETCH(QString, splashEnds);
        StartUp s;
        if (splashEnds == QLatin1String("click")) {
            QTimer::singleShot(300, s.splash,
                [&s] { QTest::mouseClick(s.splash, Qt::LeftButton, {}, QPoint(400, 300)); });
        } else if (splashEnds == QLatin1String("close")) {
            QTimer::singleShot(300, s.splash, [&s] { s.splash->close(); });
        } else if (splashEnds == QLatin1String("closeInLoad")) {
            // The hand-over comes near 1500 ms and the load lasts until about 2500 ms, so the
            // close at 1800 ms falls inside the nested loop. onMainShown runs after the load and
            // checks that the closed splash object still exists then.
            s.mainLoadMs = 1000;
            s.onMainShown = [&s] { QVERIFY(s.splash); };
            QTimer::singleShot(1800, s.splash, [&s] { s.splash->close(); });
        }
        // Tells the two ways of leaving exec() with 0 apart: the main window was closed, or the
        // loop ended early when the splash went.
        bool mainClosed = false;
        QObject::connect(s.splash, &QObject::destroyed, &s.main, [&s, &mainClosed] {
            // The program runs on with its main window until the user closes it.
            QTimer::singleShot(500, &s.main, [&s, &mainClosed] {
                mainClosed = true;
                s.main.close();
            });
        });
        // Turns a program that does not end into a failed compare: after 20 s the loop returns 2
        // instead of 0.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        watchdog.start(20000);

        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(mainClosed);
        QCOMPARE(s.mainShownCount, 1);
    }
};

// Makes a QApplication, which the widgets here need.
QTEST_MAIN(tst_frmSplash)
#include "tst_frmSplash.moc"
