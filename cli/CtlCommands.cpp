#include "cli/CtlCommands.h"

#include "cli/ApplyPlan.h"

#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "serial/BaudTable.h"
#include "serial/PortMap.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <cstdio>

using ParamCatalog::Param;

void printOut(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One line each: a device path or a value with a line break in it is shown escaped.
void printErr(const QString& line)
{
    std::fputs(("zk73ctl: " + PortMap::displayName(line)).toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

namespace {

// Whole number in [lo, hi] written as plain digits.
std::optional<int> wholeOption(const QString& text, int lo, int hi)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int v = text.toInt();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

// The module block 0x001E..0x0023 is contiguous and read in one request.
constexpr quint16 ModuleFirst = RegisterMap::RegStationAddress;
constexpr int ModuleCount = RegisterMap::RegParity - RegisterMap::RegStationAddress + 1;

} // namespace

int CtlCommands::usage(const QString& message)
{
    printErr(message);
    return Usage;
}

int CtlCommands::failed(const ModbusSession::Result& r, const QString& what)
{
    using S = ModbusSession::Status;
    const LineSettings& l = m_session->settings();
    switch (r.status) {
    case S::Ok:
        return Done;
    case S::OpenFailed:
        printErr(r.message);
        return PortFailed;
    case S::Exception:
        printErr(QStringLiteral("%1: station %2 answered exception %3 (%4)")
                     .arg(what)
                     .arg(m_address)
                     .arg(QString::number(r.exceptionCode, 16)
                              .toUpper()
                              .rightJustified(2, QLatin1Char('0')))
                     .arg(ModbusSession::exceptionName(r.exceptionCode)));
        return ExceptionReply;
    case S::NoReply:
    case S::BadReply:
        printErr(r.message.isEmpty()
                ? QStringLiteral("%1: no reply from station %2 on %3 at %4 bit/s")
                      .arg(what)
                      .arg(m_address)
                      .arg(l.label)
                      .arg(l.baud)
                : what + QStringLiteral(": ") + r.message);
        return NoReply;
    }
    return NoReply;
}

bool CtlCommands::resolvePort(const QString& port, LineSettings* line, QString* error)
{
    static const QRegularExpression com(
        QStringLiteral("^COM([0-9]{1,3})$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(port);
    if (!m.hasMatch()) {
        if (port.isEmpty()) {
            *error = QStringLiteral("--port needs a COM number or a device path");
            return false;
        }
        line->device = port;
        line->name = port;
        line->label = port;
        return true;
    }
    const int n = m.captured(1).toInt();
    if (n < 1 || n > PortMap::MaxPort) {
        *error = QStringLiteral("%1: port numbers run from COM1 to COM%2")
                     .arg(port)
                     .arg(PortMap::MaxPort);
        return false;
    }
    const QString device = PortMap::fromSystem().device(n);
    line->device = device;
    line->name = QStringLiteral("COM%1").arg(n);
    line->label = QStringLiteral("COM%1 (%2)")
                      .arg(n)
                      .arg(device.isEmpty() ? QStringLiteral("no device") : device);
    return true;
}

bool CtlCommands::readLine(const CtlOptions& o, LineSettings* line, QString* error)
{
    const auto baud = wholeOption(o.baud, 1, 10000000);
    if (!baud || BaudTable::indexOf(*baud) < 0) {
        *error = QStringLiteral("--baud %1: not a rate the serial port can use").arg(o.baud);
        return false;
    }
    line->baud = *baud;
    const QString parity = o.parity.toLower();
    if (parity == QLatin1String("none"))
        line->parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("odd"))
        line->parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("even"))
        line->parity = QSerialPort::EvenParity;
    else {
        *error = QStringLiteral("--parity %1: expected none, odd or even").arg(o.parity);
        return false;
    }
    if (o.stop == QLatin1String("1"))
        line->stopBits = QSerialPort::OneStop;
    else if (o.stop == QLatin1String("2"))
        line->stopBits = QSerialPort::TwoStop;
    else {
        *error = QStringLiteral("--stop %1: expected 1 or 2").arg(o.stop);
        return false;
    }
    // Qt's client takes no timeout below 10 ms.
    const auto timeout = wholeOption(o.timeout, 10, 600000);
    if (!timeout) {
        *error = QStringLiteral("--timeout %1: expected milliseconds 10..600000").arg(o.timeout);
        return false;
    }
    line->timeoutMs = *timeout;
    const auto retries = wholeOption(o.retries, 0, 100);
    if (!retries) {
        *error = QStringLiteral("--retries %1: expected 0..100").arg(o.retries);
        return false;
    }
    line->retries = *retries;
    return true;
}

std::optional<QList<int>> CtlCommands::channels(const QString& text, QString* error)
{
    if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        QList<int> all;
        for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
            all << ch;
        return all;
    }
    const auto n = wholeOption(text, 1, RegisterMap::ChannelCount);
    if (!n) {
        *error = QStringLiteral("--channel %1: expected 1..12 or all").arg(text);
        return std::nullopt;
    }
    return QList<int> { *n - 1 };
}

int CtlCommands::run(const CtlOptions& options)
{
    m_o = options;
    if (m_o.help) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return Done;
    }
    if (m_o.version) {
        printOut(QStringLiteral("zk73ctl " ZK73_VERSION));
        return Done;
    }
    if (m_o.command.isEmpty())
        return usage(QStringLiteral("no command given; see --help"));

    static const QStringList commands
        = { "get", "set", "restart", "reset-comm", "dump", "apply", "scan", "watch" };
    if (!commands.contains(m_o.command))
        return usage(QStringLiteral("unknown command '%1'; see --help").arg(m_o.command));

    const auto address = wholeOption(m_o.address, 0, 247);
    if (!address)
        return usage(QStringLiteral("--address %1: expected 0..247").arg(m_o.address));
    m_address = *address;

    LineSettings line;
    QString error;
    if (!readLine(m_o, &line, &error))
        return usage(error);
    if (m_o.command == QLatin1String("scan")) {
        m_session = std::make_unique<ModbusSession>(line);
        return cmdScan();
    }
    if (!resolvePort(m_o.port, &line, &error))
        return usage(error);
    m_session = std::make_unique<ModbusSession>(line);

    if (m_o.command == QLatin1String("get"))
        return cmdGet();
    if (m_o.command == QLatin1String("set"))
        return cmdSet();
    if (m_o.command == QLatin1String("restart"))
        return cmdGuard(
            RegisterMap::RegRestart, RegisterMap::RestartGuard, QStringLiteral("restart"));
    if (m_o.command == QLatin1String("reset-comm"))
        return cmdGuard(
            RegisterMap::RegResetComm, RegisterMap::ResetGuard, QStringLiteral("reset-comm"));
    if (m_o.command == QLatin1String("dump"))
        return cmdDump();
    if (m_o.command == QLatin1String("apply"))
        return cmdApply();
    return cmdWatch();
}

std::optional<QVector<quint16>> CtlCommands::readBlock(
    quint16 first, int count, const QString& what, int* exit)
{
    QVector<quint16> values;
    if (!m_o.single && count > 1) {
        const auto r = m_session->readRegisters(m_address, first, count, &values);
        if (r.ok())
            return values;
        // A module that takes no block read of these registers still answers them one by one.
        if (r.status != ModbusSession::Status::Exception) {
            *exit = failed(r, what);
            return std::nullopt;
        }
    }
    values.clear();
    for (int i = 0; i < count; ++i) {
        QVector<quint16> one;
        const auto r = m_session->readRegisters(m_address, quint16(first + i), 1, &one);
        if (!r.ok()) {
            *exit = failed(r, what);
            return std::nullopt;
        }
        values << one[0];
    }
    return values;
}

int CtlCommands::cmdGet()
{
    if (m_o.args.size() != 1)
        return usage(QStringLiteral("get takes one parameter name; see --help"));
    const Param* p = ParamCatalog::find(m_o.args[0]);
    if (!p)
        return usage(QStringLiteral("unknown parameter '%1'; see --help").arg(m_o.args[0]));
    QString error;
    QList<int> chans { 0 };
    if (p->perChannel) {
        const auto c
            = channels(m_o.channel.isEmpty() ? QStringLiteral("all") : m_o.channel, &error);
        if (!c)
            return usage(error);
        chans = *c;
    } else if (!m_o.channel.isEmpty()) {
        return usage(
            QStringLiteral("%1 is a module parameter and takes no --channel").arg(p->name));
    }
    int exit = Done;
    const auto values = readBlock(quint16(p->reg + chans.first()), int(chans.size()),
        QStringLiteral("get %1").arg(p->name), &exit);
    if (!values)
        return exit;

    const bool many = chans.size() > 1;
    if (m_o.json) {
        QJsonValue v;
        if (many) {
            QJsonArray a;
            for (quint16 raw : *values)
                a.append(ParamCatalog::toJson(*p, raw));
            v = a;
        } else {
            v = ParamCatalog::toJson(*p, values->first());
        }
        printOut(QString::fromUtf8(QJsonDocument(QJsonObject { { QLatin1String(p->name), v } })
                                       .toJson(QJsonDocument::Compact)));
    } else if (many) {
        for (int i = 0; i < chans.size(); ++i)
            printOut(QStringLiteral("CH%1 %2")
                         .arg(chans[i] + 1)
                         .arg(ParamCatalog::toText(*p, values->at(i))));
    } else {
        printOut(ParamCatalog::toText(*p, values->first()));
    }
    return Done;
}

int CtlCommands::cmdSet()
{
    if (m_o.args.size() != 2)
        return usage(QStringLiteral("set takes a parameter name and a value; see --help"));
    const Param* p = ParamCatalog::find(m_o.args[0]);
    if (!p)
        return usage(QStringLiteral("unknown parameter '%1'; see --help").arg(m_o.args[0]));
    if (!p->writable)
        return usage(QStringLiteral("%1 is read only").arg(p->name));
    const auto parsed = ParamCatalog::parse(*p, m_o.args[1], m_o.force);
    if (!parsed.raw && !parsed.refusal.isEmpty())
        return usage(parsed.refusal);
    if (!parsed.raw)
        return usage(QStringLiteral("%1: invalid value '%2', expected %3")
                         .arg(p->name, m_o.args[1], parsed.expected));
    const QString what = QStringLiteral("set %1").arg(p->name);
    if (!p->perChannel) {
        if (!m_o.channel.isEmpty())
            return usage(
                QStringLiteral("%1 is a module parameter and takes no --channel").arg(p->name));
        return failed(m_session->writeRegister(m_address, p->reg, *parsed.raw), what);
    }
    if (m_o.channel.isEmpty())
        return usage(
            QStringLiteral("%1 is per channel: give --channel N or --channel all").arg(p->name));
    QString error;
    const auto chans = channels(m_o.channel, &error);
    if (!chans)
        return usage(error);
    if (chans->size() > 1) {
        if (!p->allChannels)
            return usage(QStringLiteral("%1 cannot be written to all channels").arg(p->name));
        return failed(m_session->writeRegisters(m_address, p->reg,
                          QVector<quint16>(RegisterMap::ChannelCount, *parsed.raw)),
            what);
    }
    return failed(
        m_session->writeRegister(m_address, quint16(p->reg + chans->first()), *parsed.raw), what);
}

int CtlCommands::cmdGuard(quint16 reg, quint16 guard, const QString& what)
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("%1 takes no arguments").arg(what));
    return failed(m_session->writeRegister(m_address, reg, guard), what);
}

