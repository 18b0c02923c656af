#include "DeviceLock.h"

// Windows opens a serial port exclusively by itself: a second opener, under any name, is
// refused by the system, so there is nothing to lock here and no record to leave.

DeviceLock::Result DeviceLock::take(const QString& device)
{
    Q_UNUSED(device)
    release();
    m_holder = {};
    return NotTaken;
}

void DeviceLock::holdExclusive() { }

void DeviceLock::release() { }
