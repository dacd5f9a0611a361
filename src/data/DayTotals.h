#pragma once

#include <QDate>
#include <QList>
#include <QString>

class DbConnection;

// The day's totals ("Итоги дня"): what the sales journal lists for one day, by payment type, and
// what the payment history says happened to money that day. Sums are whole kopecks.
namespace DayTotals {

struct Figure {
    int count = 0;
    double sum = 0;
};

struct Totals {
    QDate day;
    // The day's sales as the journal lists them (their sums as they are now, after returns).
    Figure paid;      // "Оплата"
    Figure debt;      // "Долг" and the instalment type
    Figure estimates; // "Просчет": counted apart, never in the sales total
    double sales = 0; // paid + debt: the journal's "Сумма" for the day
    // The payment history of the day, whatever day the sales it concerns were made.
    double returns = 0;        // what the day's returns came to (paid out and off debts)
    double returnsPaidOut = 0; // of which handed back to clients
    double deleted = 0;        // what the lines deleted that day came to
    double deletedPaidOut = 0; // of which handed back to clients
    double paidOut = 0;        // everything handed back: returns and deleted lines
    Figure debtPayments;       // debt payments received
    // The money the till should hold from the day: the paid sales and the debt payments less
    // what was handed back. A payout for a paid sale of the same day is already off that sale's
    // sum; one made on a later day for a paid sale of this day is added back to it, so that the
    // figure of a day stays what the till held at its end.
    double till = 0;
};

// One line of the totals as the window, the receipt and the workbook show them.
struct Line {
    QString caption;
    int count = -1; // -1: no count shown
    double sum = 0;
    bool strong = false; // a total the reader looks for first
};
QList<Line> lines(const Totals& t);

// The totals of `day` (the times t with Clock::dayStart(day) <= t < Clock::dayEnd(day)).
Totals compute(DbConnection& c, const QDate& day);

} // namespace DayTotals
