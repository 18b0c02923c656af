#include "frmSplash.h"
#include "ui_frmSplash.h"

#include "ProgramPictures.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <cstdio>

bool SplashTimerAllowed = false;

namespace {

constexpr int kTickMs = 100;
constexpr int kTickShowMain = 15;
constexpr int kTickClose = 20;
const QSize kPictureSize(800, 641);

// Start-up timestamps for the start-up benchmark, which reads them from outside the process.
void trace(const char* what)
{
    static const bool on = qEnvironmentVariableIsSet("ZK73_STARTUP_TRACE");
    if (on) {
        std::fprintf(stderr, "zk73-startup: %s\n", what);
        std::fflush(stderr);
    }
}

void applyFontList(QWidget* w)
{
    // SimSun is rarely present outside Windows; fall back on the CJK fonts the system has.
    QFont f = w->font();
    f.setFamilies({ QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
        QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC") });
    w->setFont(f);
}

} // namespace

frmSplash::frmSplash(ShowMain showMain, QWidget* parent)
    : QWidget(parent,
        // A frameless tool window stays out of the task bar and, unlike a splash-screen window,
        // is still activated by X11 window managers.
        Qt::Tool | Qt::FramelessWindowHint)
    , ui(std::make_unique<Ui::frmSplash>())
    , m_showMain(std::move(showMain))
{
    ui->setupUi(this);
    // A tool window would not keep the program alive; the splash is one of its windows like any.
    setAttribute(Qt::WA_QuitOnClose, true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTickMs);
    // Ticks must never come early: the main window is due at 1.5 s, not before.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    for (QWidget* w : { static_cast<QWidget*>(ui->Frame1), static_cast<QWidget*>(ui->Label1),
             static_cast<QWidget*>(ui->labURL) })
        applyFontList(w);

    // Form load.
    ui->Label1->setText(tr("ZK73K/P 温度变送模块调试软件 Tarnwick V1.0"));
    ui->labURL->setText(QStringLiteral(ZK73_MAKER_URL));
    ui->labURL->adjustSize();
    setUrlColour(Qt::black);

    ui->labURL->installEventFilter(this);
    ui->Frame1->installEventFilter(this);
    ui->Frame1->setMouseTracking(true);
}

void frmSplash::drawPicture()
{
    m_picture = ProgramPictures::splash(kPictureSize, devicePixelRatioF());
}

frmSplash::~frmSplash() = default;

frmSplash* frmSplash::startUp(ShowMain showMain)
{
    SplashTimerAllowed = true;
    auto* splash = new frmSplash(std::move(showMain));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = splash->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        splash->move(r.topLeft());
    }
    splash->show();
    // After the show, which starts the splash's time: the icon's drawing is no part of it.
    QGuiApplication::setWindowIcon(programIcon());
    return splash;
}

QIcon frmSplash::programIcon() { return ProgramPictures::icon(); }

void frmSplash::OpenUrl(const QString& address)
{
    // The shell call this stands for also took a show mode (show without activating); the
    // desktop's URL handler has no such setting, so it is dropped.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QString text = address.trimmed();
    if (text.isEmpty())
        return;
    if (!scheme.match(text).hasMatch())
        text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return;
    // The outcome is not looked at: nothing sensible is left to do when no browser answers.
    QDesktopServices::openUrl(url);
}

bool frmSplash::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

void frmSplash::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Some window managers (and Wayland compositors) do not activate a frameless tool window;
    // being shown counts as the first activation so that the splash never waits forever.
    Form_Activate();
}

void frmSplash::Form_Activate()
{
    if (SplashTimerAllowed) {
        // A running timer keeps its phase; restarting it would postpone the next tick.
        if (!Timer1->isActive())
            Timer1->start();
    } else {
        Timer1->stop();
    }
}

void frmSplash::Timer1_Timer()
{
    ++SplashTicks;
    if (SplashTicks == kTickShowMain) {
        showMainOnce();
    } else if (SplashTicks == kTickClose) {
        Timer1->stop();
        SplashTicks = 0;
        close();
    }
}

void frmSplash::Form_Click()
{
    Timer1->stop();
    showMainOnce();
    close();
}

void frmSplash::showMainOnce()
{
    if (m_mainShown)
        return;
    m_mainShown = true;
    SplashTimerAllowed = false;
    // The main window's load may wait on the user in a nested event loop (a message box); a close
    // meanwhile waits for it, so that the splash is not deleted under this call and the program
    // never stands without a visible window.
    m_showingMain = true;
    if (m_showMain)
        m_showMain();
    m_showingMain = false;
    trace("main window shown");
    if (m_closeWanted)
        close();
}

bool frmSplash::onSurface(const QPoint& pos) const
{
    // The picture is the surface; the copyright frame and its labels are not.
    return rect().contains(pos) && !childAt(pos);
}

void frmSplash::mousePressEvent(QMouseEvent* e)
{
    m_pressedOnSurface = e->button() == Qt::LeftButton && onSurface(e->position().toPoint());
    QWidget::mousePressEvent(e);
}

void frmSplash::mouseReleaseEvent(QMouseEvent* e)
{
    const bool click
        = m_pressedOnSurface && e->button() == Qt::LeftButton && onSurface(e->position().toPoint());
    m_pressedOnSurface = false;
    if (click)
        Form_Click();
    else
        QWidget::mouseReleaseEvent(e);
}

void frmSplash::closeEvent(QCloseEvent* e)
{
    if (m_showingMain) {
        m_closeWanted = true;
        e->ignore();
        return;
    }
    // However the splash goes (tick, click, or the window manager), the program must not be left
    // without its main window.
    Timer1->stop();
    showMainOnce();
    QWidget::closeEvent(e);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui->labURL) {
        switch (e->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
            setUrlColour(Qt::blue);
            break;
        case QEvent::Leave:
            setUrlColour(Qt::black);
            break;
        case QEvent::MouseButtonPress:
            // Taken here so that a click on the address is not a click on the splash.
            return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton
                && ui->labURL->rect().contains(
                    static_cast<QMouseEvent*>(e)->position().toPoint())) {
                OpenUrl(ui->labURL->text());
                return true;
            }
            break;
        default:
            break;
        }
    } else if (watched == ui->Frame1 && e->type() == QEvent::MouseMove) {
        setUrlColour(Qt::black);
    }
    return QWidget::eventFilter(watched, e);
}

void frmSplash::setUrlColour(const QColor& colour)
{
    QPalette pal = ui->labURL->palette();
    if (pal.color(QPalette::WindowText) == colour)
        return;
    pal.setColor(QPalette::WindowText, colour);
    ui->labURL->setPalette(pal);
}

void frmSplash::paintEvent(QPaintEvent*)
{
    // Drawn at the first paint rather than when made, so that the splash is shown (and its time
    // starts) without waiting for the picture.
    if (m_picture.isNull())
        drawPicture();
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    if (!m_painted) {
        m_painted = true;
        trace("splash painted");
    }
}
