// Many request/reply cycles through the window against the simulated module, with faults on the
// line drawn at random. After every cycle: the field the command concerns shows exactly what the
// module's register holds when the reply came through whole, and stays blank when it did not;
// no other field moved; every write the window logged as sent is in the module's registers unless
// the module answered with an exception. At the end the window's memory has stopped growing.
//
// ZK73_SOAK_CYCLES sets the number of cycles (default 200), ZK73_SOAK_SEED replays a run.
#include "frmMain.h"

#include "protocol/FrameCodec.h"
#include "protocol/RegisterMap.h"
#include "serial/cComm.h"
#include "support/SimPort.h"
#include "support/WindowDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>

#include <memory>
#include <unistd.h>

using Fault = SimLink::Fault;
using namespace RegisterMap;

namespace {

enum class Shown { Temperature, Tenths, Unsigned, Position, TypePosition };

struct Read {
    const char* button;
    const char* field;
    quint16 reg;
    bool perChannel;
    Shown shown;
};

const Read Reads[] = {
    { "Command8", "CH1", RegTemperature, true, Shown::Temperature },
    { "Command2", "just1", RegOffset, true, Shown::Tenths },
    { "Command9", "Array_Rp", RegK, true, Shown::Unsigned },
    { "B_read", "Array_Bx", RegB, true, Shown::Unsigned },
    { "Command11", "resistance", RegResistance, true, Shown::Unsigned },
    { "Command27", "Array_type_CH1", RegSensorType, true, Shown::TypePosition },
    { "Command15", "CH_EN", RegChannelEnable, true, Shown::Position },
    { "Command25", "NtcTemp", RegModuleTemperature, false, Shown::Temperature },
    { "Command20", "fhGPRSaddr", RegStationAddress, false, Shown::Unsigned },
    { "Command7", "bt", RegBaud, false, Shown::Position },
    { "Command58", "random_ID", RegRandomId, false, Shown::Unsigned },
    { "Command65", "usart_stop", RegStopBits, false, Shown::Position },
    { "Command57", "usart_PS", RegParity, false, Shown::Position },
};

// Each write's button, the field its value comes from, and values the module takes.
enum class Typed { Tenths, Whole, List };
struct Write {
    const char* button;
    const char* field;
    Typed typed;
    int lo, hi;
};

const Write Writes[] = {
    { "Command3", "just1", Typed::Tenths, -128, 127 },
    { "Command10", "Array_Rp", Typed::Whole, 0, 65535 },
    { "B_set", "Array_Bx", Typed::Whole, -32768, 65535 },
    { "Command26", "Array_type_CH1", Typed::List, 0, SensorTypeCount - 1 },
    { "Command16", "CH_EN", Typed::List, 0, 1 },
    { "Command21", "fhGPRSaddr", Typed::Whole, 1, 247 },
    { "Command6", "bt", Typed::List, 2, ModuleBaudCount - 1 },
    { "Command64", "usart_stop", Typed::List, 0, 2 },
    { "Command60", "usart_PS", Typed::List, 0, 2 },
    { "Command12", "Array_type_CH1", Typed::List, 0, SensorTypeCount - 1 },
    { "Command17", "CH_EN", Typed::List, 0, 1 },
    { "Command13", "Array_Rp", Typed::Whole, 0, 65535 },
    { "Command14", "Array_Bx", Typed::Whole, -32768, 65535 },
};

const char* const FieldNames[] = { "CH1", "just1", "Array_type_CH1", "resistance", "Array_Rp", "bt",
    "NtcTemp", "Array_Bx", "usart_stop", "random_ID", "fhGPRSaddr", "usart_PS", "CH_EN" };

#if defined(__SANITIZE_ADDRESS__)
#define ZK73_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK73_ASAN 1
#endif
#endif
#ifdef ZK73_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Resident set in bytes. Under AddressSanitizer freed blocks wait in its quarantine and swell the
// resident set, so there the bytes still allocated are what counts.
qint64 residentBytes()
{
#ifdef ZK73_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#endif
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

} // namespace

class tst_Soak : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cyclesWithRandomFaults();

private:
    QWidget* child(const char* name) const { return w->findChild<QWidget*>(QLatin1String(name)); }
    QString state(const char* name) const
    {
        return WindowDriver::fieldState(*w, QLatin1String(name));
    }
    // What a read's field must show for the register's value now.
    QString expected(const Read& r, quint16 value) const;
    Fault drawFault();
    void cycle(int n);

