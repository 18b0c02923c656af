#include "protocol/NumberEntry.h"

#include "protocol/FrameCodec.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cmath>

namespace NumberEntry {

std::optional<double> parse(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^ *[+-]?[0-9]+(\\.[0-9]+)? *$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

static std::optional<long long> roundedInRange(double value, long long lo, long long hi)
{
    const double r = std::nearbyint(value);
    // Compare as doubles first so that a huge value never reaches the integer conversion.
    if (!(r >= double(lo) && r <= double(hi)))
        return std::nullopt;
    return static_cast<long long>(r);
}

std::optional<long long> wholeInRange(const QString& text, long long lo, long long hi)
{
    const auto value = parse(text);
    if (!value)
        return std::nullopt;
    return roundedInRange(*value, lo, hi);
}

std::optional<long long> tenthsInRange(const QString& text, long long lo, long long hi)
{
    const auto value = parse(text);
    if (!value)
        return std::nullopt;
    return roundedInRange(*value * 10.0, lo, hi);
}

QString rangeText(long long lo, long long hi) { return QStringLiteral("(%1~%2)").arg(lo).arg(hi); }

QString tenthsRangeText(long long lo, long long hi)
{
    return QStringLiteral("(%1~%2)").arg(tenthsText(int(lo)), tenthsText(int(hi)));
}

QString invalidMessage(const QString& range)
{
    return QCoreApplication::translate("NumberEntry", "请输入有效数值\r\n") + range;
}

} // namespace NumberEntry
