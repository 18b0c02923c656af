// zk73ctl census: the scan over addresses, then each module that answered read as it is.

#include "cli/CtlCommands.h"
#include "cli/ScanProgress.h"
#include "device/ScanJob.h"
#include "monitor/CensusReader.h"
#include "monitor/CensusReport.h"
#include "protocol/ModuleParams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

using namespace CensusReport;

// Runs two jobs one after the other in the same m_job slot: a ScanJob finds which addresses
// answer, then a CensusReader reads each of them, and its finished signal leads to printCensus().
// Wrong options or a scan without finds end the run before the second job is made.
void CtlCommands::cmdCensus()
{
    if (!m_o.args.isEmpty())
        return usage(QStringLiteral("census takes no arguments besides its options"));
    if (m_o.json && m_o.csv)
        return usage(QStringLiteral("census prints --json or --csv, not both"));
    ScanInputs in;
    if (!scanInputs(&in))
        return;
    // A census asks every address; the probe at 0 would find one module of a bus, not all.
    if (in.plan.addresses.isEmpty())
        for (int a = ModuleParams::FirstStation; a <= ModuleParams::LastStation; ++a)
            in.plan.addresses << a;
    m_progress = scanProgress(in);
    ScanProgress* progress = m_progress.get();
    // A copy for the lambdas: they run after this function has returned and look a port up by the
    // index the job reports.
    const QList<CtlPort> resolved = in.resolved;

    auto* job = new ScanJob(in.ports, in.plan);
    m_job.reset(job);
    connect(job, &ScanJob::probing, this,
        [progress](int i, const LineFormat& l, int address) { progress->probing(i, l, address); });
    connect(job, &ScanJob::found, this, [progress](const ScanFind& f) { progress->found(f.port); });
    connect(
        job, &ScanJob::portFailed, this, [this, resolved, progress](int i, const LinkOpenError& e) {
            // Cleared before the message, so that the text does not run into the progress line.
            progress->clear();
            progress->ended(i);
            printErr(openFailure(resolved[i].label, e));
        });
    connect(job, &ScanJob::portLost, this, [resolved, progress](int i, const QString& why) {
        progress->clear();
        progress->ended(i);
        printErr(QStringLiteral("%1: port lost: %2").arg(resolved[i].label, why));
    });
    connect(job, &ScanJob::note, this, [resolved, progress](int i, const QString& text) {
        progress->clear();
        printErr(QStringLiteral("%1: %2").arg(resolved[i].name, text));
    });
    connect(job, &ScanJob::finished, this, [this, job, resolved, progress]() {
        progress->clear();
        QList<ScanFind> finds = job->finds();
        // Ports answer in no fixed order; sorting by port and then by address gives the same bus
        // the same table each time.
        std::stable_sort(finds.begin(), finds.end(), [](const ScanFind& a, const ScanFind& b) {
            return a.port != b.port ? a.port < b.port : a.address < b.address;
        });
        QList<CensusEntry> entries;
        for (const ScanFind& f : finds) {
            // The reader needs an address to ask, so a find without one gets no entry.
            if (f.address < 0)
                continue;
            CensusEntry e;
            e.port = resolved[f.port].name;
            e.device = resolved[f.port].device;
            e.line = f.line;
            e.lineKnown = f.lineKnown;
            e.address = f.address;
            entries << e;
        }
        const int failed = job->failedPorts();
        const int ports = int(resolved.size());
        // This lambda runs inside the job's own signal, so the job must not be deleted here: m_job
        // gives it up and the event loop deletes it later. The counts and finds were taken before
        // that.
        m_job.release()->deleteLater();
        if (entries.isEmpty()) {
            printErr(QStringLiteral("census: no module found"));
            // PortFailed needs each port to have failed; if one of two ports opened and stayed
            // silent, the code is NoReply.
            return finish(failed == ports && ports > 0 ? PortFailed : NoReply);
        }
        auto* reader = new CensusReader(entries);
        m_job.reset(reader);
        connect(reader, &CensusReader::reading, this, [progress](int i, int of) {
            progress->clear();
            Q_UNUSED(i);
            Q_UNUSED(of);
        });
        connect(reader, &CensusReader::finished, this,
            [this, reader]() { printCensus(reader->entries()); });
        reader->start();
    });
    job->start();
}

// Prints the entries in one of three forms and ends the run with Done. The closing count goes to
// stderr, so redirected output holds the data alone.
void CtlCommands::printCensus(const QList<CensusEntry>& entries)
{
    if (m_o.json) {
        printOut(QString::fromUtf8(
            QJsonDocument(CensusReport::json(entries)).toJson(QJsonDocument::Compact)));
    } else if (m_o.csv) {
        // Written directly, as printOut() would put one more line break after the text.
        std::fputs(CensusReport::csv(entries).toUtf8().constData(), stdout);
    } else {
        // Negative widths align left, positive ones right. The rows below repeat these widths, so
        // a column changed here has to change there too.
        printOut(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                     .arg(QStringLiteral("port"), -16)
                     .arg(QStringLiteral("baud"), 6)
                     .arg(QStringLiteral("line"), -4)
                     .arg(QStringLiteral("addr"), 4)
                     .arg(QStringLiteral("model"), -6)
                     .arg(QStringLiteral("fw"), -5)
                     .arg(QStringLiteral("id"), -6)
                     .arg(QStringLiteral("own line"), -17)
                     .arg(QStringLiteral("ch")));
        for (const CensusEntry& e : entries) {
            QString row
                = QStringLiteral("%1 %2 %3 %4 ")
                      .arg(PortMap::displayName(e.port), -16)
                      .arg(e.lineKnown ? QString::number(e.line.baud) : QStringLiteral("?"), 6)
                      .arg(e.lineKnown ? e.line.name() : QStringLiteral("?"), -4)
                      .arg(e.address, 4);
            // The last five columns need one identified module at the address; otherwise note()
            // fills their place with text.
            if (e.identified && !e.twoModules())
                row += QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(hex4(e.model), -6)
                           .arg(firmwareText(e.firmware), -5)
                           .arg(hex4(e.id), -6)
                           .arg(QStringLiteral("%1 @%2").arg(ownLine(e)).arg(e.ownAddress), -17)
                           .arg(e.channels);
            else
                row += note(e);
            printOut(row);
        }
    }
    int two = 0;
    for (const CensusEntry& e : entries)
        two += e.twoModules() ? 1 : 0;
    printErr(QStringLiteral("census: %1 address(es) answered%2")
                 .arg(entries.size())
                 .arg(two ? QStringLiteral(", %1 with probably two modules").arg(two) : QString()));
    finish(Done);
}
