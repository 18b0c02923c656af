#pragma once

#include "protocol/ModuleConfig.h"

#include <QDialog>
#include <QList>

class QTableWidget;

// The differences between two configurations, one row per parameter: its name, then the two
// values under the given titles. As the confirmation of a restore, the settings that act at the
// module's next restart (station address, baud, stop bits, parity) carry a tick box, unticked:
// only ticked ones are written.
class ConfigDiffDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode {
        Confirm, // ok and cancel, tick boxes on the line settings
        Report, // ok only
    };
    // In each difference `ours` goes under theirsTitle's neighbour: first column oursTitle.
    ConfigDiffDialog(const QList<ModuleConfig::Difference>& differences, const QString& oursTitle,
        const QString& theirsTitle, Mode mode, QWidget* parent = nullptr);

    // A name for a difference's row: "CH3 K值", "波特率".
    static QString rowName(const ModuleConfig::Difference& d);
    static bool isLineSetting(ModuleParams::Id id);

    QTableWidget* table() const { return m_table; }
    // The line settings whose box is ticked.
    QList<ModuleParams::Id> tickedLineSettings() const;
    void setTicked(ModuleParams::Id id, bool on);

private:
    QList<ModuleConfig::Difference> m_differences;
    QTableWidget* m_table;
};
