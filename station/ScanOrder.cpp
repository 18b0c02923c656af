/*
 * Matches scanned serials to units in the order the units arrived. Units wait in m_units sorted by
 * arrival number, serials without a unit queue in m_spare, and m_served remembers the arrival
 * number of units already given one. Each event changes these lists and then runs settle(), whose
 * result, the serials handed out now, may concern other nests than the one in the call.
 */
#include "ScanOrder.h"

#include <algorithm>
#include <utility>

namespace Station {

std::vector<ScanOrder::Given> ScanOrder::arrived(int nest)
{
    // A new arrival replaces whatever the nest held before; a serial freed by that may already
    // serve another unit, so both results are joined.
    std::vector<Given> given = left(nest);
    m_units.push_back(Unit { nest, ++m_arrivals, false, QString() });
    for (const Given& g : settle())
        given.push_back(g);
    return given;
}

std::vector<ScanOrder::Given> ScanOrder::asked(int nest)
{
    auto it = std::find_if(
        m_units.begin(), m_units.end(), [nest](const Unit& u) { return u.nest == nest; });
    if (it == m_units.end()) {
        // Asked again after the serial it was given was refused: back in its arrival's place.
        quint64 arrival = ++m_arrivals;
        for (int i = 0; i < m_served.size(); ++i)
            if (m_served[i].first == nest) {
                arrival = m_served.takeAt(i).second;
                break;
            }
        // Keeps m_units sorted: a unit with arrival 1 goes back in front of arrival 2, and a new
        // number goes to the end.
        it = std::find_if(m_units.begin(), m_units.end(),
            [arrival](const Unit& u) { return u.arrival > arrival; });
        // A serial kept for a later unit stays with it: its label may be on that unit already.
        it = m_units.insert(it, Unit { nest, arrival, false, QString() });
    }
    it->asked = true;
    return settle();
}

std::vector<ScanOrder::Given> ScanOrder::scanned(const QString& serial)
{
    m_spare << serial;
    return settle();
}

std::vector<ScanOrder::Given> ScanOrder::left(int nest)
{
    for (int i = 0; i < m_served.size(); ++i)
        if (m_served[i].first == nest)
            m_served.removeAt(i--);
    auto it = std::find_if(
        m_units.begin(), m_units.end(), [nest](const Unit& u) { return u.nest == nest; });
    if (it == m_units.end())
        return {};
    // Its serial, not taken, goes first to the next unit without one; the others keep theirs.
    if (!it->serial.isEmpty())
        m_spare.prepend(it->serial);
    m_units.erase(it);
    return settle();
}

void ScanOrder::clear()
{
    m_units.clear();
    m_served.clear();
    m_spare.clear();
}

// Gives spare serials to units in arrival order, but hands one out only once its unit has asked;
// until then the unit keeps it. Afterwards either no serial is spare or every waiting unit has
// one.
std::vector<ScanOrder::Given> ScanOrder::settle()
{
    std::vector<Given> given;
    for (auto it = m_units.begin(); it != m_units.end();) {
        if (it->serial.isEmpty() && !m_spare.isEmpty())
            it->serial = m_spare.takeFirst();
        if (it->asked && !it->serial.isEmpty()) {
            given.push_back(Given { it->nest, it->serial });
            m_served.append({ it->nest, it->arrival });
            it = m_units.erase(it);
        } else {
            ++it;
        }
    }
    return given;
}

// The nest the next scan will go to, or 0 when no unit lacks a serial.
int ScanOrder::next() const
{
    for (const Unit& u : m_units)
        if (u.serial.isEmpty())
            return u.nest;
    return 0;
}

QList<int> ScanOrder::waiting() const
{
    QList<int> out;
    for (const Unit& u : m_units)
        out << u.nest;
    return out;
}

QString ScanOrder::kept(int nest) const
{
    for (const Unit& u : m_units)
        if (u.nest == nest)
            return u.serial;
    return {};
}

QStringList ScanOrder::spare() const { return m_spare; }

// Counts spare serials and those kept for units that have not asked yet.
int ScanOrder::unused() const
{
    int n = int(m_spare.size());
    for (const Unit& u : m_units)
        n += u.serial.isEmpty() ? 0 : 1;
    return n;
}

QList<int> ScanOrder::asking() const
{
    QList<int> out;
    for (const Unit& u : m_units)
        if (u.asked && u.serial.isEmpty())
            out << u.nest;
    return out;
}

} // namespace Station
