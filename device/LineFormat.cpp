/*
 * Translates a line's framing between Qt's serial enums, the plain numbers that LineSettings and
 * LineTiming take, and short names such as 8N1. For no, even or odd parity with one or two stop
 * bits, fromName() reads back what name() writes.
 */
#include "device/LineFormat.h"

LineSettings LineFormat::settings() const
{
    LineSettings l;
    l.baud = baud;
    l.dataBits = 8;
    l.parity = parity == QSerialPort::OddParity ? 1 : parity == QSerialPort::EvenParity ? 2 : 0;
    l.stopBits = stopBits == QSerialPort::TwoStop ? 2 : 1;
    return l;
}

LineTiming LineFormat::timing() const
{
    return LineTiming(
        baud, 8, parity != QSerialPort::NoParity ? 1 : 0, stopBits == QSerialPort::TwoStop ? 2 : 1);
}

QString LineFormat::name() const
{
    QChar p = QLatin1Char('N');
    if (parity == QSerialPort::EvenParity)
        p = QLatin1Char('E');
    else if (parity == QSerialPort::OddParity)
        p = QLatin1Char('O');
    return QStringLiteral("8%1%2").arg(p).arg(stopBits == QSerialPort::TwoStop ? 2 : 1);
}

bool LineFormat::fromName(const QString& text, LineFormat* format)
{
    QString t = text.trimmed().toUpper();
    // Without the optional 8 only parity and stop bits remain: "8e1" becomes "8E1", then "E1".
    // "7E1" keeps its three characters and is refused.
    if (t.size() == 3 && t.startsWith(QLatin1Char('8')))
        t.remove(0, 1);
    if (t.size() != 2)
        return false;
    QSerialPort::Parity parity;
    switch (t[0].unicode()) {
    case 'N':
        parity = QSerialPort::NoParity;
        break;
    case 'E':
        parity = QSerialPort::EvenParity;
        break;
    case 'O':
        parity = QSerialPort::OddParity;
        break;
    default:
        return false;
    }
    QSerialPort::StopBits stop;
    if (t[1] == QLatin1Char('1'))
        stop = QSerialPort::OneStop;
    else if (t[1] == QLatin1Char('2'))
        stop = QSerialPort::TwoStop;
    else
        return false;
    // Written only after both characters are accepted, so a refused text leaves *format untouched;
    // baud is never changed.
    format->parity = parity;
    format->stopBits = stop;
    return true;
}
