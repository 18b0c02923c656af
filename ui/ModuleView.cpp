/*
 * Runs jobs on one module over the host's serial port and shows their results in two tables, a
 * statistics table, a trend chart and a status line. An action calls hold(), which checks the port
 * and the station, builds a link and a client and runs the given step once the link has opened.
 * That step reads blocks, writes a configuration or polls, and must end in endJob(), which sets
 * the status and gives the line back through release(). While the line is held a second hold() is
 * refused, so jobs do not overlap. updateState() derives the buttons, the editing and the port
 * messages from the port, the detection and the held line.
 */
#include "ModuleView.h"

#include "ConfigDiffDialog.h"
#include "CsvLog.h"
#include "ModuleCellDelegate.h"
#include "ModuleTableModel.h"
#include "ModuleViewHost.h"
#include "ProtocolWords.h"
#include "TrendChart.h"

#include "device/ApplyJob.h"
#include "device/CommLink.h"
#include "device/ModbusClient.h"
#include "device/PollJob.h"
#include "protocol/NumberEntry.h"
#include "protocol/ParamCommands.h"
#include "serial/ProgramSettings.h"
#include "serial/cComm.h"
#include "station/Recipe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QLegend>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

using namespace ModuleParams;

namespace {

// Functions, not constants: a constant would keep the language of whoever built it first.
QString portClosed() { return QCoreApplication::translate("ModuleView", "串口未打开!"); }
QString portLost() { return QCoreApplication::translate("ModuleView", "串口已断开"); }

// Values held by `from` replace those in `into`; a parameter `from` lacks leaves `into` as it was.
// This lets a configuration be put together from blocks read one by one, where each holds just its
// own registers.
void mergeInto(ModuleConfig& into, const ModuleConfig& from)
{
    for (const Param& p : Params) {
        if (p.scope == Scope::Module) {
            if (const auto v = from.value(p.id))
                into.setValue(p.id, ModuleConfig::Module, *v);
            continue;
        }
        for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch)
            if (const auto v = from.value(p.id, ch))
                into.setValue(p.id, ch, *v);
    }
}

// The file's values where they differ from the module, but the line settings the user did not
// tick. `differences` hold the file's value in `theirs`.
ModuleConfig toRestore(const QList<ModuleConfig::Difference>& differences, const QList<Id>& ticked)
{
    ModuleConfig out;
    for (const ModuleConfig::Difference& d : differences) {
        // A difference without a value in the file has nothing to write. A line setting needs its
        // tick, since writing it can change how the module is reached; other differences go
        // through without one.
        if (!d.theirs
            || (ConfigDiffDialog::isLineSetting(d.param->id) && !ticked.contains(d.param->id)))
            continue;
        out.setValue(d.param->id, d.channel, *d.theirs);
    }
    return out;
}

// Names a write for the status line. Channels count from 0 in the code and from 1 on screen, so
// channel 0 gives "CH1 ..."; a write that covers the channels together is named by its range, and
// a module parameter by its title alone.
QString writeName(const ModuleConfig::Write& w)
{
    const QString title = ModuleTableModel::title(w.param->id);
    if (w.channel == ModuleConfig::Write::AllChannels)
        return QStringLiteral("CH1~CH12 %1").arg(title);
    if (w.channel == ModuleConfig::Module)
        return title;
    return QStringLiteral("CH%1 %2").arg(w.channel + 1).arg(title);
}

// The table cells touched by the first `count` writes. A write to all channels is spread into one
// cell per value, so 2 writes of which one carries 12 values give 13 cells. A count beyond the
// list is cut to its size.
QList<ModuleTableModel::Cell> cellsOf(const QList<ModuleConfig::Write>& writes, int count)
{
    QList<ModuleTableModel::Cell> cells;
    for (int i = 0; i < count && i < writes.size(); ++i) {
        const ModuleConfig::Write& w = writes[i];
        if (w.channel == ModuleConfig::Write::AllChannels)
            for (int ch = 0; ch < w.values.size(); ++ch)
                cells << ModuleTableModel::Cell { w.param->id, ch };
        else
            cells << ModuleTableModel::Cell { w.param->id, w.channel };
    }
    return cells;
}

// Names a block by the parameter at its register with the address behind it, or by the address
// alone where no parameter is found. The prefix is joined after toUpper() so that its x stays
// small: register 26 gives "0x001A".
QString blockName(quint16 reg)
{
    int channel = -1;
    const Param* p = atRegister(reg, &channel);
    const QString where
        = QStringLiteral("0x") + QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper();
    return p ? QStringLiteral("%1 (%2)").arg(ModuleTableModel::title(p->id), where) : where;
}

QString shortened(const QString& text)
{
    // The limit counts the ellipsis: a text of 41 characters becomes its first 39 and "…", 40 in
    // all, while one of 40 stays whole.
    constexpr int Max = 40;
    return text.size() <= Max ? text : text.left(Max - 1) + QChar(0x2026);
}

// What a value of `p` must be, in the window's language.
QString expectedText(const Param& p)
{
    switch (p.form) {
    case Form::Tenths:
        return QCoreApplication::translate("ModuleView", "步长 0.1, 范围 %1")
            .arg(NumberEntry::tenthsRangeText(p.lo, p.hi));
    case Form::Whole:
    case Form::Pattern:
        return QCoreApplication::translate("ModuleView", "整数, 范围 %1")
            .arg(NumberEntry::rangeText(p.lo, p.hi));
    case Form::List: {
        QStringList names;
        // Names just the items whose use is one of these two, so that the message does not offer a
        // value of another kind.
        for (const Item& i : items(p))
            if (i.use == ItemUse::Usable || i.use == ItemUse::PcCannotFollow)
                names << i.name;
        return QCoreApplication::translate("ModuleView", "以下之一: %1")
            .arg(names.join(QLatin1Char(' ')));
    }
    // A guard has a single expected value, kept in p.lo; it leaves the switch and is shown in
    // hexadecimal below.
    case Form::Guard:
        break;
    }
    return QStringLiteral("0x%1").arg(QString::number(p.lo, 16).toUpper());
}

