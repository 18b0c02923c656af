// Every window in every language, drawn offscreen at its default size: no label's, button's,
// list's, empty field's hint or frame caption's text runs out of its widget (or into a list's
// arrow) or into a neighbour. The places come from the font's own metrics against the widgets'
// geometry: where the glyphs of a text land, as Qt's styles align them.
#include "Language.h"
#include "ModuleView.h"
#include "NetPortsDialog.h"
#include "StationWindow.h"
#include "frmMain.h"
#include "frmSplash.h"

#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include "NestPanel.h"
#include "RecordsTab.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtTest>

#include <memory>

namespace {

QString plain(QString text)
{
    // A mnemonic's '&' is not drawn; "&&" is one.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Where the glyphs of one line of `text` land when drawn in `box` with `alignment`.
QRect ink(const QFontMetrics& fm, const QRect& box, int alignment, const QString& text)
{
    const QRect line = fm.boundingRect(box, alignment | Qt::TextSingleLine, text);
    return fm.tightBoundingRect(text).translated(line.left(), line.top() + fm.ascent());
}

// A list's text keeps clear of its arrow: the field ends where the arrow begins.
QRect beforeArrow(const QRect& field) { return field.adjusted(0, 0, -3, 0); }

struct Text {
    const QWidget* widget;
    QString text;
    QRect ink; // in the coordinates of the widget's parent
    QRect room; // where the text may go, same coordinates
    QList<const QWidget*> neighbours; // widgets the text must not touch
};

// The siblings drawn over a widget: those after it in its parent's stacking order. A widget
// the design lays over another's edge (a button on a frame) hides nothing of its own text.
QList<const QWidget*> siblingsAbove(const QWidget* w)
{
    QList<const QWidget*> out;
    if (!w->parentWidget())
        return out;
    bool above = false;
    for (const QObject* o : w->parentWidget()->children()) {
        const auto* s = qobject_cast<const QWidget*>(o);
        if (s == w)
            above = true;
        else if (above && s && s->isVisible() && !s->isWindow())
            out << s;
    }
    return out;
}

// The texts of a window's labels, buttons, lists and frame captions.
QList<Text> textsOf(const QWidget* window)
{
    QList<Text> out;
    const auto widgets = window->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        if (!w->isVisible() || w->window() != window)
            continue;
        const QFontMetrics fm(w->font());
        const QPoint at = w->pos();
        QStyle* style = w->style();
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->wordWrap() || !label->pixmap().isNull()
                || Qt::mightBeRichText(text))
                continue;
            const QRect box = label->contentsRect();
            out << Text { w, text, ink(fm, box, int(label->alignment()), text).translated(at),
                w->geometry(), siblingsAbove(w) };
        } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
            const QString text = plain(button->text());
            if (text.isEmpty())
                continue;
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = text;
            const QRect box = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
            out << Text { w, text, ink(fm, box, Qt::AlignCenter, text).translated(at),
                box.translated(at), siblingsAbove(w) };
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            const QString text = combo->currentText();
            if (text.isEmpty())
                continue;
            if (const QLineEdit* edit = combo->lineEdit()) {
                // An editable list's text is its line edit's, in the line edit's font, and
                // ends before the arrow.
                const QRect field = edit->geometry();
                const QRect box = field.adjusted(2, 0, -2, 0); // the line edit's own margins
                const QFontMetrics editFm(edit->font());
                out << Text { w, text,
                    ink(editFm, box, int(edit->alignment()), text).translated(at),
                    beforeArrow(box).translated(at), {} };
                continue;
            }
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = false;
            opt.currentText = text;
            const QRect field
                = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w);
            out << Text { w, text,
                ink(fm, field, Qt::AlignLeft | Qt::AlignVCenter, text).translated(at),
                beforeArrow(field).translated(at), {} };
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w);
                   edit && !qobject_cast<const QComboBox*>(w->parentWidget())) {
            // An empty field's hint must be readable whole.
            const QString text = edit->text().isEmpty() ? edit->placeholderText() : QString();
            if (text.isEmpty())
                continue;
            const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
            const QRect box = edit->rect().adjusted(frame + 2, frame, -frame - 2, -frame);
            out << Text { w, text, ink(fm, box, int(edit->alignment()), text).translated(at),
                box.translated(at), {} };
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            const QString text = plain(box->title());
            if (text.isEmpty())
                continue;
            QStyleOptionGroupBox opt;
            opt.initFrom(box);
            opt.text = text;
            opt.lineWidth = 1;
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            opt.textAlignment = box->alignment();
            const QRect label
                = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, w);
            // The caption is drawn inside the frame: its neighbours are the frame's controls.
            QList<const QWidget*> inside;
            for (const QObject* o : box->children())
                if (const auto* c = qobject_cast<const QWidget*>(o); c && c->isVisible())
                    inside << c;
            out << Text { w, text, ink(fm, label, Qt::AlignHCenter | int(box->alignment()), text),
                box->rect(), inside };
            // Its controls are in its own coordinates, as the caption is.
        }
    }
    return out;
}

