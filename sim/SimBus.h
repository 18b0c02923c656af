#pragma once

#include "sim/SimLink.h"
#include "sim/SimModule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class FineTimer;
class QTimer;
class SimPty;

// Several simulated modules on one RS-485 line, served on a pseudo-terminal. Every module that a
// request addresses answers it; when two or more do, their replies drive the line at once and the
// master receives the wreck (overlap()). An optional tap is a second pseudo-terminal that carries
// every byte of both directions at the moment it is on the line, as a listening adapter hears it.
class SimBus : public QObject {
    Q_OBJECT
public:
    struct Layout {
        QList<quint8> addresses;
        quint32 seed = 0; // 0: each module draws its own
    };
    // "1,2,5,5" or "1,2,5,5@seed7": the modules' station addresses in order, then a seed.
    static bool parseLayout(const QString& text, Layout* layout, QString* why);

    SimBus(const Layout& layout, SimLineParams line, QObject* parent = nullptr);
    ~SimBus() override;

    bool open(QString* error);
    QString devicePath() const;
    bool makeLink(const QString& path, QString* error);
    QString linkPath() const;
    bool openTap(const QString& linkPath, QString* error);
    QString tapPath() const;
    // Bytes that whoever listens on the tap wrote to it: a listener that keeps quiet sends none.
    qint64 bytesFromTap() const { return m_fromTap; }

    void setLineEmulation(bool on) { m_lineEmulation = on; }

    // The modules, numbered from 0 in the order of the layout.
    int size() const { return int(m_members.size()); }
    SimModule& module(int i) { return m_members[i]->module; }
    bool isPresent(int i) const { return m_members[i]->present; }
    // Out of the line (silent) or back in; a module put back is a fresh power-up.
    void setPresent(int i, bool present);
    // Replaces module i by a fresh unit, powered up now.
    void replace(int i, const SimModule& module);
    // One fault for module i's next answered request.
    void injectFault(int i, const SimLink::Fault& f);
    int pendingFaults(int i) const { return int(m_members[i]->faults.size()); }
    qint64 nowMs() const { return m_clock.elapsed(); }

    // What the master receives when these replies start together: each transceiver a little
    // later than the one before it (a few bit times), the line low wherever any of them drives a
    // zero. One reply comes through unchanged.
    static QByteArray overlap(const QList<QByteArray>& replies);
    static constexpr int SkewBits = 3;

Q_SIGNALS:
    void requestReceived(const QByteArray& frame);
    // What went on the line in answer: one module's reply or the overlap of several.
    void replySent(const QByteArray& bytes, int answering);

private:
    struct Member {
        SimModule module;
        bool present = true;
        QList<SimLink::Fault> faults;
    };
    void onReceived(const QByteArray& bytes);
    void scan(bool silent);
    void serve(const QByteArray& request);
    bool hears(const SimModule& m) const;
    void schedule(qint64 dueNs, const QByteArray& bytes);
    void sendDue();
    void toTap(const QByteArray& bytes);

    QList<std::shared_ptr<Member>> m_members;
    SimPty* m_line;
    SimPty* m_tap = nullptr;
    QTimer* m_silence;
    FineTimer* m_replyTimer;
    QElapsedTimer m_clock;
    QByteArray m_rx;
    bool m_lineEmulation = true;
    qint64 m_fromTap = 0;
    struct Outgoing {
        qint64 dueNs;
        QByteArray bytes;
    };
    QList<Outgoing> m_outgoing;
};

// The bus's control socket, one text command a line, each answered by one line "ok ..." or
// "error ...". Modules are named by their position in the list, from 1:
//   status                          one line: each module's position, address, in/out, identifier,
//                                   and the bytes the tap's listener wrote
//   remove N                        module N goes silent, as if unplugged
//   insert N [--seed S] [--address A] [--baud B]   a fresh unit in position N (powered up now)
//   fault N KIND[:param[:param2]]   one fault for module N's next answered request
class SimBusControl {
public:
    using FaultParser = std::function<bool(const QString&, SimLink::Fault*)>;
    SimBusControl(SimBus& bus, FaultParser parseFault);
    QString command(const QString& line);

private:
    SimBus& m_bus;
    FaultParser m_parseFault;
};
