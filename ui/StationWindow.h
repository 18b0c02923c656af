#pragma once

#include "station/Recipe.h"
#include "station/RunRecord.h"
#include "station/UnitRun.h"

#include "NestPanel.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QGridLayout;
class RecordStore;
class PgConnectProbe;
class RecordsTab;

namespace Station {
class StationCore;
struct Refusal;
}

// The production station's window: a recipe, an operator, a record store, and one panel per
// nest, its units run by the station library's StationCore. The window only shows what the
// core reports and hands it what the operator gives (serials, a stop, a restore).
class StationWindow : public QWidget {
    Q_OBJECT
public:
    // A recipe's summary in the window's language.
    static QString recipeSummary(const Station::Recipe& recipe);
    // comDevice: the device that a COM number names for the main window (its port map), empty
    // when none.
    using ComDevice = std::function<QString(int number)>;
    explicit StationWindow(ComDevice comDevice, QWidget* parent = nullptr);
    ~StationWindow() override;

    // Loads and checks a recipe; shows its name, SHA-256 and summary, or why it is refused.
    bool loadRecipe(const QString& path);
    const std::optional<Station::Recipe>& recipe() const { return m_recipe; }
    void setOperator(const QString& name);
    // The station's name in the records and for the counters (setting Station/Name); empty: the
    // host name.
    void setStationName(const QString& name);
    static constexpr int MaxStationName = 64;
    // A file (SQLite) or postgresql://...; empty for the default file.
    void setRecordsLocation(const QString& where);
    QString recordsLocation() const;

    bool start();
    // Every running unit ends ABORTED after its exchange on the wire; each nest ends once its
    // unit has been taken away (so that an aborted unit can still be restored).
    void stop();
    bool isRunning() const { return m_core != nullptr; }

    // A line from the serial field (a barcode scanner types one and presses Enter).
    void enterSerial(const QString& text);

    NestPanel* panel(int nest) const;
    QString statusText() const;
    // Which nest takes the next scan, as the prompt beside the serial field says it; 0: the
    // next unit to arrive (or none is wanted).
    int nextScanNest() const;
    QString nextScanText() const;
    // While stopping, what the stop waits for; empty otherwise.
    QString stoppingText() const;
    // The record store opened (at the start, or for the records tab); may be null.
    RecordStore* store() const { return m_store.get(); }
    // Opens the store at the records location unless it is open there already.
    RecordStore* openStore(QString* error);
    QString stationName() const { return m_stationName; }
    RecordsTab* recordsTab() const { return m_recordsTab; }

    struct Counts {
        int units = 0, pass = 0, fail = 0;
        std::optional<double> firstPassYield; // percent; none before a first attempt ended
    };
    // Today's runs of this station, from the store.
    Counts counts() const { return m_counts; }

Q_SIGNALS:
    // The window is closed and no nest runs any more: its line can be given back.
    void lineFree();
    void runFinished(const Station::RunRecord& record);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void pickRecipe();
    void buildPanels();
    void onEvent(const Station::StationEvent& e);
    void onRunFinished(const Station::RunRecord& record);
    void onNestEnded(int nest);
    void onStationEnded();
    // Marks the nest that takes the next scan, and says which nests a stop waits for.
    void showTurns();
    bool typedSerials() const;
    // While stopping: which nests still wait for their unit to be taken out, which for their
    // exchange on the wire to end, and how many have stopped.
    void sayStopping();
    void restore(int nest);
    // Writes the run's certificate as the store sealed it; the status line says where.
    void certify(qint64 id, int nest);
    void askMislabel(int nest, const QString& message);
    void refreshCounts();
    void updateControls();
    void setStatus(const QString& text);
    bool resolve(const QString& endpoint, QString* target, QString* error) const;
    // The nest's unit run now, null between units or when the station is not running.
    Station::UnitRun* currentRun(int nest) const;

    ComDevice m_comDevice;
    std::optional<Station::Recipe> m_recipe;
    QString m_recipePath;
    std::unique_ptr<RecordStore> m_store;
    QString m_storeWhere; // where m_store was opened
    QString effectiveStationName() const;
    QString refusalText(const Station::Refusal& refusal) const;
    void askRetest(int nest, const QString& message);
    QString m_stationName;
    QLineEdit* m_stationEdit = nullptr;
    PgConnectProbe* m_probe = nullptr; // a PostgreSQL server being reached before start
    QString m_reachable; // the server just found reachable, for the start that follows
    std::unique_ptr<Station::StationCore> m_core; // while the station runs
    QList<NestPanel*> m_panels;
    QSet<int> m_stoppedNests; // nests ended since the start
    QSet<int> m_unitAtWork; // nests whose unit arrived and whose run has not ended
    QSet<int> m_unitDone; // nests whose unit's run ended, until the unit is taken out
    bool m_closing = false;
    // Serials of this batch: the ones queued, in a run, or that passed are not taken again.
    enum class SerialUse { Queued, Running, Passed, NotPassed };
    QHash<QString, SerialUse> m_batchSerials;
    QHash<int, QString> m_givenSerial; // the serial each nest's run was given, until it ends
    Counts m_counts;

    QTabWidget* m_tabs;
    QLabel* m_recipeName;
    QLabel* m_recipeHash;
    QLabel* m_recipeSummary;
    QPushButton* m_pickRecipe;
    QLineEdit* m_operator;
    QLineEdit* m_recordsEdit;
    QLineEdit* m_serial;
    QLabel* m_nextScan;
    QPushButton* m_start;
    QPushButton* m_stop;
    QLabel* m_countsLabel;
    QLabel* m_status;
    QLabel* m_stopWords;
    QWidget* m_panelArea;
    QGridLayout* m_panelGrid;
    RecordsTab* m_recordsTab = nullptr;
};
