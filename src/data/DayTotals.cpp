/*
 * Adds up one day's money from two sources, the sales with their stored sums and the payment
 * history, and turns the result into captioned lines for display. compute() runs two grouped
 * queries and two single-value ones with the same day bounds, and works out the till last because
 * it needs the paid sales, debt payments and payouts already summed. lines() reads a finished
 * Totals and does no database work. Amounts pass through Money::round when they leave a query and
 * again after plain additions of doubles.
 */
#include "data/DayTotals.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "data/Enums.h"
#include "db/DbConnection.h"
#include "db/SqlDialect.h"

#include <QSqlQuery>

namespace DayTotals {

namespace {

// Whole kopecks of a sum SQLite made of kopeck amounts.
double kopecks(const QVariant& v) {
    // SUM over no rows gives NULL, which counts as zero here. The two payout queries in compute()
    // rely on this on a day without such payouts.
    return v.isNull() ? 0.0 : Money::round(v.toDouble());
}

// Builds the inside of an SQL IN (...): ReturnPayout and DeletePayout give "2, 4".
QString kinds(std::initializer_list<PaymentKind> list) {
    QStringList out;
    for (PaymentKind k : list)
        out << QString::number(toInt(k));
    return out.join(QStringLiteral(", "));
}

} // namespace

Totals compute(DbConnection& c, const QDate& day) {
    Totals t;
    t.day = day;
    const QVariantMap bounds{
        {QStringLiteral("dt1"), SqlDialect::timestampText(Clock::dayStart(day))},
        {QStringLiteral("dt2"), SqlDialect::timestampText(Clock::dayEnd(day))}};

    // The sales as the journal sums them: sales that have lines, each at its stored sum.
    {
        QSqlQuery q =
            c.exec(QStringLiteral("SELECT s._TYPE_PAY, COUNT(*), SUM(ss._SUMMA) FROM _sales s"
                                  " JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
                                  " WHERE s._DATE_TIME >= :dt1 AND s._DATE_TIME < :dt2"
                                  " GROUP BY s._TYPE_PAY"),
                   bounds);
        Money::Total paid, debt, estimates;
        while (q.next()) {
            const PayType type = PayType(q.value(0).toInt());
            // Debt and Installment arrive as two groups but share one figure, so counts are added
            // and not assigned: 2 debt sales and 1 installment sale give 3. A payment type outside
            // the enum gets no figure and is skipped.
            Figure* f = type == PayType::Paid       ? &t.paid
                        : isDebt(type)              ? &t.debt
                        : type == PayType::Estimate ? &t.estimates
                                                    : nullptr;
            if (!f)
                continue;
            f->count += q.value(1).toInt();
            Money::Total& total = f == &t.paid ? paid : f == &t.debt ? debt : estimates;
            total.add(kopecks(q.value(2)));
        }
        t.paid.sum = paid.value();
        t.debt.sum = debt.value();
        t.estimates.sum = estimates.value();
        // Debt sales enter this total at their full sum, while the till below takes in only the
        // debt payments received.
        Money::Total sales;
        sales.add(t.paid.sum);
        sales.add(t.debt.sum);
        t.sales = sales.value();
    }

    // The payment history of the day, by kind.
    {
        QSqlQuery q = c.exec(QStringLiteral("SELECT _KIND, COUNT(*), SUM(_SUMMA) FROM _PAYMENTS"
                                            " WHERE _DATE_TIME >= :dt1 AND _DATE_TIME < :dt2"
                                            " GROUP BY _KIND"),
                             bounds);
        while (q.next()) {
            const PaymentKind kind = PaymentKind(q.value(0).toInt());
            const double sum = kopecks(q.value(2));
            // GROUP BY yields one row per kind, so a field fed by a single kind is assigned, while
            // returns and deleted gather two kinds with +=. A ReturnPayout of 300 and a ReturnDebt
            // of 200 give returnsPaidOut 300 and returns 500.
            switch (kind) {
            case PaymentKind::DebtPayment:
                t.debtPayments.count = q.value(1).toInt();
                t.debtPayments.sum = sum;
                break;
            case PaymentKind::ReturnPayout:
                t.returnsPaidOut = sum;
                t.returns += sum;
                break;
            case PaymentKind::ReturnDebt:
                t.returns += sum;
                break;
            case PaymentKind::DeletePayout:
                t.deletedPaidOut = sum;
                t.deleted += sum;
                break;
            case PaymentKind::DeleteDebt:
                t.deleted += sum;
                break;
            }
        }
        t.returns = Money::round(t.returns);
        t.deleted = Money::round(t.deleted);
        // Only the payout kinds count here; what was taken off a debt never left the till.
        t.paidOut = Money::round(t.returnsPaidOut + t.deletedPaidOut);
    }

    // Payouts for the day's own paid sales: made the same day (already off the sale's sum) and
    // made later (to be added back).
    const QString payoutsOfPaidSales =
        QStringLiteral("SELECT SUM(p._SUMMA) FROM _PAYMENTS p JOIN _sales s ON s._ID = p._ID_SALE"
                       " WHERE p._KIND IN (%1) AND s._TYPE_PAY = %2"
                       " AND s._DATE_TIME >= :dt1 AND s._DATE_TIME < :dt2 AND ")
            .arg(kinds({PaymentKind::ReturnPayout, PaymentKind::DeletePayout}))
            .arg(toInt(PayType::Paid));
    const double sameDay = kopecks(c.scalar(
        payoutsOfPaidSales + QStringLiteral("p._DATE_TIME >= :dt1 AND p._DATE_TIME < :dt2"),
        bounds));
    // There is no upper limit on the payout's date, so the result for a past day takes in each
    // later payout for its paid sales.
    const double later =
        kopecks(c.scalar(payoutsOfPaidSales + QStringLiteral("p._DATE_TIME >= :dt2"), bounds));
    // Example: a paid sale of 1000 with 100 returned the same day is stored as 900; paidOut and
    // sameDay are both 100 and cancel out, so the till is 900. If 200 more is returned the next
    // day, the stored sum falls to 700 but later is 200, and the till of the first day stays 900.
    // The next day itself carries the -200.
    t.till = Money::round(t.paid.sum + t.debtPayments.sum - (t.paidOut - sameDay) + later);
    return t;
}

QList<Line> lines(const Totals& t) {
    // The lines are not a column to add up: each payout line is a part of the line just above it.
    return {
        {QStringLiteral("Продажи «Оплата»"), t.paid.count, t.paid.sum, false},
        {QStringLiteral("Продажи «Долг»"), t.debt.count, t.debt.sum, false},
        {QStringLiteral("Итого продаж"), t.paid.count + t.debt.count, t.sales, true},
        {QStringLiteral("Просчеты (не входят в итог)"), t.estimates.count, t.estimates.sum, false},
        {QStringLiteral("Возвраты"), -1, t.returns, false},
        {QStringLiteral("Выплачено по возвратам"), -1, t.returnsPaidOut, false},
        {QStringLiteral("Удалено позиций"), -1, t.deleted, false},
        {QStringLiteral("Выплачено за удалённые позиции"), -1, t.deletedPaidOut, false},
        {QStringLiteral("Получено в погашение долгов"), t.debtPayments.count, t.debtPayments.sum,
         false},
        {QStringLiteral("В кассе должно быть"), -1, t.till, true},
    };
}

} // namespace DayTotals
