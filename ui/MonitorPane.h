#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QWidget;

// The monitor pane's own entries beside Qt's in its context menu: "保存记录…" writes the pane's
// text to a file the user picks (UTF-8, CR LF kept), and "显示说明" (off until switched on, then
// remembered in Config/ExplainFrames) adds after each reply the window applied a line saying
// what it was. Off, the pane gets nothing from here.
// The pane keeps its last lines only (a window left running for days on a faulty line would
// otherwise grow without end): older ones are dropped in batches, and the first line then says
// how many went. What is shown is what "保存记录…" saves, followed by the line's health to the
// module the window talks to: "线路统计" adds that summary to the pane as an entry, and the saved
// file always ends with it (a separate block after the pane's text), so that a saved record
// carries its counts even when the pane's older lines were dropped.
class MonitorPane : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<QString()> text; // the pane's text, line breaks as CR LF
        std::function<void(const QString&)> log; // a monitor entry
        std::function<void(const QString&)> message; // a message box
        std::function<QString()> summary; // the line's health in one line, empty before any
    };

    // Takes over pane's context menu; a child of pane.
    MonitorPane(QPlainTextEdit* pane, Hooks hooks);

    QAction* saveAction() const { return m_save; }
    QAction* explainAction() const { return m_explain; }
    QAction* healthAction() const { return m_health; }
    // What "保存记录…" writes: the pane's text, then the summary block.
    QString savedText() const;
    bool explaining() const;

    // The pane's menu: Qt's entries, then ours. The caller owns it.
    QMenu* createMenu(QWidget* parent) const;

    // Writes the pane's text to path, replacing what is there. When that cannot be done, the
    // file is left as it was, a message says why, and false is returned.
    bool saveLog(const QString& path);

    // The window sent a request: the channel a read is for is taken from it.
    void requestSent(const QByteArray& frame) { m_lastRequest = frame; }
    // The window applied a reply under pendingCode: explained, when explaining.
    void replyApplied(int pendingCode, const QByteArray& reply);

    // The window appended an entry: the oldest lines go once there are too many.
    void entryAdded();
    static constexpr int DefaultLineLimit = 5000;
    // Lines kept, the notice included (at least 2); trimming takes them down to this once they
    // pass it by a tenth.
    void setLineLimit(int lines);
    int lineLimit() const { return m_lineLimit; }
    // Lines dropped since the pane was last emptied (CLR).
    int droppedLines() const;

private:
    void showMenu(const QPoint& pos);
    // Asks for the file without waiting for the answer.
    void chooseFile();
    void explainToggled(bool on);
    QString noticeText(int dropped) const;

    QPlainTextEdit* m_pane;
    Hooks m_hooks;
    QAction* m_save = nullptr;
    QAction* m_explain = nullptr;
    QAction* m_health = nullptr;
    QByteArray m_lastRequest;
    int m_lineLimit = DefaultLineLimit;
    int m_dropped = 0; // counted by the notice line, valid while that line is first
};
