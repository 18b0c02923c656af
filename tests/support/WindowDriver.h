#pragma once

// Helpers for driving the main window from a test. Header only: the support library does not
// link the widgets, the window tests do.
#include "frmMain.h"
#include "serial/cComm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace WindowDriver {

// A named child; the test stops when the window has none of that name and type.
template <typename T> T* child(const QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Chooses COM`port` and the rate on the panel and clicks 打开串口; whether the port is open then.
inline bool openPort(frmMain& w, int port, const QString& baud)
{
    auto* ports = child<QComboBox>(w, "ComboPort");
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(port)));
    auto* rates = child<QComboBox>(w, "Combt");
    rates->setCurrentIndex(rates->findText(baud));
    child<QPushButton>(w, "cmdOpenPort")->click();
    return w.oComm->PortOpen();
}

// A text field's text, or a list's "#position:shown text"; "?" when there is no such field.
inline QString fieldState(const QWidget& w, const QString& name)
{
    if (const auto* e = w.findChild<QLineEdit*>(name))
        return e->text();
    const auto* c = w.findChild<QComboBox*>(name);
    return c ? QStringLiteral("#%1:%2").arg(c->currentIndex()).arg(c->currentText())
             : QStringLiteral("?");
}

// Replies the window has logged as received.
inline int receivedCount(const frmMain& w)
{
    return int(w.monitorText().count(QStringLiteral("接收: ")));
}

// Clicks a button and waits until the window has logged a further reply; false when none came.
inline bool clickAndAwaitReply(frmMain& w, const QString& button)
{
    const int before = receivedCount(w);
    auto* b = w.findChild<QPushButton*>(button);
    if (!b)
        qFatal("no button %s", qPrintable(button));
    b->click();
    // Generous: the cycle takes about half a second, longer on a loaded machine.
    return QTest::qWaitFor([&] { return receivedCount(w) > before; }, 10000);
}

// A settings store of the test's own: the window's user-scope settings live in it.
class SettingsDir : public QTemporaryDir {
public:
    SettingsDir()
    {
        if (isValid())
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path());
    }
};

// The window's message boxes, recorded instead of shown while this lives. Yes/No questions are
// recorded apart and answered with `answer`.
class Messages {
public:
    Messages()
    {
        frmMain::setMessageRecorder([this](const QString& title, const QString& text) {
            titles << title;
            texts << text;
        });
        frmMain::setQuestionAnswerer([this](const QString&, const QString& text) {
            questions << text;
            return answer;
        });
    }
    ~Messages()
    {
        frmMain::setMessageRecorder({});
        frmMain::setQuestionAnswerer({});
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    void clear()
    {
        titles.clear();
        texts.clear();
        questions.clear();
    }

    QStringList titles;
    QStringList texts;
    QStringList questions;
    bool answer = true;
};

} // namespace WindowDriver
