/*
 * Fits texts to widgets by changing fonts and caption positions, never the widgets' geometry. One
 * call covers the children the window has then, so fonts, texts and places must be set before it.
 * Labels are fitted once; captions are placed by a style whenever a group box asks for its label
 * rectangle.
 */
#include "TextFit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleOption>

namespace TextFit {

namespace {

    // Where the glyphs of one line of `text` land when drawn in `box` with `alignment`.
    QRect ink(const QFontMetrics& fm, const QRect& box, int alignment, const QString& text)
    {
        const QRect line = fm.boundingRect(box, alignment | Qt::TextSingleLine, text);
        // tightBoundingRect() counts from the baseline, so the ascent is added: ink from -9 with
        // ascent 12 in a line at 0 starts at 3.
        return fm.tightBoundingRect(text).translated(line.left(), line.top() + fm.ascent());
    }

    class CaptionStyle : public QProxyStyle {
    public:
        QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
            const QWidget* widget) const override
        {
            QRect r = QProxyStyle::subControlRect(cc, opt, sc, widget);
            const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
            if (cc != CC_GroupBox || sc != SC_GroupBoxLabel || !box || !widget
                || box->text.isEmpty())
                return r;
            const QRect glyphs
                = ink(box->fontMetrics, r, Qt::AlignHCenter | int(box->textAlignment), box->text);
            // The highest control under the caption.
            int below = widget->height();
            for (const QObject* o : widget->children()) {
                const auto* c = qobject_cast<const QWidget*>(o);
                // isHidden() rather than isVisible(), so controls count before the window is
                // shown.
                if (c && !c->isHidden() && c->geometry().left() <= glyphs.right()
                    && c->geometry().right() >= glyphs.left())
                    below = qMin(below, c->geometry().top());
            }
            // bottom() is the last row inside: ink down to 14 over a control at 12 needs 3 rows,
            // but ink starting at 3 has room for 2.
            const int needed = glyphs.bottom() - (below - 1);
            const int room = glyphs.top() - 1;
            if (needed > 0)
                r.translate(0, -qMin(needed, qMax(0, room)));
            return r;
        }
    };

    void shrinkToFit(QLabel* label)
    {
        const QString text = label->text();
        // ink() measures a single plain line, so wrapped and rich texts are left alone.
        if (text.isEmpty() || label->wordWrap() || Qt::mightBeRichText(text))
            return;
        QFont f = label->font();
        const qreal start = f.pointSizeF();
        const QRect box = label->contentsRect();
        // In quarter points, down to two thirds of the size asked for.
        for (qreal size = start; size >= start * 2 / 3; size -= 0.25) {
            f.setPointSizeF(size);
            // The font is set only on a fit: a text too long even at two thirds keeps its size.
            if (label->rect().contains(ink(QFontMetrics(f), box, int(label->alignment()), text))) {
                if (size != start)
                    label->setFont(f);
                return;
            }
        }
    }

} // namespace

void fitWindow(QWidget* window)
{
    const auto combos = window->findChildren<QComboBox*>();
    for (QComboBox* c : combos)
        if (QLineEdit* edit = c->lineEdit())
            edit->setFont(c->font());
    auto* style = new CaptionStyle;
    // setStyle() takes no ownership; the window keeps the shared style alive.
    style->setParent(window);
    const auto boxes = window->findChildren<QGroupBox*>();
    for (QGroupBox* b : boxes)
        b->setStyle(style);
    const auto labels = window->findChildren<QLabel*>();
    for (QLabel* l : labels)
        shrinkToFit(l);
}

} // namespace TextFit
