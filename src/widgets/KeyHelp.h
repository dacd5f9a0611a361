#pragma once

#include <QList>
#include <QString>

class QCoreApplication;
class QWidget;

// F1 in any window opens "Клавиши": every key of that window, read from what the window really
// has (its actions' and shortcuts' keys, the keys and Alt letters of its buttons), so the list
// never drifts from the keys themselves. A shortcut tells what it does by its "what's this"
// text (an action by its text, a button by its caption).
namespace KeyHelp {

struct Entry {
    QString keys; // "Ctrl+S", "F4", "Ctrl+PgDown, Ctrl+Tab"
    QString what; // "Сохранить"
};

void install(QCoreApplication* app);

// The keys of `window`, F1 first; keys doing the same thing share one entry.
QList<Entry> collect(const QWidget* window);

// The keys as one line: "F4 — Изменить количество · F8 — Удалить строку".
QString line(const QList<Entry>& entries);

// Opens the list of `window`'s keys (modal) and returns once it is closed.
void show(QWidget* window);

} // namespace KeyHelp
