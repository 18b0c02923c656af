#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// The master side of a raw pseudo-terminal that this process creates and serves from the event
// loop; a program opens devicePath() (the slave side) as its serial device. The slave is held open
// here too, so the master never sees end-of-file between that program's opens.
class SimPty : public QObject {
    Q_OBJECT
public:
    explicit SimPty(QObject* parent = nullptr);
    ~SimPty() override; // closes the pty, removes a link it made

    bool open(QString* error);
    // Creates a raw pseudo-terminal pair (no byte translated or echoed, 9600 until the far end
    // sets its line), the master non-blocking, both closed on exec. The one way this simulator
    // makes its lines.
    static bool openRaw(int* master, int* slave, QString* devicePath, QString* error);
    // A symbolic link at path to device; never replaces anything that exists there.
    static bool linkTo(const QString& device, const QString& path, QString* error);
    // Removes the link at path, only while it still points at device (someone may have replaced
    // it).
    static void unlinkIfTo(const QString& path, const QString& device);
    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString devicePath() const { return m_devicePath; }

    // A symbolic link at path to devicePath(). Never replaces anything that exists there.
    bool makeLink(const QString& path, QString* error);
    QString linkPath() const { return m_linkPath; }

    // Queues bytes for the far end. With dropWhenFull, bytes the pty cannot take now are lost (a
    // listening adapter that nobody reads); otherwise they wait until the far end reads.
    void write(const QByteArray& bytes, bool dropWhenFull = false);
    // Drops what the far end has not read yet.
    void flushUnread();

Q_SIGNALS:
    void received(const QByteArray& bytes);

private:
    void onReadable();
    void onWritable();
    void removeLink();

    int m_master = -1;
    int m_slave = -1;
    QString m_devicePath;
    QString m_linkPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_tx;
};
