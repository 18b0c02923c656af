/*
 * Edits the network endpoints pinned in the settings, with the store itself as the only source of
 * truth. addEndpoint(), editSelected() and removeSelected() check first, then write, sync, clear
 * the error, call reload() and emit portsChanged(); a refused change leaves the store as it was
 * and puts its reason in the error label. reload() rebuilds m_entries and m_keys from the store,
 * and the port number links a table row to both.
 */
#include "NetPortsDialog.h"

#include "serial/Endpoint.h"
#include "serial/PortMap.h"
#include "serial/ProgramSettings.h"
#include "ui_NetPortsDialog.h"

#include <QSerialPortInfo>
#include <QSet>
#include <QSettings>

#include <algorithm>

namespace {

const QString PortsGroup = QStringLiteral("Ports");

// The number of a "COMn" key, 0 for any other key.
int keyNumber(const QString& key)
{
    const Endpoint e = Endpoint::parse(key);
    // 0 can mean "no port" throughout, because listed numbers are above 0.
    return e.kind() == Endpoint::ComPort ? e.comNumber() : 0;
}

} // namespace

NetPortsDialog::NetPortsDialog(QSettings* settings, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::NetPortsDialog>())
    , m_settings(settings)
{
    ui->setupUi(this);
    // m_own only keeps the store alive; all code works through m_settings, whoever owns it.
    if (!m_settings) {
        m_own = ProgramSettings::open();
        m_settings = m_own.get();
    }
    connect(
        ui->cmdAdd, &QPushButton::clicked, this, [this] { addEndpoint(ui->txtEndpoint->text()); });
    connect(ui->cmdEdit, &QPushButton::clicked, this,
        [this] { editSelected(ui->txtEndpoint->text()); });
    connect(ui->cmdRemove, &QPushButton::clicked, this, &NetPortsDialog::removeSelected);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->tablePorts, &QTableWidget::itemSelectionChanged, this, [this] {
        // With nothing selected the number is 0, which matches no entry, so the typed text stays
        // in the box.
        const int n = selectedNumber();
        for (const auto& e : std::as_const(m_entries))
            if (e.first == n)
                ui->txtEndpoint->setText(e.second);
        ui->cmdEdit->setEnabled(n > 0);
        ui->cmdRemove->setEnabled(n > 0);
    });
    reload();
}

NetPortsDialog::~NetPortsDialog() = default;

void NetPortsDialog::reload()
{
    // Remembered by number and not by row, since rows shift when an entry is added or removed.
    const int selected = selectedNumber();
    m_entries.clear();
    m_keys.clear();
    m_settings->beginGroup(PortsGroup);
    const QStringList keys = m_settings->childKeys();
    for (const QString& key : keys) {
        const int n = keyNumber(key);
        const QVariant v = m_settings->value(key);
        const QString value = v.canConvert<QString>() ? v.toString().trimmed() : QString();
        // When two keys give the same number, the first one read is listed. Its key is kept as
        // written, so that a later edit or removal hits that very key.
        if (n > 0 && PortMap::isNetwork(value) && !m_keys.contains(n)) {
            m_entries.append({ n, value });
            m_keys.insert(n, key);
        }
    }
    // Must close the group before anything is written: the other methods use full paths, which
    // would otherwise end up in a nested group.
    m_settings->endGroup();
    std::sort(m_entries.begin(), m_entries.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });

    ui->tablePorts->clearContents();
    ui->tablePorts->setRowCount(int(m_entries.size()));
    for (int row = 0; row < m_entries.size(); ++row) {
        const auto& e = m_entries.at(row);
        auto* number = new QTableWidgetItem(QStringLiteral("COM%1").arg(e.first));
        // The number is kept as data, so that selecting and reading it back never depends on the
        // shown text.
        number->setData(Qt::UserRole, e.first);
        ui->tablePorts->setItem(row, 0, number);
        ui->tablePorts->setItem(row, 1, new QTableWidgetItem(Endpoint::displayText(e.second)));
    }
    // Finds nothing if the entry was removed; the two buttons below are then disabled.
    selectPort(selected);
    ui->cmdEdit->setEnabled(selectedNumber() > 0);
    ui->cmdRemove->setEnabled(selectedNumber() > 0);
}

QStringList NetPortsDialog::entries() const
{
    QStringList out;
    for (const auto& e : m_entries)
        out << QStringLiteral("COM%1=%2").arg(e.first).arg(e.second);
    return out;
}

QString NetPortsDialog::error() const { return ui->lblError->text(); }

void NetPortsDialog::refuse(const QString& why) { ui->lblError->setText(why); }

