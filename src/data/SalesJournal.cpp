#include "data/SalesJournal.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "data/Enums.h"
#include "data/ProcSupport.h"
#include "data/TSQL.h"
#include "db/ConflictRetry.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/ProcRegistry.h"
#include "db/SqlDialect.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace {

const QString kDt1 = QStringLiteral("dt1");
const QString kDt2 = QStringLiteral("dt2");
const QString kId = QStringLiteral("_ID");

// Counts within this of each other are the same count (quantities are kept in floating point).
constexpr double CountTolerance = 1e-9;

[[noreturn]] void refuse(const QString& message) {
    throw DbError(message, DbError::Refused);
}

bool onSale(Dataset* sales, int saleId) {
    return sales->isActive() && !sales->isEmpty() && sales->fieldValue(kId).toInt() == saleId;
}

// A line with what its sale says about it.
struct LineRow {
    int sale = 0;
    int product = 0;
    double count = 0;
    double price = 0;
    double clientPrice = 0;
    int typePay = 0;
    int client = 0;
    double remainder = 0;
};

LineRow loadLine(DbConnection& c, int lineId) {
    // The line's count and the sale's remainder are written from what is read here.
    ProcSupport::lockRows(c,
                          QStringLiteral("SELECT o._ID FROM _ORDERS_MATERIALS o JOIN _sales s ON"
                                         " s._ID = o._ID_SALE WHERE o._ID = :id"),
                          {{"id", lineId}});
    QSqlQuery q =
        c.exec(QStringLiteral("SELECT o._ID_SALE, o._ID_PRODUCT, o._COUNT, COALESCE(o._PRICE, 0),"
                              " COALESCE(o._PRICE_CLIENT, 0), s._TYPE_PAY, s._ID_USER,"
                              " COALESCE(s._ostatok, 0)"
                              " FROM _ORDERS_MATERIALS o JOIN _sales s ON s._ID = o._ID_SALE"
                              " WHERE o._ID = :id"),
               {{"id", lineId}});
    if (!q.next())
        refuse(QStringLiteral("Позиция накладной не найдена: возможно, она уже удалена."));
    LineRow l;
    l.sale = q.value(0).toInt();
    l.product = q.value(1).toInt();
    l.count = q.value(2).toDouble();
    l.price = q.value(3).toDouble();
    l.clientPrice = q.value(4).toDouble();
    l.typePay = q.value(5).toInt();
    l.client = q.value(6).toInt();
    l.remainder = q.value(7).toDouble();
    return l;
}

// Runs the journal afresh on its first row: a new period or a lifted one keeps no place (a
// refresh would read the new list down to the old current sale).
void rerun(Dataset* ds) {
    ds->close();
    ds->open();
}

void refreshIfOpen(Dataset* ds) {
    if (ds->isActive())
        ds->refresh();
}

} // namespace

