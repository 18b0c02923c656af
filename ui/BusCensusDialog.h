#pragma once

#include "monitor/CensusReader.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "总线巡检…": a census of the bus on the window's port, which the window keeps closed meanwhile:
// the scan over the addresses at the rates asked, then each module that answered read for its
// model, firmware, identifier, own line and channel count; an address where two modules answer
// is marked. Export as JSON or CSV. Nothing is written to any module.
class BusCensusDialog : public QDialog {
    Q_OBJECT
public:
    BusCensusDialog(
        const QString& portName, const QString& device, int baud, QWidget* parent = nullptr);
    ~BusCensusDialog() override;

    void startCensus();
    bool isRunning() const { return m_job != nullptr; }
    const QList<CensusEntry>& entries() const { return m_entries; }

Q_SIGNALS:
    void censusFinished();

private:
    void showEntries();
    void exportTo(bool json);
    void stopCensus();

    QString m_portName;
    QString m_device;
    QLineEdit* m_rates;
    QLineEdit* m_addresses;
    QPushButton* m_start;
    QPushButton* m_exportJson;
    QPushButton* m_exportCsv;
    QLabel* m_progress;
    QTableWidget* m_table;
    std::unique_ptr<QObject> m_job;
    QList<CensusEntry> m_entries;
};
