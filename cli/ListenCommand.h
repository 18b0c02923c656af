#pragma once

#include <QStringList>

// zk73ctl listen: a passive monitor of a bus that another master drives. It opens the line to
// receive only and never writes to it; it prints each request with its reply (or its time-out)
// as it happens, optionally as pcap, and the counts per station at the end (SIGINT, SIGTERM,
// --duration, or the line lost).
namespace ListenCommand {

enum Exit { Done = 0, Usage = 1, PortFailed = 2 };

bool wanted(int argc, char* argv[]);
int main(int argc, char* argv[]);
QString usageText();

} // namespace ListenCommand
