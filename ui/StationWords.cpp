/*
 * Turns the station library's keys, verdicts and coded messages into text in the language the
 * application uses at the moment of the call. Fixed keys go through constant tables, verdicts and
 * messages through switches. A message may carry other messages, so its text is built by
 * recursion, and a step record ends up in the same code when its coded message can be read.
 * Nothing is kept between calls except the tables. The Chinese source text is also the translation
 * key, so changing one character of it detaches its existing translations until the catalogues are
 * updated.
 */
#include "StationWords.h"

#include <QCoreApplication>
#include <QHash>

using namespace Station;

// The texts keep the nest panel's translation context, where they were first shown.

QString StationWords::stepTitle(const QString& step)
{
    // Built once, on the first call, and it holds only untranslated source texts:
    // QT_TRANSLATE_NOOP marks a string for extraction and returns it unchanged. Storing translated
    // strings here would freeze the language of the first call. The context in each entry must
    // equal the one passed to translate() below, or the lookup finds nothing.
    static const QHash<QString, const char*> titles {
        { QStringLiteral("wait"), QT_TRANSLATE_NOOP("NestPanel", "等待模块") },
        { QStringLiteral("identify"), QT_TRANSLATE_NOOP("NestPanel", "识别模块") },
        { QStringLiteral("serial"), QT_TRANSLATE_NOOP("NestPanel", "序列号") },
        { QStringLiteral("backup"), QT_TRANSLATE_NOOP("NestPanel", "备份原配置") },
        { QStringLiteral("apply"), QT_TRANSLATE_NOOP("NestPanel", "写入配置") },
        { QStringLiteral("verify"), QT_TRANSLATE_NOOP("NestPanel", "回读比较") },
        { QStringLiteral("readings"), QT_TRANSLATE_NOOP("NestPanel", "读数检查") },
        { QStringLiteral("trim"), QT_TRANSLATE_NOOP("NestPanel", "偏移校准") },
        { QStringLiteral("line"), QT_TRANSLATE_NOOP("NestPanel", "站地址与通讯参数") },
        { QStringLiteral("verdict"), QT_TRANSLATE_NOOP("NestPanel", "结论") },
        { QStringLiteral("certificate"), QT_TRANSLATE_NOOP("NestPanel", "证书") },
        { QStringLiteral("restore"), QT_TRANSLATE_NOOP("NestPanel", "恢复原配置") },
        { QStringLiteral("record"), QT_TRANSLATE_NOOP("NestPanel", "记录") },
    };
    // constFind looks the key up once for both the test and the value, and adds no entry for an
    // unknown key.
    const auto it = titles.constFind(step);
    // A key without an entry is shown as it is: "verify" gives 回读比较, while a step added elsewhere
    // but not here appears under its raw key.
    return it == titles.constEnd() ? step : QCoreApplication::translate("NestPanel", it.value());
}

// Works like stepTitle: a marked source text is found by name and translated on each call, and a
// name without an entry is returned unchanged.
QString StationWords::measurementTitle(const QString& name)
{
    static const QHash<QString, const char*> titles {
        { QStringLiteral("temperature"), QT_TRANSLATE_NOOP("NestPanel", "温度") },
        { QStringLiteral("broken"), QT_TRANSLATE_NOOP("NestPanel", "断线检查") },
        { QStringLiteral("reference"), QT_TRANSLATE_NOOP("NestPanel", "参考值") },
        { QStringLiteral("offset_as_found"), QT_TRANSLATE_NOOP("NestPanel", "原偏移值") },
        { QStringLiteral("mean_as_found"), QT_TRANSLATE_NOOP("NestPanel", "校准前平均值") },
        { QStringLiteral("offset_as_left"), QT_TRANSLATE_NOOP("NestPanel", "新偏移值") },
        { QStringLiteral("mean_as_left"), QT_TRANSLATE_NOOP("NestPanel", "校准后平均值") },
    };
    const auto it = titles.constFind(name);
    return it == titles.constEnd() ? name : QCoreApplication::translate("NestPanel", it.value());
}

