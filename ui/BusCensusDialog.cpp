/*
 * Searches one serial port for modules in two stages, then shows the result and exports it. A
 * start turns the rate and address fields into a ScanPlan and runs a ScanJob; the addresses found
 * go to a CensusReader, whose entries fill the table. One owning pointer, m_job, holds whichever
 * stage is active and doubles as the running flag behind the start/stop button. Results arrive
 * through signal handlers, and censusFinished marks a run that came to its own end.
 */
#include "BusCensusDialog.h"

#include "device/ScanJob.h"
#include "monitor/CensusReport.h"
#include "protocol/ModuleParams.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// "1-10,20" as addresses; empty when the text is none.
QList<int> parseAddresses(const QString& text)
{
    // Three digits at most keep toInt from overflowing, and the anchors refuse signs and trailing
    // text. The second group stays empty for a single address.
    static const QRegularExpression piece(QStringLiteral("^([0-9]{1,3})(?:-([0-9]{1,3}))?$"));
    QList<int> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto m = piece.match(part.trimmed());
        const int lo = m.captured(1).toInt();
        const int hi = m.captured(2).isEmpty() ? lo : m.captured(2).toInt();
        // One bad piece voids the whole list, so a typing mistake never scans just a part:
        // "1-10,20-15" gives nothing because 20 is above 15.
        if (!m.hasMatch() || lo < ModuleParams::FirstStation || hi > ModuleParams::LastStation
            || lo > hi)
            return {};
        // Overlaps are dropped and the typed order stays: "3-5,4,20" becomes 3, 4, 5, 20.
        for (int a = lo; a <= hi; ++a)
            if (!out.contains(a))
                out << a;
    }
    return out;
}

// Rates in typed order without repeats: "9600, 19200,9600" gives 9600 and 19200. Zero, a negative
// number, other text or a value too large for int empties the whole list, which startCensus treats
// as missing input.
QList<int> parseRates(const QString& text)
{
    QList<int> out;
    for (const QString& r : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = r.trimmed().toInt(&ok);
        if (!ok || v <= 0)
            return {};
        if (!out.contains(v))
            out << v;
    }
    return out;
}

} // namespace

