#include "MonitorPane.h"

#include "ProtocolWords.h"

#include "protocol/FrameExplainer.h"
#include "serial/ProgramSettings.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QString ExplainKey = QStringLiteral("Config/ExplainFrames");
// Marks the notice line; gone with the line when the pane's text is replaced (CLR).
constexpr int NoticeState = 0x7A6B;

} // namespace

MonitorPane::MonitorPane(QPlainTextEdit* pane, Hooks hooks)
    : QObject(pane)
    , m_pane(pane)
    , m_hooks(std::move(hooks))
{
    m_save = new QAction(tr("保存记录…"), this);
    m_save->setObjectName(QStringLiteral("actSaveLog"));
    connect(m_save, &QAction::triggered, this, &MonitorPane::chooseFile);

    m_explain = new QAction(tr("显示说明"), this);
    m_explain->setObjectName(QStringLiteral("actExplainFrames"));
    m_explain->setCheckable(true);
    m_explain->setChecked(ProgramSettings::open()->value(ExplainKey, false).toBool());
    connect(m_explain, &QAction::toggled, this, &MonitorPane::explainToggled);

    m_health = new QAction(tr("线路统计"), this);
    m_health->setObjectName(QStringLiteral("actLineHealth"));
    connect(m_health, &QAction::triggered, this, [this] {
        const QString s = m_hooks.summary();
        m_hooks.log(s.isEmpty() ? tr("线路统计: 尚未发送") : s);
    });

    m_pane->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pane, &QWidget::customContextMenuRequested, this, &MonitorPane::showMenu);
}

bool MonitorPane::explaining() const { return m_explain->isChecked(); }

void MonitorPane::explainToggled(bool on) { ProgramSettings::open()->setValue(ExplainKey, on); }

QMenu* MonitorPane::createMenu(QWidget* parent) const
{
    QMenu* menu = m_pane->createStandardContextMenu();
    menu->setParent(parent, menu->windowFlags());
    menu->addSeparator();
    menu->addAction(m_save);
    menu->addAction(m_explain);
    menu->addAction(m_health);
    return menu;
}

void MonitorPane::showMenu(const QPoint& pos)
{
    // popup() rather than exec(): the window goes on handling the line while the menu is open.
    QMenu* menu = createMenu(m_pane);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_pane->viewport()->mapToGlobal(pos));
}

void MonitorPane::chooseFile()
{
    auto* dialog = new QFileDialog(
        m_pane->window(), tr("保存记录"), QString(), tr("文本文件 (*.txt);;所有文件 (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(
        dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { saveLog(path); });
    dialog->open();
}

QString MonitorPane::savedText() const
{
    QString text = m_hooks.text();
    const QString summary = m_hooks.summary();
    if (summary.isEmpty())
        return text;
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n")))
        text += QStringLiteral("\r\n");
    return text + QStringLiteral("----\r\n") + summary + QStringLiteral("\r\n");
}

bool MonitorPane::saveLog(const QString& path)
{
    const QByteArray bytes = savedText().toUtf8();
    const QFileInfo info(path);
    QString why;
    // QSaveFile would replace a read-only file by renaming over it: refused as the user set it.
    if (info.isDir())
        why = tr("这是一个文件夹");
    else if (info.exists() && !info.isWritable())
        why = tr("文件只读");
    if (why.isEmpty()) {
        // Written beside the file and renamed over it at the end, so that a failure half-way
        // leaves the old file whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            why = file.errorString();
    }
    if (why.isEmpty())
        return true;
    m_hooks.message(tr("无法保存记录 %1\r\n%2").arg(QDir::toNativeSeparators(path), why));
    return false;
}

void MonitorPane::replyApplied(int pendingCode, const QByteArray& reply)
{
    if (!explaining())
        return;
    const QString line = ProtocolWords::explanationLine(
        FrameExplainer::explain(pendingCode, m_lastRequest, reply));
    if (!line.isEmpty())
        m_hooks.log(line);
}

QString MonitorPane::noticeText(int dropped) const
{
    return tr("(较早的 %1 行记录已删除)").arg(dropped);
}

void MonitorPane::setLineLimit(int lines)
{
    m_lineLimit = qMax(2, lines);
    entryAdded();
}

int MonitorPane::droppedLines() const
{
    return m_pane->document()->firstBlock().userState() == NoticeState ? m_dropped : 0;
}

void MonitorPane::entryAdded()
{
    QTextDocument* doc = m_pane->document();
    // In batches, so that the pane's text is not shifted at every entry.
    const int slack = qMax(1, m_lineLimit / 10);
    if (doc->blockCount() <= m_lineLimit + slack)
        return;
    const bool notice = doc->firstBlock().userState() == NoticeState;
    if (!notice)
        m_dropped = 0;
    const int lines = doc->blockCount() - (notice ? 1 : 0);
    const int drop = lines - (m_lineLimit - 1);
    // The pane's own cursor (where the user may have selected something) is left alone.
    QTextCursor c(doc);
    c.beginEditBlock();
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop + (notice ? 1 : 0));
    c.removeSelectedText();
    m_dropped += drop;
    c.insertText(noticeText(m_dropped));
    c.insertBlock();
    c.endEditBlock();
    doc->firstBlock().setUserState(NoticeState);
    // Every entry the window appended is an undo step, and while there is an undo history the
    // document keeps all text ever inserted. Switching it off and on again drops the history and
    // compacts the text to what is shown; the user's own undo works on from here.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->setUndoRedoEnabled(undo);
}
