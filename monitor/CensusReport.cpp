/*
 * Turns census entries into a JSON array or CSV text, in the order the list gives them. Both
 * writers share the same small formatters, so a model, firmware version or note reads alike in
 * either output. Two flags decide what an entry can show: without lineKnown the baud and framing
 * are null or empty, and without identified the fields read from the module are left out of the
 * JSON and empty in the CSV. Nothing here keeps state between calls.
 */
#include "monitor/CensusReport.h"

#include "protocol/ModuleParams.h"

#include <QJsonObject>

namespace CensusReport {

namespace {

    QString listValue(ModuleParams::Id id, quint16 raw)
    {
        return ModuleParams::valueText(ModuleParams::param(id), raw);
    }

    // Quotes a field that holds a comma, a quote or a line feed and doubles the quotes inside, so
    // a"b,c becomes "a""b,c". Other text passes unchanged.
    QString csvField(QString s)
    {
        if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"'))
            || s.contains(QLatin1Char('\n'))) {
            s.replace(QLatin1String("\""), QLatin1String("\"\""));
            return QLatin1Char('"') + s + QLatin1Char('"');
        }
        return s;
    }

} // namespace

QString hex4(quint16 v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')); }

// The high byte prints in decimal and the low byte as two hex digits, so 0x0A1F gives "10.1f".
QString firmwareText(quint16 v)
{
    return QStringLiteral("%1.%2").arg(v >> 8).arg(v & 0xFF, 2, 16, QLatin1Char('0'));
}

QString ownLine(const CensusEntry& e)
{
    using ModuleParams::Id;
    return QStringLiteral("%1 %2 %3")
        .arg(listValue(Id::Baud, e.ownBaud), listValue(Id::Parity, e.ownParity),
            listValue(Id::StopBits, e.ownStop));
}

QString note(const CensusEntry& e)
{
    // Tested first, so an entry that is also unidentified gets this text and not the next.
    if (e.twoModules())
        return QStringLiteral("probably two modules at this address: ") + e.seen();
    if (!e.identified)
        return QStringLiteral("answered the scan, not the census: ") + e.seen();
    return QString();
}

QJsonArray json(const QList<CensusEntry>& entries)
{
    using ModuleParams::Id;
    QJsonArray a;
    for (const CensusEntry& e : entries) {
        // Null, not 0, marks a line that is not known; the keys stay in the object either way.
        QJsonObject o { { "port", e.port }, { "device", e.device },
            { "baud", e.lineKnown ? QJsonValue(e.line.baud) : QJsonValue() },
            { "framing", e.lineKnown ? QJsonValue(e.line.name()) : QJsonValue() },
            { "address", e.address }, { "two_modules", e.twoModules() } };
        if (e.identified) {
            o.insert("model", hex4(e.model));
            o.insert("firmware", firmwareText(e.firmware));
            o.insert("id", hex4(e.id));
            o.insert("channels", e.channels);
            o.insert("own_line",
                QJsonObject { { "address", e.ownAddress },
                    { "baud", listValue(Id::Baud, e.ownBaud) },
                    { "parity", listValue(Id::Parity, e.ownParity) },
                    { "stop_bits", listValue(Id::StopBits, e.ownStop) } });
        }
        QJsonArray ids;
        for (quint16 i : e.ids)
            ids.append(hex4(i));
        // Written for unidentified entries too, where it shows what the scan and census met.
        o.insert("seen",
            QJsonObject { { "asked", e.asked }, { "damaged", e.damaged },
                { "unanswered", e.silent }, { "exceptions", e.exceptions }, { "ids", ids } });
        if (const QString n = note(e); !n.isEmpty())
            o.insert("note", n);
        a.append(o);
    }
    return a;
}

QString csv(const QList<CensusEntry>& entries)
{
    QString s = QStringLiteral(
        "port,baud,framing,address,model,firmware,id,own_line,channels,two_modules,note\n");
    for (const CensusEntry& e : entries) {
        const bool id = e.identified;
        // The order must match the eleven names in the header line. A value that is missing still
        // adds an empty string, or the columns after it would shift left.
        s += QStringList { csvField(e.port), e.lineKnown ? QString::number(e.line.baud) : QString(),
            e.lineKnown ? e.line.name() : QString(), QString::number(e.address),
            id ? hex4(e.model) : QString(), id ? firmwareText(e.firmware) : QString(),
            id ? hex4(e.id) : QString(), id ? ownLine(e) : QString(),
            id ? QString::number(e.channels) : QString(),
            e.twoModules() ? QStringLiteral("yes") : QStringLiteral("no"), csvField(note(e)) }
                 .join(QLatin1Char(','))
            + QLatin1Char('\n');
    }
    return s;
}

} // namespace CensusReport
