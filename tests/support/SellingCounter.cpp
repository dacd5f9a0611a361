/*
 * Plays one shop counter in a process of its own and logs to stdout what it did. runCounter()
 * opens a data module, then draws sales, returns and debt payments from a seeded generator. sell()
 * fills an order, checks it out and notes it in a list, and returns pick their sale from that
 * list. The processes meet through marker files in the application folder, and the shop's database
 * is what they compete for.
 */
#include "support/SellingCounter.h"

#include "base/Money.h"
#include "data/AppPaths.h"
#include "data/Checkout.h"
#include "data/Clients.h"
#include "data/Enums.h"
#include "data/SalesJournal.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/ShopFixture.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>

using namespace test_shop;

namespace selling_counter {

// sellingShop() adds 8 and 9 to the clients it takes over; the last entry, 9, receives the closing
// debt sales of all counters.
const QList<int>& clients() {
    static const QList<int> ids{7, 8, 9};
    return ids;
}

test_shop::ShopRows sellingShop() {
    ShopRows rows = TestShops::withClients();
    rows.client(Client(8, QStringLiteral("Петров"))).client(Client(9, QStringLiteral("Сидоров")));
    // Material 201 gets article 1000 and prices 10, 11 and 12.5; material 220 gets 1019 and 29, 30
    // and 31.5. A sale takes at most 3 lines of 3 pieces, so 4 counters with 155 sales each could
    // take 5580 of one material, far below kStartStock.
    for (int i = 0; i < kMaterials; ++i)
        rows.material(catalogMaterial(kFirstMaterial + i, TestShops::Paints, 1000 + i,
                                      qPrintable(QStringLiteral("Материал %1").arg(i)), 7, 10 + i,
                                      11 + i, 12.5 + i, kStartStock));
    return rows;
}

namespace {

// --- one counter (the child process) ---

struct Sold {
    int sale = 0;
    bool debt = false;
};

// The counter's open order; a counter that never sold has none until it opens one.
int currentOrder(TSQL& sql) {
    // The list is read again before the check and again after the call, since the new order shows
    // only after a refresh.
    sql.Q_OrderList->refresh();
    if (sql.Q_OrderList->isEmpty()) {
        sql.call(QStringLiteral("DeleteNum"));
        sql.Q_OrderList->refresh();
    }
    return sql.Q_OrderList->isEmpty() ? 0 : sql.Q_OrderList->fieldValue("_id").toInt();
}

// Waits until every counter has reached the same point (`step`), so that what follows is done
// by all of them at the same moment.
void meetTheOthers(const QString& appDir, int counter, int step) {
    // The own mark goes down before the wait, otherwise all would wait for each other. The name is
    // appended directly, so appDir must end with a separator. Marks stay, so a step number serves
    // for one meeting per folder.
    QFile mark(appDir + QStringLiteral("step-%1-%2").arg(step).arg(counter));
    mark.open(QIODevice::WriteOnly);
    mark.close();
    for (int n = 1; n <= kCounters; ++n)
        while (!QFile::exists(appDir + QStringLiteral("step-%1-%2").arg(step).arg(n)))
            QThread::yieldCurrentThread();
}

// The sale enters `mine` and the log only after saveOrder() has returned; an exception leaves both
// without it.
void sell(TSQL& sql, QRandomGenerator& rnd, QTextStream& out, QList<Sold>& mine, int client,
          PayType type) {
    QElapsedTimer took;
    took.start();
    const int tempId = currentOrder(sql);
    QString line;
    // bounded(3) gives 0 to 2, hence 1 to 3 lines; the same material may be drawn twice.
    const int lines = 1 + int(rnd.bounded(3));
    for (int l = 0; l < lines; ++l) {
        const int material = kFirstMaterial + int(rnd.bounded(kMaterials));
        const int count = 1 + int(rnd.bounded(3));
        sql.call(QStringLiteral("AddMaterial"),
                 {{"_product_id", material}, {"_temp_id", tempId}, {"_count", count}});
        line += QStringLiteral(" %1 %2").arg(material).arg(count);
    }
    Checkout::Order o;
    o.clientId = client;
    o.payType = type;
    o.tempId = tempId;
    const int sale = Checkout::saveOrder(sql, o);
    mine << Sold{sale, type == PayType::Debt};
    const qint64 micro = took.nsecsElapsed() / 1000;
    out << "SALE " << sale << line << '\n' << "TIME " << micro << '\n';
}

} // namespace

int runCounter(const QString& appDir, const QString& instances, int counter, int rounds) {
    AppPaths::setAppDir(appDir);
    AppPaths::setInstancesRoot(instances);
    useShopLocale();
    QTextStream out(stdout);
    ShopFixture::RecordingHost host;
    TSQL sql(&host);
    sql.SQL_Connection->setCounter(counter);
    sql.DataModuleCreate();
    if (!sql.DatabaseReady || !host.errors.isEmpty()) {
        out << "ERR start: " << host.errors.join(QLatin1String("; ")) << '\n';
        return 1;
    }
    DbConnection& c = *sql.SQL_Connection;
    // The seed depends on the counter alone (counter 2 gets 15838), so counters draw different
    // sequences and each repeats its own in the next run.
    QRandomGenerator rnd(quint32(counter) * 7919u);
    QList<Sold> mine;
    meetTheOthers(appDir, counter, 0);
    out << "BEGIN " << QDateTime::currentMSecsSinceEpoch() << '\n';
    // With 150 rounds this runs to 154; round 150 waits for the others, and from there on each
    // round is a debt sale.
    for (int round = 0; round < rounds + kLastSales; ++round) {
        if (round == rounds)
            meetTheOthers(appDir, counter, 1);
        const int op = round >= rounds ? 0 : int(rnd.bounded(10));
        // The try is inside the loop, so a DbError costs one round and not the run.
        try {
            if (round >= rounds) {
                // The last sales of all counters go to one client at once: his balance after
                // them must count every one.
                sell(sql, rnd, out, mine, clients().last(), PayType::Debt);
            } else if (op < 6 || mine.isEmpty()) {
                sell(sql, rnd, out, mine, clients()[int(rnd.bounded(clients().size()))],
                     rnd.bounded(2) ? PayType::Debt : PayType::Paid);
            } else if (op < 8) {
                const Sold s = mine[int(rnd.bounded(mine.size()))];
                QSqlQuery q = c.exec(QStringLiteral("SELECT _ID, _ID_PRODUCT FROM _ORDERS_MATERIALS"
                                                    " WHERE _ID_SALE = :s AND _COUNT >= 1"
                                                    " ORDER BY _ID"),
                                     {{"s", s.sale}});
                // A sale with no line of at least one piece left makes this an idle round.
                if (q.next()) {
                    const int lineId = q.value(0).toInt();
                    const int material = q.value(1).toInt();
                    // Both values are copied out first, because finish() ends the result set
                    // before the same connection starts writing.
                    q.finish();
                    const SaleDocument::ReturnOutcome r = SaleDocument::returnGoods(c, lineId, 1);
                    out << "RET " << s.sale << ' ' << material << " 1 " << r.shopAmount << ' '
                        << r.debtReduced << '\n';
                }
            } else {
                // The newest debt with something left, whoever sold it: the counters pay the
                // same debts at once.
                QSqlQuery q =
                    c.exec(QStringLiteral("SELECT _ID, _ID_USER, _ostatok FROM _sales WHERE"
                                          " _TYPE_PAY = :t AND _ostatok > 0 ORDER BY _ID DESC"),
                           {{"t", toInt(PayType::Debt)}});
                if (!q.next())
                    continue;
                const int sale = q.value(0).toInt();
                const int client = q.value(1).toInt();
                // A remainder of 20 is paid with 7.5, one of 3.2 in full. Another counter may pay
                // the same debt between this read and payDebt().
                const double sum = std::min(Money::round(q.value(2).toDouble()), 7.5);
                q.finish();
                Clients::payDebt(sql, client, sale, sum);
                out << "PAY " << sale << ' ' << sum << '\n';
            }
        } catch (const DbError& e) {
            out << (e.code() == DbError::Refused ? "REFUSED " : "ERR ") << e.message() << '\n';
        }
        out.flush();
    }
    out << "END " << QDateTime::currentMSecsSinceEpoch() << '\n' << "DONE\n";
    return 0;
}

} // namespace selling_counter
