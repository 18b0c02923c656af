#include "PortWatch.h"

// No cheap sign of a change here: the system's list is asked for at every look.
bool PortWatch::listMayHaveChanged() { return true; }
