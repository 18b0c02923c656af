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
// The list is read a page at a time (the next as its end scrolls into view) and the charts and
// count are counted by the store, so a store of a million runs opens as quickly as a small one.
class RecordsTab : public QWidget {
    Q_OBJECT
public:
    // store: opens the window's record store, or says why not.
    using StoreSource = std::function<RecordStore*(QString* error)>;
    explicit RecordsTab(StoreSource store, QWidget* parent = nullptr);

    // What the charts draw and the status counts.
    using Tally = RecordStore::Tally;
    static Tally tally(const QList<Station::RunRecord>& runs);
    // Runs read per page (at least 1).
    void setPageSize(int runs);
    int pageSize() const { return m_pageSize; }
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
    // Reads the first page of the runs the filter picks and their tally; false with the reason
    // shown when the store fails.
    bool refresh();
    // Appends the next page, if the filter picks more; false when the store fails.
    bool loadMore();
    bool hasMore() const { return m_more; }
    // The runs listed so far (the pages read), newest first.
    const QList<Station::RunRecord>& runs() const { return m_runs; }
    // The run selected in the list (0 for none) and selecting one.
    qint64 selectedRun() const;
    void selectRun(qint64 id);
    // Writes the selected run's certificate into the temporary folder and opens it; its path.
    QString openCertificate();
    // The runs the filter picks, every page, with their steps and measurements, written to a
    // file as they are read; "csv" or "json".
    bool exportTo(const QString& path, const QString& format);
    QString statusText() const;
    const Tally& shownTally() const { return m_tally; }

private:
    // Said when no program opens the certificate: where it is, and a button for its folder.
    void offerFolder(const QString& path);
    // Appends these runs' rows to the table.
    void fill(const QList<Station::RunRecord>& page);
    void showCount(RecordStore* store);
    // Reads the next page while the list's last row is in view (scrolled to, or the rows so far
    // do not fill it).
    void loadWhileEndShows();
    void drawCharts();
    void askExport(const QString& format);
    void setStatus(const QString& text);

    StoreSource m_source;
    QList<Station::RunRecord> m_runs;
    RecordStore::Filter m_shown; // the filter of the list shown, its pages go on with it
    int m_pageSize = 200;
    bool m_more = false;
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