std::optional<QJsonObject> CtlCommands::readAll(int* exit)
{
    const auto module = readBlock(ModuleFirst, ModuleCount, QStringLiteral("dump"), exit);
    if (!module)
        return std::nullopt;
    QJsonObject moduleObject;
    for (const Param* p : ParamCatalog::moduleParams())
        moduleObject.insert(
            QLatin1String(p->name), ParamCatalog::toJson(*p, module->at(p->reg - ModuleFirst)));

    QJsonArray channelArray;
    QList<QVector<quint16>> columns;
    for (const Param* p : ParamCatalog::channelParams()) {
        const auto values
            = readBlock(p->reg, RegisterMap::ChannelCount, QStringLiteral("dump"), exit);
        if (!values)
            return std::nullopt;
        columns << *values;
    }
    const auto params = ParamCatalog::channelParams();
    for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch) {
        QJsonObject c { { QStringLiteral("channel"), ch + 1 } };
        for (int i = 0; i < params.size(); ++i)
            c.insert(
                QLatin1String(params[i]->name), ParamCatalog::toJson(*params[i], columns[i][ch]));
        channelArray.append(c);
    }
    return QJsonObject { { QStringLiteral("module"), moduleObject },
        { QStringLiteral("channels"), channelArray } };
}

static QString jsonText(const QJsonValue& v)
{
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 12);
    return v.toString();
}

