#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Frames as a classic pcap file that Wireshark and tcpdump open. Each record is one RTU frame
// as heard (station to CRC), link type 147, DLT_USER0: Wireshark decodes it once the user DLT
// table maps DLT 147 to the payload protocol "mbrtu" (Preferences > Protocols > DLT_USER).
class PcapWriter {
public:
    static constexpr quint32 LinkType = 147; // DLT_USER0

    bool open(const QString& path, QString* error);
    // At a wall-clock time in microseconds since 1970.
    bool write(const QByteArray& frame, qint64 utcUs);
    void close() { m_file.close(); }

private:
    QFile m_file;
};
