#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

// What zk73ctl asks of its console and standard streams, the system's way on each.
namespace Console {

// Whether standard error is a terminal (progress is drawn only there).
bool stderrIsTerminal();
// The width of the terminal standard error shows on; 80 where it cannot tell.
int stderrColumns();
// Whether standard output goes on from where earlier lines of a regular file end
// (watch ... >> file.csv): the header is there already, and a second one would read as a row.
bool stdoutAppendsToFile();
// The Qt platform a GUI application of this console program uses when none is asked for: one
// that needs no screen and still has the system's fonts (for certificates); empty where the
// default is such a platform.
QByteArray guiPlatform();

} // namespace Console

// An interrupt or termination request (Ctrl+C, SIGINT, SIGTERM, a console closing) turned into a
// signal on the event loop. One at a time; the default handling returns when it goes.
class StopRequests : public QObject {
    Q_OBJECT
public:
    explicit StopRequests(QObject* parent = nullptr);
    ~StopRequests() override;
    // False where the requests could not be caught (they then end the program as before).
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void requested();

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
    bool m_active = false;
};

// Standard input's bytes as they come, from the event loop, never blocking it.
class StdinReader : public QObject {
    Q_OBJECT
public:
    explicit StdinReader(QObject* parent = nullptr);
    ~StdinReader() override;

Q_SIGNALS:
    void received(const QByteArray& bytes);
    void ended(); // end of input, or it cannot be read

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
};