void CtlCommands::printDump(const QJsonObject& dump)
{
    const QJsonObject module = dump.value(QLatin1String("module")).toObject();
    for (const Param* p : ParamCatalog::moduleParams())
        printOut(QStringLiteral("%1 %2")
                     .arg(QLatin1String(p->name), -19)
                     .arg(jsonText(module.value(QLatin1String(p->name)))));
    QString header = QStringLiteral("channel");
    const auto params = ParamCatalog::channelParams();
    for (const Param* p : params)
        header += QStringLiteral(" %1").arg(QLatin1String(p->name), 11);
    printOut(header);
    for (const QJsonValue& cv : dump.value(QLatin1String("channels")).toArray()) {
        const QJsonObject c = cv.toObject();
        QString row = QStringLiteral("CH%1")
                          .arg(c.value(QLatin1String("channel")).toInt())
                          .leftJustified(7);
        for (const Param* p : params)
            row += QStringLiteral(" %1").arg(jsonText(c.value(QLatin1String(p->name))), 11);
        printOut(row);
    }
}

int CtlCommands::cmdDump()
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("dump takes no arguments"));
    int exit = Done;
    const auto dump = readAll(&exit);
    if (!dump)
        return exit;
    if (m_o.json)
        printOut(QString::fromUtf8(QJsonDocument(*dump).toJson(QJsonDocument::Indented)).trimmed());
    else
        printDump(*dump);
    return Done;
}

