/*
 * Runs a production batch from one window: the operator loads a recipe, start() checks it and
 * builds a StationCore, and the core's signals drive the nest panels, the serial bookkeeping, the
 * day's counts and the certificates. Stopping is only a request: stop() and closeEvent() return
 * while nests may still be busy, and onStationEnded() later drops the core. The record store is
 * opened through openStore() and shared by the batch, the records tab and the counts. The sets and
 * maps keyed by nest or serial belong to one batch and are emptied when the next one starts.
 */
#include "StationWindow.h"
#include "StationWords.h"

#include "RecordsTab.h"

#include "serial/Endpoint.h"
#include "station/NestRunner.h"
#include "station/PgConnectProbe.h"
#include "station/RecordStore.h"
#include "station/StartChecks.h"
#include "station/StationCore.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Station;

// --- the window ------------------------------------------------------------------------------

// What a recipe does, in the window's words (zk73ctl prints the recipe's own English summary).
QString StationWindow::recipeSummary(const Recipe& r)
{
    QStringList parts;
    parts << tr("工位数: %1").arg(r.nests.size());
    parts << (r.arrival == Recipe::Arrival::Find ? tr("扫描查找模块") : tr("模块为出厂通讯参数"));
    parts << tr("模板写入: %1").arg(r.templ.restoreWrites().size());
    // A step of 0 needs only the one address; otherwise both numbers are shown, so start 10 with
    // step 2 reads as "from 10, step 2".
    parts << (r.addressStep == 0
            ? tr("站地址 %1").arg(r.addressStart)
            : tr("站地址从 %1 起, 步长 %2").arg(r.addressStart).arg(r.addressStep));
    parts << tr("完成后通讯参数 %1 %2").arg(r.line().baud).arg(r.line().name());
    parts << tr("读数检查: %1").arg(r.checks.size());
    // The trims are named only when the recipe has some, whereas the count of checks is shown even
    // when it is 0.
    if (!r.trims.isEmpty())
        parts << tr("偏移校准: %1").arg(r.trims.size());
    return parts.join(tr(", "));
}