// Each finished verdict returns from its own case; what is left falls through to the text for a
// unit still in progress.
QString StationWords::verdictTitle(Verdict v)
{
    // There is no default, so a compiler that checks enum switches can point out a verdict added
    // without a text.
    switch (v) {
    case Verdict::Pass:
        return QCoreApplication::translate("NestPanel", "合格");
    case Verdict::Fail:
        return QCoreApplication::translate("NestPanel", "不合格");
    case Verdict::Error:
        return QCoreApplication::translate("NestPanel", "错误");
    case Verdict::Aborted:
        return QCoreApplication::translate("NestPanel", "已停止");
    case Verdict::Interrupted:
        return QCoreApplication::translate("NestPanel", "未完成");
    case Verdict::Skipped:
        return QCoreApplication::translate("NestPanel", "跳过");
    // Leaves the switch for the shared return at the end, which also gives the function a result
    // for a value that matches no case.
    case Verdict::Running:
        break;
    }
    return QCoreApplication::translate("NestPanel", "进行中");
}

// Works in two stages: the switch picks a translated template, then the end of the function fills
// it. %1 and up stand for the message's arguments, counted from args[0], and %0 for the words of
// its nested items. Example: ReadAt with argument "40", holding a ResultException with argument
// "2", gives 读寄存器 40: 异常回复 2.
QString StationWords::words(const Message& m)
{
    QString w;
    // A new code needs a case here, since w stays empty without one.
    switch (m.code) {
    // The argument is the finished text. It is returned without translation or filling, so a
    // percent sign in it stays as it is, and nested items are not shown.
    case Message::Plain:
        return m.args.value(0);
    // These have no words of their own, so the template is just the place for the nested items and
    // needs no translation.
    case Message::Joined:
    case Message::Clashes:
        w = QStringLiteral("%0");
        break;
    case Message::ResultReply:
        w = QCoreApplication::translate("NestPanel", "有回复");
        break;
    case Message::ResultException:
        w = QCoreApplication::translate("NestPanel", "异常回复 %1");
        break;
    case Message::ResultBadReply:
        w = QCoreApplication::translate("NestPanel", "回复错误 (%1)");
        break;
    case Message::ResultNoReply:
        w = QCoreApplication::translate("NestPanel", "无回复");
        break;
    case Message::ResultLineLost:
        w = QCoreApplication::translate("NestPanel", "通讯中断 (%1)");
        break;
    case Message::StoppedByOperator:
        w = QCoreApplication::translate("NestPanel", "操作员已停止");
        break;
    case Message::LineLost:
        w = QCoreApplication::translate("NestPanel", "通讯中断: %1");
        break;
    case Message::RecordStore:
        w = QCoreApplication::translate("NestPanel", "记录库: %1");
        break;
    case Message::CannotOpen:
        w = QCoreApplication::translate("NestPanel", "无法打开: %1");
        break;
    // The two arguments are lists of writes, and either may be empty; the loop after the switch
    // puts a word in place of an empty one.
    case Message::WithWrites:
        w = QCoreApplication::translate("NestPanel", "%0; 已确认: %1; 未确认: %2");
        break;
    case Message::ArrivedAt:
        w = QCoreApplication::translate("NestPanel", "站地址 %1, %2 %3");
        break;
    case Message::UnitAnswers:
        w = QCoreApplication::translate("NestPanel", "模块在站地址 %1 应答, %2 %3");
        break;
    case Message::Identification:
        w = QCoreApplication::translate("NestPanel", "识别: %0");
        break;
    case Message::Identifier:
        w = QCoreApplication::translate("NestPanel", "随机识别码: %0");
        break;
    case Message::Identified:
        w = QCoreApplication::translate("NestPanel", "型号 %1, 固件 %2, 随机识别码 %3");
        break;
    // Takes the same first three arguments as Identified, in the same order, and adds the recipe's
    // model as the fourth.
    case Message::WrongModel:
        w = QCoreApplication::translate(
            "NestPanel", "型号 %1, 固件 %2, 随机识别码 %3: 配方的型号是 %4");
        break;
    case Message::SerialEmpty:
        w = QCoreApplication::translate("NestPanel", "序列号为空; 请重新扫描");
        break;
    case Message::SerialTooLong:
        w = QCoreApplication::translate("NestPanel", "序列号有 %1 个字符, 超过 %2; 请重新扫描");
        break;
    case Message::SerialControl:
        w = QCoreApplication::translate("NestPanel", "序列号含控制字符, 扫描有误; 请重新扫描");
        break;
    case Message::SerialClash:
        w = QCoreApplication::translate("NestPanel", "序列号 %1 属于随机识别码 %2 (记录 %3)");
        break;
    // The argument order is the reverse of SerialClash: here the identifier comes first and the
    // serial second, with the record third in both.
    case Message::IdentifierClash:
        w = QCoreApplication::translate("NestPanel", "随机识别码 %1 的序列号曾是 %2 (记录 %3)");
        break;
    // This and Mislabelled wrap the same kind of nested reason; only the outcome in front of it
    // differs.
    case Message::MislabelConfirmed:
        w = QCoreApplication::translate("NestPanel", "操作员已确认: %0");
        break;
    case Message::Mislabelled:
        w = QCoreApplication::translate("NestPanel", "标签不符: %0");
        break;
    case Message::NoRecordBegun:
        w = QCoreApplication::translate("NestPanel", "无法开始记录");
        break;
    case Message::SerialAttempt:
        w = QCoreApplication::translate("NestPanel", "序列号 %1, 第 %2 次");
        break;
    case Message::SerialRetest:
        w = QCoreApplication::translate("NestPanel", "序列号 %1, 第 %2 次, 复测记录 %3");
        break;
    case Message::ReadAt:
        w = QCoreApplication::translate("NestPanel", "读寄存器 %1: %0");
        break;
    case Message::ConfigKept:
        w = QCoreApplication::translate("NestPanel", "已备份原配置");
        break;
    case Message::WritesConfirmed:
        w = QCoreApplication::translate("NestPanel", "%1 次写入已确认");
        break;
    case Message::WriteFailed:
        w = QCoreApplication::translate("NestPanel", "%1: %0");
        break;
    case Message::ReadBackAt:
        w = QCoreApplication::translate("NestPanel", "回读寄存器 %1: %0");
        break;
    case Message::DiffersModule:
        w = QCoreApplication::translate("NestPanel", "%1 写入 %2, 读回 %3");
        break;
    // The channel takes the second place, so the written and read values are %3 and %4 here, but
    // %2 and %3 in DiffersModule.
    case Message::DiffersChannel:
        w = QCoreApplication::translate("NestPanel", "%1 通道%2 写入 %3, 读回 %4");
        break;
    case Message::ReadBackAsWritten:
        w = QCoreApplication::translate("NestPanel", "读回与写入一致");
        break;
    case Message::NoChecks:
        w = QCoreApplication::translate("NestPanel", "无读数检查");
        break;
    case Message::Temperatures:
        w = QCoreApplication::translate("NestPanel", "温度: %0");
        break;
    case Message::ExpectedOpen:
        w = QCoreApplication::translate("NestPanel", "通道%1 读数 %2 °C, 应为断线");
        break;
    case Message::BrokenSensor:
        w = QCoreApplication::translate("NestPanel", "通道%1 断线");
        break;
    // Arguments are channel, reading, lower and upper limit: "3", "25.7", "20.0", "25.0" give 通道3
    // 25.7 °C 超出 20.0..25.0.
    case Message::Outside:
        w = QCoreApplication::translate("NestPanel", "通道%1 %2 °C 超出 %3..%4");
        break;
    // Arguments are strings, so the count is compared as text. "one" is a disambiguation: it
    // separates two catalogue entries that share the same source text.
    case Message::WithinLimits:
        // Chinese has one form; the English of a count of one has its own entry.
        w = m.args.value(0) == QLatin1String("1")
            ? QCoreApplication::translate("NestPanel", "%1 个通道在限值内", "one")
            : QCoreApplication::translate("NestPanel", "%1 个通道在限值内");
        break;
    case Message::TrimOffset:
        w = QCoreApplication::translate("NestPanel", "通道%1 偏移值: %0");
        break;
    case Message::TrimReading:
        w = QCoreApplication::translate("NestPanel", "通道%1 读数: %0");
        break;
    case Message::TrimBroken:
        w = QCoreApplication::translate("NestPanel", "通道%1 断线, 无法校准");
        break;
    case Message::NoTrim:
        w = QCoreApplication::translate("NestPanel", "无偏移校准");
        break;
    case Message::Trimmed:
        w = m.args.value(0) == QLatin1String("1")
            ? QCoreApplication::translate("NestPanel", "%1 个通道已校准", "one")
            : QCoreApplication::translate("NestPanel", "%1 个通道已校准");
        break;
    case Message::TrimBeyond:
        w = QCoreApplication::translate("NestPanel", "通道%1 需要偏移 %2 °C, 超出模块范围");
        break;
    case Message::OffsetWrite:
        w = QCoreApplication::translate("NestPanel", "通道%1 写偏移值: %0");
        break;
    case Message::OffsetReadBack:
        w = QCoreApplication::translate("NestPanel", "通道%1 回读偏移值: %0");
        break;
    case Message::OffsetDiffers:
        w = QCoreApplication::translate("NestPanel", "通道%1 偏移值写入 %2, 读回 %3");
        break;
    case Message::TrimOutside:
        w = QCoreApplication::translate("NestPanel", "通道%1 校准后读数 %2 °C, 参考值 %3 ± %4");
        break;
    case Message::AddressesRunOut:
        w = QCoreApplication::translate("NestPanel", "站地址序列已用完: %1 超出 %2..%3");
        break;
    case Message::LineReadBack:
        w = QCoreApplication::translate("NestPanel", "回读通讯参数: %0");
        break;
    case Message::Restart:
        w = QCoreApplication::translate("NestPanel", "重启: %0");
        break;
    // The markers are out of numeric order in the sentence: the identifier is the first argument,
    // the station address the second.
    case Message::AnotherIdentifier:
        w = QCoreApplication::translate("NestPanel", "站地址 %2 上应答的是另一个随机识别码 %1");
        break;
    case Message::AtNewLine:
        w = QCoreApplication::translate("NestPanel", "站地址 %1, %2 %3, 重启后 %4 ms 应答");
        break;
    case Message::NotFoundAfterRestart:
        w = QCoreApplication::translate("NestPanel", "重启后在站地址 %1, %2 %3 找不到模块");
        break;
    case Message::RecordFailed:
        w = QCoreApplication::translate("NestPanel", "记录库出错: %1");
        break;
    // Returns early because its argument is a step key, which has to pass through stepTitle before
    // it is shown: "verify" gives 失败于: 回读比较. The general filling below would insert the raw key.
    case Message::FailedAt:
        return QCoreApplication::translate("NestPanel", "失败于: %1")
            .arg(stepTitle(m.args.value(0)));
    case Message::AnotherUnit:
        w = QCoreApplication::translate("NestPanel", "另一个模块应答");
        break;
    case Message::Restored:
        w = QCoreApplication::translate("NestPanel", "已写回原配置");
        break;
    case Message::OpenAgain:
        w = QCoreApplication::translate("NestPanel", "%1: 已重新打开");
        break;
    // The retry interval is part of the text, not an argument, so a change to the interval also
    // means changing this string and its translations.
    case Message::OpenFailed:
        w = QCoreApplication::translate("NestPanel", "%1: 无法打开: %2; 每秒重试");
        break;
    case Message::NotRun:
        w = QCoreApplication::translate("NestPanel", "未执行");
        break;
    case Message::SharedIdentifier:
        w = QCoreApplication::translate(
            "NestPanel", "新模块: 随机识别码 %1 与合格的序列号 %2 (记录 %3) 相同");
        break;
    case Message::RetestOf:
        w = QCoreApplication::translate(
            "NestPanel", "随机识别码 %1 属于序列号 %2, 其上次记录 %3 结论为 %4: 是复测吗?");
        break;
    // The record is named first in the sentence but is the second argument; the serial is the
    // first.
    case Message::NewUnitNotRetest:
        w = QCoreApplication::translate(
            "NestPanel", "新模块, 不是记录 %2 的序列号 %1 (操作员确认)");
        break;
    case Message::MislabelRefused:
        w = QCoreApplication::translate("NestPanel", "序列号 %1 已拒绝, 未记入该序列号: %0");
        break;
    }
    // Nested messages go through this same function, so each is worded in the current language and
    // may hold further items. Their order is kept.
    QStringList items;
    for (const Message& i : m.items)
        items << words(i);
    // A copy, because the message is const and the loop below may replace arguments.
    QStringList args = m.args;
    // Without this an empty list would leave a bare colon. With arguments "A" and "" and a nested
    // ResultNoReply, the text is 无回复; 已确认: A; 未确认: 无. Other codes keep their empty arguments.
    if (m.code == Message::WithWrites)
        for (QString& a : args)
            if (a.isEmpty())
                a = QCoreApplication::translate("NestPanel", "无");
    // The separator is translated too, as the full-width semicolon suits Chinese but not every
    // language.
    return fillIn(w, args, items.join(QCoreApplication::translate("NestPanel", "；")));
}

// Prefers the coded message, which can be worded in the current language whatever language was in
// use when the step was recorded.
QString StationWords::words(const StepRecord& step)
{
    // An empty code is not parsed at all; it and a code that yields no message both leave this
    // without a value.
    const auto said
        = step.messageCode.isEmpty() ? std::nullopt : Message::fromJson(step.messageCode);
    // The stored text is the fallback, shown exactly as recorded and not translated.
    return said ? words(*said) : step.message;
}
