/*
 * Searches the record store by date, serial number, verdict and station, lists the runs found page
 * by page, charts their tally, and writes certificates and exports. refresh() starts a new list
 * and remembers its filter in m_shown; loadMore() continues that same query after the last run
 * listed, driven by loadWhileEndShows() whenever the end of the table is in view. The store is
 * asked for through m_source at each operation and is not kept, so a null answer is handled each
 * time. Failures end up in the status label, and the methods return false or an empty path.
 */
#include "RecordsTab.h"

#include "StationWords.h"
#include "station/Certificate.h"
#include "station/RecordExport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

using namespace Station;

namespace {

// A count axis whose ticks fall on whole numbers.
QValueAxis* countAxis(int most)
{
    // The axis has no parent here; drawCharts() hands it to a chart, which then owns it.
    auto* y = new QValueAxis;
    // At most six labels: a chart a fifth of a small screen tall elides more to "...".
    int step = 1; // 1, 2, 5, 10, 20, 50, ...
    // The factors 2, 2.5 and 2 repeat, with digit telling which is next. At digit 1 the step is 2,
    // 20, 200 and so on, so halving it before multiplying by 5 loses nothing. For most = 37 the
    // step goes 1, 2, 5, 10 and stops, since 37 is not above 50.
    for (int digit = 0; most > step * 5; digit = (digit + 1) % 3)
        step = digit == 1 ? step / 2 * 5 : step * 2;
    // Rounds up to a whole number of steps: 37 with step 10 gives 40, and so 5 ticks from 0 to 40.
    // The loop ensured most <= step * 5, which keeps the ticks to 6 at most. The lower bound of 1
    // avoids an axis from 0 to 0.
    const int top = qMax(1, (most + step - 1) / step * step);
    y->setRange(0, top);
    y->setTickCount(top / step + 1);
    y->setLabelFormat(QStringLiteral("%d"));
    return y;
}

} // namespace