    QTemporaryDir m_config;
    QRandomGenerator rng;
    std::unique_ptr<SimPort> sim;
    std::unique_ptr<WindowDriver::Messages> messages;
    std::unique_ptr<frmMain> w;
    std::unique_ptr<QSignalSpy> frames; // cComm::OnComm
    std::unique_ptr<QSignalSpy> requests; // SimLink::requestReceived
    QStringList entries;
    QMap<quint16, quint16> written; // register -> value of every write that was taken
};

void tst_Soak::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    const quint32 seed
        = quint32(envInt("ZK73_SOAK_SEED", int(QRandomGenerator::system()->bounded(1, 1 << 30))));
    qInfo("soak seed %u (ZK73_SOAK_SEED=%u replays this run)", seed, seed);
    rng.seed(seed);

    sim = std::make_unique<SimPort>(1, seed);
    QVERIFY2(sim->isOpen(), qPrintable(sim->error()));
    sim->link().setLineEmulation(false);
    messages = std::make_unique<WindowDriver::Messages>();
    w = std::make_unique<frmMain>();
    QVERIFY(WindowDriver::openPort(*w, 1, QStringLiteral("9600")));
    qobject_cast<QLineEdit*>(child("Slaveaddr"))->setText(QStringLiteral("1"));
    connect(w.get(), &frmMain::monitorEntryAdded, this, [this](const QString& e) { entries << e; });
    frames = std::make_unique<QSignalSpy>(w->oComm, &cComm::OnComm);
    requests = std::make_unique<QSignalSpy>(&sim->link(), &SimLink::requestReceived);
    messages->clear();
}

void tst_Soak::cleanupTestCase()
{
    requests.reset();
    frames.reset();
    w.reset();
    messages.reset();
    sim.reset();
}

QString tst_Soak::expected(const Read& r, quint16 value) const
{
    const auto* list = qobject_cast<QComboBox*>(child(r.field));
    auto position = [&](int p) {
        return QStringLiteral("#%1:%2").arg(p).arg(p >= 0 ? list->itemText(p) : QString());
    };
    const int low = value & 0xFF; // a list value is the register's low byte
    switch (r.shown) {
    case Shown::Temperature:
        if (qint16(value) == BrokenSensor)
            return QStringLiteral("错误");
        Q_FALLTHROUGH();
    case Shown::Tenths:
        return QString::number(qint16(value) / 10.0, 'g', 12);
    case Shown::Unsigned:
        return QString::number(value);
    case Shown::Position:
        // The tool cannot use 43000; its entry turns into 9600.
        if (list->objectName() == QLatin1String("bt") && low == 8)
            return position(5);
        return position(low < list->count() ? low : -1);
    case Shown::TypePosition:
        return position(type_to_ListIndex(low));
    }
    return QString();
}

Fault tst_Soak::drawFault()
{
    // About half of the replies come through clean.
    switch (rng.bounded(15)) {
    case 0:
        return { Fault::BadCrc, 0, 0 };
    case 1:
        return { Fault::NoReply, 0, 0 };
    case 2:
        return { Fault::Split, int(rng.bounded(2, 5)), 30 };
    case 3:
        // 1..6 and one the tool has no name for.
        return { Fault::Exception, int(rng.bounded(1, 8)), 0 };
    case 4:
        return { Fault::Noise, int(rng.bounded(1, 9)), 0 };
    case 5:
        return { Fault::Double, 0, 0 };
    case 6:
        return { Fault::Delay, int(rng.bounded(150)), 0 };
    case 7:
        // Garbage in place of the reply, more than the receive buffer holds.
        return { Fault::Flood, int(rng.bounded(1000, 30001)), 0 };
    default:
        return {};
    }
}

