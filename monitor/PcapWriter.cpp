#include "monitor/PcapWriter.h"

#include <QtEndian>

namespace {

void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

void put16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

} // namespace

bool PcapWriter::open(const QString& path, QString* error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("%1: %2").arg(path, m_file.errorString());
        return false;
    }
    QByteArray h;
    put32(h, 0xA1B2C3D4); // microsecond timestamps, written little-endian
    put16(h, 2);
    put16(h, 4);
    put32(h, 0); // time zone: UTC
    put32(h, 0); // accuracy
    put32(h, 65535); // snap length
    put32(h, LinkType);
    return m_file.write(h) == h.size() && m_file.flush();
}

bool PcapWriter::write(const QByteArray& frame, qint64 utcUs)
{
    if (!m_file.isOpen())
        return false;
    QByteArray r;
    put32(r, quint32(utcUs / 1000000));
    put32(r, quint32(utcUs % 1000000));
    put32(r, quint32(frame.size()));
    put32(r, quint32(frame.size()));
    r += frame;
    // Flushed a frame at a time, so a listener stopped by a signal leaves a whole file.
    return m_file.write(r) == r.size() && m_file.flush();
}
