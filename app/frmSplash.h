#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

class QIcon;
class QTimer;

namespace Ui {
class frmSplash;
}

// True from program entry until the main window has been shown; the splash's timer runs only
// while it is true.
extern bool SplashTimerAllowed;

// The start-up window: shows the program's picture for two seconds, brings up the main window
// after 1.5 s (or at once when clicked), and carries the maker's web address.
class frmSplash : public QWidget {
    Q_OBJECT

public:
    // Shows the main window; called at most once by a splash. The splash knows nothing else of it.
    using ShowMain = std::function<void()>;

    explicit frmSplash(ShowMain showMain, QWidget* parent = nullptr);
    ~frmSplash() override;

    // The entry routine's work: allows the splash timer, sets the program icon and shows a splash
    // that deletes itself when closed. The program then lives on its windows.
    static frmSplash* startUp(ShowMain showMain);

    // The program icon, drawn from our SVG at the usual icon sizes.
    static QIcon programIcon();

    // Hands a web address to the desktop's default handler; a bare host name is taken as http.
    void OpenUrl(const QString& address);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Timer1_Timer();
    void Form_Activate();
    void Form_Click();
    void showMainOnce();
    void setUrlColour(const QColor& colour);
    bool onSurface(const QPoint& pos) const;
    // Renders the picture from its SVG at the screen's pixel ratio.
    void drawPicture();

    std::unique_ptr<Ui::frmSplash> ui;
    QTimer* Timer1 = nullptr;
    int SplashTicks = 0;
    ShowMain m_showMain;
    bool m_mainShown = false;
    bool m_showingMain = false;
    bool m_closeWanted = false;
    bool m_pressedOnSurface = false;
    bool m_painted = false;
    QPixmap m_picture;
};
