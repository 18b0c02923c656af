// Every text of the windows in English and in Chinese: each fits its control at the window's
// fonts (nothing cut), and the English windows, their message boxes and the monitor pane's
// entries hold no Chinese at all.
#include "ConfigDiffDialog.h"
#include "Language.h"
#include "ModuleTableModel.h"
#include "ModuleView.h"
#include "MonitorPane.h"
#include "NetPortsDialog.h"
#include "RecordsTab.h"
#include "StationWindow.h"
#include "frmMain.h"
#include "frmSplash.h"

#include "protocol/RegisterMap.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QAbstractAxis>
#include <QAbstractSeries>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Port number shared by the simulated port made in init() and by each openPort() call. The two
// have to agree, or the windows would open a port with no simulated module behind it.
constexpr int ModulePort = 3;

// True as soon as one UTF-16 unit lies in a CJK block: ideographs and kana, compatibility forms,
// or full-width forms. "°C" (U+00B0) passes as plain text, while a full-width colon (U+FF1A)
// counts even among Latin letters. A surrogate counts too, so a character beyond the basic plane
// is reported whatever its script.
bool hasCjk(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF)
            || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF) || c.isSurrogate())
            return true;
    }
    return false;
}

// Width in pixels in the widget's own font, so a control with a smaller font is judged by that
// font. A mnemonic "&" is measured as a character, which makes the check slightly stricter than
// the drawing.
int advance(const QWidget* w, const QString& text)
{
    return QFontMetrics(w->font()).horizontalAdvance(text);
}

// Names the widget by its object name so a failure can be traced to a control. The three values go
// through one arg() call, so a "%1" inside the text is not replaced in its turn.
QString describe(const QWidget* w, const QString& what, const QString& text)
{
    return QStringLiteral("%1 %2 \"%3\"").arg(w->objectName(), what, text);
}

