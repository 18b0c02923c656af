#pragma once

#include <QString>
#include <optional>

// Reading numbers typed by the user. A number is optional blanks, an optional sign, digits with
// an optional decimal fraction, and optional blanks ("12", " -0.5 ", "+3"). Anything else
// (empty, letters, exponents, a comma) is not a number.
namespace NumberEntry {

std::optional<double> parse(const QString& text);

// A number rounded half to even to a whole number, accepted only within [lo, hi].
std::optional<long long> wholeInRange(const QString& text, long long lo, long long hi);

// A number times ten, rounded half to even, accepted only within [lo, hi] (the offset field).
std::optional<long long> tenthsInRange(const QString& text, long long lo, long long hi);

// The range as the warning shows it: "(0~255)", or for tenths "(-3276.8~3276.7)".
QString rangeText(long long lo, long long hi);
QString tenthsRangeText(long long lo, long long hi);

// The warning shown when a number cannot be sent as typed: "请输入有效数值" CR LF range.
QString invalidMessage(const QString& range);

} // namespace NumberEntry
