// Two counters on one server shop (two data modules, counters 1 and 2): what one writes shows in
// the other's lists without anything done there, and a server that goes away under a counter
// is told, loses nothing of a sale, and is used again once it is back.
#include "data/Checkout.h"
#include "data/InstanceConnection.h"
#include "data/ListFollower.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "support/ShopFixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace TestShops;

namespace {

// The contract: another counter's write shows within a second.
constexpr int kFollowMs = 1000;

// Asks the server with a query of its own instead of reading a list, so a test can hold a list's
// figure against what is really stored.
double stock(DbConnection& c, int material) {
    return c
        .scalar(QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = :m"), {{"m", material}})
        .toDouble();
}

// Makes a complete sale on one counter and returns its id, which the journal test looks for in the
// other counter's list. The temp id read after the refresh ties the two halves together: the line
// is added under it, and saveOrder finds the order by the same number.
int sell(TSQL& sql, int material, double count) {
    sql.call(QStringLiteral("DeleteNum"));
    sql.Q_OrderList->refresh();
    const int tempId = sql.Q_OrderList->fieldValue("_id").toInt();
    sql.call(QStringLiteral("AddMaterial"),
             {{"_product_id", material}, {"_temp_id", tempId}, {"_count", count}});
    Checkout::Order o;
    o.clientId = Ivanov;
    o.payType = PayType::Paid;
    o.tempId = tempId;
    return Checkout::saveOrder(sql, o);
}

// The catalog list of `sql` showing every material of the paints, standing on `material`.
void showPaints(TSQL& sql, int material) {
    QVERIFY(sql.Q_Catalog->locate("_ID", Paints));
    // The catalog must already stand on the paints here: the materials then follow that row, and
    // the material is looked up among them.
    sql.SetMasterSource(sql.Q_Materials, sql.Q_Catalog);
    QVERIFY(sql.Q_Materials->locate("_ID", material));
}

void showWholeJournal(TSQL& sql) {
    // Null strings for both dates leave the period open. They are set before the reopening, which
    // reads the rows with them.
    sql.Q_Sales->setParam("dt1", QString());
    sql.Q_Sales->setParam("dt2", QString());
    sql.QueryCloseOpen(sql.Q_Sales);
}

// Rounds of the follower that refreshed `list`.
int roundsWith(const QSignalSpy& rounds, Dataset* list) {
    // A round's signal carries the list of datasets it refreshed, so a round counts once for
    // `list` however many others it covered.
    int n = 0;
    for (const QList<QVariant>& r : rounds)
        n += r.at(0).value<QList<Dataset*>>().contains(list) ? 1 : 0;
    return n;
}

bool serverScript(const QString& command, const QString& dir) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral(QV_PG_SCRIPT), command, dir});
    // False on a timeout (two minutes), a script that did not start, a crash or a non-zero exit
    // code. The exit status is checked before the code, since the code means nothing after a
    // crash.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void expectLost(const DbError& e) {
    // Only the start of the message is compared, so whatever detail follows it may vary.
    QVERIFY2(e.message().startsWith(QStringLiteral("Нет связи с сервером базы данных")),
             qPrintable(e.message()));
}

} // namespace

// Each server test gets two freshly opened counters from init. On a file shop both pointers stay
// empty, so a server test has to skip before its first use of one() or two().
class TestFollow : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    // Declared before m_two, which is given its address: members are destroyed in reverse order,
    // so the host outlives the module. It also stays from test to test, hence the clearing of its
    // errors in openCounters.
    ShopFixture::RecordingHost m_host2;
    std::unique_ptr<TSQL> m_two;

    TSQL& one() { return m_shop->sql(); }
    TSQL& two() { return *m_two; }

    // The shop with counter 1 on `one()` and counter 2 on `two()`.
    bool openCounters() {
        m_shop = std::make_unique<ShopFixture>(withSales());
        if (!m_shop->connect())
            return false;
        m_host2.errors.clear();
        m_two = std::make_unique<TSQL>(&m_host2);
        // The number is set before DataModuleCreate, so the module starts up already as counter 2
        // and not as a second counter 1.
        m_two->SQL_Connection->setCounter(2);
        m_two->DataModuleCreate();
        return m_host2.errors.isEmpty() && m_two->DatabaseReady;
    }

