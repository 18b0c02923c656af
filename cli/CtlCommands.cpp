/*
 * Turns one parsed command line into one run: start() checks the options and calls a cmd method,
 * and the run ends in finish(), which emits done() with the exit code. Commands for a single
 * station go through connectPort(), which builds link and client and continues once the port is
 * open; scan and ports open their ports in their own way. From there on signals drive the run, and
 * lambdas print what a job or request reports and choose the code. Mistakes in the options are
 * refused through usage() before a port is opened. Results go to stdout, messages to stderr.
 */
#include "cli/CtlCommands.h"

#include "cli/Console.h"
#include "cli/ScanProgress.h"

#include "device/ApplyJob.h"
#include "device/LinkFactory.h"
#include "device/ModbusClient.h"
#include "device/PollJob.h"
#include "device/ReadAllJob.h"
#include "device/ScanJob.h"
#include "device/SerialLink.h"
#include "monitor/LineHealth.h"
#include "protocol/ModbusException.h"
#include "protocol/ModuleConfig.h"
#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"
#include "serial/BaudTable.h"
#include "serial/Endpoint.h"
#include "serial/LineFactory.h"
#include "serial/PortMap.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <cstdio>

using ParamCatalog::Param;

// Flushed line by line, so that a reader on a pipe sees each reading as it comes; stdout is
// otherwise held back in blocks when it is not a terminal.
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
    // Nine digits at most keep toInt() from overflowing, as 999999999 fits an int. A sign or an
    // empty text fails the pattern, so "-1" gives nullopt, while leading zeros pass and "007" is
    // 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int v = text.toInt();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Up to twelve significant digits without trailing zeros: 0.1 prints as 0.1 and 25.0 as 25. What
// is neither a number nor a string, such as null or a missing key, becomes empty text.
QString jsonText(const QJsonValue& v)
{
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 12);
    return v.toString();
}