// Texts that do not fit the room their control gives them.
QStringList cutTexts(const QWidget* w)
{
    // The branches below exclude one another and the first matching type decides. A widget of no
    // listed type gives an empty list, which walk() takes as nothing cut.
    QStringList cut;
    QStyle* style = w->style();
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        // A style may set aside a margin for the default-button indicator. Without this flag the
        // room below could come out larger than what is left for the caption.
        if (b->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        if (advance(b, b->text()) > room.width())
            cut << describe(b, QStringLiteral("button"), b->text());
    } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        // The option is filled by hand because initFrom() sets only the general state, rectangle
        // and font data. Title, alignment and sub-controls must be given here, since the label's
        // rectangle is computed from them.
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.textAlignment = g->alignment();
        const QRect label
            = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // Where the caption's glyphs are: its line's box is taller than them with a CJK font,
        // and the style may lift it into the room above them.
        const QFontMetrics fm(g->font());
        const QRect glyphs = fm.tightBoundingRect(g->title());
        // tightBoundingRect() is relative to the baseline, so its top is negative. With a label
        // top of 0, an ascent of 12 and a glyph top of -9, the glyphs start at y = 3. The width is
        // the larger of advance and glyph extent, to include a last glyph that leans past its
        // advance.
        const QRect text(QPoint(label.left(), label.top() + fm.ascent() + glyphs.top()),
            QSize(qMax(advance(g, g->title()), glyphs.right() + 1), glyphs.height()));
        // A caption that leaves the group box at any side is already cut, whatever the children
        // do.
        bool covered = !g->rect().contains(text);
        // A control on the frame's edge (a "set all CH" button) would hide the rest; one that
        // starts below the caption's middle only touches its descenders.
        const auto children = g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Example: glyphs 10 high from y = 3 end at 12 and have their centre at 7. A visible child
        // that overlaps them is reported with its top at 7, but not with its top at 8. Child
        // geometry is in the group box's coordinates, as is the text rectangle, so only direct
        // children can be compared.
        for (const QWidget* c : children)
            covered = covered
                || (c->isVisibleTo(g) && c->geometry().intersects(text)
                    && c->geometry().top() <= text.center().y());
        if (covered)
            cut << describe(g, QStringLiteral("frame caption"), g->title());
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        // A text of several lines (a message shown as a tool tip) is as wide as its widest.
        int widest = 0;
        // Messages break lines with "\r\n". Splitting at "\n" leaves the "\r" behind, so it is
        // removed before measuring and adds no width.
        const QStringList lines = l->text().split(QLatin1Char('\n'));
        for (const QString& line : lines)
            widest = qMax(widest, advance(l, QString(line).remove(QLatin1Char('\r'))));
        // Only the width is tested, and a label that wraps is passed over: its text goes on to a
        // further line instead of running out at the side.
        if (!l->wordWrap() && widest > l->contentsRect().width())
            cut << describe(l, QStringLiteral("label"), l->text());
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        // The edit field's rectangle leaves out the frame and the arrow, so this is the room for
        // the entry shown in the closed box. Each entry is held to it, since a user may choose any
        // of them.
        const int room
            = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
                  .width();
        // The current text is added separately because an editable box can show something that is
        // not among its entries. One that is in the list is measured twice and may be reported
        // twice.
        QStringList texts { c->currentText() };
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
        for (const QString& t : std::as_const(texts))
            if (advance(c, t) > room)
                cut << describe(c, QStringLiteral("list entry"), t);
    } else if (const auto* h = qobject_cast<const QHeaderView*>(w); h && h->model()) {
        // The style keeps this margin on both sides of a title, hence twice the value in the
        // comparison below.
        const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        const int sections = h->orientation() == Qt::Horizontal ? h->model()->columnCount()
                                                                : h->model()->rowCount();
        for (int i = 0; i < sections; ++i) {
            const QString t = h->model()->headerData(i, h->orientation()).toString();
            // A row's title has the header's width, a column's its section.
            const int room = h->orientation() == Qt::Horizontal ? h->sectionSize(i) : h->width();
            // Hidden sections are left out because no title is drawn there. The parent's name is
            // reported, as it is the table a maintainer will look for.
            if (!h->isSectionHidden(i) && advance(h, t) + 2 * margin > room)
                cut << describe(h->parentWidget(), QStringLiteral("column or row title"), t);
        }
    } else if (const auto* v = qobject_cast<const QTableView*>(w); v && v->model()) {
        // A cell's text is elided when it does not fit: "Err…" for "Error".
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
        for (int r = 0; r < v->model()->rowCount(); ++r)
            for (int c = 0; c < v->model()->columnCount(); ++c) {
                const QString t = v->model()->index(r, c).data().toString();
                if (advance(v, t) + 2 * margin > v->columnWidth(c))
                    cut << describe(v, QStringLiteral("cell"), t);
            }
    } else if (const auto* e = qobject_cast<const QLineEdit*>(w);
               e && !qobject_cast<const QComboBox*>(e->parentWidget())) {
        // What a field shows after a reply ("错误", "Error") must fit as well.
        const QMargins m = e->textMargins();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        // Example: a field 56 wide with a frame of 2 and no text margins leaves 56 - 4 - 0 - 4 =
        // 48 pixels for the text.
        const int room = e->width() - 2 * frame - m.left() - m.right() - 4;
        if (advance(e, e->text()) > room)
            cut << describe(e, QStringLiteral("field"), e->text());
    }
    return cut;
}

// Every text a person can meet on the widget: captions, entries, tool tips, its actions.
QStringList textsOf(const QWidget* w)
{
    // Unlike cutTexts(), the tests below are independent, since a widget can match several: a
    // QTableWidget is also an item view. Texts may therefore appear twice, and empty ones stay in
    // the list because hasCjk() is false for them.
    QStringList texts { w->toolTip(), w->statusTip(), w->whatsThis() };
    if (w->isWindow())
        texts << w->windowTitle();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        texts << b->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w))
        texts << g->title();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        texts << l->text();
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        texts << c->currentText();
        // An entry's tool tip is seen only when the list is open, so it is read from the item data
        // and not from a widget.
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i) << c->itemData(i, Qt::ToolTipRole).toString();
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        texts << e->text() << e->placeholderText();
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(w))
        texts << p->toPlainText() << p->placeholderText();
    if (const auto* t = qobject_cast<const QTableWidget*>(w))
        for (int i = 0; i < t->columnCount(); ++i)
            if (const QTableWidgetItem* h = t->horizontalHeaderItem(i))
                texts << h->text();
    // Reads the model and not the painted view, so rows scrolled out of sight are covered as well.
    // Cells and their tool tips are taken separately, as a refusal or a hint may be worded only in
    // the tool tip.
    if (const auto* v = qobject_cast<const QAbstractItemView*>(w); v && v->model()) {
        const QAbstractItemModel* m = v->model();
        for (int c = 0; c < m->columnCount(); ++c)
            texts << m->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < m->rowCount(); ++r) {
            texts << m->headerData(r, Qt::Vertical).toString();
            for (int c = 0; c < m->columnCount(); ++c)
                texts << m->index(r, c).data().toString()
                      << m->index(r, c).data(Qt::ToolTipRole).toString();
        }
    }
    // Axes, series and the chart's title are graphics items, not child widgets, so findChildren()
    // in walk() does not reach them. They have to be asked for through the chart.
    if (const auto* v = qobject_cast<const QChartView*>(w)) {
        const auto axes = v->chart()->axes();
        for (const QAbstractAxis* a : axes)
            texts << a->titleText();
        const auto series = v->chart()->series();
        for (const QAbstractSeries* s : series)
            texts << s->name();
        texts << v->chart()->title();
    }
    // Covers the actions attached to the widget itself. Entries of a menu built on demand are not
    // among them, which is why mainWindow() creates the monitor pane's menu and checks it
    // separately.
    const auto actions = w->actions();
    for (const QAction* a : actions)
        texts << a->text() << a->toolTip();
    return texts;
}