void tst_Soak::cycle(int n)
{
    const QByteArray where = "cycle " + QByteArray::number(n);
    const int channel = int(rng.bounded(ChannelCount));
    qobject_cast<QComboBox*>(child("CHx"))->setCurrentIndex(channel);
    const bool isRead = rng.bounded(2) == 0;
    const Read* read = isRead ? &Reads[rng.bounded(int(std::size(Reads)))] : nullptr;
    const Write* write = isRead ? nullptr : &Writes[rng.bounded(int(std::size(Writes)))];
    if (write) {
        const int v = int(rng.bounded(write->lo, write->hi + 1));
        if (write->typed == Typed::List)
            qobject_cast<QComboBox*>(child(write->field))->setCurrentIndex(v);
        else
            qobject_cast<QLineEdit*>(child(write->field))
                ->setText(
                    write->typed == Typed::Tenths ? QString::number(v / 10.0) : QString::number(v));
    }
    QMap<QString, QString> before;
    for (const char* name : FieldNames)
        before.insert(QLatin1String(name), state(name));

    const Fault fault = drawFault();
    if (fault.kind != Fault::None)
        sim->link().injectFault(fault);
    entries.clear();
    const qsizetype framesBefore = frames->size();
    const qsizetype requestsBefore = requests->size();
    qobject_cast<QPushButton*>(child(read ? read->button : write->button))->click();

    QVERIFY2(!entries.isEmpty() && entries[0].startsWith(QStringLiteral("发送: \r\n")), where);
    const QByteArray sent = GetByteArrForHexString(entries[0].mid(6), QStringLiteral(" "));
    QVERIFY2(QTest::qWaitFor([&] { return requests->size() > requestsBefore; }, 10000), where);
    if (fault.kind != Fault::NoReply)
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return frames->size() > framesBefore && !w->Timer1->isActive(); }, 10000),
            where);
    QCOMPARE(sim->link().pendingFaults(), 0);
    QVERIFY2(messages->texts.isEmpty(), qPrintable(messages->texts.join(QLatin1Char(' '))));

    const bool whole
        = fault.kind == Fault::None || fault.kind == Fault::Split || fault.kind == Fault::Delay;
    const bool exception = fault.kind == Fault::Exception;
    // The window takes what it gathered when its last two bytes are the CRC of the others, and
    // checks nothing else. A spoilt reply whose bytes end in their own CRC by chance (about one
    // in 65536) is taken like a reply: the whole gathering as it came, never a frame found in it.
    const int replySize = quint8(sent.at(1)) == 0x03
        ? 5 + 2 * wordValue(quint8(sent.at(4)), quint8(sent.at(5)))
        : 8;
    int spoiltSize = -1; // what the window gathers of a spoilt reply; -1: no CRC can hold
    if (fault.kind == Fault::Noise)
        spoiltSize = fault.param + replySize;
    else if (fault.kind == Fault::Double)
        spoiltSize = 2 * replySize;
    else if (fault.kind == Fault::Flood)
        spoiltSize = qMin(fault.param, int(cComm::RxBufSize));
    QByteArray byChance;
    if (!whole && !exception) {
        const auto received = std::find_if(entries.cbegin(), entries.cend(),
            [](const QString& e) { return e.startsWith(QStringLiteral("接收: \r\n")); });
        if (received != entries.cend()) {
            byChance = GetByteArrForHexString(received->mid(6), QStringLiteral(" "));
            QVERIFY2(int(byChance.size()) == spoiltSize && CheckCRC(byChance, int(byChance.size())),
                qPrintable(QStringLiteral("%1: a spoilt reply (fault %2) taken as %3 bytes")
                               .arg(QLatin1String(where))
                               .arg(int(fault.kind))
                               .arg(byChance.size())));
        }
    }
    const bool taken = whole || exception || !byChance.isEmpty();
    const bool exceptionLogged
        = exception || (byChance.size() >= 3 && (quint8(byChance.at(1)) & 0x80) != 0);
    // A spoilt or missing reply may be reported as such once its deadline has passed, which a
    // loaded machine can reach before these checks; a reply that came is never reported so.
    const auto isSilenceReport = [](const QString& e) {
        return e == QStringLiteral("无应答") || e == QStringLiteral("应答无效");
    };
    if (taken)
        QVERIFY2(std::none_of(entries.cbegin(), entries.cend(), isSilenceReport), where);
    entries.erase(std::remove_if(entries.begin(), entries.end(), isSilenceReport), entries.end());
    // The reply's entry exactly when it was taken; an exception is named after it.
    QCOMPARE(entries.size(), 1 + (taken ? 1 : 0) + (exceptionLogged ? 1 : 0));
    if (taken)
        QVERIFY2(entries[1].startsWith(QStringLiteral("接收: \r\n")), where);

    if (read) {
        const quint16 reg = quint16(read->reg + (read->perChannel ? channel : 0));
        // As the read left it: a blank (NtcTemp empty), a list without selection.
        QString blank = QStringLiteral("#-1:");
        if (qobject_cast<QLineEdit*>(child(read->field)))
            blank = QLatin1String(read->field) == QLatin1String("NtcTemp") ? QString()
                                                                           : QStringLiteral(" ");
        const QString shown = state(read->field);
        // A reply taken by chance is read at the reply's byte positions like any other.
        const QString want = whole ? expected(*read, sim->module().reg(reg))
            : byChance.size() >= 5
            ? expected(*read, quint16(wordValue(quint8(byChance.at(3)), quint8(byChance.at(4)))))
            : blank;
        QVERIFY2(shown == want,
            qPrintable(QStringLiteral("%1 %2: %3 shows '%4', register %5 holds %6, want '%7'")
                           .arg(QLatin1String(where), QLatin1String(read->button),
                               QLatin1String(read->field), shown)
                           .arg(reg, 4, 16, QLatin1Char('0'))
                           .arg(sim->module().reg(reg))
                           .arg(want)));
        before.remove(QLatin1String(read->field));
    } else if (!exception) {
        // What the window logged as sent is what the module now holds.
        const quint8 fn = quint8(sent.at(1));
        const quint16 first = quint16(wordValue(quint8(sent.at(2)), quint8(sent.at(3))));
        if (fn == 0x06) {
            written.insert(first, quint16(wordValue(quint8(sent.at(4)), quint8(sent.at(5)))));
        } else {
            QCOMPARE(int(fn), 0x10);
            const int count = wordValue(quint8(sent.at(4)), quint8(sent.at(5)));
            for (int i = 0; i < count; ++i)
                written.insert(quint16(first + i),
                    quint16(wordValue(quint8(sent.at(7 + 2 * i)), quint8(sent.at(8 + 2 * i)))));
        }
    }
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QVERIFY2(sim->module().reg(it.key()) == it.value(),
            qPrintable(QStringLiteral("%1: register %2 holds %3, the window wrote %4")
                           .arg(QLatin1String(where))
                           .arg(it.key(), 4, 16, QLatin1Char('0'))
                           .arg(sim->module().reg(it.key()))
                           .arg(it.value())));
    // No reply lands in a field it does not answer.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(state(qPrintable(it.key())) == it.value(),
            qPrintable(
                QStringLiteral("%1: %2 changed from '%3' to '%4'")
                    .arg(QLatin1String(where), it.key(), it.value(), state(qPrintable(it.key())))));
}