// A number that is not listed leaves nothing selected.
void NetPortsDialog::selectPort(int number)
{
    ui->tablePorts->clearSelection();
    for (int row = 0; row < ui->tablePorts->rowCount(); ++row)
        if (ui->tablePorts->item(row, 0)->data(Qt::UserRole).toInt() == number)
            ui->tablePorts->selectRow(row);
}

int NetPortsDialog::selectedNumber() const
{
    const QList<QTableWidgetItem*> items = ui->tablePorts->selectedItems();
    for (const QTableWidgetItem* item : items)
        if (item->column() == 0)
            return item->data(Qt::UserRole).toInt();
    return 0;
}

// keepNumber is the entry being edited, left out of the search for duplicates so that COM20 can be
// saved again with its own address. A new entry passes 0, which leaves out none.
QString NetPortsDialog::checked(const QString& text, int keepNumber)
{
    Endpoint::Problem why;
    const Endpoint e = Endpoint::parse(text.trimmed(), nullptr, &why);
    if (!e.isValid()) {
        refuse(tr("地址无效: %1").arg(Endpoint::windowText(why)));
        return QString();
    }
    if (!e.isNetwork()) {
        refuse(tr("请输入串口服务器或 Modbus TCP 网关的地址: rfc2217://主机:端口, tcp://主机:端口 "
                  "或 modbus-tcp://主机:端口"));
        return QString();
    }
    // Stored values are parsed again for the comparison, so an entry written in another spelling
    // still counts as the same endpoint.
    const QString canonical = e.toString();
    for (const auto& other : std::as_const(m_entries))
        if (other.first != keepNumber && Endpoint::parse(other.second).toString() == canonical) {
            refuse(tr("%1 已是 COM%2").arg(canonical).arg(other.first));
            return QString();
        }
    return canonical;
}

// Reads all keys of the group and not m_entries, because device pins hold numbers too without
// being listed. Keys that are no COM number add a 0, which the search from 1 never meets. With 1,
// 2 and 4 taken the answer is 3; with every number taken it is 0.
int NetPortsDialog::freeNumber() const
{
    QSet<int> taken;
    m_settings->beginGroup(PortsGroup);
    const QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    for (const QString& key : keys)
        taken.insert(keyNumber(key));
#ifdef Q_OS_WIN
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        taken.insert(keyNumber(info.portName()));
#else
    // The devices the system lists take numbers around the pins.
    const QList<int> mapped = PortMap::fromSystem(m_settings).numbers();
    for (int n : mapped)
        taken.insert(n);
#endif
    for (int n : m_alsoTaken)
        taken.insert(n);
    for (int n = 1; n <= PortMap::MaxPort; ++n)
        if (!taken.contains(n))
            return n;
    return 0;
}

bool NetPortsDialog::addEndpoint(const QString& text)
{
    // Checked before a number is looked for, so a bad address is reported even when no number is
    // free.
    const QString endpoint = checked(text, 0);
    if (endpoint.isEmpty())
        return false;
    const int n = freeNumber();
    if (n == 0) {
        refuse(tr("没有空闲的端口号 (COM1~COM%1 都已使用)").arg(PortMap::MaxPort));
        return false;
    }
    m_settings->setValue(PortsGroup + QStringLiteral("/COM%1").arg(n), endpoint);
    m_settings->sync();
    refuse(QString());
    reload();
    // The new entry was not selected before, so reload() could not select it.
    selectPort(n);
    Q_EMIT portsChanged();
    return true;
}

bool NetPortsDialog::editSelected(const QString& text)
{
    const int n = selectedNumber();
    if (n == 0) {
        refuse(tr("请先选择一个端口"));
        return false;
    }
    const QString endpoint = checked(text, n);
    if (endpoint.isEmpty())
        return false;
    // Written under the key as it was read; a newly built name could leave the old key beside it.
    m_settings->setValue(PortsGroup + QLatin1Char('/') + m_keys.value(n), endpoint);
    m_settings->sync();
    refuse(QString());
    reload();
    Q_EMIT portsChanged();
    return true;
}

bool NetPortsDialog::removeSelected()
{
    const int n = selectedNumber();
    if (n == 0) {
        refuse(tr("请先选择一个端口"));
        return false;
    }
    // Removes the one stored key; reload() then no longer finds the number, and nothing is
    // selected.
    m_settings->remove(PortsGroup + QLatin1Char('/') + m_keys.value(n));
    m_settings->sync();
    refuse(QString());
    reload();
    Q_EMIT portsChanged();
    return true;
}
