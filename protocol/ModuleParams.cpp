/*
 * Gives the parameter table its behaviour: which items a list has, which register belongs to which
 * parameter, which values the module takes, and how a register value turns into text or JSON and
 * back. Nearly all of it branches on the parameter's form, and list parameters go through items(),
 * whose use flag tells what the module takes from what the tool may choose. Parsing runs from the
 * text or JSON value through listItem() or number() to a 16-bit register value, or to a
 * description of what was expected. The table's order and view columns are checked at compile
 * time.
 */
#include "protocol/ModuleParams.h"

#include "protocol/FrameCodec.h"
#include "protocol/NumberEntry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ModuleParams {

namespace {

    using namespace RegisterMap;

    // param() does no search, so a row inserted out of step with the enum would make it return the
    // wrong parameter; this stops the build instead.
    constexpr bool tableInOrder()
    {
        for (int i = 0; i < ParamCount; ++i)
            if (int(Params[i].id) != i)
                return false;
        return true;
    }
    static_assert(tableInOrder(), "param(Id) indexes the table by id");

    // The module view shows every readable parameter, each scope's in columns 0, 1, 2...
    constexpr bool columnsComplete()
    {
        for (const Param& p : Params) {
            if (p.readable() != (p.column >= 0))
                return false;
            int same = 0, below = 0;
            for (const Param& q : Params) {
                if (q.scope != p.scope || q.column < 0)
                    continue;
                same += q.column == p.column;
                below += q.column < p.column;
            }
            // One parameter per column and as many columns below it as its number rule out both
            // doubles and gaps. If column 3 were left empty, the parameter in column 4 would count
            // only three below it and fail.
            if (p.column >= 0 && (same != 1 || below != p.column))
                return false;
        }
        return true;
    }
    static_assert(columnsComplete(), "each readable parameter has a column of its own");

    QList<Item> sensorTypeItems()
    {
        QList<Item> list;
        for (const SensorType& t : SensorTypes)
            list << Item { t.code, QString::fromLatin1(t.name), ItemWord::Name, ItemUse::Usable,
                {} };
        return list;
    }

    QList<Item> baudItems()
    {
        QList<Item> list;
        for (int i = 0; i < ModuleBaudCount; ++i) {
            const int rate = ModuleBauds[i];
            ItemUse use = ItemUse::Usable;
            // The position in the list is also the register code, so a rate of 0 keeps its place
            // as a Refused item; dropping it would shift the codes of the items after it.
            if (rate == 0)
                use = ItemUse::Refused;
            else if (i == ModuleBaudUnsupported)
                use = ItemUse::NotOffered;
            else if (rate == 56000)
                // The module runs at it; no PC port here does.
                use = ItemUse::PcCannotFollow;
            const QString name
                = rate ? QString::number(rate) : QStringLiteral("unsupported(%1)").arg(i);
            list << Item { quint16(i), name, rate ? ItemWord::Name : ItemWord::Unsupported, use,
                {} };
        }
        return list;
    }

    // The default of -1 matches no index, so all items are Usable unless the caller names one.
    QList<Item> namedItems(const char* const* names, int count, int pcCannotFollow = -1)
    {
        QList<Item> list;
        for (int i = 0; i < count; ++i)
            list << Item { quint16(i), QString::fromLatin1(names[i]), ItemWord::Name,
                i == pcCannotFollow ? ItemUse::PcCannotFollow : ItemUse::Usable, {} };
        return list;
    }

    // 1.5 stop bits: the module runs its line so, no PC port here does.
    constexpr int StopBitsOneAndHalf = 1;

} // namespace

