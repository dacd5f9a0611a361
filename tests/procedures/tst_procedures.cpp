/*
 * Exercises the shop's stored procedures and the sale document against a fresh temporary database,
 * checking rows, stock, debts and refusals. init() fills the shop and stops the clock at FixedNow;
 * run() sends a call through StoredProc, and refused() turns a DbError into its code. Many tests
 * begin with checkout(), which takes the newest open order through AddMaterial, SaveOrder and
 * DeleteNum and returns the sale's id. The two randomized tests keep their own model of debts, one
 * also of stock, and compare it with the tables as they go. Connection, procedure object and shop
 * must be released in the order cleanup() uses.
 */
#include "base/Clock.h"
#include "base/Money.h"
#include "data/SalesJournal.h"
#include "data/ShopProcedures.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/ProcRegistry.h"
#include "db/ScalarCall.h"
#include "db/SqlDialect.h"
#include "db/StoredProc.h"
#include "support/TestEnv.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Params = QVector<QPair<QString, QVariant>>;

// The moment the program's clock reports in these tests, so that stored times can be compared for
// equality and not just for being recent.
const QDateTime FixedNow(QDate(2023, 3, 5), QTime(14, 30, 0));

} // namespace

class TestProcedures : public QObject {
    Q_OBJECT

private:
    // The connection lives on the shop's database and the procedure object on the connection, so
    // they are created downwards in this order and released upwards.
    std::unique_ptr<TempShop> m_shop;
    std::unique_ptr<DbConnection> m_db;
    std::unique_ptr<StoredProc> m_proc;
    // Ids of the three materials init() adds: cement at 450 with 100 in stock, filler at 12.5 with
    // 50, primer at 300 with 20. The expected sums in the tests are built from these figures.
    int m_mat[3] = {0, 0, 0};
    int m_client = 0;
    int m_client2 = 0;

    DbConnection& db() { return *m_db; }

    // The order is fixed: the name selects the procedure, prepare() resets its parameters to NULL,
    // and only then can values be set. Parameters left out of the list therefore reach the
    // procedure as NULL and not as the value of the previous call.
    QVector<ProcResultSet> run(const QString& name, const Params& params = {}) {
        m_proc->setStoredProcName(name);
        m_proc->prepare();
        for (const auto& p : params)
            m_proc->setParam(p.first, p.second);
        m_proc->execProc();
        return m_proc->results();
    }

    // Runs a procedure that must refuse; returns the error code.
    qint64 refused(const QString& name, const Params& params, QString* message = nullptr) {
        try {
            run(name, params);
        } catch (const DbError& e) {
            if (message)
                *message = e.message();
            return e.code();
        }
        // Reached when nothing was thrown. A comparison with DbError::Refused then fails, so a
        // call that wrongly succeeds does not go unnoticed.
        return 0;
    }

    QVariant scalar(const QString& sql, const QVariantMap& p = {}) { return db().scalar(sql, p); }
    // Reads the quantity from the material itself. An unknown id gives a null value and so reads
    // as 0.
    double stock(int material) {
        return scalar("SELECT _COUNT FROM _MATERIALS WHERE _ID = :id", {{"id", material}})
            .toDouble();
    }
    // What is still to be paid on a sale. Paid sales and estimates hold 0 here; debts and
    // instalments start with the sale's total.
    double remainder(int sale) {
        return scalar("SELECT _ostatok FROM _sales WHERE _ID = :s", {{"s", sale}}).toDouble();
    }
    // The client's account as stored, not recomputed. Money owed is negative: a debt of 4500 reads
    // as -4500.
    double balance(int client) {
        return scalar("SELECT _BALANCE FROM _CLIENTS WHERE _ID = :c", {{"c", client}}).toDouble();
    }
    // The table name and the condition are pasted into the statement, so values belong in the
    // parameter map. Without a condition all rows are counted.
    int count(const QString& table, const QString& where = QString(), const QVariantMap& p = {}) {
        return scalar("SELECT COUNT(*) FROM " + table +
                          (where.isEmpty() ? QString() : " WHERE " + where),
                      p)
            .toInt();
    }
    // Used as "the row just inserted", which holds as long as new ids are greater than the
    // existing ones. An empty table gives a null maximum and so 0.
    int maxId(const QString& table, const QString& column = "_ID") {
        return scalar("SELECT MAX(" + column + ") FROM " + table).toInt();
    }

    // One price goes into all three price columns, so the total of a sale does not depend on which
    // of them is used. The arrival test later tells the columns apart by which ones changed.
    int addMaterial(const QString& name, int art, double price, double stockCount, int unit = 1) {
        db().exec("INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _ID_DIMENSION, _PRICE_OPT_H, "
                  "_PRICE_OPT_V,"
                  " _PRICE_ROZN, _COUNT, _ACTIVE) VALUES (2, :art, :n, :u, :p, :p, :p, :c, 1)",
                  {{"art", art}, {"n", name}, {"u", unit}, {"p", price}, {"c", stockCount}});
        return maxId("_MATERIALS");
    }
    int addClient(const QString& name) {
        db().exec("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES (:n, 0)", {{"n", name}});
        return maxId("_CLIENTS");
    }
    // The open order with the greatest id, that is the newest one. checkout() and the random walk
    // put their lines there.
    int tempOrder() { return maxId("_ORDER_NUMS", "_id"); }

    // An order with the given lines (material index, count), checked out with the pay type.
    int checkout(int typePay, const QVector<QPair<int, double>>& lines, int client = 0) {
        // The order must be looked up before anything is saved, because SaveOrder removes it and a
        // fresh one takes its place. Client 0 stands for the first client of init().
        const int temp = tempOrder();
        for (const auto& l : lines)
            run("AddMaterial",
                {{"_product_id", l.first}, {"_temp_id", temp}, {"_count", l.second}});
        // porch, floor, sklad and ostatok are left out and arrive as NULL.
        const auto r = run("SaveOrder", {{"id_user", client ? client : m_client},
                                         {"type_pay", typePay},
                                         {"adr", "ул. Ленина, 1"},
                                         {"lift", true},
                                         {"parking", false},
                                         {"id_temp", temp}});
        // A missing row or column would read as 0, which is no sale's id, so later lookups by it
        // would find nothing.
        const int sale = r.value(0).value(0, "_SALE_ID").toInt();
        // SaveOrder has already removed this order; the repeated removal follows what the order
        // area does after a checkout and must have no effect.
        run("DeleteNum", {{"_id", temp}});
        return sale;
    }

private slots:
    // QtTest calls this before each test function and each row of its table, so every case starts
    // with a new database and the same figures.
    void init() {
        m_shop = std::make_unique<TempShop>();
        m_db = m_shop->createDatabase();
        m_proc = std::make_unique<StoredProc>(m_db.get(), shopProcedures());
        // The clock source is global to the program and not part of the shop, which is why
        // cleanup() has to put it back.
        Clock::setSource([] { return FixedNow; });
        db().exec("INSERT INTO _CATALOG (_NAME, _ID_PARENT, _ACTIVE) VALUES ('Сухие смеси', 1, 1)");
        m_mat[0] = addMaterial("Цемент М500", 101, 450.0, 100, 9);
        m_mat[1] = addMaterial("Шпатлёвка", 102, 12.5, 50, 5);
        m_mat[2] = addMaterial("Грунтовка", 103, 300.0, 20, 7);
        m_client = addClient("Иванов");
        m_client2 = addClient("Петров");
        // Checkout needs an open order to add lines to, so one is placed here with a time earlier
        // than FixedNow.
        db().exec("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2023-03-05 10:00:00.000')");
    }

    // Released from the user to the used: the procedure object holds a pointer to the connection,
    // and the connection has the shop's database open. The clock is handed back last.
    void cleanup() {
        m_proc.reset();
        m_db.reset();
        m_shop.reset();
        Clock::setSource({});
    }

