#include "widgets/KeyboardFocus.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

namespace {

bool isOwnWindow(const QWidget* w) {
    if (!w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default: // popups, tool tips, the splash: they never hold the keyboard of their own
        return false;
    }
}

class Filter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (watched->isWidgetType())
                opened(static_cast<QWidget*>(watched));
            break;
        case QEvent::Hide:
            if (watched->isWidgetType())
                closed(static_cast<QWidget*>(watched));
            break;
        case QEvent::MouseButtonPress:
            if (watched->isWidgetType())
                clicked(static_cast<QWidget*>(watched));
            break;
        case QEvent::KeyPress:
            if (watched->isWidgetType() &&
                escapeCloses(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)))
                return true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void opened(QWidget* w) {
        if (!isOwnWindow(w))
            return;
        // The window is not active yet: the focus is still where the user was.
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() != w)
            m_openers.insert(w, focus);
        else
            m_openers.remove(w);
        // A window opened while the user works in the program takes the keyboard, as a window
        // manager would give it; one that only shows something (a photo) says so.
        if (QApplication::activeWindow() && QApplication::activeWindow() != w &&
            !w->testAttribute(Qt::WA_ShowWithoutActivating) &&
            !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus))
            w->activateWindow();
    }

    void closed(QWidget* w) {
        if (!isOwnWindow(w))
            return;
        const QPointer<QWidget> opener = m_openers.take(w);
        if (!opener)
            return;
        QWidget* back = opener->window();
        // A window hidden while the user works in a third one takes nothing from there.
        QWidget* active = QApplication::activeWindow();
        if (active && active != w && active != back)
            return;
        if (!back->isVisible() || !opener->isVisible() || !opener->isEnabled())
            return;
        // The window is already out of the modal chain here; a caller that puts the focus
        // elsewhere once its window returns still has the last word.
        back->activateWindow();
        opener->setFocus(Qt::ActiveWindowFocusReason);
    }

    // Esc that no control of a list window took closes the window, as it closes a dialog; the
    // main window stays. Without a window manager there is no other key for it.
    static bool escapeCloses(QWidget* w, const QKeyEvent* key) {
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !w->isWindow() ||
            w->windowType() != Qt::Window || qobject_cast<QMainWindow*>(w) || !w->isVisible() ||
            w == QApplication::focusWidget()) // a window that is itself the control keeps its keys
            return false;
        w->close();
        return true;
    }

    void clicked(QWidget* w) {
        QWidget* window = w->window();
        if (!isOwnWindow(window) || window == QApplication::activeWindow() ||
            !window->isVisible() || (window->windowFlags() & Qt::WindowDoesNotAcceptFocus))
            return;
        // A window behind a modal one gets no events of the mouse, so it is never made active
        // here past the modal window.
        window->activateWindow();
    }

    // Window -> the widget that had the keyboard when it opened; an entry lives from the show
    // to the hide of its window.
    QHash<QObject*, QPointer<QWidget>> m_openers;
};

} // namespace

namespace KeyboardFocus {

void install(QCoreApplication* app) {
    app->installEventFilter(new Filter(app));
}

} // namespace KeyboardFocus
