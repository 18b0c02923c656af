/*
 * Turns a Modbus exception code into a name, either through Qt's translator or in fixed English.
 * Both public functions search one table by code, and a code without a row gives a generic text
 * instead of an empty string.
 */
#include "protocol/ModbusException.h"

#include <QCoreApplication>

namespace ModbusException {

namespace {

    struct Names {
        int code;
        const char* name;
        const char* english;
    };

    constexpr Names Table[] = {
        { IllegalFunction, QT_TRANSLATE_NOOP("ModbusException", "非法功能"), "illegal function" },
        { IllegalAddress, QT_TRANSLATE_NOOP("ModbusException", "非法数据地址"),
            "illegal data address" },
        { IllegalValue, QT_TRANSLATE_NOOP("ModbusException", "非法数据值"), "illegal data value" },
        { ServerFailure, QT_TRANSLATE_NOOP("ModbusException", "从站设备故障"),
            "server device failure" },
        { ServerBusy, QT_TRANSLATE_NOOP("ModbusException", "从站设备忙"), "server device busy" },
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
    // Translated at each call; the context must match the one marked in the table, or the Chinese
    // source text comes back as it is.
    return QCoreApplication::translate(
        "ModbusException", n ? n->name : QT_TRANSLATE_NOOP("ModbusException", "未知异常"));
}

QString englishName(int code)
{
    const Names* n = lookup(code);
    return QString::fromLatin1(n ? n->english : "unknown exception");
}

} // namespace ModbusException
