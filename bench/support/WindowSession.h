#pragma once

// Header only, like BenchDialogs.h: the programs that include it link the widgets.

#include "support/BenchDialogs.h"
#include "support/BenchSession.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// One character arriving in `box` as a key press and its release.
inline void typeCharacter(QLineEdit* box, const QString& ch) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
    QApplication::sendEvent(box, &release);
}

// The last character of `query` typed (the box already holds the rest).
inline void typeLastCharacter(QLineEdit* box, const QString& query) {
    typeCharacter(box, query.right(1));
}

// The main window's query set, which the catalog searches of every window are measured on.
inline const char* const MainWindowQueries[] = {
    "цемент", "Шпатлёвка", "ёрш",    "KNAUF",       "пцемен",   "zzzq", "ие",
    "ъё",     "125",       "12.5мм", "9.5мм кnauf", "белый 25", "100%",
};

// Shows a modal window, runs its pending paints and closes it. With `clock` set, `shownMs` is
// the time on it once the window is painted; `whileShown` acts on the window inside the modal
// loop, after the paint.
class ModalBenchDialogs : public BenchDialogs {
public:
    QElapsedTimer* clock = nullptr;
    double shownMs = 0;
    std::function<void()> whileShown;

    int execWindow(QDialog* window) override {
        window->show();
        QApplication::processEvents();
        if (clock)
            shownMs = msSince(*clock);
        if (whileShown)
            whileShown();
        window->close();
        return QDialog::Accepted;
    }
};

// ModalBenchDialogs whose input boxes all answer `answer` (as typed by the user).
class AnsweringDialogs : public ModalBenchDialogs {
public:
    QString answer;

    QString inputText(QWidget*, const QString&, const QString&, const QString&, bool* ok) override {
        if (ok)
            *ok = true;
        return answer;
    }
};

// The data module on a copy of the large shop with the benchmark's dialogs installed first
// (they exist before the module is made, and outlive it). The windows are the derived
// session's members, so they go before the module does.
template <class D = BenchDialogs> struct WindowSession {
    QTemporaryDir dir;
    D dialogs;
    std::unique_ptr<TSQL> sql;

    explicit WindowSession(TSQL::Host* host) {
        Dialogs::install(&dialogs);
        sql = openLargeShopCopy(dir.path(), host);
    }
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;
    virtual ~WindowSession() {
        sql.reset();
        Dialogs::install(nullptr);
    }

    // A window over the module, at the size its benchmark shows it.
    template <class W> std::unique_ptr<W> makeWindow(int width, int height) {
        auto w = std::make_unique<W>(*sql);
        w->resize(width, height);
        return w;
    }
};