// Only builds the widgets and their connections. No query runs here, so the table and the charts
// stay empty until refresh() is called.
RecordsTab::RecordsTab(StoreSource store, QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(store))
{
    setObjectName(QStringLiteral("RecordsTab"));
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    // Both end days count, so six days back makes a span of seven days.
    m_since = new QDateEdit(QDate::currentDate().addDays(-6), this);
    m_since->setObjectName(QStringLiteral("dateSince"));
    m_since->setCalendarPopup(true);
    m_until = new QDateEdit(QDate::currentDate(), this);
    m_until->setObjectName(QStringLiteral("dateUntil"));
    m_until->setCalendarPopup(true);
    // Dates as the table's times show them, whatever the system's locale.
    for (QDateEdit* date : { m_since, m_until })
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_serial = new QLineEdit(this);
    m_serial->setObjectName(QStringLiteral("txtFilterSerial"));
    m_verdict = new QComboBox(this);
    m_verdict->setObjectName(QStringLiteral("cboVerdict"));
    // The empty data string stands for no verdict filter: filter() leaves the verdict unset when
    // it reads it. This entry has to stay at index 0, where setVerdictFilter() falls back to.
    m_verdict->addItem(tr("全部"), QString());
    for (Verdict v : { Verdict::Pass, Verdict::Fail, Verdict::Error, Verdict::Aborted,
             Verdict::Interrupted, Verdict::Running })
        m_verdict->addItem(StationWords::verdictTitle(v), verdictName(v)); // the code filters
    m_station = new QLineEdit(this);
    m_station->setObjectName(QStringLiteral("txtFilterStation"));
    auto* query = new QPushButton(tr("查询"), this);
    query->setObjectName(QStringLiteral("cmdQuery"));
    connect(query, &QPushButton::clicked, this, &RecordsTab::refresh);
    filters->addWidget(new QLabel(tr("从"), this));
    filters->addWidget(m_since);
    filters->addWidget(new QLabel(tr("到"), this));
    filters->addWidget(m_until);
    filters->addWidget(new QLabel(tr("序列号"), this));
    filters->addWidget(m_serial, 1);
    filters->addWidget(new QLabel(tr("结论"), this));
    filters->addWidget(m_verdict);
    filters->addWidget(new QLabel(tr("工位名"), this));
    filters->addWidget(m_station, 1);
    filters->addWidget(query);
    layout->addLayout(filters);

    m_table = new QTableWidget(0, 8, this);
    m_table->setObjectName(QStringLiteral("tblRuns"));
    // The order of these columns is repeated in fill(), which writes its cells by position, and
    // column 0 also carries the run's id.
    m_table->setHorizontalHeaderLabels({ tr("记录"), tr("序列号"), tr("结论"), tr("失败步骤"),
        tr("工位名"), tr("工位"), tr("操作员"), tr("开始时间") });
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The cell's position is not needed: the double click has already made its row the current
    // one, which is what openCertificate() reads.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this]() { openCertificate(); });
    // The next page once the list's end comes into view: queued, so that a table that is being
    // emptied or filled (which scrolls it too) is never read on top of.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &RecordsTab::loadWhileEndShows, Qt::QueuedConnection);
    layout->addWidget(m_table, 3);

    auto* actions = new QHBoxLayout;
    auto* certificate = new QPushButton(tr("打开证书"), this);
    certificate->setObjectName(QStringLiteral("cmdCertificate"));
    connect(certificate, &QPushButton::clicked, this, [this]() { openCertificate(); });
    auto* csv = new QPushButton(tr("导出 CSV…"), this);
    csv->setObjectName(QStringLiteral("cmdExportCsv"));
    connect(csv, &QPushButton::clicked, this, [this]() { askExport(QStringLiteral("csv")); });
    auto* json = new QPushButton(tr("导出 JSON…"), this);
    json->setObjectName(QStringLiteral("cmdExportJson"));
    connect(json, &QPushButton::clicked, this, [this]() { askExport(QStringLiteral("json")); });
    actions->addWidget(certificate);
    actions->addWidget(csv);
    actions->addWidget(json);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblRecordsStatus"));
    actions->addWidget(m_status, 1);
    layout->addLayout(actions);

    auto* charts = new QHBoxLayout;
    m_hourChart = new QChartView(new QChart, this);
    m_hourChart->setObjectName(QStringLiteral("chartPerHour"));
    m_hourChart->setMinimumHeight(220);
    m_stepChart = new QChartView(new QChart, this);
    m_stepChart->setObjectName(QStringLiteral("chartByStep"));
    charts->addWidget(m_hourChart, 3);
    charts->addWidget(m_stepChart, 2);
    layout->addLayout(charts, 1);
}

QString RecordsTab::statusText() const { return m_status->text(); }

void RecordsTab::setStatus(const QString& text) { m_status->setText(text); }

void RecordsTab::setSerialFilter(const QString& serial) { m_serial->setText(serial); }

void RecordsTab::setVerdictFilter(const QString& name)
{
    // findData() gives -1 for a name that is not in the list, and qMax() turns that into entry 0,
    // which shows all verdicts.
    m_verdict->setCurrentIndex(qMax(0, m_verdict->findData(name)));
}

// Reads the fields as they stand at the moment of the call. Paging therefore works from the copy
// in m_shown, while an export calls this afresh and follows edits made since the last query.
RecordStore::Filter RecordsTab::filter() const
{
    RecordStore::Filter f;
    // Whole local days, from the first's midnight to the last's end.
    f.since = QDateTime(m_since->date(), QTime(0, 0)).toUTC();
    // The day is added to the date before the conversion to UTC, so the end is a local midnight
    // even if the clocks change in between. With the same day in both fields the span runs from
    // its midnight to the next one.
    f.until = QDateTime(m_until->date().addDays(1), QTime(0, 0)).toUTC();
    f.serial = m_serial->text().trimmed();
    f.station = m_station->text().trimmed();
    const QString v = m_verdict->currentData().toString();
    if (!v.isEmpty())
        f.verdict = verdictFromName(v);
    return f;
}

