/*
 * Runs one Modbus RTU request at a time over a serial port and hands back a Result, holding its
 * caller in a local event loop until a reply, a time-out or the loss of the port. The register
 * calls build a request and pass it to exchange(), which opens the port on demand, sends, and
 * returns the bytes after the function code; the callers then check those bytes against what was
 * asked. Each open closes the other port object first, so m_client and m_raw are not held
 * together. A lost port is closed as well, and the next request opens it anew.
 */
#include "cli/ModbusSession.h"

#include "protocol/FrameCodec.h"
#include "protocol/ModbusException.h"
#include "serial/TerminalDevice.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QTimer>
#include <QVariant>
#include <cmath>

// Links are resolved first, so a link that points to /dev/pts/3 counts as a pseudo-terminal too. A
// path that does not exist resolves to an empty string and gives false.
bool isPseudoTerminal(const QString& device)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    return real.startsWith(QLatin1String("/dev/pts/")) || real == QLatin1String("/dev/ptmx");
}

// The parity is changed in the session's own copy, so settings() reports what is really used and
// wireTimeMs() counts no parity bit.
ModbusSession::ModbusSession(const LineSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    // A pseudo-terminal refuses parity (EINVAL), and has no line for it to act on anyway.
    if (isPseudoTerminal(m_settings.device))
        m_settings.parity = QSerialPort::NoParity;
}

ModbusSession::~ModbusSession() { close(); }

QString ModbusSession::exceptionName(int code) { return ModbusException::englishName(code); }

QString ModbusSession::openFailure(const QString& why) const
{
    return QStringLiteral("%1: cannot open: %2").arg(m_settings.label, why);
}

ModbusSession::Result ModbusSession::notASerialDevice() const
{
    return { Status::OpenFailed, {}, 0,
        QStringLiteral("%1 is not a serial device").arg(m_settings.label) };
}

ModbusSession::Result ModbusSession::open() { return openClient(); }

// Both pointers are null afterwards, so a second call does nothing and the next open builds a
// fresh object. Anything wanted from the old one, such as its error text, has to be read before
// this call.
void ModbusSession::close()
{
    if (m_client) {
        m_client->disconnectDevice();
        delete m_client;
        m_client = nullptr;
    }
    if (m_raw) {
        m_raw->close();
        delete m_raw;
        m_raw = nullptr;
    }
}

ModbusSession::Result ModbusSession::openClient()
{
    // A client that is still connected is kept, so a run of requests to station addresses shares
    // one open port.
    if (m_client && m_client->state() == QModbusDevice::ConnectedState)
        return {};
    // Clears away a client that has lost its connection, or the raw port left from a request to
    // address 0, which would still hold the device.
    close();
    if (m_settings.device.isEmpty())
        return { Status::OpenFailed, {}, 0,
            openFailure(QStringLiteral("no device has this number")) };
    // The client opens the port itself: the checks go around its open.
    if (TerminalDevice::surelyNone(m_settings.device))
        return notASerialDevice();
    m_client = new QModbusRtuSerialClient(this);
    m_client->setConnectionParameter(QModbusDevice::SerialPortNameParameter, m_settings.device);
    m_client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, m_settings.baud);
    m_client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    m_client->setConnectionParameter(QModbusDevice::SerialParityParameter, m_settings.parity);
    m_client->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, m_settings.stopBits);
    m_client->setTimeout(m_settings.timeoutMs);
    m_client->setNumberOfRetries(m_settings.retries);
    const bool connected
        = m_client->connectDevice() && m_client->state() == QModbusDevice::ConnectedState;
    // The client hands out its port as a general device; the cast gives null if it is no
    // QSerialPort, and each use below allows for that.
    const auto* port = qobject_cast<QSerialPort*>(m_client->device());
    if (connected && !(port && TerminalDevice::openedIsNone(*port)))
        return {};
    // Two cases end here: the open worked but the port turned out to be no serial device, or the
    // open failed with an error that says the same. Other failures go on to the general message.
    if (connected || (port && TerminalDevice::refusedIsNone(m_settings.device, port->error()))) {
        close();
        return notASerialDevice();
    }
    // The client's own text is generic; the port underneath says why.
    const QString why = port && port->error() != QSerialPort::NoError ? port->errorString()
                                                                      : m_client->errorString();
    // The reason was copied into a string above, because this call deletes the client it came
    // from.
    close();
    return { Status::OpenFailed, {}, 0, openFailure(why) };
}