    // Lists each procedure with its parameters in declared order; the comparison covers spelling,
    // letter case and order. A renamed parameter would otherwise show up only when some window
    // tries to set it.
    void registeredWithDeclaredParameters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("params");
        QTest::newRow("AddMaterial")
            << "AddMaterial" << QStringList{"_product_id", "_temp_id", "_count"};
        QTest::newRow("NewMaterialToOrder") << "NewMaterialToOrder" << QStringList{"art", "count"};
        QTest::newRow("ClearOrder") << "ClearOrder" << QStringList{"_temp_id"};
        QTest::newRow("DeleteNum") << "DeleteNum" << QStringList{"_id"};
        QTest::newRow("SaveOrder")
            << "SaveOrder" << QStringList{"id_user", "type_pay", "adr",     "lift",  "parking",
                                          "porch",   "floor",    "id_temp", "sklad", "ostatok"};
        QTest::newRow("EditSale") << "EditSale" << QStringList{"_id_sale"};
        QTest::newRow("SaveChangesSale") << "SaveChangesSale" << QStringList{"_id_sale"};
        QTest::newRow("SaveChangesOrder") << "SaveChangesOrder" << QStringList{"_id_sale"};
        QTest::newRow("TransferOrder") << "TransferOrder" << QStringList{"id_sale"};
        QTest::newRow("SaleBack") << "SaleBack"
                                  << QStringList{"sale", "sum", "type", "payout", "deleted"};
        QTest::newRow("RefreshBalance") << "RefreshBalance" << QStringList{"id_user"};
        QTest::newRow("PayToDebtOff") << "PayToDebtOff" << QStringList{"id_user", "id_sale", "sum"};
        QTest::newRow("DeleteClient") << "DeleteClient" << QStringList{"_id"};
        QTest::newRow("InsertNewParent") << "InsertNewParent" << QStringList{"_name"};
        QTest::newRow("InsertNewCategory")
            << "InsertNewCategory" << QStringList{"_name", "_parent"};
        QTest::newRow("SaveChangesArrival")
            << "SaveChangesArrival" << QStringList{"_dt", "_supplier"};
        QTest::newRow("Sync") << "Sync" << QStringList{"_param"};
        QTest::newRow("Create_Backup") << "Create_Backup" << QStringList{"_path", "_name"};
        QTest::newRow("clearDB") << "clearDB" << QStringList{"_dbname"};
    }
    void registeredWithDeclaredParameters() {
        QFETCH(QString, name);
        QFETCH(QStringList, params);
        // Names are found whatever their letter case, as the server finds them.
        m_proc->setStoredProcName(name.toUpper());
        // The parameter list is read after prepare(), which is the step that looks the procedure
        // up.
        m_proc->prepare();
        QCOMPARE(m_proc->paramNames(), params);
    }

    void unknownNamesAreErrors() {
        m_proc->setStoredProcName("NoSuchProcedure");
        QVERIFY_THROWS_EXCEPTION(DbError, m_proc->prepare());
        // Executing after a failed prepare() must raise an error too and not fall back on a
        // procedure chosen earlier.
        QVERIFY_THROWS_EXCEPTION(DbError, m_proc->execProc());
        m_proc->setStoredProcName("ClearOrder");
        m_proc->prepare();
        QVERIFY_THROWS_EXCEPTION(DbError, m_proc->setParam("_tempid", 1));
        // Calls the registry directly, without StoredProc, to show that unknown names are refused
        // at that level as well and not only by setParam().
        ProcArgs args;
        args.set("bogus", 1);
        QVERIFY_THROWS_EXCEPTION(DbError, shopProcedures().call(db(), "ClearOrder", args));
        QVERIFY_THROWS_EXCEPTION(DbError, shopProcedures().call(db(), "Nope", ProcArgs()));
        // A value that is not of the parameter's type is refused, not read as 0.
        m_proc->setParam("_temp_id", "abc");
        // setParam() takes the text "abc" without complaint; the mismatch with the parameter's
        // type comes to light when the call is made. Read as 0, it would clear the wrong order
        // without a word.
        QVERIFY_THROWS_EXCEPTION(DbError, m_proc->execProc());
    }

    void unassignedParametersArriveAsNull() {
        const int temp = tempOrder();
        run("AddMaterial", {{"_product_id", m_mat[0]}, {"_temp_id", temp}, {"_count", 1}});
        // porch and floor are not assigned (the entrance box is unticked, the lift is there).
        const int sale = run("SaveOrder", {{"id_user", m_client},
                                           {"type_pay", 2},
                                           {"adr", "x"},
                                           {"lift", true},
                                           {"parking", true},
                                           {"id_temp", temp}})
                             .value(0)
                             .value(0, "_SALE_ID")
                             .toInt();
        // The assigned flags must arrive as 1 and the three unassigned columns as NULL. A 0 in the
        // floor or porch would look like an answer the user had given.
        QSqlQuery q = db().exec(
            "SELECT _PORCH, _FLOOR, _ID_SKLAD, _LIFT, _PARKING FROM _sales WHERE _ID = :s",
            {{"s", sale}});
        QVERIFY(q.next());
        QVERIFY(q.value(0).isNull());
        QVERIFY(q.value(1).isNull());
        QVERIFY(q.value(2).isNull());
        QCOMPARE(q.value(3).toInt(), 1);
        QCOMPARE(q.value(4).toInt(), 1);
        // Preparing again starts from NULL parameters.
        m_proc->setStoredProcName("ClearOrder");
        m_proc->prepare();
        m_proc->setParam("_temp_id", 5);
        m_proc->prepare();
        // The value 5 set between the two prepare() calls must be gone, or a forgotten parameter
        // would reuse the value of an earlier call.
        QVERIFY(m_proc->param("_temp_id").isNull());
    }

    // The same material added twice to one order makes one line with the counts summed: 2 + 3.5 =
    // 5.5, and 5.5 x 12.5 = 68.75.
    void addMaterialAddsOrAccumulates() {
        const int temp = tempOrder();
        run("AddMaterial", {{"_product_id", m_mat[1]}, {"_temp_id", temp}, {"_count", 2}});
        run("AddMaterial", {{"_product_id", m_mat[1]}, {"_temp_id", temp}, {"_count", 3.5}});
        // A negative count is accepted and opens a line like any other, which makes the second of
        // the two lines counted below.
        run("AddMaterial", {{"_product_id", m_mat[0]}, {"_temp_id", temp}, {"_count", -2}});
        QCOMPARE(count("_ORDER", "_TEMP_ID = :t", {{"t", temp}}), 2);
        QSqlQuery q =
            db().exec("SELECT _NAME, _PRICE, _COUNT, _SUMMA FROM _ORDER WHERE _ID_PRODUCT = :p",
                      {{"p", m_mat[1]}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("Шпатлёвка"));
        QCOMPARE(q.value(1).toDouble(), 12.5);
        QCOMPARE(q.value(2).toDouble(), 5.5);
        QCOMPARE(q.value(3).toDouble(), 68.75);
        QCOMPARE(stock(m_mat[1]), 50.0); // an order moves no stock

        // Three refusals: a material that does not exist, an order that does not exist, and a
        // count left NULL.
        QCOMPARE(refused("AddMaterial", {{"_product_id", 999}, {"_temp_id", temp}, {"_count", 1}}),
                 DbError::Refused);
        QCOMPARE(
            refused("AddMaterial", {{"_product_id", m_mat[0]}, {"_temp_id", 999}, {"_count", 1}}),
            DbError::Refused);
        QCOMPARE(refused("AddMaterial", {{"_product_id", m_mat[0]}, {"_temp_id", temp}}),
                 DbError::Refused);
    }

    // With two orders open the material must go to the newer one. An unknown article number is no
    // error here: the result set comes back empty and no line is written.
    void newMaterialToOrderGoesToNewestOrder() {
        db().exec("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2023-03-05 11:00:00.000')");
        const int newest = tempOrder();
        auto r = run("NewMaterialToOrder", {{"art", 999}, {"count", 4}});
        QCOMPARE(r.value(0).rows.size(), 0);
        QCOMPARE(count("_ORDER"), 0);
        r = run("NewMaterialToOrder", {{"art", 102}, {"count", 4}});
        QCOMPARE(r.value(0).rows.size(), 1);
        QCOMPARE(r.value(0).value(0, "_TEMP_ID").toInt(), newest);
        run("NewMaterialToOrder", {{"art", 102}, {"count", 1}});
        // 4 and then 1 of the same article accumulate in one line, so the order shows 5.
        QCOMPARE(
            scalar("SELECT _COUNT FROM _ORDER WHERE _TEMP_ID = :t", {{"t", newest}}).toDouble(),
            5.0);
        // The same call read through the record interface of StoredProc, which must agree with the
        // row set returned by run().
        QCOMPARE(m_proc->recordCount(), 1);
        QCOMPARE(m_proc->fieldValue("_COUNT").toDouble(), 5.0);
    }

    // The two procedures differ in what they leave: ClearOrder empties an order but keeps it open,
    // while DeleteNum removes the order together with its lines.
    void clearOrderAndDeleteNum() {
        const int first = tempOrder();
        db().exec("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2023-03-05 11:00:00.000')");
        const int second = tempOrder();
        for (int t : {first, second})
            run("AddMaterial", {{"_product_id", m_mat[0]}, {"_temp_id", t}, {"_count", 1}});
        run("ClearOrder", {{"_temp_id", first}});
        QCOMPARE(count("_ORDER", "_TEMP_ID = :t", {{"t", first}}), 0);
        QCOMPARE(count("_ORDER", "_TEMP_ID = :t", {{"t", second}}), 1);

        run("DeleteNum", {{"_id", second}});
        QCOMPARE(count("_ORDER"), 0);
        QCOMPARE(count("_ORDER_NUMS"), 1);
        // With the newer order gone, the first one is the newest again.
        QCOMPARE(tempOrder(), first);
        // Removing the last order leaves a fresh empty one.
        run("DeleteNum", {{"_id", first}});
        QCOMPARE(count("_ORDER_NUMS"), 1);
        // The replacement order gets an id above that of the deleted one too, so ids of removed
        // orders are not handed out again.
        QVERIFY(tempOrder() > second);
        // An order that is already gone is no error.
        run("DeleteNum", {{"_id", first}});
        QCOMPARE(count("_ORDER_NUMS"), 1);
    }

    // The pay types used throughout: 1 is a debt, 2 is paid, 3 is an instalment plan and 4 is an
    // estimate. The first three take goods from stock; only 1 and 3 leave something to pay.
    void saveOrderRecordsSale_data() {
        QTest::addColumn<int>("typePay");
        QTest::addColumn<bool>("movesStock");
        QTest::addColumn<bool>("debt");
        QTest::newRow("Долг") << 1 << true << true;
        QTest::newRow("Оплата") << 2 << true << false;
        QTest::newRow("Рассрочка") << 3 << true << true;
        QTest::newRow("Просчет") << 4 << false << false;
    }
    void saveOrderRecordsSale() {
        QFETCH(int, typePay);
        QFETCH(bool, movesStock);
        QFETCH(bool, debt);
        const int temp = tempOrder();
        run("AddMaterial", {{"_product_id", m_mat[0]}, {"_temp_id", temp}, {"_count", 2}});
        run("AddMaterial", {{"_product_id", m_mat[1]}, {"_temp_id", temp}, {"_count", 4}});
        // The line is renamed in the order only, so the sale must copy the name from the order
        // line and not fetch it again from the catalogue.
        db().exec("UPDATE _ORDER SET _NAME = 'Цемент (мешок 50 кг)' WHERE _ID_PRODUCT = :p",
                  {{"p", m_mat[0]}});
        const auto r = run("SaveOrder", {{"id_user", m_client},
                                         {"type_pay", typePay},
                                         {"adr", "ул. Мира, 5"},
                                         {"lift", false},
                                         {"parking", true},
                                         {"porch", 2},
                                         {"floor", 7},
                                         {"id_temp", temp}});
        QCOMPARE(r.size(), 1);
        QCOMPARE(r.at(0).columns, QStringList{"_SALE_ID"});
        const int sale = r.at(0).value(0, "_SALE_ID").toInt();
        QVERIFY(sale > 0);
        // 2 x 450 + 4 x 12.5 = 950.
        const double total = 2 * 450.0 + 4 * 12.5;

        QSqlQuery s = db().exec(
            "SELECT _ID_USER, _TYPE_PAY, _ADDRESS, _FLOOR, _PORCH, _DATE_TIME, _date_close"
            " FROM _sales WHERE _ID = :s",
            {{"s", sale}});
        QVERIFY(s.next());
        QCOMPARE(s.value(0).toInt(), m_client);
        QCOMPARE(s.value(1).toInt(), typePay);
        QCOMPARE(s.value(2).toString(), QString("ул. Мира, 5"));
        QCOMPARE(s.value(3).toInt(), 7);
        QCOMPARE(s.value(4).toInt(), 2);
        // The sale carries the time of the program's clock, in the text form used for timestamps
        // in the database.
        QCOMPARE(s.value(5).toString(), SqlDialect::timestampText(FixedNow));
        QVERIFY(s.value(6).isNull());
        // For a debt the whole 950 is left to pay and the balance drops by the same sum; otherwise
        // both stay at 0.
        QCOMPARE(remainder(sale), debt ? total : 0.0);
        QCOMPARE(balance(m_client), debt ? -total : 0.0);

        QSqlQuery l = db().exec(
            "SELECT _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, _PRICE FROM _ORDERS_MATERIALS"
            " WHERE _ID_SALE = :s ORDER BY _ID",
            {{"s", sale}});
        QVERIFY(l.next());
        QCOMPARE(l.value(0).toInt(), m_mat[0]);
        QCOMPARE(l.value(1).toString(), QString("Цемент (мешок 50 кг)"));
        QCOMPARE(l.value(2).toInt(), 9);
        QCOMPARE(l.value(3).toDouble(), 2.0);
        QCOMPARE(l.value(4).toDouble(), 450.0);
        QVERIFY(l.next());
        QCOMPARE(l.value(2).toInt(), 5);
        QVERIFY(!l.next());

        // 100 - 2 = 98 and 50 - 4 = 46. For an estimate the stock stays at 100 and 50.
        QCOMPARE(stock(m_mat[0]), movesStock ? 98.0 : 100.0);
        QCOMPARE(stock(m_mat[1]), movesStock ? 46.0 : 50.0);
        // The edit buffer holds the new sale only.
        QCOMPARE(count("_order_edit"), 2);
        // Together with the count above, this shows that each buffered line belongs to the new
        // sale and none is left from an earlier one.
        QCOMPARE(count("_order_edit", "_ID_SALE = :s", {{"s", sale}}), 2);
        // The order is gone, and a fresh one keeps the order area usable.
        QCOMPARE(count("_ORDER"), 0);
        QCOMPARE(count("_ORDER_NUMS", "_id = :t", {{"t", temp}}), 0);
        QCOMPARE(count("_ORDER_NUMS"), 1);
        // The order area then removes the checked-out order itself: harmless.
        run("DeleteNum", {{"_id", temp}});
        QCOMPARE(count("_ORDER_NUMS"), 1);
        QCOMPARE(count("_sales"), 1);
    }

    // Each row spoils exactly one thing in an otherwise valid checkout, so a refusal can be put
    // down to that one cause.
    void saveOrderRefusals_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("empty order") << "empty";
        QTest::newRow("unknown client") << "client";
        QTest::newRow("unknown pay type") << "type";
        QTest::newRow("no pay type") << "notype";
        QTest::newRow("no order") << "noorder";
    }
    void saveOrderRefusals() {
        QFETCH(QString, what);
        const int temp = tempOrder();
        if (what != "empty")
            run("AddMaterial", {{"_product_id", m_mat[0]}, {"_temp_id", temp}, {"_count", 2}});
        // The pay type and the order number are added further down only when the row calls for
        // them; leaving them out sends NULL, which is a different case from an unknown value.
        Params p{{"id_user", what == "client" ? 999 : m_client},
                 {"adr", ""},
                 {"lift", true},
                 {"parking", false}};
        if (what != "notype")
            p.append({"type_pay", what == "type" ? 9 : 2});
        if (what != "noorder")
            p.append({"id_temp", temp});
        QString message;
        QCOMPARE(refused("SaveOrder", p, &message), DbError::Refused);
        QVERIFY(!message.isEmpty());
        // A refused checkout must leave no trace: no sale, no lines, full stock, and the order
        // still open with the line it had.
        QCOMPARE(count("_sales"), 0);
        QCOMPARE(count("_ORDERS_MATERIALS"), 0);
        QCOMPARE(stock(m_mat[0]), 100.0);
        QCOMPARE(count("_ORDER_NUMS", "_id = :t", {{"t", temp}}), 1);
        QCOMPARE(count("_ORDER"), what == "empty" ? 0 : 1);
    }

    void transferOrderMakesNewOrder() {
        // An open order whose id equals the estimate's id must stay untouched.
        const int estimate = checkout(4, {{m_mat[0], 3}, {m_mat[2], 1}});
        // Estimates and open orders are numbered separately, so the same number can occur in both.
        // The row is inserted only when no open order has that id already.
        if (count("_ORDER_NUMS", "_id = :t", {{"t", estimate}}) == 0)
            db().exec("INSERT INTO _ORDER_NUMS (_id, _DATE) VALUES (:t, '2023-03-05 11:00:00.000')",
                      {{"t", estimate}});
        run("AddMaterial", {{"_product_id", m_mat[1]}, {"_temp_id", estimate}, {"_count", 1}});
        const auto r = run("TransferOrder", {{"id_sale", estimate}});
        const int order = r.value(0).value(0, "_id").toInt();
        // The estimate's two lines must land in a new order. Had the sale's id been used as the
        // order number, they would have mixed with the single line placed in the order of that
        // number.
        QVERIFY(order != estimate);
        QCOMPARE(r.value(0).value(0, "_NUM").toString(), QString("Заказ %1").arg(order));
        QCOMPARE(count("_ORDER", "_TEMP_ID = :t", {{"t", order}}), 2);
        QCOMPARE(count("_ORDER", "_TEMP_ID = :t", {{"t", estimate}}), 1);
        QCOMPARE(scalar("SELECT _COUNT FROM _ORDER WHERE _TEMP_ID = :t AND _ID_PRODUCT = :p",
                        {{"t", order}, {"p", m_mat[0]}})
                     .toDouble(),
                 3.0);
        QCOMPARE(stock(m_mat[0]), 100.0);
        // The estimate stays on record after the transfer, so it can be transferred again.
        QCOMPARE(count("_sales"), 1);
        QCOMPARE(refused("TransferOrder", {{"id_sale", 999}}), DbError::Refused);
    }

    void editSaleAndWriteBack() {
        // Stock after checkout is 95, 40 and 18; the edits below bring it to 93, 50 and 15.
        const int sale = checkout(1, {{m_mat[0], 5}, {m_mat[1], 10}, {m_mat[2], 2}});
        QCOMPARE(stock(m_mat[0]), 95.0);
        const auto r = run("EditSale", {{"_id_sale", sale}});
        QCOMPARE(r.value(0).value(0, "RETURN_VALUE").toInt(), 0);
        QCOMPARE(count("_order_edit"), 3);
        // The sale editor: a count change, a deleted line, a material added to an existing line
        // and a new one (each booked by the editor at once), an other-goods line.
        db().exec("UPDATE _order_edit SET _COUNT = 7, _PRICE_CLIENT = 500 WHERE _ID_PRODUCT = :p",
                  {{"p", m_mat[0]}});
        db().exec("DELETE FROM _order_edit WHERE _ID_PRODUCT = :p", {{"p", m_mat[1]}});
        // _COUNT_APPLIED records how much of a line the editor has already taken from stock. The
        // count goes from 2 to 5 with 3 marked as applied, so writing back must not take those 3 a
        // second time.
        db().exec("UPDATE _order_edit SET _COUNT = _COUNT + 3, _COUNT_APPLIED = _COUNT_APPLIED + 3"
                  " WHERE _ID_PRODUCT = :p",
                  {{"p", m_mat[2]}});
        // Takes the 3 pieces at once, as the editor does, which brings the primer from 18 to 15.
        db().exec("UPDATE _MATERIALS SET _COUNT = _COUNT - 3 WHERE _ID = :p", {{"p", m_mat[2]}});
        db().exec(
            "INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, _PRICE,"
            " _PRICE_CLIENT) VALUES (:s, 0, 'Доставка', 1, 1, 0, 0)",
            {{"s", sale}});
        run("SaveChangesSale", {{"_id_sale", sale}});

        // The cement gives 2 more pieces (5 to 7), the deleted filler line returns its 10, and the
        // primer stays at 15 because its change was booked beforehand.
        QCOMPARE(stock(m_mat[0]), 93.0);
        QCOMPARE(stock(m_mat[1]), 50.0);
        QCOMPARE(stock(m_mat[2]), 15.0);
        QCOMPARE(count("_ORDERS_MATERIALS", "_ID_SALE = :s", {{"s", sale}}), 3);
        QCOMPARE(scalar("SELECT _PRICE_CLIENT FROM _ORDERS_MATERIALS WHERE _ID_PRODUCT = :p",
                        {{"p", m_mat[0]}})
                     .toDouble(),
                 500.0);
        // 3150 + 1500 = 4650. The debt follows the shop's price of 450 and not the client's price
        // of 500 set above, and the delivery line costs nothing.
        const double total = 7 * 450.0 + 5 * 300.0;
        QCOMPARE(remainder(sale), total);
        QCOMPARE(balance(m_client), -total);

        // Writing back again (the editor closed twice) changes nothing.
        run("SaveChangesSale", {{"_id_sale", sale}});
        QCOMPARE(stock(m_mat[0]), 93.0);
        QCOMPARE(stock(m_mat[2]), 15.0);
        QCOMPARE(count("_ORDERS_MATERIALS", "_ID_SALE = :s", {{"s", sale}}), 3);

        // A buffer that holds another sale leaves this one alone.
        const int other = checkout(2, {{m_mat[1], 1}});
        run("SaveChangesSale", {{"_id_sale", sale}});
        QCOMPARE(count("_ORDERS_MATERIALS", "_ID_SALE = :s", {{"s", sale}}), 3);
        QCOMPARE(refused("SaveChangesSale", {{"_id_sale", 999}}), DbError::Refused);
        Q_UNUSED(other)
    }

    // Goods booked by the editor must return even though their lines are deleted before the
    // write-back. The cement goes 100, 95, 93 and back to 100; the primer goes 20, 16 and back to
    // 20. The sale is left without lines.
    void materialAddedAndDeletedInEditorGoesBack() {
        const int sale = checkout(2, {{m_mat[0], 5}});
        run("EditSale", {{"_id_sale", sale}});
        // Added to the existing line and as a new line, each booked at once, then both deleted.
        db().exec(
            "UPDATE _order_edit SET _COUNT = _COUNT + 2, _COUNT_APPLIED = _COUNT_APPLIED + 2");
        db().exec("UPDATE _MATERIALS SET _COUNT = _COUNT - 2 WHERE _ID = :p", {{"p", m_mat[0]}});
        db().exec(
            "INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, _PRICE,"
            " _COUNT_APPLIED) VALUES (:s, :p, 'Грунтовка', 7, 4, 300, 4)",
            {{"s", sale}, {"p", m_mat[2]}});
        db().exec("UPDATE _MATERIALS SET _COUNT = _COUNT - 4 WHERE _ID = :p", {{"p", m_mat[2]}});
        // The deleted rows take their _COUNT_APPLIED with them, so the amount to return cannot be
        // read from those rows any more.
        db().exec("DELETE FROM _order_edit");
        run("SaveChangesSale", {{"_id_sale", sale}});
        QCOMPARE(count("_ORDERS_MATERIALS", "_ID_SALE = :s", {{"s", sale}}), 0);
        QCOMPARE(stock(m_mat[0]), 100.0);
        QCOMPARE(stock(m_mat[2]), 20.0);
    }

    // No EditSale here: checkout itself has filled the buffer, and the order editor works on that
    // copy.
    void saveChangesOrderAfterCheckout() {
        const int sale = checkout(2, {{m_mat[0], 5}});
        // The order editor: client figures, a lower count, an other-goods line.
        db().exec("UPDATE _order_edit SET _COUNT = 4, _COUNT_CLIENT = 4, _PRICE_CLIENT = 470");
        db().exec(
            "INSERT INTO _order_edit (_ID_SALE, _TEMP_ID, _ID_PRODUCT, _NAME, _ID_DIMENSION, "
            "_COUNT, _PRICE,"
            " _COUNT_CLIENT, _PRICE_CLIENT) VALUES (:s, 1, 0, 'Разгрузка', 1, 1, 200, 1, 250)",
            {{"s", sale}});
        run("SaveChangesOrder", {{"_id_sale", sale}});
        // Lowering the count from 5 to 4 returns one piece: 95 + 1 = 96. The unloading line has
        // product 0 and touches no stock.
        QCOMPARE(stock(m_mat[0]), 96.0);
        QCOMPARE(count("_ORDERS_MATERIALS", "_ID_SALE = :s", {{"s", sale}}), 2);
        // The client's total is kept apart from the shop's: 4 x 470 + 250 = 2130, while the sale
        // itself is paid and owes nothing.
        QCOMPARE(scalar("SELECT SUM(_SUMMA_CLIENT) FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s",
                        {{"s", sale}})
                     .toDouble(),
                 4 * 470.0 + 250.0);
        QCOMPARE(remainder(sale), 0.0);
    }

    void estimatesNeverMoveStock() {
        const int sale = checkout(4, {{m_mat[0], 5}});
        run("EditSale", {{"_id_sale", sale}});
        // Raises the estimate's line from 5 to 9, which must have no effect on the stock.
        db().exec("UPDATE _order_edit SET _COUNT = 9");
        // The editor books a material it adds even on an estimate; writing back undoes that.
        db().exec(
            "INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, _PRICE,"
            " _COUNT_APPLIED) VALUES (:s, :p, 'Грунтовка', 7, 2, 300, 2)",
            {{"s", sale}, {"p", m_mat[2]}});
        // The editor's booking lowers the primer from 20 to 18; the write-back must bring it to 20
        // again, because an estimate reserves nothing.
        db().exec("UPDATE _MATERIALS SET _COUNT = _COUNT - 2 WHERE _ID = :p", {{"p", m_mat[2]}});
        run("SaveChangesSale", {{"_id_sale", sale}});
        QCOMPARE(stock(m_mat[0]), 100.0);
        QCOMPARE(stock(m_mat[2]), 20.0);
        QCOMPARE(remainder(sale), 0.0);
    }

    void returnAfterCopyIsKept() {
        // The order editor still holds the copy while the sale document books a return.
        const int sale = checkout(1, {{m_mat[0], 10}});
        const int line = maxId("_ORDERS_MATERIALS");
        db().exec("UPDATE _ORDERS_MATERIALS SET _COUNT = 6 WHERE _ID = :id", {{"id", line}});
        db().exec("UPDATE _MATERIALS SET _COUNT = _COUNT + 4 WHERE _ID = :p", {{"p", m_mat[0]}});
        run("SaleBack", {{"sale", sale}, {"sum", 4 * 450.0}, {"type", false}});
        QCOMPARE(remainder(sale), 6 * 450.0);
        // The stale copy says 10 again: stock and debt follow the sale's lines.
        run("SaveChangesOrder", {{"_id_sale", sale}});
        // The test does not lay down whether 6 or 10 pieces win. It reads the count that stands
        // and demands that stock, remainder and balance all agree with it.
        const double lineCount =
            scalar("SELECT _COUNT FROM _ORDERS_MATERIALS WHERE _ID = :id", {{"id", line}})
                .toDouble();
        QCOMPARE(stock(m_mat[0]), 100.0 - lineCount);
        QCOMPARE(remainder(sale), lineCount * 450.0);
        QCOMPARE(balance(m_client), -lineCount * 450.0);
    }

    // The third column is what is left to pay, and its negative is the client's balance. A paid
    // sale has no debt to lower, so it stays at 0.
    void saleBackLowersDebt_data() {
        QTest::addColumn<int>("typePay");
        QTest::addColumn<double>("sum");
        QTest::addColumn<double>("expected");
        // A sale of 10 × 450 = 4500 whose line the document lowered by 2 (900).
        QTest::newRow("debt") << 1 << 900.0 << 3600.0;
        QTest::newRow("instalment") << 3 << 900.0 << 3600.0;
        QTest::newRow("paid stays 0") << 2 << 900.0 << 0.0;
        QTest::newRow("zero") << 1 << 0.0 << 4500.0;
    }
    void saleBackLowersDebt() {
        QFETCH(int, typePay);
        QFETCH(double, sum);
        QFETCH(double, expected);
        const int sale = checkout(typePay, {{m_mat[0], 10}});
        if (sum > 0)
            db().exec("UPDATE _ORDERS_MATERIALS SET _COUNT = 8 WHERE _ID_SALE = :s", {{"s", sale}});
        // SaleBack only settles the money; the line and the goods are the caller's business, which
        // is why the line was lowered beforehand.
        run("SaleBack", {{"sale", sale}, {"sum", sum}, {"type", false}});
        run("RefreshBalance", {{"id_user", m_client}});
        QCOMPARE(remainder(sale), expected);
        QCOMPARE(balance(m_client), -expected);
        QCOMPARE(stock(m_mat[0]), 90.0); // the document books the goods itself
    }

    // 4500 owed less 4000 paid leaves 500, and a return of 2250 is more than that. The remainder
    // must stop at 0 and not become -1750, and reaching 0 closes the sale with the current time.
    void saleBackNeverBelowZero() {
        const int sale = checkout(1, {{m_mat[0], 10}});
        run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", sale}, {"sum", 4000.0}});
        db().exec("UPDATE _ORDERS_MATERIALS SET _COUNT = 5 WHERE _ID_SALE = :s", {{"s", sale}});
        run("SaleBack", {{"sale", sale}, {"sum", 2250.0}, {"type", false}});
        QCOMPARE(remainder(sale), 0.0);
        QCOMPARE(balance(m_client), 0.0);
        QCOMPARE(scalar("SELECT _date_close FROM _sales WHERE _ID = :s", {{"s", sale}}).toString(),
                 SqlDialect::timestampText(FixedNow));
    }

    // The borders are tested closely: the full 4500 is accepted and closes the sale, one kopeck
    // more is refused, and 0 is accepted without any effect.
    void payToDebtOff_data() {
        QTest::addColumn<double>("sum");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("closed");
        QTest::newRow("part") << 1000.0 << true << 3500.0 << false;
        QTest::newRow("all") << 4500.0 << true << 0.0 << true;
        QTest::newRow("zero changes nothing") << 0.0 << true << 4500.0 << false;
        QTest::newRow("negative") << -1.0 << false << 4500.0 << false;
        QTest::newRow("above remainder") << 4500.01 << false << 4500.0 << false;
    }
    void payToDebtOff() {
        QFETCH(double, sum);
        QFETCH(bool, accepted);
        QFETCH(double, expected);
        QFETCH(bool, closed);
        const int sale = checkout(1, {{m_mat[0], 10}});
        const Params p{{"id_user", m_client}, {"id_sale", sale}, {"sum", sum}};
        if (accepted) {
            run("PayToDebtOff", p);
        } else {
            QString message;
            QCOMPARE(refused("PayToDebtOff", p, &message), DbError::Refused);
            // The refusal must speak of the payment sum, so that it is not mistaken for an unknown
            // sale or client.
            QVERIFY(message.contains(QString::fromUtf8("Сумма оплаты")));
        }
        QCOMPARE(remainder(sale), expected);
        QCOMPARE(balance(m_client), -expected);
        // A closing time must exist exactly when the debt has been paid in full.
        const QVariant close =
            scalar("SELECT _date_close FROM _sales WHERE _ID = :s", {{"s", sale}});
        QCOMPARE(close.isNull(), !closed);
        if (closed)
            QCOMPARE(SqlDialect::parseTimestamp(close), FixedNow);
    }

    // The client and the sale must belong together: a payment named for another client is refused,
    // and so is one for a sale that does not exist.
    void payToDebtOffChecksTheSale() {
        const int sale = checkout(1, {{m_mat[0], 1}});
        QCOMPARE(refused("PayToDebtOff", {{"id_user", m_client2}, {"id_sale", sale}, {"sum", 1.0}}),
                 DbError::Refused);
        QCOMPARE(refused("PayToDebtOff", {{"id_user", m_client}, {"id_sale", 999}, {"sum", 1.0}}),
                 DbError::Refused);
        QCOMPARE(remainder(sale), 450.0);
    }

    void refreshBalanceRecomputes() {
        const int a = checkout(1, {{m_mat[0], 1}});
        const int b = checkout(3, {{m_mat[1], 2}});
        checkout(2, {{m_mat[1], 2}});
        checkout(1, {{m_mat[2], 1}}, m_client2);
        // Spoils both balances on purpose, so that a recount shows: the client asked for gets the
        // right sum and the other keeps 12345.
        db().exec("UPDATE _CLIENTS SET _BALANCE = 12345");
        run("RefreshBalance", {{"id_user", m_client}});
        QCOMPARE(balance(m_client), -(remainder(a) + remainder(b)));
        QCOMPARE(balance(m_client2), 12345.0);
        // Without an id the procedure recounts all clients; the second one owes 1 x 300.
        run("RefreshBalance", {});
        QCOMPARE(balance(m_client2), -300.0);
    }

    void deleteClientRemovesSalesNotStock() {
        const int a = checkout(1, {{m_mat[0], 3}});
        checkout(2, {{m_mat[1], 2}});
        const int kept = checkout(2, {{m_mat[0], 1}}, m_client2);
        // Fills the edit buffer with this client's sale, so the deletion has lines to clear there
        // too.
        run("EditSale", {{"_id_sale", a}});
        // Paid off first: a client who owes money is not deleted.
        run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", a}, {"sum", 1350.0}});
        run("DeleteClient", {{"_id", m_client}});
        QCOMPARE(count("_CLIENTS", "_ID = :c", {{"c", m_client}}), 0);
        QCOMPARE(count("_sales"), 1);
        QCOMPARE(count("_ORDERS_MATERIALS"), 1);
        QCOMPARE(count("_ORDERS_MATERIALS", "_ID_SALE = :s", {{"s", kept}}), 1);
        QCOMPARE(count("_order_edit"), 0);
        // 100 - 3 - 1 = 96 and 50 - 2 = 48: the goods were really sold, so removing the records
        // must not return them to stock.
        QCOMPARE(stock(m_mat[0]), 96.0);
        QCOMPARE(stock(m_mat[1]), 48.0);
    }

    // A section hangs directly under catalogue entry 1 and a category under the section it is
    // given; both procedures return the id of the new row.
    void categories() {
        auto r = run("InsertNewParent", {{"_name", "Кровля"}});
        const int section = r.value(0).value(0, "_ID").toInt();
        QCOMPARE(
            scalar("SELECT _ID_PARENT FROM _CATALOG WHERE _ID = :id", {{"id", section}}).toInt(),
            1);
        r = run("InsertNewCategory", {{"_name", "Металлочерепица"}, {"_parent", section}});
        const int category = r.value(0).value(0, "_ID").toInt();
        QSqlQuery q = db().exec("SELECT _NAME, _ID_PARENT, _ACTIVE FROM _CATALOG WHERE _ID = :id",
                                {{"id", category}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("Металлочерепица"));
        QCOMPARE(q.value(1).toInt(), section);
        QCOMPARE(q.value(2).toInt(), 1);
        const int before = count("_CATALOG");
        // Refused are a name of blanks only, a name of 51 letters, a parent that does not exist
        // and a missing parent. The catalogue must be as large as before.
        QCOMPARE(refused("InsertNewParent", {{"_name", "  "}}), DbError::Refused);
        QCOMPARE(refused("InsertNewParent", {{"_name", QString(51, QChar(0x44F))}}),
                 DbError::Refused);
        QCOMPARE(refused("InsertNewCategory", {{"_name", "Х"}, {"_parent", 999}}),
                 DbError::Refused);
        QCOMPARE(refused("InsertNewCategory", {{"_name", "Х"}}), DbError::Refused);
        QCOMPARE(count("_CATALOG"), before);
    }

    void saveChangesArrivalBooksPending() {
        // Three pending lines for two materials. The first material appears twice, with the second
        // retail price missing, to show how repeated lines and empty prices are treated.
        db().exec(
            "INSERT INTO _ARRIVAL_MATERIALS_TEMP (_ID_MATERIAL, _PRICE_OPT, _PRICE_ROZN, _COUNT)"
            " VALUES (:a, 400, 480, 10), (:b, NULL, NULL, 5), (:a, 410, NULL, 2)",
            {{"a", m_mat[0]}, {"b", m_mat[1]}});
        const QDateTime dt(QDate(2023, 3, 1), QTime(0, 0));
        const auto r = run("SaveChangesArrival", {{"_dt", dt}, {"_supplier", "ООО Стройторг"}});
        // The result is the number of lines booked and not the 17 pieces they hold.
        QCOMPARE(r.value(0).value(0, "_COUNT").toInt(), 3);
        QCOMPARE(count("_ARRIVAL_MATERIALS_TEMP"), 0);
        QCOMPARE(count("_ARRIVAL_MATERIALS",
                       "_SUPPLIER = 'ООО Стройторг' AND _EVENT = 'Приход' AND _CREATE = :dt",
                       {{"dt", SqlDialect::timestampText(dt)}}),
                 3);
        // Both lines of the first material count: 100 + 10 + 2 = 112.
        QCOMPARE(stock(m_mat[0]), 112.0);
        QCOMPARE(stock(m_mat[1]), 55.0);
        QSqlQuery q = db().exec(
            "SELECT _PRICE_OPT_V, _PRICE_ROZN, _PRICE_OPT_H FROM _MATERIALS WHERE _ID = :id",
            {{"id", m_mat[0]}});
        QVERIFY(q.next());
        // The later purchase price of 410 replaces 400, while the empty retail price leaves the
        // 480 from the earlier line. The third price column is not part of an arrival and keeps
        // 450.
        QCOMPARE(q.value(0).toDouble(), 410.0);
        QCOMPARE(q.value(1).toDouble(), 480.0);
        QCOMPARE(q.value(2).toDouble(), 450.0);
        // A material that arrives without prices keeps the ones it had.
        QCOMPARE(scalar("SELECT _PRICE_ROZN FROM _MATERIALS WHERE _ID = :id", {{"id", m_mat[1]}})
                     .toDouble(),
                 12.5);
    }

    // The first line is valid and the second names an unknown material. Since an arrival is booked
    // as a whole, the valid line must not reach the stock, and both must stay pending.
    void saveChangesArrivalRollsBackOnUnknownMaterial() {
        db().exec(
            "INSERT INTO _ARRIVAL_MATERIALS_TEMP (_ID_MATERIAL, _COUNT) VALUES (:a, 10), (999, 1)",
            {{"a", m_mat[0]}});
        QCOMPARE(refused("SaveChangesArrival", {{"_dt", FixedNow}, {"_supplier", "Х"}}),
                 DbError::Refused);
        QCOMPARE(count("_ARRIVAL_MATERIALS_TEMP"), 2);
        QCOMPARE(count("_ARRIVAL_MATERIALS"), 0);
        QCOMPARE(stock(m_mat[0]), 100.0);
    }

    void failureLeavesNothingHalfDone() {
        // Registers a procedure that makes two good changes and then fails on a missing table. The
        // registry is shared by the whole program, so m_proc finds it and it stays registered for
        // later tests.
        shopProcedures().add("TestHalfDone", {{"name", QMetaType::QString}},
                             [](DbConnection& c, const ProcArgs& a) -> QVector<ProcResultSet> {
                                 c.exec("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES (:n, 0)",
                                        {{"n", a.get("name")}});
                                 c.exec("UPDATE _MATERIALS SET _COUNT = 0");
                                 c.exec("INSERT INTO no_such_table VALUES (1)");
                                 return {};
                             });
        QVERIFY_THROWS_EXCEPTION(DbError, run("TestHalfDone", {{"name", "Сидоров"}}));
        // Two clients are those of init(): the inserted third one must be gone, and the stock must
        // not have been left at 0.
        QCOMPARE(count("_CLIENTS"), 2);
        QCOMPARE(stock(m_mat[0]), 100.0);
        // The connection is usable afterwards.
        run("ClearOrder", {{"_temp_id", tempOrder()}});
    }

    // The parameter selects a set: 0 gives materials that differ from the server's copy, 1 those
    // the server does not have, 2 those whose photo is missing there. 101 matches in everything
    // compared and appears in none.
    void syncRowSets() {
        db().exec("UPDATE _MATERIALS SET _DESCRIPTION = 'Описание' WHERE _ID = :id",
                  {{"id", m_mat[0]}});
        db().exec("UPDATE _MATERIALS SET _IMAGE = :img, _IMAGE_NAME = 'abcdefghi.jpg' WHERE "
                  "_ID IN (:a, :b)",
                  {{"img", QByteArray::fromHex("FFD8FF")}, {"a", m_mat[0]}, {"b", m_mat[1]}});
        // The server has 101 unchanged with its photo, 102 with another name and no photo; 103 is
        // new.
        db().exec("INSERT INTO _TEMP_MAT (_ART, _ID_PARENT, _NAME, _DESCRIPTION, _DIMENSION, "
                  "_ACTIVE, _IMAGE,"
                  " _image_exist) VALUES (101, 2, 'Цемент М500', 'Описание', 'меш.', 1, "
                  "'abcdefghi.jpg', 1),"
                  " (102, 2, 'Шпатлевка', NULL, 'кг.', 1, NULL, NULL)");
        // Runs Sync and collects the ids in the order of the rows, so the comparisons below cover
        // both the set and its order.
        auto ids = [this](int param) {
            QList<int> out;
            const auto r = run("Sync", {{"_param", param}});
            for (int i = 0; i < r.value(0).rows.size(); ++i)
                out << r.value(0).value(i, "_ID").toInt();
            return out;
        };
        QCOMPARE(ids(0), QList<int>{m_mat[1]});
        QCOMPARE(ids(1), QList<int>{m_mat[2]});
        QCOMPARE(ids(2), QList<int>{m_mat[1]});
        const auto r = run("Sync", {{"_param", 0}});
        QCOMPARE(r.value(0).columns,
                 (QStringList{"_ID", "_ID_PARENT", "_ART", "_NAME", "_DESCRIPTION", "_ACTIVE",
                              "_DIMENSION", "_IMAGE_NAME", "_IMAGE"}));
        QCOMPARE(r.value(0).value(0, "_DIMENSION").toString(), QString("кг."));
        QCOMPARE(r.value(0).value(0, "_IMAGE").toByteArray(), QByteArray("\xFF\xD8\xFF"));
        // The photos are not held with the rows: each is read when its row's value is asked for.
        const int image = int(r.value(0).columns.indexOf("_IMAGE"));
        // The raw cell is null although value() has just returned the bytes. Code that walks the
        // rows directly would therefore miss the photo and has to ask through value().
        QVERIFY(r.value(0).rows.at(0).at(image).isNull());
        QCOMPARE(refused("Sync", {{"_param", 7}}), DbError::Refused);
    }

    // The catalogue, its pictures, open orders, pending arrivals and the exchange table are
    // emptied; sales with their lines, clients, units and settings stay.
    void clearDbEmptiesCatalog() {
        const int sale = checkout(2, {{m_mat[0], 1}});
        run("AddMaterial", {{"_product_id", m_mat[1]}, {"_temp_id", tempOrder()}, {"_count", 1}});
        db().exec("INSERT INTO _Images (_IMAGE) VALUES (:img)", {{"img", QByteArray(1, '\0')}});
        db().exec("INSERT INTO _ARRIVAL_MATERIALS_TEMP (_ID_MATERIAL, _COUNT) VALUES (:a, 1)",
                  {{"a", m_mat[0]}});
        db().exec("INSERT INTO _TEMP_MAT (_ART) VALUES (1)");
        run("clearDB", {{"_dbname", "QVDB"}});
        for (const char* t : {"_MATERIALS", "_Images", "_ORDER", "_ORDER_NUMS",
                              "_ARRIVAL_MATERIALS_TEMP", "_TEMP_MAT"})
            QCOMPARE(count(t), 0);
        // Only the root entry remains, because new sections need it as their parent.
        QCOMPARE(count("_CATALOG"), 1);
        QCOMPARE(scalar("SELECT _NAME FROM _CATALOG WHERE _ID = 1").toString(), QString("Каталог"));
        QCOMPARE(count("_sales", "_ID = :s", {{"s", sale}}), 1);
        // The sale's line outlives the material it refers to; its name and price were copied at
        // checkout.
        QCOMPARE(count("_ORDERS_MATERIALS"), 1);
        QCOMPARE(count("_CLIENTS"), 2);
        QCOMPARE(count("_DIMENSIONS"), 12);
        QCOMPARE(count("_settings"), 1);
        // New materials never take the ids of the removed ones.
        QVERIFY(addMaterial("Новый", 1, 1, 1) > m_mat[2]);
    }

    // Two counters take the same two rows in opposite order and the server ends the deadlock by
    // undoing this side. A call that began the transaction runs again and both writes stand
    // exactly once; inside a caller's transaction the refusal reaches the caller, nothing kept.
    void deadlockedCallRunsAgain_data() {
        QTest::addColumn<bool>("callersTransaction");
        QTest::newRow("the call's own transaction") << false;
        QTest::newRow("inside the caller's") << true;
    }
    void deadlockedCallRunsAgain() {
        if (db().engine() != DbEngine::Postgres)
            QSKIP("The file's write lock is taken at BEGIN: two writers never hold rows at once");
        QFETCH(bool, callersTransaction);
        const int a = m_mat[0];
        const int b = m_mat[1];
        const auto stock = [&](int id) {
            return db()
                .scalar("SELECT _COUNT FROM _MATERIALS WHERE _ID = :id", {{"id", id}})
                .toDouble();
        };
        const double startA = stock(a);
        // Both counts are read before the other thread starts, so the expected results are
        // relative to them.
        const double startB = stock(b);
        // This side waits first and looks for the deadlock first: it is the one undone.
        db().exec("SET deadlock_timeout = '50ms'");

        // The two semaphores force the crossing: each side goes on to its second row only after
        // the other has its first. Without them one side could finish early and no deadlock would
        // arise.
        QSemaphore otherHoldsB;
        QSemaphore thisHoldsA;
        QString otherError;
        // The other side needs a connection of its own, since row locks are held between sessions
        // and a connection belongs to the thread that uses it.
        std::thread other([&] {
            try {
                DbConnection o;
                m_shop->openAgain(o);
                // PostgreSQL undoes the session whose deadlock check finds the cycle. This side
                // checks only after 30 seconds and the main one after 50 milliseconds, so it is
                // the main one that is undone.
                o.exec("SET deadlock_timeout = '30s'");
                DbConnection::Transaction t(o);
                o.exec("UPDATE _MATERIALS SET _COUNT = _COUNT + 10 WHERE _ID = :id", {{"id", b}});
                otherHoldsB.release();
                thisHoldsA.acquire();
                // Only once this side waits for b does the other reach for a.
                while (o.scalar("SELECT COUNT(*) FROM pg_locks WHERE NOT granted").toInt() == 0)
                    QThread::msleep(5);
                o.exec("UPDATE _MATERIALS SET _COUNT = _COUNT + 10 WHERE _ID = :id", {{"id", a}});
                t.commit();
            } catch (const DbError& e) {
                otherError = e.message();
                // Lets the main thread go on when this side fails early; otherwise it would wait
                // for the semaphore without end. The error is looked at after the join.
                otherHoldsB.release();
            }
        });

        int runs = 0;
        ProcRegistry procs;
        procs.add("Crossed", {}, [&](DbConnection& c, const ProcArgs&) {
            // Counts the attempts. The counter lives outside the database, so undoing the
            // transaction does not set it back.
            ++runs;
            c.exec("UPDATE _MATERIALS SET _COUNT = _COUNT - 1 WHERE _ID = :id", {{"id", a}});
            // The other thread waits for this signal once, so the repeated run must not give it
            // again.
            if (runs == 1)
                thisHoldsA.release();
            c.exec("UPDATE _MATERIALS SET _COUNT = _COUNT - 1 WHERE _ID = :id", {{"id", b}});
            return QVector<ProcResultSet>{};
        });
        // The procedure may start only when the other side already holds its row; otherwise it
        // could take both rows unhindered.
        otherHoldsB.acquire();
        QString refused;
        bool retryable = false;
        try {
            if (callersTransaction) {
                // Here the transaction belongs to the caller. The registry cannot repeat work the
                // caller did before the call, so it has to pass the error on.
                DbConnection::Transaction t(db());
                procs.call(db(), "Crossed", {});
                t.commit();
            } else {
                procs.call(db(), "Crossed", {});
            }
        } catch (const DbError& e) {
            retryable = e.isRetryable();
            refused = e.message();
        }
        // Joined before any check: a failing check returns from the function, and destroying a
        // thread that can still be joined ends the program.
        other.join();
        QCOMPARE(otherError, QString());
        if (callersTransaction) {
            QVERIFY2(retryable, qPrintable(refused));
            QCOMPARE(runs, 1);
            // Only the other side's 10 was kept. In the branch below the repeated call also takes
            // its 1, which gives 9; a write counted twice would give 8.
            QCOMPARE(stock(a), startA + 10);
            QCOMPARE(stock(b), startB + 10);
        } else {
            QCOMPARE(refused, QString());
            QCOMPARE(runs, 2);
            QCOMPARE(stock(a), startA + 9);
            QCOMPARE(stock(b), startB + 9);
        }
    }

    void createBackupWritesACopy() {
        if (db().engine() == DbEngine::Postgres)
            QSKIP("The copy is the shop file's own; a server's copy is a dump of its own");
        const QString target = m_shop->appDir() + "copy.bak";
        run("Create_Backup", {{"_path", target}, {"_name", "copy.bak"}});
        {
            // The inner block closes the copy before the second attempt on the same file. Opening
            // it and counting its rows shows that the copy is a complete database and not just a
            // file with the right name.
            DbConnection copy;
            copy.openFile(target);
            QCOMPARE(copy.scalar("SELECT COUNT(*) FROM _MATERIALS").toInt(), count("_MATERIALS"));
            QCOMPARE(copy.scalar("SELECT _NAME FROM _MATERIALS WHERE _ID = :id", {{"id", m_mat[1]}})
                         .toString(),
                     QString("Шпатлёвка"));
        }
        // An existing file is never overwritten; a missing path is refused.
        const QFileInfo before(target);
        QString message;
        // Any error code will do here, because the failure may come from the database engine and
        // not from the procedure's own check.
        QVERIFY(refused("Create_Backup", {{"_path", target}, {"_name", "copy.bak"}}, &message) !=
                0);
        QVERIFY(!message.isEmpty());
        // The same size as before shows that the refused attempt did not truncate or rewrite the
        // existing backup.
        QCOMPARE(QFileInfo(target).size(), before.size());
        QCOMPARE(refused("Create_Backup", {{"_name", "copy.bak"}}), DbError::Refused);
    }

    // Deleting the sales of a client who owes money would write the debt off: refused, and
    // nothing is deleted. Less than half a kopeck is no debt.
    void deleteClientWithDebtRefused() {
        // 3 x 12.5 = 37.5, which the message must show as 37,50 together with the client's name
        // and the way out.
        const int sale = checkout(1, {{m_mat[1], 3}});
        QString message;
        QCOMPARE(refused("DeleteClient", {{"_id", m_client}}, &message), DbError::Refused);
        QVERIFY2(message.contains(QString::fromUtf8("Иванов")) &&
                     message.contains(QString::fromUtf8("37,50")) &&
                     message.contains(QString::fromUtf8("погашения долга")),
                 qPrintable(message));
        QCOMPARE(count("_CLIENTS", "_ID = :c", {{"c", m_client}}), 1);
        QCOMPARE(count("_sales", "_ID = :s", {{"s", sale}}), 1);
        QCOMPARE(balance(m_client), -37.5);

        // -0.004 rounds to zero kopecks, so it must not keep the client from being deleted.
        db().exec("UPDATE _CLIENTS SET _BALANCE = -0.004 WHERE _ID = :c", {{"c", m_client2}});
        run("DeleteClient", {{"_id", m_client2}});
        QCOMPARE(count("_CLIENTS", "_ID = :c", {{"c", m_client2}}), 0);
    }

    // The balance is only as fresh as its last recount: a client whose balance reads 0 but who
    // has debt sales with something left to pay is refused too, with the sum still open. What
    // shows as 0,00 is no debt.
    void deleteClientWithOpenDebtSaleRefused_data() {
        QTest::addColumn<int>("payType");
        QTest::addColumn<QList<double>>("remainders");
        QTest::addColumn<double>("owed"); // 0: deleted
        QTest::newRow("debt sale open") << 1 << QList<double>{450.0} << 450.0;
        QTest::newRow("installment open") << 3 << QList<double>{37.5} << 37.5;
        // The open remainders are added up: 100.25 + 200.5 + 0 = 300.75. One paid sale among them
        // neither helps nor harms.
        QTest::newRow("two open sales") << 1 << QList<double>{100.25, 200.5, 0.0} << 300.75;
        QTest::newRow("less than half a kopeck") << 1 << QList<double>{0.004} << 0.0;
        // 0.006 rounds up to one kopeck, which is shown to the user and therefore counts as a
        // debt; 0.004 in the row above does not.
        QTest::newRow("over half a kopeck") << 1 << QList<double>{0.006} << 0.01;
        QTest::newRow("all paid off") << 1 << QList<double>{0.0, 0.0} << 0.0;
    }
    void deleteClientWithOpenDebtSaleRefused() {
        QFETCH(int, payType);
        QFETCH(QList<double>, remainders);
        QFETCH(double, owed);
        QList<int> sales;
        for (double left : remainders) {
            const int sale = checkout(payType, {{m_mat[0], 1}});
            // Sets the remainder directly, without a payment, so that each row can have any
            // figure, even one below a kopeck.
            db().exec("UPDATE _sales SET _ostatok = :o WHERE _ID = :s", {{"o", left}, {"s", sale}});
            sales << sale;
        }
        // Clears the stored balance, so the debt can be found only by looking at the sales
        // themselves.
        db().exec("UPDATE _CLIENTS SET _BALANCE = 0 WHERE _ID = :c", {{"c", m_client}});
        QString message;
        const qint64 code = refused("DeleteClient", {{"_id", m_client}}, &message);
        if (owed == 0) {
            QCOMPARE(code, 0);
            QCOMPARE(count("_CLIENTS", "_ID = :c", {{"c", m_client}}), 0);
            QCOMPARE(count("_sales"), 0);
            return;
        }
        QCOMPARE(code, DbError::Refused);
        // Compares the whole message, with the sum formatted by the same function the windows use.
        QCOMPARE(message, QString::fromUtf8("Клиент «Иванов» должен магазину ") +
                              Money::text(owed) +
                              QString::fromUtf8(". Удалить клиента можно только после погашения "
                                                "долга."));
        QCOMPARE(count("_CLIENTS", "_ID = :c", {{"c", m_client}}), 1);
        // Sales and lines must all still be there; each checkout made one of each.
        QCOMPARE(count("_sales"), int(sales.size()));
        QCOMPARE(count("_ORDERS_MATERIALS"), int(sales.size()));
    }

    // A sale of 1079.535 owes 1 079,54: paying what is shown closes the debt, and what a part
    // payment leaves is whole kopecks that the amount shown next pays off.
    void payToDebtOffKopecks_data() {
        // The sums are judged after rounding to kopecks: 1079.535 and 1079.536 both count as
        // 1079.54 and close the debt, 1079.53 leaves one kopeck, and 1079.55 is too much.
        QTest::addColumn<double>("sum");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("left");
        QTest::newRow("amount shown") << 1079.54 << true << 0.0;
        QTest::newRow("exact remainder") << 1079.535 << true << 0.0;
        QTest::newRow("one kopeck short") << 1079.53 << true << 0.01;
        QTest::newRow("part") << 1000.0 << true << 79.54;
        QTest::newRow("half a kopeck under shown") << 1079.536 << true << 0.0;
        QTest::newRow("one kopeck over shown") << 1079.55 << false << 1079.54;
        QTest::newRow("negative") << -0.01 << false << 1079.54;
        // Comparisons with NaN are false, so a check written as "below 0 or above the remainder"
        // would let it through; it has to be refused explicitly.
        QTest::newRow("nan") << std::nan("") << false << 1079.54;
        QTest::newRow("inf") << HUGE_VAL << false << 1079.54;
    }
    void payToDebtOffKopecks() {
        QFETCH(double, sum);
        QFETCH(bool, accepted);
        QFETCH(double, left);
        // Ten pieces at 107.9535 make 1079.535, half a kopeck above 1079.53; checkout must store
        // the rounded 1079.54.
        const int m = addMaterial("Плитка", 104, 107.9535, 50);
        const int sale = checkout(1, {{m, 10}});
        QCOMPARE(remainder(sale), 1079.54);
        const Params p{{"id_user", m_client}, {"id_sale", sale}, {"sum", sum}};
        if (accepted)
            run("PayToDebtOff", p);
        else
            QCOMPARE(refused("PayToDebtOff", p), DbError::Refused);
        // The tolerance of 1e-9 allows for binary noise but not for a fraction of a kopeck left
        // over.
        QVERIFY2(std::fabs(remainder(sale) - left) < 1e-9,
                 qPrintable(QString::number(remainder(sale), 'g', 17)));
        QVERIFY(std::fabs(balance(m_client) + left) < 1e-9);
        // The sale must carry a closing time exactly when nothing is left.
        QCOMPARE(scalar("SELECT _date_close FROM _sales WHERE _ID = :s", {{"s", sale}}).isNull(),
                 left != 0);
        QCOMPARE(stock(m), 40.0);
        // In the rows that leave something, a second payment of the displayed sum must end at
        // exactly 0, with no remainder too small to be seen or paid.
        if (left > 0 && accepted) {
            // What is left is paid off with the amount shown for it.
            const double shown = std::round(left * 100) / 100;
            run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", sale}, {"sum", shown}});
            QCOMPARE(remainder(sale), 0.0);
            QCOMPARE(balance(m_client), 0.0);
        }
    }

    // The payment history: each debt payment, return and deleted line leaves what it paid out
    // or took off a debt, at the time of the change, against the sale and its client.
    void paymentsRecorded_data() {
        QTest::addColumn<int>("typePay");
        QTest::addColumn<double>("paidBefore"); // paid off the debt of 4500 first
        QTest::addColumn<QString>("action");    // "return 2" (of 10 × 450), "delete"
        // The kinds, as the rows show: 1 is a debt payment, 2 money paid out for a return, 3 a
        // return taken off the debt, 4 money paid out for a deleted line, 5 a deleted line taken
        // off the debt.
        QTest::addColumn<QStringList>("rows");  // kind:amount, in order
        QTest::newRow("debt payment") << 1 << 1000.0 << "" << QStringList{"1:1000"};
        QTest::newRow("return of a paid sale") << 2 << 0.0 << "return 2" << QStringList{"2:900"};
        QTest::newRow("return lowers a debt") << 1 << 0.0 << "return 2" << QStringList{"3:900"};
        // 4500 less 4000 paid leaves 500. The returned 2 x 450 = 900 first clears those 500, and
        // the other 400 is paid out, so one return makes two rows.
        QTest::newRow("return beyond the debt")
            << 3 << 4000.0 << "return 2" << QStringList{"1:4000", "3:500", "2:400"};
        QTest::newRow("return of a paid-off debt")
            << 1 << 4500.0 << "return 2" << QStringList{"1:4500", "2:900"};
        QTest::newRow("deleted line of a paid sale")
            << 2 << 0.0 << "delete" << QStringList{"4:4500"};
        // With 1500 of 4500 paid, deleting the line cancels the 3000 still owed and pays back the
        // 1500.
        QTest::newRow("deleted line of a debt")
            << 1 << 1500.0 << "delete" << QStringList{"1:1500", "5:3000", "4:1500"};
        QTest::newRow("deleted line of an estimate") << 4 << 0.0 << "delete" << QStringList{};
        QTest::newRow("nothing paid") << 1 << 0.0 << "" << QStringList{};
    }
    void paymentsRecorded() {
        QFETCH(int, typePay);
        QFETCH(double, paidBefore);
        QFETCH(QString, action);
        QFETCH(QStringList, rows);
        const int sale = checkout(typePay, {{m_mat[0], 10}});
        if (paidBefore > 0)
            run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", sale}, {"sum", paidBefore}});
        const int line =
            scalar("SELECT _ID FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s", {{"s", sale}}).toInt();
        // Returns and deletions go through the sale document, which does the whole job itself,
        // unlike the tests above that call SaleBack after changing the line by hand.
        if (action == QLatin1String("return 2"))
            SaleDocument::returnGoods(db(), line, 2);
        else if (action == QLatin1String("delete"))
            SaleDocument::deleteLine(db(), line);
        QStringList got;
        // Sorting by id gives the rows in the order they were written, which the expected lists
        // rely on.
        QSqlQuery q =
            db().exec("SELECT _KIND, _SUMMA, _ID_USER, _ID_SALE, _DATE_TIME FROM _PAYMENTS"
                      " ORDER BY _ID");
        while (q.next()) {
            got << QStringLiteral("%1:%2").arg(q.value(0).toInt()).arg(q.value(1).toDouble());
            QCOMPARE(q.value(2).toInt(), m_client);
            QCOMPARE(q.value(3).toInt(), sale);
            QCOMPARE(SqlDialect::parseTimestamp(q.value(4)), FixedNow);
        }
        QCOMPARE(got, rows);
    }

    // A payment row stands or falls with its change: when writing the row fails, the payment,
    // the return or the deleted line is not made; when the change fails after the row was
    // written, the row goes too.
    void paymentInTheSameTransaction_data() {
        QTest::addColumn<QString>("action");
        // Two points of failure for each action: the history table, and the clients' table, whose
        // balance the change also has to update.
        QTest::addColumn<QString>("refused"); // the table whose writes fail
        for (const char* a : {"pay", "return", "delete"}) {
            QTest::addRow("%s, history refused", a) << a << "_PAYMENTS";
            QTest::addRow("%s, balance refused", a) << a << "_CLIENTS";
        }
    }
    void paymentInTheSameTransaction() {
        QFETCH(QString, action);
        QFETCH(QString, refused);
        const int sale = checkout(1, {{m_mat[0], 10}});
        // Leaves 500 to pay and writes a first history row. A return of 3 pieces (1350) then has
        // to both clear the debt and pay money out.
        run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", sale}, {"sum", 4000.0}});
        const int line =
            scalar("SELECT _ID FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s", {{"s", sale}}).toInt();
        auto state = [&] { return moneyState(sale); };
        const QStringList before = state();
        // Both kinds of write are blocked, because a table may be reached by an insert or by an
        // update. RAISE(ABORT) makes the statement fail with the given text.
        for (const char* op : {"INSERT", "UPDATE"})
            db().exec(QStringLiteral("CREATE TRIGGER qv_refuse_%1 BEFORE %1 ON %2 BEGIN"
                                     " SELECT RAISE(ABORT, 'запись запрещена'); END")
                          .arg(QLatin1String(op), refused));
        try {
            if (action == QLatin1String("pay"))
                run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", sale}, {"sum", 100.0}});
            else if (action == QLatin1String("return"))
                SaleDocument::returnGoods(db(), line, 3);
            else
                SaleDocument::deleteLine(db(), line);
            QFAIL("the change was made");
        } catch (const DbError& e) {
            // The trigger's own text must come through; any other error would mean that the change
            // failed before it got to the blocked table.
            QVERIFY2(e.message().contains(QStringLiteral("запись запрещена")),
                     qPrintable(e.message()));
        }
        // Everything the change touches is compared at once, so a payment without its row and a
        // row without its payment both show up.
        QCOMPARE(state(), before);
        for (const char* op : {"INSERT", "UPDATE"})
            db().exec(QStringLiteral("DROP TRIGGER qv_refuse_%1").arg(QLatin1String(op)));
        // The same change goes through once nothing refuses it, with its row.
        if (action == QLatin1String("pay"))
            run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", sale}, {"sum", 100.0}});
        else if (action == QLatin1String("return"))
            SaleDocument::returnGoods(db(), line, 3);
        else
            SaleDocument::deleteLine(db(), line);
        // More than one, because the 4000 paid at the start has a row already.
        QVERIFY(count("_PAYMENTS") > 1);
    }

    // A program killed in the middle of the change, right after the history row was written or
    // right after the change itself was, leaves the file with neither: the next start finds the
    // debt, the line and the stock as they were and no payment row.
    void killedHalfWayLeavesNeither_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("killedAfter"); // the write after which the process dies
        for (const char* a : {"pay", "return", "delete"})
            QTest::addRow("%s, killed after the history row", a) << a << "INSERT ON _PAYMENTS";
        QTest::newRow("pay, killed after the debt") << "pay"
                                                    << "UPDATE ON _sales";
        QTest::newRow("return, killed after the line") << "return"
                                                       << "UPDATE ON _ORDERS_MATERIALS";
        QTest::newRow("delete, killed after the line") << "delete"
                                                       << "DELETE ON _ORDERS_MATERIALS";
    }
    void killedHalfWayLeavesNeither() {
        if (db().engine() == DbEngine::Postgres)
            QSKIP("The process is ended from inside the statement by a function of the program's "
                  "own, which only the file's engine runs");
        QFETCH(QString, action);
        QFETCH(QString, killedAfter);
        const int sale = checkout(1, {{m_mat[0], 10}});
        run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", sale}, {"sum", 4000.0}});
        const int line =
            scalar("SELECT _ID FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s", {{"s", sale}}).toInt();
        auto state = [&] { return moneyState(sale); };
        const QStringList before = state();
        // The killed program is the only one on the file.
        m_proc.reset();
        // The file must be closed before fork(): an SQLite connection may not be carried into a
        // child process. The procedure object, which points to the connection, goes first.
        m_db.reset();
        const QString file = m_shop->dataFile();
        const pid_t child = ::fork();
        if (child == 0) {
            // No clean-up of any kind: the process ends inside the write, where it is.
            try {
                DbConnection own;
                own.openFile(file);
                // Registers an SQL function that ends the process on the spot. _exit() runs no
                // destructors, so nothing gets a chance to roll back or close the database in good
                // order.
                own.addFunction("qv_die", 0, [](ScalarCall&) { ::_exit(0); });
                // The text is split at blanks: "INSERT ON _PAYMENTS" gives the event INSERT and
                // the table _PAYMENTS. A temporary trigger belongs to this connection alone, so
                // the file itself is left without it.
                own.exec(QStringLiteral("CREATE TEMP TRIGGER qv_die_here AFTER ") +
                         killedAfter.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" ON main.") +
                         killedAfter.section(QLatin1Char(' '), 2) +
                         QStringLiteral(" BEGIN SELECT qv_die(); END"));
                if (action == QLatin1String("pay")) {
                    ProcArgs a;
                    a.set(QStringLiteral("id_user"), m_client);
                    a.set(QStringLiteral("id_sale"), sale);
                    a.set(QStringLiteral("sum"), 100.0);
                    shopProcedures().call(own, QStringLiteral("PayToDebtOff"), a);
                } else if (action == QLatin1String("return")) {
                    SaleDocument::returnGoods(own, line, 3);
                } else {
                    SaleDocument::deleteLine(own, line);
                }
            } catch (...) {
            }
            ::_exit(1); // the trigger never fired
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Status 0 comes only from the function in the trigger; 1 means that the change ran
        // through or failed without reaching the chosen write, and the case would have tested
        // nothing.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        m_db = std::make_unique<DbConnection>();
        // Opening the file again is the "next start": SQLite undoes an unfinished transaction when
        // the database is next read.
        m_db->openFile(file);
        m_proc = std::make_unique<StoredProc>(m_db.get(), shopProcedures());
        QCOMPARE(state(), before);
    }

    // Deleting a client takes his payments with his sales; another client's stay.
    void deleteClientRemovesPayments() {
        // Both clients get a sale and a payment, so a deletion that cleared the whole history
        // would be noticed. The first client pays his 900 in full, as a debtor cannot be deleted.
        const int a = checkout(1, {{m_mat[0], 2}});
        const int b = checkout(1, {{m_mat[0], 1}}, m_client2);
        run("PayToDebtOff", {{"id_user", m_client}, {"id_sale", a}, {"sum", 900.0}});
        run("PayToDebtOff", {{"id_user", m_client2}, {"id_sale", b}, {"sum", 100.0}});
        run("DeleteClient", {{"_id", m_client}});
        QCOMPARE(count("_PAYMENTS"), 1);
        QCOMPARE(
            count("_PAYMENTS", "_ID_USER = :c AND _ID_SALE = :s", {{"c", m_client2}, {"s", b}}), 1);
    }

    // Declared here to be run as test slots; the bodies stand further down, after the helpers they
    // use.
    void randomizedSequences();
    void randomizedDebtPayments();

