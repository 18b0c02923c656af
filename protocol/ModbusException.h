#pragma once

#include <QtGlobal>

// Modbus exception codes. Their names are the window's (ui/ProtocolWords) and zk73ctl's own; a
// code without a name of its own reads there as an unknown exception.
namespace ModbusException {

enum Code : quint8 {
    IllegalFunction = 0x01,
    IllegalAddress = 0x02,
    IllegalValue = 0x03,
    ServerFailure = 0x04,
    ServerBusy = 0x06,
    // Answered by a gateway in front of the module, not by the module.
    GatewayPathUnavailable = 0x0A,
    GatewayTargetFailed = 0x0B,
};

// The codes with a name of their own, in code order.
constexpr Code NamedCodes[] = { IllegalFunction, IllegalAddress, IllegalValue, ServerFailure,
    ServerBusy, GatewayPathUnavailable, GatewayTargetFailed };

constexpr bool isNamed(int code)
{
    for (const Code c : NamedCodes)
        if (c == code)
            return true;
    return false;
}

} // namespace ModbusException
