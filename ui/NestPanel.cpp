/*
 * Shows the run of one nest as its events come in: arrived() wipes the last unit, stepStarted()
 * and stepEnded() mark the step list, measured() adds table rows and finished() puts up the
 * verdict. m_verdict decides what may still be written: while it holds a value, waiting() and
 * note() do nothing and setScanTurn() leaves the state line alone, until arrived() resets it. The
 * list's rows follow the fixed order of runSteps(), whereas m_stepNames and m_stepVerdicts are
 * parallel lists that grow together in the order the steps really ran.
 */
#include "NestPanel.h"
#include "StationWords.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Station;

namespace {

// The steps of a unit's run in their order, as the station library names them.
const QStringList& runSteps()
{
    // A step's position here is also its row in the list, so "serial" is row 2. "wait" has to stay
    // first, since arrived() ticks row 0 for it.
    static const QStringList steps { QStringLiteral("wait"), QStringLiteral("identify"),
        QStringLiteral("serial"), QStringLiteral("backup"), QStringLiteral("apply"),
        QStringLiteral("verify"), QStringLiteral("readings"), QStringLiteral("trim"),
        QStringLiteral("line"), QStringLiteral("verdict") };
    return steps;
}

// Green stands for passed, red for failed, blue for something going on, grey for waiting.
const QString Green = QStringLiteral("#1a7f37");
const QString Red = QStringLiteral("#c62828");
const QString Blue = QStringLiteral("#1565c0");
const QString Grey = QStringLiteral("#555555");

// A limit that is not set gives an empty cell rather than 0.0; 12.34 is shown as "12.3".
QString number(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'f', 1) : QString();
}

} // namespace

// --- one nest --------------------------------------------------------------------------------

NestPanel::NestPanel(int nest, const QString& endpoint, QWidget* parent)
    : QFrame(parent)
    , m_nest(nest)
{
    // The name carries the nest number so that the style sheet in setScanTurn() can address this
    // one panel and not the widgets inside it.
    setObjectName(QStringLiteral("nestPanel%1").arg(nest));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(tr("工位 %1: %2").arg(nest).arg(endpoint), this);
    title->setObjectName(QStringLiteral("lblNestTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_turn = new QLabel(this);
    m_turn->setObjectName(QStringLiteral("lblTurn"));
    m_turn->hide();
    titleRow->addWidget(m_turn);
    layout->addLayout(titleRow);

    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("lblState"));
    QFont big = m_state->font();
    big.setPointSizeF(18);
    big.setBold(true);
    m_state->setFont(big);
    m_state->setAlignment(Qt::AlignCenter);
    m_state->setMinimumHeight(40);
    m_state->setAutoFillBackground(true);
    layout->addWidget(m_state);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("lblDetail"));
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);

    auto* body = new QHBoxLayout;
    m_steps = new QListWidget(this);
    m_steps->setObjectName(QStringLiteral("lstSteps"));
    // Every step in sight: the list is as tall as its rows.
    m_steps->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_steps->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_steps->setSpacing(0);
    body->addWidget(m_steps);
    m_measurements = new QTableWidget(0, 6, this);
    m_measurements->setObjectName(QStringLiteral("tblMeasurements"));
    m_measurements->setHorizontalHeaderLabels(
        { tr("通道"), tr("项目"), tr("测量值"), tr("下限"), tr("上限"), tr("结果") });
    m_measurements->verticalHeader()->hide();
    m_measurements->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column in sight: the item's column takes what the others leave.
    m_measurements->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Comes after the call that sets every column to ResizeToContents, which would otherwise undo
    // the stretch of column 1.
    m_measurements->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_measurements->horizontalHeader()->setMinimumSectionSize(24);
    m_measurements->verticalHeader()->setDefaultSectionSize(
        m_measurements->fontMetrics().height() + 4);
    m_measurements->setWordWrap(false);
    body->addWidget(m_measurements, 1);
    layout->addLayout(body, 1);

    m_restore = new QPushButton(tr("恢复原配置"), this);
    m_restore->setObjectName(QStringLiteral("cmdRestore"));
    m_restore->setToolTip(tr("把模块到达时的配置写回模块"));
    m_restore->hide();
    // The panel restores nothing itself; it passes its nest number on, so one receiver can serve
    // several panels.
    connect(m_restore, &QPushButton::clicked, this, [this]() { Q_EMIT restoreClicked(m_nest); });
    layout->addWidget(m_restore);

    for (const QString& step : runSteps()) {
        m_stepNames << step;
        m_stepVerdicts << Verdict::Skipped;
        m_steps->addItem(QStringLiteral("○ ") + StationWords::stepTitle(step));
    }
    // The rows must already be in the list here: the height is that of row 0 times the row count,
    // plus the frame at top and bottom. With the scroll bars off, a lower list would hide its last
    // steps.
    m_steps->setMinimumHeight(
        m_steps->sizeHintForRow(0) * m_steps->count() + 2 * m_steps->frameWidth());
    m_stepNames.clear(); // nothing ran yet: the list only shows what will
    m_stepVerdicts.clear();
    setState(tr("等待模块"), Grey);
}