private:
    // What a payment changes, together: the sale's remainder, the client's balance, the stock and
    // lines, and the payment history.
    QStringList moneyState(int sale) {
        // The figures are turned into text so that two states can be compared, and printed, as
        // lists. Lines that are all gone give -1 and not 0, which tells them from lines with a
        // count of 0.
        return QStringList{
            QString::number(remainder(sale)), QString::number(balance(m_client)),
            QString::number(stock(m_mat[0])),
            scalar("SELECT COALESCE(SUM(_COUNT), -1) FROM _ORDERS_MATERIALS").toString(),
            scalar("SELECT COUNT(*) || '/' || COALESCE(SUM(_SUMMA), 0) FROM _PAYMENTS").toString()};
    }
    // One step of the walk as the sale document takes it: a return of part, all, more than
    // all or a negative count of a random line, or a deleted line. The models of the stock and
    // of the debts follow; false when the sale had no line to act on.
    bool documentReturnStep(int sale, const std::function<int(int)>& pick,
                            std::map<int, double>& expected, std::map<int, double>& expectedDebt,
                            const std::map<int, int>& typeOf);
    // The counterpart for a deleted line. Both steps take the models by reference and update them
    // with what the change ought to do, so the caller can compare afterwards.
    bool documentDeleteStep(int sale, const std::function<int(int)>& pick,
                            std::map<int, double>& expected, std::map<int, double>& expectedDebt,
                            const std::map<int, int>& typeOf);
};