// At least two upper-case digits: 2 gives 02 and 11 gives 0B.
QString hex2(int v) { return QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0')); }

// An exception code as zk73ctl names it: "illegal data address".
QString exceptionName(int code)
{
    switch (code) {
    case ModbusException::IllegalFunction:
        return QStringLiteral("illegal function");
    case ModbusException::IllegalAddress:
        return QStringLiteral("illegal data address");
    case ModbusException::IllegalValue:
        return QStringLiteral("illegal data value");
    case ModbusException::ServerFailure:
        return QStringLiteral("server device failure");
    case ModbusException::ServerBusy:
        return QStringLiteral("server device busy");
    case ModbusException::GatewayPathUnavailable:
        return QStringLiteral("gateway path unavailable");
    case ModbusException::GatewayTargetFailed:
        return QStringLiteral("gateway target device failed to respond");
    }
    // Reached by codes without a case above; failed() prints the number next to this text, so the
    // code is not lost.
    return QStringLiteral("unknown exception");
}

// "CH3 k", or "k" for a module parameter.
QString valueName(const ApplyJob::Value& v)
{
    // Channels count from 0 inside the program and from 1 in what the user sees, so channel 2
    // reads CH3. A negative channel marks a value of the module itself.
    return v.channel >= 0 ? QStringLiteral("CH%1 %2").arg(v.channel + 1).arg(v.param->name)
                          : QString::fromLatin1(v.param->name);
}

QString valueText(const ApplyJob::Value& v) { return ModuleParams::valueText(*v.param, v.raw); }

QJsonObject valueJson(const ApplyJob::Value& v)
{
    QJsonObject o { { QStringLiteral("param"), QLatin1String(v.param->name) },
        { QStringLiteral("value"), ModuleParams::jsonValue(*v.param, v.raw) } };
    // A module value is told by the absence of this key; where it is present it counts from 1.
    if (v.channel >= 0)
        o.insert(QStringLiteral("channel"), v.channel + 1);
    return o;
}

QJsonArray valuesJson(const QList<ApplyJob::Value>& values)
{
    QJsonArray a;
    for (const ApplyJob::Value& v : values)
        a.append(valueJson(v));
    return a;
}

// One line per run of one parameter over consecutive channels, so that a restore of sixty values
// reads as five lines: "offset CH1-CH12: 0 -0.5 ...", "CH3 type: RES", "parity: EVEN".
QStringList groupedLines(const QList<ApplyJob::Value>& values)
{
    QStringList lines;
    for (int i = 0; i < values.size();) {
        // The run is i up to but not including j: the same Param object, compared by pointer, with
        // each channel one above the last. A module value has no channel and stays alone. Channels
        // 0, 1, 2 and 5 of one parameter give a line for CH1-CH3 and another for CH6.
        int j = i + 1;
        while (j < values.size() && values[j].param == values[i].param && values[i].channel >= 0
            && values[j].channel == values[j - 1].channel + 1)
            ++j;
        QStringList texts;
        for (int k = i; k < j; ++k)
            texts << valueText(values[k]);
        const QString name = j - i == 1 ? valueName(values[i])
                                        : QStringLiteral("%1 CH%2-CH%3")
                                              .arg(QLatin1String(values[i].param->name))
                                              .arg(values[i].channel + 1)
                                              .arg(values[j - 1].channel + 1);
        lines << QStringLiteral("%1: %2").arg(name, texts.join(QLatin1Char(' ')));
        i = j;
    }
    return lines;
}

// "1-6, 9" for a rising list of whole numbers.
QString rangesText(const QList<int>& numbers)
{
    QStringList parts;
    for (int i = 0; i < numbers.size();) {
        // Here j is the last number of the run itself: 1, 2, 3, 9 gives "1-3, 9". A repeated
        // number starts a part of its own, so the list should hold each number once.
        int j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (j == i ? QString::number(numbers[i])
                         : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

// What a scan that found nothing tried: the ports that opened, the rates, the framings, the
// addresses.
QString scanTried(const QList<CtlPort>& ports, const ScanPlan& plan)
{
    // Ports whose line this program sets are named with the rates and framings tried; for the
    // others those would mean nothing, since their line stays as it is.
    QStringList names, fixed;
    for (const CtlPort& p : ports)
        (p.setsLine ? names : fixed) << p.label;
    QStringList rates, framings;
    for (int r : plan.rates)
        rates << QString::number(r);
    for (const LineFormat& f : plan.framings)
        framings << f.name();
    // A sorted copy, because rangesText() joins neighbours in the list only and the plan keeps the
    // order typed: 3, 1, 2 would read "3, 1-2" instead of "1-3".
    QList<int> addresses = plan.addresses;
    std::sort(addresses.begin(), addresses.end());
    const QString at = addresses.isEmpty()
        ? QStringLiteral("address 0 (any module)")
        : QStringLiteral("address%1 %2")
              .arg(addresses.size() > 1 ? QStringLiteral("es") : QString(), rangesText(addresses));
    QStringList parts;
    if (!names.isEmpty())
        parts << QStringLiteral("%1 at %2 bit/s, framings %3")
                     .arg(names.join(QStringLiteral(", ")), rates.join(QLatin1Char(' ')),
                         framings.join(QLatin1Char(' ')));
    if (!fixed.isEmpty())
        parts << QStringLiteral("%1 at the line it has").arg(fixed.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        parts << QStringLiteral("no port");
    return QStringLiteral("%1; %2").arg(parts.join(QStringLiteral("; ")), at);
}

// How often a lost port is tried again by watch --reconnect.
constexpr int ReconnectMs = 3000;
// Silence that means nothing is there, for a scan without --timeout.
constexpr int ScanAllowanceMs = 100;
// The wait for a reply that commands other than scan start from; --timeout replaces it.
constexpr int CommandTimeoutMs = 500;

} // namespace

CtlCommands::CtlCommands(QObject* parent)
    : QObject(parent)
{
}

CtlCommands::~CtlCommands()
{
    // The jobs hold the client, the client the link: dropped in that order.
    m_job.reset();
    m_client.reset();
    m_link.reset();
}

// Ends the run once: the first code given stands, and a later call, say from a job that ends after
// a stop request, changes nothing. The flag goes up before close(), so whatever the close sets off
// cannot end the run again, and slots on done() run after the link was told to close.
void CtlCommands::finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_link)
        m_link->close();
    Q_EMIT done(code);
}

// Ends the run but returns like any function, so a caller has to leave too; that is why it is
// called as "return usage(...)".
void CtlCommands::usage(const QString& message)
{
    printErr(message);
    finish(Usage);
}

// A device that is not serial gets a sentence of its own; the other kinds bring their wording
// along in e.why.
QString CtlCommands::openFailure(const QString& label, const LinkOpenError& e) const
{
    switch (e.kind) {
    case LinkOpenError::NotSerial:
        return QStringLiteral("%1 is not a serial device").arg(label);
    case LinkOpenError::InUse: // the serial layer words who holds it
    case LinkOpenError::NoDevice:
    case LinkOpenError::Refused:
        break;
    }
    return QStringLiteral("%1: cannot open: %2").arg(label, e.why);
}

// The rate is named only where this program sets it. Behind a plain TCP endpoint the serial line
// belongs to the far side, and a rate given here would be a false lead.
QString CtlCommands::onPort() const
{
    if (!m_port.setsLine)
        return QStringLiteral("on %1").arg(m_port.label);
    return QStringLiteral("on %1 at %2 bit/s").arg(m_port.label).arg(m_line.baud);
}

// Prints why a request failed and returns the matching exit code, but does not end the run. That
// is left to the caller, so that watch can report a missed reading and go on.
int CtlCommands::failed(const ModbusResult& r, const QString& what)
{
    // Asked before the kind: once the port is gone, that is the failure to report, whatever kind
    // the result carries.
    if (r.lost) {
        printErr(QStringLiteral("%1: port lost: %2").arg(m_port.label, r.detail));
        return PortFailed;
    }
    switch (r.kind) {
    case ModbusResult::Reply:
        return Done;
    case ModbusResult::Exception:
        printErr(QStringLiteral("%1: station %2 answered exception %3 (%4)")
                     .arg(what)
                     .arg(m_address)
                     .arg(hex2(r.exceptionCode))
                     .arg(exceptionName(r.exceptionCode)));
        return ExceptionReply;
    case ModbusResult::NoReply:
        printErr(QStringLiteral("%1: no reply from station %2 %3")
                     .arg(what)
                     .arg(m_address)
                     .arg(onPort()));
        return NoReply;
    // A bad reply ends in the same code as silence; the message and its detail tell the two apart.
    case ModbusResult::BadReply:
        printErr(QStringLiteral("%1: no valid reply from station %2 %3: %4")
                     .arg(what)
                     .arg(m_address)
                     .arg(onPort(), r.detail));
        return NoReply;
    }
    return NoReply;
}

// Works out from the user's text what to open, how to name it in messages and whether the line
// options apply to it. False means the text itself is wrong. True can still come with a refusal
// set, so a caller has to look at that before it opens the port.
bool CtlCommands::resolvePort(const QString& port, CtlPort* out, QString* error)
{
    if (port.isEmpty()) {
        *error = QStringLiteral("--port needs a COM number, a device path or an endpoint");
        return false;
    }
    // A device path is taken as the system names it, blanks and all; the open says what is
    // wrong with it. Everything else goes through the endpoint parser.
    if (port.startsWith(QLatin1Char('/'))) {
        *out = { port, port, port, true, QString() };
        return true;
    }
    QString why;
    const Endpoint e = Endpoint::parse(port, &why);
    switch (e.kind()) {
    case Endpoint::Invalid:
        *error = QStringLiteral("%1: %2").arg(port, why);
        return false;
    case Endpoint::Device:
        *out = { port, port, port, true, QString() };
        return true;
    case Endpoint::Tcp:
    case Endpoint::Rfc2217:
    case Endpoint::ModbusTcp:
        *out = { e.toString(), port, e.toString(), e.kind() == Endpoint::Rfc2217, QString() };
        return true;
    case Endpoint::ComPort:
        break;
    }
    const int n = e.comNumber();
    if (n > PortMap::MaxPort) {
        *error = QStringLiteral("%1: port numbers run from COM1 to COM%2")
                     .arg(port)
                     .arg(PortMap::MaxPort);
        return false;
    }
    // A number without a device is no error at this point: the label then reads "COM7 (no device)"
    // and the function still returns true.
    const QString device = PortMap::fromSystem().device(n);
    out->device = device;
    out->name = QStringLiteral("COM%1").arg(n);
    out->label = QStringLiteral("COM%1 (%2)")
                     .arg(n)
                     .arg(device.isEmpty() ? QStringLiteral("no device") : device);
    out->setsLine = true;
    if (PortMap::isNetwork(device)) {
        // A pin in the ports group names an endpoint: checked as one given here would be.
        const Endpoint pinned = Endpoint::parse(device, &why);
        if (!pinned.isNetwork()) {
            // The settings' fault, not the command line's: a port that fails, as one that
            // does not open.
            out->refusal = why;
            // With the refusal set, a scan reports this port, counts it and goes on with the
            // others, while a command for one station ends with PortFailed.
            return true;
        }
        // As for an endpoint given directly: RFC 2217 carries line settings to the far side, raw
        // TCP and Modbus TCP do not.
        out->setsLine = pinned.kind() == Endpoint::Rfc2217;
    }
    return true;
}

// Turns the line, timeout and retry options into m_line, m_timeoutMs and m_retries. It runs before
// the commands part ways, so a wrong --baud is refused even for ports, which does not use it.
bool CtlCommands::readLine(QString* error)
{
    // Being within the range is not enough: the rate must also be listed in BaudTable, whose
    // indexOf() is negative for one it lacks.
    const auto baud = wholeOption(m_o.baud, 1, 10000000);
    if (!baud || BaudTable::indexOf(*baud) < 0) {
        *error = QStringLiteral("--baud %1: not a rate the serial port can use").arg(m_o.baud);
        return false;
    }
    m_line.baud = *baud;
    // Upper and lower case are alike here, so "Even" is taken as even.
    const QString parity = m_o.parity.toLower();
    if (parity == QLatin1String("none"))
        m_line.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("odd"))
        m_line.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("even"))
        m_line.parity = QSerialPort::EvenParity;
    else {
        *error = QStringLiteral("--parity %1: expected none, odd or even").arg(m_o.parity);
        return false;
    }
    if (m_o.stop == QLatin1String("1"))
        m_line.stopBits = QSerialPort::OneStop;
    else if (m_o.stop == QLatin1String("2"))
        m_line.stopBits = QSerialPort::TwoStop;
    else {
        *error = QStringLiteral("--stop %1: expected 1 or 2").arg(m_o.stop);
        return false;
    }
    m_timeoutMs = m_o.command == QLatin1String("scan") ? ScanAllowanceMs : CommandTimeoutMs;
    // Ten milliseconds to ten minutes. An empty option keeps the default chosen above.
    if (!m_o.timeout.isEmpty()) {
        const auto timeout = wholeOption(m_o.timeout, 10, 600000);
        if (!timeout) {
            *error
                = QStringLiteral("--timeout %1: expected milliseconds 10..600000").arg(m_o.timeout);
            return false;
        }
        m_timeoutMs = *timeout;
    }
    const auto retries = wholeOption(m_o.retries, 0, 100);
    if (!retries) {
        *error = QStringLiteral("--retries %1: expected 0..100").arg(m_o.retries);
        return false;
    }
    m_retries = *retries;
    return true;
}