// Builds all widgets first and only then fills in the station name, the counts and the enabled
// states, because those three steps read the widgets made here. The object names are fixed
// identifiers and, unlike the captions, do not go through tr().
StationWindow::StationWindow(ComDevice comDevice, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_comDevice(std::move(comDevice))
{
    setObjectName(QStringLiteral("StationWindow"));
    setWindowTitle(tr("产线工位"));
    resize(1280, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    // The run's settings and the scanner's field belong to the nests' tab: the records tab
    // gets the window's whole height for its list and charts.
    auto* stationTab = new QWidget(this);
    auto* stationLayout = new QVBoxLayout(stationTab);
    stationLayout->setContentsMargins(4, 4, 4, 4);
    stationLayout->setSpacing(4);
    auto* header = new QHBoxLayout;
    auto* form = new QFormLayout;
    auto* who = new QFormLayout;
    auto* recipeRow = new QHBoxLayout;
    m_pickRecipe = new QPushButton(tr("选择配方…"), this);
    m_pickRecipe->setObjectName(QStringLiteral("cmdPickRecipe"));
    connect(m_pickRecipe, &QPushButton::clicked, this, &StationWindow::pickRecipe);
    m_recipeName = new QLabel(tr("(未选择)"), this);
    m_recipeName->setObjectName(QStringLiteral("lblRecipeName"));
    recipeRow->addWidget(m_pickRecipe);
    recipeRow->addWidget(m_recipeName, 1);
    form->addRow(tr("配方:"), recipeRow);
    m_recipeHash = new QLabel(this);
    m_recipeHash->setObjectName(QStringLiteral("lblRecipeHash"));
    m_recipeHash->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("SHA-256:"), m_recipeHash);
    m_recipeSummary = new QLabel(this);
    m_recipeSummary->setObjectName(QStringLiteral("lblRecipeSummary"));
    m_recipeSummary->setWordWrap(true);
    form->addRow(tr("内容:"), m_recipeSummary);
    m_operator = new QLineEdit(this);
    m_operator->setObjectName(QStringLiteral("txtOperator"));
    who->addRow(tr("操作员:"), m_operator);
    m_stationEdit = new QLineEdit(this);
    m_stationEdit->setObjectName(QStringLiteral("txtStation"));
    m_stationEdit->setMaxLength(MaxStationName);
    m_stationEdit->setPlaceholderText(QSysInfo::machineHostName());
    m_stationEdit->setToolTip(tr("记录中的工位名称; 空: 主机名"));
    // setText() does not emit editingFinished, so loading the remembered name does not write it
    // back.
    m_stationEdit->setText(QSettings().value(QStringLiteral("Station/Name")).toString());
    // The typed name is remembered at once, but during a batch m_stationName stays as it is: the
    // counts filter by it and must match the name the running batch records under.
    connect(m_stationEdit, &QLineEdit::editingFinished, this, [this]() {
        QSettings().setValue(QStringLiteral("Station/Name"), m_stationEdit->text().trimmed());
        if (!isRunning()) {
            m_stationName = effectiveStationName();
            refreshCounts();
        }
    });
    who->addRow(tr("工位名称:"), m_stationEdit);
    m_recordsEdit = new QLineEdit(this);
    m_recordsEdit->setObjectName(QStringLiteral("txtRecords"));
    m_recordsEdit->setPlaceholderText(RecordStore::defaultPath());
    m_recordsEdit->setToolTip(tr("SQLite 文件或 postgresql://用户@主机:端口/数据库; 空: 默认文件"));
    who->addRow(tr("记录位置:"), m_recordsEdit);
    header->addLayout(form, 3);
    header->addLayout(who, 2);
    stationLayout->addLayout(header);

    auto* runRow = new QHBoxLayout;
    runRow->addWidget(new QLabel(tr("序列号:"), this));
    m_serial = new QLineEdit(this);
    m_serial->setObjectName(QStringLiteral("txtSerial"));
    m_serial->setMaxLength(UnitRun::MaxSerialLength);
    m_serial->setPlaceholderText(tr("扫描条码或输入后按回车"));
    connect(m_serial, &QLineEdit::returnPressed, this, [this]() { enterSerial(m_serial->text()); });
    runRow->addWidget(m_serial, 1);
    m_nextScan = new QLabel(this);
    m_nextScan->setObjectName(QStringLiteral("lblNextScan"));
    QFont large = m_nextScan->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    m_nextScan->setFont(large);
    m_nextScan->setStyleSheet(QStringLiteral("QLabel { color: #1565c0; }"));
    runRow->addWidget(m_nextScan);
    m_start = new QPushButton(tr("开始"), this);
    m_start->setObjectName(QStringLiteral("cmdStart"));
    connect(m_start, &QPushButton::clicked, this, &StationWindow::start);
    m_stop = new QPushButton(tr("停止"), this);
    m_stop->setObjectName(QStringLiteral("cmdStop"));
    connect(m_stop, &QPushButton::clicked, this, &StationWindow::stop);
    runRow->addWidget(m_start);
    runRow->addWidget(m_stop);
    stationLayout->addLayout(runRow);

    m_tabs = new QTabWidget(this);
    auto* scroll = new QScrollArea(stationTab);
    scroll->setObjectName(QStringLiteral("scrollNests"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_panelArea = new QWidget(scroll);
    m_panelGrid = new QGridLayout(m_panelArea);
    m_panelGrid->setContentsMargins(0, 0, 0, 0);
    m_panelGrid->setSpacing(4);
    scroll->setWidget(m_panelArea);
    stationLayout->addWidget(scroll, 1);
    m_tabs->addTab(stationTab, tr("工位"));
    m_recordsTab = new RecordsTab([this](QString* error) { return openStore(error); }, m_tabs);
    m_tabs->addTab(m_recordsTab, tr("记录"));
    // Connected after both tabs are added, so building the window does not read the store. Each
    // later switch to the records tab reads it again, which brings in the runs finished since.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_tabs->widget(index) == m_recordsTab)
            m_recordsTab->refresh();
    });
    layout->addWidget(m_tabs, 1);
    m_countsLabel = new QLabel(this);
    m_countsLabel->setObjectName(QStringLiteral("lblCounts"));
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_countsLabel);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    bottomRow->addWidget(m_status, 1);
    m_stopWords = new QLabel(this);
    m_stopWords->setObjectName(QStringLiteral("lblStopping"));
    m_stopWords->setWordWrap(true);
    m_stopWords->setStyleSheet(QStringLiteral("QLabel { color: #c62828; font-weight: bold; }"));
    m_stopWords->hide();
    layout->addLayout(bottomRow);
    layout->addWidget(m_stopWords);

    // The name comes before the counts, which filter by it. No store is open yet at this point, so
    // the counts start at zero.
    m_stationName = effectiveStationName();
    refreshCounts();
    updateControls();
}

StationWindow::~StationWindow()
{
    // The core holds the runs, which write to the store: it goes first.
    m_core.reset();
}

QString StationWindow::statusText() const { return m_status->text(); }

void StationWindow::setStatus(const QString& text) { m_status->setText(text); }

// Finds a panel by its nest number, which starts at 1. Null for a number without a panel, which
// can happen once a recipe is dropped, so callers check the result.
NestPanel* StationWindow::panel(int nest) const
{
    for (NestPanel* p : m_panels)
        if (p->nest() == nest)
            return p;
    return nullptr;
}