// At least 1, because with a size of 0 an empty page would equal the page size and look like a
// full one, leaving m_more set with nothing to follow.
void RecordsTab::setPageSize(int runs) { m_pageSize = qMax(1, runs); }

bool RecordsTab::refresh()
{
    QString error;
    // A tab without a source is treated like a store that does not open; only the error text is
    // then empty.
    RecordStore* store = m_source ? m_source(&error) : nullptr;
    if (!store) {
        setStatus(tr("记录库无法打开: %1").arg(error));
        return false;
    }
    RecordStore::Filter f = filter();
    f.configurations = false; // the list shows the runs' heads only
    f.limit = m_pageSize;
    const auto counted = store->tally(f, &error);
    // Skipped when the tally failed, so the single check below covers both queries. Up to that
    // check neither the table nor a member has been touched, so after a failure the earlier list,
    // its filter and its charts still belong together.
    const auto runs = counted ? store->runs(f, false, &error) : std::nullopt;
    if (!runs) {
        setStatus(tr("记录库无法使用: %1").arg(error));
        return false;
    }
    m_table->setRowCount(0);
    // Kept for loadMore(): later pages have to come from this query even if the user has edited
    // the fields meanwhile, or the list would mix two searches.
    m_shown = f;
    m_tally = *counted;
    m_runs = *runs;
    // A full page is taken as a sign of more. If the total is an exact multiple of the page size,
    // one further query returns an empty page, and that clears m_more.
    m_more = m_runs.size() == m_pageSize;
    fill(m_runs);
    drawCharts();
    showCount(store);
    // A page that does not fill the list leaves its end in view: the next one follows.
    QMetaObject::invokeMethod(this, &RecordsTab::loadWhileEndShows, Qt::QueuedConnection);
    return true;
}

bool RecordsTab::loadMore()
{
    // Having nothing left to load counts as success; false is kept for a store that could not be
    // opened or read.
    if (!m_more || m_runs.isEmpty())
        return true;
    QString error;
    RecordStore* store = m_source ? m_source(&error) : nullptr;
    if (!store) {
        setStatus(tr("记录库无法打开: %1").arg(error));
        return false;
    }
    RecordStore::Filter f = m_shown;
    // Continues after the last listed run's id instead of skipping a number of rows, so m_runs
    // must keep the order in which the store returned the runs.
    f.after = m_runs.last().id;
    const auto page = store->runs(f, false, &error);
    if (!page) {
        setStatus(tr("记录库无法使用: %1").arg(error));
        return false;
    }
    m_more = page->size() == m_pageSize;
    m_runs += *page;
    // Only the new page is appended to the table. The charts are not redrawn, as they show
    // m_tally, which refresh() took once for the query.
    fill(*page);
    showCount(store);
    QMetaObject::invokeMethod(this, &RecordsTab::loadWhileEndShows, Qt::QueuedConnection);
    return true;
}

// Loads at most one page per call. A page that arrives queues the next call, so pages follow one
// another until the end is out of view or m_more is false. A failed load queues nothing, which
// keeps an unreadable store from being asked over and over; a later scroll to the end tries again.
void RecordsTab::loadWhileEndShows()
{
    const int last = m_table->rowCount() - 1;
    if (!m_more || last < 0)
        return;
    // Either test is enough: the scroll bar stands at its maximum, or the last row's lower edge
    // lies within the viewport. A row at 270 with height 30 in a viewport 300 high just counts as
    // visible.
    const bool atEnd
        = m_table->verticalScrollBar()->value() >= m_table->verticalScrollBar()->maximum()
        || m_table->rowViewportPosition(last) + m_table->rowHeight(last)
            <= m_table->viewport()->height();
    if (atEnd)
        loadMore();
}

void RecordsTab::showCount(RecordStore* store)
{
    // The tally dates from refresh(), so runs stored since then can make the list as long as the
    // count or longer. The plain wording with the list's own size is used in that case.
    if (m_runs.size() < m_tally.runs)
        setStatus(tr("%1 条记录, 已列出 %2 (%3)")
                      .arg(m_tally.runs)
                      .arg(m_runs.size())
                      .arg(store->where()));
    else
        setStatus(tr("%1 条记录 (%2)").arg(m_runs.size()).arg(store->where()));
}