// Gives channels counted from 0: "3" becomes { 2 }, and "all", in upper or lower case, becomes 0
// to 11. The list holds either one channel or the complete rising run, and callers rely on that to
// tell one from all and to read them as one block.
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

// Checks in a fixed order: help and version first, so they work whatever else is given, then the
// command name, the address and the line options, and the port last. usage() and finish() emit
// done() from within this call, so done() has to be connected before start() is called.
void CtlCommands::start(const CtlOptions& options)
{
    m_o = options;
    if (m_o.help) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return finish(Done);
    }
    if (m_o.version) {
        printOut(QStringLiteral("zk73ctl " ZK73_VERSION));
        return finish(Done);
    }
    if (m_o.command.isEmpty())
        return usage(QStringLiteral("no command given; see --help"));

    static const QStringList commands = { "get", "set", "restart", "reset-comm", "dump", "apply",
        "scan", "watch", "ports", "census", "readdress" };
    if (!commands.contains(m_o.command))
        return usage(QStringLiteral("unknown command '%1'; see --help").arg(m_o.command));

    const auto address
        = wholeOption(m_o.address, ModuleParams::AnyStation, ModuleParams::LastStation);
    if (!address)
        return usage(QStringLiteral("--address %1: expected %2..%3")
                         .arg(m_o.address)
                         .arg(ModuleParams::AnyStation)
                         .arg(ModuleParams::LastStation));
    m_address = *address;

    QString error;
    if (!readLine(&error))
        return usage(error);
    // These three leave before resolvePort(), which refuses an empty --port: scan and census take
    // their ports from --ports, and ports goes through the system's list.
    if (m_o.command == QLatin1String("scan"))
        return cmdScan();
    if (m_o.command == QLatin1String("census"))
        return cmdCensus();
    if (m_o.command == QLatin1String("ports"))
        return cmdPorts();
    if (!resolvePort(m_o.port, &m_port, &error))
        return usage(error);
    // The command line was right and the configured port is not, hence PortFailed and not Usage.
    if (!m_port.refusal.isEmpty()) {
        printErr(QStringLiteral("%1: cannot open: %2").arg(m_port.label, m_port.refusal));
        return finish(PortFailed);
    }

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
    if (m_o.command == QLatin1String("readdress"))
        return cmdReaddress();
    if (m_o.command == QLatin1String("apply"))
        return cmdApply();
    // Only watch is left by now, as the list above turned other names away. A name added to that
    // list without a test of its own would therefore start a watch.
    return cmdWatch();
}

// Builds link and client, opens the port and calls next after the first successful open. A failed
// open is printed and ends the run with PortFailed, and next is not called. It may run after the
// caller has returned, so it must hold what it needs by value.
void CtlCommands::connectPort(const std::function<void()>& next)
{
    m_link = LinkFactory::create(m_port.device, m_line);
    m_client = std::make_unique<ModbusClient>(m_link.get());
    if (m_o.verbose) {
        connect(m_link.get(), &ModbusLink::discarded, this, [](const QByteArray& bytes) {
            printErr(QStringLiteral("dropped %1 byte(s) that answer no request: %2")
                         .arg(bytes.size())
                         .arg(QString::fromLatin1(bytes.toHex(' '))));
        });
        connect(m_link.get(), &ModbusLink::openRetrying, this, [this](const QString& why) {
            printErr(QStringLiteral("%1: %2").arg(m_port.label, why));
        });
    }
    ModbusTiming t;
    t.allowanceMs = m_timeoutMs;
    t.countReplyWire = true;
    // The user gives one number with --retries, and it goes to all three counts, whatever made an
    // attempt fail.
    t.noReplyRetries = m_retries;
    t.badReplyRetries = m_retries;
    t.ambiguousRetries = m_retries;
    m_client->setTiming(t);
    // Only the first open decides: later ones (watch --reconnect) are the job's.
    auto opened = std::make_shared<QMetaObject::Connection>();
    // Each of the two lambdas has to disconnect both connections, its own included, yet the
    // handles do not exist when the lambdas are made. The shared pointers are captured empty and
    // filled by the connect() calls.
    auto failed = std::make_shared<QMetaObject::Connection>();
    *opened = connect(m_link.get(), &ModbusLink::opened, this, [opened, failed, next]() {
        // Both go before next() runs. If they stayed, a later reopen would start the command a
        // second time, and a failed attempt to reopen would end the run. Qt keeps the running
        // lambda alive until it returns, so next can still be called after the disconnect.
        disconnect(*opened);
        disconnect(*failed);
        next();
    });
    *failed = connect(m_link.get(), &ModbusLink::openFailed, this,
        [this, opened, failed](const LinkOpenError& e) {
            disconnect(*opened);
            disconnect(*failed);
            printErr(openFailure(m_port.label, e));
            finish(PortFailed);
        });
    // Opened last, with both handlers in place, so that a result reported from within open() is
    // heard too.
    m_link->open();
}

// Sends one request and calls next with the result if it is good. Otherwise failed() prints the
// reason, with what as the name of the action, and the run ends with its code.
void CtlCommands::request(const ModbusRequest& r, const QString& what,
    const std::function<void(const ModbusResult&)>& next)
{
    const quint64 id = m_client->send(r);
    // Connected after send() has returned the id, so this relies on the client reporting the end
    // of a request later and not from within send().
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(m_client.get(), &ModbusClient::finished, this,
        [this, id, conn, what, next](quint64 got, const ModbusResult& result) {
            // The signal tells of each request the client finishes; one with another id is passed
            // over and the connection stays for ours.
            if (got != id)
                return;
            disconnect(*conn);
            if (!result.ok())
                return finish(failed(result, what));
            next(result);
        });
}