// Null when no batch exists. Whoever keeps the run beyond the current call holds it in a QPointer,
// since the run can be gone by the time an answer comes.
UnitRun* StationWindow::currentRun(int nest) const
{
    return m_core ? m_core->current(nest) : nullptr;
}

// Nest numbers start at 1, so 0 is free to mean that no nest is next.
int StationWindow::nextScanNest() const { return m_core ? m_core->nextSerialNest() : 0; }

// The dialog is opened without blocking: the events of the window go on, and the choice arrives
// later in loadRecipe(), which checks again that no batch is running.
void StationWindow::pickRecipe()
{
    auto* d = new QFileDialog(this, tr("选择配方"), QString(), tr("配方 (*.json);;所有文件 (*)"));
    d->setFileMode(QFileDialog::ExistingFile);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& f) { loadRecipe(f); });
    d->open();
}

// A call during a batch is refused and changes nothing. A file that fails to load, however, also
// drops the recipe chosen before it, so that Start cannot run a recipe other than the one last
// asked for.
bool StationWindow::loadRecipe(const QString& path)
{
    if (isRunning())
        return false;
    QString error;
    auto recipe = Recipe::load(path, &error);
    if (!recipe) {
        m_recipe.reset();
        m_recipeName->setText(tr("(未选择)"));
        m_recipeHash->clear();
        m_recipeSummary->clear();
        setStatus(tr("配方无效: %1: %2").arg(QFileInfo(path).fileName(), error));
        buildPanels();
        updateControls();
        return false;
    }
    // m_recipe is set before buildPanels() and updateControls(), which both read it: one for the
    // nests, the other to enable Start.
    m_recipe = std::move(*recipe);
    m_recipePath = path;
    m_recipeName->setText(m_recipe->name);
    m_recipeHash->setText(m_recipe->sha256());
    m_recipeSummary->setText(recipeSummary(*m_recipe));
    setStatus(tr("配方已载入: %1").arg(QFileInfo(path).fileName()));
    buildPanels();
    updateControls();
    return true;
}

// Replaces all panels with one per nest of the recipe, or with none when there is no recipe. The
// panels are deleted at once, so this must not be called from a panel's own signal.
void StationWindow::buildPanels()
{
    // qDeleteAll() leaves the deleted pointers in the list; without the clear() after it, panel()
    // would walk over them.
    qDeleteAll(m_panels);
    m_panels.clear();
    if (!m_recipe)
        return;
    const int n = int(m_recipe->nests.size());
    // One nest takes the full width, two to four stand in 2 columns, more in 4. With 6 nests, the
    // last has i = 5 and lands in row 1, column 1, both counted from 0.
    const int columns = n <= 1 ? 1 : n <= 4 ? 2 : 4;
    for (int i = 0; i < n; ++i) {
        auto* p = new NestPanel(i + 1, m_recipe->nests[i], m_panelArea);
        // More than four nests share a screen in the compact form.
        p->setCompact(n > 4);
        connect(p, &NestPanel::restoreClicked, this, &StationWindow::restore);
        m_panelGrid->addWidget(p, i / columns, i % columns);
        m_panels << p;
    }
}

void StationWindow::setOperator(const QString& name) { m_operator->setText(name); }

// Does by hand what the edit field's own handler does, because setText() does not emit
// editingFinished.
void StationWindow::setStationName(const QString& name)
{
    m_stationEdit->setText(name);
    QSettings().setValue(QStringLiteral("Station/Name"), name.trimmed());
    if (!isRunning()) {
        m_stationName = effectiveStationName();
        refreshCounts();
    }
}

// A name of blanks only counts as empty and gives the host name, the same one the field shows as
// its placeholder.
QString StationWindow::effectiveStationName() const
{
    const QString typed = m_stationEdit->text().trimmed();
    return typed.isEmpty() ? QSysInfo::machineHostName() : typed;
}

void StationWindow::setRecordsLocation(const QString& where) { m_recordsEdit->setText(where); }

QString StationWindow::recordsLocation() const { return m_recordsEdit->text().trimmed(); }

// Returns the open store as long as the location is unchanged, and otherwise opens the new one.
// The window keeps ownership: a pointer handed out earlier is good only until a call with another
// location succeeds. On failure the former store and its location stay in place.
RecordStore* StationWindow::openStore(QString* error)
{
    const QString where = recordsLocation();
    if (m_store && where == m_storeWhere)
        return m_store.get();
    // The runs of a batch write to the open store, so it is not replaced under them. Asking for
    // the same location still works, as that case returned above.
    if (isRunning()) {
        *error = tr("工位运行中");
        return nullptr;
    }
    auto store = RecordStore::open(where, error);
    if (!store)
        return nullptr;
    m_store = std::move(store);
    m_storeWhere = where;
    return m_store.get();
}

