// Whatever arrives on the line, the window's reply step must either leave the field alone or put
// there exactly what the reply's bytes say: text only into text fields, positions only inside
// their list, never a value from an exception reply, "复位成功" only for an echoed reset.
//
// Input: the first byte picks the PendingCmd code, the rest is the reply as gathered; it is run
// as it came and, so that the deep paths are reached without guessing a CRC, with one appended.
#include "protocol/FrameCodec.h"
#include "protocol/ParamCommands.h"
#include "protocol/RegisterMap.h"

#include <cstdint>
#include <cstdlib>

using namespace ParamCommands;

namespace {

// Every code the window sets, and a few it never does.
constexpr int Codes[] = { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 30, 50, 51, 52, 99 };

void check(bool ok)
{
    if (!ok)
        abort();
}

// What the reply's bytes ahead of the CRC say, worked out here from the register map alone.
struct Bytes {
    const QByteArray& r;
    bool has(int i) const { return i + 2 < r.size(); }
    int at(int i) const { return quint8(r.at(i)); }
    int u16() const { return at(3) << 8 | at(4); }
    int s16() const { return qint16(quint16(u16())); }
};

QString tenths(int v) { return QString::number(v / 10.0, 'g', 12); }

void applyOne(int code, const QByteArray& reply)
{
    const ReplyEffect e = decodeReply(code, reply);
    const Bytes b { reply };
    const bool exception = reply.size() >= 2 && (quint8(reply.at(1)) & 0x80);

    // The monitor's exception entry: exactly for exception replies that hold their code.
    const auto entry = exceptionCode(reply);
    check(entry.has_value() == (exception && b.has(2)));
    if (entry)
        check(*entry == quint8(b.at(2)));

    if (exception || e.kind == ReplyEffect::None) {
        check(e.kind == ReplyEffect::None);
        return;
    }
    const FieldInfo& info = fieldInfo(e.field);
    switch (e.kind) {
    case ReplyEffect::SetText: {
        check(!info.isList && e.field != Field::None && b.has(4));
        const bool temperature = code == 2 || code == 8;
        if (temperature && b.s16() == RegisterMap::BrokenSensor)
            check(e.broken && e.text.isEmpty());
        else if (temperature || code == 5)
            check(!e.broken && e.text == tenths(b.s16()));
        else
            check(!e.broken && e.text == QString::number(b.u16()));
        static const Field byCode[][2] = { { Field::CH1, Field(2) }, { Field::Array_Rp, Field(3) },
            { Field::Array_Bx, Field(4) }, { Field::just1, Field(5) },
            { Field::resistance, Field(6) }, { Field::NtcTemp, Field(8) },
            { Field::fhGPRSaddr, Field(9) }, { Field::random_ID, Field(30) } };
        bool known = false;
        for (const auto& row : byCode)
            if (int(row[1]) == code) {
                check(row[0] == e.field);
                known = true;
            }
        check(known);
        break;
    }
    case ReplyEffect::Select: {
        check(info.isList && b.has(4));
        check(e.index >= -1 && e.index < info.listSize);
        const int v = b.at(4);
        switch (code) {
        case 10:
            check(e.field == Field::bt && e.index == btPosition(v) && e.index != 8);
            break;
        case 50:
        case 51:
            check(e.field == (code == 50 ? Field::usart_stop : Field::usart_PS) && e.index == v);
            break;
        case 20:
            check(e.field == Field::Array_type_CH1 && e.index == RegisterMap::type_to_ListIndex(v));
            break;
        case 21:
            check(e.field == Field::CH_EN && e.index == v && v <= 1);
            break;
        default:
            check(false);
        }
        break;
    }
    case ReplyEffect::ResetDone:
        check(code == 7 && b.has(5) && b.at(4) == (RegisterMap::ResetGuard >> 8)
            && b.at(5) == (RegisterMap::ResetGuard & 0xFF));
        break;
    case ReplyEffect::None:
        break;
    }
    // The same bytes always have the same effect.
    const ReplyEffect again = decodeReply(code, reply);
    check(again.kind == e.kind && again.field == e.field && again.text == e.text
        && again.broken == e.broken && again.index == e.index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int code = Codes[data[0] % (sizeof(Codes) / sizeof(Codes[0]))];
    const QByteArray reply(reinterpret_cast<const char*>(data + 1), int(size - 1));
    applyOne(code, reply);
    if (!reply.isEmpty()) {
        const QByteArray framed = AppendCRC(reply);
        check(CheckCRC(framed, int(framed.size())));
        applyOne(code, framed);
    }
    return 0;
}
