/*
 * Turns the codes, ids and limits of the protocol layer into the text the window shows.
 * explanationLine() joins what subject() and valueText() return, and these draw on the name, item
 * and sensor texts defined further down; the number warnings pass a range through withStep() and
 * then invalidNumber(). Nothing is kept between calls. The context and the source string given to
 * translate() together form the lookup key, so changing either here alone makes the lookup miss
 * and the Chinese source text appear instead.
 */
#include "ProtocolWords.h"

#include "protocol/FrameCodec.h"
#include "protocol/ModbusException.h"
#include "protocol/NumberEntry.h"

#include <QCoreApplication>

namespace ProtocolWords {

namespace {

    using ModuleParams::Id;
    using Explanation = FrameExplainer::Explanation;

    QString unknownValue(quint8 code)
    {
        return QCoreApplication::translate("FrameExplainer", "未知 (0x%1)").arg(HexPair(code));
    }

    // The parameter, or the register no parameter owns, with the channels named.
    QString subject(const Explanation& e)
    {
        if (!e.param)
            return QStringLiteral("0x%1").arg(e.reg, 4, 16, QLatin1Char('0')).toUpper();
        const QString name = explainedName(*e.param);
        // A negative first channel means that no channel is named, so the parameter's name stands
        // alone.
        if (e.firstChannel < 0)
            return name;
        // Channels count from 0 in the explanation and from 1 on screen: first 2 and last 4 give
        // "CH3~CH5 ", while first 2 and last 2 fall through to "CH3 ".
        if (e.lastChannel > e.firstChannel)
            return QStringLiteral("CH%1~CH%2 ").arg(e.firstChannel + 1).arg(e.lastChannel + 1)
                + name;
        return QStringLiteral("CH%1 ").arg(e.firstChannel + 1) + name;
    }

    // An empty result means there is no value to show; explanationLine() relies on this to choose
    // its wording for a confirmed write.
    QString valueText(const Explanation& e)
    {
        switch (e.value) {
        case Explanation::Value::None:
            return QString();
        case Explanation::Value::Number:
            // The number arrives as finished text, so only the unit is added here.
            return e.degrees
                ? e.number + QLatin1Char(' ') + QCoreApplication::translate("FrameExplainer", "℃")
                : e.number;
        case Explanation::Value::Broken:
            return brokenSensor();
        case Explanation::Value::Item: {
            if (!e.param)
                return QString();
            const QList<ModuleParams::Item>& items
                = ModuleParams::items(ModuleParams::param(*e.param));
            // The index is checked against this parameter's own list first: an item outside it
            // gives an empty text instead of a read past the end.
            return e.item >= 0 && e.item < items.size() ? itemText(items.at(e.item)) : QString();
        }
        case Explanation::Value::Unknown:
            return unknownValue(e.unknownCode);
        }
        return QString();
    }