int CtlCommands::cmdApply()
{
    if (m_o.args.size() != 1)
        return usage(QStringLiteral("apply takes one file name"));
    QFile file;
    const QString name = m_o.args[0];
    const bool isStdin = name == QLatin1String("-");
    if (isStdin ? !file.open(stdin, QIODevice::ReadOnly)
                : (file.setFileName(name), !file.open(QIODevice::ReadOnly)))
        return usage(QStringLiteral("%1: %2").arg(name, file.errorString()));
    ApplyPlan plan;
    QString error;
    if (!plan.read(file.readAll(), &error))
        return usage(QStringLiteral("%1: %2; nothing written")
                         .arg(isStdin ? QStringLiteral("stdin") : name, error));

    // Channel parameters given for all twelve channels go out as one 0x10 frame each; the rest
    // one register at a time. Channels first: the line settings only act at the next restart, but
    // a script that restarts next should find the channels already written.
    QList<ApplyPlan::Write> module;
    QMap<const Param*, QMap<int, quint16>> perParam;
    for (const ApplyPlan::Write& w : plan.writes) {
        if (w.channel < 0)
            module << w;
        else
            perParam[w.param].insert(w.channel, w.raw);
    }
    const QString what = QStringLiteral("apply");
    for (auto it = perParam.begin(); it != perParam.end(); ++it) {
        const Param* p = it.key();
        if (it->size() == RegisterMap::ChannelCount && !m_o.single) {
            QVector<quint16> values;
            for (quint16 v : *it)
                values << v;
            const auto r = m_session->writeRegisters(m_address, p->reg, values);
            if (!r.ok())
                return failed(r, QStringLiteral("apply %1").arg(p->name));
            continue;
        }
        for (auto c = it->begin(); c != it->end(); ++c) {
            const auto r
                = m_session->writeRegister(m_address, quint16(p->reg + c.key()), c.value());
            if (!r.ok())
                return failed(r, QStringLiteral("apply CH%1 %2").arg(c.key() + 1).arg(p->name));
        }
    }
    for (const ApplyPlan::Write& w : module) {
        const auto r = m_session->writeRegister(m_address, w.param->reg, w.raw);
        if (!r.ok())
            return failed(r, QStringLiteral("apply %1").arg(w.param->name));
    }

    int exit = Done;
    const auto back = readAll(&exit);
    if (!back)
        return exit;
    const QJsonObject backModule = back->value(QLatin1String("module")).toObject();
    const QJsonArray backChannels = back->value(QLatin1String("channels")).toArray();
    int differences = 0;
    for (const ApplyPlan::Write& w : plan.writes) {
        const QJsonValue got = w.channel < 0
            ? backModule.value(QLatin1String(w.param->name))
            : backChannels.at(w.channel).toObject().value(QLatin1String(w.param->name));
        const QJsonValue wanted = ParamCatalog::toJson(*w.param, w.raw);
        if (got != wanted) {
            ++differences;
            printOut(QStringLiteral("%1 %2: wrote %3, read %4")
                         .arg(w.channel < 0 ? QStringLiteral("module")
                                            : QStringLiteral("CH%1").arg(w.channel + 1),
                             w.param->name, jsonText(wanted), jsonText(got)));
        }
    }
    if (differences) {
        printErr(QStringLiteral("apply: %1 value(s) read back differ").arg(differences));
        return Differs;
    }
    return Done;
}

