#pragma once

#include <termios.h>

// A termios speed constant in bit/s; 0 for one without a rate (B0) or unknown here.
inline int termiosRate(speed_t s)
{
    switch (s) {
    case B50:
        return 50;
    case B75:
        return 75;
    case B110:
        return 110;
    case B134:
        return 134;
    case B150:
        return 150;
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B1800:
        return 1800;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}

// The output rate set on a terminal, in bit/s; 0 when it cannot be read. Rates that have no
// speed constant (43000, 56000) are read too where the system keeps them (Linux).
int terminalRate(int fd);
