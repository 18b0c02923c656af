/*
 * Keeps a raw register value, a possible edit and a state for each cell of a parameter table, and
 * turns them into text and colours only when a view asks. setRead() fills the cells, setData()
 * checks what the user enters and stores it beside the value, edits() gathers the pending changes
 * as a configuration, and setWriteResult() settles them against what the module reads back. A
 * table has one row a channel, or a single row for the module as a whole.
 */
#include "ModuleTableModel.h"

#include "ProtocolWords.h"

#include "protocol/NumberEntry.h"
#include "protocol/ParamCommands.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>

using namespace ModuleParams;

QString ModuleTableModel::title(Id id) { return ProtocolWords::title(id); }

namespace {

// The main window's set button of a parameter: where its typed-value rule and range live.
const ParamCommands::Command* setCommand(Id id)
{
    // Null when no write command exists for the parameter; checked() then uses the parameter's own
    // form and range.
    for (const ParamCommands::Command& c : ParamCommands::Commands)
        if (c.access == ParamCommands::Access::Write && c.param == id)
            return &c;
    return nullptr;
}

// Two register values of a parameter are the same as the window shows them.
bool sameShown(const Param& p, quint16 a, quint16 b)
{
    // Only the low byte of a list parameter counts: 0x0103 and 0x0003 are the same item.
    return p.form == Form::List ? (a & 0xFF) == (b & 0xFF) : a == b;
}

} // namespace

// The first column's scope sets the row count for the whole table, so the columns must all share
// one scope. An empty list gives one row and no cells.
ModuleTableModel::ModuleTableModel(const QList<Id>& columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_columns(columns)
    , m_rows(!columns.isEmpty() && ModuleParams::param(columns.first()).scope == Scope::Channel
              ? RegisterMap::ChannelCount
              : 1)
    , m_cells(m_rows * int(columns.size()))
{
}

ModuleTableModel* ModuleTableModel::channels(QObject* parent)
{
    return new ModuleTableModel(ModuleParams::viewColumns(Scope::Channel), parent);
}

ModuleTableModel* ModuleTableModel::module(QObject* parent)
{
    return new ModuleTableModel(ModuleParams::viewColumns(Scope::Module), parent);
}

int ModuleTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no cell has children, so a valid parent has neither rows nor columns.
    return parent.isValid() ? 0 : m_rows;
}

int ModuleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

const Param& ModuleTableModel::param(int column) const
{
    return ModuleParams::param(m_columns.at(column));
}

// A single row marks the module table throughout this class, and its cells go by
// ModuleConfig::Module instead of a row number.
int ModuleTableModel::channelOf(int row) const { return m_rows == 1 ? ModuleConfig::Module : row; }

QModelIndex ModuleTableModel::indexOf(Id id, int channel) const
{
    const int column = int(m_columns.indexOf(id));
    const int row = m_rows == 1 ? 0 : channel;
    // The channel must suit the kind of table: ModuleConfig::Module only in the module table, 0 to
    // m_rows - 1 only in the channel table. Anything else gives an invalid index, which state(),
    // value(), edit() and text() answer with their empty results.
    if (column < 0 || row < 0 || row >= m_rows
        || (m_rows == 1) != (channel == ModuleConfig::Module))
        return {};
    return index(row, column);
}

QString ModuleTableModel::displayText(const Param& p, quint16 raw)
{
    // Tested before the form, so that a broken value is never shown as an item or a number.
    if (isBroken(p, raw))
        return tr("错误");
    if (p.form == Form::List) {
        // A code without an item falls through to valueText(), so an unknown setting still shows
        // something.
        if (const Item* i = itemByCode(p, raw & 0xFF))
            return ProtocolWords::itemText(*i);
    }
    return valueText(p, raw);
}

