#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair made for one test: the code under test opens slavePath() as its serial
// device, the test plays the far end on the master side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; }

    // Writes all bytes to the far end (the code under test reads them).
    bool write(const QByteArray& bytes);
    // What the code under test has written so far, without waiting.
    QByteArray readAvailable();
    // Far end goes away: the master is closed, the slave then reads end-of-file or EIO.
    void closeMaster();

    // Line settings the code under test has put on the slave, as the far end sees them.
    int baudRate() const; // bit/s, 0 when unknown
    bool twoStopBits() const;

private:
    int m_master = -1;
    int m_keepSlave = -1; // held open so the pair survives until the code under test opens it
    QString m_slavePath;
};
