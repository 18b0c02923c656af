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

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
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

private:
    std::unique_ptr<WindowDriver::SettingsDir> m_config;
    std::unique_ptr<WindowDriver::Messages> m_messages;
};

QTEST_MAIN(tst_WindowLayout)
#include "tst_WindowLayout.moc"