// An empty target is the sign of failure. When the lookup gives no reason, the error says that
// there is no such port.
bool StationWindow::resolve(const QString& endpoint, QString* target, QString* error) const
{
    QString why;
    *target = NestRunner::linkTarget(endpoint, m_comDevice, &why);
    if (!target->isEmpty())
        return true;
    *error = why.isEmpty() ? tr("%1: 没有这个串口").arg(endpoint)
                           : QStringLiteral("%1: %2").arg(endpoint, why);
    return false;
}

// The switch has no default, so a compiler that checks enum switches can report a kind added
// without its text; at run time such a kind shows its bare detail.
QString StationWindow::refusalText(const Refusal& r) const
{
    switch (r.kind) {
    case Refusal::BadRecipe:
        return tr("配方无效: %1: %2").arg(QFileInfo(m_recipePath).fileName(), r.detail);
    case Refusal::RecipeChanged:
        return tr("配方文件已改变, 请重新选择");
    case Refusal::ReferenceExpired:
        return tr("参考仪表已过校准期, 不能开始: %1").arg(r.detail);
    case Refusal::BadStationName:
        return tr("工位名称无效");
    case Refusal::BadNest:
        return tr("配方的工位无法使用: %1").arg(r.detail);
    case Refusal::StoreUnusable:
        return tr("记录库无法使用: %1").arg(r.detail);
    }
    return r.detail;
}

// True only when the batch has started. False is not always a refusal: while a PostgreSQL server
// is being reached, the call returns false and the probe's handler calls start() again, which
// repeats the checks from the top.
bool StationWindow::start()
{
    if (isRunning())
        return false;
    if (!m_recipe) {
        setStatus(tr("请先选择配方"));
        return false;
    }
    if (m_operator->text().trimmed().isEmpty()) {
        setStatus(tr("请输入操作员"));
        m_operator->setFocus();
        return false;
    }
    // A PostgreSQL server is first reached without blocking: Qt's open would hold the window for
    // as long as the connect takes (10 s to a server that does not answer). Start goes on once
    // it answers.
    const QString where = recordsLocation();
    // The probe is skipped when this very location is already open or has just answered. The last
    // condition is what lets the second pass, called from the probe's handler, go on instead of
    // probing forever.
    if (PgConnectProbe::isPostgres(where) && !(m_store && where == m_storeWhere)
        && m_reachable != where) {
        // One probe at a time: a further call while it is connecting changes nothing.
        if (m_probe)
            return false;
        m_probe = new PgConnectProbe(where, this);
        // The location is captured by value. If the field changes while the probe is out, the
        // repeated start() compares the new text with the old answer, finds them different and
        // probes the new location.
        connect(m_probe, &PgConnectProbe::finished, this,
            [this, where](bool reachable, const QString& why) {
                // The probe is the sender of this signal, so it is deleted later rather than here.
                // m_probe must be null before start() is called again, or the guard above would
                // turn that call away.
                m_probe->deleteLater();
                m_probe = nullptr;
                if (!reachable) {
                    setStatus(tr("记录库无法使用: %1").arg(why));
                    updateControls();
                    return;
                }
                m_reachable = where;
                start();
            });
        setStatus(tr("正在连接记录库…"));
        updateControls();
        return false;
    }
    // An answer counts for one attempt only; a later start with the store still not open reaches
    // the server afresh.
    m_reachable.clear();
    // Every check before start, zk73ctl's own.
    StartChecks::Inputs in;
    in.recipePath = m_recipePath;
    // A recipe changed on disk since it was shown is not what the operator chose.
    in.expectedSha256 = m_recipe->sha256();
    in.station = m_stationEdit->text();
    // StartChecks expects the target itself, with an empty string for failure, so the bool form of
    // resolve() is adapted here.
    in.resolve = [this](const QString& endpoint, QString* why) {
        QString target;
        return resolve(endpoint, &target, why) ? target : QString();
    };
    in.store = [this](QString* why) { return openStore(why); };
    Refusal refusal;
    const auto plan = StartChecks::run(in, &refusal);
    // The panels and the serials of the previous batch are untouched up to here, so a refusal
    // leaves them on show.
    if (!plan) {
        setStatus(refusalText(refusal));
        return false;
    }
    m_stationName = plan->station;
    const QList<qint64> interrupted = plan->interrupted;

    // The rule against using a serial twice holds within one batch: after this, a serial that
    // passed in the previous batch can be entered again.
    m_batchSerials.clear();
    m_stoppedNests.clear();
    m_unitAtWork.clear();
    m_unitDone.clear();
    m_givenSerial.clear();
    StationCore::Options options;
    options.operatorName = m_operator->text().trimmed();
    options.toolVersion = QStringLiteral(ZK73_VERSION);
    // The operator, who has the unit in hand, says whether it is back for its retest.
    options.confirmRetest = true;
    // All connections are made before m_core->start() below, so no event of the first nests is
    // missed.
    m_core = std::make_unique<StationCore>(*plan, options);
    connect(m_core.get(), &StationCore::event, this, &StationWindow::onEvent);
    connect(m_core.get(), &StationCore::serialWanted, this, [this]() { m_serial->setFocus(); });
    // The serial passes from Queued to Running, and the nest remembers it so that it can be freed
    // if the run asks for another.
    connect(m_core.get(), &StationCore::serialGiven, this, [this](int nest, const QString& serial) {
        m_batchSerials[serial] = SerialUse::Running;
        m_givenSerial[nest] = serial;
    });
    connect(m_core.get(), &StationCore::serialOrderChanged, this, &StationWindow::showTurns);
    connect(m_core.get(), &StationCore::runFinished, this, &StationWindow::onRunFinished);
    connect(m_core.get(), &StationCore::nestEnded, this, &StationWindow::onNestEnded);
    connect(m_core.get(), &StationCore::ended, this, &StationWindow::onStationEnded);
    // One nest that cannot be connected stops the whole batch, not only itself.
    connect(m_core.get(), &StationCore::refused, this,
        [this](int nest, const QString& target, const QString& why) {
            stop();
            setStatus(tr("工位 %1 无法使用: %2 连接不上: %3").arg(nest).arg(target, why));
        });
    // The panels are reset before the core starts, so that its first events are not overwritten.
    for (NestPanel* p : m_panels) {
        p->offerRestore(false);
        p->waiting();
    }
    // Today's earlier runs count too.
    refreshCounts();
    setStatus(interrupted.isEmpty()
            ? tr("工位已开始")
            : tr("工位已开始; 上次未完成的记录已标为 INTERRUPTED: %1").arg([&] {
                  QStringList ids;
                  for (qint64 id : interrupted)
                      ids << QString::number(id);
                  return ids.join(QStringLiteral(", "));
              }()));
    updateControls();
    showTurns();
    m_core->start();
    // updateControls() has to come before this, since a disabled field takes no focus. The field
    // is enabled only for recipes whose serials are typed.
    m_serial->setFocus();
    return true;
}

