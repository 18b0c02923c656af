#pragma once

#include "device/ReadAllJob.h"
#include "monitor/LineHealth.h"
#include "protocol/ModuleConfig.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class CommLink;
class ConfigDiffDialog;
class CsvLog;
class ModbusClient;
class ModuleTableModel;
class ModuleViewHost;
class PollJob;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;
class TrendChart;
struct ModbusResult;

// All twelve channels and the module's own settings at a glance, on the line of the window that
// owns the port: read everything, edit and write cells, watch the temperatures as a trend and log
// them to a CSV file, save the configuration to a file and restore one. The view holds the line
// only while one of its jobs runs (lineHeldChanged); meanwhile the window must not send. Every
// action is refused with a word in the status line when the port is closed or a detection run
// has it.
class ModuleView : public QWidget {
    Q_OBJECT
public:
    // The host must outlive the view.
    explicit ModuleView(ModuleViewHost* host, QWidget* parent = nullptr);
    ~ModuleView() override;

    // The host's port was opened or closed, or a detection run began or ended.
    void updateState();

    bool holdsLine() const { return m_client != nullptr; }
    bool isPolling() const { return m_poll != nullptr; }
    bool isLogging() const;

    void readAll();
    void writeEdits();
    // Polls the temperatures every `seconds` (0.5 to 60).
    void setPollInterval(double seconds);
    void startPolling();
    void stopPolling();
    // Logs every reading while polling; false (and a word in the status line) when the file
    // cannot be made.
    bool startLog(const QString& path);
    void stopLog();
    // Reads the whole configuration and saves it as JSON, in the form zk73ctl dumps.
    void saveConfig(const QString& path);
    // Reads the module (its model code and whole configuration) and saves it as a recipe for the
    // production station, its configuration the template.
    void saveRecipe(const QString& path);
    // Reads the module's configuration and writes one JSON file for the customer: when and on
    // which line, the configuration (and what could not be read), the line's health, the
    // channels' statistics, the window's monitor text and the CSV log's lines when one was
    // written. Written even when reads fail: a failing line is what such a report shows.
    void saveServiceReport(const QString& path);
    // Reads a configuration file, reads the module and asks which differences to write.
    void loadConfig(const QString& path);

    ModuleTableModel* channelModel() const { return m_channels; }
    ModuleTableModel* moduleModel() const { return m_module; }
    TrendChart* chart() const { return m_chart; }
    QTableWidget* statsTable() const { return m_stats; }
    // The status line's whole text (the label shows it elided to one line).
    QString statusText() const;
    // The line's health to the module since the view first talked to it (this station).
    QString healthText() const { return healthText(health()); }
    // Those counts in one line of the window's words; empty before anything was sent.
    static QString healthText(const LineHealth::Counts& c);
    LineHealth::Counts health() const;
    // The failures of the last job one by one, when there were several (the details button).
    QStringList statusDetails() const;
    static constexpr QSize DefaultSize { 1180, 640 };
    QProgressBar* progressBar() const { return m_progress; }
    // The confirmation of a restore while it is shown; then the report of its read-back.
    ConfigDiffDialog* diffDialog() const;

Q_SIGNALS:
    void lineHeldChanged(bool held);
    // A job has ended (read, write, save, the read before a restore, the restore, polling).
    void jobFinished();

protected:
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildWindow();
    void setStatus(const QString& text, const QStringList& details = {});
    void showStatus();
    void showDetails();
    void remember();
    // Takes the line for a job: false with a word in the status line when it cannot. `then`
    // runs once the link is open.
    bool hold(const std::function<void()>& then);
    void release();
    void endJob(const QString& status, const QStringList& details = {});
    void onLost();
    std::optional<quint8> station();
    QString failureText(const ModbusResult& r) const;
    void startProgress(int steps);

    void readBlocks(const std::function<void(const ModuleConfig&, const QStringList&, bool)>& done);
    void readNextBlock();
    void onReading(const QDateTime& time, const ModbusResult& result);
    void applyConfig(const ModuleConfig& config, bool fromFile);
    void confirmRestore(const ModuleConfig& file, const ModuleConfig& module);

    ModuleViewHost* m_host;
    ModuleTableModel* m_channels;
    ModuleTableModel* m_module;
    TrendChart* m_chart = nullptr;
    QTableWidget* m_stats = nullptr;
    QTableView* m_moduleTable = nullptr;
    QTableView* m_channelTable = nullptr;
    QPushButton* m_readAll = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_pollButton = nullptr;
    QDoubleSpinBox* m_interval = nullptr;
    QPushButton* m_logButton = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_saveRecipe = nullptr;
    QPushButton* m_report = nullptr;
    QPushButton* m_load = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_healthLine = nullptr;
    LineHealth* m_health = nullptr; // the running client's, owned by it
    LineHealth::Counts m_healthBefore; // of the clients before it, at m_healthStation
    int m_healthStation = -1;
    void showHealth();
    QPushButton* m_details = nullptr;
    QString m_statusText;
    QStringList m_statusDetails;
    QSplitter* m_split = nullptr; // the tables above, the chart below
    QSplitter* m_tables = nullptr; // the channels beside their statistics
    int m_rowsHeight = 0; // the tables with all twelve rows
    CsvLog* m_log = nullptr;
    QString m_logError; // why the log stopped by itself
    QPointer<ConfigDiffDialog> m_dialog;

    CommLink* m_link = nullptr;
    ModbusClient* m_client = nullptr;
    QObject* m_job = nullptr; // the running job, a child of the client
    PollJob* m_poll = nullptr;
    quint8 m_station = 1;
    bool m_lost = false;
    bool m_pollWanted = false; // the line is held for polling

    // Read all, block by block: what came, what failed.
    QList<RegisterBlock> m_blocks;
    int m_block = 0;
    ModuleConfig m_read;
    QStringList m_failures;
    bool m_readLost = false;
    std::function<void(const ModuleConfig&, const QStringList&, bool)> m_readDone;
};