namespace {

// A sale's line as it stood before a step. The step changes or removes the row, so the count and
// the price needed for the model must be read first.
struct WalkLine {
    int id = 0;
    int product = 0;
    double count = 0;
    double price = 0;
};

// The fixed order matters: a line is picked by its position, and with a seeded generator the same
// position must mean the same line on each run.
QVector<WalkLine> walkLines(DbConnection& c, int sale) {
    QSqlQuery q = c.exec("SELECT _ID, _ID_PRODUCT, _COUNT, _PRICE FROM _ORDERS_MATERIALS"
                         " WHERE _ID_SALE = :s ORDER BY _ID",
                         {{"s", sale}});
    QVector<WalkLine> lines;
    while (q.next())
        lines.push_back(
            {q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble(), q.value(3).toDouble()});
    return lines;
}

// The current total of the lines, 0 for a sale that has lost them all. It is the upper limit of
// what can still be owed.
double walkTotal(DbConnection& c, int sale) {
    return c
        .scalar("SELECT COALESCE(SUM(_SUMMA), 0) FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s",
                {{"s", sale}})
        .toDouble();
}

// The sale's lines, remainder and the stock, to see that a refused return changed nothing.
QString walkSnapshot(DbConnection& c, int sale) {
    // Joins the line counts, the remainder and the stock of all materials into one text, so that a
    // single comparison covers everything a refused return might have touched.
    QStringList parts;
    QSqlQuery lines =
        c.exec("SELECT _ID, _COUNT FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s ORDER BY _ID",
               {{"s", sale}});
    while (lines.next())
        parts << lines.value(0).toString() + ':' + lines.value(1).toString();
    parts << '|' + c.scalar("SELECT _ostatok FROM _sales WHERE _ID = :s", {{"s", sale}}).toString()
          << "|";
    QSqlQuery stock = c.exec("SELECT _COUNT FROM _MATERIALS ORDER BY _ID");
    while (stock.next())
        parts << stock.value(0).toString();
    return parts.join(',');
}

// Debts and instalments are the types with something left to pay; the other two have a remainder
// of 0.
bool walkDebtType(int type) {
    return type == 1 || type == 3;
}

} // namespace

