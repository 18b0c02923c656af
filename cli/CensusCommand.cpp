// zk73ctl census: the scan over addresses, then each module that answered read as it is.

#include "cli/CtlCommands.h"
#include "cli/ScanProgress.h"
#include "device/ScanJob.h"
#include "monitor/CensusReader.h"
#include "protocol/ModuleParams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

QString hex4(quint16 v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')); }

QString firmwareText(quint16 v)
{
    return QStringLiteral("%1.%2").arg(v >> 8).arg(v & 0xFF, 2, 16, QLatin1Char('0'));
}

// The module's own line as its registers hold it: "9600 none 1.0".
QString ownLine(const CensusEntry& e)
{
    using ModuleParams::Id;
    return QStringLiteral("%1 %2 %3")
        .arg(ModuleParams::valueText(ModuleParams::param(Id::Baud), e.ownBaud),
            ModuleParams::valueText(ModuleParams::param(Id::Parity), e.ownParity),
            ModuleParams::valueText(ModuleParams::param(Id::StopBits), e.ownStop));
}

QString csvField(QString s)
{
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"'))) {
        s.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

QString verdict(const CensusEntry& e)
{
    if (e.twoModules())
        return QStringLiteral("probably two modules at this address: ") + e.seen();
    if (!e.identified)
        return QStringLiteral("answered the scan, not the census: ") + e.seen();
    return QString();
}

} // namespace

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
    const QList<CtlPort> resolved = in.resolved;

    auto* job = new ScanJob(in.ports, in.plan);
    m_job.reset(job);
    connect(job, &ScanJob::probing, this,
        [progress](int i, const LineFormat& l, int address) { progress->probing(i, l, address); });
    connect(job, &ScanJob::found, this, [progress](const ScanFind& f) { progress->found(f.port); });
    connect(
        job, &ScanJob::portFailed, this, [this, resolved, progress](int i, const LinkOpenError& e) {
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
        std::stable_sort(finds.begin(), finds.end(), [](const ScanFind& a, const ScanFind& b) {
            return a.port != b.port ? a.port < b.port : a.address < b.address;
        });
        QList<CensusEntry> entries;
        for (const ScanFind& f : finds) {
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
        m_job.release()->deleteLater();
        if (entries.isEmpty()) {
            printErr(QStringLiteral("census: no module found"));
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

void CtlCommands::printCensus(const QList<CensusEntry>& entries)
{
    if (m_o.json) {
        QJsonArray a;
        for (const CensusEntry& e : entries) {
            QJsonObject o { { "port", e.port }, { "device", e.device },
                { "baud", e.lineKnown ? QJsonValue(e.line.baud) : QJsonValue() },
                { "framing", e.lineKnown ? QJsonValue(e.line.name()) : QJsonValue() },
                { "address", e.address }, { "two_modules", e.twoModules() } };
            if (e.identified) {
                o.insert("model", hex4(e.model));
                o.insert("firmware", firmwareText(e.firmware));
                o.insert("id", hex4(e.id));
                o.insert("channels", e.channels);
                o.insert("own_line",
                    QJsonObject { { "address", e.ownAddress },
                        { "baud",
                            ModuleParams::valueText(
                                ModuleParams::param(ModuleParams::Id::Baud), e.ownBaud) },
                        { "parity",
                            ModuleParams::valueText(
                                ModuleParams::param(ModuleParams::Id::Parity), e.ownParity) },
                        { "stop_bits",
                            ModuleParams::valueText(
                                ModuleParams::param(ModuleParams::Id::StopBits), e.ownStop) } });
            }
            QJsonArray ids;
            for (quint16 i : e.ids)
                ids.append(hex4(i));
            o.insert("seen",
                QJsonObject { { "asked", e.asked }, { "damaged", e.damaged },
                    { "unanswered", e.silent }, { "exceptions", e.exceptions }, { "ids", ids } });
            a.append(o);
        }
        printOut(QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
    } else if (m_o.csv) {
        printOut(QStringLiteral("port,baud,framing,address,model,firmware,id,own_line,channels,"
                                "two_modules,note"));
        for (const CensusEntry& e : entries)
            printOut(QStringList { csvField(e.port),
                e.lineKnown ? QString::number(e.line.baud) : QString(),
                e.lineKnown ? e.line.name() : QString(), QString::number(e.address),
                e.identified ? hex4(e.model) : QString(),
                e.identified ? firmwareText(e.firmware) : QString(),
                e.identified ? hex4(e.id) : QString(), e.identified ? ownLine(e) : QString(),
                e.identified ? QString::number(e.channels) : QString(),
                e.twoModules() ? QStringLiteral("yes") : QStringLiteral("no"),
                csvField(verdict(e)) }
                         .join(QLatin1Char(',')));
    } else {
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
            if (e.identified && !e.twoModules())
                row += QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(hex4(e.model), -6)
                           .arg(firmwareText(e.firmware), -5)
                           .arg(hex4(e.id), -6)
                           .arg(QStringLiteral("%1 @%2").arg(ownLine(e)).arg(e.ownAddress), -17)
                           .arg(e.channels);
            else
                row += verdict(e);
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