// Only asks the core to stop its units. The core lives on until it reports its end, and a second
// call meanwhile does nothing.
void StationWindow::stop()
{
    if (!isRunning() || m_core->isStopping())
        return;
    m_core->stopUnits();
    showTurns();
    sayStopping();
    updateControls();
}

// Rebuilds the stopping line from the batch's sets, so it may be called at any time and hides the
// line when no stop is under way. With 4 nests, nest 1 stopped, nest 2 at work and nest 3 done, it
// waits for nest 3's removal and nest 2's exchange, and shows 1/4 stopped.
void StationWindow::sayStopping()
{
    if (!isRunning() || !m_core->isStopping() || m_closing) {
        m_stopWords->clear();
        m_stopWords->hide();
        return;
    }
    QStringList removal, wire;
    const QList<int> nests = m_core->nests();
    for (int nest : nests) {
        if (m_stoppedNests.contains(nest))
            continue;
        // A run that is done waits for its unit to be taken out; one still at work, for the
        // exchange on the wire to end. A nest without a unit ends at once.
        if (m_unitAtWork.contains(nest))
            wire << QString::number(nest);
        else if (m_unitDone.contains(nest))
            removal << QString::number(nest);
    }
    const QString list = tr("、");
    QStringList parts;
    // The number given to tr() lets a translation choose its plural form; the nests themselves are
    // filled in through %1.
    if (!removal.isEmpty())
        parts << tr("等待工位 %1 取出模块", nullptr, int(removal.size())).arg(removal.join(list));
    if (!wire.isEmpty())
        parts << tr("等待工位 %1 结束通讯", nullptr, int(wire.size())).arg(wire.join(list));
    // Apart from the status line: a restore or a certificate said meanwhile stays readable.
    m_stopWords->setText(tr("正在停止: %1 (已停止 %2/%3 个工位)")
                             .arg(parts.join(tr("; ")))
                             .arg(m_stoppedNests.size())
                             .arg(nests.size()));
    m_stopWords->show();
}

