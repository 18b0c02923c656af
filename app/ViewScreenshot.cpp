#include "ViewScreenshot.h"

#include "ModuleView.h"
#include "frmMain.h"
#include "serial/cComm.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// A port that opens over the network (a serial server, the simulated module on a loopback
// connection) is open only once connected: it is waited for, a few seconds at most.
constexpr int OpenWaitMs = 5000;
constexpr int OpenPollMs = 50;

void whenOpen(frmMain* w, int waitedMs, const std::function<void()>& then)
{
    if (w->oComm->PortOpen() || waitedMs >= OpenWaitMs) {
        then();
        return;
    }
    QTimer::singleShot(
        OpenPollMs, w, [w, waitedMs, then] { whenOpen(w, waitedMs + OpenPollMs, then); });
}

void readAndShoot(frmMain* w, const QString& file, int seconds)
{
    w->openModuleView();
    ModuleView* view = w->moduleView();
    view->resize(1060, 900);
    // Read everything first, then watch: the picture shows the table and a trend.
    QObject::connect(
        view, &ModuleView::jobFinished, view,
        [view] {
            view->setPollInterval(0.5);
            view->startPolling();
        },
        Qt::SingleShotConnection);
    view->readAll();
    QTimer::singleShot(seconds * 1000, view, [view, file] {
        const bool ok = view->grab().save(file, "PNG");
        if (!ok)
            std::fprintf(stderr, "zk73tool: cannot write %s\n", qPrintable(file));
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

} // namespace

void viewScreenshotLater(frmMain* w, const QString& file, int seconds)
{
    QTimer::singleShot(500, w, [w, file, seconds] {
        if (auto* open = w->findChild<QPushButton*>(QStringLiteral("cmdOpenPort")))
            open->click();
        whenOpen(w, 0, [w, file, seconds] { readAndShoot(w, file, seconds); });
    });
}