void RecordsTab::fill(const QList<RunRecord>& page)
{
    // Appends below the rows already there, so a caller that wants a fresh list has to empty the
    // table first, as refresh() does.
    const int first = m_table->rowCount();
    m_table->setRowCount(first + int(page.size()));
    for (int i = 0; i < page.size(); ++i) {
        const int row = first + i;
        const RunRecord& r = page[i];
        const QStringList cells { QString::number(r.id), r.serial,
            StationWords::verdictTitle(r.verdict),
            r.failedStep.isEmpty() ? QString() : StationWords::stepTitle(r.failedStep), r.station,
            QString::number(r.nest), r.operatorName,
            r.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) };
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The id is stored as data beside the visible text; selectedRun() and selectRun() read
            // it from here and do not parse the cell. The table takes ownership of the items.
            if (c == 0)
                item->setData(Qt::UserRole, r.id);
            if (c == 2)
                item->setForeground(r.verdict == Verdict::Pass ? QColor(0x1a, 0x7f, 0x37)
                                                               : QColor(0xc6, 0x28, 0x28));
            m_table->setItem(row, c, item);
        }
    }
}

// Counts a list already in memory, through the same Tally::add() for each run, without asking the
// store.
RecordsTab::Tally RecordsTab::tally(const QList<RunRecord>& runs)
{
    Tally t;
    for (const RunRecord& r : runs)
        t.add(r.started, r.verdict, r.failedStep);
    return t;
}

// Rebuilds both charts from m_tally alone. Old series and axes are taken out first, since each
// call adds new ones and would otherwise pile them up.
void RecordsTab::drawCharts()
{
    {
        QChart* c = m_hourChart->chart();
        c->removeAllSeries();
        // removeAxis() hands the axis back to us; removeAllSeries() deletes the series itself.
        for (QAbstractAxis* a : c->axes()) {
            c->removeAxis(a);
            delete a;
        }
        c->setTitle(tr("每小时合格/不合格"));
        auto* pass = new QBarSet(tr("合格"));
        pass->setColor(QColor(0x1a, 0x7f, 0x37));
        auto* fail = new QBarSet(tr("不合格"));
        fail->setColor(QColor(0xc6, 0x28, 0x28));
        QStringList hours;
        // Starts at 1 so that the axis has a height even when the tally is empty.
        int most = 1;
        for (auto it = m_tally.perHour.cbegin(); it != m_tally.perHour.cend(); ++it) {
            hours << it.key().toString(QStringLiteral("MM-dd HH:00"));
            *pass << it.value().first;
            *fail << it.value().second;
            // The two bars are stacked, so the axis must reach their sum: 3 passed and 2 failed in
            // an hour need 5, not 3.
            most = qMax(most, it.value().first + it.value().second);
        }
        auto* series = new QStackedBarSeries;
        series->append(pass);
        series->append(fail);
        // The series, and below it the axes, go into the chart before attachAxis() is called,
        // because an axis can be attached only when both belong to the same chart. The chart owns
        // them from then on.
        c->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(hours);
        auto* y = countAxis(most);
        c->addAxis(x, Qt::AlignBottom);
        c->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
    }
    {
        QChart* c = m_stepChart->chart();
        c->removeAllSeries();
        // removeAxis() hands the axis back to us; removeAllSeries() deletes the series itself.
        for (QAbstractAxis* a : c->axes()) {
            c->removeAxis(a);
            delete a;
        }
        c->setTitle(tr("失败步骤"));
        c->legend()->hide();
        auto* set = new QBarSet(tr("不合格"));
        set->setColor(QColor(0xc6, 0x28, 0x28));
        QStringList steps;
        int most = 1;
        for (auto it = m_tally.failuresByStep.cbegin(); it != m_tally.failuresByStep.cend(); ++it) {
            steps << StationWords::stepTitle(it.key());
            *set << it.value();
            most = qMax(most, it.value());
        }
        // Bars across, the steps' names down the side: a name has the chart's width there, where
        // under a column it had a column's width and was cut short.
        auto* series = new QHorizontalBarSeries;
        series->append(set);
        c->addSeries(series);
        auto* names = new QBarCategoryAxis;
        names->append(steps);
        names->setTruncateLabels(false);
        // The bars lie flat, so the count axis goes to the bottom and the categories to the left,
        // the reverse of the hourly chart.
        auto* counts = countAxis(most);
        c->addAxis(names, Qt::AlignLeft);
        c->addAxis(counts, Qt::AlignBottom);
        series->attachAxis(names);
        series->attachAxis(counts);
    }
}