// What one walk found, each entry worded by describe(). An empty list means nothing was found, and
// the tests join the entries with line breaks for their failure message.
struct Findings {
    QStringList cut;
    QStringList chinese;
};

// Checks the window and all its descendants at their present state and size. The caller must have
// shown it first, or the controls may not have their final geometry.
Findings walk(QWidget* window)
{
    Findings f;
    // findChildren() returns descendants only, so the window is put in by hand. Otherwise its
    // title, tool tip and own actions would be missed.
    QList<QWidget*> widgets { window };
    widgets += window->findChildren<QWidget*>();
    for (const QWidget* w : std::as_const(widgets)) {
        // Fit is judged only for widgets that show when the window does, as a hidden page may not
        // have been laid out. The language is judged for hidden ones too, because their texts can
        // appear later.
        if (w == window || w->isVisibleTo(window))
            f.cut += cutTexts(w);
        const QStringList texts = textsOf(w);
        for (const QString& t : texts)
            if (hasCjk(t))
                f.chinese << describe(w, QStringLiteral("text"), t);
    }
    return f;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so a row starts with a new settings
// directory, a new simulated module and an empty list of messages. The tests named with a _data
// partner run once per row of it.
class tst_WindowTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindow_data();
    void mainWindow();
    void otherWindows_data();
    void otherWindows();
    void messagesInEnglish_data();
    void messagesInEnglish();
    void paneInEnglish();
    void certificate_data();
    void certificate();
    void stationWords_data();
    void stationWords();
    void moduleView_data();
    void moduleView();

private:
    // These three live for one row. The windows are locals of the test functions and are gone
    // before cleanup() releases what they work with.
    std::unique_ptr<WindowDriver::SettingsDir> m_config;
    std::unique_ptr<SimPort> m_sim;
    std::unique_ptr<WindowDriver::Messages> m_messages;
};

// Qt uses the application name in default settings and data paths, so it is set once, before
// init() and before the first window exists.
void tst_WindowTexts::initTestCase() { QCoreApplication::setApplicationName("zk73tool"); }

void tst_WindowTexts::init()
{
    // The settings directory comes first, so it is in place before anything below or any window
    // runs. A failed check returns from init() at once and leaves the later members null.
    m_config = std::make_unique<WindowDriver::SettingsDir>();
    QVERIFY(m_config->isValid());
    m_sim = std::make_unique<SimPort>(ModulePort, 7);
    QVERIFY2(m_sim->isOpen(), qPrintable(m_sim->error()));
    m_messages = std::make_unique<WindowDriver::Messages>();
}

void tst_WindowTexts::cleanup()
{
    // Released in the reverse order of init(). Resetting an empty pointer does nothing, so this
    // also holds after an init() that stopped halfway.
    m_messages.reset();
    m_sim.reset();
    m_config.reset();
}

// The row set for the language, also used by otherWindows, certificate, stationWords and
// moduleView. A row added here runs in all of them, and their two-way "english or not" choices
// would treat it as Chinese.
void tst_WindowTexts::mainWindow_data()
{
    QTest::addColumn<QString>("language");
    // Chinese is walked too: a check that flagged the window as it has always been would be
    // measuring wrongly.
    QTest::addRow("Chinese") << "zh";
    QTest::addRow("English") << "en";
}