void CtlCommands::cmdGet()
{
    if (m_o.args.size() != 1)
        return usage(QStringLiteral("get takes one parameter name; see --help"));
    const Param* p = ParamCatalog::find(m_o.args[0]);
    if (!p)
        return usage(QStringLiteral("unknown parameter '%1'; see --help").arg(m_o.args[0]));
    QString error;
    // A module parameter is read as if it were channel 0: its register plus 0, with a count of
    // one.
    QList<int> chans { 0 };
    if (p->perChannel) {
        // For a read, leaving --channel out means all channels; set asks for it, since a write to
        // all should be said in so many words.
        const auto c
            = channels(m_o.channel.isEmpty() ? QStringLiteral("all") : m_o.channel, &error);
        if (!c)
            return usage(error);
        chans = *c;
    } else if (!m_o.channel.isEmpty()) {
        return usage(
            QStringLiteral("%1 is a module parameter and takes no --channel").arg(p->name));
    }
    connectPort([this, p, chans]() {
        // All channels make one block of 12 registers from p->reg; channel 5 alone makes a block
        // of one at p->reg + 4. Taking the first channel and the count is enough because
        // channels() returns no list with gaps.
        const RegisterBlock block { quint16(p->reg + chans.first()), int(chans.size()) };
        auto* job = new ReadAllJob(m_client.get(), quint8(m_address), { block }, m_o.single);
        // Owned by m_job from here on. The lambda keeps a plain pointer, which holds because the
        // job itself calls it.
        m_job.reset(job);
        connect(job, &ReadAllJob::finished, this, [this, job, p, chans, block]() {
            if (!job->isOk())
                return finish(failed(job->failure(), QStringLiteral("get %1").arg(p->name)));
            // Asked for by the same block that was read; the values come in register order, so
            // values[i] belongs to chans[i].
            const QVector<quint16> values = job->block(block);
            const bool many = chans.size() > 1;
            if (m_o.json) {
                QJsonValue v;
                // The shape follows the number of channels: all of them give an array under the
                // parameter's name, one gives the bare value.
                if (many) {
                    QJsonArray a;
                    for (quint16 raw : values)
                        a.append(ParamCatalog::toJson(*p, raw));
                    v = a;
                } else {
                    v = ParamCatalog::toJson(*p, values.first());
                }
                printOut(QString::fromUtf8(QJsonDocument(
                    QJsonObject { { QLatin1String(p->name),
                        v } }).toJson(QJsonDocument::Compact)));
            } else if (many) {
                for (int i = 0; i < chans.size(); ++i)
                    printOut(QStringLiteral("CH%1 %2")
                                 .arg(chans[i] + 1)
                                 .arg(ParamCatalog::toText(*p, values.at(i))));
            } else {
                printOut(ParamCatalog::toText(*p, values.first()));
            }
            finish(Done);
        });
        job->start();
    });
}

// Checks name, value and channel, then sends a single write. The module's answer counts as the
// confirmation, and the value is not read back.
void CtlCommands::cmdSet()
{
    if (m_o.args.size() != 2)
        return usage(QStringLiteral("set takes a parameter name and a value; see --help"));
    const Param* p = ParamCatalog::find(m_o.args[0]);
    if (!p)
        return usage(QStringLiteral("unknown parameter '%1'; see --help").arg(m_o.args[0]));
    if (!p->writable)
        return usage(QStringLiteral("%1 is read only").arg(p->name));
    const auto parsed = ParamCatalog::parse(*p, m_o.args[1], m_o.force);
    // parse() fails in two ways: with a refusal, which is a complete message and printed as it is,
    // or without one, where the message names the form expected.
    if (!parsed.raw && !parsed.refusal.isEmpty())
        return usage(parsed.refusal);
    if (!parsed.raw)
        return usage(QStringLiteral("%1: invalid value '%2', expected %3")
                         .arg(p->name, m_o.args[1], parsed.expected));
    ModbusRequest r;
    // What the write carries, for the confirmation.
    QList<ApplyJob::Value> values;
    QString name = QString::fromLatin1(p->name);
    if (!p->perChannel) {
        if (!m_o.channel.isEmpty())
            return usage(
                QStringLiteral("%1 is a module parameter and takes no --channel").arg(p->name));
        r = ModbusRequest::writeRegister(quint8(m_address), p->reg, *parsed.raw);
        values << ApplyJob::Value { p->module, ModuleConfig::Module, *parsed.raw };
    } else {
        if (m_o.channel.isEmpty())
            return usage(QStringLiteral("%1 is per channel: give --channel N or --channel all")
                             .arg(p->name));
        QString error;
        const auto chans = channels(m_o.channel, &error);
        if (!chans)
            return usage(error);
        // More than one channel can only mean all of them. They go out as one request with the
        // value repeated 12 times from the first register, and just for parameters marked as
        // allowing it; the others have to be set channel by channel.
        if (chans->size() > 1) {
            if (!p->allChannels)
                return usage(QStringLiteral("%1 cannot be written to all channels").arg(p->name));
            r = ModbusRequest::writeRegisters(quint8(m_address), p->reg,
                QVector<quint16>(RegisterMap::ChannelCount, *parsed.raw));
            name = QStringLiteral("%1 CH1-CH%2").arg(p->name).arg(RegisterMap::ChannelCount);
        } else {
            // Channels have consecutive registers, so channel 5, held as 4, is written at p->reg +
            // 4.
            r = ModbusRequest::writeRegister(
                quint8(m_address), quint16(p->reg + chans->first()), *parsed.raw);
            name = QStringLiteral("CH%1 %2").arg(chans->first() + 1).arg(p->name);
        }
        for (int ch : *chans)
            values << ApplyJob::Value { p->module, ch, *parsed.raw };
    }
    // A failure names the channel too: "set CH3 k: no reply ...".
    const QString what = QStringLiteral("set ") + name;
    connectPort([this, r, what, values, name]() {
        // Each channel got the same value, so the text line shows the first one for all, while the
        // JSON lists a value per channel.
        request(r, what, [this, values, name](const ModbusResult&) {
            // The module's answer to the write is its confirmation.
            if (m_o.json)
                printOut(QString::fromUtf8(QJsonDocument(
                    QJsonObject { { QStringLiteral("confirmed"),
                        valuesJson(values) } }).toJson(QJsonDocument::Compact)));
            else
                printOut(QStringLiteral("confirmed %1: %2").arg(name, valueText(values.first())));
            finish(Done);
        });
    });
}

// Serves restart and reset-comm, which differ in register and guard value alone: one write, and on
// the module's answer the run ends with Done and prints nothing.
void CtlCommands::cmdGuard(quint16 reg, quint16 guard, const QString& what)
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("%1 takes no arguments").arg(what));
    const ModbusRequest r = ModbusRequest::writeRegister(quint8(m_address), reg, guard);
    connectPort(
        [this, r, what]() { request(r, what, [this](const ModbusResult&) { finish(Done); }); });
}

// Works from the same JSON that --json prints, so both forms show the same values. Names and order
// come from ParamCatalog; a key the dump lacks leaves its place blank.
void CtlCommands::printDump(const QJsonObject& dump)
{
    const QJsonObject module = dump.value(QLatin1String("module")).toObject();
    for (const Param* p : ParamCatalog::moduleParams())
        printOut(QStringLiteral("%1 %2")
                     .arg(QLatin1String(p->name), -19)
                     .arg(jsonText(module.value(QLatin1String(p->name)))));
    QString header = QStringLiteral("channel");
    const auto params = ParamCatalog::channelParams();
    // Right-aligned to 11 characters after a blank, in the header as in the rows below; both have
    // to use the same width for the table to line up.
    for (const Param* p : params)
        header += QStringLiteral(" %1").arg(QLatin1String(p->name), 11);
    printOut(header);
    for (const QJsonValue& cv : dump.value(QLatin1String("channels")).toArray()) {
        const QJsonObject c = cv.toObject();
        // Seven characters, the length of the header's first word "channel".
        QString row = QStringLiteral("CH%1")
                          .arg(c.value(QLatin1String("channel")).toInt())
                          .leftJustified(7);
        for (const Param* p : params)
            row += QStringLiteral(" %1").arg(jsonText(c.value(QLatin1String(p->name))), 11);
        printOut(row);
    }
}