// The lists are built on the first call and live until the program ends, so the reference returned
// here and the pointers from itemByCode() stay valid.
const QList<Item>& items(const Param& p)
{
    static const QList<Item> none;
    static const QList<Item> types = sensorTypeItems();
    static const QList<Item> enable = {
        { 0, QStringLiteral("off"), ItemWord::Off, ItemUse::Usable, { QStringLiteral("0") } },
        { 1, QStringLiteral("on"), ItemWord::On, ItemUse::Usable, { QStringLiteral("1") } },
    };
    static const QList<Item> bauds = baudItems();
    static const QList<Item> stopBits = [] {
        QList<Item> list = namedItems(StopBitNames, 3, StopBitsOneAndHalf);
        // Text is matched against names and aliases, not codes: typing "1" for the stop bits gives
        // code 0, and "2" gives code 2.
        list[0].aliases << QStringLiteral("1");
        list[2].aliases << QStringLiteral("2");
        return list;
    }();
    static const QList<Item> parity = namedItems(ParityNames, 3);
    switch (p.id) {
    case Id::SensorType:
        return types;
    case Id::Enable:
        return enable;
    case Id::Baud:
        return bauds;
    case Id::StopBits:
        return stopBits;
    case Id::Parity:
        return parity;
    default:
        return none;
    }
}

QList<Id> viewColumns(Scope scope)
{
    QList<Id> columns;
    for (const Param& p : Params)
        if (p.scope == scope && p.column >= 0)
            columns << p.id;
    std::sort(columns.begin(), columns.end(),
        [](Id a, Id b) { return param(a).column < param(b).column; });
    return columns;
}

const Item* itemByCode(const Param& p, quint16 code)
{
    for (const Item& i : items(p))
        if (i.code == code)
            return &i;
    return nullptr;
}

const Param* find(const QString& name)
{
    for (const Param& p : Params)
        if (name == QLatin1String(p.name))
            return &p;
    return nullptr;
}

const Param* atRegister(quint16 reg, int* channel)
{
    for (const Param& p : Params) {
        // A channel parameter owns twelve consecutive registers, so its first register plus 11 is
        // still its own and reports channel 11. A module parameter owns just one and reports -1.
        if (reg >= p.reg && reg < p.reg + p.registers()) {
            if (channel)
                *channel = p.scope == Scope::Channel ? reg - p.reg : -1;
            return &p;
        }
    }
    return nullptr;
}

bool isServed(quint16 reg)
{
    // The identification block belongs to no parameter, so it needs a test of its own; for the
    // same reason isWritable() is false for it unless a parameter shares the register.
    return (reg >= RegIdentFirst && reg < RegIdentFirst + IdentCount) || atRegister(reg);
}

bool isWritable(quint16 reg)
{
    const Param* p = atRegister(reg);
    return p && p->writable();
}

bool isBroken(const Param& p, quint16 raw) { return p.brokenMark && qint16(raw) == BrokenSensor; }

std::optional<double> reading(const Param& p, quint16 raw)
{
    if (isBroken(p, raw))
        return std::nullopt;
    switch (p.form) {
    case Form::Tenths:
        // The register is signed: 63488 (0xF800) is -2048 and reads as -204.8. Without the cast it
        // would read as 6348.8.
        return qint16(raw) / 10.0;
    case Form::Whole:
    case Form::Pattern:
        return double(raw);
    case Form::List:
    case Form::Guard:
        break;
    }
    return std::nullopt;
}

QString numberText(const Param& p, quint16 raw)
{
    if (isBroken(p, raw))
        return QString();
    switch (p.form) {
    case Form::Tenths:
        return tenthsText(qint16(raw));
    case Form::Whole:
    case Form::Pattern:
        return QString::number(raw);
    case Form::List:
    case Form::Guard:
        break;
    }
    return QString();
}

bool pcCannotFollow(const Param& p, int position)
{
    // Parameters that are not lists have no items, so the range test makes the answer false for
    // them, as it does for a position of -1.
    const QList<Item>& list = items(p);
    return position >= 0 && position < list.size()
        && list.at(position).use == ItemUse::PcCannotFollow;
}

// Judges the full 16 bits, so a list code with something in its high byte matches no item here;
// canHold() strips that byte first for values that were read.
bool accepts(const Param& p, quint16 value)
{
    switch (p.form) {
    case Form::Tenths:
        return qint16(value) >= p.lo && qint16(value) <= p.hi;
    case Form::Whole:
    case Form::Guard:
        return value >= p.lo && value <= p.hi;
    case Form::Pattern:
        return true;
    case Form::List: {
        const Item* i = itemByCode(p, value);
        // Only Refused items fail. A NotOffered one passes, because the module takes it, even
        // though listItem() will not choose it.
        return i && i->use != ItemUse::Refused;
    }
    }
    return false;
}