// What is wrong with one text, or empty.
// Whole pixels around a glyph's box: tightBoundingRect rounds outwards, so one pixel of an
// anti-aliased edge is no fault.
constexpr int Slack = 1;

QString fault(const Text& t)
{
    const QString name = QStringLiteral("%1 \"%2\"").arg(t.widget->objectName(), t.text);
    const auto rect = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    if (!t.room.adjusted(-Slack, -Slack, Slack, Slack).contains(t.ink))
        return QStringLiteral("%1: text at %2 outside %3").arg(name, rect(t.ink), rect(t.room));
    for (const QWidget* n : t.neighbours)
        if (n->geometry().intersects(t.ink.adjusted(Slack, Slack, -Slack, -Slack)))
            return QStringLiteral("%1: text at %2 under %3 at %4")
                .arg(name, rect(t.ink), n->objectName(), rect(n->geometry()));
    return QString();
}

// A recipe of `nests` nests on COM1, COM2, ... with a check per channel and a trim.
QByteArray stationRecipe(int nests)
{
    QByteArray endpoints, channels, checks;
    for (int n = 1; n <= nests; ++n)
        endpoints
            += (n > 1 ? "," : "") + QByteArray("{'endpoint': 'COM") + QByteArray::number(n) + "'}";
    for (int ch = 1; ch <= 12; ++ch) {
        channels += (ch > 1 ? "," : "") + QByteArray("{'channel': ") + QByteArray::number(ch)
            + ", 'type': 'PT100', 'k': 10001, 'b': 0}";
        checks += (ch > 1 ? "," : "") + QByteArray("{'channel': ") + QByteArray::number(ch)
            + ", 'low': 15, 'high': 35}";
    }
    QByteArray text
        = "{'format': 'zk73-recipe', 'version': 1, 'name': 'layout batch', 'model': 115,"
          " 'nests': ["
        + endpoints + "], 'arrival': 'factory', 'template': {'channels': [" + channels
        + "]}, 'address': {'start': 10, 'step': 1},"
          " 'line': {'baud': 19200, 'parity': 'NONE', 'stop-bits': '1.0'},"
          " 'checks': ["
        + checks + "], 'serial': {'source': 'typed'}}";
    return text.replace('\'', '"');
}

// A nest's panel as a unit fills it: every step run, one measurement of each kind.
void fillPanel(NestPanel* p)
{
    using namespace Station;
    p->arrived();
    for (const char* step :
        { "identify", "serial", "backup", "apply", "verify", "readings", "trim", "line" }) {
        p->stepStarted(QString::fromLatin1(step));
        p->stepEnded(QString::fromLatin1(step), Verdict::Pass, Message());
    }
    for (const char* name : { "temperature", "broken", "reference", "offset_as_found",
             "mean_as_found", "offset_as_left", "mean_as_left" }) {
        Measurement m;
        m.channel = 12;
        m.name = QString::fromLatin1(name);
        m.value = -123.4;
        m.unit = QStringLiteral("°C");
        m.low = -200.0;
        m.high = 850.0;
        m.verdict = Verdict::Fail;
        p->measured(m);
    }
    p->setScanTurn(2, QString());
}