// Reads the module's blocks and prints after the last one, so a read that fails part way leaves no
// half dump on stdout.
void CtlCommands::cmdDump()
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("dump takes no arguments"));
    connectPort([this]() {
        auto* job = new ReadAllJob(
            m_client.get(), quint8(m_address), ReadAllJob::moduleBlocks(), m_o.single);
        m_job.reset(job);
        connect(job, &ReadAllJob::finished, this, [this, job]() {
            if (!job->isOk())
                return finish(failed(job->failure(), QStringLiteral("dump")));
            const QJsonObject dump = job->config().toJson();
            // Indented JSON ends with a line break of its own and printOut() adds one, hence the
            // trimming.
            if (m_o.json)
                printOut(QString::fromUtf8(QJsonDocument(dump).toJson(QJsonDocument::Indented))
                             .trimmed());
            else
                printDump(dump);
            finish(Done);
        });
        job->start();
    });
}

// Reads the file, settles which part of it to write and gives that to an ApplyJob, which writes it
// and reads it back; applyDone() reports the outcome. Partial fill lets a file hold just some of
// the values.
void CtlCommands::cmdApply()
{
    if (m_o.args.size() != 1)
        return usage(QStringLiteral("apply takes one file name"));
    QFile file;
    const QString name = m_o.args[0];
    const bool isStdin = name == QLatin1String("-");
    // "-" is standard input, read to its end by readAll() below. For a file, the comma expression
    // sets the name before open(), so both cases share one test and one message.
    if (isStdin ? !file.open(stdin, QIODevice::ReadOnly)
                : (file.setFileName(name), !file.open(QIODevice::ReadOnly)))
        return usage(QStringLiteral("%1: %2").arg(name, file.errorString()));
    // Checked in full before anything is sent: one bad value refuses the whole file.
    QString error;
    const auto config = ModuleConfig::fromJson(file.readAll(), &error, ModuleConfig::Fill::Partial);
    if (!config)
        return usage(QStringLiteral("%1: %2; nothing written")
                         .arg(isStdin ? QStringLiteral("stdin") : name, error));
    // The module's station address and line only when asked: a dump of one module applied to
    // another must not give both the same address and line.
    const ModuleConfig::Part part
        = m_o.lineSettings ? ModuleConfig::Part::ChannelsAndLine : ModuleConfig::Part::Channels;
    // Held by value, because the job is made from a lambda that can run after this function has
    // returned.
    const ModuleConfig wanted = *config;
    // Line settings in the file that this run leaves alone, said as such.
    QList<ApplyJob::Value> skipped;
    // The writes for channels and line together, narrowed to those of the module, are what
    // --line-settings would have added to this run.
    if (!m_o.lineSettings)
        for (const ModuleConfig::Write& w :
            wanted.restoreWrites(ModuleConfig::Part::ChannelsAndLine))
            if (w.channel == ModuleConfig::Module)
                skipped << ApplyJob::Value { w.param, w.channel, w.values.first() };
    if (wanted.restoreWrites(part).isEmpty()) {
        // Nothing to send: the run would end in success having done nothing.
        QStringList names;
        for (const ApplyJob::Value& v : skipped)
            names << QLatin1String(v.param->name);
        // The list of skipped values tells two cases apart: a file with parity alone is answered
        // with that name and the option it needs, a file without settable values with the plain
        // message.
        return usage(skipped.isEmpty()
                ? QStringLiteral("%1: holds no value to write; nothing written")
                      .arg(isStdin ? QStringLiteral("stdin") : name)
                : QStringLiteral("%1: holds only module line settings (%2), written only with "
                                 "--line-settings; nothing written")
                      .arg(isStdin ? QStringLiteral("stdin") : name,
                          names.join(QStringLiteral(", "))));
    }
    connectPort([this, wanted, part, skipped]() {
        auto* job = new ApplyJob(m_client.get(), quint8(m_address), wanted, part, m_o.single);
        m_job.reset(job);
        connect(
            job, &ApplyJob::finished, this, [this, job, skipped]() { applyDone(*job, skipped); });
        job->start();
    });
}

