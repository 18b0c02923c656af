#include "GetTickCount.h"

#include <QElapsedTimer>

namespace {

QElapsedTimer& clock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

quint32 s_offset = 0;

} // namespace

quint32 GetTickCount()
{
    // Truncation to 32 bits is the wrap: callers only ever take unsigned differences.
    return quint32(clock().elapsed()) + s_offset;
}

void setTickCountForTest(quint32 now) { s_offset = now - quint32(clock().elapsed()); }
