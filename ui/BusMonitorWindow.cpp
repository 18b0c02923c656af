/*
 * Listens on one serial port and shows each exchange as text, with a table of counts and response
 * times per station. startListening opens the line and puts a BusListener on it; each exchange
 * signal goes to showExchange, which appends the text and rebuilds the table from the listener's
 * statistics. The line and the listener are created and released together, the listener holding a
 * plain pointer to the line. Stopping, closing and losing the port all end in stopListening.
 */
#include "BusMonitorWindow.h"

#include "monitor/BusListener.h"
#include "monitor/ExchangeText.h"
#include "protocol/LineTiming.h"
#include "serial/LineFactory.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Counts text lines, not exchanges: at five lines each, about 1000 exchanges stay before the
// oldest lines are dropped.
constexpr int MaxLines = 5000;

QString statusText(ExchangePairer::Exchange::Status s)
{
    using X = ExchangePairer::Exchange;
    // There is no default case, so a compiler can warn when a new status is missing here; the
    // empty string is only for values outside the enumeration.
    switch (s) {
    case X::Answered:
        return BusMonitorWindow::tr("应答");
    case X::Exception:
        return BusMonitorWindow::tr("异常应答");
    case X::Damaged:
        return BusMonitorWindow::tr("应答无效");
    case X::TimedOut:
        return BusMonitorWindow::tr("无应答");
    case X::Broadcast:
        return BusMonitorWindow::tr("广播");
    case X::Unpaired:
        return BusMonitorWindow::tr("无请求的应答");
    }
    return QString();
}

} // namespace