QString NestPanel::stateText() const { return m_state->text(); }

// Relies on the two lists having the same length: whoever appends a name must append its verdict
// too. A step that ran twice appears twice.
QStringList NestPanel::stepStates() const
{
    QStringList out;
    for (int i = 0; i < m_stepNames.size(); ++i)
        out << m_stepNames[i] + QLatin1Char('=') + verdictName(m_stepVerdicts[i]);
    return out;
}

// The style sheet is replaced as a whole on each call, so no colour of an earlier state remains.
void NestPanel::setState(const QString& text, const QString& colour)
{
    m_state->setText(text);
    m_state->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 4px; }").arg(colour));
}

void NestPanel::waiting()
{
    // A verdict stays on screen until the next unit arrives.
    if (m_verdict)
        return;
    setState(tr("等待模块"), Grey);
    m_detail->clear();
}

// Brings the panel back to the start of a run, whatever the last one left behind. Resetting
// m_verdict is what lets the state line and the detail line be written again.
void NestPanel::arrived()
{
    m_asking = false;
    m_verdict.reset();
    m_stepNames.clear();
    m_stepVerdicts.clear();
    m_stepWords.clear();
    m_measurements->setRowCount(0);
    m_detail->clear();
    offerRestore(false);
    for (int i = 0; i < m_steps->count(); ++i) {
        // Rows past the usual steps get an empty step name here, which does no harm because they
        // are deleted right after this loop.
        m_steps->item(i)->setText(
            QStringLiteral("○ ") + StationWords::stepTitle(runSteps().value(i)));
        m_steps->item(i)->setForeground(palette().color(QPalette::Text));
        m_steps->item(i)->setToolTip(QString());
    }
    // Drops the rows stepRow() added for the last unit. takeItem() hands the item over to the
    // caller, hence the delete.
    while (m_steps->count() > runSteps().size())
        delete m_steps->takeItem(m_steps->count() - 1);
    setState(tr("进行中"), Blue);
    // The wait ends as the unit answers: the run records it as its first step.
    m_stepNames << QStringLiteral("wait");
    m_stepVerdicts << Verdict::Pass;
    // Ticked by hand, as the names and verdicts were just above; stepStates() and the list must
    // tell the same.
    m_steps->item(0)->setText(
        QStringLiteral("✔ ") + StationWords::stepTitle(QStringLiteral("wait")));
    m_steps->item(0)->setForeground(QColor(Green));
}

// Gives the row of a step and adds one when there is none yet, so the result is always a valid
// row. With ten usual steps in rows 0 to 9, the first other step gets row 10, and asking for it
// again finds row 10 by the name kept in UserRole.
int NestPanel::stepRow(const QString& step)
{
    int row = int(runSteps().indexOf(step));
    if (row < 0) {
        // A step outside the usual line (a restore, the record): after the others.
        for (int i = int(runSteps().size()); i < m_steps->count(); ++i)
            if (m_steps->item(i)->data(Qt::UserRole).toString() == step)
                return i;
        auto* item = new QListWidgetItem(StationWords::stepTitle(step));
        item->setData(Qt::UserRole, step);
        m_steps->addItem(item);
        row = m_steps->count() - 1;
    }
    return row;
}

void NestPanel::stepStarted(const QString& step)
{
    // A step that starts while a verdict is still shown belongs to the next unit, so the panel is
    // cleared first. A restore is the exception: it works on the unit just judged, and its verdict
    // and measurements must stay.
    if (m_verdict && step != QLatin1String("restore"))
        arrived();
    m_asking = false;
    m_stepNames << step;
    m_stepVerdicts << Verdict::Running;
    m_steps->item(stepRow(step))->setText(QStringLiteral("▶ ") + StationWords::stepTitle(step));
    // A restore reports in the detail line only, leaving the verdict in the state line untouched.
    if (step == QLatin1String("restore")) {
        m_detail->setText(tr("正在恢复原配置…"));
        return;
    }
    if (!m_verdict)
        setState(tr("进行中: %1").arg(StationWords::stepTitle(step)), Blue);
}

void NestPanel::stepEnded(const QString& step, Verdict v, const Message& said)
{
    const QString message = StationWords::words(said);
    // Kept for finished(), which looks up the words of the failed step here.
    m_stepWords.insert(step, message);
    // The last entry of that name is the one going on: after two restores, only the second gets
    // this verdict. A step that never started has no entry, and only its row is marked.
    const int i = int(m_stepNames.lastIndexOf(step));
    if (i >= 0)
        m_stepVerdicts[i] = v;
    // Whatever is neither passed nor skipped counts as failed, here and for the colour below.
    const QString mark = v == Verdict::Pass ? QStringLiteral("✔ ")
        : v == Verdict::Skipped             ? QStringLiteral("– ")
                                            : QStringLiteral("✘ ");
    QListWidgetItem* item = m_steps->item(stepRow(step));
    item->setText(mark + StationWords::stepTitle(step));
    item->setToolTip(message);
    item->setForeground(v == Verdict::Pass || v == Verdict::Skipped ? QColor(Green) : QColor(Red));
    if (step == QLatin1String("restore"))
        m_detail->setText(
            v == Verdict::Pass ? tr("已恢复原配置") : tr("恢复失败: %1").arg(message));
}

