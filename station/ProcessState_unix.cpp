#include "ProcessState.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

// Signal 0 asks only whether the process exists; EPERM means it does, as another user's.
bool ProcessState::surelyGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }
