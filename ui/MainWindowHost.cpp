#include "MainWindowHost.h"

#include "frmMain.h"

#include <QComboBox>
#include <QLineEdit>

cComm* MainWindowHost::comm() const { return m_window->oComm; }

LineFormat MainWindowHost::line() const
{
    LineFormat f;
    if (const auto* rate = m_window->findChild<QComboBox*>(QStringLiteral("Combt")))
        f.baud = rate->currentText().toInt();
    if (const auto* stop = m_window->findChild<QComboBox*>(QStringLiteral("StopBit")))
        f.stopBits = stop->currentIndex() == 1 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    if (const auto* parity = m_window->findChild<QComboBox*>(QStringLiteral("Parity")))
        f.parity = parity->currentIndex() == 1 ? QSerialPort::OddParity
            : parity->currentIndex() == 2      ? QSerialPort::EvenParity
                                               : QSerialPort::NoParity;
    if (f.baud <= 0)
        f.baud = 9600;
    return f;
}

QString MainWindowHost::stationText() const
{
    const auto* address = m_window->findChild<QLineEdit*>(QStringLiteral("Slaveaddr"));
    return address ? address->text() : QString();
}

bool MainWindowHost::detecting() const { return m_window->detecting(); }

void MainWindowHost::monitor(const QString& entry) { m_window->AddMonitor(entry); }
