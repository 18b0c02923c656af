#pragma once

#include "protocol/FrameExplainer.h"
#include "protocol/ModuleParams.h"
#include "protocol/ParamCommands.h"

#include <QString>

// The window's words for what protocol/ says in values and codes: exception names, the monitor
// pane's explanation lines, the parameter buttons' refusals, the typed-number warnings, and the
// parameters' titles and list entries. Written in Chinese, in the language of the translation
// installed.
namespace ProtocolWords {

// "非法数据地址"; "未知异常" for a code without a name of its own.
QString exceptionName(int code);
// The monitor entry for an exception reply: "异常响应: 异常码 02 非法数据地址".
QString exceptionEntry(quint8 code);

// The monitor pane's line for an applied reply, "  CH3 实时温度 = 23.5 ℃"; empty for
// Kind::None.
QString explanationLine(const FrameExplainer::Explanation& e);

// What a field shows for a broken sensor: "错误".
QString brokenSensor();

// The message for a button that sent nothing: "请先选择通道", "请输入有效数值\r\n(0~255, 步长1)".
QString refusal(const ParamCommands::Refusal& why);
// The warning for a number that cannot be sent as typed: "请输入有效数值" CR LF range.
QString invalidNumber(const QString& range);
// The same warning naming the step as well: "(0~255, 步长1)", and for tenths
// "(-3276.8~3276.7, 步长0.1)".
QString wholeWarning(long long lo, long long hi);
QString tenthsWarning(long long lo, long long hi);

// A parameter's column title in the module view ("实时温度(℃)"), and its name in the
// explanation lines ("实时温度").
QString title(ModuleParams::Id id);
QString explainedName(ModuleParams::Id id);

// A list item as the window's list shows it ("开启", "不支持", "PT100").
QString itemText(const ModuleParams::Item& item);

} // namespace ProtocolWords
