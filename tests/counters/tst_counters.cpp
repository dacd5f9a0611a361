// Two counters selling from one shop: two data modules on one database, as counters 1 and 2.
// What belongs to one counter (its open orders, the edit buffer, the pending arrival list, the
// staged list of the catalog server, its last sale) is neither seen nor changed by the other.
#include "data/AppPaths.h"
#include "data/Arrivals.h"
#include "data/Checkout.h"
#include "data/InstanceConnection.h"
#include "data/LocalInstance.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/SyncStaging.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SchemaInfo.h"
#include "support/ShopFixture.h"

#include <QtTest>

using namespace TestShops;

namespace {

int firstOrder(TSQL& sql) {
    sql.Q_OrderList->refresh();
    return sql.Q_OrderList->isEmpty() ? 0 : sql.Q_OrderList->fieldValue("_id").toInt();
}

QList<int> orderIds(TSQL& sql) {
    QList<int> ids;
    sql.QueryCloseOpen(sql.Q_OrderList);
    for (int r = 0; r < sql.Q_OrderList->rowCount(); ++r)
        ids << sql.Q_OrderList->value(r, "_id").toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

double lineCount(DbConnection& c, int tempId, int material) {
    return c
        .scalar(QStringLiteral("SELECT COALESCE(SUM(_COUNT), 0) FROM _ORDER WHERE _TEMP_ID = :t"
                               " AND _ID_PRODUCT = :m"),
                {{"t", tempId}, {"m", material}})
        .toDouble();
}

void add(TSQL& sql, int tempId, int material, double count) {
    sql.call(QStringLiteral("AddMaterial"),
             {{"_product_id", material}, {"_temp_id", tempId}, {"_count", count}});
}

int checkout(TSQL& sql, int tempId) {
    Checkout::Order o;
    o.clientId = Ivanov;
    o.payType = PayType::Paid;
    o.tempId = tempId;
    const int sale = Checkout::saveOrder(sql, o);
    sql.LastSaleID = sale;
    return sale;
}

// The sales of the edit buffer's rows as the counter's dataset shows them.
QSet<int> bufferSales(TSQL& sql) {
    sql.QueryCloseOpen(sql.Q_Edit_Order);
    sql.Q_Edit_Order->fetchAll();
    QSet<int> out;
    for (int r = 0; r < sql.Q_Edit_Order->rowCount(); ++r)
        out.insert(sql.Q_Edit_Order->value(r, "_ID_SALE").toInt());
    return out;
}

double stock(DbConnection& c, int material) {
    return c
        .scalar(QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = :m"), {{"m", material}})
        .toDouble();
}

} // namespace

class TestCounters : public QObject {
    Q_OBJECT

    std::unique_ptr<ShopFixture> m_shop;
    ShopFixture::RecordingHost m_host2;
    std::unique_ptr<TSQL> m_two;

    TSQL& one() { return m_shop->sql(); }
    TSQL& two() { return *m_two; }
    DbConnection& db() { return *one().SQL_Connection; }

private slots:
    void init() {
        if (QLatin1String(QTest::currentTestFunction()).startsWith(QLatin1String("version")))
            return;
        m_shop = std::make_unique<ShopFixture>(withClients());
        QVERIFY(m_shop->connect());
        m_host2.errors.clear();
        m_two = std::make_unique<TSQL>(&m_host2);
        m_two->SQL_Connection->setCounter(2);
        m_two->DataModuleCreate();
        QVERIFY2(m_host2.errors.isEmpty(), qPrintable(m_host2.errors.join('\n')));
        QVERIFY(m_two->DatabaseReady);
        QCOMPARE(one().SQL_Connection->counter(), 1);
        QCOMPARE(two().SQL_Connection->counter(), 2);
    }
    void cleanup() {
        m_two.reset();
        m_shop.reset();
    }

    void theCounterIsKeptWithTheMachinesConnection() {
        QVERIFY(LocalInstance::setCounter(QStringLiteral("QVDB"), 3));
        QCOMPARE(LocalInstance::counter(QStringLiteral("QVDB")), 3);
        QVERIFY(!LocalInstance::setCounter(QStringLiteral("QVDB"), 0));
        QVERIFY(m_shop->restart());
        QCOMPARE(one().SQL_Connection->counter(), 3);
        // Nothing of it is in the shared database.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM _settings")).toInt(), 1);
        QVERIFY(
            !SchemaInfo::hasColumn(db(), QStringLiteral("_settings"), QStringLiteral("_COUNTER")));
    }

    void eachCounterHasItsOwnOpenOrders() {
        // Counter 2 opens its order first, so that counter 1's is the newest of the table.
        two().call(QStringLiteral("DeleteNum"));
        one().call(QStringLiteral("DeleteNum"));
        const int mine = firstOrder(one());
        const int theirs = firstOrder(two());
        QVERIFY(mine > 0 && theirs > 0);
        QVERIFY(mine > theirs);
        QCOMPARE(orderIds(one()), QList<int>{mine});
        QCOMPARE(orderIds(two()), QList<int>{theirs});

        add(one(), mine, Paint, 2);
        add(two(), theirs, Paint, 5);
        // A line from the catalog's article goes into the counter's own newest order.
        two().call(QStringLiteral("NewMaterialToOrder"), {{"art", 12}, {"count", 1}});
        QCOMPARE(lineCount(db(), theirs, Putty), 1.0);
        QCOMPARE(lineCount(db(), mine, Putty), 0.0);

        // The other counter's order cannot be reached by its number.
        QVERIFY_THROWS_EXCEPTION(DbError, add(two(), mine, Paint, 1));
        two().call(QStringLiteral("ClearOrder"), {{"_temp_id", mine}});
        two().call(QStringLiteral("DeleteNum"), {{"_id", mine}});
        QCOMPARE(lineCount(db(), mine, Paint), 2.0);
        QCOMPARE(orderIds(one()), QList<int>{mine});
        QVERIFY_THROWS_EXCEPTION(DbError, checkout(two(), mine));
        QCOMPARE(lineCount(db(), mine, Paint), 2.0);

        // The order list of a counter shows its own tabs and appends its own.
        one().Q_OrderList->append();
        one().Q_OrderList->setFieldValue(QStringLiteral("_DATE"), QDateTime::currentDateTime());
        one().Q_OrderList->post();
        QCOMPARE(orderIds(one()).size(), 2);
        QCOMPARE(orderIds(two()), QList<int>{theirs});

        // Clearing and removing its own order leaves the other counter's.
        two().call(QStringLiteral("ClearOrder"), {{"_temp_id", theirs}});
        two().call(QStringLiteral("DeleteNum"), {{"_id", theirs}});
        QCOMPARE(lineCount(db(), mine, Paint), 2.0);
        QCOMPARE(orderIds(one()).size(), 2);
        // Counter 2 keeps one order of its own.
        QCOMPARE(orderIds(two()).size(), 1);
        QVERIFY(!orderIds(one()).contains(orderIds(two()).first()));
    }

    void eachCounterHasItsOwnEditBufferAndLastSale() {
        one().call(QStringLiteral("DeleteNum"));
        two().call(QStringLiteral("DeleteNum"));
        const int mine = firstOrder(one());
        const int theirs = firstOrder(two());
        add(one(), mine, Paint, 2);
        add(two(), theirs, Putty, 1);
        add(two(), theirs, Primer, 3);

        const int saleOne = checkout(one(), mine);
        const int saleTwo = checkout(two(), theirs);
        QVERIFY(saleTwo > saleOne);
        QCOMPARE(one().LastSaleID, saleOne);
        QCOMPARE(two().LastSaleID, saleTwo);
        // Counter 2's checkout left counter 1's buffer as it was.
        QCOMPARE(bufferSales(one()), QSet<int>{saleOne});
        QCOMPARE(one().Q_Edit_Order->rowCount(), 1);
        QCOMPARE(bufferSales(two()), QSet<int>{saleTwo});
        QCOMPARE(two().Q_Edit_Order->rowCount(), 2);

        // Counter 1 edits and writes back its sale; counter 2's buffer is untouched.
        const double paint = stock(db(), Paint);
        one().AddToEditBuffer(saleOne, Paint, 1);
        QCOMPARE(stock(db(), Paint), paint - 1);
        const ProcResultSet r =
            one().call(QStringLiteral("SaveChangesOrder"), {{"_id_sale", saleOne}});
        QCOMPARE(r.value(0, "_WRITTEN").toInt(), 1);
        QCOMPARE(db().scalar(QStringLiteral("SELECT SUM(_COUNT) FROM _ORDERS_MATERIALS WHERE "
                                            "_ID_SALE = :s"),
                             {{"s", saleOne}})
                     .toDouble(),
                 3.0);
        QCOMPARE(bufferSales(two()), QSet<int>{saleTwo});
        QCOMPARE(two().Q_Edit_Order->rowCount(), 2);

        // Counter 2 writes back its own copy too: it was filled from its sale.
        const ProcResultSet r2 =
            two().call(QStringLiteral("SaveChangesOrder"), {{"_id_sale", saleTwo}});
        QCOMPARE(r2.value(0, "_WRITTEN").toInt(), 1);
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDERS_MATERIALS WHERE "
                                            "_ID_SALE = :s"),
                             {{"s", saleTwo}})
                     .toInt(),
                 2);
    }

    void twoCountersEditingOneSaleDoNotUndoEachOther() {
        one().call(QStringLiteral("DeleteNum"));
        const int mine = firstOrder(one());
        add(one(), mine, Paint, 2);
        const int sale = checkout(one(), mine);
        two().call(QStringLiteral("EditSale"), {{"_id_sale", sale}});
        one().AddToEditBuffer(sale, Paint, 1);
        QCOMPARE(one()
                     .call(QStringLiteral("SaveChangesOrder"), {{"_id_sale", sale}})
                     .value(0, "_WRITTEN")
                     .toInt(),
                 1);
        // Counter 2's copy is of the sale before counter 1's change: it is not written over it.
        const ProcResultSet r = two().call(QStringLiteral("SaveChangesSale"), {{"_id_sale", sale}});
        QCOMPARE(r.value(0, "_WRITTEN").toInt(), 0);
        QCOMPARE(db().scalar(QStringLiteral("SELECT SUM(_COUNT) FROM _ORDERS_MATERIALS WHERE "
                                            "_ID_SALE = :s"),
                             {{"s", sale}})
                     .toDouble(),
                 3.0);
    }

    void eachCounterHasItsOwnPendingArrivals() {
        ArrivalPicker a(one());
        ArrivalPicker b(two());
        a.open();
        b.open();
        a.add(Paint, 4);
        b.add(Paint, 10);
        b.add(Primer, 1);
        QCOMPARE(a.pending()->rowCount(), 1);
        QCOMPARE(a.pending()->fieldValue("_COUNT").toDouble(), 4.0);
        QCOMPARE(b.pending()->rowCount(), 2);

        const double paint = stock(db(), Paint);
        const ProcResultSet booked =
            one().call(QStringLiteral("SaveChangesArrival"), {{"_supplier", QStringLiteral("А")}});
        QCOMPARE(booked.value(0, "_COUNT").toInt(), 1);
        QCOMPARE(stock(db(), Paint), paint + 4);
        b.open();
        QCOMPARE(b.pending()->rowCount(), 2);

        a.add(Putty, 2);
        b.clear();
        a.open();
        QCOMPARE(a.pending()->rowCount(), 1);
        QCOMPARE(b.pending()->rowCount(), 0);
    }

    void eachCounterHasItsOwnStagedServerList() {
        // Counter 1 staged the server's list with every article; counter 2 staged nothing.
        auto product = [](qint64 art, const char* title) {
            SyncStaging::ServerProduct p;
            p.article = art;
            p.parent = Paints;
            p.title = QString::fromUtf8(title);
            p.available = true;
            return p;
        };
        SyncStaging::replace(
            one(), {product(5, "Краска белая"), product(12, "Шпаклевка"), product(7, "Грунт")}, {},
            {});
        // Pass 1: the materials whose article the server does not have.
        QCOMPARE(one().call(QStringLiteral("Sync"), {{"_param", 1}}).rows.size(), 0);
        QCOMPARE(two().call(QStringLiteral("Sync"), {{"_param", 1}}).rows.size(), 3);
        SyncStaging::replace(two(), {}, {}, {});
        QCOMPARE(one().call(QStringLiteral("Sync"), {{"_param", 1}}).rows.size(), 0);
    }

    // The one counter of an embedded shop upgrades without a visible change: every row it had
    // is counter 1's, the settings row keeps its values and is written by its key.
    void versionSevenShopIsCounterOnes() {
        ShopFixture fresh(QStringList(), nullptr, ShopFixture::Database::None);
        {
            DbConnection c;
            c.openFile(AppPaths::dataFile());
            Schema::createVersion6(c);
            for (const char* st : {
                     "alter table _settings add _apienable BOOLEAN default 0 not null",
                     "alter table _settings add _defparent INTEGER default 0 not null",
                     "UPDATE _settings SET _Ver = 7, _NAME = 'Стройдвор'",
                     "CREATE TABLE _ORDER_EDIT_SOURCE (_ID_SALE INTEGER PRIMARY KEY,"
                     " _LINES VARCHAR(64) NOT NULL)",
                     "INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _COUNT, _ACTIVE,"
                     " _PRICE_ROZN) VALUES (101, 1, 5, 'Краска', 20, 1, 120)",
                     "INSERT INTO _CLIENTS (_ID, _USER) VALUES (7, 'Иванов')",
                     "INSERT INTO _ORDER_NUMS (_id, _DATE) VALUES (5, '2026-01-01 10:00:00.000')",
                     "INSERT INTO _ORDER_NUMS (_id, _DATE) VALUES (6, '2026-01-01 11:00:00.000')",
                     "INSERT INTO _ORDER (_TEMP_ID, _ID_PRODUCT, _NAME, _COUNT, _PRICE)"
                     " VALUES (5, 101, 'Краска', 2, 120)",
                     "INSERT INTO _sales (_ID, _ID_USER, _DATE_TIME, _TYPE_PAY, _ostatok)"
                     " VALUES (9, 7, '2026-01-01 09:00:00.000', 2, 0)",
                     "INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _NAME, _COUNT, _PRICE)"
                     " VALUES (9, 101, 'Краска', 1, 120)",
                     "INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT,"
                     " _PRICE) VALUES (9, 101, 'Краска', 1, 1, 120)",
                     "INSERT INTO _ORDER_EDIT_SOURCE (_ID_SALE, _LINES) VALUES (9, 'digest')",
                     "INSERT INTO _ARRIVAL_MATERIALS_TEMP (_ID_MATERIAL, _COUNT) VALUES (101, 3)",
                     "INSERT INTO _TEMP_MAT (_ART, _NAME) VALUES (5, 'Краска')",
                 })
                c.exec(QString::fromUtf8(st));
        }
        ShopFiles::prepareFirstStart(); // attaches the existing file
        QVERIFY(fresh.connect());
        QVERIFY2(fresh.errors().isEmpty(), qPrintable(fresh.errors().join('\n')));
        TSQL& sql = fresh.sql();
        DbConnection& c = *sql.SQL_Connection;
        QCOMPARE(Schema::version(c), Schema::CurrentVersion);
        const struct {
            const char* table;
            int rows;
        } kept[] = {{"_ORDER_NUMS", 2},
                    {"_order_edit", 1},
                    {"_ORDER_EDIT_SOURCE", 1},
                    {"_ARRIVAL_MATERIALS_TEMP", 1},
                    {"_TEMP_MAT", 1}};
        for (const auto& k : kept) {
            const QString t = QLatin1String(k.table);
            QCOMPARE(c.scalar("SELECT COUNT(*) FROM " + t).toInt(), k.rows);
            QCOMPARE(c.scalar("SELECT COUNT(*) FROM " + t + " WHERE _COUNTER = 1").toInt(), k.rows);
        }
        QCOMPARE(
            c.scalar(QStringLiteral("SELECT _LINES FROM _ORDER_EDIT_SOURCE WHERE _ID_SALE = 9"))
                .toString(),
            QStringLiteral("digest"));
        QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER WHERE _TEMP_ID = 5")).toInt(),
                 1);
        // The counter sees its orders, its buffer and its settings as before.
        QCOMPARE(orderIds(sql), (QList<int>{5, 6}));
        QCOMPARE(bufferSales(sql), QSet<int>{9});
        QCOMPARE(sql.Q_settings->rowCount(), 1);
        QCOMPARE(sql.Q_settings->fieldValue("_NAME").toString(), QStringLiteral("Стройдвор"));
        sql.Q_settings->setFieldValue(QStringLiteral("_NAME"), QStringLiteral("Склад"));
        sql.Q_settings->post();
        QCOMPARE(c.scalar(QStringLiteral("SELECT _NAME FROM _settings")).toString(),
                 QStringLiteral("Склад"));
        QCOMPARE(c.scalar(QStringLiteral("SELECT _ID FROM _settings")).toInt(), 1);
        // A counter's rows are found by its number.
        QVERIFY(SchemaInfo::indexes(c, QStringLiteral("_ORDER_NUMS"))
                    .contains(QStringLiteral("ix_order_nums_counter")));
        QVERIFY(SchemaInfo::indexes(c, QStringLiteral("_order_edit"))
                    .contains(QStringLiteral("ix_order_edit_counter")));
        QVERIFY(SchemaInfo::triggers(c, QStringLiteral("_order_edit"))
                    .contains(QStringLiteral("tr_order_edit_unbook")));
        // Started again, nothing changes.
        QVERIFY(fresh.restart());
        QCOMPARE(Schema::version(*fresh.sql().SQL_Connection), Schema::CurrentVersion);
        QCOMPARE(orderIds(fresh.sql()), (QList<int>{5, 6}));
    }

    // A file whose version says 8 but lacks the counters' columns (written before they came)
    // gets them at start instead of failing on every order.
    void versionEightWithoutCountersGetsThem() {
        ShopFixture fresh(QStringList(), nullptr, ShopFixture::Database::None);
        {
            // A version-8 file whose counter columns are missing: every other table and column
            // of the version is there.
            DbConnection c;
            c.openFile(AppPaths::dataFile());
            Schema::create(c);
            for (const char* st :
                 {"DROP INDEX ix_order_nums_counter", "DROP INDEX ix_temp_mat_counter",
                  "ALTER TABLE _ORDER_NUMS DROP COLUMN _COUNTER",
                  "ALTER TABLE _TEMP_MAT DROP COLUMN _COUNTER",
                  "INSERT INTO _ORDER_NUMS (_id, _DATE) VALUES (5, '2026-01-01 10:00:00.000')"})
                c.exec(QString::fromUtf8(st));
        }
        ShopFiles::prepareFirstStart();
        QVERIFY(fresh.connect());
        QVERIFY2(fresh.errors().isEmpty(), qPrintable(fresh.errors().join('\n')));
        QVERIFY(SchemaInfo::hasColumn(*fresh.sql().SQL_Connection, QStringLiteral("_TEMP_MAT"),
                                      QStringLiteral("_COUNTER")));
        QCOMPARE(orderIds(fresh.sql()), QList<int>{5});
    }
};

QTEST_MAIN(TestCounters)
#include "tst_counters.moc"