// Passes a core event on to the nest's panel and keeps the sets that sayStopping() reads. An event
// for a nest without a panel is dropped.
void StationWindow::onEvent(const StationEvent& e)
{
    NestPanel* p = panel(e.nest);
    if (!p)
        return;
    // Put off to the next turn of the event loop, so that the line is rebuilt after the switch
    // below has updated the sets.
    if (m_core && m_core->isStopping())
        QTimer::singleShot(0, this, &StationWindow::sayStopping);
    switch (e.kind) {
    case StationEvent::Waiting:
        p->waiting();
        break;
    case StationEvent::Arrived:
        // A nest is in at most one of the two sets: arrival puts it at work, onRunFinished() moves
        // it to done, and the unit's removal takes it out.
        m_unitAtWork.insert(e.nest);
        m_unitDone.remove(e.nest);
        p->arrived();
        break;
    case StationEvent::StepStarted:
        p->stepStarted(e.step);
        break;
    case StationEvent::StepEnded:
        p->stepEnded(e.step, e.verdict, e.said);
        break;
    case StationEvent::Measured:
        if (e.measurement)
            p->measured(*e.measurement);
        break;
    // take() finds nothing on a run's first request. If nest 2 was given A1 and asks again, A1 is
    // struck from the batch and can be scanned once more. The Running check spares a serial whose
    // state has moved on.
    case StationEvent::SerialNeeded:
        // Asked again: the run refused the serial it was given (a misread); it is free again.
        if (const QString given = m_givenSerial.take(e.nest);
            !given.isEmpty() && m_batchSerials.value(given) == SerialUse::Running)
            m_batchSerials.remove(given);
        p->serialWanted();
        // The core gives it the serial kept for it, or marks whose turn it is (serialOrderChanged).
        break;
    case StationEvent::Mislabel:
        askMislabel(e.nest, StationWords::words(e.said));
        break;
    case StationEvent::RetestQuestion:
        askRetest(e.nest, StationWords::words(e.said));
        break;
    case StationEvent::Gone:
        // With the unit out of the nest there is nothing left to restore, so the offer goes too.
        m_unitDone.remove(e.nest);
        p->offerRestore(false);
        break;
    case StationEvent::Verdict:
        // A plain message carries no words of its own for this purpose, so the verdict's title
        // stands in for it.
        p->note(e.said.code == Message::Plain ? StationWords::verdictTitle(e.verdict)
                                              : StationWords::words(e.said));
        break;
    case StationEvent::Note:
        if (!e.said.isEmpty())
            p->note(StationWords::words(e.said));
        break;
    }
}

// Takes a serial from the field or a scanner unless it is empty or already queued, running or
// passed in this batch. It is marked Queued before the core gets it: the core may hand it to a run
// within that call, and Running must then have the last word.
void StationWindow::enterSerial(const QString& text)
{
    const QString serial = text.trimmed();
    if (serial.isEmpty()) {
        setStatus(tr("序列号为空, 未采用"));
        return;
    }
    const auto used = m_batchSerials.constFind(serial);
    // A unit that did not pass may be tested again under its label; one in hand or passed not.
    if (used != m_batchSerials.constEnd() && used.value() != SerialUse::NotPassed) {
        setStatus(tr("序列号 %1 在本批次中已使用, 未采用").arg(serial));
        // The refused text is selected so that the next scan replaces it instead of being
        // appended.
        m_serial->selectAll();
        return;
    }
    if (!m_core)
        return;
    m_serial->clear();
    // Queued until the core gives it to a run (serialGiven), which may be at once.
    m_batchSerials[serial] = SerialUse::Queued;
    // A scanner's line goes to the nest marked for it, whether or not its run asks yet.
    const int nest = m_core->enterSerial(serial);
    // A result of 0 means that no nest takes the serial yet and it waits for a unit to arrive.
    setStatus(nest ? tr("序列号 %1 → 工位 %2").arg(serial).arg(nest)
                   : tr("序列号 %1 等待模块").arg(serial));
}

bool StationWindow::typedSerials() const
{
    return m_recipe && m_recipe->serialSource == Recipe::SerialSource::Typed;
}

QString StationWindow::nextScanText() const { return m_nextScan->text(); }

QString StationWindow::stoppingText() const
{
    // isHidden() looks at the label's own flag, so the text is also returned while the window
    // itself is not on screen.
    return m_stopWords->isHidden() ? QString() : m_stopWords->text();
}

// Shows each panel its place in the scan order or the serial kept for it. If the core lists nests
// 3, 1, 4 and nest 1 has a kept serial, nest 3 is first, nest 4 second, and nest 1 shows its
// serial with place 0. When no scan is expected, the same path clears every panel.
void StationWindow::showTurns()
{
    const bool scanning = isRunning() && !m_core->isStopping() && typedSerials();
    const QList<int> line = scanning ? m_core->waitingForSerial() : QList<int>();
    const int next = scanning ? m_core->nextSerialNest() : 0;
    for (NestPanel* p : m_panels) {
        const QString kept = scanning ? m_core->keptSerial(p->nest()) : QString();
        int place = 0;
        if (line.contains(p->nest()) && kept.isEmpty()) {
            // Its place among the units still without a serial.
            place = 1;
            for (int n : line) {
                if (n == p->nest())
                    break;
                if (m_core->keptSerial(n).isEmpty())
                    ++place;
            }
        }
        p->setScanTurn(place, scanning ? kept : QString());
    }
    m_nextScan->setText(!scanning ? QString()
            : next                ? tr("下一个扫描 → 工位 %1").arg(next)
                                  : tr("下一个扫描 → 下一个到达的模块"));
}