QString RecordsTab::certificateDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("certificates"));
}

// An empty result means failure, with the reason in *error. That pointer is written without a
// check, so callers must pass a valid one.
QString RecordsTab::writeCertificate(RecordStore* store, qint64 id, QString* error)
{
    // The record as the store sealed it, not as a list or a panel shows it.
    const auto record = store->run(id, error);
    if (!record)
        return QString();
    const QString dir = certificateDir();
    // mkpath() also succeeds when the directory already exists, so only a real failure ends here.
    if (!QDir().mkpath(dir)) {
        *error = tr("无法创建目录 %1").arg(dir);
        return QString();
    }
    return Certificate::writePdfInto(*record, dir, certificateTexts(), error);
}

// Gathers the wording here and hands it to the certificate writer as data. The numbered
// placeholders must survive translation, though their order in a sentence may change. The three
// functions at the end capture nothing, so the result does not depend on this tab staying alive.
Certificate::Texts RecordsTab::certificateTexts()
{
    Certificate::Texts t;
    t.title = tr("调试证书");
    t.subtitle = tr("12通道温度模块");
    t.failedStep = tr("失败步骤: %1");
    t.serial = tr("序列号");
    t.model = tr("型号");
    t.firmware = tr("固件");
    t.identifier = tr("随机识别码");
    t.run = tr("记录号");
    t.runText = tr("%1 (第 %2 次%3)");
    t.retestOf = tr(", 复测记录 %1");
    t.station = tr("工作站");
    t.stationText = tr("%1, 工位 %2");
    t.operatorName = tr("操作员");
    t.recipe = tr("配方");
    t.recipeSha256 = tr("配方 SHA-256");
    t.started = tr("开始");
    t.ended = tr("结束");
    t.tool = tr("工具");
    t.reference = tr("参考仪器");
    t.referenceText = tr("%1, 编号 %2, 校准有效期至 %3");
    t.channelColumns = { tr("通道"), tr("类型"), tr("参考值"), tr("校准前"), tr("校准后"),
        tr("限值"), tr("偏移值"), tr("结果") };
    t.stepColumns = { tr("序号"), tr("步骤"), tr("结果"), tr("说明") };
    t.broken = tr("断线");
    t.recordSha256 = tr("记录 SHA-256: %1");
    t.qr = tr("二维码: %1");
    t.pdfTitle = tr("证书 %1");
    t.verdictName = [](Station::Verdict v) { return StationWords::verdictTitle(v); };
    t.stepName = [](const QString& step) { return StationWords::stepTitle(step); };
    t.stepMessage = [](const Station::StepRecord& step) { return StationWords::words(step); };
    return t;
}

// Returns 0 when no row is current, which openCertificate() takes as nothing selected; a run's id
// must therefore not be 0.
qint64 RecordsTab::selectedRun() const
{
    const int row = m_table->currentRow();
    if (row < 0 || !m_table->item(row, 0))
        return 0;
    return m_table->item(row, 0)->data(Qt::UserRole).toLongLong();
}

// Looks only through the rows loaded so far. An id that is not among them leaves the selection as
// it was.
void RecordsTab::selectRun(qint64 id)
{
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, 0)->data(Qt::UserRole).toLongLong() == id)
            m_table->selectRow(row);
}

