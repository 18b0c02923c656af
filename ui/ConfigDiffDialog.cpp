/*
 * Lists parameter differences in a read-only three-column table and, in Confirm mode, collects the
 * user's consent for the line settings. Table row r always stands for entry r of m_differences,
 * and the tick functions get from a box to its parameter by that index alone, so the rows must not
 * be sorted, added or removed on their own. The dialog writes nothing to the module; it only
 * reports the ticks.
 */
#include "ConfigDiffDialog.h"

#include "ModuleTableModel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace ModuleParams;

namespace {

// A side that has no value shows a dash; a value is worded by the module table's own displayText,
// so both windows show it alike.
QString shown(const Param& p, const std::optional<quint16>& v)
{
    return v ? ModuleTableModel::displayText(p, *v) : QStringLiteral("—");
}

} // namespace

bool ConfigDiffDialog::isLineSetting(Id id) { return ModuleParams::param(id).isLineSetting(); }

// Channels count from 0 inside and from 1 on screen: channel 2 gives "CH3" and the title. A
// module-wide parameter has the title alone.
QString ConfigDiffDialog::rowName(const ModuleConfig::Difference& d)
{
    const QString title = ModuleTableModel::title(d.param->id);
    return d.channel == ModuleConfig::Module
        ? title
        : QStringLiteral("CH%1 %2").arg(d.channel + 1).arg(title);
}

ConfigDiffDialog::ConfigDiffDialog(const QList<ModuleConfig::Difference>& differences,
    const QString& oursTitle, const QString& theirsTitle, Mode mode, QWidget* parent)
    : QDialog(parent)
    , m_differences(differences)
    , m_table(new QTableWidget(int(differences.size()), 3, this))
{
    setObjectName(QStringLiteral("ConfigDiffDialog"));
    auto* layout = new QVBoxLayout(this);
    if (mode == Mode::Confirm)
        layout->addWidget(
            new QLabel(tr("以下参数将被写入。站地址、波特率、停止位和校验在模块重启后生效, "
                          "只写入勾选的项。"),
                this));
    m_table->setHorizontalHeaderLabels({ tr("参数"), oursTitle, theirsTitle });
    m_table->verticalHeader()->hide();
    // This stops typing into the cells only; a tick box still reacts to the mouse.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int r = 0; r < differences.size(); ++r) {
        const ModuleConfig::Difference& d = differences[r];
        auto* name = new QTableWidgetItem(rowName(d));
        if (mode == Mode::Confirm && isLineSetting(d.param->id)) {
            name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
            // Giving the item a check state is what makes its box appear, so this call is needed
            // even though it sets Unchecked.
            name->setCheckState(Qt::Unchecked);
        }
        m_table->setItem(r, 0, name);
        m_table->setItem(r, 1, new QTableWidgetItem(shown(*d.param, d.ours)));
        m_table->setItem(r, 2, new QTableWidgetItem(shown(*d.param, d.theirs)));
    }
    layout->addWidget(m_table);
    auto* buttons = new QDialogButtonBox(mode == Mode::Confirm
            ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
            : QDialogButtonBox::Ok,
        this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(460, 420);
}

QList<Id> ConfigDiffDialog::tickedLineSettings() const
{
    QList<Id> ticked;
    for (int r = 0; r < m_differences.size(); ++r) {
        const QTableWidgetItem* name = m_table->item(r, 0);
        // An item that was never given a check state reads as Unchecked, so a row without a box
        // adds nothing here.
        if ((name->flags() & Qt::ItemIsUserCheckable) && name->checkState() == Qt::Checked)
            ticked << m_differences[r].param->id;
    }
    return ticked;
}

void ConfigDiffDialog::setTicked(Id id, bool on)
{
    for (int r = 0; r < m_differences.size(); ++r)
        if (m_differences[r].param->id == id
            && (m_table->item(r, 0)->flags() & Qt::ItemIsUserCheckable))
            m_table->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}
