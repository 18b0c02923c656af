#include "protocol/FrameCodec.h"

#include <QStringList>
#include <cmath>

QByteArray GetByteArrForHexString(const QString& inHexString, const QString& Delimiter)
{
    QByteArray frame;
    const QString delimiter = Delimiter.isEmpty() ? QStringLiteral(" ") : Delimiter;
    const QStringList pieces = inHexString.split(delimiter, Qt::SkipEmptyParts);
    for (const QString& rawPiece : pieces) {
        // Only blanks are trimmed; any other character makes the piece unreadable.
        QString piece = rawPiece;
        while (piece.startsWith(QLatin1Char(' ')))
            piece.remove(0, 1);
        while (piece.endsWith(QLatin1Char(' ')))
            piece.chop(1);
        if (piece.isEmpty())
            continue;
        if (piece.size() > 2)
            return QByteArray();
        int value = 0;
        for (const QChar c : piece) {
            const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
            if (digit < 0)
                return QByteArray();
            value = value * 16 + digit;
        }
        frame.append(static_cast<char>(value));
    }
    return frame;
}

QString GetHEXString(const QByteArray& bData)
{
    return QString::fromLatin1(bData.toHex(' ').toUpper());
}

quint16 GetCRC(const QByteArray& Data, int Nums)
{
    const int n = qBound(0, Nums, int(Data.size()));
    quint16 c = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        c ^= static_cast<quint8>(Data.at(i));
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
    }
    return c;
}

void GetCRC(const QByteArray& Data, int Nums, quint8& crcL, quint8& crcH)
{
    const quint16 c = GetCRC(Data, Nums);
    crcL = quint8(c & 0xFF);
    crcH = quint8(c >> 8);
}

bool CheckCRC(const QByteArray& Data, int Nums)
{
    if (Nums < 3 || Nums > Data.size())
        return false;
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(Data, Nums - 2, crcL, crcH);
    return quint8(Data.at(Nums - 2)) == crcL && quint8(Data.at(Nums - 1)) == crcH;
}

QByteArray AppendCRC(const QByteArray& frame)
{
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(frame, int(frame.size()), crcL, crcH);
    QByteArray out = frame;
    out.append(static_cast<char>(crcL));
    out.append(static_cast<char>(crcH));
    return out;
}

QString HexPair(double n)
{
    if (!std::isfinite(n))
        n = 0;
    // nearbyint rounds half to even in the default rounding mode; fmod is exact for any
    // finite double, so huge values keep their true low eight bits.
    double m = std::fmod(std::nearbyint(n), 256.0);
    if (m < 0)
        m += 256.0;
    const int value = static_cast<int>(m) & 0xFF;
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

void byte_to_Integer(double& Nums, quint8 a, quint8 B)
{
    int v = a * 256 + B;
    if (a & 0x80)
        v -= 65536;
    Nums = v;
}

QString tenthsText(int value)
{
    const int whole = std::abs(value) / 10;
    const int tenth = std::abs(value) % 10;
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += QString::number(whole);
    if (tenth)
        text += QLatin1Char('.') + QString::number(tenth);
    return text;
}