// Reports what was confirmed, what was left out and what read back differently, then chooses the
// exit code: a failed job comes before differences, and differences before success.
void CtlCommands::applyDone(const ApplyJob& job, const QList<ApplyJob::Value>& skipped)
{
    auto where = [](int channel) {
        return channel >= 0 ? QStringLiteral("CH%1").arg(channel + 1) : QStringLiteral("module");
    };
    const QList<ApplyJob::Value> values = job.values();
    const int confirmed = job.confirmed();
    // Writes are confirmed in list order, so one count cuts the list in two: with 60 values and 24
    // confirmed, the first 24 are done and index 24 is the first value not confirmed.
    const QList<ApplyJob::Value> done = values.mid(0, confirmed);
    const QList<ApplyJob::Value> notDone = values.mid(confirmed);
    // Without a read-back there is nothing to compare and the list stays empty. An empty list
    // alone is therefore no proof of a match, and the text output asks readBackDone() again before
    // it says so.
    const QList<ModuleConfig::Difference> differences
        = job.readBackDone() ? job.differences() : QList<ModuleConfig::Difference>();
    const QString skipReason
        = QStringLiteral("module line setting, written only with --line-settings");

    if (m_o.json) {
        QJsonArray skips;
        for (const ApplyJob::Value& v : skipped) {
            QJsonObject o = valueJson(v);
            o.insert(QStringLiteral("why"), skipReason);
            skips.append(o);
        }
        QJsonArray diffs;
        // In a difference, ours is the value written and is read without a test, so it has to be
        // present. The module's side can be missing, which gives null here and empty text in the
        // plain output.
        for (const ModuleConfig::Difference& d : differences) {
            QJsonObject o { { QStringLiteral("param"), QLatin1String(d.param->name) },
                { QStringLiteral("wrote"), ModuleParams::jsonValue(*d.param, *d.ours) },
                { QStringLiteral("read"),
                    d.theirs ? ModuleParams::jsonValue(*d.param, *d.theirs) : QJsonValue() } };
            if (d.channel >= 0)
                o.insert(QStringLiteral("channel"), d.channel + 1);
            diffs.append(o);
        }
        printOut(QString::fromUtf8(QJsonDocument(
            QJsonObject { { QStringLiteral("confirmed"), valuesJson(done) },
                { QStringLiteral("notConfirmed"), valuesJson(notDone) },
                { QStringLiteral("skipped"), skips },
                { QStringLiteral("readBack"), job.readBackDone() },
                { QStringLiteral("differences"),
                    diffs } }).toJson(QJsonDocument::Compact)));
    } else {
        for (const QString& line : groupedLines(done))
            printOut(QStringLiteral("confirmed ") + line);
        if (!skipped.isEmpty()) {
            QStringList names;
            for (const ApplyJob::Value& v : skipped)
                names << QStringLiteral("%1 %2").arg(valueName(v), valueText(v));
            printOut(QStringLiteral("skipped %1: module line settings, written only with "
                                    "--line-settings")
                         .arg(names.join(QStringLiteral(", "))));
        }
        if (job.readBackDone() && differences.isEmpty())
            printOut(QStringLiteral("read back: as written"));
        for (const ModuleConfig::Difference& d : differences)
            printOut(QStringLiteral("%1 %2: wrote %3, read %4")
                         .arg(where(d.channel), QLatin1String(d.param->name),
                             jsonText(ModuleParams::jsonValue(*d.param, *d.ours)),
                             d.theirs ? jsonText(ModuleParams::jsonValue(*d.param, *d.theirs))
                                      : QString()));
    }

    if (!job.isOk()) {
        // The failure names the value it was writing, then how far the restore got.
        QString what = QStringLiteral("apply read-back");
        // Negative when no write failed; the failure then belongs to the read-back, as the text
        // above already says.
        if (job.failedWrite() >= 0) {
            const ModuleConfig::Write& w = job.writes()[job.failedWrite()];
            // One write to all channels is named as a range, since the failure concerns the whole
            // request. With m_o.single set, the first value not confirmed is named instead.
            if (w.channel == ModuleConfig::Write::AllChannels && !m_o.single)
                what = QStringLiteral("apply CH1-CH%1 %2")
                           .arg(RegisterMap::ChannelCount)
                           .arg(QLatin1String(w.param->name));
            else if (!notDone.isEmpty())
                what = QStringLiteral("apply ") + valueName(notDone.first());
        }
        const int code = failed(job.failure(), what);
        QString progress
            = QStringLiteral("apply: %1 of %2 writes confirmed").arg(confirmed).arg(values.size());
        if (!notDone.isEmpty())
            progress
                += QStringLiteral("; not confirmed from %1 on").arg(valueName(notDone.first()));
        progress += QStringLiteral("; read-back not done");
        printErr(progress);
        return finish(code);
    }
    // The module confirmed each write and yet holds other values, which gets an exit code of its
    // own.
    if (!differences.isEmpty()) {
        printErr(QStringLiteral("apply: %1 value(s) read back differ").arg(differences.size()));
        return finish(Differs);
    }
    finish(Done);
}