namespace SalesJournal {

QString saleSumsJoin(DbEngine engine) {
    // A period is a few thousand sales out of all of them: each one's sums are read by key.
    return SqlDialect::joinByKey(QStringLiteral("_SALE_SUMS"), QStringLiteral("ss"),
                                 QStringLiteral("ss._ID_SALE = s._ID"),
                                 QStringLiteral("ss._SUMMA, ss._SUMMA_OPT"), engine);
}

void setPeriod(TSQL& sql, const QDate& from, const QDate& to) {
    Dataset* sales = sql.Q_Sales;
    sales->setParam(kDt1, SqlDialect::timestampText(Clock::dayStart(from)));
    sales->setParam(kDt2, SqlDialect::timestampText(Clock::dayEnd(to)));
    rerun(sales);
}

void clearPeriod(TSQL& sql) {
    Dataset* sales = sql.Q_Sales;
    sales->setParam(kDt1, QString());
    sales->setParam(kDt2, QString());
    rerun(sales);
}

bool hasPeriod(TSQL& sql) {
    return !sql.Q_Sales->param(kDt1).toString().isEmpty() &&
           !sql.Q_Sales->param(kDt2).toString().isEmpty();
}

Totals totals(TSQL& sql) {
    Dataset* sales = sql.Q_Sales;
    Totals t;
    if (!sales->isActive() || sales->isEmpty())
        return t;
    const QString dt1 = sales->param(kDt1).toString();
    const QString dt2 = sales->param(kDt2).toString();
    if (dt1.isEmpty() != dt2.isEmpty())
        return t;
    DbConnection& c = *sql.SQL_Connection;
    QSqlQuery q;
    if (dt1.isEmpty()) {
        // Every sale: the sums of all sales less those of the estimates, read through the
        // payment type's index, instead of looking every sale up (lines always belong to a sale:
        // they are written with it and go before it).
        q = c.exec(
            QStringLiteral(
                "SELECT (SELECT SUM(_SUMMA) FROM _SALE_SUMS) - COALESCE((SELECT SUM(ss._SUMMA)"
                " FROM _sales s JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID WHERE s._TYPE_PAY = "
                "%1), 0), (SELECT SUM(_SUMMA_OPT) FROM _SALE_SUMS) - COALESCE((SELECT"
                " SUM(ss._SUMMA_OPT) FROM _sales s JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
                " WHERE s._TYPE_PAY = %1), 0)")
                .arg(toInt(PayType::Estimate)));
    } else {
        q = c.exec(QStringLiteral("SELECT SUM(ss._SUMMA), SUM(ss._SUMMA_OPT) FROM _sales s") +
                       saleSumsJoin(c.engine()) +
                       QStringLiteral(" WHERE s._TYPE_PAY <> %1 AND s._DATE_TIME >= :dt1"
                                      " AND s._DATE_TIME < :dt2")
                           .arg(toInt(PayType::Estimate)),
                   {{"dt1", dt1}, {"dt2", dt2}});
    }
    // The sums of the sales are whole kopecks; their total is made so too.
    if (q.next()) {
        t.sum = Money::round(q.value(0).toDouble());
        t.wholesale = Money::round(q.value(1).toDouble());
    }
    return t;
}

bool find(TSQL& sql, int saleId) {
    Dataset* sales = sql.Q_Sales;
    if (!sales->isActive() || saleId <= 0)
        return false;
    if (onSale(sales, saleId))
        return true;
    return sales->locate(kId, saleId);
}

Placement placeOn(TSQL& sql, int saleId) {
    Dataset* sales = sql.Q_Sales;
    Placement p;
    if (onSale(sales, saleId)) {
        p.result = Placed::OnSale;
        return p;
    }
    DbConnection& c = *sql.SQL_Connection;
    QSqlQuery q =
        c.exec(QStringLiteral("SELECT s._DATE_TIME, (SELECT COUNT(*) FROM _SALE_SUMS ss"
                              " WHERE ss._ID_SALE = s._ID) FROM _sales s WHERE s._ID = :s"),
               {{"s", saleId}});
    if (!q.next())
        return p; // Missing
    if (q.value(1).toInt() == 0) {
        p.result = Placed::WithoutLines;
        return p;
    }
    // Among the rows the journal holds already?
    if (sales->isActive()) {
        const int f = sales->fieldIndex(kId);
        for (int r = 0, n = sales->rowCount(); r < n; ++r)
            if (sales->value(r, f).toInt() == saleId) {
                sales->setCurrentRow(r);
                p.result = Placed::OnSale;
                return p;
            }
    }
    // Otherwise the journal lists the sale's own day while the sale is worked on: reaching an
    // old sale then reads one day's sales, not every sale recorded after it, and a period that
    // hides the sale does not keep it out.
    const QString when = q.value(0).toString();
    p.periodLifted = true;
    p.dt1 = sales->param(kDt1).toString();
    p.dt2 = sales->param(kDt2).toString();
    const QDate day = QDate::fromString(when.left(10), QStringLiteral("yyyy-MM-dd"));
    const bool dated = day.isValid();
    sales->setParam(kDt1, dated ? SqlDialect::timestampText(Clock::dayStart(day)) : QString());
    sales->setParam(kDt2, dated ? SqlDialect::timestampText(Clock::dayEnd(day)) : QString());
    rerun(sales);
    p.result = sales->locate(kId, saleId) ? Placed::OnSale : Placed::Missing;
    return p;
}

void restorePeriod(TSQL& sql, const Placement& placement) {
    if (!placement.periodLifted)
        return;
    Dataset* sales = sql.Q_Sales;
    sales->setParam(kDt1, placement.dt1);
    sales->setParam(kDt2, placement.dt2);
    rerun(sales);
}

} // namespace SalesJournal

