// Drives the main window's parameter buttons against whatever Modbus slave sits on DEVICE and
// prints what the fields show, one "name=value" line each. Exit 0 when every request got its
// reply, 2 when the port would not open, 3 when a reply did not come.
#include "frmMain.h"

#include "serial/PortMap.h"
#include "serial/QSerialPortSio.h"
#include "serial/SioBackend.h"
#include "serial/cComm.h"
#include "support/WindowDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstdio>

namespace {

// A false result, which main turns into exit code 3, means that the click got no reply.
bool exchange(frmMain& w, const char* button)
{
    return WindowDriver::clickAndAwaitReply(w, QLatin1String(button));
}

void print(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        return 1;
    }
    // DEVICE is entered as port number 1, the same number that openPort is given below.
    QSerialPortSio sio(PortMap::build({ { 1, QString::fromLocal8Bit(argv[1]) } }, {}));
    // The backend is handed over as a bare pointer to a local, so it must be taken out again
    // before sio is destroyed.
    setSioBackend(&sio);
    frmMain::setMessageRecorder(
        [](const QString&, const QString& text) { print("message=" + text); });

    // The window gets a block of its own so that it is destroyed while sio is still installed.
    int rc = 0;
    {
        frmMain w;
        if (!WindowDriver::openPort(w, 1, QStringLiteral("9600"))) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            rc = 2;
        } else {
            w.findChild<QLineEdit*>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
            w.findChild<QComboBox*>(QStringLiteral("CHx"))->setCurrentIndex(2);
            w.findChild<QLineEdit*>(QStringLiteral("just1"))->setText(QStringLiteral("-12.8"));
            auto* type = w.findChild<QComboBox*>(QStringLiteral("Array_type_CH1"));
            // findText gives -1 when the list has no K, and that index leaves nothing selected.
            type->setCurrentIndex(type->findText(QStringLiteral("K")));
            // The chain stops at the first button without a reply: if Command2 gets none, Command9
            // and Command12 are not clicked. The two fields are printed even then.
            const bool ok = exchange(w, "Command3") && exchange(w, "Command2")
                && exchange(w, "Command9") && exchange(w, "Command12");
            print("just1=" + w.findChild<QLineEdit*>(QStringLiteral("just1"))->text());
            print("Array_Rp=" + w.findChild<QLineEdit*>(QStringLiteral("Array_Rp"))->text());
            // Piped stdout is buffered while stderr is not, so the flush keeps the field lines
            // ahead of the error text.
            std::fflush(stdout);
            if (!ok) {
                std::fprintf(
                    stderr, "no reply; monitor:\n%s\n", w.monitorText().toUtf8().constData());
                rc = 3;
            }
        }
    }
    setSioBackend(nullptr);
    return rc;
}
