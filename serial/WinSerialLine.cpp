#include "WinSerialLine.h"

#include "LineFactory.h"

#include <QWinEventNotifier>

#include <cstring>

namespace {

// A pending read ends once no byte has come for this long after one did.
constexpr DWORD ReadGapMs = 1;

QString systemText(DWORD error) { return qt_error_string(int(error)); }

} // namespace

std::unique_ptr<LineDevice> LineFactory::openDevice(
    const QString& device, const LineSettings& line, QObject* parent)
{
    return std::make_unique<WinSerialLine>(device, line, parent);
}

bool LineFactory::namesPseudoTerminal(const QString& device)
{
    Q_UNUSED(device)
    return false;
}

QString WinSerialLine::systemPath(const QString& device)
{
    if (device.startsWith(QLatin1String("\\\\.\\")))
        return device;
    return QStringLiteral("\\\\.\\") + device;
}

WinSerialLine::WinSerialLine(const QString& device, const LineSettings& line, QObject* parent)
    : LineDevice(parent)
{
    // Manual-reset events, as overlapped I/O wants: the system sets them when an operation ends
    // and a new ReadFile or WriteFile clears them.
    m_readOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_writeOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    openPort(device, line);
}

WinSerialLine::~WinSerialLine()
{
    // Whoever listens has been told what it needs; a dying device says nothing more.
    blockSignals(true);
    close();
    if (m_readOv.hEvent)
        ::CloseHandle(m_readOv.hEvent);
    if (m_writeOv.hEvent)
        ::CloseHandle(m_writeOv.hEvent);
}

void WinSerialLine::openPort(const QString& device, const LineSettings& line)
{
    setState(Failed);
    keepLine(line);
    if (device.isEmpty()) {
        setError(
            LineError::refused(LineError::NoDevice, QStringLiteral("no device has this number")));
        return;
    }
    if (!m_readOv.hEvent || !m_writeOv.hEvent) {
        setError(LineError::refused(LineError::Refused, systemText(::GetLastError())));
        return;
    }
    const QString path = systemPath(device);
    m_handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()),
        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            setError(LineError::refused(LineError::NoDevice, systemText(e)));
        else if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
            // A port is exclusive: another program holds it.
            setError(LineError::inUse(DeviceLock::Holder()));
        else
            setError(LineError::refused(LineError::Refused, systemText(e)));
        return;
    }
    if (::GetFileType(m_handle) != FILE_TYPE_CHAR) {
        ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        setError(LineError::notATerminal());
        return;
    }
    ::SetupComm(m_handle, 4096, 4096);
    // A read waits for its first byte as long as it takes and ends at the first gap between
    // bytes: what came is handed on at once. (The "return at the first byte" form, with both
    // interval and multiplier at MAXDWORD, is not honoured by Wine: its read waits for a full
    // buffer.) Writes have no time limit: a write held by flow control ends at close.
    COMMTIMEOUTS t {};
    t.ReadIntervalTimeout = ReadGapMs;
    // A port with no modem lines at all is no serial driver's: under Wine it is a pseudo-terminal
    // mapped as a COM port, which holds eight data bits and no parity and carries bytes at no
    // rate, as on Linux.
    DWORD modem = 0;
    m_pty = !::GetCommModemStatus(m_handle, &modem);
    if (!applyDcb(held(line), m_flow, m_dtr, m_rts) || !::SetCommTimeouts(m_handle, &t)) {
        const DWORD e = ::GetLastError();
        ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        setError(LineError::refused(LineError::Refused, systemText(e)));
        return;
    }
    // Whatever the port held before the open belongs to no request of ours.
    ::PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    keepLine(held(line));
    m_readNotifier = new QWinEventNotifier(m_readOv.hEvent, this);
    connect(m_readNotifier, &QWinEventNotifier::activated, this, &WinSerialLine::readDone);
    m_writeNotifier = new QWinEventNotifier(m_writeOv.hEvent, this);
    connect(m_writeNotifier, &QWinEventNotifier::activated, this, &WinSerialLine::writeDone);
    setState(Open);
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    startRead();
}

bool WinSerialLine::applyDcb(const LineSettings& line, int flow, bool dtr, bool rts)
{
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_handle, &dcb))
        return false;
    dcb.BaudRate = DWORD(line.baud);
    dcb.ByteSize = BYTE(qBound(5, line.dataBits, 8));
    // Our parity numbering is Windows' own (none, odd, even, mark, space).
    dcb.Parity = BYTE(qBound(0, line.parity, 4));
    dcb.fParity = line.parity != 0;
    dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE; // a framing error must not stop every later read
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxCtsFlow = flow == 1;
    dcb.fOutX = dcb.fInX = flow == 2;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    // The modem lines go through the control block too: a port mapped onto a pseudo-terminal has
    // none, and Wine refuses EscapeCommFunction there while it takes the block.
    dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = flow == 1 ? RTS_CONTROL_HANDSHAKE
        : rts                   ? RTS_CONTROL_ENABLE
                                : RTS_CONTROL_DISABLE;
    return ::SetCommState(m_handle, &dcb);
}

LineSettings WinSerialLine::held(const LineSettings& line) const
{
    LineSettings l = line;
    if (m_pty) {
        l.dataBits = 8;
        l.parity = 0;
    }
    return l;
}

