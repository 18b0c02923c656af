#pragma once

#include <QString>
#include <QtGlobal>

// Modbus exception codes and their names: the window's (Chinese, as its monitor pane shows them)
// and zk73ctl's (English). Codes without a name of their own read as an unknown exception.
namespace ModbusException {

enum Code : quint8 {
    IllegalFunction = 0x01,
    IllegalAddress = 0x02,
    IllegalValue = 0x03,
    ServerFailure = 0x04,
    ServerBusy = 0x06,
};

QString name(int code); // "非法数据地址"
QString englishName(int code); // "illegal data address"

} // namespace ModbusException