void tst_WindowTexts::mainWindow()
{
    QFETCH(QString, language);
    // Declared before the window: its texts are worded under this translation, and since locals
    // are destroyed in reverse order the translation outlives the window.
    const Language::Translation translation(language);
    // Confirms that the requested language took effect; without this, a language that failed to
    // load would show up only as puzzling text failures further down.
    QCOMPARE(translation.code(), language);
    const bool english = language == QLatin1String("en");

    frmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The places and sizes stay whatever the language.
    QCOMPARE(w.size(), QSize(645, 600));
    // The same numbers are expected in both rows, so a longer English caption may not be made to
    // fit by moving or widening its button.
    QCOMPARE(WindowDriver::child<QPushButton>(w, "Command8")->geometry(), QRect(112, 21, 56, 25));

    Findings f = walk(&w);
    QVERIFY2(f.cut.isEmpty(), qPrintable(f.cut.join(QLatin1Char('\n'))));
    if (english)
        QVERIFY2(f.chinese.isEmpty(), qPrintable(f.chinese.join(QLatin1Char('\n'))));
    else
        QVERIFY(!f.chinese.isEmpty());

    // The menus' own entries.
    std::unique_ptr<QMenu> menu(
        w.monitorPane()->createMenu(WindowDriver::child<QPlainTextEdit>(w, "txtMonitor")));
    const auto entries = menu->actions();
    for (const QAction* a : entries)
        QVERIFY2(!english || !hasCjk(a->text()), qPrintable(a->text()));

    // What replies put into the fields fits too: the broken sensor's text, a list value.
    const QString received = english ? QStringLiteral("Received: ") : QStringLiteral("接收: ");
    // Clicks a button and waits for one more "Received: " in the pane than before. The count is
    // taken ahead of the click, so an earlier reply cannot end the wait: with two present, only a
    // third does. Gives false after ten seconds.
    auto exchange = [&](const char* button) {
        const int before = int(w.monitorText().count(received));
        WindowDriver::child<QPushButton>(w, button)->click();
        return QTest::qWaitFor([&] { return w.monitorText().count(received) > before; }, 10000);
    };
    WindowDriver::child<QLineEdit>(w, "Slaveaddr")->setText(QStringLiteral("1"));
    QVERIFY(WindowDriver::openPort(w, ModulePort, QStringLiteral("9600")));
    // The list counts from 0, so index 11 is the twelfth channel. The simulated module answers for
    // it with a broken sensor without any setup here, and the field then shows the error word.
    WindowDriver::child<QComboBox>(w, "CHx")->setCurrentIndex(11);
    QVERIFY(exchange("Command8"));
    QCOMPARE(WindowDriver::child<QLineEdit>(w, "CH1")->text(),
        english ? QStringLiteral("Error") : QStringLiteral("错误"));
    m_sim->module().setReg(0x0020, 0xF800);
    QVERIFY(exchange("Command25"));
    QVERIFY(exchange("Command15"));
    // Walked a second time because the replies have changed what the fields show. A control wide
    // enough for its first text may be too narrow for "Error" or for a value taken from a list.
    f = walk(&w);
    QVERIFY2(f.cut.isEmpty(), qPrintable(f.cut.join(QLatin1Char('\n'))));
    if (english)
        QVERIFY2(f.chinese.isEmpty(), qPrintable(f.chinese.join(QLatin1Char('\n'))));
}

void tst_WindowTexts::otherWindows_data() { mainWindow_data(); }

void tst_WindowTexts::otherWindows()
{
    QFETCH(QString, language);
    const Language::Translation translation(language);
    const bool english = language == QLatin1String("en");

    // The three windows get no data of their own and need no port to be opened, so their fixed
    // texts are what is measured.
    frmSplash splash({});
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    NetPortsDialog dialog;
    // The longest of its refusals.
    QVERIFY(!dialog.addEndpoint(QStringLiteral("/dev/ttyUSB0")));
    QVERIFY(!dialog.error().isEmpty());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    StationWindow station({});
    station.show();
    QVERIFY(QTest::qWaitForWindowExposed(&station));
    // The casts give the braced list a single element type; three different pointer types would
    // not deduce.
    for (QWidget* window : { static_cast<QWidget*>(&splash), static_cast<QWidget*>(&dialog),
             static_cast<QWidget*>(&station) }) {
        const Findings f = walk(window);
        QVERIFY2(f.cut.isEmpty(), qPrintable(f.cut.join(QLatin1Char('\n'))));
        // Strict in both directions and for each window: none may hold Chinese in English, and
        // each must hold some in Chinese.
        QCOMPARE(f.chinese.isEmpty(), english);
    }
}

