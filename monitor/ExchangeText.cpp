/*
 * Renders one paired exchange for people, as text, or for programs, as JSON. Both forms put
 * explain() beside the raw frames; it walks the registers of an answered exchange and has
 * registerLine() name each one through the ModuleParams table. The frame offsets used there rest
 * on the length checks ExchangePairer made before it set the status to Answered, so an exchange
 * built by other means must meet the same lengths. There is no shared state.
 */
#include "monitor/ExchangeText.h"

#include "protocol/FrameCodec.h"
#include "protocol/FrameExplainer.h"
#include "protocol/ModbusException.h"
#include "protocol/ModuleParams.h"

#include <QDateTime>
#include <QJsonArray>

namespace ExchangeText {

namespace {

    using Exchange = ExchangePairer::Exchange;

    // Takes the bytes at at and at + 1 without a bounds check, so callers make sure both exist.
    // The casts keep bytes above 0x7F from turning negative where char is signed.
    int word(const QByteArray& f, int at) { return wordValue(quint8(f[at]), quint8(f[at + 1])); }

    QString hex4(int v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')); }

    // Channels count from 0 in the code and from 1 in the text, so channel 2 prints as "CH3"; a
    // negative channel means the parameter has no channel prefix.
    QString subject(const ModuleParams::Param& p, int channel)
    {
        const QString name = QString::fromUtf8(p.explained);
        return channel >= 0 ? QStringLiteral("CH%1 ").arg(channel + 1) + name : name;
    }

    QString value(const ModuleParams::Param& p, quint16 raw)
    {
        // Checked before formatting, so that a raw value marking a fault is not printed as if it
        // were a reading.
        if (ModuleParams::isBroken(p, raw))
            return QStringLiteral("错误");
        const QString v = ModuleParams::valueText(p, raw);
        // A parameter with a brokenMark is shown as a temperature, and the unit is added here.
        return p.brokenMark ? v + QStringLiteral(" ℃") : v;
    }

    // The identification block ahead of the parameters.
    QString identification(quint16 reg, quint16 raw)
    {
        // Registers that are neither parameters nor listed here fall through to plain hex, so a
        // read of any range gives a line for each register.
        switch (reg) {
        case 0x0000:
            return QStringLiteral("型号 = ") + hex4(raw);
        case 0x0001:
            return QStringLiteral("固件版本 = %1.%2")
                .arg(raw >> 8)
                .arg(raw & 0xFF, 2, 16, QLatin1Char('0'));
        case 0x0002:
            return QStringLiteral("通道数 = %1").arg(raw);
        default:
            return hex4(reg) + QStringLiteral(" = ") + hex4(raw);
        }
    }

    // An empty verb means a value that was read and gives "name = value"; otherwise the verb
    // stands between name and value, as for a confirmed write.
    QString registerLine(quint16 reg, quint16 raw, const QString& verb)
    {
        int channel = -1;
        // channel keeps its -1 unless the lookup sets it, and subject() relies on that.
        const ModuleParams::Param* p = ModuleParams::atRegister(reg, &channel);
        if (!p)
            return verb.isEmpty()
                ? identification(reg, raw)
                : hex4(reg) + QLatin1Char(' ') + verb + QLatin1Char(' ') + hex4(raw);
        // These parameters show the raw word in hex instead of going through value().
        if (!p->readable() || p->form == ModuleParams::Form::Guard)
            return subject(*p, channel)
                + (verb.isEmpty() ? QStringLiteral(" = ")
                                  : QLatin1Char(' ') + verb + QLatin1Char(' '))
                + hex4(raw);
        return subject(*p, channel)
            + (verb.isEmpty() ? QStringLiteral(" = ") : QLatin1Char(' ') + verb + QLatin1Char(' '))
            + value(*p, raw);
    }

} // namespace

QString exceptionName(int code)
{
    switch (code) {
    case ModbusException::IllegalFunction:
        return QStringLiteral("非法功能");
    case ModbusException::IllegalAddress:
        return QStringLiteral("非法数据地址");
    case ModbusException::IllegalValue:
        return QStringLiteral("非法数据值");
    case ModbusException::ServerFailure:
        return QStringLiteral("从站设备故障");
    case ModbusException::ServerBusy:
        return QStringLiteral("从站设备忙");
    default:
        return QStringLiteral("未知异常");
    }
}

QStringList explain(const Exchange& e)
{
    // The cases that may lack a request or a reply return from this switch, so the code after it
    // can dereference both.
    switch (e.status) {
    case Exchange::TimedOut:
        return { QStringLiteral("无应答") };
    case Exchange::Damaged:
        return { QStringLiteral("应答无效") };
    case Exchange::Broadcast:
    case Exchange::Unpaired:
        return {};
    case Exchange::Exception: {
        // Safe to dereference: take() sets Exception on an exchange that holds both frames.
        const auto x = FrameExplainer::explain(0, e.request->bytes, e.reply->bytes);
        return { QStringLiteral("异常: ") + exceptionName(x.exceptionCode) };
    }
    case Exchange::Answered:
        break;
    }
    const QByteArray& q = e.request->bytes;
    const QByteArray& r = e.reply->bytes;
    QStringList lines;
    switch (quint8(q[1])) {
    case 0x03: {
        const int start = word(q, 2);
        // Values start after station, function and byte count, so register i sits at 3 + 2 * i.
        // For a read of 2 from 0x0021 the words at 3 and 5 belong to 0x0021 and 0x0022.
        for (int i = 0; i < word(q, 4); ++i)
            lines << registerLine(quint16(start + i), quint16(word(r, 3 + 2 * i)), QString());
        break;
    }
    case 0x06: {
        // The echo, as the window's monitor reads it.
        const auto x = FrameExplainer::explain(0, q, r);
        // The value comes from the reply, which may differ from the one requested. qMax keeps a
        // negative firstChannel from moving the register down.
        lines << registerLine(quint16(x.reg + qMax(0, x.firstChannel)), quint16(word(r, 4)),
            QStringLiteral("写入确认"));
        break;
    }
    case 0x10: {
        const int start = word(q, 2);
        // The reply confirms just the start and count, so the values are taken from the request.
        // The second condition keeps each word clear of the two CRC bytes: with 13 bytes, i = 1
        // ends at 11 and passes, while i = 2 would need 13 and stops.
        for (int i = 0; i < word(q, 4) && 9 + 2 * i <= q.size() - 2; ++i)
            lines << registerLine(
                quint16(start + i), quint16(word(q, 7 + 2 * i)), QStringLiteral("写入确认"));
        break;
    }
    default:
        break;
    }
    return lines;
}

QString request(const QByteArray& q)
{
    // Unlike explain(), this takes frames of any length. Below 4 bytes it gives "?", and below 8
    // the operation without its register, so no word is read past the end.
    if (q.size() < 4)
        return QStringLiteral("?");
    switch (quint8(q[1])) {
    case 0x03:
        return q.size() >= 8 ? QStringLiteral("read %1 x%2").arg(hex4(word(q, 2))).arg(word(q, 4))
                             : QStringLiteral("read");
    case 0x06:
        return q.size() >= 8
            ? QStringLiteral("write %1 = %2").arg(hex4(word(q, 2)), hex4(word(q, 4)))
            : QStringLiteral("write");
    case 0x10:
        return q.size() >= 8 ? QStringLiteral("write %1 x%2").arg(hex4(word(q, 2))).arg(word(q, 4))
                             : QStringLiteral("write");
    default:
        return QStringLiteral("function 0x%1").arg(quint8(q[1]) & 0x7F, 2, 16, QLatin1Char('0'));
    }
}

QString statusName(Exchange::Status s)
{
    switch (s) {
    case Exchange::Answered:
        return QStringLiteral("answered");
    case Exchange::Exception:
        return QStringLiteral("exception");
    case Exchange::Damaged:
        return QStringLiteral("damaged");
    case Exchange::TimedOut:
        return QStringLiteral("timeout");
    case Exchange::Broadcast:
        return QStringLiteral("broadcast");
    case Exchange::Unpaired:
        return QStringLiteral("unpaired");
    }
    // Reached just by a value outside the enum.
    return QString();
}

QJsonObject json(const Exchange& e, qint64 utcMs)
{
    QJsonObject o {
        { "time", QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs) },
        { "station", e.station() }, { "function", e.function() }, { "status", statusName(e.status) }
    };
    // An absent frame leaves its key out, so a consumer must test for "request" and "reply";
    // "response_ms" likewise needs both frames. "explain" is there in every case, as an empty
    // array when nothing can be said.
    if (e.request)
        o.insert("request", QString::fromLatin1(e.request->bytes.toHex()));
    if (e.reply)
        o.insert("reply", QString::fromLatin1(e.reply->bytes.toHex()));
    if (const auto ns = e.responseNs())
        o.insert("response_ms", double(*ns) / 1e6);
    o.insert("explain", QJsonArray::fromStringList(explain(e)));
    return o;
}

QString text(const Exchange& e, qint64 utcMs)
{
    // The time of day is in UTC and carries no date, unlike the "time" that json() writes.
    QString head
        = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(QStringLiteral("HH:mm:ss.zzz"))
        + QStringLiteral("  station %1  ").arg(e.station());
    head += e.request ? request(e.request->bytes) : QStringLiteral("(no request heard)");
    head += QStringLiteral("  ") + statusName(e.status);
    // Nanoseconds to milliseconds with one decimal: 15040000 prints as 15.0.
    if (const auto ns = e.responseNs())
        head += QStringLiteral(" in %1 ms").arg(double(*ns) / 1e6, 0, 'f', 1);
    QString s = head + QLatin1Char('\n');
    if (e.request)
        s += QStringLiteral("  > ") + QString::fromLatin1(e.request->bytes.toHex(' '))
            + QLatin1Char('\n');
    if (e.reply)
        s += QStringLiteral("  < ") + QString::fromLatin1(e.reply->bytes.toHex(' '))
            + QLatin1Char('\n');
    for (const QString& l : explain(e))
        s += QStringLiteral("    ") + l + QLatin1Char('\n');
    return s;
}

} // namespace ExchangeText
