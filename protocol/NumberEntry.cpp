#include "protocol/NumberEntry.h"

#include "protocol/FrameCodec.h"

#include <QRegularExpression>
#include <cmath>

namespace NumberEntry {

namespace {

    const QRegularExpression& numberPattern()
    {
        static const QRegularExpression pattern(
            QStringLiteral("^ *[+-]?[0-9]+(?:\\.([0-9]+))? *$"));
        return pattern;
    }

    // The number as a whole count of 10^-decimals, when it has no non-zero digit beyond that.
    // Judged on the digits as typed: 1.29 in binary is not quite 1.29, and rounding it to tenths
    // is exactly the loss this refuses.
    std::optional<long long> scaledInRange(
        const QString& text, int decimals, long long lo, long long hi)
    {
        const QRegularExpressionMatch m = numberPattern().match(text);
        if (!m.hasMatch())
            return std::nullopt;
        const QString fraction = m.captured(1);
        for (qsizetype i = decimals; i < fraction.size(); ++i)
            if (fraction.at(i) != QLatin1Char('0'))
                return std::nullopt;
        const auto value = parse(text);
        if (!value)
            return std::nullopt;
        // Exact up to the binary error of the decimal digits, which the nearest whole count
        // removes.
        const double r = std::nearbyint(*value * std::pow(10.0, decimals));
        // Compare as doubles first so that a huge value never reaches the integer conversion.
        if (!(r >= double(lo) && r <= double(hi)))
            return std::nullopt;
        return static_cast<long long>(r);
    }

} // namespace

std::optional<double> parse(const QString& text)
{
    if (!numberPattern().match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> wholeInRange(const QString& text, long long lo, long long hi)
{
    return scaledInRange(text, 0, lo, hi);
}

std::optional<long long> tenthsInRange(const QString& text, long long lo, long long hi)
{
    return scaledInRange(text, 1, lo, hi);
}

QString rangeText(long long lo, long long hi) { return QStringLiteral("(%1~%2)").arg(lo).arg(hi); }

QString tenthsRangeText(long long lo, long long hi)
{
    return QStringLiteral("(%1~%2)").arg(tenthsText(int(lo)), tenthsText(int(hi)));
}

} // namespace NumberEntry
