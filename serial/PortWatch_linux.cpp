#include "PortWatch.h"

#include <sys/stat.h>

bool PortWatch::listMayHaveChanged()
{
    bool changed = !m_systemLister || !m_listedOnce;
    // Every serial device the system lists has its node in /dev; adding or removing one changes
    // the directory's modification time (nanoseconds on devtmpfs). Read before the list is
    // asked for, so that a node made meanwhile shows at the next look.
    struct stat st { };
    const qint64 stamp = ::stat("/dev", &st) == 0
        ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
        : -1;
    changed = changed || stamp < 0 || stamp != m_devStamp;
    m_devStamp = stamp;
    return changed;
}
