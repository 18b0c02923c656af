#pragma once

#include "monitor/ExchangePairer.h"

#include <QJsonObject>
#include <QStringList>

// An exchange in the module's terms, as the main window's monitor explains what it applies:
// "CH3 实时温度 = 23.5 ℃", "CH1 偏移值 写入确认 -12.8", "异常: 非法数据地址". A read names every
// register it returned; a write what it wrote, once the module's echo confirms it.
namespace ExchangeText {

QStringList explain(const ExchangePairer::Exchange& e);
// "read 0x0021 x1", "write 0x0100 = 0x0012", "write 0x0030 x12", "function 0x2b".
QString request(const QByteArray& request);
QString statusName(ExchangePairer::Exchange::Status s); // "answered", "timeout", ...
QString exceptionName(int code);

// One object: time, station, function, status, request and reply (hex), response_ms, explain.
QJsonObject json(const ExchangePairer::Exchange& e, qint64 utcMs);
// A heading line and the frames, then the explanation, indented.
QString text(const ExchangePairer::Exchange& e, qint64 utcMs);

} // namespace ExchangeText