// Each row names a button to click, the state to set up first and the exact message expected. The
// channel is an index into the list, with -1 for no choice, and the line breaks are part of the
// text compared.
void tst_WindowTexts::messagesInEnglish_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("field"); // a field to fill, "" for none
    QTest::addColumn<QString>("value"); // typed, or the list entry chosen
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("message");

    QTest::addRow("port closed") << "Command25" << 0 << ""
                                 << "" << false << "Port not open!";
    QTest::addRow("no channel") << "Command8" << -1 << ""
                                << "" << true << "Select a channel first";
    // The limits are those of a signed 16-bit register counted in tenths: -32768 / 10 = -3276.8
    // and 32767 / 10 = 3276.7. The next row's field is an unsigned whole number, so there 1.5 is
    // refused for its fraction.
    QTest::addRow("no number") << "Command3" << 0 << "just1"
                               << "abc" << true
                               << "Enter a valid number\r\n(-3276.8~3276.7, step 0.1)";
    QTest::addRow("a fraction") << "Command10" << 0 << "Array_Rp"
                                << "1.5" << true << "Enter a valid number\r\n(0~65535, step 1)";
    QTest::addRow("no type") << "Command12" << 0 << ""
                             << "" << true << "Select a type first\r\n";
    QTest::addRow("no rate") << "Command6" << 0 << ""
                             << "" << true << "Select a value first\r\n";
    QTest::addRow("a rate the module does not support")
        << "Command6" << 0 << "bt"
        << "n/a" << true << "Select a value first\r\n";
    // The one row that ends in success: the message comes after the simulated module has answered,
    // not from a check made before sending.
    QTest::addRow("reset acknowledged") << "Command83" << 0 << ""
                                        << "" << true << "Reset done";
}

void tst_WindowTexts::messagesInEnglish()
{
    QFETCH(QString, button);
    QFETCH(int, channel);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, open);
    QFETCH(QString, message);

    const Language::Translation english(QStringLiteral("en"));
    frmMain w;
    WindowDriver::child<QLineEdit>(w, "Slaveaddr")->setText(QStringLiteral("1"));
    if (open)
        QVERIFY(WindowDriver::openPort(w, ModulePort, QStringLiteral("9600")));
    WindowDriver::child<QComboBox>(w, "CHx")->setCurrentIndex(channel);
    // The name is looked up as a line edit and then as a list, so one pair of columns serves both
    // kinds of control.
    if (auto* e = w.findChild<QLineEdit*>(field))
        e->setText(value);
    // findText() gives -1 for a text that is not in the list, and that clears the choice. The
    // value column must therefore spell an entry as the list does.
    if (auto* c = w.findChild<QComboBox*>(field))
        c->setCurrentIndex(c->findText(value));
    WindowDriver::child<QPushButton>(w, qPrintable(button))->click();
    // A refusal may be recorded during the click, but the reset's message needs a reply first,
    // hence the wait.
    QVERIFY(QTest::qWaitFor([&] { return !m_messages->texts.isEmpty(); }, 10000));
    // The whole list is compared, so a second message box recorded by then fails the row as well
    // as a wrong wording.
    QCOMPARE(m_messages->texts, QStringList { message });
}

// A session in English: every entry the pane gets is English.
void tst_WindowTexts::paneInEnglish()
{
    const Language::Translation english(QStringLiteral("en"));
    frmMain w;
    w.monitorPane()->explainAction()->setChecked(true);
    WindowDriver::child<QLineEdit>(w, "Slaveaddr")->setText(QStringLiteral("1"));
    QVERIFY(WindowDriver::openPort(w, ModulePort, QStringLiteral("9600")));
    WindowDriver::child<QComboBox>(w, "CHx")->setCurrentIndex(2);
    // Entries are split at the pane's own line ends and await() looks for a whole line. "No reply"
    // inside a longer line would not satisfy it.
    auto lines = [&] { return w.monitorText().split(QStringLiteral("\r\n")); };
    auto await = [&](const QString& line) {
        return QTest::qWaitFor([&] { return lines().contains(line); }, 10000);
    };

    // The value is set before the click that asks for it. The register counts tenths, so 235 is
    // shown as 23.5, and list index 2 is the channel called CH3.
    m_sim->module().setReg(0x002A, 235);
    WindowDriver::child<QPushButton>(w, "Command8")->click();
    QVERIFY(await(QStringLiteral("  CH3 Temperature = 23.5 °C")));
    // A fault is set just before the click it is meant for, and its line is awaited before the
    // next is set. Otherwise a fault could fall on the wrong exchange. Exception 3 appears in the
    // pane as code 03.
    m_sim->link().injectFault({ SimLink::Fault::Exception, 3 });
    WindowDriver::child<QPushButton>(w, "Command8")->click();
    QVERIFY(await(QStringLiteral("Exception reply: code 03 illegal data value")));
    m_sim->link().injectFault({ SimLink::Fault::NoReply, 0 });
    WindowDriver::child<QPushButton>(w, "Command8")->click();
    QVERIFY(await(QStringLiteral("No reply")));
    // Comes last because no further exchange is possible once the far end is closed.
    m_sim->link().closeFarEnd();
    QVERIFY(await(QStringLiteral("Port disconnected")));

    // Taken after the last awaited line, so the loop covers the whole session, including entries
    // that no check here names.
    const QStringList all = lines();
    for (const QString& line : all)
        QVERIFY2(!hasCjk(line), qPrintable(line));
    QVERIFY(all.contains(QStringLiteral("Sent: ")));
    QVERIFY(all.contains(QStringLiteral("Received: ")));
    // The notice is the pane's first entry, ahead of anything the opening of the port writes.
    QCOMPARE(all.first(), QStringLiteral("This tool does not support 43000 baud"));
}