// What of a panel cannot be seen without scrolling.
QStringList hidden(const NestPanel* p)
{
    QStringList out;
    const QString name = p->objectName();
    if (const auto* steps = p->findChild<QListWidget*>(QStringLiteral("lstSteps"));
        steps && steps->isVisible())
        for (int i = 0; i < steps->count(); ++i)
            if (!steps->viewport()->rect().contains(steps->visualItemRect(steps->item(i))))
                out << QStringLiteral("%1: step \"%2\" out of sight")
                           .arg(name, steps->item(i)->text());
    const auto* table = p->findChild<QTableWidget*>(QStringLiteral("tblMeasurements"));
    if (!table || !table->isVisible())
        return out << QStringLiteral("%1: no measurements in sight").arg(name);
    const QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < table->columnCount(); ++c) {
        const int right = header->sectionViewportPosition(c) + header->sectionSize(c);
        const QString title = table->horizontalHeaderItem(c)->text();
        if (header->sectionViewportPosition(c) < 0 || right > table->viewport()->width())
            out << QStringLiteral("%1: column \"%2\" out of sight").arg(name, title);
        // A cell's whole text in its column: nothing cut to "...".
        for (int r = 0; r < table->rowCount(); ++r) {
            const QString text = table->item(r, c)->text();
            const int need = table->fontMetrics().horizontalAdvance(text) + 6;
            if (need > header->sectionSize(c))
                out << QStringLiteral("%1: \"%2\" wider than its column %3").arg(name, text, title);
        }
    }
    if (table->horizontalScrollBar()->isVisible())
        out << QStringLiteral("%1: the measurements scroll sideways").arg(name);
    return out;
}

QStringList faults(const QWidget* window)
{
    QStringList out;
    for (const Text& t : textsOf(window))
        if (const QString f = fault(t); !f.isEmpty())
            out << f;
    return out;
}

} // namespace

