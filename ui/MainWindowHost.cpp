/*
 * Answers the module view straight from the main window's widgets and objects, keeping no copy, so
 * each call sees the panel as it is at that moment.
 */
#include "MainWindowHost.h"

#include "MonitorPane.h"
#include "frmMain.h"
#include "ui_frmMain.h"

#include <QComboBox>
#include <QLineEdit>

cComm* MainWindowHost::comm() const { return m_window->oComm; }

LineFormat MainWindowHost::line() const
{
    LineFormat f;
    f.baud = m_ui.Combt->currentText().toInt();
    f.stopBits = m_ui.StopBit->currentIndex() == 1 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    // The order of the list's entries matters: 1 is odd, 2 is even, and any other index, also -1
    // for no selection, means no parity.
    const int parity = m_ui.Parity->currentIndex();
    f.parity = parity == 1 ? QSerialPort::OddParity
        : parity == 2      ? QSerialPort::EvenParity
                           : QSerialPort::NoParity;
    // Text that is not a number converts to 0 and ends up here as well.
    if (f.baud <= 0)
        f.baud = 9600;
    return f;
}

QString MainWindowHost::stationText() const { return m_ui.Slaveaddr->text(); }

bool MainWindowHost::detecting() const { return m_window->detecting(); }

void MainWindowHost::monitor(const QString& entry) { m_window->AddMonitor(entry); }

QString MainWindowHost::monitorText() const { return m_window->monitorPane()->savedText(); }
