#pragma once

#include "ModuleViewHost.h"

class frmMain;

namespace Ui {
class frmMain;
}

// The main window as the module view's host: its open port, the framing chosen on its panel
// (which stays as it was opened while the port is open), Slaveaddr, its detection run and its
// monitor pane.
class MainWindowHost : public ModuleViewHost {
public:
    // ui: the window's own widgets, read for the line's framing and the address.
    MainWindowHost(frmMain* window, const Ui::frmMain& ui)
        : m_window(window)
        , m_ui(ui)
    {
    }

    cComm* comm() const override;
    LineFormat line() const override;
    QString stationText() const override;
    bool detecting() const override;
    void monitor(const QString& entry) override;
    QString monitorText() const override;

private:
    frmMain* m_window;
    const Ui::frmMain& m_ui;
};