QVariant ModuleTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Param& p = param(index.column());
    const CellData& c = cell(index.row(), index.column());
    // The edit replaces the value on screen only while it is pending; once it has been written,
    // the cell shows c.value again.
    const std::optional<quint16> shown = c.state == State::Edited ? c.edit : c.value;
    switch (role) {
    case Qt::DisplayRole:
        if (c.state == State::NoReply)
            return QStringLiteral("—");
        return shown ? displayText(p, *shown) : QString();
    case Qt::EditRole:
        // The code goes out as an int, the same type the delegate stores in its combo entries, so
        // that it can find the current one.
        if (p.form == Form::List)
            return shown ? QVariant(int(*shown & 0xFF)) : QVariant();
        return shown ? displayText(p, *shown) : QString();
    case Qt::ForegroundRole:
        if (shown && isBroken(p, *shown))
            return QBrush(Qt::red);
        return {};
    case Qt::BackgroundRole:
        switch (c.state) {
        case State::Edited:
            return QBrush(QColor(255, 236, 140));
        case State::Written:
            return QBrush(QColor(200, 220, 255));
        case State::Confirmed:
            return QBrush(QColor(190, 240, 190));
        case State::Different:
            return QBrush(QColor(255, 190, 190));
        default:
            return {};
        }
    case Qt::ToolTipRole:
        switch (c.state) {
        case State::NoReply:
            return tr("无有效应答");
        case State::Edited:
            return tr("已修改, 未写入");
        case State::Written:
            return tr("已写入, 未回读");
        case State::Confirmed:
            return tr("已写入, 回读一致");
        case State::Different:
            // After a mismatch the cell shows what the module holds, so the value that was sent is
            // only visible here.
            return tr("回读不一致: 写入 %1").arg(c.edit ? displayText(p, *c.edit) : QString());
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant ModuleTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? title(m_columns.at(section))
                                                          : QVariant();
    return m_rows == 1 ? tr("模块") : QStringLiteral("CH%1").arg(section + 1);
}

Qt::ItemFlags ModuleTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // setData() checks this same flag, so locking the table or a read-only parameter also stops
    // changes made from code.
    if (index.isValid() && m_editable && param(index.column()).writable())
        f |= Qt::ItemIsEditable;
    return f;
}

// Turns typed text into a register value, or returns nothing and puts the warning into *message,
// which is left alone on success.
std::optional<quint16> ModuleTableModel::checked(
    const Param& p, const QString& text, QString* message) const
{
    // As the parameter's button takes it; one the window has no button for, as the module does.
    const ParamCommands::Command* c = setCommand(p.id);
    const bool tenths = c ? c->value == ParamCommands::Value::Tenths : p.form == Form::Tenths;
    const long long lo = c ? c->lo : p.lo;
    const long long hi = c ? c->hi : p.hi;
    if (tenths) {
        // The cast through qint16 keeps a negative number as two's complement: -5 becomes 0xFFFB.
        if (const auto v = NumberEntry::tenthsInRange(text, lo, hi))
            return quint16(qint16(*v));
        *message = ProtocolWords::tenthsWarning(lo, hi);
        return std::nullopt;
    }
    if (const auto v = NumberEntry::wholeInRange(text, lo, hi))
        return quint16(*v);
    *message = ProtocolWords::wholeWarning(lo, hi);
    return std::nullopt;
}

bool ModuleTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A wrong role or a locked cell is turned down silently; refused() is raised only for a value
    // that fails its check.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const Param& p = param(index.column());
    std::optional<quint16> raw;
    if (p.form == Form::List) {
        bool ok = false;
        const int code = value.toInt(&ok);
        // The range is tested before the cast, since 65537 would otherwise wrap to 1 and could
        // match an item.
        const Item* item = ok && code >= 0 && code <= 0xFF ? itemByCode(p, quint16(code)) : nullptr;
        // The items the window offers for writing: not the rates or stop bits the PC cannot
        // follow afterwards, nor the places the module does not take.
        if (!item || item->use != ItemUse::Usable) {
            Q_EMIT refused(index, tr("请先选择\r\n"));
            return false;
        }
        raw = item->code;
    } else {
        QString message;
        raw = checked(p, value.toString(), &message);
        if (!raw) {
            Q_EMIT refused(index, message);
            return false;
        }
    }
    CellData& c = cell(index.row(), index.column());
    // Choosing what the cell already holds creates no edit. A cell that is already Edited skips
    // this test, so entering the old value again leaves it pending.
    if (c.state != State::Edited && c.value && sameShown(p, *c.value, *raw)
        && c.state != State::NoReply && c.state != State::Unread)
        return true; // the module holds it already: nothing to write
    // Edit and state are set together; edits() relies on an Edited cell having an edit.
    c.edit = raw;
    c.state = State::Edited;
    Q_EMIT dataChanged(index, index);
    return true;
}