// Same steps and settings as openClient(), but for a port that this class reads and writes itself.
// A connected client is closed first, since the device is held by one of the two at a time.
ModbusSession::Result ModbusSession::openRaw()
{
    if (m_raw && m_raw->isOpen())
        return {};
    close();
    if (m_settings.device.isEmpty())
        return { Status::OpenFailed, {}, 0,
            openFailure(QStringLiteral("no device has this number")) };
    m_raw = new QSerialPort(this);
    m_raw->setBaudRate(m_settings.baud);
    m_raw->setDataBits(QSerialPort::Data8);
    m_raw->setParity(m_settings.parity);
    m_raw->setStopBits(m_settings.stopBits);
    m_raw->setFlowControl(QSerialPort::NoFlowControl);
    bool notATerminal = false;
    if (TerminalDevice::open(*m_raw, m_settings.device, &notATerminal)) {
        // Bytes that were waiting before the open answer no request of this session.
        m_raw->clear();
        return {};
    }
    if (notATerminal) {
        close();
        return notASerialDevice();
    }
    const QString why = m_raw->errorString();
    close();
    return { Status::OpenFailed, {}, 0, openFailure(why) };
}

// The address alone picks the path. Going from address 0 to a station address or back closes the
// port and opens it again, so mixing the two costs an open at each change.
ModbusSession::Result ModbusSession::exchange(int address, const QModbusRequest& request)
{
    const Result opened = address == 0 ? openRaw() : openClient();
    if (!opened.ok())
        return opened;
    return address == 0 ? rawExchange(address, request) : clientExchange(address, request);
}

// Bytes on the wire of a request and of the reply it asks for.
static int frameBytes(const QModbusRequest& request)
{
    // Address, function code, data and a two-byte CRC. A read of five registers has four data
    // bytes, so 8 bytes go out; its reply takes 5 + 2 * 5 = 15, which makes 23 in all.
    const int requestBytes = 1 + 1 + int(request.data().size()) + 2;
    int replyBytes = 8; // 0x06 and 0x10 echo six bytes before the CRC
    if (request.functionCode() == QModbusPdu::ReadHoldingRegisters && request.data().size() >= 4)
        replyBytes = 5 + 2 * wordValue(quint8(request.data()[2]), quint8(request.data()[3]));
    return requestBytes + replyBytes;
}

int ModbusSession::wireTimeMs(int bytes) const
{
    const int bitsPerByte = 10 + (m_settings.parity != QSerialPort::NoParity ? 1 : 0)
        + (m_settings.stopBits == QSerialPort::TwoStop ? 1 : 0);
    return int(std::ceil(bytes * bitsPerByte * 1000.0 / m_settings.baud));
}

ModbusSession::Result ModbusSession::clientExchange(int address, const QModbusRequest& request)
{
    // The port takes the request at once and the client's timeout starts then; on a slow line
    // the request and the reply are still on the wire for a good part of it (a probe at 300
    // bit/s needs 767 ms). The timeout is the silence allowed beyond that time.
    m_client->setTimeout(m_settings.timeoutMs + wireTimeMs(frameBytes(request)));
    QModbusReply* reply = m_client->sendRawRequest(request, address);
    if (!reply)
        return { Status::NoReply, {}, 0,
            QStringLiteral("%1: cannot send: %2").arg(m_settings.label, m_client->errorString()) };
    bool lost = false;
    // A reply that has already finished will not signal again, so waiting for it would never end.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QModbusReply::finished, &loop, &QEventLoop::quit);
        // A device that goes away (adapter unplugged, far end closed) finishes no reply and
        // leaves the port spinning: give up on it at once.
        connect(m_client, &QModbusDevice::errorOccurred, &loop, [&](QModbusDevice::Error e) {
            if (e == QModbusDevice::ConnectionError || e == QModbusDevice::ReadError) {
                lost = true;
                loop.quit();
            }
        });
        loop.exec();
    }
    if (lost) {
        // The text is read while the client still exists, and the reply is deleted ahead of the
        // client that made it.
        const QString why = m_client->errorString();
        delete reply;
        close();
        return { Status::OpenFailed, {}, 0,
            QStringLiteral("%1: port lost: %2").arg(m_settings.label, why) };
    }
    Result r;
    // Only the bytes: Qt keeps an exception's function code sign-extended, which no copy of the
    // response may load as its enum.
    r.data = reply->rawResult().data();
    switch (reply->error()) {
    case QModbusDevice::NoError:
        break;
    case QModbusDevice::ProtocolError:
        r.status = Status::Exception;
        // An exception reply carries its code as the one byte after the function code; 0 stands
        // for a reply that came without it.
        r.exceptionCode = r.data.isEmpty() ? 0 : quint8(r.data[0]);
        break;
    case QModbusDevice::TimeoutError:
        r.status = Status::NoReply;
        break;
    default:
        r.status = Status::NoReply;
        r.message = QStringLiteral("%1: %2").arg(m_settings.label, reply->errorString());
        break;
    }
    reply->deleteLater();
    return r;
}