    // The last character of range is cut off unchecked, so range has to end in its closing
    // bracket: "(0~255)" with step "1" loses the bracket and becomes "(0~255, 步长1)".
    QString withStep(const QString& range, const QString& step)
    {
        // "(lo~hi)" becomes "(lo~hi, 步长step)".
        return range.left(range.size() - 1)
            + QCoreApplication::translate("NumberEntry", ", 步长%1)").arg(step);
    }

} // namespace

QString exceptionName(int code)
{
    switch (code) {
    case ModbusException::IllegalFunction:
        return QCoreApplication::translate("ModbusException", "非法功能");
    case ModbusException::IllegalAddress:
        return QCoreApplication::translate("ModbusException", "非法数据地址");
    case ModbusException::IllegalValue:
        return QCoreApplication::translate("ModbusException", "非法数据值");
    case ModbusException::ServerFailure:
        return QCoreApplication::translate("ModbusException", "从站设备故障");
    case ModbusException::ServerBusy:
        return QCoreApplication::translate("ModbusException", "从站设备忙");
    case ModbusException::GatewayPathUnavailable:
        return QCoreApplication::translate("ModbusException", "网关路径不可用");
    case ModbusException::GatewayTargetFailed:
        return QCoreApplication::translate("ModbusException", "网关目标设备响应失败");
    }
    return QCoreApplication::translate("ModbusException", "未知异常");
}

QString exceptionEntry(quint8 code)
{
    return QCoreApplication::translate("ParamCommands", "异常响应: 异常码 ") + HexPair(code)
        + QLatin1Char(' ') + exceptionName(code);
}

QString explanationLine(const Explanation& e)
{
    const QString indent = QStringLiteral("  ");
    switch (e.kind) {
    case Explanation::Kind::None:
        return QString();
    case Explanation::Kind::Reading:
        return indent + subject(e) + QStringLiteral(" = ") + valueText(e);
    case Explanation::Kind::Confirmed: {
        // Fetched before the sentence is chosen, because an empty value needs the one without a
        // second placeholder. The longer sentence fills both places in a single arg() call, so a
        // "%2" inside the subject would not be taken for the value's place.
        const QString value = valueText(e);
        return indent
            + (value.isEmpty()
                    ? QCoreApplication::translate("FrameExplainer", "%1 写入确认").arg(subject(e))
                    : QCoreApplication::translate("FrameExplainer", "%1 写入确认 %2")
                          .arg(subject(e), value));
    }
    case Explanation::Kind::NotConfirmed:
        return indent + QCoreApplication::translate("FrameExplainer", "%1 未确认").arg(subject(e));
    case Explanation::Kind::Exception: {
        // With a negative code the name stays empty, and trimmed() takes off the space left after
        // the colon. The indent is added outside the trimmed part and so survives.
        const QString name = e.exceptionCode >= 0 ? exceptionName(e.exceptionCode) : QString();
        return indent
            + QCoreApplication::translate("FrameExplainer", "异常: %1").arg(name).trimmed();
    }
    case Explanation::Kind::TooShort:
        return indent + QCoreApplication::translate("FrameExplainer", "应答不完整");
    }
    // Reached only by a kind that has no case above. Leaving out a default lets compilers that
    // check enum switches point out a new kind.
    return QString();
}

QString brokenSensor() { return QCoreApplication::translate("ParamCommands", "错误"); }

QString refusal(const ParamCommands::Refusal& why)
{
    switch (why.reason) {
    case ParamCommands::Refusal::NoChannel:
        return QCoreApplication::translate("ParamCommands", "请先选择通道");
    case ParamCommands::Refusal::NoType:
        // The CR LF is part of the lookup key as well as of the message, so a translation has to
        // be filed under the text with it.
        return QCoreApplication::translate("ParamCommands", "请先选择类型\r\n");
    case ParamCommands::Refusal::NoEntry:
        return QCoreApplication::translate("ParamCommands", "请先选择\r\n");
    case ParamCommands::Refusal::BadNumber:
        // The only reason that uses the bounds. They are passed on as they are; tenths merely
        // selects which function formats them.
        return why.tenths ? tenthsWarning(why.lo, why.hi) : wholeWarning(why.lo, why.hi);
    }
    return QString();
}

QString invalidNumber(const QString& range)
{
    return QCoreApplication::translate("NumberEntry", "请输入有效数值\r\n") + range;
}

QString wholeWarning(long long lo, long long hi)
{
    return invalidNumber(withStep(NumberEntry::rangeText(lo, hi), QStringLiteral("1")));
}

QString tenthsWarning(long long lo, long long hi)
{
    return invalidNumber(withStep(NumberEntry::tenthsRangeText(lo, hi), QStringLiteral("0.1")));
}

QString title(Id id)
{
    const ModuleParams::Param& p = ModuleParams::param(id);
    // A command has no column: its zk73ctl name stands.
    return p.title ? QCoreApplication::translate("ModuleTableModel", p.title)
                   : QString::fromLatin1(p.name);
}

QString explainedName(Id id)
{
    return QCoreApplication::translate("FrameExplainer", ModuleParams::param(id).explained);
}

QString itemText(const ModuleParams::Item& item)
{
    // A Name item brings its own text, shown untranslated. The other words are looked up on each
    // call and so follow the translation installed at that moment.
    switch (item.word) {
    case ModuleParams::ItemWord::Name:
        return item.name;
    case ModuleParams::ItemWord::Off:
        return QCoreApplication::translate("ModuleParams", "关闭");
    case ModuleParams::ItemWord::On:
        return QCoreApplication::translate("ModuleParams", "开启");
    case ModuleParams::ItemWord::Unsupported:
        return QCoreApplication::translate("ModuleParams", "不支持");
    }
    return item.name;
}

} // namespace ProtocolWords