// Fills plan and ports for both scan and census. False means usage() has already ended the run,
// and the caller just returns. A port with a refusal does not make it false; it is reported,
// counted and left out.
bool CtlCommands::scanInputs(ScanInputs* in)
{
    ScanPlan& plan = in->plan;
    auto refuse = [this](const QString& message) {
        usage(message);
        return false;
    };
    QStringList ports;
    if (m_o.ports.isEmpty()) {
        // Turned into COM names so that ports from the system's list take the same way through
        // resolvePort() as typed ones.
        for (int n : PortMap::fromSystem().numbers())
            ports << QStringLiteral("COM%1").arg(n);
    } else {
        ports = m_o.ports.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // Without --timeout the scan measures the silence it allows from the line's answers.
    plan.allowanceMs = m_o.timeout.isEmpty() ? ScanPlan::Measured : m_timeoutMs;
    // An empty option and "auto" both leave the plan's own default in place.
    if (m_o.delivery == QLatin1String("bytes"))
        plan.delivery = ScanPlan::Delivery::Bytes;
    else if (m_o.delivery == QLatin1String("whole"))
        plan.delivery = ScanPlan::Delivery::Whole;
    else if (!m_o.delivery.isEmpty() && m_o.delivery != QLatin1String("auto"))
        return refuse(QStringLiteral("--delivery wants auto, bytes or whole"));
    if (m_o.bauds.isEmpty()) {
        plan.rates = ScanPlan::commonRates();
    } else {
        for (const QString& b : m_o.bauds.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const auto rate = wholeOption(b.trimmed(), 1, 10000000);
            if (!rate || BaudTable::indexOf(*rate) < 0)
                return refuse(
                    QStringLiteral("--bauds: %1 is not a rate the serial port can use").arg(b));
            // A rate given twice is kept once, at its first place, so "9600,19200,9600" probes two
            // rates in the order typed.
            if (!plan.rates.contains(*rate))
                plan.rates << *rate;
        }
    }
    if (m_o.framings.isEmpty()) {
        plan.framings = ScanPlan::commonFramings();
    } else {
        for (const QString& f : m_o.framings.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            LineFormat line;
            if (!LineFormat::fromName(f, &line))
                return refuse(
                    QStringLiteral("--framings: '%1' is none of 8N1, 8N2, 8E1, 8O1").arg(f));
            if (!plan.framings.contains(line))
                plan.framings << line;
        }
    }
    if (!m_o.addresses.isEmpty()) {
        static const QRegularExpression piece(QStringLiteral("^([0-9]{1,3})(?:-([0-9]{1,3}))?$"));
        // Empty pieces are kept here, unlike in the lists above: "1,,3" has a piece that does not
        // match the pattern and is refused.
        for (const QString& part : m_o.addresses.split(QLatin1Char(','))) {
            const auto m = piece.match(part.trimmed());
            const int lo = m.captured(1).toInt();
            // A single address has no second number and becomes a range of one: "7" runs from 7 to
            // 7.
            const int hi = m.captured(2).isEmpty() ? lo : m.captured(2).toInt();
            if (!m.hasMatch() || lo < ModuleParams::FirstStation || hi > ModuleParams::LastStation
                || lo > hi)
                return refuse(QStringLiteral("--addresses: '%1' is not a range within %2..%3")
                                  .arg(part)
                                  .arg(ModuleParams::FirstStation)
                                  .arg(ModuleParams::LastStation));
            // Overlapping ranges merge: "1-5,4-6" gives 1 to 6, each address once.
            for (int a = lo; a <= hi; ++a)
                if (!plan.addresses.contains(a))
                    plan.addresses << a;
        }
    }
    QList<CtlPort>& resolved = in->resolved;
    for (const QString& port : ports) {
        QString error;
        CtlPort p;
        if (!resolvePort(port.trimmed(), &p, &error))
            return refuse(error);
        if (!p.refusal.isEmpty()) {
            printErr(QStringLiteral("%1: cannot open: %2").arg(p.label, p.refusal));
            ++in->refused;
            continue;
        }
        // This list and in->ports grow together, because the job reports ports by index and the
        // handlers look that index up here. A port added to just one of them would shift the names
        // of those after it.
        resolved << p;
        in->ports << ScanPort { p.name, p.device };
    }
    return true;
}

// Prepares the display together with the amount of work it reckons with: for each port, the number
// of different lines it will be tried at.
std::unique_ptr<ScanProgress> CtlCommands::scanProgress(const ScanInputs& in) const
{
    const ScanPlan& plan = in.plan;

    // The lines each port will be tried at, as the scan counts them, for the estimate.
    QList<ScanProgress::Port> progressPorts;
    for (const CtlPort& p : in.resolved) {
        // Parity is dropped for a pseudo-terminal, so framings that differ only by it fall
        // together. Three rates with 8N1, 8N2, 8E1 and 8O1 make 12 lines on a real port and 6
        // here.
        const bool pty = LineFactory::namesPseudoTerminal(p.device);
        QList<LineFormat> lines;
        for (const LineFormat& f : std::as_const(plan.framings))
            for (int rate : std::as_const(plan.rates)) {
                const LineFormat l { rate, pty ? QSerialPort::NoParity : f.parity, f.stopBits };
                if (!lines.contains(l))
                    lines << l;
            }
        // A port that keeps its own line counts as one, whatever rates and framings the plan
        // holds.
        progressPorts << ScanProgress::Port { p.label, p.setsLine,
            p.setsLine ? int(lines.size()) : 1 };
    }
    const bool terminal = Console::stderrIsTerminal();
    // The object is made even when nothing is to be drawn, so the handlers can call it without a
    // test.
    return std::make_unique<ScanProgress>(
        progressPorts, int(plan.addresses.size()), terminal && !m_o.quiet);
}

// Prints the finds when the job is over, while trouble with a port is told on stderr as it
// happens. The code is Done for one find or more, PortFailed when no port could be used, and
// NoReply otherwise.
void CtlCommands::cmdScan()
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("scan takes no arguments besides its options"));
    ScanInputs in;
    if (!scanInputs(&in))
        return;
    const ScanPlan plan = in.plan;
    const QList<CtlPort> resolved = in.resolved;
    const QList<ScanPort> scanPorts = in.ports;
    const int refused = in.refused;
    m_progress = scanProgress(in);
    // The lambdas use this plain pointer; m_progress has to keep the object for as long as the job
    // can send signals.
    ScanProgress* progress = m_progress.get();

    auto* job = new ScanJob(scanPorts, plan);
    m_job.reset(job);
    connect(job, &ScanJob::probing, this,
        [progress](int i, const LineFormat& l, int address) { progress->probing(i, l, address); });
    connect(job, &ScanJob::found, this, [progress](const ScanFind& f) { progress->found(f.port); });
    // Indexes of the ports that did not open, shared by two handlers that outlive this function. A
    // port lost later is not entered, as it had opened and still belongs in the list of what was
    // tried.
    auto unopened = std::make_shared<QSet<int>>();
    connect(job, &ScanJob::portFailed, this,
        [this, resolved, progress, unopened](int i, const LinkOpenError& e) {
            unopened->insert(i);
            progress->clear();
            progress->ended(i);
            printErr(openFailure(resolved[i].label, e));
        });
    connect(job, &ScanJob::portLost, this, [resolved, progress](int i, const QString& why) {
        progress->clear();
        progress->ended(i);
        printErr(QStringLiteral("%1: port lost: %2").arg(resolved[i].label, why));
    });
    connect(job, &ScanJob::note, this, [resolved, progress](int i, const QString& text) {
        progress->clear();
        printErr(QStringLiteral("%1: %2").arg(resolved[i].name, text));
    });
    connect(
        job, &ScanJob::finished, this, [this, job, resolved, refused, plan, progress, unopened]() {
            progress->clear();
            // In the order of the ports, whichever answered first.
            QList<ScanFind> finds = job->finds();
            // The stable sort leaves several finds on one port in the order the job made them.
            std::stable_sort(finds.begin(), finds.end(),
                [](const ScanFind& a, const ScanFind& b) { return a.port < b.port; });
            QJsonArray found;
            for (const ScanFind& f : finds) {
                const CtlPort& p = resolved[f.port];
                // What is not known is null in the JSON and a question mark in the text, for the
                // line as for the address.
                if (m_o.json)
                    found.append(QJsonObject { { QStringLiteral("port"), p.name },
                        { QStringLiteral("device"), p.device },
                        { QStringLiteral("baud"),
                            f.lineKnown ? QJsonValue(f.line.baud) : QJsonValue() },
                        { QStringLiteral("framing"),
                            f.lineKnown ? QJsonValue(f.line.name()) : QJsonValue() },
                        { QStringLiteral("address"),
                            f.address < 0 ? QJsonValue() : QJsonValue(f.address) } });
                else
                    // Where the line is the server's or the gateway's, its rate is not claimed.
                    printOut(
                        QStringLiteral("%1 %2 %3 %4")
                            .arg(PortMap::displayName(p.name))
                            .arg(f.lineKnown ? QString::number(f.line.baud) : QStringLiteral("?"))
                            .arg(f.address < 0 ? QStringLiteral("?") : QString::number(f.address))
                            .arg(f.lineKnown ? f.line.name() : QStringLiteral("?")));
            }
            // Printed for an empty list as well, so --json gives a valid document when nothing was
            // found.
            if (m_o.json)
                printOut(QString::fromUtf8(QJsonDocument(found).toJson(QJsonDocument::Compact)));
            if (!finds.isEmpty())
                return finish(Done);
            // Refused ports did not reach the job and count in the first test alone. With two
            // refused and none resolved, 2 > 0 and 0 == 0 give a port failure; with no port at
            // all, 0 > 0 is false and the scan ends as NoReply.
            if (resolved.size() + refused > 0 && job->failedPorts() == resolved.size())
                return finish(PortFailed);
            QList<CtlPort> tried;
            for (int i = 0; i < resolved.size(); ++i)
                if (!unopened->contains(i))
                    tried << resolved[i];
            printErr(QStringLiteral("scan: no module found; tried %1").arg(scanTried(tried, plan)));
            finish(NoReply);
        });
    job->start();
}

void CtlCommands::cmdPorts()
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("ports takes no arguments"));
    using Row = PortRow;
    const PortMap map = PortMap::fromSystem();
    auto rows = std::make_shared<QList<Row>>();
    // The missing value means "not tried". It stays that way for a valid network endpoint, which
    // is not opened here, and is printed as null.
    for (int n : map.numbers())
        rows->append(Row { *map.entry(n), std::nullopt, QString() });
    // One port after another, each opened as the window's list opens it and closed at once.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, rows, step](int i) {
        // Also true at once for an empty list, so printPorts() runs and ends the run in that case
        // too.
        if (i >= rows->size()) {
            printPorts(*rows);
            *step = nullptr; // the last reference to itself
            return;
        }
        Row& row = (*rows)[i];
        // The next port starts from the event loop, after the link's signal has returned, so the
        // calls do not nest deeper with each port.
        auto next = [step, i]() { QTimer::singleShot(0, [step, i]() { (*step)(i + 1); }); };
        if (PortMap::isNetwork(row.entry.device)) {
            QString why;
            const Endpoint e = Endpoint::parse(row.entry.device, &why);
            if (e.isNetwork()) {
                row.status = QStringLiteral("network endpoint, connected when used");
            } else {
                row.opens = false;
                row.status = QStringLiteral("cannot open: %1").arg(why);
            }
            return next();
        }
        auto* link = new SerialLink(row.entry.device, LineFormat {}, this);
        connect(link, &ModbusLink::opened, this, [link, rows, i, next]() {
            (*rows)[i].opens = true;
            (*rows)[i].status = QStringLiteral("opens");
            link->close();
            // Deleted later, because this runs inside a signal of the link itself.
            link->deleteLater();
            next();
        });
        connect(link, &ModbusLink::openFailed, this, [link, rows, i, next](const LinkOpenError& e) {
            (*rows)[i].opens = false;
            // Not a terminal, or held: the serial layer's own words.
            (*rows)[i].status = e.kind == LinkOpenError::NotSerial || e.kind == LinkOpenError::InUse
                ? e.why
                : QStringLiteral("cannot open: %1").arg(e.why);
            link->deleteLater();
            next();
        });
        link->open();
    };
    (*step)(0);
}

