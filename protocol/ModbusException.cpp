#include "protocol/ModbusException.h"

namespace ModbusException {

namespace {

    struct Names {
        int code;
        const char* name;
        const char* english;
    };

    constexpr Names Table[] = {
        { IllegalFunction, "非法功能", "illegal function" },
        { IllegalAddress, "非法数据地址", "illegal data address" },
        { IllegalValue, "非法数据值", "illegal data value" },
        { ServerFailure, "从站设备故障", "server device failure" },
        { ServerBusy, "从站设备忙", "server device busy" },
    };

    const Names* lookup(int code)
    {
        for (const Names& n : Table)
            if (n.code == code)
                return &n;
        return nullptr;
    }

} // namespace

QString name(int code)
{
    const Names* n = lookup(code);
    return QString::fromUtf8(n ? n->name : "未知异常");
}

QString englishName(int code)
{
    const Names* n = lookup(code);
    return QString::fromLatin1(n ? n->english : "unknown exception");
}

} // namespace ModbusException
