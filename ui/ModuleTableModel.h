#pragma once

#include "protocol/ModuleConfig.h"
#include "protocol/ModuleParams.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVector>

#include <optional>

// The module's parameters as a table: one column per parameter, one row per channel (or a single
// row for the module's own parameters). Each cell holds the value last read and, for a writable
// parameter, the value the user typed until it is written. Values show as the main window shows
// them; typed values are checked by the main window's rules before they are taken.
class ModuleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class State {
        Unread, // nothing read yet: blank
        NoReply, // the last read got no valid reply: "—"
        Read,
        Edited, // typed, not written yet
        Written, // the module took the write, but it was not read back
        Confirmed, // written and read back equal
        Different, // written, but the module reads back otherwise
    };

    // Rows are the twelve channels for channel parameters, one row for the module's.
    ModuleTableModel(const QList<ModuleParams::Id>& columns, QObject* parent = nullptr);

    static ModuleTableModel* channels(QObject* parent = nullptr);
    static ModuleTableModel* module(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Edit role: a list parameter takes its item's code (int), the others the typed text. A value
    // the main window would refuse is refused here too (refused() says why) and nothing changes.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    const ModuleParams::Param& param(int column) const;
    int channelOf(int row) const; // 0..11, or ModuleConfig::Module
    QModelIndex indexOf(ModuleParams::Id id, int channel) const;

    State state(ModuleParams::Id id, int channel = ModuleConfig::Module) const;
    std::optional<quint16> value(ModuleParams::Id id, int channel = ModuleConfig::Module) const;
    std::optional<quint16> edit(ModuleParams::Id id, int channel = ModuleConfig::Module) const;
    QString text(ModuleParams::Id id, int channel = ModuleConfig::Module) const;

    // Editing is refused while a job holds the line.
    void setEditable(bool on) { m_editable = on; }

    // A read of everything: each cell takes the value read, or shows no reply where the read
    // held none. Edits are dropped.
    void setRead(const ModuleConfig& read);
    // Fresh measurements (the temperatures while polling): only the cells given change.
    void setMeasured(ModuleParams::Id id, const QVector<std::optional<quint16>>& perRow);

    bool hasEdits() const;
    // The edited values as a configuration to write.
    ModuleConfig edits() const;
    // After a write of edits(): each edited cell the module took is confirmed or different by
    // the read-back; cells of `notWritten` stay edited; where no read-back came, the written
    // cells are marked as written only.
    struct Cell {
        ModuleParams::Id id;
        int channel;
        bool operator==(const Cell& o) const { return id == o.id && channel == o.channel; }
    };
    void setWriteResult(const QList<Cell>& written, const std::optional<ModuleConfig>& readBack);

    // A register value as the main window shows it: "23.5", "错误", the list's text.
    static QString displayText(const ModuleParams::Param& p, quint16 raw);
    // A parameter's column title: "K值", "波特率".
    static QString title(ModuleParams::Id id);

Q_SIGNALS:
    // A typed value was refused: the main window's message with the range.
    void refused(const QModelIndex& index, const QString& message);

private:
    struct CellData {
        State state = State::Unread;
        std::optional<quint16> value;
        std::optional<quint16> edit;
    };
    CellData& cell(int row, int column) { return m_cells[row * m_columns.size() + column]; }
    const CellData& cell(int row, int column) const
    {
        return m_cells[row * m_columns.size() + column];
    }
    // The main window's rule for a typed value (for a parameter without a button, the range the
    // module takes): the register value, or the message.
    std::optional<quint16> checked(
        const ModuleParams::Param& p, const QString& text, QString* message) const;

    QList<ModuleParams::Id> m_columns;
    int m_rows;
    QVector<CellData> m_cells;
    bool m_editable = true;
};