// Why a file is no configuration, in the window's language; `english` (zk73ctl's words) for a
// reason the reader gave no code for.
QString configProblemText(const ModuleConfig::Problem& p, const QString& english)
{
    using P = ModuleConfig::Problem;
    const QString where = p.channel == ModuleConfig::Module
        ? QCoreApplication::translate("ModuleView", "模块")
        : QStringLiteral("CH%1").arg(p.channel + 1);
    const QString param = p.param ? QStringLiteral("%1 (%2)").arg(
                              ModuleTableModel::title(p.param->id), QLatin1String(p.param->name))
                                  : QString();
    const QString subject = shortened(p.subject);
    switch (p.code) {
    // These two codes leave the switch and end in the reader's own English text.
    case P::None:
    case P::Other:
        break;
    case P::NotJson: {
        QJsonParseError e;
        e.error = QJsonParseError::ParseError(p.jsonError);
        // Qt's own words, in Qt's translation.
        return QCoreApplication::translate("ModuleView", "不是 JSON: %1, 位置 %2")
            .arg(e.errorString())
            .arg(p.offset);
    }
    case P::NotObject:
        return QCoreApplication::translate(
            "ModuleView", "应为含 'module' 和 'channels' 的 JSON 对象");
    case P::UnknownKey:
        return QCoreApplication::translate("ModuleView", "未知的键 '%1'").arg(subject);
    case P::UnknownParameter:
        return QCoreApplication::translate("ModuleView", "%1: 未知的参数 '%2'").arg(where, subject);
    case P::InvalidValue:
        // expectedText() needs the parameter, so a problem with this code must carry one. The four
        // texts go into one arg() call, which fills the places in a single pass: a "%1" inside the
        // file's own text is not taken for a place to fill.
        return QCoreApplication::translate("ModuleView", "%1 %2: 无效的值 %3, 应为%4")
            .arg(where, param, subject, expectedText(*p.param));
    case P::Missing:
        return QCoreApplication::translate("ModuleView", "%1: 缺少 %2").arg(where, param);
    case P::ModuleMissing:
        return QCoreApplication::translate("ModuleView", "缺少 'module'");
    case P::ModuleNotObject:
        return QCoreApplication::translate("ModuleView", "'module' 应为对象");
    case P::ChannelsNotArray:
        return QCoreApplication::translate("ModuleView", "'channels' 应为数组");
    case P::ChannelNumber:
        return QCoreApplication::translate(
            "ModuleView", "'channels' 的每一项都须有 \"channel\": 1~12");
    case P::ChannelTwice:
        return QCoreApplication::translate("ModuleView", "通道 %1 出现两次").arg(p.channel + 1);
    case P::ChannelsLacking:
        return QCoreApplication::translate("ModuleView", "'channels' 缺少 %1").arg(subject);
    case P::KeyTwice:
        return QCoreApplication::translate("ModuleView", "%1 出现两次").arg(subject);
    }
    return english;
}

} // namespace