// Bytes of a reply frame once its first bytes are known; 0 while too few are there to tell,
// -1 for a function whose length cannot be known.
static int expectedLength(const QByteArray& frame)
{
    // The function code is the second byte, so nothing can be told from fewer than two.
    if (frame.size() < 2)
        return 0;
    const quint8 function = quint8(frame[1]);
    if (function & 0x80)
        return 5;
    switch (function) {
    case QModbusPdu::ReadHoldingRegisters:
        // A read reply gives its own length in the third byte: 01 03 04 announces 4 data bytes,
        // thus 9 with address, function, count and CRC.
        return frame.size() < 3 ? 0 : 5 + quint8(frame[2]);
    case QModbusPdu::WriteSingleRegister:
    case QModbusPdu::WriteMultipleRegisters:
        return 8;
    default:
        return -1;
    }
}

// The gap is half the time of seven characters, and at least 2 ms. At 9600 without parity seven
// characters take 8 ms, which gives 4; at 115200 they take 1 ms and the lower limit applies.
ModbusSession::Result ModbusSession::rawExchange(int address, const QModbusRequest& request)
{
    QByteArray adu;
    adu.append(char(address));
    adu.append(char(request.functionCode()));
    adu.append(request.data());
    adu = AppendCRC(adu);

    // A silence of 3.5 characters before each frame; the timeout counts from the end of the
    // request's and the reply's time on the wire, as for the client.
    const int gapMs = qMax(2, (wireTimeMs(7) + 1) / 2);
    const int wireMs = wireTimeMs(frameBytes(request));

    // The first try is not counted as a retry: with retries at 2 the request goes out up to three
    // times.
    for (int attempt = 0; attempt <= m_settings.retries; ++attempt) {
        {
            QEventLoop pause;
            QTimer::singleShot(gapMs, &pause, &QEventLoop::quit);
            pause.exec();
        }
        // Discards what arrived during the pause, such as a late answer to the previous attempt,
        // so that it is not taken for the answer to this one.
        m_raw->clear();
        QByteArray buffer;
        bool done = false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        auto onRead = [&]() {
            buffer += m_raw->readAll();
            // Drop a leading byte that cannot start this reply (noise before the frame).
            for (;;) {
                const int need = expectedLength(buffer);
                // Waits for more bytes while the length is open or the frame incomplete. A length
                // of -1 passes this test, fails the next one and so costs the buffer its first
                // byte.
                if (need == 0 || buffer.size() < need)
                    return;
                const bool sameFunction
                    = (quint8(buffer[1]) & 0x7F) == quint8(request.functionCode());
                // A request to address 0 is answered under the module's own address, so any
                // station is accepted for it.
                const bool sameStation = address == 0 || quint8(buffer[0]) == address;
                if (need > 0 && sameFunction && sameStation && CheckCRC(buffer, need)) {
                    buffer.truncate(need);
                    done = true;
                    loop.quit();
                    return;
                }
                // Moves the start on by one and tries again: in FF 01 03 02 the first pair gives
                // an unknown function, FF goes, and 01 03 02 then asks for 7 bytes.
                buffer.remove(0, 1);
            }
        };
        const auto conn = connect(m_raw, &QSerialPort::readyRead, &loop, onRead);
        connect(m_raw, &QSerialPort::errorOccurred, &loop, [&](QSerialPort::SerialPortError e) {
            if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
                loop.quit();
        });
        m_raw->write(adu);
        timer.start(wireMs + m_settings.timeoutMs);
        loop.exec();
        disconnect(conn);
        // The error handler merely ends the loop, so the port is asked here whether it was lost or
        // just silent.
        if (!m_raw->isOpen() || m_raw->error() == QSerialPort::ResourceError
            || m_raw->error() == QSerialPort::ReadError) {
            const QString why = m_raw->errorString();
            close();
            return { Status::OpenFailed, {}, 0,
                QStringLiteral("%1: port lost: %2").arg(m_settings.label, why) };
        }
        if (!done)
            continue;
        // Strips address, function code and CRC, so that the data has the same form as from the
        // client. An exception frame is 5 bytes long and leaves exactly its code.
        const QByteArray data = buffer.mid(2, buffer.size() - 4);
        if (quint8(buffer[1]) & 0x80)
            return { Status::Exception, data, quint8(data[0]), QString() };
        return { Status::Ok, data, 0, QString() };
    }
    return { Status::NoReply, {}, 0, QString() };
}

