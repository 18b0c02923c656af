#pragma once

#include <QtGlobal>

namespace ProcessState {

// Whether no process of this id runs on this machine now, for certain: false when it runs, or
// when the system will not say.
bool surelyGone(qint64 pid);

} // namespace ProcessState
