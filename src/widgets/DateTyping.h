#pragma once

#include <QDate>
#include <QObject>
#include <QString>

class QDateEdit;

// Dates typed as digits into a date box: "21122026", "211226" or "21.12.2026" (any of . , / -
// between the parts), in the order of the box's display format. The box shows the date as it
// builds up; Enter, Tab or leaving the box takes what was typed (a two-digit year is of this
// century), and a digit that makes no day or month (a 4 after a 3 in the day) is refused. A box
// showing no date starts from today. Tab leaves the box (not its day for its month). The arrows,
// the calendar and the mouse work as before.
class DateTyping : public QObject {
public:
    static void install(QDateEdit* box);

    // The date the typed text stands for, its missing parts taken from `base`. `finished`: the
    // typing is over, so a short year is read as this century's instead of waiting for more
    // digits. An invalid date when the text holds a part that can be no day, month or year.
    static QDate read(const QString& typed, const QString& displayFormat, const QDate& base,
                      bool finished);
    // The typed text makes a whole date: nothing more is waited for.
    static bool complete(const QString& typed, const QString& displayFormat);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DateTyping(QDateEdit* box);
    void finish();
    void leave(bool forward); // the focus to the next (previous) control of the window
    QDate base() const;

    QDateEdit* m_box;
    QString m_typed;
    QDate m_base;     // what the parts not typed yet are taken from
    QDate m_original; // the date before the typing, back on Esc
};