bool TestProcedures::documentReturnStep(int sale, const std::function<int(int)>& pick,
                                        std::map<int, double>& expected,
                                        std::map<int, double>& expectedDebt,
                                        const std::map<int, int>& typeOf) {
    // Sale 0 means that none was found, and a sale may also have lost its last line earlier.
    // Either way there is nothing to do and the caller skips the step.
    const QVector<WalkLine> lines = sale == 0 ? QVector<WalkLine>() : walkLines(db(), sale);
    if (lines.isEmpty())
        return false;
    const WalkLine l = lines.at(pick(lines.size()));
    const int how = pick(5);
    // The five cases are the whole line, half of it, one more than it holds, a negative count, and
    // one piece or whatever is left if less. The third and fourth must be refused.
    const double n = how == 0   ? l.count
                     : how == 1 ? l.count / 2
                     : how == 2 ? l.count + 1
                     : how == 3 ? -1.0
                                : std::min(l.count, 1.0);
    if (how == 2 || how == 3) {
        const QString before = walkSnapshot(db(), sale);
        // The check macros leave the function with a plain return, which would not compile in one
        // that returns bool, so each sits in a small lambda. A failure is noted by QtTest and
        // noticed by the caller.
        [&] { QVERIFY_THROWS_EXCEPTION(DbError, SaleDocument::returnGoods(db(), l.id, n)); }();
        [&] { QCOMPARE(walkSnapshot(db(), sale), before); }();
        return true;
    }
    // The debt before the return, taken from the model and not from the table, so an error made in
    // an earlier step is not carried along as correct.
    const double rest = expectedDebt[sale];
    const SaleDocument::ReturnOutcome r = SaleDocument::returnGoods(db(), l.id, n);
    expected[l.product] += n;
    const double sum = l.price * n;
    if (walkDebtType(typeOf.at(sale))) {
        // Within half a kopeck the return closes the debt.
        const double taken = Money::same(sum, rest) ? rest : std::min(sum, rest);
        const double payout = std::max(0.0, sum - taken);
        [&] { QVERIFY(std::abs(r.payout - payout) <= 0.005); }();
        const double left = rest - taken;
        const double total = walkTotal(db(), sale);
        // The total is read after the return, because the debt may not exceed what the remaining
        // lines are worth. Leftovers under a millionth count as zero.
        expectedDebt[sale] = left < 1e-6 ? 0.0 : std::min(left, total);
    } else {
        // A paid sale has no debt to set against, so the whole value of the returned goods is paid
        // out.
        [&] { QCOMPARE(r.payout, sum); }();
    }
    return true;
}

