#pragma once

#include "Endpoint.h"
#include "LineDevice.h"

#include <QString>

#include <memory>

class QObject;

// Opens every line: a serial device (through QSerialPort), a serial server in raw mode (tcp://)
// or with COM-port control (rfc2217://). Never null: a line that cannot be opened comes back
// Failed with its error; a network one comes back Opening and never blocks.
namespace LineFactory {

// A device path or a network endpoint (a COM number is the caller's to resolve: its port map).
std::unique_ptr<LineDevice> open(
    const Endpoint& endpoint, const LineSettings& line, QObject* parent = nullptr);

// The two halves of open(), for a program that starts without the network stack (zk73ctl takes
// only the first, and the second in the module it loads for an endpoint).
std::unique_ptr<LineDevice> openDevice(
    const QString& device, const LineSettings& line, QObject* parent = nullptr);
std::unique_ptr<LineDevice> openNetwork(
    const Endpoint& endpoint, const LineSettings& line, QObject* parent = nullptr);

// Whether a device's name alone says it is a pseudo-terminal (none are on Windows); the open
// device may tell more (LineDevice::isPseudoTerminal()).
bool namesPseudoTerminal(const QString& device);

} // namespace LineFactory
