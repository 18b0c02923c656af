#pragma once

#include "monitor/ExchangePairer.h"

#include <QDialog>

#include <memory>

class BusListener;
class LineDevice;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// "总线监听": listens to the bus on the window's port while another master drives it. The line is
// opened to receive only and nothing is ever written; each request is shown with its reply and
// what it means, and a table keeps each station's counts and response times.
class BusMonitorWindow : public QDialog {
    Q_OBJECT
public:
    BusMonitorWindow(
        const QString& portName, const QString& device, int baud, QWidget* parent = nullptr);
    ~BusMonitorWindow() override;

    bool startListening();
    void stopListening();
    bool isListening() const { return m_listener != nullptr; }
    int exchangesShown() const { return m_shown; }

Q_SIGNALS:
    void exchangeShown();

private:
    void showExchange(const ExchangePairer::Exchange& e, qint64 utcMs);
    void refreshStats();

    QString m_portName;
    QString m_device;
    int m_baud;
    QPushButton* m_start;
    QLabel* m_state;
    QPlainTextEdit* m_text;
    QTableWidget* m_stats;
    std::unique_ptr<LineDevice> m_line;
    std::unique_ptr<BusListener> m_listener;
    int m_shown = 0;
};
