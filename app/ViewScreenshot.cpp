#include "ViewScreenshot.h"

#include "ModuleView.h"
#include "frmMain.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

void viewScreenshotLater(frmMain* w, const QString& file, int seconds)
{
    QTimer::singleShot(500, w, [w, file, seconds] {
        if (auto* open = w->findChild<QPushButton*>(QStringLiteral("cmdOpenPort")))
            open->click();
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
    });
}