bool TestProcedures::documentDeleteStep(int sale, const std::function<int(int)>& pick,
                                        std::map<int, double>& expected,
                                        std::map<int, double>& expectedDebt,
                                        const std::map<int, int>& typeOf) {
    const QVector<WalkLine> lines = sale == 0 ? QVector<WalkLine>() : walkLines(db(), sale);
    if (lines.isEmpty())
        return false;
    const WalkLine l = lines.at(pick(lines.size()));
    SaleDocument::deleteLine(db(), l.id);
    // An estimate took nothing from stock, so deleting its line gives nothing back.
    if (typeOf.at(sale) != 4)
        expected[l.product] += l.count;
    if (walkDebtType(typeOf.at(sale))) {
        // The line's full value comes off the debt. When part of it had been paid, the result is
        // negative and is set to 0; the surplus is paid out and does not concern this model.
        const double left = expectedDebt[sale] - l.price * l.count;
        expectedDebt[sale] = left < 1e-6 ? 0.0 : std::min(left, walkTotal(db(), sale));
    }
    return true;
}

// A few hundred steps of the shop's daily work, checked after every step against a model of the
// stock and of every debt.
void TestProcedures::randomizedSequences() {
    // A fixed seed repeats the same walk each time, so the step number in a failure message is
    // enough to find the spot again.
    QRandomGenerator rng(20230305);
    const int clients[] = {m_client, m_client2, addClient("Сидоров")};
    // The starting stock is kept beside the expected one, because the cross-check at the end of
    // each step works from the start and not from the running model.
    std::map<int, double> initial, expected;
    for (int m : m_mat) {
        initial[m] = stock(m);
        expected[m] = initial[m];
    }
    std::map<int, double> arrived;
    std::map<int, int> typeOf;          // sale -> pay type
    std::map<int, double> expectedDebt; // sale -> remainder
    // Gives a number from 0 to n - 1; n must be positive, so the callers check for empty lists
    // first.
    auto pick = [&](int n) { return int(rng.bounded(n)); };
    auto saleTotal = [&](int sale) {
        return scalar("SELECT COALESCE(SUM(_SUMMA), 0) FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s",
                      {{"s", sale}})
            .toDouble();
    };
    // Picks among the estimates or among the other sales. 0 means there is none yet; the map is
    // sorted by id, which keeps the choice repeatable.
    auto randomSale = [&](bool estimates) {
        QVector<int> ids;
        for (const auto& s : typeOf)
            if ((s.second == 4) == estimates)
                ids << s.first;
        return ids.isEmpty() ? 0 : ids.at(pick(ids.size()));
    };
    // Keeps a modelled debt between 0 and the sale's total and drops binary noise below a
    // millionth.
    auto clamp = [](double v, double hi) { return v < 1e-6 ? 0.0 : (v > hi ? hi : v); };

    int documentSteps = 0; // returns and deleted lines the walk took
    for (int step = 0; step < 400; ++step) {
        // Of ten values, 0 and 1 are checkouts and 2 to 7 are one action each; 8 and 9 go through
        // the sale document. Until there is a sale, every step is a checkout.
        const int action = pick(10);
        QString what;
        if (action <= 1 || typeOf.empty()) {
            what = "checkout";
            const int types[] = {1, 2, 3, 4};
            const int type = types[pick(4)];
            const int temp = tempOrder();
            const int lines = 1 + pick(3);
            for (int i = 0; i < lines; ++i) {
                const int m = m_mat[pick(3)];
                const double n = 1 + pick(5);
                run("AddMaterial", {{"_product_id", m}, {"_temp_id", temp}, {"_count", n}});
            }
            // The order may already hold lines from earlier work in its tab.
            QSqlQuery held = db().exec("SELECT _ID_PRODUCT, _COUNT FROM _ORDER WHERE _TEMP_ID = :t",
                                       {{"t", temp}});
            // Counts what the order holds and not what was added just now: the "deleteNum" step
            // may have left lines in it. It has to be read before SaveOrder, which empties the
            // order.
            while (held.next())
                if (type != 4)
                    expected[held.value(0).toInt()] -= held.value(1).toDouble();
            const int sale = run("SaveOrder", {{"id_user", clients[pick(3)]},
                                               {"type_pay", type},
                                               {"adr", "a"},
                                               {"lift", true},
                                               {"parking", false},
                                               {"id_temp", temp}})
                                 .value(0)
                                 .value(0, "_SALE_ID")
                                 .toInt();
            run("DeleteNum", {{"_id", temp}});
            typeOf[sale] = type;
            // A new debt is the whole total of the sale's lines.
            expectedDebt[sale] = (type == 1 || type == 3) ? saleTotal(sale) : 0.0;
        } else if (action == 2) {
            what = "return";
            const int sale = randomSale(false);
            QSqlQuery q = db().exec(
                "SELECT _ID, _ID_PRODUCT, _COUNT, _PRICE FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s"
                " ORDER BY _ID",
                {{"s", sale}});
            QVector<QVariantList> lines;
            while (q.next())
                lines << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3)};
            if (sale == 0 || lines.isEmpty())
                continue;
            const QVariantList l = lines.at(pick(lines.size()));
            // At most what the line holds, so this path makes only valid returns; the refused ones
            // belong to documentReturnStep().
            const double n = std::min(l.at(2).toDouble(), double(1 + pick(3)));
            // What the sale document does before it calls the procedures.
            db().exec("UPDATE _ORDERS_MATERIALS SET _COUNT = _COUNT - :n WHERE _ID = :id",
                      {{"n", n}, {"id", l.at(0)}});
            // A line returned in full disappears, so later steps do not pick a line with nothing
            // in it.
            db().exec("DELETE FROM _ORDERS_MATERIALS WHERE _ID = :id AND _COUNT <= 0",
                      {{"id", l.at(0)}});
            db().exec("UPDATE _MATERIALS SET _COUNT = _COUNT + :n WHERE _ID = :id",
                      {{"n", n}, {"id", l.at(1)}});
            expected[l.at(1).toInt()] += n;
            run("SaleBack", {{"sale", sale}, {"sum", l.at(3).toDouble() * n}, {"type", false}});
            run("RefreshBalance",
                {{"id_user", scalar("SELECT _ID_USER FROM _sales WHERE _ID = :s", {{"s", sale}})}});
            // Estimates were left out when choosing the sale, so excluding type 2 leaves just the
            // debts and instalments.
            if (typeOf[sale] != 2)
                expectedDebt[sale] =
                    clamp(expectedDebt[sale] - l.at(3).toDouble() * n, saleTotal(sale));
        } else if (action == 3) {
            what = "edit";
            // One edit in four goes to an estimate, to check among other work that its changes do
            // not move the stock.
            const int sale = pick(4) == 0 ? randomSale(true) : randomSale(false);
            if (sale == 0)
                continue;
            const bool estimate = typeOf[sale] == 4;
            // Must be taken before the edits are written back: the debt changes by the difference
            // between the new total and this one.
            const double oldTotal = saleTotal(sale);
            run("EditSale", {{"_id_sale", sale}});
            const int edits = 1 + pick(3);
            for (int e = 0; e < edits; ++e) {
                // Read again for each edit, because the previous one may have added, removed or
                // changed a line.
                QSqlQuery q =
                    db().exec("SELECT _ID, _ID_PRODUCT, _COUNT FROM _order_edit ORDER BY _ID");
                QVector<QVariantList> rows;
                while (q.next())
                    rows << QVariantList{q.value(0), q.value(1), q.value(2)};
                const int kind = pick(3);
                if (kind == 0 && !rows.isEmpty()) { // count change
                    const QVariantList r = rows.at(pick(rows.size()));
                    const double n = 1 + pick(6);
                    db().exec("UPDATE _order_edit SET _COUNT = :n WHERE _ID = :id",
                              {{"n", n}, {"id", r.at(0)}});
                    // Only the difference moves: from 5 to 3 pieces the expected stock rises by 2,
                    // from 3 to 5 it falls by 2.
                    if (!estimate)
                        expected[r.at(1).toInt()] -= n - r.at(2).toDouble();
                } else if (kind == 1 && !rows.isEmpty()) { // line deleted
                    const QVariantList r = rows.at(pick(rows.size()));
                    db().exec("DELETE FROM _order_edit WHERE _ID = :id", {{"id", r.at(0)}});
                    if (!estimate)
                        expected[r.at(1).toInt()] += r.at(2).toDouble();
                } else { // material added, booked by the editor at once
                    // Also reached when a change or a deletion was drawn but the buffer is empty.
                    const int m = m_mat[pick(3)];
                    const double n = 1 + pick(3);
                    const int have =
                        scalar("SELECT COUNT(*) FROM _order_edit WHERE _ID_PRODUCT = :p",
                               {{"p", m}})
                            .toInt();
                    // A material that already has lines is added to the first of them only.
                    // Updating every line of the product would take the goods several times.
                    if (have > 0)
                        db().exec("UPDATE _order_edit SET _COUNT = _COUNT + :n,"
                                  " _COUNT_APPLIED = COALESCE(_COUNT_APPLIED, 0) + :n WHERE _ID ="
                                  " (SELECT MIN(_ID) FROM _order_edit WHERE _ID_PRODUCT = :p)",
                                  {{"n", n}, {"p", m}});
                    else
                        db().exec("INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, "
                                  "_ID_DIMENSION, _COUNT,"
                                  " _PRICE, _PRICE_CLIENT, _COUNT_APPLIED) SELECT :s, _ID, _NAME, "
                                  "_ID_DIMENSION, :n,"
                                  " _PRICE_ROZN, _PRICE_ROZN, :n FROM _MATERIALS WHERE _ID = :p",
                                  {{"s", sale}, {"n", n}, {"p", m}});
                    // The editor takes the goods from stock at once, for estimates as well; for
                    // those the write-back returns them, so the model below leaves estimates out.
                    db().exec("UPDATE _MATERIALS SET _COUNT = _COUNT - :n WHERE _ID = :p",
                              {{"n", n}, {"p", m}});
                    if (!estimate)
                        expected[m] -= n;
                }
            }
            // The sale editor and the order editor each have their own procedure; whichever is
            // drawn must lead to the same stock and debt.
            run(pick(2) ? "SaveChangesSale" : "SaveChangesOrder", {{"_id_sale", sale}});
            if (typeOf[sale] == 1 || typeOf[sale] == 3)
                expectedDebt[sale] =
                    clamp(expectedDebt[sale] + saleTotal(sale) - oldTotal, saleTotal(sale));
        } else if (action == 4) {
            what = "payment";
            QVector<int> debts;
            for (const auto& d : expectedDebt)
                if (d.second > 0)
                    debts << d.first;
            if (debts.isEmpty())
                continue;
            const int sale = debts.at(pick(debts.size()));
            const int client =
                scalar("SELECT _ID_USER FROM _sales WHERE _ID = :s", {{"s", sale}}).toInt();
            const double rest = expectedDebt[sale];
            // One case in four pays everything and one offers a rouble too much, which must be
            // refused. The others pay some tenths in whole roubles: 3 tenths of 950 is 285. A tiny
            // debt may give 0, which is allowed.
            const int how = pick(4);
            const double sum =
                how == 0 ? rest : (how == 1 ? rest + 1 : std::floor(rest * (1 + pick(9)) / 10));
            if (how == 1) {
                QCOMPARE(
                    refused("PayToDebtOff", {{"id_user", client}, {"id_sale", sale}, {"sum", sum}}),
                    DbError::Refused);
            } else {
                run("PayToDebtOff", {{"id_user", client}, {"id_sale", sale}, {"sum", sum}});
                expectedDebt[sale] = clamp(rest - sum, saleTotal(sale));
            }
        } else if (action == 5) {
            what = "arrival";
            const int rows = 1 + pick(2);
            for (int i = 0; i < rows; ++i) {
                const int m = m_mat[pick(3)];
                const double n = 1 + pick(20);
                // The material's present prices are used as the arrival's, so the booking changes
                // the stock but not the sums of later sales.
                db().exec(
                    "INSERT INTO _ARRIVAL_MATERIALS_TEMP (_ID_MATERIAL, _PRICE_OPT, _PRICE_ROZN, "
                    "_COUNT)"
                    " SELECT _ID, _PRICE_OPT_V, _PRICE_ROZN, :n FROM _MATERIALS WHERE _ID = :p",
                    {{"n", n}, {"p", m}});
                expected[m] += n;
                arrived[m] += n;
            }
            run("SaveChangesArrival", {{"_dt", FixedNow}, {"_supplier", "Поставщик"}});
        } else if (action == 6) {
            what = "deleteNum";
            // Half the time a line is added first, so that orders with content get deleted too.
            // When another order is drawn below, the line stays and is sold by a later checkout.
            if (pick(2))
                run("AddMaterial",
                    {{"_product_id", m_mat[pick(3)]}, {"_temp_id", tempOrder()}, {"_count", 2}});
            QSqlQuery q = db().exec("SELECT _id FROM _ORDER_NUMS");
            QVector<int> ids;
            while (q.next())
                ids << q.value(0).toInt();
            run("DeleteNum", {{"_id", ids.at(pick(ids.size()))}});
        } else if (action >= 8) {
            const int sale = action == 8 ? randomSale(false)
                                         : (pick(4) == 0 ? randomSale(true) : randomSale(false));
            what = action == 8 ? "document return" : "document delete";
            const bool acted = action == 8
                                   ? documentReturnStep(sale, pick, expected, expectedDebt, typeOf)
                                   : documentDeleteStep(sale, pick, expected, expectedDebt, typeOf);
            // A failed check inside the step helper ends only that helper, so the walk has to ask
            // QtTest and stop by itself.
            if (QTest::currentTestFailed())
                return;
            if (!acted)
                continue;
            // Only steps that found a line are counted; the check at the end relies on this.
            ++documentSteps;
        } else {
            what = "transfer";
            const int sale = randomSale(true);
            if (sale == 0)
                continue;
            const int orders = count("_ORDER_NUMS");
            const int order =
                run("TransferOrder", {{"id_sale", sale}}).value(0).value(0, "_id").toInt();
            // A transfer must open exactly one new order with as many lines as the estimate has,
            // even when the estimate has lost its lines.
            QCOMPARE(count("_ORDER_NUMS"), orders + 1);
            QCOMPARE(count("_ORDER", "_TEMP_ID = :t", {{"t", order}}),
                     count("_ORDERS_MATERIALS", "_ID_SALE = :s", {{"s", sale}}));
        }

        // Invariants after every step.
        const QByteArray where = QString("step %1 (%2)").arg(step).arg(what).toUtf8();
        // The first comparison is with the running model, the second with the database's own
        // sales. An error made both in the model and in the program would have to match the sales'
        // lines as well to pass.
        for (int m : m_mat) {
            if (std::abs(stock(m) - expected[m]) > 1e-6)
                QFAIL(where + QByteArray(": stock ") + QByteArray::number(stock(m)) +
                      " != " + QByteArray::number(expected[m]));
            // Cross-check: what is not in stock sits in the lines of sales that are not estimates.
            const double sold =
                scalar("SELECT COALESCE(SUM(o._COUNT), 0) FROM _ORDERS_MATERIALS o JOIN _sales s"
                       " ON s._ID = o._ID_SALE WHERE s._TYPE_PAY <> 4 AND o._ID_PRODUCT = :p",
                       {{"p", m}})
                    .toDouble();
            // Example: 100 at the start, 12 arrived and 30 in sales that count must leave 82,
            // however many edits and returns came between.
            if (std::abs(stock(m) - (initial[m] + arrived[m] - sold)) > 1e-6)
                QFAIL(where + ": stock does not match the sales' lines");
        }
        // Every sale made so far is looked at, not only the one just changed, so a step that
        // touches a foreign sale is caught at once.
        for (const auto& s : typeOf) {
            const double rest = remainder(s.first);
            const double total = saleTotal(s.first);
            if (rest < 0 || rest > total + 1e-6)
                QFAIL(where + ": remainder out of [0, total]");
            if (std::abs(rest - expectedDebt[s.first]) > 1e-6)
                QFAIL(where + ": remainder " + QByteArray::number(rest) +
                      " != " + QByteArray::number(expectedDebt[s.first]));
        }
        for (int c : clients) {
            const double debt =
                scalar("SELECT COALESCE(SUM(_ostatok), 0) FROM _sales WHERE _ID_USER = :c"
                       " AND _TYPE_PAY IN (1, 3)",
                       {{"c", c}})
                    .toDouble();
            // The balance is the negative of the open debts, so the two must add up to 0.
            if (std::abs(balance(c) + debt) > 1e-6)
                QFAIL(where + ": balance");
        }
        // The order area needs an open order at all times, so checkout and deletion have to leave
        // a replacement for the last one.
        if (count("_ORDER_NUMS") < 1)
            QFAIL(where + ": no temporary order left");
    }
    // Skipped steps check nothing, so these two limits make sure that the walk really made sales
    // and really used the sale document.
    QVERIFY(typeOf.size() > 20);
    QVERIFY(documentSteps > 20);
}

