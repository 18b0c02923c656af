/*
 * Words a refusal for the user, naming the holder only when its process and device name are known.
 */
#include "DeviceLock.h"

QString DeviceLock::inUseText(const Holder& holder)
{
    if (!holder.isKnown())
        return QStringLiteral("in use by another program");
    return QStringLiteral("in use as %1 by %2 (process %3)")
        .arg(holder.name, holder.program.isEmpty() ? QStringLiteral("a program") : holder.program)
        .arg(holder.pid);
}
