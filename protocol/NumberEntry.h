#pragma once

#include <QString>
#include <optional>

// Reading numbers typed by the user. A number is optional blanks, an optional sign, digits with
// an optional decimal fraction, and optional blanks ("12", " -0.5 ", "+3"). Anything else
// (empty, letters, exponents, a comma) is not a number.
namespace NumberEntry {

std::optional<double> parse(const QString& text);

// A whole number within [lo, hi]. A fraction is refused rather than rounded, so that what the
// field shows is what the register gets; a fraction of zeros ("12.0") is a whole number.
std::optional<long long> wholeInRange(const QString& text, long long lo, long long hi);

// A number in tenths (the offset field): ten times it, within [lo, hi]. A second decimal that
// is not zero ("1.25") is refused; "1.20" is 1.2.
std::optional<long long> tenthsInRange(const QString& text, long long lo, long long hi);

// The range as the window's warnings and zk73ctl show it: "(0~255)", or for tenths
// "(-3276.8~3276.7)".
QString rangeText(long long lo, long long hi);
QString tenthsRangeText(long long lo, long long hi);

} // namespace NumberEntry
