#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace Station {

// Which nest takes the next typed serial: the units in the order they arrived, one serial each,
// whichever asks first. Serials scanned before any unit is waiting for one wait for the next
// units to arrive, in their order. No signals: the owner reports what its runs say and hands on
// what comes back.
class ScanOrder {
public:
    struct Given {
        int nest;
        QString serial;
        bool operator==(const Given& o) const { return nest == o.nest && serial == o.serial; }
    };

    // A unit arrived in nest (a unit still there before is gone).
    std::vector<Given> arrived(int nest);
    // The nest's run asks for its serial (again after a refused one: it keeps its place).
    std::vector<Given> asked(int nest);
    // A line from the scanner.
    std::vector<Given> scanned(const QString& serial);
    // The nest's unit is done or gone: a serial kept for it and not taken goes to the next unit
    // without one.
    std::vector<Given> left(int nest);
    void clear();

    // The nest that takes the next scan; 0: the next unit to arrive.
    int next() const;
    // The nests whose units wait for a serial, first first (next() among them, unless it holds
    // one already).
    QList<int> waiting() const;
    // The serial kept for a nest whose run has not asked yet; empty when none.
    QString kept(int nest) const;
    // Serials scanned that no unit has yet.
    QStringList spare() const;
    // Serials scanned and not given to a run: the spare ones and those kept for a unit.
    int unused() const;
    // The nests whose runs asked and have no serial yet, first first.
    QList<int> asking() const;

private:
    struct Unit {
        int nest;
        quint64 arrival;
        bool asked = false;
        QString serial; // kept for it until it asks
    };
    std::vector<Given> settle();

    std::vector<Unit> m_units; // in the order they arrived
    QList<QPair<int, quint64>> m_served; // nests given a serial, with their unit's arrival
    QStringList m_spare;
    quint64 m_arrivals = 0;
};

} // namespace Station
