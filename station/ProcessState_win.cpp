#include "ProcessState.h"

#include <windows.h>

bool ProcessState::surelyGone(qint64 pid)
{
    HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h)
        // No such process; access denied means it exists.
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    // A process that has ended but whose handle another program holds still opens.
    const bool ended = ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}