// Appends one row per call, without looking for an earlier row of the same item, so repeated
// measurements stay visible one below the other.
void NestPanel::measured(const Measurement& m)
{
    const int row = m_measurements->rowCount();
    m_measurements->insertRow(row);
    // No value means a broken sensor line, which is put in words instead of a number. Channel 0
    // leaves the channel cell empty.
    const QString value = m.value ? QString::number(*m.value, 'f', 1) + m.unit : tr("断线");
    const QStringList cells { m.channel ? QString::number(m.channel) : QString(),
        StationWords::measurementTitle(m.name), value, number(m.low), number(m.high),
        StationWords::verdictTitle(m.verdict) };
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        // Column 5 is the result; it alone is coloured.
        if (c == 5)
            item->setForeground(m.verdict == Verdict::Pass ? QColor(Green) : QColor(Red));
        m_measurements->setItem(row, c, item);
    }
    m_measurements->scrollToBottom();
}

void NestPanel::serialWanted()
{
    // Set before setScanTurn() is called, because that writes the scan prompt into the state line
    // only while m_asking is true.
    m_asking = true;
    setScanTurn(m_turnPlace, QString());
}

void NestPanel::setScanTurn(int place, const QString& kept)
{
    // Remembered so that serialWanted() can repeat the display for the same place.
    m_turnPlace = place;
    QString text;
    // A serial already scanned outranks the place: with place 1 and a kept serial the panel says
    // what was scanned and is neither enlarged nor framed.
    if (!kept.isEmpty())
        text = tr("已扫描 %1").arg(kept);
    else if (place == 1)
        text = tr("下一个扫描 → 工位 %1").arg(m_nest);
    else if (place > 1)
        text = tr("等待轮到本工位扫描 (第 %1 位)").arg(place);
    m_turn->setText(text);
    m_turn->setVisible(!text.isEmpty());
    // Starts from the panel's font and not from the label's, so repeated calls do not enlarge it
    // again and again: 10 points give 16 each time.
    QFont f = font();
    f.setBold(place == 1 && kept.isEmpty());
    if (place == 1 && kept.isEmpty())
        f.setPointSizeF(f.pointSizeF() * 1.6);
    m_turn->setFont(f);
    m_turn->setStyleSheet(place == 1 && kept.isEmpty()
            ? QStringLiteral("QLabel { color: %1; }").arg(Blue)
            : QStringLiteral("QLabel { color: %1; }").arg(Grey));
    // The nest that takes the next scan is framed; no other is.
    setStyleSheet(place == 1 && kept.isEmpty()
            ? QStringLiteral("#%1 { border: 3px solid %2; border-radius: 4px; }")
                  .arg(objectName(), Blue)
            : QString());
    // The state line is touched only while the run waits for a serial; otherwise it belongs to the
    // current step or the verdict.
    if (m_asking && !m_verdict) {
        if (place == 1 && kept.isEmpty())
            setState(tr("请扫描序列号"), Blue);
        else
            setState(tr("等待扫描"), Grey);
    }
}

// A hidden label gives an empty text, and so does a panel that is not on screen itself, since
// isVisible() looks at the parents too.
QString NestPanel::turnText() const { return m_turn->isVisible() ? m_turn->text() : QString(); }

// The list is only hidden and still kept up to date, so it is right when shown again. The larger
// sizes are those the constructor sets.
void NestPanel::setCompact(bool compact)
{
    m_steps->setVisible(!compact);
    QFont big = m_state->font();
    big.setPointSizeF(compact ? 13 : 18);
    m_state->setFont(big);
    m_state->setMinimumHeight(compact ? 26 : 40);
}

void NestPanel::finished(const RunRecord& record)
{
    // Ends the wait for a serial too, in case the run stopped while asking.
    m_asking = false;
    m_verdict = record.verdict;
    const QString title = StationWords::verdictTitle(record.verdict);
    setState(record.serial.isEmpty() ? title : record.serial + QStringLiteral("  ") + title,
        record.verdict == Verdict::Pass ? Green : Red);
    if (record.verdict == Verdict::Pass) {
        m_detail->setText(tr("记录 %1").arg(record.id));
        return;
    }
    // The reason as the run said it here, else as the record has it.
    QString reason = m_stepWords.value(record.failedStep);
    for (const StepRecord& s : record.steps)
        if (s.name == record.failedStep && reason.isEmpty())
            reason = StationWords::words(s);
    m_detail->setText(
        tr("失败步骤: %1; %2")
            .arg(record.failedStep.isEmpty() ? QStringLiteral("-")
                                             : StationWords::stepTitle(record.failedStep),
                reason));
}

void NestPanel::note(const QString& text)
{
    // After the verdict this line holds the record number or the reason of the failure, which a
    // late note must not overwrite.
    if (!m_verdict)
        m_detail->setText(text);
}

void NestPanel::offerRestore(bool on) { m_restore->setVisible(on); }
