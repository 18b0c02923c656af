/*
 * Numbers ports by build()'s rule: pins first, then listed devices in location order.
 */
#include "PortMap.h"

PortMap PortMap::forThisSystem(const QMap<int, QString>& pins, const QList<Entry>& listed)
{
    return build(pins, listed);
}
