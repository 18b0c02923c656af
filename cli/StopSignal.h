#pragma once

#include <QObject>

// SIGINT and SIGTERM as a signal on the event loop, for a command that has something to say
// when it is stopped. While one lives, those no longer end the program by themselves.
class StopSignal : public QObject {
    Q_OBJECT
public:
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override;

Q_SIGNALS:
    void stopRequested();
};