QTEST_GUILESS_MAIN(TestProcedures)
#include "tst_procedures.moc"

// Debts of odd amounts (prices with fractions of a kopeck) paid in random parts, in full, above
// the remainder and below zero: every debt stays within [0, its total], is closed exactly when it
// reaches 0, the balance is always minus the sum of the client's debts, and at the end every
// debt is paid off with the amount shown for it.
void TestProcedures::randomizedDebtPayments() {
    QRandomGenerator rng(20261221);
    auto pick = [&](int n) { return int(rng.bounded(n)); };
    // Prices with a fraction of a kopeck: one piece at 12.345 or 0.005 falls exactly on a half.
    // With 1000 of each in stock, the test is about money and not about quantities.
    const int odd[] = {addMaterial("Профиль", 201, 12.345, 1000),
                       addMaterial("Лента", 202, 0.005, 1000),
                       addMaterial("Клей", 203, 99.999, 1000)};
    const int clients[] = {m_client, m_client2};
    std::map<int, double> shownDebt; // sale -> remainder in whole kopecks as shown
    // Rounds to the kopecks a user would see; the model holds these figures and not the raw
    // remainders.
    auto shown = [](double v) { return std::round(v * 100) / 100; };
    auto checkInvariants = [&](const char* what) {
        for (int c : clients) {
            const double debts =
                scalar("SELECT COALESCE(SUM(_ostatok), 0) FROM _sales WHERE _ID_USER = :c AND "
                       "_TYPE_PAY IN (1, 3)",
                       {{"c", c}})
                    .toDouble();
            // A failing check leaves only this lambda, which is why the main loop asks QtTest
            // afterwards whether to stop.
            QVERIFY2(std::fabs(balance(c) + debts) < 1e-9, what);
        }
        // Three rules on the tables as a whole: no remainder below 0, no closing time while
        // something is owed, and no debt at 0 without a closing time.
        QCOMPARE(count("_sales", "_ostatok < 0"), 0);
        QCOMPARE(count("_sales", "_ostatok > 0 AND _date_close IS NOT NULL"), 0);
        QCOMPARE(count("_sales", "_TYPE_PAY IN (1, 3) AND _ostatok = 0 AND _date_close IS NULL"),
                 0);
        for (const auto& d : shownDebt)
            QVERIFY2(std::fabs(shown(remainder(d.first)) - d.second) < 1e-9, what);
    };
    for (int step = 0; step < 300; ++step) {
        // One step in four opens a new debt, as does the first, which has none to pay; the others
        // pay on an existing one.
        if (shownDebt.empty() || pick(4) == 0) {
            const int type = pick(2) ? 1 : 3;
            const int sale = checkout(
                type, {{odd[pick(3)], 1 + pick(7)}, {odd[pick(3)], 1 + pick(3)}}, clients[pick(2)]);
            // The starting debt is taken from the table, so this test trusts checkout for the
            // total and examines what the payments make of it.
            shownDebt[sale] = shown(remainder(sale));
            checkInvariants("checkout");
            continue;
        }
        // Debts that are already closed stay in the map and can be drawn again, so paying on a
        // settled sale is covered as well.
        auto it = shownDebt.begin();
        std::advance(it, pick(int(shownDebt.size())));
        const int sale = it->first;
        const double owed = it->second;
        const int client =
            scalar("SELECT _ID_USER FROM _sales WHERE _ID = :s", {{"s", sale}}).toInt();
        const Params base{{"id_user", client}, {"id_sale", sale}};
        auto with = [&](double sum) {
            Params p = base;
            p.append({"sum", sum});
            return p;
        };
        const int how = pick(5);
        if (how == 0) { // the amount shown
            // For a settled debt this pays 0, which must be accepted and change nothing.
            run("PayToDebtOff", with(owed));
            it->second = 0;
        } else if (how == 1) { // a part in kopecks
            // A share of 1 to 99 percent cut to whole kopecks: half of 12.35 gives floor(617.5) /
            // 100 = 6.17 and leaves 6.18. A debt of one kopeck gives a part of 0.
            const double part = std::floor(owed * (1 + pick(99))) / 100;
            run("PayToDebtOff", with(part));
            it->second = part == 0 ? owed : shown(owed - part);
        } else if (how == 2) { // above what is shown
            // One kopeck over the amount shown is the smallest excess; on a settled debt it means
            // any payment at all.
            QCOMPARE(refused("PayToDebtOff", with(owed + 0.01)), DbError::Refused);
        } else if (how == 3) { // negative
            // From -0.01 down to -99.01; a negative payment would otherwise raise the debt.
            QCOMPARE(refused("PayToDebtOff", with(-0.01 - pick(100))), DbError::Refused);
        } else { // the exact remainder, fractions of a kopeck included
            run("PayToDebtOff", with(remainder(sale)));
            it->second = 0;
        }
        checkInvariants("payment");
        if (QTest::currentTestFailed())
            return;
    }
    // Settles whatever the walk left open, using only the displayed sums. Each remainder must then
    // be exactly 0, with no tolerance, because a stray fraction would keep the debt open for good.
    for (auto& d : shownDebt) {
        const int client =
            scalar("SELECT _ID_USER FROM _sales WHERE _ID = :s", {{"s", d.first}}).toInt();
        if (d.second > 0)
            run("PayToDebtOff", {{"id_user", client}, {"id_sale", d.first}, {"sum", d.second}});
        QCOMPARE(remainder(d.first), 0.0);
    }
    // With each sale settled, the balances must be exactly 0 too.
    for (int c : clients)
        QCOMPARE(balance(c), 0.0);
    // Makes sure the walk opened enough debts for the checks above to mean something.
    QVERIFY(shownDebt.size() > 20);
}
