/*
 * Shared groundwork for the shop procedures: checks on arguments, temporary orders, sale totals
 * and debts, client balances, payment history, and the registry through which callers reach a
 * procedure by name. The helpers work on the connection they are given and open no transaction, so
 * a caller that changes several tables wraps the calls in its own. A sale's remainder has to be
 * written before the client's balance is refreshed, because the balance is summed from the stored
 * remainders.
 */
#include "data/ProcSupport.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "data/Enums.h"
#include "data/InstanceConnection.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlDialect.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

namespace ProcSupport {

// Leaves by exception, so code after a call can rely on the checked condition, and a caller's
// transaction is left before its commit.
void refuse(const QString& message) {
    throw DbError(message, DbError::Refused);
}

void requireFiniteCount(double count) {
    if (!std::isfinite(count))
        refuse(QStringLiteral("Количество должно быть числом."));
}

QString nowText() {
    return SqlDialect::timestampText(Clock::now());
}

ProcResultSet readAll(QSqlQuery& q) {
    ProcResultSet rs;
    // Column names are taken before the first row is fetched, so an empty result still carries its
    // headings.
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        rs.columns << rec.fieldName(i);
    while (q.next()) {
        QVariantList row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row << q.value(i);
        rs.rows << row;
    }
    return rs;
}

ProcResultSet singleRow(const QStringList& columns, const QVariantList& values) {
    ProcResultSet rs;
    rs.columns = columns;
    rs.rows << values;
    return rs;
}

// NULL alone is refused; 0 and negative numbers pass through to the caller.
int requireInt(const ProcArgs& a, const QString& name, const QString& missingMessage) {
    if (a.isNull(name))
        refuse(missingMessage);
    return a.get(name).toInt();
}

int newTempOrder(DbConnection& c) {
    return int(
        c.insert(QStringLiteral("INSERT INTO _ORDER_NUMS (_DATE, _COUNTER) VALUES (:dt, :counter)"),
                 {{"dt", nowText()}, {"counter", counterOf(c)}}));
}

// The expression is pasted into the SQL text, so it must come from code, and its columns need a
// table qualifier: a bare _id would bind to n inside the subquery and compare the row with itself.
// NOT EXISTS is what lets through lines whose order row is gone.
QString notAnotherCountersOrder(const QString& tempId) {
    return "NOT EXISTS (SELECT 1 FROM _ORDER_NUMS n WHERE n._id = " + tempId +
           " AND n._COUNTER <> :counter)";
}

// A result of 0 means this counter already has an order, not that creating one failed.
int ensureTempOrder(DbConnection& c) {
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER_NUMS WHERE _COUNTER = :counter"),
                 {{"counter", counterOf(c)}})
            .toInt() > 0)
        return 0;
    return newTempOrder(c);
}

bool isDebtType(int typePay) {
    return isDebt(PayType(typePay));
}

// Rounding happens per line inside SUM, and once more outside to clear the floating-point residue
// of adding. A sale without lines gives 0.
double saleTotal(DbConnection& c, int saleId) {
    return Money::round(c.scalar("SELECT COALESCE(SUM(" +
                                     Money::kopecksSql(QStringLiteral("_SUMMA")) +
                                     "), 0) FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s",
                                 {{"s", saleId}})
                            .toDouble());
}

void setRemainder(DbConnection& c, int saleId, double remainder, double total) {
    // What a sale owes is in whole kopecks, like the amounts it is made of.
    remainder = Money::round(remainder);
    total = Money::round(total);
    // The cap comes before the zero test, so a total of 0 also closes the sale. With a total of
    // 100, a remainder of 120.50 is stored as 100 and one of -5 as 0.
    if (remainder > total)
        remainder = total;
    // Less than half a kopeck is no debt: it would show as 0,00 and could never be paid.
    if (remainder < Epsilon || Money::round(remainder) <= 0)
        remainder = 0;
    // Read only to learn whether the sale exists; the old amount itself is not used.
    const QVariant old =
        c.scalar(QStringLiteral("SELECT _ostatok FROM _sales WHERE _ID = :s"), {{"s", saleId}});
    if (!old.isValid())
        return;
    if (remainder == 0) {
        // Closed now unless it was closed already.
        c.exec(
            QStringLiteral("UPDATE _sales SET _ostatok = 0,"
                           " _date_close = CASE WHEN _ostatok > 0 OR _date_close IS NULL THEN :dt"
                           " ELSE _date_close END WHERE _ID = :s"),
            {{"s", saleId}, {"dt", nowText()}});
    } else {
        c.exec(QStringLiteral("UPDATE _sales SET _ostatok = :o, _date_close = NULL WHERE _ID = :s"),
               {{"s", saleId}, {"o", remainder}});
    }
}

void lockRows(DbConnection& c, const QString& select, const QVariantMap& params) {
    // An empty clause means the engine has no row locks to ask for. Otherwise it is appended to
    // the end of the select, inside the derived table.
    const QString lock = SqlDialect::rowLock(c.engine());
    if (lock.isEmpty())
        return;
    // Counted, so that every row is fetched (and locked), not only the first.
    c.scalar("SELECT COUNT(*) FROM (" + select + lock + ") AS locked", params);
}

void refreshBalance(DbConnection& c, int clientId) {
    // The balance is summed from the sales another counter may be writing: their client waits
    // for this statement, which sees what was committed before it.
    if (clientId == 0)
        lockRows(c, QStringLiteral("SELECT _ID FROM _CLIENTS"));
    else
        lockRows(c, QStringLiteral("SELECT _ID FROM _CLIENTS WHERE _ID = :id"), {{"id", clientId}});
    // Debt is stored as a negative balance: remainders of 300 and 200 give -500, and a client with
    // no such sales gets 0. The subquery is tied to the client row being updated, so the same text
    // serves one client or all.
    const QString sql = "UPDATE _CLIENTS SET _BALANCE = 0.0 - (SELECT COALESCE(" +
                        Money::kopecksSql(QStringLiteral("SUM(s._ostatok)")) +
                        ", 0) FROM _sales s WHERE s._ID_USER = _CLIENTS._ID AND s._TYPE_PAY IN (" +
                        QString::number(toInt(PayType::Debt)) + ", " +
                        QString::number(toInt(PayType::Installment)) + "))";
    if (clientId == 0)
        c.exec(sql);
    else
        c.exec(sql + QStringLiteral(" WHERE _ID = :id"), {{"id", clientId}});
}

void recordPayment(DbConnection& c, int clientId, int saleId, double amount, int kind) {
    const double rounded = Money::round(amount);
    // Tested after rounding, so 0.004 leaves no row. Negative amounts are written with their sign,
    // while NaN and infinities are skipped silently instead of refused.
    if (!std::isfinite(rounded) || Money::same(rounded, 0))
        return;
    c.exec(QStringLiteral("INSERT INTO _PAYMENTS (_DATE_TIME, _ID_USER, _ID_SALE, _SUMMA, _KIND)"
                          " VALUES (:dt, :u, :s, :sum, :k)"),
           {{"dt", nowText()}, {"u", clientId}, {"s", saleId}, {"sum", rounded}, {"k", kind}});
}

} // namespace ProcSupport

ProcRegistry& shopProcedures() {
    // Filled once, on the first call, and shared afterwards; explicit registration avoids
    // depending on the initialisation order of static objects across source files.
    static ProcRegistry registry = [] {
        ProcRegistry r;
        registerOrderProcs(r);
        registerSalesProcs(r);
        registerCatalogProcs(r);
        registerAdminProcs(r);
        return r;
    }();
    return registry;
}
