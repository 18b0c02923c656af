// Not including TermiosRate.h: on Linux the kernel's termbits.h, which has the rate in bit/s,
// cannot stand beside <termios.h>.
#ifdef __linux__
#include <asm/termbits.h>
#include <sys/ioctl.h>

int terminalRate(int fd)
{
    struct termios2 tio { };
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return int(tio.c_ospeed);
}
#else
#include "sim/TermiosRate.h"

int terminalRate(int fd)
{
    termios tio {};
    if (tcgetattr(fd, &tio) != 0)
        return 0;
    return termiosRate(cfgetospeed(&tio));
}
#endif