// The widgets are created without a parent; the layouts installed on this dialog make it their
// owner. The eight columns are fixed here, and showEntries must build its cells in the order of
// these headers.
BusCensusDialog::BusCensusDialog(
    const QString& portName, const QString& device, int baud, QWidget* parent)
    : QDialog(parent)
    , m_portName(portName)
    , m_device(device)
    , m_rates(new QLineEdit(QString::number(baud)))
    , m_addresses(new QLineEdit(
          QStringLiteral("%1-%2").arg(ModuleParams::FirstStation).arg(ModuleParams::LastStation)))
    , m_start(new QPushButton(tr("开始巡检")))
    , m_exportJson(new QPushButton(tr("导出JSON…")))
    , m_exportCsv(new QPushButton(tr("导出CSV…")))
    , m_progress(new QLabel)
    , m_table(new QTableWidget(0, 8))
{
    setObjectName(QStringLiteral("BusCensusDialog"));
    setWindowTitle(tr("总线巡检 - %1").arg(portName));
    m_rates->setObjectName(QStringLiteral("censusRates"));
    m_addresses->setObjectName(QStringLiteral("censusAddresses"));
    m_start->setObjectName(QStringLiteral("censusStart"));
    m_table->setObjectName(QStringLiteral("censusTable"));
    m_progress->setObjectName(QStringLiteral("censusProgress"));
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(tr("波特率:")), 0, 0);
    form->addWidget(m_rates, 0, 1);
    form->addWidget(new QLabel(tr("站地址:")), 0, 2);
    form->addWidget(m_addresses, 0, 3);
    form->addWidget(m_start, 0, 4);
    m_table->setHorizontalHeaderLabels({ tr("波特率"), tr("站地址"), tr("型号"), tr("固件"),
        tr("随机ID"), tr("模块设置"), tr("通道数"), tr("备注") });
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_exportJson);
    buttons->addWidget(m_exportCsv);
    auto* close = new QPushButton(tr("关闭"));
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    resize(820, 420);
    // Export stays off until showEntries has filled the table; startCensus turns it off again when
    // it clears the entries.
    m_exportJson->setEnabled(false);
    m_exportCsv->setEnabled(false);
    connect(m_start, &QPushButton::clicked, this,
        [this] { isRunning() ? stopCensus() : startCensus(); });
    connect(m_exportJson, &QPushButton::clicked, this, [this] { exportTo(true); });
    connect(m_exportCsv, &QPushButton::clicked, this, [this] { exportTo(false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Members go before the QDialog base deletes the child widgets, so a job still running is
// destroyed while the label its handlers write to exists.
BusCensusDialog::~BusCensusDialog() = default;

// Deletes the active stage at once, scan or reader, which fits the button click it is called from.
// It does not emit censusFinished, and the entries stay empty because the start cleared them.
void BusCensusDialog::stopCensus()
{
    m_job.reset();
    m_start->setText(tr("开始巡检"));
    m_progress->setText(tr("已停止"));
}

void BusCensusDialog::startCensus()
{
    ScanPlan plan;
    plan.rates = parseRates(m_rates->text());
    plan.addresses = parseAddresses(m_addresses->text());
    plan.framings = ScanPlan::commonFramings();
    // Checked before anything is cleared, so bad input leaves the previous table and its export
    // usable.
    if (plan.rates.isEmpty() || plan.addresses.isEmpty()) {
        m_progress->setText(tr("请输入波特率 (如 9600,19200) 和站地址 (如 1-247)"));
        return;
    }
    m_entries.clear();
    m_table->setRowCount(0);
    m_exportJson->setEnabled(false);
    m_exportCsv->setEnabled(false);
    m_start->setText(tr("停止"));
    auto* scan = new ScanJob({ ScanPort { m_portName, m_device } }, plan);
    m_job.reset(scan);
    // Shared by the two handlers below, which run after a plain local would be gone; the lambdas
    // keep the counter alive as long as their connections.
    auto found = std::make_shared<int>(0);
    connect(scan, &ScanJob::probing, this, [this, found](int, const LineFormat& l, int address) {
        m_progress->setText(tr("正在查找 %1 %2 站地址 %3, 已找到 %4")
                                .arg(l.baud)
                                .arg(l.name())
                                .arg(address)
                                .arg(*found));
    });
    connect(scan, &ScanJob::found, this, [found](const ScanFind&) { ++*found; });
    connect(scan, &ScanJob::portFailed, this, [this](int, const LinkOpenError&) {
        m_progress->setText(tr("%1: 无法打开").arg(m_portName));
    });
    connect(scan, &ScanJob::finished, this, [this, scan] {
        QList<CensusEntry> entries;
        for (const ScanFind& f : scan->finds()) {
            // A find with a negative address names no station to read, so it gives no entry.
            if (f.address < 0)
                continue;
            CensusEntry e;
            e.port = m_portName;
            e.device = m_device;
            e.line = f.line;
            e.lineKnown = f.lineKnown;
            e.address = f.address;
            entries << e;
        }
        std::sort(entries.begin(), entries.end(),
            [](const CensusEntry& a, const CensusEntry& b) { return a.address < b.address; });
        // The scan is still emitting its own signal here, so it is handed to deleteLater instead
        // of being deleted on the spot. Its finds are already copied into entries.
        m_job.release()->deleteLater();
        if (entries.isEmpty()) {
            m_start->setText(tr("开始巡检"));
            // A failure to open has left its message in the label, such as "COM3: 无法打开", and "no
            // module found" must not replace it. The test works on the text, so this ending must
            // keep matching the portFailed message, in translations too.
            if (!m_progress->text().endsWith(tr("无法打开")))
                m_progress->setText(tr("未找到模块"));
            Q_EMIT censusFinished();
            return;
        }
        auto* reader = new CensusReader(entries);
        // The reader takes the place of the scan within the same handler, so both stages count as
        // one run for isRunning, and the stop button reaches either.
        m_job.reset(reader);
        connect(reader, &CensusReader::reading, this, [this](int i, int of) {
            m_progress->setText(tr("正在读取模块 %1/%2").arg(i + 1).arg(of));
        });
        connect(reader, &CensusReader::finished, this, [this, reader] {
            m_entries = reader->entries();
            // Released before censusFinished is emitted, so a receiver finds isRunning false and
            // can start the next census.
            m_job.release()->deleteLater();
            showEntries();
            m_start->setText(tr("开始巡检"));
            Q_EMIT censusFinished();
        });
        reader->start();
    });
    scan->start();
}

void BusCensusDialog::showEntries()
{
    using namespace CensusReport;
    int two = 0;
    m_table->setRowCount(int(m_entries.size()));
    for (int r = 0; r < m_entries.size(); ++r) {
        const CensusEntry& e = m_entries[r];
        // The identity cells stay blank unless one module was identified: with two at an address,
        // the values could not be assigned to either.
        const bool id = e.identified && !e.twoModules();
        // Gathered for each entry but shown only through the two remarks below; a single
        // identified module keeps an empty remark.
        QStringList seen;
        if (e.damaged)
            seen << tr("%1/%2 次应答无效").arg(e.damaged).arg(e.asked);
        if (e.silent)
            seen << tr("%1/%2 次无应答").arg(e.silent).arg(e.asked);
        // Repeats collapse, so identifiers A, B, A are listed as A, B, while A, A adds nothing to
        // the remark.
        QStringList ids;
        for (quint16 i : e.ids)
            if (!ids.contains(hex4(i)))
                ids << hex4(i);
        if (ids.size() > 1)
            seen << tr("随机ID交替出现: %1").arg(ids.join(QStringLiteral(", ")));
        QString remark;
        // Tested first, so a suspected double address gets this remark and is counted even when it
        // was not identified either.
        if (e.twoModules()) {
            ++two;
            remark = tr("可能有两个模块使用此地址: ") + seen.join(QStringLiteral("; "));
        } else if (!e.identified) {
            remark = tr("未能读取: ") + seen.join(QStringLiteral("; "));
        }
        const QStringList cells { QStringLiteral("%1 %2").arg(e.line.baud).arg(e.line.name()),
            QString::number(e.address), id ? hex4(e.model) : QString(),
            id ? firmwareText(e.firmware) : QString(), id ? hex4(e.id) : QString(),
            id ? QStringLiteral("%1 @%2").arg(ownLine(e)).arg(e.ownAddress) : QString(),
            id ? QString::number(e.channels) : QString(), remark };
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    m_table->resizeColumnsToContents();
    m_progress->setText(two
            ? tr("找到 %1 个地址, 其中 %2 个地址可能有两个模块").arg(m_entries.size()).arg(two)
            : tr("找到 %1 个地址").arg(m_entries.size()));
    m_exportJson->setEnabled(true);
    m_exportCsv->setEnabled(true);
}

void BusCensusDialog::exportTo(bool json)
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("导出"), QString(), json ? tr("JSON 文件 (*.json)") : tr("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray bytes = json
        ? QJsonDocument(CensusReport::json(m_entries)).toJson(QJsonDocument::Indented)
        : CensusReport::csv(m_entries).toUtf8();
    // The tests stop at the first failure, and a short write counts as one. QSaveFile replaces the
    // target only on commit, so a failed save leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        QMessageBox::warning(this, windowTitle(), tr("无法保存 %1").arg(path));
}
