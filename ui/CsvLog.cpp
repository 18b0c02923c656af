/*
 * Formats readings as comma-separated text and writes them to one file through put(), header
 * included. write() does nothing until open() has succeeded, and a failed write closes the file,
 * so later readings are ignored until the next open().
 */
#include "CsvLog.h"

#include "protocol/ModuleParams.h"
#include "protocol/RegisterMap.h"

#include <QStringList>

QString CsvLog::header()
{
    QStringList h { QStringLiteral("time") };
    for (int ch = 1; ch <= RegisterMap::ChannelCount; ++ch)
        h << QStringLiteral("CH%1").arg(ch);
    return h.join(QLatin1Char(','));
}

QString CsvLog::line(const QDateTime& time, const ModbusResult& result)
{
    const ModuleParams::Param& t = ModuleParams::param(ModuleParams::Id::Temperature);
    // A reply with any other count of registers is dropped whole; the line then keeps its time and
    // one empty field a channel, so the columns stay aligned.
    QVector<quint16> values = result.registers();
    if (values.size() != RegisterMap::ChannelCount)
        values.clear();
    QStringList fields { time.toString(Qt::ISODateWithMs) };
    for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
        fields << (values.isEmpty() ? QString() : ModuleParams::valueText(t, values[ch]));
    return fields.join(QLatin1Char(','));
}

bool CsvLog::open(const QString& path, QString* error)
{
    // QFile does not take a new name while it is open.
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = m_file.errorString();
        return false;
    }
    if (!put(header())) {
        *error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

void CsvLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

void CsvLog::write(const QDateTime& time, const ModbusResult& result)
{
    if (!m_file.isOpen())
        return;
    if (!put(line(time, result))) {
        // The reason is fetched first because closing clears it. The file is closed before
        // failed() so that a directly connected slot already finds isOpen() false.
        const QString why = m_file.errorString();
        m_file.close();
        Q_EMIT failed(why);
    }
}

bool CsvLog::put(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    // A short write and a failed flush both count as failure.
    return m_file.write(bytes) == bytes.size() && m_file.flush();
}
