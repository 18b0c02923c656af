#pragma once

#include "device/LineFormat.h"
#include "protocol/ModuleConfig.h"
#include "station/RunRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Station {

// What a station does to every unit, as a versioned JSON file:
//   {"format": "zk73-recipe", "version": 1, "name": ..., "model": 115,
//    "nests": [{"endpoint": "COM3"}, ...], "arrival": "factory" | "find",
//    "template": {ModuleConfig JSON, any part of it},
//    "address": {"fixed": 5} | {"start": 10, "step": 1},
//    "line": {"baud": 19200, "parity": "NONE", "stop-bits": "1.0"},
//    "checks": [{"channel": 1, "low": 15, "high": 35}, {"channel": 12, "broken": true}],
//    "trim": [{"channel": 1, "reference": 25.0, "tolerance": 0.2, "samples": 5}],
//    "serial": {"source": "typed"} | {"source": "store", "prefix": "ZK"},
//    "reference": {"name": ..., "serial": ..., "calibration-due": "2027-06-30"}}
// Checked whole when read: the first fault is named by its field and nothing of it is used.
struct ReadingCheck {
    int channel = 1; // 1..12
    bool broken = false; // the input is left open: it must read the broken-sensor code
    double low = 0, high = 0; // °C, inclusive
};

struct TrimSpec {
    int channel = 1; // 1..12
    double reference = 0; // °C the reference holds the input at
    double tolerance = 0.1; // °C the re-read mean may stay off the reference
    int samples = 5;
};

class Recipe {
public:
    static constexpr const char* Format = "zk73-recipe";
    static constexpr int Version = 1;
    static constexpr int MaxNests = 16;

    enum class Arrival { Factory, Find };
    enum class SerialSource { Typed, Store };

    QString name;
    quint16 model = 0; // the identification block's model code a unit must have
    QStringList nests; // endpoints, as written
    Arrival arrival = Arrival::Factory;
    ModuleConfig templ; // applied without its line settings
    int addressStart = 1;
    int addressStep = 0; // 0: every unit gets addressStart
    // The line the unit is left at, as the module's register values and as the PC's format.
    quint16 baudCode = 5, parityCode = 0, stopCode = 0;
    QList<ReadingCheck> checks;
    QList<TrimSpec> trims;
    SerialSource serialSource = SerialSource::Typed;
    QString serialPrefix;
    std::optional<Instrument> reference;

    // The factory line of a new unit: address 1, 9600 8N1.
    static constexpr int FactoryAddress = 1;
    static LineFormat factoryLine() { return LineFormat {}; }
    LineFormat line() const;
    // The address the n-th unit (0, 1, ...) of a sequence gets; fixed: always the same.
    int addressFor(int n) const { return addressStart + n * addressStep; }
    // The name under which the store counts this recipe's address sequence: its units share one
    // sequence wherever and whenever they run.
    QString addressBatch() const
    {
        return QStringLiteral("%1 %2+%3").arg(name).arg(addressStart).arg(addressStep);
    }

    // A recipe made from a golden unit: what of its configuration can be set becomes the
    // template (nothing measured or drawn by the unit), its address and line are kept, no checks,
    // serials typed. nullopt with the reason when that makes no valid recipe.
    static std::optional<Recipe> fromModule(const ModuleConfig& found, quint16 model,
        const QString& name, const QString& nest, QString* error);

    // nullopt with "field: why" in *error when the text is no valid recipe.
    static std::optional<Recipe> fromJson(const QByteArray& text, QString* error);
    static std::optional<Recipe> load(const QString& path, QString* error);
    bool save(const QString& path, QString* error) const;

    QJsonObject toJson() const;
    // Compact, keys sorted: what the hash is taken over.
    QByteArray canonicalJson() const;
    QString sha256() const; // lower-case hex
    // One line: nests, arrival, what is checked.
    QString summary() const;
};

} // namespace Station