ModuleTableModel::State ModuleTableModel::state(Id id, int channel) const
{
    const QModelIndex i = indexOf(id, channel);
    return i.isValid() ? cell(i.row(), i.column()).state : State::Unread;
}

std::optional<quint16> ModuleTableModel::value(Id id, int channel) const
{
    const QModelIndex i = indexOf(id, channel);
    return i.isValid() ? cell(i.row(), i.column()).value : std::nullopt;
}

std::optional<quint16> ModuleTableModel::edit(Id id, int channel) const
{
    const QModelIndex i = indexOf(id, channel);
    // c.edit outlives the write, so the state has to tell whether it is still pending.
    if (!i.isValid() || cell(i.row(), i.column()).state != State::Edited)
        return std::nullopt;
    return cell(i.row(), i.column()).edit;
}

QString ModuleTableModel::text(Id id, int channel) const
{
    return data(indexOf(id, channel), Qt::DisplayRole).toString();
}

// Replaces the whole table, pending edits included. A parameter missing from the configuration
// becomes NoReply and loses its earlier value.
void ModuleTableModel::setRead(const ModuleConfig& read)
{
    for (int r = 0; r < m_rows; ++r) {
        for (int col = 0; col < m_columns.size(); ++col) {
            CellData& c = cell(r, col);
            c.value = read.value(m_columns[col], channelOf(r));
            c.edit.reset();
            c.state = c.value ? State::Read : State::NoReply;
        }
    }
    // Without columns the last index would be column -1, so no signal is sent for an empty table.
    if (m_rows > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
}

void ModuleTableModel::setMeasured(Id id, const QVector<std::optional<quint16>>& perRow)
{
    const int col = int(m_columns.indexOf(id));
    if (col < 0)
        return;
    // Rows beyond the end of perRow keep what they had, and surplus entries are ignored. c.edit is
    // not touched, but edits() stops reporting it once the state is no longer Edited.
    for (int r = 0; r < m_rows && r < perRow.size(); ++r) {
        CellData& c = cell(r, col);
        c.value = perRow[r];
        c.state = c.value ? State::Read : State::NoReply;
    }
    Q_EMIT dataChanged(index(0, col), index(m_rows - 1, col));
}

bool ModuleTableModel::hasEdits() const
{
    for (const CellData& c : m_cells)
        if (c.state == State::Edited)
            return true;
    return false;
}

ModuleConfig ModuleTableModel::edits() const
{
    ModuleConfig config;
    // Only Edited cells go in, so the result holds the changes to write and not the module's full
    // configuration.
    for (int r = 0; r < m_rows; ++r)
        for (int col = 0; col < m_columns.size(); ++col)
            if (cell(r, col).state == State::Edited)
                config.setValue(m_columns[col], channelOf(r), *cell(r, col).edit);
    return config;
}

// Settles just the cells listed in written; other edits stay pending and come up again in edits().
// Without a readBack the write is taken at its word.
void ModuleTableModel::setWriteResult(
    const QList<Cell>& written, const std::optional<ModuleConfig>& readBack)
{
    for (const Cell& w : written) {
        const QModelIndex i = indexOf(w.id, w.channel);
        if (!i.isValid())
            continue;
        CellData& c = cell(i.row(), i.column());
        // The edit may be gone, for instance after a setRead() in between. A cell listed twice is
        // also skipped the second time, as its state has already moved on.
        if (c.state != State::Edited)
            continue;
        if (!readBack) {
            c.value = c.edit;
            c.state = State::Written;
        } else {
            c.value = readBack->value(w.id, w.channel);
            // For a list parameter, an edit of 0x0003 read back as 0x0103 is Confirmed. A value
            // missing from the read-back counts as Different and leaves the cell empty.
            c.state = c.value && sameShown(ModuleParams::param(w.id), *c.value, *c.edit)
                ? State::Confirmed
                : State::Different;
        }
        Q_EMIT dataChanged(i, i);
    }
}