bool canHold(const Param& p, quint16 raw)
{
    // Lists are read by their low byte, as the window reads them.
    return accepts(p, p.form == Form::List ? quint16(raw & 0xFF) : raw);
}

bool accepts(quint16 reg, quint16 value)
{
    // False for a register without an owner and for a read-only one, before the value is looked
    // at.
    const Param* p = atRegister(reg);
    return p && p->writable() && accepts(*p, value);
}

namespace {

    QString unknownText(quint16 raw)
    {
        // Padded to at least two digits: 12 gives unknown(0x0C).
        return QStringLiteral("unknown(0x%1)")
            .arg(QString::number(raw, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }

    Parsed refused(const QString& expected) { return { std::nullopt, expected }; }

    // Items the tool may choose, as zk73ctl names them.
    QString itemNames(const Param& p)
    {
        QStringList names;
        for (const Item& i : items(p))
            if (i.use == ItemUse::Usable || i.use == ItemUse::PcCannotFollow)
                names << i.name;
        return QStringLiteral("one of ") + names.join(QLatin1Char(' '));
    }

    QString expected(const Param& p)
    {
        switch (p.form) {
        case Form::Tenths:
            return QStringLiteral("a number in steps of 0.1 in ")
                + NumberEntry::tenthsRangeText(p.lo, p.hi);
        case Form::Whole:
        case Form::Pattern:
            return QStringLiteral("a whole number in ") + NumberEntry::rangeText(p.lo, p.hi);
        case Form::List:
            return itemNames(p);
        case Form::Guard:
            break;
        }
        return QStringLiteral("0x%1").arg(QString::number(p.lo, 16).toUpper());
    }

    // A number in units of 10^-decimals, whole, within the range; nullopt when it has more
    // decimals than that or lies outside.
    std::optional<long long> exactly(double value, int decimals, long long lo, long long hi)
    {
        // An offset of 1.25 scales to 12.5, which is half a step from a whole number and is
        // refused; 3276.7 scales to 32767 within the tolerance and passes.
        const double scaled = value * std::pow(10.0, decimals);
        const double whole = std::nearbyint(scaled);
        // Tolerates only the binary representation's error of a decimal like 3276.7.
        if (!(std::abs(scaled - whole) < 1e-6) || !(whole >= double(lo) && whole <= double(hi)))
            return std::nullopt;
        // The range has been checked on the double before this conversion. The tests above are
        // written negated so that NaN, for which comparisons are false, is refused too.
        return static_cast<long long>(whole);
    }

    Parsed number(const Param& p, double value)
    {
        const auto v = exactly(value, p.form == Form::Tenths ? 1 : 0, p.lo, p.hi);
        if (!v || !accepts(p, quint16(*v & 0xFFFF)))
            return refused(expected(p));
        // The mask stores a negative number as its 16-bit pattern: an offset of -0.5 is -5 in
        // tenths and becomes 65531. For a Pattern, -1 and 65535 therefore give the same register
        // value.
        return { quint16(*v & 0xFFFF), QString() };
    }

    Parsed listItem(const Param& p, const QString& text)
    {
        const QString t = text.trimmed();
        for (const Item& i : items(p)) {
            // Items the tool must not choose are passed over before their names are compared, so
            // typing such a name gives the same refusal as an unknown word.
            if (i.use != ItemUse::Usable && i.use != ItemUse::PcCannotFollow)
                continue;
            bool match = t.compare(i.name, Qt::CaseInsensitive) == 0;
            for (const QString& a : i.aliases)
                match = match || t.compare(a, Qt::CaseInsensitive) == 0;
            if (match)
                return { i.code, QString() };
        }
        return refused(expected(p));
    }

} // namespace

QString valueText(const Param& p, quint16 raw)
{
    // Tested before the form, since the broken-sensor code would otherwise print as an ordinary
    // temperature.
    if (isBroken(p, raw))
        return QStringLiteral("error");
    switch (p.form) {
    case Form::Tenths:
    case Form::Whole:
    case Form::Pattern:
        return numberText(p, raw);
    case Form::Guard:
        return QString::number(raw);
    case Form::List: {
        const quint16 code = raw & 0xFF;
        const Item* i = itemByCode(p, code);
        return i ? i->name : unknownText(code);
    }
    }
    return unknownText(raw);
}

QJsonValue jsonValue(const Param& p, quint16 raw)
{
    if (isBroken(p, raw))
        return QStringLiteral("error");
    switch (p.form) {
    case Form::Tenths:
        // reading() has a value here: the broken-sensor code was handled above and the form is
        // Tenths.
        return *reading(p, raw);
    case Form::Whole:
    case Form::Pattern:
    case Form::Guard:
        return int(raw);
    case Form::List:
        // Baud is the one list saved as a number, 9600 rather than "9600". A Refused position has
        // a name like "unsupported(3)" that is no number, so it falls through to the text.
        if (p.id == Id::Baud) {
            const Item* i = itemByCode(p, raw & 0xFF);
            if (i && i->use != ItemUse::Refused)
                return i->name.toInt();
        }
        return valueText(p, raw);
    }
    return valueText(p, raw);
}

Parsed parseText(const Param& p, const QString& text)
{
    if (p.form == Form::List)
        return listItem(p, text);
    // Takes back what valueText() prints for a broken sensor. Unlike list names, the word must be
    // in lower case.
    if (p.brokenMark && text.trimmed() == QLatin1String("error"))
        return { quint16(qint16(BrokenSensor)), QString() };
    const auto value = NumberEntry::parse(text);
    if (!value)
        return refused(expected(p));
    return number(p, *value);
}

Parsed parseJson(const Param& p, const QJsonValue& value)
{
    // The number is turned into digits and matched as a name or alias, so it is not a register
    // code. The limit of 1e9 keeps the conversion to qint64 within range.
    if (p.form == Form::List) {
        // Names as strings; a whole number stands for its digits (baud 9600, enable 1).
        if (value.isDouble() && std::abs(value.toDouble()) < 1e9
            && value.toDouble() == std::trunc(value.toDouble()))
            return listItem(p, QString::number(qint64(value.toDouble())));
        if (value.isString())
            return listItem(p, value.toString());
        // Reached by true, null, objects, arrays and numbers with a fraction: enable takes 1 or
        // "on", but not true.
        return refused(expected(p));
    }
    if (p.brokenMark && value.isString() && value.toString() == QLatin1String("error"))
        return { quint16(qint16(BrokenSensor)), QString() };
    // A number in quotes is refused: k must be 10000, not "10000".
    if (!value.isDouble())
        return refused(expected(p));
    return number(p, value.toDouble());
}

QList<int> detectionRates()
{
    QList<int> rates;
    const Param& baud = param(Id::Baud);
    for (int rate : PortRates) {
        bool offered = true;
        // Port rates are plain numbers and list items have codes of their own, so the two are
        // matched by the item's name. A port rate that the module's list does not contain stays
        // in.
        for (const Item& i : items(baud))
            if (i.use == ItemUse::NotOffered && i.name == QString::number(rate))
                offered = false;
        if (offered)
            rates << rate;
    }
    return rates;
}

// A Modbus read request: address, function 0x03, first register and register count, the last two
// with the high byte first. The CRC covers these six bytes, so it has to be appended last.
QByteArray probeFrame()
{
    QByteArray frame;
    frame.append(char(ProbeAddress));
    frame.append(char(0x03));
    frame.append(char(RegIdentFirst >> 8)).append(char(RegIdentFirst & 0xFF));
    frame.append(char(IdentCount >> 8)).append(char(IdentCount & 0xFF));
    return AppendCRC(frame);
}

} // namespace ModuleParams