// Asks without blocking the window; the answer reaches the run later through confirmRetest().
// Closing the box in any way other than Yes counts as No, that is, as a new unit.
void StationWindow::askRetest(int nest, const QString& message)
{
    // The identifier is 16 bits: only the operator, with the unit in hand, knows it is the same.
    auto* box = new QMessageBox(QMessageBox::Question, tr("产线工位"),
        tr("工位 %1: %2\n\n是: 复测 (沿用该序列号); 否: 新模块 (新序列号)").arg(nest).arg(message),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Turns null if the run is destroyed while the question is open, and the answer is then
    // dropped.
    QPointer<UnitRun> run = currentRun(nest);
    connect(box, &QMessageBox::finished, this, [run, box]() {
        if (run)
            run->confirmRetest(box->result() == QMessageBox::Yes);
    });
    box->open();
}

void StationWindow::askMislabel(int nest, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Warning, tr("产线工位"),
        tr("工位 %1: 序列号与模块不符:\n%2\n\n仍按此序列号继续吗?").arg(nest).arg(message),
        QMessageBox::Yes | QMessageBox::No, this);
    // No is the default, so a stray Enter, such as the one that ends a scanner's line, does not
    // accept the mismatch.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The answer is for this run only, not for a later one on the nest.
    QPointer<UnitRun> run = currentRun(nest);
    connect(box, &QMessageBox::finished, this, [run, box]() {
        if (run)
            run->confirmMislabel(box->result() == QMessageBox::Yes);
    });
    box->open();
}

// Closes the books on one run: frees the nest, settles the serial, updates the panel, writes the
// certificate and recounts. The window's own runFinished goes out last, when all of that is done.
void StationWindow::onRunFinished(const RunRecord& record)
{
    // Removed so that the nest's next request for a serial is not mistaken for this run refusing
    // its own.
    m_givenSerial.remove(record.nest);
    m_unitAtWork.remove(record.nest);
    m_unitDone.insert(record.nest);
    // (A serial kept for this unit and not taken has gone to the next unit without one.)
    if (m_core && m_core->isStopping())
        QTimer::singleShot(0, this, &StationWindow::sayStopping);
    // A pass blocks the serial for the rest of the batch; any other verdict lets enterSerial()
    // take it again for a retest.
    if (!record.serial.isEmpty())
        m_batchSerials[record.serial]
            = record.verdict == Verdict::Pass ? SerialUse::Passed : SerialUse::NotPassed;
    if (NestPanel* p = panel(record.nest)) {
        p->finished(record);
        if (record.verdict == Verdict::Error || record.verdict == Verdict::Aborted) {
            // Once the run has settled into waiting for the unit's removal.
            const int nest = record.nest;
            QTimer::singleShot(0, this, [this, nest]() {
                // The run is looked up again because the nest may have moved on by then; without a
                // run that can restore, the offer is withdrawn.
                const UnitRun* run = currentRun(nest);
                if (NestPanel* p = panel(nest))
                    p->offerRestore(run && run->canRestore());
            });
        }
    }
    certify(record.id, record.nest);
    refreshCounts();
    Q_EMIT runFinished(record);
}

// Writes the certificate and says its path or the reason for failure in the status line. An id of
// 0 or a window without an open store leaves the status as it was.
void StationWindow::certify(qint64 id, int nest)
{
    if (id == 0 || !m_store)
        return;
    QString error;
    const QString path = RecordsTab::writeCertificate(m_store.get(), id, &error);
    setStatus(path.isEmpty()
            ? tr("工位 %1: 证书无法写入: %2").arg(nest).arg(error)
            : tr("工位 %1: 证书 %2").arg(nest).arg(QDir::toNativeSeparators(path)));
}

// The button's state is not relied on: the run is asked again whether it can restore, as it may
// have changed since the offer.
void StationWindow::restore(int nest)
{
    UnitRun* run = currentRun(nest);
    NestPanel* p = panel(nest);
    if (!run || !run->canRestore() || !p)
        return;
    // Withdrawn before the restore begins, so that a second click cannot start another.
    p->offerRestore(false);
    // Connected before restore() is called, so a result that comes at once is not lost, and for
    // one signal only, so that a repeated restore of the same run is not reported twice. The
    // record's id is copied now because the handler runs later.
    connect(
        run, &UnitRun::restored, this,
        [this, nest, id = run->record().id](bool ok) {
            // The certificate shows the restore too.
            certify(id, nest);
            // Comes after certify(), which writes to the same status line, so the outcome of the
            // restore is what stays on show.
            setStatus(
                ok ? tr("工位 %1: 已恢复原配置").arg(nest) : tr("工位 %1: 恢复失败").arg(nest));
            refreshCounts();
        },
        Qt::SingleShotConnection);
    run->restore();
}