// Builds the widgets without opening the port; that waits for startListening.
BusMonitorWindow::BusMonitorWindow(
    const QString& portName, const QString& device, int baud, QWidget* parent)
    : QDialog(parent)
    , m_portName(portName)
    , m_device(device)
    , m_baud(baud)
    , m_start(new QPushButton(tr("停止监听")))
    , m_state(new QLabel)
    , m_text(new QPlainTextEdit)
    , m_stats(new QTableWidget(0, 8))
{
    setObjectName(QStringLiteral("BusMonitorWindow"));
    setWindowTitle(tr("总线监听 - %1, %2").arg(portName).arg(baud));
    m_start->setObjectName(QStringLiteral("monitorStart"));
    m_text->setObjectName(QStringLiteral("monitorText"));
    m_stats->setObjectName(QStringLiteral("monitorStats"));
    m_text->setReadOnly(true);
    m_text->setMaximumBlockCount(MaxLines);
    m_stats->setHorizontalHeaderLabels({ tr("站地址"), tr("请求"), tr("应答"), tr("无应答"),
        tr("CRC错误"), tr("异常"), tr("无请求应答"), tr("响应时间 ms (最小/平均/最大)") });
    m_stats->horizontalHeader()->setStretchLastSection(true);
    m_stats->verticalHeader()->hide();
    m_stats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(m_text);
    split->addWidget(m_stats);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_state, 1);
    top->addWidget(m_start);
    auto* close = new QPushButton(tr("关闭"));
    top->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    resize(760, 520);
    // The cast gives both arms of the conditional the type void, as stopListening returns nothing.
    connect(m_start, &QPushButton::clicked, this,
        [this] { isListening() ? stopListening() : (void)startListening(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Closing the dialog emits finished, so the port is given up then, even if the window object
    // lives on.
    connect(this, &QDialog::finished, this, &BusMonitorWindow::stopListening);
}

// Does nothing more if closing has already stopped the listening; otherwise the widgets that
// stopListening updates still exist here.
BusMonitorWindow::~BusMonitorWindow() { stopListening(); }

// Returns true when listening is already under way, leaving the open line alone. On failure the
// reason is in the state label and no line is kept, so the call can be repeated.
bool BusMonitorWindow::startListening()
{
    if (isListening())
        return true;
    LineSettings settings;
    settings.baud = m_baud;
    m_line = LineFactory::openDevice(m_device, settings);
    // The error is read from the line object, so the message has to be built before the reset.
    if (m_line->state() != LineDevice::Open) {
        m_state->setText(tr("%1: 无法打开 (%2)").arg(m_portName, m_line->error().windowText));
        m_line.reset();
        return false;
    }
    // What the system held from before is no part of this listening.
    m_line->clearInput();
    // The cast makes the product 64 bits wide. 1000 times 1,000,000 would still fit an int, but
    // 3000 in its place would not.
    m_listener = std::make_unique<BusListener>(
        m_line.get(), LineTiming(m_baud, 8, 0, 1).frameGapNs(), qint64(1000) * 1'000'000);
    connect(m_listener.get(), &BusListener::exchange, this, &BusMonitorWindow::showExchange);
    connect(m_line.get(), &LineDevice::lost, this, [this] {
        // stopListening writes its own "stopped" text, so the reason for the loss must be set
        // after it.
        stopListening();
        m_state->setText(tr("串口已断开"));
    });
    m_state->setText(tr("正在监听 %1 (只接收, 不发送)").arg(m_portName));
    m_start->setText(tr("停止监听"));
    return true;
}

void BusMonitorWindow::stopListening()
{
    // Makes repeated calls harmless, as when the dialog is closed and then destroyed.
    if (!m_listener)
        return;
    m_listener->stop();
    // Must come before the release: refreshStats returns at once without a listener, and the final
    // counts would not be shown.
    refreshStats();
    // Later: this may run inside one of the line's own signals.
    m_listener.release()->deleteLater();
    // Queued after the listener, so the listener is deleted first and its pointer to the line
    // never dangles.
    m_line.release()->deleteLater();
    m_state->setText(tr("已停止"));
    m_start->setText(tr("开始监听"));
}

// The heading carries local time, station, request, status and response time; raw bytes and
// explanations follow on indented lines. Without a request or a reply, its part is left out.
void BusMonitorWindow::showExchange(const ExchangePairer::Exchange& e, qint64 utcMs)
{
    QString head = QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("HH:mm:ss.zzz"))
        + tr("  站%1  ").arg(e.station());
    if (e.request)
        head += ExchangeText::request(e.request->bytes) + QStringLiteral("  ");
    head += statusText(e.status);
    // Exchanges without a response time get no figure; 12,345,678 ns is shown as 12.3 ms.
    if (const auto ns = e.responseNs())
        head += QStringLiteral(" %1 ms").arg(double(*ns) / 1e6, 0, 'f', 1);
    QStringList lines { head };
    if (e.request)
        lines << QStringLiteral("  > ") + QString::fromLatin1(e.request->bytes.toHex(' '));
    if (e.reply)
        lines << QStringLiteral("  < ") + QString::fromLatin1(e.reply->bytes.toHex(' '));
    for (const QString& l : ExchangeText::explain(e))
        lines << QStringLiteral("    ") + l;
    m_text->appendPlainText(lines.join(QLatin1Char('\n')));
    ++m_shown;
    // The table is brought up to date before exchangeShown, so a receiver sees text and counts
    // that agree.
    refreshStats();
    Q_EMIT exchangeShown();
}

// Rebuilds all rows from the running totals, so it can be called at any time while a listener
// exists.
void BusMonitorWindow::refreshStats()
{
    if (!m_listener)
        return;
    const auto& stations = m_listener->stats().stations();
    m_stats->setRowCount(int(stations.size()));
    int r = 0;
    for (auto it = stations.cbegin(); it != stations.cend(); ++it, ++r) {
        const auto& c = it.value();
        // With no timed reply there is no minimum, mean or maximum, so a dash stands in place of
        // misleading zeros.
        const QString times = c.timed ? QStringLiteral("%1 / %2 / %3")
                                            .arg(c.minNs / 1e6, 0, 'f', 1)
                                            .arg(c.meanMs(), 0, 'f', 1)
                                            .arg(c.maxNs / 1e6, 0, 'f', 1)
                                      : QStringLiteral("-");
        // A negative key stands for no station number and is shown as "?". The cells follow the
        // header order set in the constructor.
        const QStringList cells { it.key() < 0 ? QStringLiteral("?") : QString::number(it.key()),
            QString::number(c.requests), QString::number(c.replies), QString::number(c.timeouts),
            QString::number(c.crcErrors), QString::number(c.exceptions),
            QString::number(c.unpaired), times };
        // The table owns its items, and setItem deletes the one it replaces, so refreshing does
        // not pile them up.
        for (int col = 0; col < cells.size(); ++col)
            m_stats->setItem(r, col, new QTableWidgetItem(cells[col]));
    }
    m_stats->resizeColumnsToContents();
}