void tst_WindowTexts::certificate_data() { mainWindow_data(); }

// The certificate the window writes is in the window's language, read back as a customer's tools
// read it (pdftotext); the record's own data is the same in both.
void tst_WindowTexts::certificate()
{
    QFETCH(QString, language);
    const Language::Translation translation(language);
    const bool english = language == QLatin1String("en");
    // A record built by hand with one failed step and one measurement, 41.0 against limits of 15.0
    // to 35.0. The date is fixed and in UTC, so the record is the same on each run.
    Station::RunRecord run;
    run.id = 12;
    run.serial = QStringLiteral("SN-CERT");
    run.model = 0x0073;
    run.station = QStringLiteral("bench-1");
    run.operatorName = QStringLiteral("tester");
    run.recipeName = QStringLiteral("batch");
    run.started = QDateTime(QDate(2026, 12, 30), QTime(8, 0), Qt::UTC);
    run.ended = run.started.addSecs(20);
    run.verdict = Station::Verdict::Fail;
    // This is the step's key in the record, not its printed name. The certificate words it as
    // "Reading checks" or "读数检查", which the checks below look for.
    run.failedStep = QStringLiteral("readings");
    run.steps << Station::StepRecord { 1, QStringLiteral("readings"), Station::Verdict::Fail,
        run.started, run.ended, QStringLiteral("ch1 41.0 °C outside 15..35") };
    run.measurements << Station::Measurement { QStringLiteral("readings"), 1,
        QStringLiteral("temperature"), 41.0, QStringLiteral("°C"), 15.0, 35.0,
        Station::Verdict::Fail };
    QTemporaryDir dir;
    QString error;
    // Gives the path of the PDF written, or an empty string on failure, with the reason in error.
    // The directory is temporary and goes with the test.
    const QString pdf
        = Certificate::writePdfInto(run, dir.path(), RecordsTab::certificateTexts(), &error);
    QVERIFY2(!pdf.isEmpty(), qPrintable(error));
    QProcess p;
    // The final "-" sends the text to standard output, and -layout keeps words of one printed line
    // together, which the "Failed step: ..." check relies on. The tool must be installed: if it
    // cannot start, the wait below fails the test.
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains(QLatin1String("SN-CERT")), qPrintable(text));
    // The step's detail is data of the record, so it must come out unchanged in both languages.
    QVERIFY(text.contains(QStringLiteral("ch1 41.0 °C outside 15..35")));
    if (english) {
        for (const char* word : { "Commissioning certificate", "Failed step: Reading checks",
                 "Serial", "Operator", "As found", "FAIL" })
            QVERIFY2(text.contains(QLatin1String(word)), word);
        QVERIFY2(!hasCjk(text), qPrintable(text));
    } else {
        for (const char* word :
            { "调试证书", "失败步骤: 读数检查", "序列号", "操作员", "校准前", "不合格" })
            QVERIFY2(text.contains(QString::fromUtf8(word)), word);
        // Tests a word of the certificate's own heading only, because the record's data is in
        // English and rightly appears in the Chinese certificate too.
        QVERIFY2(!text.contains(QLatin1String("Commissioning")), qPrintable(text));
    }
}

void tst_WindowTexts::stationWords_data() { mainWindow_data(); }