// Ends with Done even if some ports do not open: the command's task is the list, and each port's
// state stands in its row.
void CtlCommands::printPorts(const QList<PortRow>& rows)
{
    if (m_o.json) {
        QJsonArray a;
        for (const PortRow& r : rows)
            a.append(QJsonObject {
                { QStringLiteral("port"), QStringLiteral("COM%1").arg(r.entry.number) },
                { QStringLiteral("device"), r.entry.device },
                { QStringLiteral("description"), r.entry.description },
                { QStringLiteral("pinned"), r.entry.pinned },
                { QStringLiteral("opens"), r.opens ? QJsonValue(*r.opens) : QJsonValue() },
                { QStringLiteral("status"), r.status } });
        printOut(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
        return finish(Done);
    }
    if (rows.isEmpty()) {
        printErr(
            QStringLiteral("ports: no serial device listed and none pinned in the Ports group"));
        return finish(Done);
    }
    // Two passes, since the column widths are known only after the last row. Texts are measured
    // after displayName(), so that an escaped character counts at the length it is shown with.
    int deviceWidth = 0, descriptionWidth = 0;
    QStringList devices, descriptions;
    for (const PortRow& r : rows) {
        devices << PortMap::displayName(r.entry.device);
        QString d = r.entry.description.isEmpty() ? QStringLiteral("-")
                                                  : PortMap::displayName(r.entry.description);
        if (r.entry.pinned)
            d += QStringLiteral(" (pinned)");
        descriptions << d;
        deviceWidth = qMax(deviceWidth, int(devices.last().size()));
        descriptionWidth = qMax(descriptionWidth, int(d.size()));
    }
    // A negative width pads on the right; the status comes last and needs no padding.
    for (int i = 0; i < rows.size(); ++i)
        printOut(QStringLiteral("%1 %2 %3 %4")
                     .arg(QStringLiteral("COM%1").arg(rows[i].entry.number), -6)
                     .arg(devices[i], -deviceWidth)
                     .arg(descriptions[i], -descriptionWidth)
                     .arg(rows[i].status));
    finish(Done);
}

// Prints a line per reading until the job ends or, with statistics, a stop is requested. A missed
// reading does not end the run but shows in the exit code, which starts as Done and keeps the last
// trouble met.
void CtlCommands::cmdWatch()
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
    // Rounded to whole milliseconds: 0.25 s gives 250. The longest interval the pattern allows,
    // 999999.999 s, gives 999999999, which still fits an int.
    const int intervalMs = int(interval * 1000.0 + 0.5);
    connectPort([this, count, intervalMs]() {
        // Shared, because the handlers below set and read it after this lambda has returned.
        auto exit = std::make_shared<int>(Done);
        if (m_o.stats) {
            // Counted beside the job from the link's and the client's signals; connected first, so
            // a request is counted before the job acts on its end.
            auto* health = new LineHealth(m_link.get(), m_client.get(), m_client.get());
            // Stop requests are caught for the sake of the totals, which would be lost if Ctrl+C
            // ended the program at once. The object is a child of the client and goes with it,
            // which brings the default handling back.
            auto* stop = new StopRequests(m_client.get());
            // Tied to done(), which finish() emits whichever way the run ends, so the totals are
            // printed once and after the last reading.
            connect(this, &CtlCommands::done, health, [this, health] {
                printErr(m_o.json ? QString::fromUtf8(
                             QJsonDocument(health->json()).toJson(QJsonDocument::Compact))
                                  : QStringLiteral("watch: ") + health->text());
            });
            connect(stop, &StopRequests::requested, this, [this, exit] { finish(*exit); });
        }
        // Used below without a test for null, so the catalog must keep a parameter of this name.
        const Param* temperature = ParamCatalog::find(QStringLiteral("temperature"));
        auto* job
            = new PollJob(m_client.get(), quint8(m_address), PollJob::temperatures(), intervalMs);
        m_job.reset(job);
        job->setCount(count);
        // Without this a lost port ends the job, and the finished handler reports it.
        if (m_o.reconnect)
            job->setReconnectMs(ReconnectMs);
        if (!m_o.json && !m_o.noHeader && !Console::stdoutAppendsToFile()) {
            QStringList header { QStringLiteral("time") };
            for (int ch = 1; ch <= RegisterMap::ChannelCount; ++ch)
                header << QStringLiteral("CH%1").arg(ch);
            printOut(header.join(QLatin1Char(',')));
        }
        connect(job, &PollJob::reading, this,
            [this, temperature, exit](const QDateTime& time, const ModbusResult& r) {
                const QString stamp = time.toString(Qt::ISODateWithMs);
                QVector<quint16> values = r.registers();
                // Anything but a full set of 12 registers counts as no reading, a failed request
                // included. After this, values is either empty or holds an entry for each channel,
                // which the loops below rely on.
                if (values.size() != RegisterMap::ChannelCount)
                    values.clear();
                // A logger keeps going through a missed reading; the line keeps its place in
                // time. A lost port is told once, when it goes.
                if (!r.ok() && !r.lost)
                    *exit = failed(r, QStringLiteral("watch"));
                if (m_o.json) {
                    QJsonArray t;
                    for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
                        t.append(values.isEmpty() ? QJsonValue()
                                                  : ParamCatalog::toJson(*temperature, values[ch]));
                    printOut(QString::fromUtf8(QJsonDocument(
                        QJsonObject { { QStringLiteral("time"), stamp },
                            { QStringLiteral("temperature"),
                                t } }).toJson(QJsonDocument::Compact)));
                } else {
                    // A missed reading gives the time and 12 empty fields, so the row keeps the 13
                    // columns of the header.
                    QStringList fields { stamp };
                    for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
                        fields << (values.isEmpty()
                                ? QString()
                                : ParamCatalog::toText(*temperature, values[ch]));
                    printOut(fields.join(QLatin1Char(',')));
                }
            });
        // The code set here stays when the port comes back, unless a later missed reading replaces
        // it, so a run with an interruption does not end as Done.
        connect(job, &PollJob::linkLost, this, [this, exit](const QString& why) {
            printErr(QStringLiteral("%1: port lost: %2; trying again every %3 s")
                         .arg(m_port.label, why)
                         .arg(ReconnectMs / 1000));
            *exit = PortFailed;
        });
        connect(job, &PollJob::finished, this, [this, job, exit]() {
            // The loss is told here because the reading handler stays silent about a lost port.
            if (job->endedByLoss()) {
                printErr(QStringLiteral("%1: port lost: %2").arg(m_port.label, job->lostReason()));
                return finish(PortFailed);
            }
            finish(*exit);
        });
        job->start();
    });
}
