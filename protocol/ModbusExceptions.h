#pragma once

#include <QtGlobal>

// The Modbus exception codes and their names, in the window's language and in zk73ctl's.
// Codes 1..HighestCode are exceptions a slave may send; above it a reply is damaged.
namespace ModbusExceptions {

constexpr int HighestCode = 0x0B;

struct Name {
    int code;
    const char* chinese;
    const char* english;
};

constexpr Name Names[] = {
    { 0x01, "非法功能", "illegal function" },
    { 0x02, "非法数据地址", "illegal data address" },
    { 0x03, "非法数据值", "illegal data value" },
    { 0x04, "从站设备故障", "server device failure" },
    { 0x06, "从站设备忙", "server device busy" },
};

constexpr Name Unknown = { 0, "未知异常", "unknown exception" };

constexpr const Name& name(int code)
{
    for (const Name& n : Names)
        if (n.code == code)
            return n;
    return Unknown;
}

} // namespace ModbusExceptions