// Builds the widgets first, because the connections, the restored layout and the last
// updateState() all use them. The port object may be null; the view then works without the signal
// for a lost port.
ModuleView::ModuleView(ModuleViewHost* host, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_host(host)
    , m_channels(ModuleTableModel::channels(this))
    , m_module(ModuleTableModel::module(this))
    , m_log(new CsvLog(this))
{
    setObjectName(QStringLiteral("ModuleView"));
    setWindowTitle(tr("全部通道"));
    setWindowIcon(QApplication::windowIcon());
    buildWindow();
    connect(m_log, &CsvLog::failed, this, [this](const QString& why) {
        // The message is kept in m_logError as well as shown, because during monitoring the next
        // reading rewrites the status; onReading() puts it in front again until startLog() clears
        // it.
        m_logError = tr("记录已停止: 无法写入 %1 (%2)").arg(m_log->path(), why);
        setStatus(m_logError);
        updateState();
    });
    for (ModuleTableModel* m : { m_channels, m_module })
        connect(m, &ModuleTableModel::refused, this,
            [this](const QModelIndex& index, const QString& message) {
                setStatus(message);
                // Both models share this handler, so the index's model tells which table the cell
                // is in. The tip is placed at the cell's lower left corner, which is in viewport
                // coordinates and has to be mapped to the screen.
                QTableView* table = index.model() == m_channels ? m_channelTable : m_moduleTable;
                const QRect cell = table->visualRect(index);
                QToolTip::showText(
                    table->viewport()->mapToGlobal(cell.bottomLeft()), message, table);
            });
    if (cComm* comm = m_host->comm())
        connect(comm, &cComm::OnLost, this, [this]() {
            // The flag must be set before updateState(), which uses it to choose between "lost"
            // and "not open". It stays set until updateState() finds the port open again.
            m_lost = true;
            setStatus(portLost());
            updateState();
        });
    const auto settings = ProgramSettings::open();
    const QByteArray geometry
        = settings->value(QStringLiteral("ModuleView/geometry")).toByteArray();
    // With nothing stored, or with data Qt does not accept, the window takes the default size.
    // This comes before the splitter below, whose first sizes are worked out from the window's
    // height.
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(DefaultSize);
    const QByteArray split = settings->value(QStringLiteral("ModuleView/splitter")).toByteArray();
    if (split.isEmpty() || !m_split->restoreState(split)) {
        // All twelve rows in view, the chart below them takes the rest.
        m_split->setSizes({ m_rowsHeight, qMax(1, height() - m_rowsHeight) });
    }
    // Data that is empty or does not fit makes restoreState() change nothing, and the stretch
    // factors from buildWindow() then share out the width.
    m_tables->restoreState(settings->value(QStringLiteral("ModuleView/tables")).toByteArray());
    updateState();
}

ModuleView::~ModuleView()
{
    // The jobs and the link go before the models and the log they feed.
    if (m_client) {
        // The signals are cut before the deletes, so that nothing sent during them reaches a view
        // that is half taken down. The client is deleted before the link it works on.
        m_client->disconnect(this);
        m_link->disconnect(this);
        delete m_client;
        delete m_link;
        m_client = nullptr;
        m_link = nullptr;
    }
}

// Creates the widgets and connects them; no request is sent from here. The file dialogs are shown
// with open(), which returns at once, and delete themselves on closing, so an action starts only
// when a file has been chosen.
void ModuleView::buildWindow()
{
    auto* layout = new QVBoxLayout(this);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    m_readAll = button("cmdReadAll", tr("读取全部"));
    m_write = button("cmdWriteEdits", tr("写入修改"));
    buttons->addSpacing(12);
    m_pollButton = button("cmdPoll", tr("开始监视"));
    m_interval = new QDoubleSpinBox(this);
    m_interval->setObjectName(QStringLiteral("pollInterval"));
    m_interval->setRange(0.5, 60.0);
    m_interval->setSingleStep(0.5);
    m_interval->setDecimals(1);
    m_interval->setValue(1.0);
    m_interval->setSuffix(QStringLiteral(" s"));
    m_interval->setToolTip(tr("监视间隔 (0.5~60 秒)"));
    buttons->addWidget(m_interval);
    m_logButton = button("cmdLog", tr("记录到文件…"));
    buttons->addSpacing(12);
    m_save = button("cmdSaveConfig", tr("保存配置…"));
    m_load = button("cmdLoadConfig", tr("载入配置…"));
    m_saveRecipe = button("cmdSaveRecipe", tr("保存为配方…"));
    m_report = button("cmdServiceReport", tr("服务报告…"));
    buttons->addStretch();
    layout->addLayout(buttons);

    auto table = [&](ModuleTableModel* model, const char* name) {
        auto* t = new QTableView(this);
        t->setObjectName(QLatin1String(name));
        t->setModel(model);
        // One delegate each: a view takes every commitData of its delegate as its own, so a
        // shared one would hand each table the other's editors.
        t->setItemDelegate(new ModuleCellDelegate(t));
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
            | QAbstractItemView::AnyKeyPressed);
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
        return t;
    };
    m_moduleTable = table(m_module, "moduleTable");
    // Room for the header and the single row, with 4 pixels over for the frame. The scroll bar is
    // off because there is no second row to reach.
    m_moduleTable->setFixedHeight(
        m_moduleTable->horizontalHeader()->sizeHint().height() + m_moduleTable->rowHeight(0) + 4);
    m_moduleTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_moduleTable);

    m_channelTable = table(m_channels, "channelTable");
    // All twelve rows when there is room; on a small screen the table scrolls.
    const int rowHeight = m_channelTable->verticalHeader()->defaultSectionSize();
    const int headerHeight = m_channelTable->horizontalHeader()->sizeHint().height();
    // The height that shows the twelve rows, kept for the constructor's first split. With a header
    // of 25 and rows of 24 pixels it is 25 + 288 + 4 = 317; the minimum below allows for four
    // rows, 125.
    m_rowsHeight = headerHeight + RegisterMap::ChannelCount * rowHeight + 4;
    m_channelTable->setMinimumHeight(headerHeight + 4 * rowHeight + 4);
    m_stats = new QTableWidget(RegisterMap::ChannelCount, 3, this);
    m_stats->setObjectName(QStringLiteral("statsTable"));
    m_stats->setHorizontalHeaderLabels({ tr("最小"), tr("最大"), tr("平均") });
    QStringList rows;
    for (int ch = 1; ch <= RegisterMap::ChannelCount; ++ch)
        rows << QStringLiteral("CH%1").arg(ch);
    m_stats->setVerticalHeaderLabels(rows);
    m_stats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stats->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_stats->setToolTip(tr("开始监视以来"));
    m_stats->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The same row height as the channel table, so that CH1 here stands level with CH1 there.
    m_stats->verticalHeader()->setDefaultSectionSize(
        m_channelTable->verticalHeader()->defaultSectionSize());
    // The cells are created once, here. startPolling() and onReading() write to item(r, c) without
    // testing for null, so a cell left out would crash them.
    for (int r = 0; r < RegisterMap::ChannelCount; ++r)
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            m_stats->setItem(r, c, item);
        }

    m_stats->setMinimumHeight(m_channelTable->minimumHeight());

    m_tables = new QSplitter(Qt::Horizontal, this);
    m_tables->setObjectName(QStringLiteral("tablesSplitter"));
    m_tables->addWidget(m_channelTable);
    m_tables->addWidget(m_stats);
    m_tables->setStretchFactor(0, 3);
    m_tables->setStretchFactor(1, 1);

    m_chart = new TrendChart(this);
    m_chart->setObjectName(QStringLiteral("trendChart"));
    m_chart->setMinimumHeight(160);
    // Twelve entries in a row under the plot: beside it they would need more height than a
    // small screen leaves the chart.
    m_chart->chart()->legend()->setAlignment(Qt::AlignBottom);
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("chartSplitter"));
    m_split->addWidget(m_tables);
    m_split->addWidget(m_chart);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setChildrenCollapsible(false);
    layout->addWidget(m_split, 1);

    auto* bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    // One line whatever the text: the label never asks the window for more width; the whole
    // text is in its tool tip and, for a list of failures, behind the details button.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setMinimumWidth(0);
    m_status->setWordWrap(false);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The shortened text depends on the label's width, so eventFilter() has to hear of each
    // resize.
    m_status->installEventFilter(this);
    m_details = new QPushButton(tr("详情…"), this);
    m_details->setObjectName(QStringLiteral("cmdDetails"));
    m_details->setVisible(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setMaximumWidth(220);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_details);
    bottom->addWidget(m_progress);
    // The line's health: counted beside the client, kept across the view's jobs.
    m_healthLine = new QLabel(this);
    m_healthLine->setObjectName(QStringLiteral("healthLine"));
    m_healthLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_healthLine->setTextFormat(Qt::PlainText);
    m_healthLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addLayout(bottom);
    layout->addWidget(m_healthLine);

    connect(m_readAll, &QPushButton::clicked, this, &ModuleView::readAll);
    connect(m_details, &QPushButton::clicked, this, &ModuleView::showDetails);
    connect(m_write, &QPushButton::clicked, this, &ModuleView::writeEdits);
    // m_pollWanted decides, not the button's text: it is cleared as soon as a stop is asked for,
    // even while the last reply is still awaited.
    connect(m_pollButton, &QPushButton::clicked, this, [this]() {
        if (m_pollWanted)
            stopPolling();
        else
            startPolling();
    });
    // The box reports its change to the same method that sets it; the comparison in
    // setPollInterval() keeps the two from calling each other on and on.
    connect(m_interval, &QDoubleSpinBox::valueChanged, this, &ModuleView::setPollInterval);
    connect(m_logButton, &QPushButton::clicked, this, [this]() {
        if (isLogging()) {
            stopLog();
            return;
        }
        auto* d
            = new QFileDialog(this, tr("记录到文件"), QString(), tr("CSV (*.csv);;所有文件 (*)"));
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setDefaultSuffix(QStringLiteral("csv"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        connect(d, &QFileDialog::fileSelected, this, [this](const QString& f) { startLog(f); });
        d->open();
    });
    connect(m_report, &QPushButton::clicked, this, [this]() {
        auto* d = new QFileDialog(
            this, tr("保存服务报告"), QString(), tr("JSON (*.json);;所有文件 (*)"));
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setDefaultSuffix(QStringLiteral("json"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        connect(d, &QFileDialog::fileSelected, this,
            [this](const QString& f) { saveServiceReport(f); });
        d->open();
    });
    connect(m_save, &QPushButton::clicked, this, [this]() {
        auto* d
            = new QFileDialog(this, tr("保存配置"), QString(), tr("JSON (*.json);;所有文件 (*)"));
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setDefaultSuffix(QStringLiteral("json"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        connect(d, &QFileDialog::fileSelected, this, [this](const QString& f) { saveConfig(f); });
        d->open();
    });
    connect(m_saveRecipe, &QPushButton::clicked, this, [this]() {
        auto* d
            = new QFileDialog(this, tr("保存为配方"), QString(), tr("配方 (*.json);;所有文件 (*)"));
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setDefaultSuffix(QStringLiteral("json"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        connect(d, &QFileDialog::fileSelected, this, [this](const QString& f) { saveRecipe(f); });
        d->open();
    });
    connect(m_load, &QPushButton::clicked, this, [this]() {
        auto* d
            = new QFileDialog(this, tr("载入配置"), QString(), tr("JSON (*.json);;所有文件 (*)"));
        d->setFileMode(QFileDialog::ExistingFile);
        d->setAttribute(Qt::WA_DeleteOnClose);
        connect(d, &QFileDialog::fileSelected, this, [this](const QString& f) { loadConfig(f); });
        d->open();
    });
}

// The whole text as it was set, not the shortened line the label shows.
QString ModuleView::statusText() const { return m_statusText; }

QStringList ModuleView::statusDetails() const { return m_statusDetails; }

ConfigDiffDialog* ModuleView::diffDialog() const { return m_dialog; }

void ModuleView::setStatus(const QString& text, const QStringList& details)
{
    m_statusText = text;
    m_statusDetails = details;
    // A single failure is already in the status text, so the list and the details button come in
    // from the second one on.
    m_status->setToolTip(details.size() > 1 ? details.join(QLatin1Char('\n')) : text);
    m_details->setVisible(details.size() > 1);
    showStatus();
}

// The counts of earlier jobs with this station plus those of the running one. release() moves the
// running counts into m_healthBefore, so the sum does not drop when a job ends.
LineHealth::Counts ModuleView::health() const
{
    LineHealth::Counts c = m_healthBefore;
    if (m_health)
        c += m_health->counts();
    return c;
}

QString ModuleView::healthText(const LineHealth::Counts& c)
{
    // With nothing sent yet the text is empty, which leaves the line blank instead of showing a
    // row of zeros.
    if (c.sent == 0)
        return QString();
    QString s = tr("线路: 发送 %1, 应答 %2/%3, 无应答 %4, 应答无效 %5, 异常 %6, 重发 %7")
                    .arg(c.sent)
                    .arg(c.answered)
                    .arg(c.requests)
                    .arg(c.timeouts)
                    .arg(c.damaged)
                    .arg(c.exceptions)
                    .arg(c.retries);
    // Times come in only when at least one was measured. They are kept in nanoseconds and shown in
    // milliseconds: 12,340,000 ns gives "12.3".
    if (c.timed)
        s += tr(", 响应 %1/%2/%3 ms (最小/平均/最大)")
                 .arg(c.minNs / 1e6, 0, 'f', 1)
                 .arg(c.meanMs(), 0, 'f', 1)
                 .arg(c.maxNs / 1e6, 0, 'f', 1);
    return s;
}

void ModuleView::showHealth() { m_healthLine->setText(healthText()); }

void ModuleView::showStatus()
{
    // Breaks would make a second line; the label stays one line high.
    QString line = m_statusText;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Only the label gets the shortened text. m_statusText stays whole, so a wider window can show
    // more of it again, and updateState() compares against the full message.
    m_status->setText(
        m_status->fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, m_status->width())));
}

void ModuleView::showDetails()
{
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
        m_statusDetails.join(QLatin1Char('\n')), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("detailsBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // open() returns at once, so a poll goes on while the box is shown.
    box->open();
}

bool ModuleView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_status && e->type() == QEvent::Resize)
        showStatus();
    // The event is passed on, so the label still handles its own resize.
    return QWidget::eventFilter(watched, e);
}

bool ModuleView::isLogging() const { return m_log->isOpen(); }

// Brings the controls in line with the present state; called after each change of the port, the
// line, the polling or the log. It may itself stop a poll, and release() calls it again from
// there.
void ModuleView::updateState()
{
    cComm* comm = m_host->comm();
    const bool open = comm && comm->PortOpen();
    const bool detecting = m_host->detecting();
    const bool busy = holdsLine();
    // An open port ends the "lost" state, so a later closing is reported as closed, not lost.
    if (open)
        m_lost = false;
    if (busy && !open)
        stopPolling(); // the window closed the port under a poll
    const bool idle = open && !detecting && !busy;
    for (QPushButton* b : { m_readAll, m_write, m_save, m_load, m_saveRecipe, m_report })
        b->setEnabled(idle);
    // The poll button stays usable during a poll, to stop it. Between the request to stop and the
    // last reply the line is still held but m_pollWanted is false, so the button is disabled and
    // cannot be pressed twice.
    const bool polling = busy && m_pollWanted;
    m_pollButton->setEnabled(idle || polling);
    m_pollButton->setText(polling ? tr("停止监视") : tr("开始监视"));
    m_interval->setEnabled(!polling);
    m_logButton->setText(isLogging() ? tr("停止记录") : tr("记录到文件…"));
    m_channels->setEditable(!busy);
    m_module->setEditable(!busy);
    if (busy)
        return;
    // A job's last word about a lost port stays; otherwise the port's state is the news.
    if (!open) {
        // endJob() puts the lost-port text in front of what the job had reached, as in "串口已断开;
        // ...". Such a message begins with that text and is kept; any other is replaced by the
        // plain port state.
        if (!(m_lost && m_statusText.startsWith(portLost())))
            setStatus(m_lost ? portLost() : portClosed());
    } else if (detecting) {
        setStatus(tr("正在自动查找, 请稍候"));
    } else if (m_statusText == portClosed() || m_statusText == portLost()) {
        // Clears only the two port messages, which no longer hold once the port is open. The
        // result of an earlier job stays readable.
        setStatus(QString());
    }
}

// Takes the address from the host's text. On a text that is no number in range it sets the warning
// itself, so a caller just returns.
std::optional<quint8> ModuleView::station()
{
    const auto a = NumberEntry::wholeInRange(
        m_host->stationText(), ParamCommands::AddressLo, ParamCommands::AddressHi);
    if (!a) {
        setStatus(ProtocolWords::wholeWarning(ParamCommands::AddressLo, ParamCommands::AddressHi));
        return std::nullopt;
    }
    return quint8(*a);
}

// Takes the line for one job and runs `then` when the link is open. A return of false means that
// nothing was started: silently when the line is already held, otherwise with the reason in the
// status. Whatever `then` starts has to reach endJob(), or the line stays held and the buttons
// stay disabled.
bool ModuleView::hold(const std::function<void()>& then)
{
    if (holdsLine())
        return false;
    cComm* comm = m_host->comm();
    if (!comm || !comm->PortOpen()) {
        setStatus(m_lost ? portLost() : portClosed());
        return false;
    }
    if (m_host->detecting()) {
        setStatus(tr("正在自动查找, 请稍候"));
        return false;
    }
    const auto s = station();
    if (!s)
        return false;
    // The station is fixed here for the whole job, so a change to the host's text while it runs
    // does not send later requests elsewhere.
    m_station = *s;
    // The health totals belong to one station. Going from station 1 to 2 starts them from zero;
    // another job with station 1 would add to them.
    if (m_healthStation != m_station) {
        m_healthBefore = {};
        m_healthStation = m_station;
    }
    m_link = new CommLink(comm, m_host->line(), this);
    m_client = new ModbusClient(m_link, this);
    m_health = new LineHealth(m_link, m_client, m_client);
    connect(m_health, &LineHealth::changed, this, &ModuleView::showHealth);
    m_job = nullptr;
    connect(m_link, &CommLink::monitorEntry, this,
        [this](const QString& entry) { m_host->monitor(entry); });
    // onLost() just notes the loss; the line is given back when the job reports its end.
    connect(m_client, &ModbusClient::lost, this, &ModuleView::onLost);
    // One step for each finished request, stopping at the maximum. The steps given to
    // startProgress() should therefore match the requests a job makes.
    connect(m_client, &ModbusClient::finished, this, [this]() {
        if (m_progress->value() < m_progress->maximum())
            m_progress->setValue(m_progress->value() + 1);
    });
    // The signals are connected before open() is called, so that none sent from inside it is
    // missed. The single-shot connection keeps `then` from running a second time should the signal
    // come again.
    connect(m_link, &ModbusLink::opened, this, then, Qt::SingleShotConnection);
    connect(m_link, &ModbusLink::openFailed, this, [this]() { endJob(portClosed()); });
    m_link->open();
    updateState();
    Q_EMIT lineHeldChanged(true);
    return true;
}

// Gives the line back; without a client it does nothing, so a second call does no harm.
void ModuleView::release()
{
    if (!m_client)
        return;
    ModbusClient* client = m_client;
    CommLink* link = m_link;
    if (m_health) {
        // The counts must be taken over before the client and its counter go, or this job would be
        // missing from the totals.
        m_healthBefore += m_health->counts();
        m_health->disconnect(this);
        m_health = nullptr;
    }
    // The members are cleared before the link is closed and before the signals below. Code called
    // from there then finds the line free and cannot reach objects that are about to be deleted.
    m_client = nullptr;
    m_link = nullptr;
    m_job = nullptr;
    m_poll = nullptr;
    m_pollWanted = false;
    client->disconnect(this);
    link->disconnect(this);
    link->close();
    // Not from inside their own signals: the client first, it holds the link.
    client->deleteLater();
    link->deleteLater();
    updateState();
    // Comes last, when the state is consistent, so a receiver may use the port again.
    Q_EMIT lineHeldChanged(false);
}

void ModuleView::endJob(const QString& status, const QStringList& details)
{
    // A job that stopped short (an exception, silence, a lost port) leaves no bar part-filled.
    if (m_progress->value() < m_progress->maximum()) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
    }
    // If the port went during the job, that is said first and what the job had reached follows. A
    // status that already begins so is not given the words twice. It has to be set before
    // release(), whose updateState() looks at the status to decide whether to keep it.
    setStatus(m_lost && !status.startsWith(portLost()) ? portLost() + QStringLiteral("; ") + status
                                                       : status,
        details);
    release();
    // Sent after the line is free, so a receiver can start the next job from here.
    Q_EMIT jobFinished();
}

void ModuleView::onLost()
{
    m_lost = true;
    setStatus(portLost());
}

QString ModuleView::failureText(const ModbusResult& r) const
{
    // The loss is tested first: it explains the failure whatever kind the result carries.
    if (r.lost)
        return portLost();
    switch (r.kind) {
    case ModbusResult::Reply:
        return QString();
    case ModbusResult::Exception:
        // The code is shown as two hexadecimal digits with its name, so code 2 reads "02".
        return tr("异常响应 %1 %2")
            .arg(r.exceptionCode, 2, 16, QLatin1Char('0'))
            .arg(ProtocolWords::exceptionName(r.exceptionCode));
    case ModbusResult::NoReply:
        return tr("无应答");
    case ModbusResult::BadReply:
        return r.detail.isEmpty() ? tr("应答无效") : tr("应答无效 (%1)").arg(r.detail);
    }
    return QString();
}

void ModuleView::startProgress(int steps)
{
    // A range of 0 to 0 would turn the bar into Qt's moving busy display, so there is at least one
    // step.
    m_progress->setRange(0, qMax(1, steps));
    m_progress->setValue(0);
}

// --- reading ---

void ModuleView::readBlocks(
    const std::function<void(const ModuleConfig&, const QStringList&, bool)>& done)
{
    // Reads the module's blocks one after another and then calls `done` with the merged values,
    // the failure texts and whether the port was lost. It needs the client made by hold(). The
    // line stays held when `done` is called, so `done` has to end the job or go on with it.
    m_blocks = ReadAllJob::moduleBlocks();
    m_block = 0;
    m_read = ModuleConfig();
    m_failures.clear();
    m_readLost = false;
    m_readDone = done;
    startProgress(int(m_blocks.size()));
    readNextBlock();
}

// One block at a time, so a block that fails costs only its own cells.
void ModuleView::readNextBlock()
{
    // A lost port ends the reading at once, since the blocks still to come could only fail too.
    // Any other failure goes on to the next block.
    if (m_block >= m_blocks.size() || m_readLost) {
        m_job = nullptr;
        // The callback is copied out and the member cleared before the call. `done` usually ends
        // the job, and a receiver of jobFinished() may start a new read, which would replace
        // m_readDone while it is running.
        const auto done = m_readDone;
        m_readDone = nullptr;
        done(m_read, m_failures, m_readLost);
        return;
    }
    auto* job = new ReadAllJob(m_client, m_station, { m_blocks[m_block] }, false, m_client);
    m_job = job;
    connect(job, &ReadAllJob::finished, this, [this, job]() {
        // Merged before the result is tested, so that whatever the job did read is kept even when
        // it failed.
        mergeInto(m_read, job->config());
        if (!job->isOk()) {
            m_readLost = job->failure().lost;
            m_failures << (m_readLost
                    ? tr("读取 %1 未完成").arg(blockName(job->failedRegister()))
                    : tr("读取 %1 失败: %2")
                          .arg(blockName(job->failedRegister()), failureText(job->failure())));
        }
        // We are inside the job's own signal, so it is deleted later and not here.
        job->deleteLater();
        ++m_block;
        readNextBlock();
    });
    job->start();
}

void ModuleView::readAll()
{
    hold([this]() {
        readBlocks([this](const ModuleConfig& read, const QStringList& failures, bool) {
            // The tables take the read even when blocks failed: cells without a value then show
            // that no reply came. Edits not yet written are dropped.
            m_channels->setRead(read);
            m_module->setRead(read);
            endJob(failures.isEmpty() ? tr("读取完成") : failures.join(QStringLiteral("; ")),
                failures);
        });
    });
}

// --- writing ---

void ModuleView::writeEdits()
{
    if (!m_channels->hasEdits() && !m_module->hasEdits()) {
        setStatus(tr("没有修改"));
        return;
    }
    ModuleConfig edits = m_channels->edits();
    // Both tables' edits go out as one job. They are copied before hold(), so the job writes what
    // stood in the tables at the click.
    mergeInto(edits, m_module->edits());
    hold([this, edits]() { applyConfig(edits, false); });
}

void ModuleView::applyConfig(const ModuleConfig& config, bool fromFile)
{
    // Writes the configuration, reads it back and reports both. With `fromFile` a successful job
    // refreshes both tables whole from the read-back; otherwise only the edited cells get a
    // result, so the rest keeps what was read before.
    auto* job = new ApplyJob(
        m_client, m_station, config, ModuleConfig::Part::ChannelsAndLine, false, m_client);
    m_job = job;
    startProgress(int(job->writes().size() + ReadAllJob::moduleBlocks().size()));
    connect(job, &ApplyJob::finished, this, [this, job, fromFile]() {
        const QList<ModuleConfig::Write> writes = job->writes();
        // How many writes the module took. failedWrite() is negative when only the read-back
        // failed, and then all of them count; otherwise it is the index of the write that failed,
        // so 3 means that writes 0 to 2 went through.
        const int done
            = job->isOk() || job->failedWrite() < 0 ? int(writes.size()) : job->failedWrite();
        const QList<ModuleTableModel::Cell> cells = cellsOf(writes, done);
        const std::optional<ModuleConfig> readBack
            = job->isOk() ? std::optional<ModuleConfig>(job->readBack()) : std::nullopt;
        QString status;
        if (job->isOk()) {
            const QList<ModuleConfig::Difference> differences = job->differences();
            if (fromFile) {
                m_channels->setRead(*readBack);
                m_module->setRead(*readBack);
            } else {
                m_channels->setWriteResult(cells, readBack);
                m_module->setWriteResult(cells, readBack);
            }
            status = differences.isEmpty()
                ? tr("已写入 %1 项, 回读一致").arg(writes.size())
                : tr("已写入 %1 项, 回读不一致 %2 项").arg(writes.size()).arg(differences.size());
            // After a load the user did not type the values, so marked cells would say little; the
            // differences are listed in a report instead.
            if (fromFile && !differences.isEmpty()) {
                auto* d = new ConfigDiffDialog(differences, tr("写入的值"), tr("回读的值"),
                    ConfigDiffDialog::Mode::Report, this);
                d->setWindowTitle(tr("回读不一致"));
                d->setAttribute(Qt::WA_DeleteOnClose);
                m_dialog = d;
                d->open();
            }
        } else {
            // Without a read-back the cells that were written are marked as written only, and
            // edits that were not reached stay to be written again.
            m_channels->setWriteResult(cells, std::nullopt);
            m_module->setWriteResult(cells, std::nullopt);
            const QString why = failureText(job->failure());
            // Three endings are told apart. On a lost port the write is called unfinished, as no
            // answer says whether the module took it, and endJob() adds the reason. Otherwise the
            // write failed with a reason, or the writes went through and only the read-back
            // failed.
            if (job->failedWrite() >= 0 && job->failure().lost)
                status = tr("写入 %1 未完成; 之前 %2 项已写入, 未回读")
                             .arg(writeName(writes[job->failedWrite()]))
                             .arg(done);
            else if (job->failedWrite() >= 0)
                status = tr("写入 %1 失败: %2; 之前 %3 项已写入, 未回读")
                             .arg(writeName(writes[job->failedWrite()]), why)
                             .arg(done);
            else
                status = tr("已写入 %1 项, 回读失败: %2").arg(done).arg(why);
        }
        // Looks only at the writes that were taken, and adds the note once however many line
        // settings are among them.
        for (int i = 0; i < done; ++i)
            if (ConfigDiffDialog::isLineSetting(writes[i].param->id)) {
                status += tr("; 站地址、波特率、停止位和校验在模块重启后生效");
                break;
            }
        endJob(status);
    });
    job->start();
}

// --- polling and the log ---

void ModuleView::setPollInterval(double seconds)
{
    if (m_interval->value() != seconds)
        m_interval->setValue(seconds);
}

void ModuleView::startPolling()
{
    // Adding 0.5 rounds to the nearest millisecond: without it a product such as 699.9999 would be
    // cut to 699 instead of 700. The interval is read once, at the start of the poll.
    const int intervalMs = int(m_interval->value() * 1000.0 + 0.5);
    m_pollWanted = hold([this, intervalMs]() {
        // A missed reading is a gap in the trend: the next one comes at its time, not a retry.
        ModbusTiming once = m_client->timing();
        once.noReplyRetries = 0;
        once.badReplyRetries = 0;
        once.ambiguousRetries = 0;
        m_client->setTiming(once);
        auto* job = new PollJob(m_client, m_station, PollJob::temperatures(), intervalMs, m_client);
        m_job = job;
        m_poll = job;
        // No busy bar: its animation alone would cost more than the polling.
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        // The old trend and its figures go together, so the table covers the same span as the
        // chart: since this start.
        m_chart->clear();
        for (int r = 0; r < m_stats->rowCount(); ++r)
            for (int c = 0; c < 3; ++c)
                m_stats->item(r, c)->setText(QString());
        connect(job, &PollJob::reading, this, &ModuleView::onReading);
        connect(job, &PollJob::finished, this, [this, job]() {
            m_progress->setRange(0, 1);
            endJob(job->endedByLoss() ? portLost() : tr("监视已停止"));
        });
        // Set before the job starts, so that it cannot overwrite the text of the first reading.
        setStatus(tr("监视中"));
        updateState();
        job->start();
    });
    // hold() updated the controls before its result was stored in m_pollWanted; only this second
    // call can show the button as "stop".
    updateState();
}

void ModuleView::stopPolling()
{
    // Does nothing unless a poll is running and has not been told to stop, so it can be called
    // from updateState() and closeEvent() without a test, and leaves a read or a write alone.
    if (!holdsLine() || !m_pollWanted)
        return;
    m_pollWanted = false;
    // Deleting the job keeps it from sending another request. The client lives on, because one may
    // still be under way.
    if (m_poll) {
        m_poll->disconnect(this);
        delete m_poll;
        m_poll = nullptr;
        m_job = nullptr;
    }
    m_progress->setRange(0, 1);
    // A reading on its way is let in before the line goes back, or its reply would land in
    // the window's cycle.
    if (m_client->isIdle()) {
        endJob(m_lost ? portLost() : tr("监视已停止"));
        return;
    }
    // Waits for the request under way and then ends the job. Its reply is not shown or logged,
    // since the poll job that passed readings on is gone. The client is tested because release()
    // sets it to null.
    connect(m_client, &ModbusClient::finished, this, [this]() {
        if (m_client && m_client->isIdle())
            endJob(m_lost ? portLost() : tr("监视已停止"));
    });
    updateState();
}

void ModuleView::onReading(const QDateTime& time, const ModbusResult& result)
{
    const QVector<quint16> values = result.registers();
    // A reading counts only with a value for each of the twelve channels. Otherwise the loop is
    // skipped: the chart gets a gap and the cells get no value.
    const bool whole = result.ok() && values.size() == RegisterMap::ChannelCount;
    TrendBuffer::Reading reading {};
    QVector<std::optional<quint16>> shown(RegisterMap::ChannelCount);
    for (int ch = 0; ch < RegisterMap::ChannelCount && whole; ++ch) {
        // The raw value goes to the table in any case, which has its own text for values that are
        // no temperature. The trend takes a value only where one can be read from it, and is left
        // with a gap elsewhere.
        shown[ch] = values[ch];
        if (const auto v = ModuleParams::reading(ModuleParams::param(Id::Temperature), values[ch]))
            reading[size_t(ch)] = *v;
    }
    m_chart->addReading(time.toMSecsSinceEpoch(), reading);
    m_channels->setMeasured(Id::Temperature, shown);
    for (int ch = 0; ch < RegisterMap::ChannelCount; ++ch) {
        const TrendBuffer::Stats& s = m_chart->buffer().stats(ch);
        // A channel without a valid reading so far keeps its blank cells; there is no minimum or
        // mean to show.
        if (!s.count)
            continue;
        m_stats->item(ch, 0)->setText(QString::number(s.min, 'f', 1));
        m_stats->item(ch, 1)->setText(QString::number(s.max, 'f', 1));
        m_stats->item(ch, 2)->setText(QString::number(s.mean(), 'f', 1));
    }
    const QString at = time.toString(QStringLiteral("HH:mm:ss"));
    setStatus(whole ? tr("监视中 %1").arg(at)
                    : tr("监视中 %1: 读取失败: %2").arg(at, failureText(result)));
    // Failed readings are handed to the log as well, so that it can tell a missed reading from a
    // pause.
    m_log->write(time, result);
    // A log that stopped says so until the next one starts.
    if (!m_logError.isEmpty())
        setStatus(m_logError + QStringLiteral("; ") + statusText());
}

bool ModuleView::startLog(const QString& path)
{
    // A new start drops the error of the previous log, which onReading() would otherwise go on
    // showing.
    m_logError.clear();
    QString error;
    if (!m_log->open(path, &error)) {
        setStatus(tr("无法写入记录文件 %1 (%2)").arg(path, error));
        updateState();
        return false;
    }
    // Rows come from onReading(), so without a poll the file stays without readings; the message
    // says so. During a job its own status is left alone.
    if (!holdsLine())
        setStatus(tr("记录到 %1; 开始监视后写入").arg(path));
    updateState();
    return true;
}

void ModuleView::stopLog()
{
    m_log->close();
    updateState();
}

// --- backup and restore ---

void ModuleView::saveConfig(const QString& path)
{
    hold([this, path]() {
        readBlocks([this, path](const ModuleConfig& read, const QStringList& failures, bool) {
            // The tables show the fresh read even if no file is written in the end.
            m_channels->setRead(read);
            m_module->setRead(read);
            // A backup is the whole configuration or nothing.
            if (!failures.isEmpty()) {
                endJob(tr("未保存: ") + failures.join(QStringLiteral("; ")), failures);
                return;
            }
            // QSaveFile writes to a temporary file and puts it in place at commit(). If a step
            // fails, including a write cut short, an existing backup under this name stays as it
            // was.
            QSaveFile file(path);
            const QByteArray text = QJsonDocument(read.toJson()).toJson(QJsonDocument::Indented);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()
                || !file.commit()) {
                endJob(tr("无法保存 %1 (%2)").arg(path, file.errorString()));
                return;
            }
            endJob(tr("配置已保存到 %1").arg(path));
        });
    });
}

void ModuleView::saveServiceReport(const QString& path)
{
    // Unlike a backup, the report is written even when blocks could not be read: it holds what was
    // read and lists the failures beside it.
    hold([this, path]() {
        readBlocks([this, path](const ModuleConfig& read, const QStringList& failures, bool) {
            m_channels->setRead(read);
            m_module->setRead(read);
            QJsonObject o;
            o.insert("report", "service");
            o.insert("written", QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
            o.insert("line", m_host->line().name());
            o.insert("station", m_station);
            o.insert("configuration", read.toJson());
            o.insert("read_failures", QJsonArray::fromStringList(failures));
            // Taken before endJob(), while the client is still there, so the counts include the
            // requests made for this very report.
            o.insert("line_health", LineHealth::json(health()));
            o.insert("line_health_text", healthText());
            QJsonArray stats;
            for (int r = 0; r < m_stats->rowCount(); ++r) {
                QJsonObject row;
                const QTableWidgetItem* head = m_stats->verticalHeaderItem(r);
                // Rows and columns are keyed by their header texts as shown, so the column names
                // follow the window's language. Values are the displayed texts, empty where no
                // poll has filled them.
                row.insert("row", head ? head->text() : QString::number(r + 1));
                for (int c = 0; c < m_stats->columnCount(); ++c) {
                    const QTableWidgetItem* h = m_stats->horizontalHeaderItem(c);
                    const QTableWidgetItem* cell = m_stats->item(r, c);
                    row.insert(
                        h ? h->text() : QString::number(c + 1), cell ? cell->text() : QString());
                }
                stats.append(row);
            }
            o.insert("statistics", stats);
            o.insert("monitor", m_host->monitorText());
            // The log's file as written so far (each line is flushed as it goes).
            if (!m_log->path().isEmpty()) {
                QFile csv(m_log->path());
                o.insert("csv_log_file", m_log->path());
                // A log that cannot be opened for reading gives an empty text and does not stop
                // the report.
                o.insert("csv_log",
                    csv.open(QIODevice::ReadOnly) ? QString::fromUtf8(csv.readAll()) : QString());
            }
            QSaveFile file(path);
            const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Indented);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()
                || !file.commit()) {
                endJob(tr("无法保存 %1 (%2)").arg(path, file.errorString()));
                return;
            }
            endJob(failures.isEmpty() ? tr("服务报告已保存到 %1").arg(path)
                                      : tr("服务报告已保存到 %1 (部分未读出)").arg(path),
                failures);
        });
    });
}

void ModuleView::saveRecipe(const QString& path)
{
    hold([this, path]() {
        // The model code comes from the identification block, which no backup holds.
        const quint64 id = m_client->send(ModbusRequest::readRegisters(
            m_station, RegisterMap::RegIdentFirst, RegisterMap::IdentCount));
        // The handler has to end its own connection, which is known only after connect() returns.
        // The shared pointer lets it reach the connection then and keeps it alive until the
        // handler is gone.
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(m_client, &ModbusClient::finished, this,
            [this, id, conn, path](quint64 got, const ModbusResult& r) {
                // The client reports each of its requests through this signal, so the number picks
                // out ours. The connection is ended before readBlocks() sends more requests
                // through the same client.
                if (got != id)
                    return;
                disconnect(*conn);
                if (!r.ok() || r.registers().size() != RegisterMap::IdentCount) {
                    endJob(tr("未保存: 模块识别无应答"));
                    return;
                }
                const quint16 model = r.registers()[0];
                readBlocks([this, path, model](
                               const ModuleConfig& read, const QStringList& failures, bool) {
                    m_channels->setRead(read);
                    m_module->setRead(read);
                    // A template is the whole configuration or nothing.
                    if (!failures.isEmpty()) {
                        endJob(tr("未保存: ") + failures.join(QStringLiteral("; ")));
                        return;
                    }
                    const cComm* comm = m_host->comm();
                    // The nest is named after the port in use, with COM1 where there is no port
                    // object.
                    const QString nest = QStringLiteral("COM%1").arg(comm ? comm->PortNo() : 1);
                    QString error;
                    // The recipe takes its name from the file without the last suffix:
                    // "oven.a.json" gives "oven.a". Building and saving share `error`, so the
                    // message below fits whichever failed.
                    const auto recipe = Station::Recipe::fromModule(
                        read, model, QFileInfo(path).completeBaseName(), nest, &error);
                    if (!recipe || !recipe->save(path, &error)) {
                        endJob(tr("未保存: %1").arg(error));
                        return;
                    }
                    endJob(tr("配方已保存到 %1").arg(path));
                });
            });
    });
}

void ModuleView::loadConfig(const QString& path)
{
    // The file is read and checked before the line is taken, so an unusable one costs no traffic.
    // It may hold only some of the parameters, but at least one that can be written.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setStatus(tr("无法读取 %1 (%2)").arg(path, file.errorString()));
        return;
    }
    QString error;
    ModuleConfig::Problem problem;
    const auto config
        = ModuleConfig::fromJson(file.readAll(), &error, ModuleConfig::Fill::Partial, &problem);
    if (!config) {
        setStatus(tr("不是有效的配置文件, 未写入: %1").arg(configProblemText(problem, error)));
        return;
    }
    if (config->restoreWrites(ModuleConfig::Part::ChannelsAndLine).isEmpty()) {
        setStatus(tr("配置文件中没有可写入的参数"));
        return;
    }
    const ModuleConfig fileConfig = *config;
    hold([this, fileConfig]() {
        readBlocks([this, fileConfig](const ModuleConfig& read, const QStringList& failures, bool) {
            m_channels->setRead(read);
            m_module->setRead(read);
            if (!failures.isEmpty()) {
                endJob(tr("未写入: ") + failures.join(QStringLiteral("; ")), failures);
                return;
            }
            // The line is given back before the dialog opens, so it is not held while the user
            // decides. It must come first: accepting calls hold(), which refuses while the line is
            // held. The empty status is replaced by confirmRestore().
            endJob(QString());
            confirmRestore(fileConfig, read);
        });
    });
}

