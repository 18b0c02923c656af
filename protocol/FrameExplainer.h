#pragma once

#include "protocol/ModuleParams.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What a reply the main window has applied told, read by the same reply rules that fill the
// fields, as values: the monitor pane words it (ui/ProtocolWords) as
//   "  CH3 实时温度 = 23.5 ℃"      a reading, under the code of its button
//   "  CH1 偏移值 写入确认 -12.8"   the module's echo of a write
//   "  异常: 非法数据地址"          an exception reply, under any code
namespace FrameExplainer {

struct Explanation {
    enum class Kind : quint8 {
        None, // a reply that the window takes up without using it (a read's answer while a
              // write is pending), or one too short to be a reply
        Reading, // the parameter's value
        Confirmed, // a write's echo, or the reset's acknowledgement
        NotConfirmed, // the reset's reply without its guard
        Exception,
        TooShort, // the reply lacks its value's bytes
    };
    enum class Value : quint8 {
        None,
        Number, // number, as the parameter's field shows it
        Broken, // the broken-sensor code
        Item, // item: a position in ModuleParams::items(param)
        Unknown, // a list value without an item: its low byte, unknownCode
    };

    Kind kind = Kind::None;
    // What it is about: a parameter, or (an echo of a register that no parameter owns) reg.
    std::optional<ModuleParams::Id> param;
    quint16 reg = 0;
    // The channels named, 0-based: none (-1), one (last == first) or a block.
    int firstChannel = -1;
    int lastChannel = -1;
    Value value = Value::None;
    QString number;
    bool degrees = false; // a temperature's number, shown with its unit
    int item = -1;
    quint8 unknownCode = 0;
    int exceptionCode = -1; // Exception: -1 when the reply is too short to hold it
};

// pendingCode: PendingCmd as the reply was applied. request: the last frame sent, which names the
// channel of a channel read. reply: the reply, its CRC checked.
Explanation explain(int pendingCode, const QByteArray& request, const QByteArray& reply);

} // namespace FrameExplainer
