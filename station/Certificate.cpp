/*
 * Renders a test run as an A4 certificate, to a PDF file or a printer, and builds its file name
 * and QR text. The writing and printing functions all end in one paint function, which draws the
 * QR code and heading, then the run's fields, the channel table, the step table and the record
 * hash. A layout helper carries the vertical position from one row to the next and starts new
 * pages, so drawing order is page order. Texts supplies the wording; overloads without it use the
 * defaults. Failures return false or an empty path, with a message if the caller passed an error
 * pointer.
 */
#include "station/Certificate.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>

#include <qrencode.h>

#include <memory>

using Station::Measurement;
using Station::RunRecord;
using Station::Verdict;

namespace Certificate {

namespace {

    // Fonts need a QGuiApplication. With a plain QCoreApplication, or no application object, the
    // cast gives null and the caller gets an error before any font is touched.
    bool haveGui(QString* error)
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return true;
        if (error)
            *error = QStringLiteral("certificate: needs a QGuiApplication (fonts)");
        return false;
    }

    QString hex4(const std::optional<quint16>& v)
    {
        // toUpper also turns the prefix into "0X", so the last step puts the small x back: 431
        // becomes "0x01af", then "0X01AF", then "0x01AF".
        return v ? QStringLiteral("0x%1")
                       .arg(*v, 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .replace(QLatin1String("0X"), QLatin1String("0x"))
                 : QStringLiteral("-");
    }

    QString number(const std::optional<double>& v)
    {
        return v ? QString::number(*v, 'f', 2) : QStringLiteral("-");
    }

    // An offset as the module holds it, in tenths: one decimal, wherever it came from.
    QString offsetNumber(const std::optional<double>& v)
    {
        return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
    }

    // Accepts the offset as a JSON number or as text with a decimal point. A missing key reads as
    // an empty string, which does not parse, so it gives no value rather than zero.
    std::optional<double> offsetOf(const QJsonObject& channel)
    {
        const QJsonValue v = channel.value(QLatin1String("offset"));
        if (v.isDouble())
            return v.toDouble();
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }

    QString time(const QDateTime& t)
    {
        return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                           : QStringLiteral("-");
    }

    // Finds the channel's entry by its "channel" number, not its place in the array. The first
    // match wins. An absent configuration or channel gives an empty object, which channelRows
    // treats as not configured.
    QJsonObject channelOf(const QJsonObject& config, int channel)
    {
        for (const QJsonValue& v : config.value(QLatin1String("channels")).toArray())
            if (v.toObject().value(QLatin1String("channel")).toInt() == channel)
                return v.toObject();
        return QJsonObject();
    }

    QString text(const QJsonValue& v)
    {
        if (v.isString())
            return v.toString();
        // Shortest form that reads back to the same number, so 4 prints as "4" and 0.1 as "0.1".
        // Values that are neither text nor number give an empty string.
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return QString();
    }

    // One row of the channel table, gathered from the channel's measurements and the two
    // configurations.
    struct ChannelRow {
        int channel = 0;
        QString type, reference, asFound, asLeft, limits, offset, verdict;
    };

    // True for measurements that can fill the as-found and as-left columns. The reference and the
    // offsets have columns of their own and must not be taken for the first or last reading.
    bool isReading(const Measurement& m)
    {
        return m.name != QLatin1String("reference") && !m.name.startsWith(QLatin1String("offset"));
    }

    // Builds one row for each channel from 1 to 12 that has a measurement or an entry in either
    // configuration. The others get no row, so the result can be empty and paint then leaves the
    // table out.
    QList<ChannelRow> channelRows(const RunRecord& run, const Texts& texts)
    {
        QList<ChannelRow> rows;
        for (int ch = 1; ch <= 12; ++ch) {
            QList<const Measurement*> ms;
            for (const Measurement& m : run.measurements)
                if (m.channel == ch)
                    ms << &m;
            const QJsonObject found = channelOf(run.asFound, ch), left = channelOf(run.asLeft, ch);
            if (ms.isEmpty() && found.isEmpty() && left.isEmpty())
                continue;
            ChannelRow r;
            r.channel = ch;
            // The type as left wins; the type as found fills in when the channel has none there.
            r.type = text(left.value(QLatin1String("type")));
            if (r.type.isEmpty())
                r.type = text(found.value(QLatin1String("type")));
            // first and last follow the order of the measurements. named holds those called
            // "as_found" and "as_left", which take precedence after the loop.
            const Measurement *first = nullptr, *last = nullptr, *named[2] = { nullptr, nullptr };
            bool failed = false, any = false;
            // The configurations give the starting offsets; a measurement of the offset replaces
            // them in the loop below.
            std::optional<double> offsetFound = offsetOf(found), offsetLeft = offsetOf(left);
            for (const Measurement* m : std::as_const(ms)) {
                any = true;
                // Any verdict other than Pass or Skipped fails the whole channel, and no later
                // pass clears it.
                failed |= m->verdict != Verdict::Pass && m->verdict != Verdict::Skipped;
                if (m->name == QLatin1String("reference"))
                    r.reference = number(m->value);
                else if (m->name == QLatin1String("offset_as_found"))
                    offsetFound = m->value;
                else if (m->name == QLatin1String("offset_as_left"))
                    offsetLeft = m->value;
                else if (m->name == QLatin1String("as_found"))
                    named[0] = m;
                else if (m->name == QLatin1String("as_left"))
                    named[1] = m;
                if (isReading(*m)) {
                    if (!first)
                        first = m;
                    last = m;
                }
                // The last measurement with a limit sets the column. A one-sided limit shows a
                // dash for the other side, as in "- .. 5.00".
                if (m->low || m->high)
                    r.limits = QStringLiteral("%1 .. %2").arg(number(m->low), number(m->high));
            }
            // With readings "a", "as_found", "as_left", "b" the loop leaves first at "a" and last
            // at "b"; these two steps move them to the named ones. A channel with a single reading
            // shows it in both columns.
            if (named[0])
                first = named[0];
            if (named[1])
                last = named[1];
            // Tells two cases apart: no such measurement gives a dash, while a measurement without
            // a value gives the text for a broken reading.
            auto reading = [&texts](const Measurement* m) {
                if (!m)
                    return QStringLiteral("-");
                return m->value ? number(m->value) + QLatin1Char(' ') + m->unit : texts.broken;
            };
            r.asFound = reading(first);
            r.asLeft = reading(last);
            // Both sides always, a dash for the one not known.
            r.offset = offsetFound || offsetLeft
                ? QStringLiteral("%1 \u2192 %2")
                      .arg(offsetNumber(offsetFound), offsetNumber(offsetLeft))
                : QStringLiteral("-");
            // A row that comes from the configurations alone has no measurement to judge, so it
            // shows a dash instead of a pass.
            const Verdict v = failed ? Verdict::Fail : Verdict::Pass;
            r.verdict = !any        ? QStringLiteral("-")
                : texts.verdictName ? texts.verdictName(v)
                                    : Station::verdictName(v);
            if (r.reference.isEmpty())
                r.reference = QStringLiteral("-");
            if (r.limits.isEmpty())
                r.limits = QStringLiteral("-");
            rows << r;
        }
        return rows;
    }

    // Draws the QR code as one path: adjacent modules leave no seams when a viewer scales it.
    bool drawQr(QPainter& p, const QString& content, const QRectF& box, QString* error)
    {
        const QByteArray utf8 = content.toUtf8();
        // Version 0 lets the library pick the smallest code that holds the text. It returns null
        // on failure, and the code it returns must go back through QRcode_free, which the deleter
        // does on every way out.
        std::unique_ptr<QRcode, void (*)(QRcode*)> qr(
            QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
        if (!qr) {
            if (error)
                *error = QStringLiteral("certificate: the QR code could not be made");
            return false;
        }
        // A QR code needs a blank border four modules wide to be readable. It counts towards the
        // size: a code of 29 modules gives n = 37, so a 34 mm box has cells of about 0.92 mm.
        const int quiet = 4;
        const int n = qr->width + 2 * quiet;
        const qreal cell = qMin(box.width(), box.height()) / n;
        QPainterPath path;
        // With winding fill, neighbouring squares that overlap slightly through rounding stay
        // black; the default odd-even rule would leave the overlap white.
        path.setFillRule(Qt::WindingFill);
        for (int y = 0; y < qr->width; ++y)
            for (int x = 0; x < qr->width; ++x)
                if (qr->data[y * qr->width + x] & 1)
                    path.addRect(QRectF(box.left() + (x + quiet) * cell,
                        box.top() + (y + quiet) * cell, cell, cell));
        p.fillRect(QRectF(box.topLeft(), QSizeF(n * cell, n * cell)), Qt::white);
        p.fillPath(path, Qt::black);
        return true;
    }

    // Lays text out from top to bottom on a paged device, in device units. m_y is where the next
    // item goes; row and rule move it down, and need sets it back to the top margin on a new page.
    // The painter and device are borrowed and must outlive this object, and the painter must
    // already be active on that device. The resolution is read here, so it has to be set
    // beforehand.
    class Pages {
    public:
        Pages(QPainter& p, QPagedPaintDevice* d)
            : m_p(p)
            , m_d(d)
        {
            const qreal dpi = d->logicalDpiY();
            // 15 mm on each side: at 300 dpi this is about 177 units, which leaves some 2126 of an
            // A4 page's 2480 for text.
            m_margin = dpi * 15 / 25.4;
            m_width = d->width() - 2 * m_margin;
            m_bottom = d->height() - m_margin;
            m_y = m_margin;
        }
        qreal mm(qreal v) const { return m_d->logicalDpiY() * v / 25.4; }
        qreal width() const { return m_width; }
        qreal left() const { return m_margin; }
        // Returned by reference so that paint can move the position past the QR code.
        qreal& y() { return m_y; }
        void font(qreal points, bool bold = false)
        {
            // Latin text in a plain TrueType face: the CJK face's digits do not come out of the
            // PDF as text again. Chinese in a face whose character map gives each ideograph
            // once, as a unified ideograph: a viewer maps a glyph back to the lowest character
            // that names it, and Noto CJK also names many ideographs as Kangxi radicals, so a
            // search for "写入" would not find the "写⼊" it extracts.
            QFont f;
            f.setFamilies({ QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                QStringLiteral("Noto Sans CJK SC") });
            f.setStyleHint(QFont::SansSerif);
            f.setPointSizeF(points);
            f.setBold(bold);
            // No ligatures: "fi" must come out of the PDF as two letters, so that a search for
            // "certificate" finds it.
            f.setStyleStrategy(QFont::PreferNoShaping);
            m_p.setFont(f);
        }
        qreal lineHeight() const { return m_p.fontMetrics().height() * 1.15; }
        // Room for h more before the bottom margin, else a new page.
        void need(qreal h)
        {
            if (m_y + h <= m_bottom)
                return;
            m_d->newPage();
            m_y = m_margin;
        }
        // One paragraph across the page, or across the part left of the QR code.
        void line(const QString& s, qreal width = 0)
        {
            const qreal w = width > 0 ? width : m_width;
            row({ s }, { w / m_width });
        }
        // A row of cells at the given fractions of the width. Each cell wraps inside its column
        // (at words, or anywhere in a word longer than the column: a hash, a path), and the row
        // is as tall as its tallest cell, so no text reaches the next column or the margin.
        void row(const QStringList& cells, const QList<qreal>& widths)
        {
            // Metrics for the target device, so that word widths are in the same units as the
            // column widths.
            const QFontMetricsF fm(m_p.font(), m_d);
            const qreal gutter = mm(1.5);
            QList<int> flags;
            qreal h = lineHeight();
            for (int i = 0; i < cells.size() && i < widths.size(); ++i) {
                // Must equal the width used for drawing below; otherwise the text would wrap
                // differently from how it was measured.
                const qreal w = widths[i] * m_width - gutter;
                int f = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
                for (const QString& word : cells[i].split(QLatin1Char(' ')))
                    if (fm.horizontalAdvance(word) > w)
                        f = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
                flags << f;
                // The huge height lets the text grow freely, so the box returned is the height it
                // needs at this width.
                const QRectF box = m_p.boundingRect(QRectF(0, 0, w, 1e6), f, cells[i]);
                h = qMax(h, box.height() + lineHeight() - fm.height());
            }
            // Comes after measuring and before drawing: the full height of the row is known, so
            // the page break falls before the row and its cells stay side by side.
            need(h);
            qreal x = m_margin;
            for (int i = 0; i < flags.size(); ++i) {
                const qreal w = widths[i] * m_width;
                m_p.drawText(QRectF(x, m_y, w - gutter, h), flags[i], cells[i]);
                x += w;
            }
            m_y += h;
        }
        void gap(qreal v) { m_y += mm(v); }
        void rule()
        {
            m_p.drawLine(QPointF(m_margin, m_y), QPointF(m_margin + m_width, m_y));
            m_y += mm(1.5);
        }

    private:
        QPainter& m_p;
        QPagedPaintDevice* m_d;
        qreal m_margin = 0, m_width = 0, m_bottom = 0, m_y = 0;
    };

} // namespace

// Characters outside the plain set become underscores, so "A/7 b" gives "A_7_b" and no serial can
// add a directory. An empty serial becomes "unit", and one with a leading dot gets that prefix, so
// ".." gives "unit..". The verdict name comes from Station, not from Texts, which keeps the name
// independent of the wording.
QString fileName(const RunRecord& run)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString serial = run.serial;
    serial.replace(unsafe, QStringLiteral("_"));
    if (serial.isEmpty() || serial.startsWith(QLatin1Char('.')))
        serial.prepend(QLatin1String("unit"));
    // Falls back to the end time when the start is not known. With neither, the time part of the
    // name is empty.
    const QDateTime t = run.started.isValid() ? run.started : run.ended;
    // The run's id keeps every run's file its own: serials that differ only in characters
    // replaced here, and runs without a serial, never share a name.
    return QStringLiteral("%1_%2_run%3_%4.pdf")
        .arg(serial, t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")))
        .arg(run.id)
        .arg(Station::verdictName(run.verdict));
}

// Fixed wording, independent of Texts, so a scanner reads the same form whatever the certificate's
// language. The serial and verdict go in through one arg call, so a percent sign and digit inside
// a serial is not taken for a placeholder.
QString qrText(const RunRecord& run)
{
    return QStringLiteral("zk73 run=%1 serial=%2 verdict=%3")
        .arg(run.id)
        .arg(run.serial, Station::verdictName(run.verdict));
}

bool paint(const RunRecord& run, QPagedPaintDevice* device, QString* error)
{
    return paint(run, device, Texts(), error);
}

// Draws the whole certificate on any paged device. Page size and resolution are the caller's to
// set first. Callbacks left unset in texts fall back to Station's verdict names and the record's
// own step names and messages.
bool paint(const RunRecord& run, QPagedPaintDevice* device, const Texts& texts, QString* error)
{
    const auto verdictText = [&](Verdict v) {
        return texts.verdictName ? texts.verdictName(v) : Station::verdictName(v);
    };
    const auto stepText
        = [&](const QString& step) { return texts.stepName ? texts.stepName(step) : step; };
    if (!haveGui(error))
        return false;
    QPainter p;
    if (!p.begin(device)) {
        if (error)
            *error = QStringLiteral("certificate: cannot paint on the device");
        return false;
    }
    Pages pg(p, device);
    const qreal qrSize = pg.mm(34);
    const qreal top = pg.y();
    // Drawn first, at the top right, so a failure here returns before any text is painted.
    if (!drawQr(
            p, qrText(run), QRectF(pg.left() + pg.width() - qrSize, top, qrSize, qrSize), error))
        return false;

    // The head stays left of the QR code.
    const qreal head = pg.width() - qrSize - pg.mm(3);
    pg.font(16, true);
    pg.line(texts.title, head);
    pg.font(10);
    pg.line(texts.subtitle, head);
    pg.gap(3);
    pg.font(22, true);
    p.setPen(run.verdict == Verdict::Pass ? QColor(0, 120, 0) : QColor(180, 0, 0));
    pg.line(verdictText(run.verdict), head);
    // The pen belongs to the painter and would otherwise colour everything that follows.
    p.setPen(Qt::black);
    pg.font(9);
    if (!run.failedStep.isEmpty())
        pg.line(texts.failedStep.arg(stepText(run.failedStep)), head);
    // The fields span the full width, so they must start below both the heading and the QR code,
    // whichever reaches further down.
    pg.y() = qMax(pg.y(), top + qrSize) + pg.mm(2);

    const QList<qreal> two = { 0.22, 0.78 };
    auto field = [&](const QString& k, const QString& v) { pg.row({ k, v }, two); };
    field(texts.serial, run.serial.isEmpty() ? QStringLiteral("-") : run.serial);
    field(texts.model, hex4(run.model));
    field(texts.firmware, hex4(run.firmware));
    field(texts.identifier, hex4(run.randomId));
    // Each arg fills the lowest placeholder left, so runText takes the run id, the attempt and the
    // retest note in that order. The note is empty when retestOf is zero.
    field(texts.run,
        texts.runText.arg(run.id)
            .arg(run.attempt)
            .arg(run.retestOf ? texts.retestOf.arg(run.retestOf) : QString()));
    field(texts.station, texts.stationText.arg(run.station).arg(run.nest));
    field(texts.operatorName, run.operatorName);
    field(texts.recipe, run.recipeName);
    field(texts.recipeSha256, run.recipeSha256);
    field(texts.started, time(run.started));
    field(texts.ended, time(run.ended));
    field(texts.tool, QStringLiteral("zk73tool %1").arg(run.toolVersion));
    if (run.reference) {
        field(texts.reference,
            texts.referenceText.arg(run.reference->name, run.reference->serial,
                run.reference->calibrationDue.isValid()
                    ? run.reference->calibrationDue.toString(Qt::ISODate)
                    : QStringLiteral("-")));
    }
    pg.gap(3);

    const QList<ChannelRow> rows = channelRows(run, texts);
    if (!rows.isEmpty()) {
        // Fractions of the text width, adding up to 1. The column titles and the cells below must
        // keep this order and number, as row ignores cells that have no width.
        const QList<qreal> w = { 0.07, 0.11, 0.12, 0.14, 0.14, 0.18, 0.14, 0.10 };
        pg.font(9, true);
        pg.row(texts.channelColumns, w);
        pg.rule();
        pg.font(9);
        for (const ChannelRow& r : rows)
            pg.row({ QString::number(r.channel), r.type, r.reference, r.asFound, r.asLeft, r.limits,
                       r.offset, r.verdict },
                w);
        pg.gap(3);
    }

    if (!run.steps.isEmpty()) {
        const QList<qreal> w = { 0.05, 0.21, 0.12, 0.62 };
        pg.font(9, true);
        pg.row(texts.stepColumns, w);
        pg.rule();
        pg.font(9);
        for (const auto& s : run.steps)
            pg.row({ QString::number(s.order), stepText(s.name), verdictText(s.verdict),
                       texts.stepMessage ? texts.stepMessage(s) : s.message },
                w);
        pg.gap(3);
    }

    pg.font(8);
    // Uses the hash stored with the record if there is one; otherwise it is computed from the run.
    const QString sha = run.recordSha256.isEmpty() ? run.sha256() : run.recordSha256;
    pg.line(texts.recordSha256.arg(sha));
    pg.line(texts.qr.arg(qrText(run)));
    p.end();
    return true;
}

bool writePdf(const RunRecord& run, const QString& path, QString* error)
{
    return writePdf(run, path, Texts(), error);
}

// QSaveFile writes to a temporary file and puts it at path on commit, so a failed run leaves an
// earlier certificate there unchanged.
bool writePdf(const RunRecord& run, const QString& path, const Texts& texts, QString* error)
{
    if (!haveGui(error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setResolution(300);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // Pages keeps its own margin; a page margin here would be added to it.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(texts.pdfTitle.arg(run.serial));
        pdf.setCreator(QStringLiteral("zk73tool"));
        if (!paint(run, &pdf, texts, error)) {
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString writePdfInto(const RunRecord& run, const QString& dir, QString* error)
{
    return writePdfInto(run, dir, Texts(), error);
}

// Returns the path written, or an empty string on failure. The directory must already exist, since
// opening the file does not create it.
QString writePdfInto(const RunRecord& run, const QString& dir, const Texts& texts, QString* error)
{
    const QString path = QDir(dir).filePath(fileName(run));
    return writePdf(run, path, texts, error) ? path : QString();
}

bool print(const RunRecord& run, QPrinter* printer, QString* error)
{
    return paint(run, printer, Texts(), error);
}

// The printer is a paged device like the PDF writer, so paint serves both and takes the page size
// and resolution from the printer's settings.
bool print(const RunRecord& run, QPrinter* printer, const Texts& texts, QString* error)
{
    return paint(run, printer, texts, error);
}

} // namespace Certificate