void tst_Soak::cyclesWithRandomFaults()
{
    const int cycles = envInt("ZK73_SOAK_CYCLES", 200);
    const int early = qMax(1, cycles / 10);
    qint64 rssEarly = 0;
    for (int n = 1; n <= cycles; ++n) {
        cycle(n);
        if (QTest::currentTestFailed())
            return;
        // The monitor pane keeps every line (about a kilobyte each) until CLR is clicked, as a
        // technician does; what is measured is what stays behind beyond that.
        if (n % 50 == 0)
            qobject_cast<QPushButton*>(child("Command23"))->click();
        if (n == early)
            rssEarly = residentBytes();
    }
    const qint64 rssEnd = residentBytes();
    QVERIFY(rssEarly > 0 && rssEnd > 0);
    qInfo("resident %lld KiB after %d cycles, %lld KiB after %d", rssEarly / 1024, early,
        rssEnd / 1024, cycles);
    QVERIFY2(rssEnd - rssEarly <= 5 * 1024 * 1024, "memory keeps growing with the cycles");
}

int main(int argc, char** argv)
{
    // QtTest stops a test function after five minutes; a long soak needs about half a second a
    // cycle, more under load.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT",
            QByteArray::number(qint64(envInt("ZK73_SOAK_CYCLES", 200)) * 2000 + 60000));
    QApplication app(argc, argv);
    tst_Soak test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Soak.moc"
