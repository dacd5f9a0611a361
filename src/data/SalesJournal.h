#pragma once

#include "db/DbEngine.h"

#include <QDate>
#include <QString>

class DbConnection;
class TSQL;

// What the sales journal and the sale document do to the database and to the shared datasets
// of the journal (Q_Sales) and of a sale's lines (Q_Sale_Material). Every write runs in one
// transaction; errors and refusals are thrown as DbError.
namespace SalesJournal {

// --- the journal ---

// Lists the sales of the days from `from` to `to`, both whole (Clock::dayStart/dayEnd; the
// bounds reach the statement as parameters), and re-runs the journal.
void setPeriod(TSQL& sql, const QDate& from, const QDate& to);
// Every sale again.
void clearPeriod(TSQL& sql);
bool hasPeriod(TSQL& sql);

// The sums over the sales the journal lists (its period): at retail prices and at the wholesale
// price H; estimates count 0. Both 0 when nothing is listed.
struct Totals {
    double sum = 0;
    double wholesale = 0;
};
Totals totals(TSQL& sql);
// The join of a sale `s` to its sums `ss` (_SUMMA, _SUMMA_OPT), one row per sale with lines,
// in the form the engine reads by the sale's key.
QString saleSumsJoin(DbEngine engine);

// Focuses the journal's sale with this number; false (and the journal stays where it was) when
// it lists none.
bool find(TSQL& sql, int saleId);

// Puts the journal on a sale, wherever it is. A sale the journal has not read yet (hidden by
// its period, far down the list, or recorded since) is reached by listing the sale's own day
// for the time being; `periodLifted` then holds the period to put back with restorePeriod.
enum class Placed { OnSale, Missing, WithoutLines };
struct Placement {
    Placed result = Placed::Missing;
    bool periodLifted = false;
    QString dt1, dt2; // the period before it was changed
};
Placement placeOn(TSQL& sql, int saleId);
void restorePeriod(TSQL& sql, const Placement& placement);

} // namespace SalesJournal

namespace SaleDocument {

// What a return did, for the payout message.
struct ReturnOutcome {
    double shopAmount = 0;   // the line's price × the count returned
    double clientAmount = 0; // the client price × the count (0 without a client price)
    bool debtSale = false;   // "Долг" and the instalment type
    double debtReduced = 0;  // what the return took off the sale's remaining debt
    double payout = 0;       // what the shop hands back at its own prices
    double clientPayout = 0; // the same share of the client amount
    bool lineRemoved = false;
    bool materialMissing = false; // a catalog material no longer in the catalog: no stock raised
};

// The quantity check of a return: refused (with the message to show) when the count is not a
// finite number, negative, or above what the line holds. Counts are compared with a tolerance,
// so that a line left at 0.7 − 0.4 = 0.29999999999999993 can be returned as "0,3".
QString checkReturnCount(double lineCount, double count);

// Takes `count` of a line back: the line is lowered (and removed when nothing is left), the
// stock of a catalog material raised by the count, the money recorded against the sale
// (SaleBack: a debt sale's remaining debt drops first, only what exceeds it is paid out) and the
// client's balance recomputed — all or nothing. Estimates are never returned. Here and in
// deleteLine a transaction the server undid for another counter's conflicting write runs again
// (ConflictRetry).
ReturnOutcome returnGoods(DbConnection& c, int lineId, double count);

// Deletes a line. Of a sale that is not an estimate the line is taken back as a return of its
// whole quantity: a catalog material goes back to stock, a debt sale's remaining debt drops
// first and what exceeds it is paid out (`money`, for the same payout message as a return) —
// all or nothing. An estimate's line only goes.
struct DeleteOutcome {
    bool paidOut = false; // money says what to give back
    ReturnOutcome money;
};
DeleteOutcome deleteLine(DbConnection& c, int lineId);

// After a return or a deleted line: the sale's lines, the journal, the catalog's stock and the
// debts lists are re-read.
void refreshAfterChange(TSQL& sql);

// Closing the document: client purchases, debtors, debts and the journal are re-read.
void refreshOnClose(TSQL& sql);

} // namespace SaleDocument
