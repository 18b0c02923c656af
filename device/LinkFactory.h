#pragma once

#include "device/LineFormat.h"

#include <QString>

#include <memory>

class ModbusLink;

// The link for a target: a device path or system name (a serial device), or a network endpoint
// text: tcp:// and rfc2217:// (a serial server), modbus-tcp:// (a gateway).
namespace LinkFactory {

std::unique_ptr<ModbusLink> create(const QString& target, const LineFormat& line);

// The link for a network endpoint. The network links are linked in (zk73device's NetLinks), or,
// for a program that must start without the network stack, loaded the first time one is asked
// for; nullptr when they cannot be loaded.
std::unique_ptr<ModbusLink> createNetwork(const QString& target, const LineFormat& line);

} // namespace LinkFactory