ModbusSession::Result ModbusSession::readRegisters(
    int address, quint16 first, int count, QVector<quint16>* values)
{
    Result r = exchange(
        address, QModbusRequest(QModbusPdu::ReadHoldingRegisters, first, quint16(count)));
    if (!r.ok())
        return r;
    const QByteArray& data = r.data;
    // Two registers must give 5 bytes, the first of them 4. The size is compared first, so an
    // empty reply is refused before its first byte is read. The byte count being a single byte, a
    // count above 127 cannot pass.
    if (data.size() != 1 + 2 * count || quint8(data[0]) != 2 * count) {
        r.status = Status::BadReply;
        r.message = QStringLiteral("%1: reply to a read of %2 registers from 0x%3 has %4 bytes")
                        .arg(m_settings.label)
                        .arg(count)
                        .arg(first, 4, 16, QLatin1Char('0'))
                        .arg(data.size());
        return r;
    }
    values->resize(count);
    for (int i = 0; i < count; ++i)
        (*values)[i] = wordValue(quint8(data[1 + 2 * i]), quint8(data[2 + 2 * i]));
    return r;
}

ModbusSession::Result ModbusSession::writeRegister(int address, quint16 reg, quint16 value)
{
    Result r = exchange(address, QModbusRequest(QModbusPdu::WriteSingleRegister, reg, value));
    // The module confirms a write by repeating register and value: 300 to register 0x0010 must
    // come back as 00 10 01 2C.
    if (r.ok() && r.data != QModbusRequest(QModbusPdu::WriteSingleRegister, reg, value).data()) {
        r.status = Status::BadReply;
        r.message = QStringLiteral("%1: write of register 0x%2 answered with a different echo")
                        .arg(m_settings.label)
                        .arg(reg, 4, 16, QLatin1Char('0'));
    }
    return r;
}

// The data is laid out by hand as first register, count, byte count and values, high byte first.
// Twelve values make 5 + 24 = 29 bytes. The byte count has one byte, so callers must pass no more
// than 127 values.
ModbusSession::Result ModbusSession::writeRegisters(
    int address, quint16 first, const QVector<quint16>& values)
{
    QByteArray data;
    auto word = [&data](quint16 v) {
        data.append(char(v >> 8));
        data.append(char(v & 0xFF));
    };
    word(first);
    word(quint16(values.size()));
    data.append(char(2 * values.size()));
    for (quint16 v : values)
        word(v);
    const QModbusRequest request(QModbusPdu::WriteMultipleRegisters, data);
    Result r = exchange(address, request);
    // The reply repeats the first register and the count but not the values, so it is compared
    // with a request built from those two alone.
    if (r.ok()
        && r.data
            != QModbusRequest(QModbusPdu::WriteMultipleRegisters, first, quint16(values.size()))
                   .data()) {
        r.status = Status::BadReply;
        r.message
            = QStringLiteral("%1: write of %2 registers from 0x%3 answered with a different echo")
                  .arg(m_settings.label)
                  .arg(values.size())
                  .arg(first, 4, 16, QLatin1Char('0'));
    }
    return r;
}
