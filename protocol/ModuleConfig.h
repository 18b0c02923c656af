#pragma once

#include "protocol/ModuleParams.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVector>

#include <array>
#include <optional>

// A module's configuration as a value: the register value of each module and channel parameter
// that is known. Its JSON form is the one `zk73ctl --json dump` writes, so a dump is a backup:
//   {"channels": [{"channel": 1, "k": 10000, "type": "PT100", ...}, ... ], "module": {...}}
// Measured values and the identifier may be held too (a dump has them); they are never written.
class ModuleConfig {
public:
    static constexpr int Module = -1; // the "channel" of a module parameter

    // Absent when not known. `channel` is 0..11 for a channel parameter, Module for the others.
    std::optional<quint16> value(ModuleParams::Id id, int channel = Module) const;
    // Ignored for a channel out of range or of the wrong scope, and for the write-only commands.
    void setValue(ModuleParams::Id id, int channel, quint16 raw);
    bool isEmpty() const;

    // What a file must hold: Whole is a backup, every settable value of the module and of all
    // twelve channels; Partial takes any of them (values to change).
    enum class Fill { Whole, Partial };
    // nullopt with the reason in *error when the text is not such a configuration: not JSON,
    // unknown keys, wrong types, values the module does not take or that their form cannot hold
    // as given, a channel twice or out of 1..12, or (Whole) anything missing. Nothing half-read.
    // *problem says the same as codes and values, for a window to word in its own language.
    struct Problem {
        enum Code {
            None,
            Other, // only the English text says what
            NotJson, // jsonError at offset
            NotObject,
            UnknownKey, // subject: the key
            UnknownParameter, // at channel, subject: the key
            InvalidValue, // param at channel, subject: the value as written
            Missing, // param at channel
            ModuleMissing,
            ModuleNotObject,
            ChannelsNotArray,
            ChannelNumber,
            ChannelTwice, // channel
            ChannelsLacking, // subject: the channels, "CH3, CH4"
            KeyTwice, // subject: the key's path, "channels[0].k"
        };
        Code code = None;
        int channel = Module;
        const ModuleParams::Param* param = nullptr;
        QString subject;
        int jsonError = 0; // a QJsonParseError::ParseError
        int offset = 0;
    };
    static std::optional<ModuleConfig> fromJson(const QByteArray& text, QString* error,
        Fill fill = Fill::Whole, Problem* problem = nullptr);
    QJsonObject toJson() const;

    // Which settable values a restore writes and a comparison looks at. The line settings
    // (station address, baud, stop bits, parity) act at the module's next restart; restored
    // from another module's backup they would put two modules on one address.
    enum class Part { Channels, ChannelsAndLine };

    // One request of a restore: a single register, or one parameter of all twelve channels.
    struct Write {
        static constexpr int AllChannels = -2;
        const ModuleParams::Param* param;
        int channel; // 0..11, Module, or AllChannels (values holds twelve)
        QVector<quint16> values;
        quint16 reg() const;
    };
    // Channel parameters first, a parameter known for all twelve channels as one write, then the
    // line settings if asked for. Values not held are not written.
    QList<Write> restoreWrites(Part part = Part::Channels) const;

    struct Difference {
        const ModuleParams::Param* param;
        int channel; // 0..11 or Module
        std::optional<quint16> ours, theirs;
    };
    // Every settable value of `part` that this configuration holds and `other` holds otherwise
    // (as shown: a list register is compared by its low byte) or not at all, in restore order.
    QList<Difference> differences(const ModuleConfig& other, Part part = Part::Channels) const;

    bool operator==(const ModuleConfig& o) const
    {
        return m_module == o.m_module && m_channels == o.m_channels;
    }
    bool operator!=(const ModuleConfig& o) const { return !(*this == o); }

private:
    using Values = std::array<std::optional<quint16>, ModuleParams::ParamCount>;
    // The place of one value; nullptr where the parameter has none.
    std::optional<quint16>* slot(ModuleParams::Id id, int channel);

    Values m_module {};
    std::array<Values, RegisterMap::ChannelCount> m_channels {};
};