void StationWindow::onNestEnded(int nest)
{
    if (NestPanel* p = panel(nest))
        p->offerRestore(false);
    // Entered before sayStopping(), which counts this set and skips the nests in it.
    m_stoppedNests.insert(nest);
    sayStopping();
}

void StationWindow::onStationEnded()
{
    // Not from inside the core's own signal.
    QTimer::singleShot(0, this, [this]() {
        // The core goes first: showTurns() and sayStopping() then find no batch and clear what
        // they had shown.
        m_core.reset();
        m_stoppedNests.clear();
        showTurns();
        sayStopping();
        setStatus(tr("工位已停止"));
        updateControls();
        // Announced only if the window was closed during the batch and has not been shown again
        // since. In the other case, closing it later gives the signal from closeEvent().
        if (m_closing)
            Q_EMIT lineFree();
    });
}

// Counts afresh from the store instead of adding up, so restarts and earlier batches of the day
// are included. Without a store, or when the read fails, the counts stay at zero.
void StationWindow::refreshCounts()
{
    m_counts = Counts {};
    QString error;
    if (m_store) {
        RecordStore::Filter f;
        // The day begins at local midnight, passed to the filter in UTC: at UTC+8 that is 16:00 of
        // the day before.
        f.since = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
        f.station = m_stationName;
        f.configurations = false;
        if (const auto runs = m_store->runs(f, false, &error)) {
            QSet<QString> units;
            int firsts = 0, firstPassed = 0;
            // Say A fails its first attempt and passes its second, and B passes its first: units
            // 2, passed 2, failed 1. Two first attempts with one pass give a first-pass yield of
            // 50.0%. Verdicts other than pass, fail and error add to neither count.
            for (const RunRecord& r : *runs) {
                if (!r.serial.isEmpty())
                    units.insert(r.serial);
                if (r.verdict == Verdict::Pass)
                    ++m_counts.pass;
                else if (r.verdict == Verdict::Fail || r.verdict == Verdict::Error)
                    ++m_counts.fail;
                // A first attempt counts once it ended with a unit's own verdict.
                // A run without a serial (another model, a refused label) is no unit's attempt.
                if (r.attempt == 1 && !r.serial.isEmpty()
                    && (r.verdict == Verdict::Pass || r.verdict == Verdict::Fail
                        || r.verdict == Verdict::Error)) {
                    ++firsts;
                    if (r.verdict == Verdict::Pass)
                        ++firstPassed;
                }
            }
            m_counts.units = int(units.size());
            // With no first attempt to divide by, the yield stays unset and the label shows a
            // dash.
            if (firsts > 0)
                m_counts.firstPassYield = 100.0 * firstPassed / firsts;
        }
    }
    m_countsLabel->setText(
        tr("今日: %1 台   合格 %2   不合格 %3   一次合格率 %4")
            .arg(m_counts.units)
            .arg(m_counts.pass)
            .arg(m_counts.fail)
            .arg(m_counts.firstPassYield
                    ? QString::number(*m_counts.firstPassYield, 'f', 1) + QLatin1Char('%')
                    : QStringLiteral("-")));
}

// Derives the enabled state of every control from the present state, so it has to be called after
// each change to the batch, the recipe or the probe.
void StationWindow::updateControls()
{
    const bool running = isRunning();
    m_pickRecipe->setEnabled(!running);
    m_operator->setEnabled(!running);
    m_stationEdit->setEnabled(!running);
    m_recordsEdit->setEnabled(!running);
    // Start is also off while a probe is out, since the probe's handler will start the batch
    // itself.
    m_start->setEnabled(!running && m_recipe.has_value() && !m_probe);
    m_stop->setEnabled(running && !m_core->isStopping());
    const bool typed = m_recipe && m_recipe->serialSource == Recipe::SerialSource::Typed;
    m_serial->setEnabled(running && typed);
}

void StationWindow::showEvent(QShowEvent* event)
{
    // Showing the window again withdraws the closing but not the stop: nests already asked to stop
    // still end, only without lineFree at the end.
    m_closing = false;
    QWidget::showEvent(event);
}

void StationWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Set before the core is stopped, so that a nest ending within that call finds it and
    // sayStopping() keeps the stopping line hidden.
    m_closing = true;
    if (!isRunning()) {
        // With nothing running the line is free at once; otherwise onStationEnded() gives this
        // signal.
        Q_EMIT lineFree();
        return;
    }
    // Closed while running: every nest stops (a unit on the wire ends ABORTED after its
    // exchange) and the line is free once all have ended.
    m_core->stop();
    // A question still open is moot: the run that asked has been stopped.
    for (QMessageBox* box : findChildren<QMessageBox*>())
        box->close();
    updateControls();
}