int CtlCommands::liveAddress(const QString& where)
{
    // The register holds a written address before the restart that makes it live: only an
    // answer at that address confirms it.
    QVector<quint16> station, confirmed;
    if (!m_session->readRegisters(0, RegisterMap::RegStationAddress, 1, &station).ok())
        return -1;
    const int a = station[0];
    if (a >= 1 && a <= 247
        && m_session->readRegisters(a, RegisterMap::RegStationAddress, 1, &confirmed).ok())
        return a;
    printErr(QStringLiteral("%1: the module answers at address 0 but not at its address "
                            "register's %2")
                 .arg(where)
                 .arg(a));
    return -1;
}

int CtlCommands::cmdScan()
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("scan takes no arguments besides its options"));
    QStringList ports;
    if (m_o.ports.isEmpty()) {
        for (int n : PortMap::fromSystem().numbers())
            ports << QStringLiteral("COM%1").arg(n);
    } else {
        ports = m_o.ports.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    QList<int> bauds;
    // The detection rates the PC can use (56000 has no PC rate).
    QStringList usable;
    for (int rate : ModuleParams::detectionRates())
        if (BaudTable::indexOf(rate) >= 0)
            usable << QString::number(rate);
    const QString baudText = m_o.bauds.isEmpty() ? usable.join(QLatin1Char(',')) : m_o.bauds;
    for (const QString& b : baudText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto rate = wholeOption(b.trimmed(), 1, 10000000);
        if (!rate || BaudTable::indexOf(*rate) < 0)
            return usage(
                QStringLiteral("--bauds: %1 is not a rate the serial port can use").arg(b));
        bauds << *rate;
    }
    QList<int> addresses;
    if (!m_o.addresses.isEmpty()) {
        static const QRegularExpression piece(QStringLiteral("^([0-9]{1,3})(?:-([0-9]{1,3}))?$"));
        for (const QString& part : m_o.addresses.split(QLatin1Char(','))) {
            const auto m = piece.match(part.trimmed());
            const int lo = m.captured(1).toInt();
            const int hi = m.captured(2).isEmpty() ? lo : m.captured(2).toInt();
            if (!m.hasMatch() || lo < 1 || hi > 247 || lo > hi)
                return usage(
                    QStringLiteral("--addresses: '%1' is not a range within 1..247").arg(part));
            for (int a = lo; a <= hi; ++a)
                if (!addresses.contains(a))
                    addresses << a;
        }
    }
    LineSettings base = m_session->settings();
    QList<LineSettings> lines;
    for (const QString& port : ports) {
        QString error;
        LineSettings l = base;
        if (!resolvePort(port.trimmed(), &l, &error))
            return usage(error);
        lines << l;
    }

    QJsonArray found;
    int unopened = 0;
    for (LineSettings l : lines) {
        bool opened = true;
        int foundHere = 0;
        for (int baud : bauds) {
            l.baud = baud;
            m_session = std::make_unique<ModbusSession>(l);
            auto report = [&](int address) {
                ++foundHere;
                found.append(QJsonObject { { QStringLiteral("port"), l.name },
                    { QStringLiteral("device"), l.device }, { QStringLiteral("baud"), baud },
                    { QStringLiteral("address"),
                        address < 0 ? QJsonValue() : QJsonValue(address) } });
                if (!m_o.json)
                    printOut(
                        QStringLiteral("%1 %2 %3")
                            .arg(PortMap::displayName(l.name))
                            .arg(baud)
                            .arg(address < 0 ? QStringLiteral("?") : QString::number(address)));
            };
            if (addresses.isEmpty()) {
                QVector<quint16> ident;
                const auto probe = m_session->readRegisters(
                    0, RegisterMap::RegIdentFirst, RegisterMap::IdentCount, &ident);
                if (probe.status == ModbusSession::Status::OpenFailed) {
                    printErr(probe.message);
                    opened = false;
                    break;
                }
                // Any valid frame back, an exception too, means a module is listening here.
                if (probe.status == ModbusSession::Status::Ok
                    || probe.status == ModbusSession::Status::Exception) {
                    report(liveAddress(QStringLiteral("%1 %2").arg(l.name).arg(baud)));
                }
            } else {
                for (int a : addresses) {
                    QVector<quint16> station;
                    const auto r
                        = m_session->readRegisters(a, RegisterMap::RegStationAddress, 1, &station);
                    if (r.status == ModbusSession::Status::OpenFailed) {
                        printErr(r.message);
                        opened = false;
                        break;
                    }
                    if (r.status == ModbusSession::Status::Ok
                        || r.status == ModbusSession::Status::Exception)
                        report(a);
                }
                if (!opened)
                    break;
            }
            m_session.reset();
            // The modules of one bus share its rate.
            if (foundHere)
                break;
        }
        m_session.reset();
        if (!opened)
            ++unopened;
    }
    if (m_o.json)
        printOut(QString::fromUtf8(QJsonDocument(found).toJson(QJsonDocument::Compact)));
    if (!found.isEmpty())
        return Done;
    if (!lines.isEmpty() && unopened == lines.size())
        return PortFailed;
    printErr(QStringLiteral("scan: no module found"));
    return NoReply;
}

