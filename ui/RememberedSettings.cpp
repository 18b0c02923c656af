#include "RememberedSettings.h"

#include "protocol/ParamCommands.h"
#include "serial/ProgramSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <memory>
#include <optional>

namespace {

// The highest station address a request can carry.
constexpr int MaxStationAddress = int(ParamCommands::AddressHi);

// The remembered list positions live in the group "Config" of the program's own store.
std::unique_ptr<QSettings> openSettings()
{
    auto s = ProgramSettings::open();
    s->beginGroup(QStringLiteral("Config"));
    return s;
}

// A remembered whole number; nothing for a value that is missing or not a whole number (text,
// fractions, bytes). A whole number too large for int is no position of any list: -1.
std::optional<int> rememberedWhole(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : -1;
}

// A remembered list position when it is one of count entries; nothing otherwise.
std::optional<int> rememberedIndex(const QSettings& settings, const QString& key, int count)
{
    const std::optional<int> n = rememberedWhole(settings, key);
    if (n && *n >= 0 && *n < count)
        return n;
    return std::nullopt;
}

} // namespace

RememberedSettings::RememberedSettings(const Widgets& widgets, QObject* parent)
    : QObject(parent)
    , m_w(widgets)
{
}

void RememberedSettings::selectPort(int fallbackPort)
{
    QComboBox* port = m_w.port;
    const std::unique_ptr<QSettings> settings = openSettings();
    const std::optional<int> p = rememberedWhole(*settings, QStringLiteral("ComPort"));
    if (!p && fallbackPort > 0) {
        // Nothing remembered: the port the program was started for.
        port->setCurrentIndex(port->findText(QStringLiteral("COM%1").arg(fallbackPort)));
        return;
    }
    // A missing value reads as the first entry; one beyond the list selects nothing.
    const int position = p.value_or(0);
    port->setCurrentIndex(position >= 0 && position < port->count() ? position : -1);
}

void RememberedSettings::restoreRemembered()
{
    const std::unique_ptr<QSettings> settings = openSettings();
    // Missing or not a rate of the list: the module's factory rate.
    m_w.rate->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("Baudrate"), m_w.rate->count())
            .value_or(m_w.rate->findText(QStringLiteral("9600"))));
    m_w.stopBits->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("StopBit"), m_w.stopBits->count()).value_or(0));
    m_w.parity->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("Parity"), m_w.parity->count()).value_or(0));
    if (const auto a
        = rememberedIndex(*settings, QStringLiteral("Slaveaddr"), MaxStationAddress + 1))
        m_w.address->setText(QString::number(*a));
    m_w.channel->setCurrentIndex(
        rememberedIndex(*settings, QStringLiteral("Channel"), m_w.channel->count()).value_or(-1));

    // The address and the channel are kept as they change, whoever changes them.
    connect(m_w.address, &QLineEdit::textChanged, this, [](const QString& text) {
        openSettings()->setValue(QStringLiteral("Slaveaddr"), text.trimmed());
    });
    connect(m_w.channel, &QComboBox::currentIndexChanged, this, [](int index) {
        openSettings()->setValue(QStringLiteral("Channel"), QString::number(index));
    });
}

void RememberedSettings::rememberLine()
{
    const std::unique_ptr<QSettings> settings = openSettings();
    settings->setValue(QStringLiteral("ComPort"), QString::number(m_w.port->currentIndex()));
    settings->setValue(QStringLiteral("Baudrate"), QString::number(m_w.rate->currentIndex()));
    settings->setValue(QStringLiteral("StopBit"), QString::number(m_w.stopBits->currentIndex()));
    settings->setValue(QStringLiteral("Parity"), QString::number(m_w.parity->currentIndex()));
}