QString RecordsTab::openCertificate()
{
    const qint64 id = selectedRun();
    if (id == 0) {
        setStatus(tr("请先选择一条记录"));
        return QString();
    }
    QString error;
    RecordStore* store = m_source ? m_source(&error) : nullptr;
    // When the store did not open, error already holds the reason and the path stays empty, so one
    // branch reports both kinds of failure.
    const QString path = store ? writeCertificate(store, id, &error) : QString();
    if (path.isEmpty()) {
        setStatus(tr("证书无法写入: %1").arg(error));
        return QString();
    }
    setStatus(tr("证书: %1").arg(QDir::toNativeSeparators(path)));
    // The path is returned even if no viewer starts, because the file exists by then;
    // offerFolder() replaces the status text set just before.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        offerFolder(path);
    return path;
}

void RecordsTab::offerFolder(const QString& path)
{
    // No program opens PDF files here: the certificate is written all the same, and its folder
    // can still be shown (or the path copied from the status line).
    setStatus(tr("证书已写入, 但没有可打开 PDF 的程序: %1").arg(QDir::toNativeSeparators(path)));
    auto* box = new QMessageBox(QMessageBox::Information, tr("打开证书"),
        tr("没有可打开 PDF 文件的程序。证书已写入:\n%1").arg(QDir::toNativeSeparators(path)),
        QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("boxNoViewer"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* folder = box->addButton(tr("打开所在文件夹"), QMessageBox::ActionRole);
    folder->setObjectName(QStringLiteral("cmdOpenFolder"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QString dir = QFileInfo(path).absolutePath();
    // The folder's path is captured by value, since the button is clicked long after this method
    // has returned. open() below does not wait for the answer, and the box deletes itself when
    // closed.
    connect(folder, &QPushButton::clicked, this, [this, dir]() {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir)))
            setStatus(tr("文件夹无法打开: %1").arg(QDir::toNativeSeparators(dir)));
    });
    box->open();
}

void RecordsTab::askExport(const QString& format)
{
    const bool csv = format == QLatin1String("csv");
    auto* d = new QFileDialog(this, csv ? tr("导出 CSV") : tr("导出 JSON"), QString(),
        csv ? tr("CSV 文件 (*.csv)") : tr("JSON 文件 (*.json)"));
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setDefaultSuffix(format);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // The format is copied into the handler because the caller's string may be gone by the time a
    // file is picked. Cancelling the dialog raises no fileSelected, so nothing is written.
    connect(d, &QFileDialog::fileSelected, this,
        [this, format](const QString& f) { exportTo(f, format); });
    d->open();
}

bool RecordsTab::exportTo(const QString& path, const QString& format)
{
    QString error;
    RecordStore* store = m_source ? m_source(&error) : nullptr;
    if (!store) {
        setStatus(tr("记录库无法使用: %1").arg(error));
        return false;
    }
    // With their steps and measurements: the CSV has a row per measurement.
    const auto as = format == QLatin1String("csv") ? RecordStore::ExportFormat::Csv
                                                   : RecordStore::ExportFormat::Json;
    // QSaveFile writes to a temporary file and puts it in place of the target only at commit(). An
    // export that fails on the way leaves an existing file of that name as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        setStatus(tr("无法写入 %1: %2").arg(path, f.errorString()));
        return false;
    }
    // Written as it is read, a page at a time: memory stays flat however many runs it holds.
    int count = 0;
    if (!store->exportTo(&f, filter(), as, &count, &error)) {
        f.cancelWriting();
        // An empty error means that the store had nothing to report, so the message is taken from
        // the file instead.
        if (error.isEmpty())
            setStatus(tr("无法写入 %1: %2").arg(path, f.errorString()));
        else
            setStatus(tr("记录库无法使用: %1").arg(error));
        return false;
    }
    if (!f.commit()) {
        setStatus(tr("无法写入 %1: %2").arg(path, f.errorString()));
        return false;
    }
    // The path is filled in last, so a "%1" or "%2" in a file name is not replaced by a later
    // arg().
    setStatus(tr("已导出 %1 条记录到 %2").arg(count).arg(QDir::toNativeSeparators(path)));
    return true;
}