int CtlCommands::cmdWatch()
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("watch takes no arguments besides its options"));
    double interval = 1.0;
    if (!m_o.interval.isEmpty()) {
        static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,3})?$"));
        interval = m_o.interval.toDouble();
        if (!number.match(m_o.interval).hasMatch() || interval < 0.01)
            return usage(
                QStringLiteral("--interval %1: expected seconds, at least 0.01").arg(m_o.interval));
    }
    int count = 0;
    if (!m_o.count.isEmpty()) {
        const auto c = wholeOption(m_o.count, 0, 1000000000);
        if (!c)
            return usage(QStringLiteral("--count %1: expected 0 (no end) or more").arg(m_o.count));
        count = *c;
    }
    const Param* temperature = ParamCatalog::find(QStringLiteral("temperature"));
    const qint64 intervalMs = qint64(interval * 1000.0 + 0.5);

    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    QElapsedTimer clock;
    clock.start();
    int lines = 0;
    int exit = Done;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        int readExit = Done;
        const auto values = readBlock(
            temperature->reg, RegisterMap::ChannelCount, QStringLiteral("watch"), &readExit);
        if (!values) {
            // A logger keeps going through a missed reading; the line keeps its place in time.
            exit = readExit;
            if (readExit == PortFailed || readExit == Usage) {
                loop.quit();
                return;
            }
        }
        if (m_o.json) {
            QJsonArray t;
            for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
                t.append(
                    values ? ParamCatalog::toJson(*temperature, values->at(ch)) : QJsonValue());
            printOut(QString::fromUtf8(QJsonDocument(
                QJsonObject { { QStringLiteral("time"), stamp },
                    { QStringLiteral("temperature"),
                        t } }).toJson(QJsonDocument::Compact)));
        } else {
            QStringList fields { stamp };
            for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
                fields << (values ? ParamCatalog::toText(*temperature, values->at(ch)) : QString());
            printOut(fields.join(QLatin1Char(',')));
        }
        ++lines;
        if (count && lines >= count) {
            loop.quit();
            return;
        }
        // Timed from the start, so that slow replies do not make the log drift.
        tick.start(int(qMax<qint64>(0, lines * intervalMs - clock.elapsed())));
    });
    tick.start(0);
    loop.exec();
    return exit;
}
