#pragma once

#include <QString>

// The latency timer of a USB serial adapter in milliseconds: it holds received bytes back up to
// that long, so a wait for a reply must allow for it. 0 where the device has none or the system
// does not tell.
namespace AdapterLatency {

int ms(const QString& device);

} // namespace AdapterLatency