class tst_WindowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_config = std::make_unique<WindowDriver::SettingsDir>();
        QVERIFY(m_config->isValid());
        m_messages = std::make_unique<WindowDriver::Messages>();
    }
    void cleanup()
    {
        m_messages.reset();
        m_config.reset();
    }

    // A day with a failure at every step a run can fail at: the charts' labels are read in full,
    // in both languages, at the size the station window gives its records tab on a small screen.
    void recordsChartsLabelsFit_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh");
        QTest::newRow("en") << QStringLiteral("en");
    }
    void recordsChartsLabelsFit()
    {
        QFETCH(QString, language);
        QTemporaryDir dir;
        QString error;
        auto store = RecordStore::open(dir.filePath(QStringLiteral("records.sqlite")), &error);
        QVERIFY2(store, qPrintable(error));
        const QDateTime today(QDate::currentDate(), QTime(8, 30));
        int i = 0;
        for (const char* step : { "identify", "serial", "backup", "apply", "verify", "readings",
                 "trim", "line", "record" }) {
            Station::RunRecord r;
            r.serial = QStringLiteral("CHART-%1").arg(++i);
            r.station = QStringLiteral("bench-1");
            r.started = today.addSecs(i * 600);
            QVERIFY2(store->beginRun(&r, &error), qPrintable(error));
            r.verdict = Station::Verdict::Fail;
            r.failedStep = QLatin1String(step);
            QVERIFY2(store->finishRun(r, &error), qPrintable(error));
        }
        const Language::Translation translation(language);
        RecordsTab tab([&store](QString*) { return store.get(); });
        tab.resize(1366, 700);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QVERIFY(tab.refresh());
        // The charts lay their axes out from the event loop.
        QTest::qWait(300);
        const auto views = tab.findChildren<QChartView*>();
        QCOMPARE(views.size(), 2);
        for (QChartView* v : views) {
            // Drawn once, so that the axes have laid out their labels.
            v->grab();
            const QList<QAbstractAxis*> axes = v->chart()->axes();
            QCOMPARE(axes.size(), 2);
            for (QAbstractAxis* axis : axes)
                QVERIFY2(!axis->labelsTruncated(), qPrintable(v->chart()->title()));
        }
    }
    void textsFit_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        for (const char* language : { "zh", "en" })
            for (const char* window :
                { "main", "module view", "station", "network ports", "splash" })
                QTest::addRow("%s %s", window, language) << language << window;
    }
    void textsFit()
    {
        QFETCH(QString, language);
        QFETCH(QString, window);
        const Language::Translation translation(language);
        QCOMPARE(translation.code(), language);
        SimPort sim(1, 5);
        QVERIFY2(sim.isOpen(), qPrintable(sim.error()));

        // The main window only where it is looked at: each one opens the system's ports once.
        std::unique_ptr<QSettings> settings; // outlives the dialog that edits it
        std::unique_ptr<frmMain> w;
        std::unique_ptr<QWidget> own;
        QWidget* shown = nullptr;
        if (window == QLatin1String("main")) {
            w = std::make_unique<frmMain>();
            w->show();
            // The lists show what a user sees at a first start.
            QVERIFY(WindowDriver::openPort(*w, 1, QStringLiteral("9600")));
            shown = w.get();
        } else if (window == QLatin1String("module view")) {
            w = std::make_unique<frmMain>();
            WindowDriver::child<QPushButton>(*w, "cmdModuleView")->click();
            shown = w->moduleView();
        } else if (window == QLatin1String("station")) {
            w = std::make_unique<frmMain>();
            WindowDriver::child<QPushButton>(*w, "cmdStation")->click();
            shown = w->stationWindow();
        } else if (window == QLatin1String("network ports")) {
            settings = std::make_unique<QSettings>(
                m_config->path() + QStringLiteral("/ports.conf"), QSettings::IniFormat);
            settings->setValue(
                QStringLiteral("Ports/COM20"), QStringLiteral("rfc2217://192.0.2.7:2217"));
            own = std::make_unique<NetPortsDialog>(settings.get());
            own->show();
            shown = own.get();
        } else {
            own = std::make_unique<frmSplash>([] {});
            own->show();
            shown = own.get();
        }
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QTest::qWait(20);
        const QList<Text> texts = textsOf(shown);
        QVERIFY(texts.size() > 2);
        const QStringList wrong = faults(shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // The station at the sizes of a line's screens: four nests on a 1366x768 laptop, sixteen
    // on a 1920x1080 screen in the compact form; every step, measurement column and result in
    // sight without scrolling, and the records tab's list with most of its height.
    void stationFits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("nests");
        QTest::addColumn<QSize>("size");
        for (const char* language : { "zh", "en" }) {
            QTest::addRow("4 nests 1366x768 %s", language) << language << 4 << QSize(1366, 768);
            QTest::addRow("16 nests 1920x1080 %s", language) << language << 16 << QSize(1920, 1080);
        }
    }
    void stationFits()
    {
        QFETCH(QString, language);
        QFETCH(int, nests);
        QFETCH(QSize, size);
        const Language::Translation translation(language);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recipe.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(stationRecipe(nests)) > 0);
        f.close();
        StationWindow s([](int) { return QString(); });
        QVERIFY2(s.loadRecipe(path), qPrintable(s.statusText()));
        for (int n = 1; n <= nests; ++n) {
            QVERIFY(s.panel(n));
            fillPanel(s.panel(n));
        }
        s.panel(1)->setScanTurn(1, QString());
        s.resize(size);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QTest::qWait(20);
        QCOMPARE(s.size(), size);
        QStringList wrong = faults(&s);
        const auto* scroll = s.findChild<QScrollArea*>(QStringLiteral("scrollNests"));
        QVERIFY(scroll);
        if (scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible())
            wrong << QStringLiteral("the nests scroll");
        for (int n = 1; n <= nests; ++n)
            wrong << hidden(s.panel(n));
        if (const QString shots = qEnvironmentVariable("ZK73_SCREENSHOTS"); !shots.isEmpty())
            s.grab().save(
                QStringLiteral("%1/station-%2-%3.png").arg(shots).arg(nests).arg(language));

        // The records tab: the run list has most of the tab's height.
        auto* tabs = s.findChild<QTabWidget*>();
        QVERIFY(tabs);
        tabs->setCurrentWidget(s.recordsTab());
        QTest::qWait(20);
        const auto* runs = s.recordsTab()->findChild<QTableView*>();
        QVERIFY(runs);
        if (runs->height() * 2 < s.recordsTab()->height())
            wrong << QStringLiteral("the run list has %1 of the tab's %2 pixels")
                         .arg(runs->height())
                         .arg(s.recordsTab()->height());
        wrong << faults(&s);
        if (const QString shots = qEnvironmentVariable("ZK73_SCREENSHOTS"); !shots.isEmpty())
            s.grab().save(
                QStringLiteral("%1/records-%2-%3.png").arg(shots).arg(nests).arg(language));
        wrong.removeAll(QString());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

private:
    std::unique_ptr<WindowDriver::SettingsDir> m_config;
    std::unique_ptr<WindowDriver::Messages> m_messages;
};

QTEST_MAIN(tst_WindowLayout)
#include "tst_WindowLayout.moc"
