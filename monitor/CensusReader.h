#pragma once

#include "device/LineFormat.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ModbusClient;
class ModbusLink;
struct ModbusResult;

// One address that answered a census, and what reading it told.
struct CensusEntry {
    QString port; // as given
    QString device;
    LineFormat line; // where it answered
    bool lineKnown = true;
    int address = 0;

    // From the identification block and the module block; valid where identified.
    bool identified = false;
    quint16 model = 0, firmware = 0, channels = 0, id = 0;
    quint16 ownAddress = 0, ownBaud = 0, ownStop = 0, ownParity = 0;

    // Every reading asked of it, and how each ended.
    int asked = 0, damaged = 0, silent = 0, exceptions = 0;
    QList<quint16> ids; // the identifiers read, in order

    // Damaged replies, or more than one identifier: two modules answer at this address.
    bool twoModules() const;
    // What was seen, for the report: "3 of 4 replies damaged; identifiers 0x1a2b, 0x3c4d".
    QString seen() const;
};

// Reads every address a scan found, one after another over one link per port and line: the
// identification (0x0000-0x0004), the module's own block (0x001E-0x0023) and the identifier
// (0x0021) twice more, so that two modules at one address show as damage or as identifiers that
// alternate. Nothing is ever written. Ends in finished().
class CensusReader : public QObject {
    Q_OBJECT
public:
    static constexpr int IdReadings = 3;

    explicit CensusReader(const QList<CensusEntry>& entries, QObject* parent = nullptr);
    ~CensusReader() override;

    void start();
    const QList<CensusEntry>& entries() const { return m_entries; }

Q_SIGNALS:
    void reading(int index, int of);
    void finished();

private:
    void next();
    void ask();
    void onResult(const ModbusResult& r);

    QList<CensusEntry> m_entries;
    int m_at = -1;
    int m_step = 0;
    std::unique_ptr<ModbusLink> m_link;
    std::unique_ptr<ModbusClient> m_client;
    QString m_linkDevice;
    LineFormat m_linkLine;
};
