#pragma once

#include "station/Certificate.h"
#include "station/RecordStore.h"
#include "station/RunRecord.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The station's records: the runs a filter picks (date, serial, verdict, station), a run's
// certificate, the export to CSV or JSON, and charts of PASS/FAIL per hour and failures by step.
class RecordsTab : public QWidget {
    Q_OBJECT
public:
    // store: opens the window's record store, or says why not.
    using StoreSource = std::function<RecordStore*(QString* error)>;
    explicit RecordsTab(StoreSource store, QWidget* parent = nullptr);

    // What the charts draw, counted from runs.
    struct Tally {
        QMap<QDateTime, QPair<int, int>> perHour; // local hour -> (PASS, FAIL or ERROR)
        QMap<QString, int> failuresByStep; // failed step -> runs
    };
    static Tally tally(const QList<Station::RunRecord>& runs);
    // Where certificates are written: "certificates" in the application's data folder.
    static QString certificateDir();
    // Writes run id's certificate from the record as the store sealed it; its path, or empty with
    // the reason in *error.
    // In the window's language (Chinese unless --lang en).
    static QString writeCertificate(RecordStore* store, qint64 id, QString* error);
    // The certificate's words in the window's language.
    static Certificate::Texts certificateTexts();

    RecordStore::Filter filter() const;
    void setSerialFilter(const QString& serial);
    void setVerdictFilter(const QString& verdictName); // "" for any
    // Reads the runs the filter picks; false with the reason shown when the store fails.
    bool refresh();
    const QList<Station::RunRecord>& runs() const { return m_runs; }
    // The run selected in the list (0 for none) and selecting one.
    qint64 selectedRun() const;
    void selectRun(qint64 id);
    // Writes the selected run's certificate into the temporary folder and opens it; its path.
    QString openCertificate();
    // The listed runs (with their steps and measurements) to a file; "csv" or "json".
    bool exportTo(const QString& path, const QString& format);
    QString statusText() const;
    const Tally& shownTally() const { return m_tally; }

private:
    // Said when no program opens the certificate: where it is, and a button for its folder.
    void offerFolder(const QString& path);
    void fill();
    void drawCharts();
    void askExport(const QString& format);
    void setStatus(const QString& text);

    StoreSource m_source;
    QList<Station::RunRecord> m_runs;
    Tally m_tally;
    QDateEdit* m_since;
    QDateEdit* m_until;
    QLineEdit* m_serial;
    QComboBox* m_verdict;
    QLineEdit* m_station;
    QTableWidget* m_table;
    QLabel* m_status;
    QChartView* m_hourChart;
    QChartView* m_stepChart;
};
