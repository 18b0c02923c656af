#pragma once

#include <QtGlobal>

// A 32-bit millisecond tick count from a monotonic clock. It wraps after about 49.7 days, so
// elapsed time is always the unsigned difference of two counts.
quint32 GetTickCount();

// Tests: shift the count so that it now reads `now` (to start near the wrap).
void setTickCountForTest(quint32 now);