// What a run says is worded by the window in its language: in English the same words the records
// keep, in Chinese no English word of the station's own (the values stay as they are).
void tst_WindowTexts::stationWords()
{
    QFETCH(QString, language);
    const Language::Translation translation(language);
    using Station::Message;
    // Covers messages that stand alone, messages with arguments and messages holding others as
    // parts. A nested part must be worded in the window's language as well, not just the outer
    // sentence.
    const QList<Message> said {
        Message::of(Message::WithWrites, { QStringLiteral("k ch1-12"), QString() },
            { Message::of(Message::StoppedByOperator) }),
        Message::of(Message::Joined, {},
            { Message::of(Message::Outside,
                  { QStringLiteral("3"), QStringLiteral("41.0"), QStringLiteral("15.0"),
                      QStringLiteral("35.0") }),
                Message::of(Message::BrokenSensor, { QStringLiteral("12") }) }),
        Message::of(Message::Identification, {}, { Message::of(Message::ResultNoReply) }),
        Message::of(Message::TrimOutside,
            { QStringLiteral("2"), QStringLiteral("25.61"), QStringLiteral("25.0"),
                QStringLiteral("0.4") }),
        Message::of(Message::SerialRetest,
            { QStringLiteral("SN-1"), QStringLiteral("2"), QStringLiteral("7") }),
    };
    for (const Message& m : said) {
        const QString shown = NestPanel::words(m);
        if (language == QLatin1String("en")) {
            QCOMPARE(shown, m.text());
        } else {
            QVERIFY2(hasCjk(shown), qPrintable(shown));
            // These are words from the English sentences and not from the arguments, so values
            // such as "SN-1" or "k ch1-12" may stay in the Chinese text without failing.
            for (const char* english : { "stopped", "confirmed", "outside", "broken", "no reply",
                     "reads", "attempt", "retest", "none" })
                QVERIFY2(!shown.contains(QLatin1String(english)), qPrintable(shown));
        }
    }
}

void tst_WindowTexts::moduleView_data() { mainWindow_data(); }