void ModuleView::confirmRestore(const ModuleConfig& file, const ModuleConfig& module)
{
    QList<ModuleConfig::Difference> differences;
    for (const ModuleConfig::Difference& d :
        file.differences(module, ModuleConfig::Part::ChannelsAndLine))
        differences << ModuleConfig::Difference { d.param, d.channel, d.theirs, d.ours };
    if (differences.isEmpty()) {
        setStatus(tr("模块与文件一致, 无需写入"));
        return;
    }
    auto* d = new ConfigDiffDialog(
        differences, tr("模块的值"), tr("文件的值"), ConfigDiffDialog::Mode::Confirm, this);
    d->setWindowTitle(tr("载入配置"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = d;
    setStatus(tr("不同 %1 项, 请确认").arg(differences.size()));
    connect(d, &QDialog::accepted, this, [this, d, differences]() {
        const ModuleConfig toWrite = toRestore(differences, d->tickedLineSettings());
        // Empty when the only differences were line settings left unticked; the line is then not
        // taken at all.
        if (toWrite.restoreWrites(ModuleConfig::Part::ChannelsAndLine).isEmpty()) {
            setStatus(tr("没有要写入的参数"));
            return;
        }
        // The port may have closed or a detection begun while the dialog was open; hold() tests
        // again and sets the status itself.
        hold([this, toWrite]() { applyConfig(toWrite, true); });
    });
    connect(d, &QDialog::rejected, this, [this]() { setStatus(tr("已取消, 未写入")); });
    d->open();
}

// --- the window ---

void ModuleView::closeEvent(QCloseEvent* e)
{
    // Only a poll is stopped; a read or a write under way goes on to its end, so closing does not
    // leave a configuration half written.
    stopPolling();
    remember();
    QWidget::closeEvent(e);
}

void ModuleView::hideEvent(QHideEvent* e)
{
    // Covers a window that is hidden without being closed. On closing, the layout may be stored
    // twice, with no harm.
    remember();
    QWidget::hideEvent(e);
}

void ModuleView::remember()
{
    const auto settings = ProgramSettings::open();
    // The three keys must stay the same as those the constructor reads, or the layout is not found
    // at the next start.
    settings->setValue(QStringLiteral("ModuleView/geometry"), saveGeometry());
    settings->setValue(QStringLiteral("ModuleView/splitter"), m_split->saveState());
    settings->setValue(QStringLiteral("ModuleView/tables"), m_tables->saveState());
}
