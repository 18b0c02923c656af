#pragma once

#include <QString>

// The latency timer of a USB serial adapter in milliseconds: it holds received bytes back up to
// that long, so a wait for a reply must allow for it. 0 where the device has none or the system
// does not tell.
namespace AdapterLatency {

int ms(const QString& device);

// Whether the device hands received bytes on as they come (a serial driver's own port, or a USB
// adapter whose timer is at 1 ms) rather than in bursts; false where the system does not tell
// (a pseudo-terminal, whose far end may hand a reply over whole).
bool passesBytesAsTheyCome(const QString& device);

} // namespace AdapterLatency
