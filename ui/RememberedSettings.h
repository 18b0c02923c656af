#pragma once

#include <QObject>

class QComboBox;
class QLineEdit;

// What the window remembers between runs, in the group "Config" of the program's own store: the
// positions of the port, rate, stop bit and parity lists as the last open click left them, and
// the station address and the channel as they change. A value that is missing or is no entry
// of its list restores the window's initial state.
class RememberedSettings : public QObject {
    Q_OBJECT
public:
    // The window's own widgets that are remembered; they outlive this object.
    struct Widgets {
        QComboBox* port = nullptr;
        QComboBox* rate = nullptr;
        QComboBox* stopBits = nullptr;
        QComboBox* parity = nullptr;
        QLineEdit* address = nullptr;
        QComboBox* channel = nullptr;
    };

    RememberedSettings(const Widgets& widgets, QObject* parent);

    // Selects the remembered port in the freshly filled port list; with none remembered, the
    // port numbered fallbackPort when that is above 0.
    void selectPort(int fallbackPort);
    // Selects the remembered rate, stop bit, parity and channel and types the remembered
    // address; from then on the address and the channel are kept as they change.
    void restoreRemembered();
    // Keeps the line's lists as they are now (at an open click).
    void rememberLine();

private:
    Widgets m_w;
};
