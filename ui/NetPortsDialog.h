#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class QSettings;

namespace Ui {
class NetPortsDialog;
}

// "网络串口…": lists, adds, edits and removes the serial servers and Modbus TCP gateways pinned
// in the settings group "Ports" (COM20=rfc2217://192.0.2.7:2217, COM21=modbus-tcp://HOST:502).
// An endpoint is checked by the endpoint parser and stored in its canonical form; a new one takes
// the lowest COM number that neither a pin nor a device of the system holds. Device pins in the
// same group are left alone and not listed. Every change is written at once and announced with
// portsChanged(), so that the port list can be rebuilt.
class NetPortsDialog : public QDialog {
    Q_OBJECT
public:
    // `settings` (not owned) is the store to edit; null means the program's own.
    explicit NetPortsDialog(QSettings* settings = nullptr, QWidget* parent = nullptr);
    ~NetPortsDialog() override;

    // The listed entries, rising by number: "COM20=rfc2217://192.0.2.7:2217".
    QStringList entries() const;
    // The message of the last refused change; empty after one that succeeded.
    QString error() const;

    // Numbers a new entry must not take besides the pins and the system's devices (those the
    // program gave out itself, such as the simulated module's).
    void setTakenNumbers(const QList<int>& numbers) { m_alsoTaken = numbers; }

    // The steps behind the buttons, also for tests. Each answers whether it changed anything.
    bool addEndpoint(const QString& text);
    bool editSelected(const QString& text);
    bool removeSelected();
    void selectPort(int number);

Q_SIGNALS:
    void portsChanged();

private:
    void reload();
    // The canonical text of a serial server endpoint, or empty with the reason shown.
    QString checked(const QString& text, int keepNumber);
    int freeNumber() const;
    int selectedNumber() const;
    void refuse(const QString& why);

    std::unique_ptr<Ui::NetPortsDialog> ui;
    std::unique_ptr<QSettings> m_own;
    QSettings* m_settings = nullptr;
    QList<QPair<int, QString>> m_entries;
    QMap<int, QString> m_keys; // the key each listed number is stored under, as written
    QList<int> m_alsoTaken;
};