private slots:
    void init() {
        if (!testOnServer())
            return;
        QVERIFY(openCounters());
    }
    // Counter 2 goes before the shop it works on. Resetting an empty pointer does nothing, so this
    // also suits file runs and the second call after a test that has cleaned up itself.
    void cleanup() {
        m_two.reset();
        m_shop.reset();
    }

    void aFileAnnouncesNothing() {
        if (testOnServer())
            QSKIP("the file's case");
        ShopFixture shop(withSales());
        QVERIFY(shop.connect());
        DbConnection other;
        shop.shop().openAgain(other);
        QSignalSpy announced(shop.sql().SQL_Connection, &DbConnection::tablesChanged);
        QSignalSpy rounds(shop.sql().follower(), &ListFollower::refreshed);
        other.exec("UPDATE _MATERIALS SET _COUNT = _COUNT - 1 WHERE _ID = :m", {{"m", Paint}});
        // Silence can only be shown by letting the event loop run for a while; checked at once,
        // the counts would be zero even if a signal were on its way.
        QTest::qWait(300);
        QCOMPARE(announced.count(), 0);
        QCOMPARE(rounds.count(), 0);
    }

    void aSaleShowsOnTheOtherCounter() {
        if (!testOnServer())
            QSKIP("the announcements are a server's");
        showPaints(two(), Putty);
        showWholeJournal(two());
        const int salesBefore = two().Q_Sales->rowCount();
        // Standing on an older sale makes the later check meaningful: the new one lands at row 0,
        // so a record at row 4 must be found at row 5 with the cursor still on it.
        QVERIFY(two().Q_Sales->locate("_ID", 3));
        const int journalRow = two().Q_Sales->currentRow();
        const int catalogRow = two().Q_Materials->currentRow();
        const double before = stock(*one().SQL_Connection, Putty);

        const int sale = sell(one(), Putty, 2);

        // The waiting macro runs the event loop, and that is where counter 2 hears of the sale and
        // refreshes. The test itself calls nothing on counter 2 that would reload a list.
        QTRY_COMPARE_WITH_TIMEOUT(two().Q_Materials->fieldValue("_COUNT").toDouble(), before - 2,
                                  kFollowMs);
        QTRY_COMPARE_WITH_TIMEOUT(two().Q_Sales->rowCount(), salesBefore + 1, kFollowMs);
        // Each list stays on its record, in its place (the new sale comes first in the journal).
        QCOMPARE(two().Q_Materials->fieldValue("_ID").toInt(), int(Putty));
        QCOMPARE(two().Q_Materials->currentRow(), catalogRow);
        QCOMPARE(two().Q_Sales->fieldValue("_ID").toInt(), 3);
        QCOMPARE(two().Q_Sales->currentRow(), journalRow + 1);
        QCOMPARE(two().Q_Sales->value(0, "_ID").toInt(), sale);
        QVERIFY(two().Q_Sales->value(0, "_summa").toDouble() > 0);
        QVERIFY2(m_host2.errors.isEmpty(), qPrintable(m_host2.errors.join('\n')));
    }

    void pricesClientsAndDebtsFollow() {
        if (!testOnServer())
            QSKIP("the announcements are a server's");
        showPaints(two(), Paint);
        two().QueryCloseOpen(two().Q_Clients);
        QVERIFY(two().Q_Clients->locate("_ID", Ivanov));
        DbConnection& db = *one().SQL_Connection;
        db.exec("UPDATE _MATERIALS SET _PRICE_ROZN = 130 WHERE _ID = :m", {{"m", Paint}});
        db.exec("UPDATE _CLIENTS SET _PHONE = '555' WHERE _ID = :c", {{"c", Ivanov}});
        QTRY_COMPARE_WITH_TIMEOUT(two().Q_Materials->fieldValue("_PRICE_ROZN").toDouble(), 130.0,
                                  kFollowMs);
        QTRY_COMPARE_WITH_TIMEOUT(two().Q_Clients->fieldValue("_PHONE").toString(),
                                  QStringLiteral("555"), kFollowMs);
        QCOMPARE(two().Q_Clients->fieldValue("_ID").toInt(), int(Ivanov));
    }

    void aBurstIsOneRefresh() {
        if (!testOnServer())
            QSKIP("the announcements are a server's");
        showPaints(two(), Paint);
        // The spy is in place before the writes, so no round can escape the count.
        QSignalSpy rounds(two().follower(), &ListFollower::refreshed);
        DbConnection& db = *one().SQL_Connection;
        // Five commits while counter 2 is busy elsewhere (its event loop not running).
        for (int i = 1; i <= 5; ++i)
            db.exec("UPDATE _MATERIALS SET _PRICE_ROZN = :p WHERE _ID = :m",
                    {{"p", 200 + i}, {"m", Paint}});
        QTRY_COMPARE_WITH_TIMEOUT(two().Q_Materials->fieldValue("_PRICE_ROZN").toDouble(), 205.0,
                                  kFollowMs);
        // The price 205 would look the same after one round or five. The extra wait gives a
        // surplus round time to appear before they are counted.
        QTest::qWait(300);
        QCOMPARE(roundsWith(rounds, two().Q_Materials), 1);
    }

    void ownWritesAreNotAnnouncedBack() {
        if (!testOnServer())
            QSKIP("the announcements are a server's");
        QSignalSpy announced(two().SQL_Connection, &DbConnection::tablesChanged);
        // Counter 2's own write comes first on the server; counter 1's after it.
        two().SQL_Connection->exec("UPDATE _MATERIALS SET _PRICE_ROZN = 1 WHERE _ID = :m",
                                   {{"m", Primer}});
        // No value changes, yet it is a write to another table. Once it is announced, an echo of
        // counter 2's earlier write would have had its turn too, so the exact comparison below
        // would show it.
        one().SQL_Connection->exec("UPDATE _SKLADS SET _SKLAD = _SKLAD");
        QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty(), kFollowMs);
        QStringList told;
        for (const QList<QVariant>& a : announced)
            told += a.at(0).toStringList();
        QCOMPARE(told, QStringList{QStringLiteral("_sklads")});
    }

    void nothingIsRefreshedWhileAnEditorIsOpen_data() {
        QTest::addColumn<bool>("byHold"); // held by the application, or the list's own edit
        QTest::newRow("edit of the list") << false;
        QTest::newRow("dialog over the list") << true;
    }
    void nothingIsRefreshedWhileAnEditorIsOpen() {
        if (!testOnServer())
            QSKIP("the announcements are a server's");
        QFETCH(bool, byHold);
        Dataset* clients = two().Q_Clients;
        two().QueryCloseOpen(clients);
        QVERIFY(clients->locate("_ID", Ivanov));
        // The hold's lambda captures this by reference, so setting it to false later releases the
        // list without another call to the follower.
        bool held = true;
        if (byHold)
            two().follower()->setHold(
                [&held, clients](Dataset* ds) { return held && ds == clients; });
        else
            clients->setFieldValue("_ADDRESS", QStringLiteral("ул. Новая"));
        QSignalSpy announced(two().SQL_Connection, &DbConnection::tablesChanged);
        one().SQL_Connection->exec("UPDATE _CLIENTS SET _PHONE = '777' WHERE _ID = :c",
                                   {{"c", Ivanov}});
        QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty(), kFollowMs);
        // Being due proves that the change arrived and is waiting. Without this, an unchanged
        // phone could just mean that nothing had been heard yet.
        QTRY_VERIFY_WITH_TIMEOUT(two().follower()->due().contains(clients), kFollowMs);
        QTest::qWait(400);
        QVERIFY(clients->fieldValue("_PHONE").toString() != QStringLiteral("777"));
        QVERIFY(two().follower()->due().contains(clients));
        if (byHold) {
            held = false;
        } else {
            QCOMPARE(clients->state(), Dataset::State::Edit);
            QCOMPARE(clients->fieldValue("_ADDRESS").toString(), QStringLiteral("ул. Новая"));
            // Ending the edit is all that is done here; the postponed refresh must then come by
            // itself, as it must when the hold is lifted.
            clients->cancel();
        }
        QTRY_COMPARE_WITH_TIMEOUT(clients->fieldValue("_PHONE").toString(), QStringLiteral("777"),
                                  kFollowMs);
        QCOMPARE(clients->fieldValue("_ID").toInt(), int(Ivanov));
        // The hold refers to the local `held`, so it is taken off before that variable goes out of
        // scope.
        two().follower()->setHold({});
    }

    void aServerGoneAndBack() {
        if (!testOnServer())
            QSKIP("the server's case");
        // The counters from init are on the shared server; they are closed before the host
        // variable is pointed at the new one.
        cleanup();
        // A server of this test's own, to stop and start under the counters.
        // (made, and removed after, by the script: the server's account must reach it)
        const QString dir =
            QStringLiteral("/tmp/qv-lost-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(serverScript(QStringLiteral("start"), dir));
        const QByteArray shared = qgetenv("QV_PG_HOST");
        qputenv("QV_PG_HOST", dir.toUtf8());
        // Runs on every way out, a failed check included. The counters are closed first, while
        // their server can still be there, then the shared host is restored for later tests.
        auto back = qScopeGuard([&] {
            m_two.reset();
            m_shop.reset();
            qputenv("QV_PG_HOST", shared);
            serverScript(QStringLiteral("stop"), dir);
        });
        QVERIFY(openCounters());
        TSQL& sql = one();
        sql.call(QStringLiteral("DeleteNum"));
        sql.Q_OrderList->refresh();
        sql.CurrentTempId = sql.Q_OrderList->fieldValue("_id").toInt();
        sql.AddProduct(Paint, 2);
        QCOMPARE(sql.Q_Order_Materials->rowCount(), 1);
        showPaints(two(), Paint);
        const double before = stock(*sql.SQL_Connection, Paint);

        // The order now has one line, 2 of Paint, and `before` was read while the server still
        // answered. Everything below is measured against these two.
        QVERIFY(serverScript(QStringLiteral("pause"), dir));
        // The first call after is told, and so is every one while the server is away.
        for (int i = 0; i < 2; ++i) {
            try {
                sql.AddProduct(Putty, 1);
                QFAIL("a line was added without a server");
            } catch (const DbError& e) {
                expectLost(e);
            }
        }
        // The order panel keeps what it shows.
        QVERIFY(sql.Q_Order_Materials->isActive());
        // Still one row: neither failed attempt to add Putty left a line in the panel.
        QCOMPARE(sql.Q_Order_Materials->rowCount(), 1);
        Checkout::Order o;
        o.clientId = Ivanov;
        o.tempId = sql.CurrentTempId;
        try {
            Checkout::saveOrder(sql, o);
            QFAIL("a sale was recorded without a server");
        } catch (const DbError& e) {
            expectLost(e);
        }

        // Watching starts before the server returns, so the announcement made on reconnecting
        // cannot be missed.
        QSignalSpy everything(two().SQL_Connection, &DbConnection::tablesChanged);
        QVERIFY(serverScript(QStringLiteral("resume"), dir));
        // The next call reaches the server again; the order is as it was before it went away.
        sql.AddProduct(Putty, 1);
        QCOMPARE(sql.Q_Order_Materials->rowCount(), 2);
        // The refused sale took nothing from stock. The same `o`, with the temp id from before the
        // outage, is then saved successfully.
        QCOMPARE(stock(*sql.SQL_Connection, Paint), before);
        const int sale = Checkout::saveOrder(sql, o);
        QVERIFY(sale > 0);
        // Counter 2 listens again (and reads its lists again, since it missed what was written).
        QTRY_VERIFY_WITH_TIMEOUT(!everything.isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(two().Q_Materials->fieldValue("_COUNT").toDouble(), before - 2,
                                  kFollowMs);
        QCOMPARE(two().Q_Materials->fieldValue("_ID").toInt(), int(Paint));
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestFollow)
#include "tst_follow.moc"