namespace SaleDocument {

QString checkReturnCount(double lineCount, double count) {
    if (!std::isfinite(count))
        return QStringLiteral("Количество должно быть числом.");
    if (count < 0)
        return QStringLiteral("Количество возврата не может быть отрицательным.");
    if (count > lineCount + CountTolerance)
        return QStringLiteral("Введенное число превышает количество товара в накладной!");
    return QString();
}

namespace {

// Takes `count` of a loaded line back (the whole line when `wholeLine`): the line lowered or
// removed, the stock raised, the money recorded through SaleBack and the balance recomputed.
// Runs inside the caller's transaction.
ReturnOutcome takeBack(DbConnection& c, const LineRow& l, int lineId, double count,
                       bool wholeLine) {
    ReturnOutcome out;
    // The money of a return is what the line's amount drops by, amounts being rounded to the
    // kopeck as the sale's total is: a whole line returned takes exactly its amount off.
    const double after = l.count - count < CountTolerance ? 0.0 : l.count - count;
    out.shopAmount = Money::round(Money::amount(l.price, l.count) - Money::amount(l.price, after));
    out.clientAmount =
        Money::round(Money::amount(l.clientPrice, l.count) - Money::amount(l.clientPrice, after));
    out.debtSale = ProcSupport::isDebtType(l.typePay);

    if (wholeLine) {
        c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID = :id"), {{"id", lineId}});
        out.lineRemoved = true;
    } else {
        c.exec(QStringLiteral("UPDATE _ORDERS_MATERIALS SET _COUNT = _COUNT - :n WHERE _ID = :id"),
               {{"n", count}, {"id", lineId}});
        const QVariant left =
            c.scalar(QStringLiteral("SELECT _COUNT FROM _ORDERS_MATERIALS WHERE _ID = :id"),
                     {{"id", lineId}});
        if (left.toDouble() < CountTolerance) {
            c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID = :id"),
                   {{"id", lineId}});
            out.lineRemoved = true;
        }
    }
    // Other goods have no stock.
    if (l.product > 0) {
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _COUNT = _COUNT + :n WHERE _ID = :p"),
               {{"n", count}, {"p", l.product}});
        out.materialMissing =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS WHERE _ID = :p"),
                     {{"p", l.product}})
                .toInt() == 0;
    }

    double recorded = out.shopAmount;
    if (out.debtSale) {
        // The return pays the debt off first; only what exceeds it goes back to the client.
        const double remainder = std::max(0.0, l.remainder);
        out.debtReduced = Money::same(out.shopAmount, remainder)
                              ? remainder
                              : std::min(out.shopAmount, remainder);
        out.payout = std::max(0.0, out.shopAmount - out.debtReduced);
        if (Money::same(out.payout, 0))
            out.payout = 0;
        out.clientPayout =
            out.shopAmount > 0 ? out.clientAmount * (out.payout / out.shopAmount) : 0.0;
        recorded = out.debtReduced;
    } else {
        out.payout = out.shopAmount;
        out.clientPayout = out.clientAmount;
    }
    ProcArgs back;
    back.set(QStringLiteral("sale"), l.sale);
    back.set(QStringLiteral("sum"), recorded);
    back.set(QStringLiteral("type"), false);
    back.set(QStringLiteral("payout"), out.payout);
    back.set(QStringLiteral("deleted"), wholeLine);
    shopProcedures().call(c, QStringLiteral("SaleBack"), back);
    ProcArgs balance;
    balance.set(QStringLiteral("id_user"), l.client);
    shopProcedures().call(c, QStringLiteral("RefreshBalance"), balance);
    return out;
}

} // namespace

ReturnOutcome returnGoods(DbConnection& c, int lineId, double count) {
    return ConflictRetry::run(c, [&] {
        DbConnection::Transaction tx(c);
        const LineRow l = loadLine(c, lineId);
        if (l.typePay == toInt(PayType::Estimate))
            refuse(QStringLiteral("Просчет не возвращается: его можно перенести в заказ."));
        const QString why = checkReturnCount(l.count, count);
        if (!why.isEmpty())
            refuse(why);
        const ReturnOutcome out = takeBack(c, l, lineId, count, false);
        tx.commit();
        return out;
    });
}

DeleteOutcome deleteLine(DbConnection& c, int lineId) {
    return ConflictRetry::run(c, [&] {
        DbConnection::Transaction tx(c);
        const LineRow l = loadLine(c, lineId);
        DeleteOutcome out;
        if (l.typePay == toInt(PayType::Estimate)) {
            // An estimate took no stock and no money: the line only goes.
            c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID = :id"),
                   {{"id", lineId}});
            ProcSupport::refreshBalance(c, l.client);
        } else {
            // The goods of the line come back as in a return of all of it, and so does the money.
            out.paidOut = true;
            out.money = takeBack(c, l, lineId, l.count, true);
        }
        tx.commit();
        return out;
    });
}

// The debts lists keep what they list until they are run again: a debt the document paid off
// stays with its new remainder, its debtor with the new balance (as after a payment).
void refreshDebts(TSQL& sql) {
    for (Dataset* ds : {sql.Q_Debtors_2, sql.Q_Debtors})
        if (ds->isActive())
            ds->refreshRows();
}

void refreshAfterChange(TSQL& sql) {
    refreshIfOpen(sql.Q_Sale_Material);
    refreshIfOpen(sql.Q_Sales);
    refreshIfOpen(sql.Q_Materials);
    refreshDebts(sql);
}

void refreshOnClose(TSQL& sql) {
    refreshIfOpen(sql.Q_Client_Sales);
    refreshDebts(sql);
    refreshIfOpen(sql.Q_Sales);
}

} // namespace SaleDocument
