#pragma once

#include "device/LineFormat.h"

#include <QString>

#include <memory>

class ModbusLink;

// The link for a target: a device path or system name (a serial device), or a network endpoint
// text: tcp:// and rfc2217:// (a serial server), modbus-tcp:// (a gateway).
namespace LinkFactory {

std::unique_ptr<ModbusLink> create(const QString& target, const LineFormat& line);

} // namespace LinkFactory
