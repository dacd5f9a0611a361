/*
 * Keeps top-level windows inside the usable area of their screen. install() puts a filter on the
 * application, which calls fitToScreen() when a window is shown; that measures the window and
 * applies the rectangle worked out by fitRect(). fitRect() and clampPanelWidth() are plain
 * arithmetic and need no window.
 */
#include "widgets/ScreenFit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ScreenFit {

namespace {

class ShowFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // Child widgets get Show events too, hence the isWindow() test.
            if (w->isWindow() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
                fitToScreen(w);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void install(QCoreApplication* app) {
    app->installEventFilter(new ShowFilter(app));
}

QRect fitRect(const QRect& window, const QRect& available) {
    if (!available.isValid())
        return window;
    QRect r = window;
    r.setWidth(std::min(r.width(), available.width()));
    r.setHeight(std::min(r.height(), available.height()));
    // The size is cut first, so the bounds stay in order. With 1920 pixels available from 0, a
    // window 800 wide at x 1500 moves to 1919 - 800 + 1 = 1120.
    const int x = std::clamp(r.x(), available.left(), available.right() - r.width() + 1);
    const int y = std::clamp(r.y(), available.top(), available.bottom() - r.height() + 1);
    r.moveTo(x, y);
    return r;
}

void fitToScreen(QWidget* window) {
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame (title bar, borders) counts against the screen as well as the client area.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const int extraW = std::max(0, frame.width() - client.width());
    const int extraH = std::max(0, frame.height() - client.height());
    const QRect fitted = fitRect(frame, available);
    if (fitted == frame)
        return;
    // resize() takes the size without the frame, while move() places the frame's corner.
    const QSize size(std::max(1, fitted.width() - extraW), std::max(1, fitted.height() - extraH));
    // A larger minimum would stop resize() short, so it is lowered first and stays lowered.
    if (window->minimumWidth() > size.width() || window->minimumHeight() > size.height())
        window->setMinimumSize(std::min(window->minimumWidth(), size.width()),
                               std::min(window->minimumHeight(), size.height()));
    window->resize(size);
    window->move(fitted.topLeft());
}

int clampPanelWidth(int width, int windowWidth, int reserve) {
    // In a window 800 wide with 300 reserved, a panel of 600 becomes 500.
    const int most = std::max(1, windowWidth - std::max(0, reserve));
    return std::clamp(width, 1, most);
}

} // namespace ScreenFit
