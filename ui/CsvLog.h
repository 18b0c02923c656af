#pragma once

#include "device/ModbusTypes.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

// The readings of the twelve temperatures written to a CSV file as zk73ctl watch prints them: a
// header "time,CH1,...,CH12", then one line a reading, the time in ISO 8601, each value as
// zk73ctl shows it ("23.5", "error"), empty fields for a missed reading. Each line is flushed to
// the system as it is written, so a crash loses at most that line. A file that cannot be written
// ends the log with failed(); whoever feeds it goes on.
class CsvLog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Creates (or empties) the file and writes the header; false with the reason in *error.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }

    void write(const QDateTime& time, const ModbusResult& result);

    // The line a reading makes, without the line break.
    static QString header();
    static QString line(const QDateTime& time, const ModbusResult& result);

Q_SIGNALS:
    void failed(const QString& why);

private:
    bool put(const QString& line);

    QFile m_file;
};