bool WinSerialLine::setLine(const LineSettings& line)
{
    if (state() != Open || !applyDcb(held(line), m_flow, m_dtr, m_rts))
        return false;
    keepLine(held(line));
    return true;
}

bool WinSerialLine::setFlowControl(int flow)
{
    if (state() != Open || !applyDcb(this->line(), flow, m_dtr, m_rts))
        return false;
    m_flow = flow;
    return true;
}

bool WinSerialLine::setDtr(bool on)
{
    if (state() != Open)
        return false;
    if (m_pty) // no modem lines to set
        return true;
    if (!applyDcb(line(), m_flow, on, m_rts))
        return false;
    m_dtr = on;
    return true;
}

bool WinSerialLine::setRts(bool on)
{
    if (state() != Open)
        return false;
    if (m_pty)
        return true;
    if (!applyDcb(line(), m_flow, m_dtr, on))
        return false;
    m_rts = on;
    return true;
}

bool WinSerialLine::startRead()
{
    if (m_reading || m_handle == INVALID_HANDLE_VALUE)
        return m_reading;
    // Completed at once or pending: either way the event is set when it ends.
    if (!::ReadFile(m_handle, m_readBuf, sizeof m_readBuf, nullptr, &m_readOv)) {
        const DWORD e = ::GetLastError();
        if (e != ERROR_IO_PENDING) {
            goLost(e);
            return false;
        }
    }
    m_reading = true;
    return true;
}

void WinSerialLine::readDone()
{
    if (!m_reading)
        return;
    DWORD n = 0;
    if (!::GetOverlappedResult(m_handle, &m_readOv, &n, FALSE)) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_IO_INCOMPLETE)
            return;
        m_reading = false;
        goLost(e);
        return;
    }
    m_reading = false;
    if (n > 0)
        m_rx.append(m_readBuf, int(n));
    // The next read is pending before anyone reads, so no byte waits on a slow receiver.
    startRead();
    if (n > 0)
        Q_EMIT readyRead();
}

void WinSerialLine::startWrite()
{
    if (m_writing || m_tx.isEmpty() || m_handle == INVALID_HANDLE_VALUE)
        return;
    m_inFlight = m_tx;
    m_tx.clear();
    if (!::WriteFile(
            m_handle, m_inFlight.constData(), DWORD(m_inFlight.size()), nullptr, &m_writeOv)) {
        const DWORD e = ::GetLastError();
        if (e != ERROR_IO_PENDING) {
            m_inFlight.clear();
            goLost(e);
            return;
        }
    }
    m_writing = true;
}

void WinSerialLine::writeDone()
{
    if (!m_writing)
        return;
    DWORD n = 0;
    if (!::GetOverlappedResult(m_handle, &m_writeOv, &n, FALSE)) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_IO_INCOMPLETE)
            return;
        m_writing = false;
        m_inFlight.clear();
        goLost(e);
        return;
    }
    m_writing = false;
    // What the system did not take goes out first next time.
    if (qint64(n) < m_inFlight.size())
        m_tx.prepend(m_inFlight.mid(int(n)));
    m_inFlight.clear();
    startWrite();
    // Nothing pending: the set event would wake the notifier again and again.
    if (!m_writing)
        ::ResetEvent(m_writeOv.hEvent);
    if (n > 0)
        Q_EMIT bytesWritten(qint64(n));
}

void WinSerialLine::goLost(DWORD error)
{
    if (state() != Open)
        return;
    LineError gone;
    gone.kind = LineError::Gone;
    gone.englishText = systemText(error);
    setError(gone);
    setState(Lost);
    // Closed at once; what was received before stays readable.
    cancelPending();
    ::CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_tx.clear();
    Q_EMIT lost();
}

void WinSerialLine::cancelPending()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    DWORD n = 0;
    // The buffers are the system's until an operation has ended: wait for the cancelled ones.
    if (m_reading) {
        ::CancelIoEx(m_handle, &m_readOv);
        ::GetOverlappedResult(m_handle, &m_readOv, &n, TRUE);
        m_reading = false;
    }
    if (m_writing) {
        ::CancelIoEx(m_handle, &m_writeOv);
        ::GetOverlappedResult(m_handle, &m_writeOv, &n, TRUE);
        m_writing = false;
        m_inFlight.clear();
    }
}

void WinSerialLine::clearInput()
{
    m_rx.clear();
    if (m_handle != INVALID_HANDLE_VALUE)
        ::PurgeComm(m_handle, PURGE_RXCLEAR);
}

qint64 WinSerialLine::bytesAvailable() const { return m_rx.size() + QIODevice::bytesAvailable(); }

void WinSerialLine::close()
{
    if (isOpen())
        QIODevice::close();
    cancelPending();
    if (m_handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_rx.clear();
    m_tx.clear();
}

qint64 WinSerialLine::readData(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, m_rx.size());
    if (n > 0) {
        std::memcpy(data, m_rx.constData(), size_t(n));
        m_rx.remove(0, int(n));
    }
    return n;
}

qint64 WinSerialLine::writeData(const char* data, qint64 size)
{
    if (state() != Open || m_handle == INVALID_HANDLE_VALUE)
        return -1;
    m_tx.append(data, int(size));
    startWrite();
    return size;
}
