#pragma once

#include "station/RunRecord.h"
#include "station/UnitRun.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

// One nest of the station on screen: what its unit is doing now, in large; the steps with their
// ticks; what was measured against which limits. A verdict stays until the next unit arrives.
class NestPanel : public QFrame {
    Q_OBJECT
public:
    NestPanel(int nest, const QString& endpoint, QWidget* parent = nullptr);

    int nest() const { return m_nest; }
    QString stateText() const;
    // The verdict shown, nullopt while none is.
    std::optional<Station::Verdict> verdict() const { return m_verdict; }
    // Each step as "name=VERDICT" in the order they ran (RUNNING for the one going on).
    QStringList stepStates() const;
    QTableWidget* measurements() const { return m_measurements; }
    QPushButton* restoreButton() const { return m_restore; }

    void waiting();
    void arrived();
    void stepStarted(const QString& step);
    void stepEnded(const QString& step, Station::Verdict v, const Station::Message& message);
    void measured(const Station::Measurement& m);
    void serialWanted();
    void finished(const Station::RunRecord& record);
    void note(const QString& text);
    void offerRestore(bool on);
    // Its place in the line for a typed serial: 1 takes the next scan (the panel framed, the
    // prompt large), later ones wait their turn, 0 is not in the line; kept: a serial scanned for
    // its unit before the run asked.
    void setScanTurn(int place, const QString& kept);
    int scanTurn() const { return m_turnPlace; }
    QString turnText() const;
    // Sixteen nests on one screen: the current step in the state line instead of the list.
    void setCompact(bool compact);

Q_SIGNALS:
    void restoreClicked(int nest);

private:
    void setState(const QString& text, const QString& colour);
    int stepRow(const QString& step);

    int m_nest;
    QLabel* m_turn;
    int m_turnPlace = 0;
    bool m_asking = false; // the run waits for a serial
    QLabel* m_state;
    QLabel* m_detail;
    QListWidget* m_steps;
    QTableWidget* m_measurements;
    QPushButton* m_restore;
    std::optional<Station::Verdict> m_verdict;
    QStringList m_stepNames;
    QList<Station::Verdict> m_stepVerdicts;
    QHash<QString, QString> m_stepWords; // the last words of each step, as shown
};