// The module view through its jobs, and its dialog: what each step leaves on the screen (status
// line, tables, their tool tips, the chart's captions, the list editors) fits and, in English,
// holds no Chinese.
void tst_WindowTexts::moduleView()
{
    QFETCH(QString, language);
    const Language::Translation translation(language);
    const bool english = language == QLatin1String("en");
    auto says = [&](const char* chinese, const char* inEnglish) {
        return english ? QString::fromUtf8(inEnglish) : QString::fromUtf8(chinese);
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    using namespace RegisterMap;
    // The marker for a broken sensor is a signed value, and a register holds an unsigned 16-bit
    // word, so it is converted through qint16 to keep its bits. Both registers are set ahead of
    // the first read: the first channel is broken, the second reads 23.5.
    m_sim->module().setReg(RegTemperature, quint16(qint16(BrokenSensor)));
    m_sim->module().setReg(RegTemperature + 1, 235);

    frmMain w;
    w.show();
    WindowDriver::child<QLineEdit>(w, "Slaveaddr")->setText(QStringLiteral("1"));
    WindowDriver::child<QPushButton>(w, "cmdModuleView")->click();
    ModuleView* view = w.moduleView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(view));

    // Findings are gathered over all steps and judged at the end, so one run lists the trouble of
    // each step, with the step's name in front.
    QStringList cut;
    QStringList chinese;
    auto look = [&](QWidget* window, const QString& step) {
        // As the user sees it: once the layouts have followed the texts' changes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const Findings f = walk(window);
        for (const QString& t : f.cut)
            cut << step + QStringLiteral(": ") + t;
        for (const QString& t : f.chinese)
            chinese << step + QStringLiteral(": ") + t;
    };
    // The spy exists before the action starts, so a job that finishes within the call is counted.
    // wait() sees only later signals, which is why the list is tested first.
    auto run = [&](const std::function<void()>& action) {
        QSignalSpy done(view, &ModuleView::jobFinished);
        action();
        return !done.isEmpty() || done.wait(30000);
    };

    QCOMPARE(view->statusText(), says("串口未打开!", "Port not open!"));
    look(view, QStringLiteral("port closed"));

    QVERIFY(WindowDriver::openPort(w, ModulePort, QStringLiteral("9600")));
    QVERIFY(run([&] { view->readAll(); }));
    QCOMPARE(view->statusText(), says("读取完成", "Read done"));
    const QModelIndex broken = view->channelModel()->indexOf(ModuleParams::Id::Temperature, 0);
    QCOMPARE(broken.data().toString(), says("错误", "Error"));
    look(view, QStringLiteral("read all"));

    // Each list editor offers the window's list in the window's language.
    auto* channels = WindowDriver::child<QTableView>(*view, "channelTable");
    auto* module = WindowDriver::child<QTableView>(*view, "moduleTable");
    const std::pair<QTableView*, ModuleParams::Id> lists[] = {
        { channels, ModuleParams::Id::SensorType },
        { channels, ModuleParams::Id::Enable },
        { module, ModuleParams::Id::Baud },
        { module, ModuleParams::Id::StopBits },
        { module, ModuleParams::Id::Parity },
    };
    for (const auto& [table, id] : lists) {
        // The cast is unchecked and holds only as long as both tables have a ModuleTableModel set
        // directly, with no proxy model in between.
        const auto* model = static_cast<const ModuleTableModel*>(table->model());
        // The table with a single row is the module's own and takes -1 in place of a channel; the
        // other is asked for its first channel.
        const QModelIndex cell = model->indexOf(id, model->rowCount() == 1 ? -1 : 0);
        // A persistent editor opens without a click or focus, and indexWidget() then returns it.
        // It is closed after the look so that the next steps see the table as usual.
        table->openPersistentEditor(cell);
        auto* editor = qobject_cast<QComboBox*>(table->indexWidget(cell));
        QVERIFY2(editor && editor->count() > 0, qPrintable(model->title(id)));
        look(view, QStringLiteral("editing ") + model->title(id));
        table->closePersistentEditor(cell);
    }

    // An edit refused, one written and read back.
    QVERIFY(!view->channelModel()->setData(
        view->channelModel()->indexOf(ModuleParams::Id::Offset, 1), QStringLiteral("abc")));
    look(view, QStringLiteral("refused"));
    QVERIFY(view->channelModel()->setData(
        view->channelModel()->indexOf(ModuleParams::Id::Offset, 1), QStringLiteral("1.5")));
    look(view, QStringLiteral("edited"));
    QVERIFY(run([&] { view->writeEdits(); }));
    QCOMPARE(view->statusText(), says("已写入 1 项, 回读一致", "Wrote 1, read back the same"));
    look(view, QStringLiteral("written"));

    // The log is started before the polling and stopped after it, so the view is watched with a
    // log running throughout.
    QVERIFY(view->startLog(dir.filePath(QStringLiteral("log.csv"))));
    view->setPollInterval(0.5);
    view->startPolling();
    // Only the beginning is compared, since what follows it in the status is not fixed by this
    // test.
    QVERIFY(QTest::qWaitFor(
        [&] { return view->statusText().startsWith(says("监视中 ", "Watching ")); }, 10000));
    look(view, QStringLiteral("watching"));
    // Stopping also ends with jobFinished, so the test waits for it before it reads the status.
    QVERIFY(run([&] { view->stopPolling(); }));
    view->stopLog();
    QCOMPARE(view->statusText(), says("监视已停止", "Watching stopped"));
    look(view, QStringLiteral("watching stopped"));

    // A backup, then a restore that finds the module changed since.
    const QString path = dir.filePath(QStringLiteral("module.json"));
    QVERIFY(run([&] { view->saveConfig(path); }));
    QVERIFY2(view->statusText().endsWith(path), qPrintable(view->statusText()));
    // Changed in the simulated module itself, after the backup, so the view learns of it only when
    // the restore compares. The +2 picks the third channel in both register blocks.
    m_sim->module().setReg(RegChannelEnable + 2, 0);
    m_sim->module().setReg(RegOffset + 2, 7);
    // This job is finished once the differences are on screen, with the question still open.
    // Accepting the dialog starts a further job, which gets a run() of its own.
    QVERIFY(run([&] { view->loadConfig(path); }));
    ConfigDiffDialog* dialog = view->diffDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    look(dialog, QStringLiteral("differences"));
    look(view, QStringLiteral("asking"));
    QVERIFY(run([&] { dialog->accept(); }));
    look(view, QStringLiteral("restored"));

    // Reached only when each step above succeeded, and so judges the complete sequence. In Chinese
    // the findings must not be empty, which shows that the walk does see the view's texts.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    if (english)
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
    else
        QVERIFY(!chinese.isEmpty());
}

// Creates the QApplication that widgets need and runs the test slots. The .moc must be included
// after the class, because a Q_OBJECT class declared in a .cpp has its meta-object code there.
QTEST_MAIN(tst_WindowTexts)
#include "tst_WindowTexts.moc"
