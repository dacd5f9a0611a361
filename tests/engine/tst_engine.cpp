#include "data/LocalInstance.h"
#include "data/MaterialSearch.h"
#include "data/Schema.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/RowCopy.h"
#include "db/SqlCursor.h"
#include "db/SqlDialect.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <QtTest>

// The database layer as every engine must give it: the same cases run on the shop file and
// (QV_TEST_ENGINE=pg) on a database of the test server.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void init() {
        shop = std::make_unique<TempShop>();
        db = shop->createDatabase();
        QCOMPARE(db->engine(), testOnServer() ? DbEngine::Postgres : DbEngine::Sqlite);
    }
    void cleanup() {
        db.reset();
        shop.reset();
        if (!oldName.isEmpty())
            dropServerDatabase(oldName);
        oldName.clear();
    }

    void valuesKeepTheirKind_data();
    void valuesKeepTheirKind();
    void namedParametersOutsideQuotes();
    void fileWordsReadOnBoth();
    void insertGivesTheNewId();
    void refusedInsertByPositionThrows();
    void explicitIdsMoveTheIdentity();
    void transactionUndoneWithoutCommit();
    void failedStatementIsDbError();
    void failedReadLeavesTheConnectionUsable_data();
    void failedReadLeavesTheConnectionUsable();
    void serverErrorsInRussian_data();
    void serverErrorsInRussian();
    void longListReadInPieces();
    void iteratedReadLeavesWritesDurable();
    void suspendedListResumesInOrder_data();
    void suspendedListResumesInOrder();
    void datasetPostsAndReadsBack();
    void truncateRestartsIdentity();
    void reserveIdentity();
    void shopSchemaKeepsSaleSums();
    void schemaUpkeepRunsTwice();
    void containsFoldsBothSides_data();
    void containsFoldsBothSides();
    void versionSixUpgrades();
    void lostServerIsReported();
    void lostServerUndoesTheWholeTransaction();
    void aHalfReadListGoesOnOnceTheServerIsBack();
    void serverAttachKeepsNoPassword_data();
    void serverAttachKeepsNoPassword();
    void rowCopyKeepsEveryValue();

private:
    void fillNumbers(int n, bool withNulls);
    std::unique_ptr<TempShop> shop;
    std::unique_ptr<DbConnection> db;
    QString oldName;
};

void TestEngine::fillNumbers(int n, bool withNulls) {
    db->exec("CREATE TABLE nums (_ID INTEGER PRIMARY KEY AUTOINCREMENT, _N INTEGER, _NAME "
             "VARCHAR(40))");
    // One statement for every row, on both engines.
    db->exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < :n) "
             "INSERT INTO nums (_N, _NAME) SELECT CASE WHEN :nulls = 1 AND i % 7 = 0 THEN NULL "
             "ELSE i % 50 END, 'строка ' || CAST(i AS TEXT) FROM s",
             {{"n", n}, {"nulls", withNulls ? 1 : 0}});
}

void TestEngine::valuesKeepTheirKind_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QVariant>("shown"); // what the dataset holds (by the declared type)
    QTest::newRow("integer") << QVariant(qint64(1) << 40) << "_N" << QVariant(qint64(1) << 40)
                             << QVariant(qint64(1) << 40);
    QTest::newRow("negative") << QVariant(-17) << "_N" << QVariant(qint64(-17))
                              << QVariant(qint64(-17));
    QTest::newRow("real") << QVariant(2.675) << "_PRICE" << QVariant(2.675) << QVariant(2.675);
    QTest::newRow("whole real in a real column")
        << QVariant(3.0) << "_PRICE" << QVariant(3.0) << QVariant(3.0);
    QTest::newRow("truth") << QVariant(true) << "_FLAG" << QVariant(qint64(1)) << QVariant(true);
    QTest::newRow("cyrillic text")
        << QVariant(QStringLiteral("Шпаклёвка «Ветонит» 25 кг")) << "_NAME"
        << QVariant(QStringLiteral("Шпаклёвка «Ветонит» 25 кг"))
        << QVariant(QStringLiteral("Шпаклёвка «Ветонит» 25 кг"));
    QTest::newRow("quotes and a colon") << QVariant(QStringLiteral("it's :x ? \"y\"")) << "_NAME"
                                        << QVariant(QStringLiteral("it's :x ? \"y\""))
                                        << QVariant(QStringLiteral("it's :x ? \"y\""));
    QTest::newRow("bytes with zeros") << QVariant(QByteArray("\x00\x01\xff\x00z", 5)) << "_IMAGE"
                                      << QVariant(QByteArray("\x00\x01\xff\x00z", 5))
                                      << QVariant(QByteArray("\x00\x01\xff\x00z", 5));
    QTest::newRow("null text") << QVariant(QString()) << "_NAME" << QVariant(QString())
                               << QVariant(QString());
    QTest::newRow("timestamp") << QVariant(QDateTime(QDate(2026, 3, 5), QTime(10, 20, 30, 40)))
                               << "_AT" << QVariant(QStringLiteral("2026-03-05 10:20:30.040"))
                               << QVariant(QDateTime(QDate(2026, 3, 5), QTime(10, 20, 30, 40)));
}

void TestEngine::valuesKeepTheirKind() {
    QFETCH(QVariant, value);
    QFETCH(QString, column);
    QFETCH(QVariant, expected);
    QFETCH(QVariant, shown);
    db->exec("CREATE TABLE kinds (_ID INTEGER PRIMARY KEY AUTOINCREMENT, _N INTEGER, _PRICE "
             "DOUBLE PRECISION, _FLAG BOOLEAN, _NAME VARCHAR(60), _IMAGE BLOB, _AT DATETIME)");
    db->exec("INSERT INTO kinds (" + column + ") VALUES (:v)", {{"v", value}});
    QSqlQuery q = db->exec("SELECT " + column + ", _N FROM kinds");
    QVERIFY(q.next());
    QCOMPARE(q.value(0), expected);
    QVERIFY(q.isNull(1) || column == "_N");
    // The dataset layer reads the same through its own cursor.
    Dataset ds(db.get(), "Q_Kinds");
    ds.setSql("SELECT " + column + " FROM kinds");
    ds.open();
    QCOMPARE(ds.rowCount(), 1);
    QCOMPARE(ds.value(0, column), shown);
    // Bound by position (what imports run), the value is stored the same.
    db->exec("DELETE FROM kinds");
    const qint64 id = db->insertValues("INSERT INTO kinds (" + column + ") VALUES (:v)", {value});
    QVERIFY(id > 1);
    q = db->exec("SELECT " + column + ", _N, _ID FROM kinds");
    QVERIFY(q.next());
    QCOMPARE(q.value(0), expected);
    QVERIFY(q.isNull(1) || column == "_N");
    QCOMPARE(q.value(2).toLongLong(), id);
}

void TestEngine::namedParametersOutsideQuotes() {
    // A name used twice, a cast, and ':' and '?' inside quoted text are not parameters.
    QSqlQuery q =
        db->exec("SELECT :a + :a, ':a ?', CAST(:b AS TEXT) || '::x'", {{"a", 20}, {"b", "в"}});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 40);
    QCOMPARE(q.value(1).toString(), QStringLiteral(":a ?"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("в::x"));
    // A parameter left out is NULL.
    QVERIFY(db->scalar("SELECT CASE WHEN :missing IS NULL THEN 1 ELSE 0 END").toInt() == 1);
}

void TestEngine::fileWordsReadOnBoth() {
    // The planner's hints and the null-safe inequality of the file's statements; a server
    // plans by itself and says "IS DISTINCT FROM". Inside quotes the words stay as written.
    fillNumbers(100, true);
    db->exec("CREATE INDEX ix_nums_n ON nums (_N)");
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM nums INDEXED BY ix_nums_n WHERE _N = 3").toInt(), 2);
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM nums NOT INDEXED WHERE _N = 3").toInt(), 2);
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM nums a NOT INDEXED WHERE a._N IS NOT 3").toInt(), 98);
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM (SELECT 1 FROM nums NOT INDEXED LIMIT 5) AS probe")
                 .toInt(),
             5);
    QCOMPARE(db->scalar("SELECT 'nums NOT INDEXED, a IS NOT b'").toString(),
             QStringLiteral("nums NOT INDEXED, a IS NOT b"));
}

void TestEngine::insertGivesTheNewId() {
    const qint64 a =
        db->insert("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES (:u, 0)", {{"u", "Первый"}});
    const qint64 b =
        db->insert("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES (:u, 0)", {{"u", "Второй"}});
    QVERIFY(a > 0);
    QCOMPARE(b, a + 1);
    QCOMPARE(db->scalar("SELECT _USER FROM _CLIENTS WHERE _ID = :id", {{"id", b}}).toString(),
             QStringLiteral("Второй"));
    // The computed caption of an order number follows its id.
    const qint64 order = db->insert("INSERT INTO _ORDER_NUMS (_DATE) VALUES (:d)",
                                    {{"d", QDateTime(QDate(2026, 1, 2), QTime(3, 4))}});
    QCOMPARE(db->scalar("SELECT _NUM FROM _ORDER_NUMS WHERE _id = :id", {{"id", order}}).toString(),
             QStringLiteral("Заказ ") + QString::number(order));
}

void TestEngine::refusedInsertByPositionThrows() {
    db->insertValues("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES (:u, :b)", {"Первый", 0});
    // _USER is NOT NULL: refused as any statement, and the kept statement serves again after.
    QVERIFY_THROWS_EXCEPTION(
        DbError, db->insertValues("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES (:u, :b)",
                                  {QVariant(), 0}));
    const qint64 id =
        db->insertValues("INSERT INTO _CLIENTS (_USER, _BALANCE) VALUES (:u, :b)", {"Второй", 5});
    QCOMPARE(db->scalar("SELECT _USER FROM _CLIENTS WHERE _ID = :id", {{"id", id}}).toString(),
             QStringLiteral("Второй"));
}

void TestEngine::explicitIdsMoveTheIdentity() {
    // The shop's units come with ids 1-12: a new unit must not take one of them.
    const qint64 unit = db->insert("INSERT INTO _DIMENSIONS (_DIMENSION) VALUES ('пач.')");
    QCOMPARE(unit, qint64(13));
    db->exec("INSERT INTO _DIMENSIONS (_ID, _DIMENSION) VALUES (40, 'бухта')");
    QCOMPARE(db->insert("INSERT INTO _DIMENSIONS (_DIMENSION) VALUES ('ящ.')"), qint64(41));
}

void TestEngine::transactionUndoneWithoutCommit() {
    {
        DbConnection::Transaction outer(*db);
        db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('склад 1')");
        {
            DbConnection::Transaction inner(*db);
            db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('склад 2')");
            inner.commit();
        }
        // Leaving without commit undoes the inner part as well.
    }
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 0);
    {
        DbConnection::Transaction t(*db);
        db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('склад 3')");
        t.commit();
    }
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 1);
    // A failure inside a transaction leaves nothing of it and the connection usable.
    try {
        DbConnection::Transaction t(*db);
        db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('склад 4')");
        db->exec("INSERT INTO no_such_table VALUES (1)");
        t.commit();
        QFAIL("no error");
    } catch (const DbError&) {
    }
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 1);
}

void TestEngine::failedStatementIsDbError() {
    db->exec("CREATE TABLE u (_ID INTEGER PRIMARY KEY, _K VARCHAR(10) UNIQUE)");
    db->exec("INSERT INTO u (_ID, _K) VALUES (1, 'a')");
    try {
        db->exec("INSERT INTO u (_ID, _K) VALUES (2, 'a')");
        QFAIL("no error");
    } catch (const DbError& e) {
        QVERIFY(!e.message().isEmpty());
        if (db->engine() == DbEngine::Postgres) {
            QCOMPARE(e.sqlState(), QStringLiteral("23505"));
            QVERIFY2(e.message().startsWith(QStringLiteral("Такая запись уже есть")),
                     qPrintable(e.message()));
        }
    }
    try {
        db->exec("SELEC 1");
        QFAIL("no error");
    } catch (const DbError& e) {
        QVERIFY(DbError::isStatementFault(e.sqliteCode()));
    }
    // The connection goes on after both.
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM u").toInt(), 1);
}

// A read fails where the server refuses its text, or where its first rows are computed (the
// server sends the cursor and its first rows at once); either way the error reaches the caller,
// inside a write transaction or not, and the connection goes on reading and writing.
void TestEngine::failedReadLeavesTheConnectionUsable_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("inWrite");
    QTest::addColumn<bool>("serverOnly");
    QTest::newRow("refused text") << "SELECT _nothing FROM r ORDER BY _ID" << false << false;
    QTest::newRow("refused text in a write") << "SELECT _nothing FROM r" << true << false;
    QTest::newRow("first rows fail") << "SELECT 1 / (_ID - _ID) AS x FROM r" << false << true;
    QTest::newRow("first rows fail in a write")
        << "SELECT 1 / (_ID - _ID) AS x FROM r" << true << true;
}

void TestEngine::failedReadLeavesTheConnectionUsable() {
    QFETCH(QString, sql);
    QFETCH(bool, inWrite);
    QFETCH(bool, serverOnly);
    if (serverOnly && db->engine() != DbEngine::Postgres)
        QSKIP("the file computes 1/0 as NULL");
    db->exec("CREATE TABLE r (_ID INTEGER PRIMARY KEY, _K VARCHAR(10))");
    db->exec("INSERT INTO r (_ID, _K) VALUES (1, 'a')");
    auto failingRead = [&] {
        Dataset ds(db.get(), "Q_Fail");
        ds.setSql(sql);
        try {
            ds.open();
            QFAIL("no error");
        } catch (const DbError& e) {
            QVERIFY(!e.message().isEmpty());
        }
    };
    if (inWrite) {
        try {
            DbConnection::Transaction t(*db);
            db->exec("INSERT INTO r (_ID, _K) VALUES (2, 'b')");
            failingRead();
            // The file's transaction would go on after a refused statement; it is left undone.
            if (db->engine() == DbEngine::Postgres) {
                t.commit();
                QFAIL("a write after a failed statement committed");
            }
        } catch (const DbError&) {
        }
    } else {
        failingRead();
    }
    db->exec("INSERT INTO r (_ID, _K) VALUES (3, 'c')");
    Dataset ok(db.get(), "Q_Ok");
    ok.setSql("SELECT _ID FROM r ORDER BY _ID");
    ok.open();
    QCOMPARE(ok.rowCount(), 2);
    QCOMPARE(ok.fieldValue("_ID").toInt(), 1);
}

void TestEngine::serverErrorsInRussian_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("retryable");
    QTest::addColumn<bool>("environment");
    QTest::newRow("unique") << "23505"
                            << "Такая запись уже есть" << false << false;
    QTest::newRow("foreign key") << "23503"
                                 << "Запись связана" << false << false;
    QTest::newRow("serialization") << "40001"
                                   << "Другая касса одновременно" << true << true;
    QTest::newRow("deadlock") << "40P01"
                              << "Другая касса одновременно" << true << true;
    QTest::newRow("connection lost") << "08006"
                                     << "Нет связи с сервером" << false << true;
    QTest::newRow("server shut down") << "57P01"
                                      << "Нет связи с сервером" << false << true;
    QTest::newRow("login refused") << "28P01"
                                   << "Сервер базы данных отказал во входе" << false << false;
    QTest::newRow("disk full") << "53100"
                               << "На диске недостаточно места" << false << true;
    QTest::newRow("statement") << "42601"
                               << "syntax error" << false << false;
}

void TestEngine::serverErrorsInRussian() {
    QFETCH(QString, state);
    QFETCH(QString, start);
    QFETCH(bool, retryable);
    QFETCH(bool, environment);
    const DbError e = DbError::fromServer(state, QStringLiteral("syntax error"));
    QVERIFY2(e.message().startsWith(start), qPrintable(e.message()));
    QCOMPARE(e.sqlState(), state);
    QCOMPARE(e.isRetryable(), retryable);
    QCOMPARE(DbError::isEnvironmentFault(e.sqliteCode()), environment);
}

void TestEngine::longListReadInPieces() {
    fillNumbers(200000, false);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("SELECT * FROM nums ORDER BY _ID");
    ds.setFetchChunk(100);
    ds.open();
    QCOMPARE(ds.rowCount(), 100);
    QVERIFY(ds.canFetchMore());
    if (db->engine() == DbEngine::Postgres) {
        // The rest waits on the server, in a cursor of its own.
        QCOMPARE(db->scalar("SELECT COUNT(*) FROM pg_cursors WHERE name LIKE 'qv_c%'").toInt(), 1);
    }
    ds.fetchMore(1000);
    QCOMPARE(ds.rowCount(), 1100);
    QCOMPARE(ds.value(1099, "_ID").toInt(), 1100);
    ds.fetchAll();
    QCOMPARE(ds.rowCount(), 200000);
    QCOMPARE(ds.value(199999, "_NAME").toString(), QStringLiteral("строка 200000"));
    if (db->engine() == DbEngine::Postgres)
        QCOMPARE(db->scalar("SELECT COUNT(*) FROM pg_cursors").toInt(), 0);
}

void TestEngine::iteratedReadLeavesWritesDurable() {
    fillNumbers(1000, false);
    QSqlQuery q = db->exec("SELECT _ID, _NAME FROM nums ORDER BY _ID");
    DbConnection other;
    shop->openAgain(other);
    int rows = 0;
    while (q.next()) {
        ++rows;
        QCOMPARE(q.value(0).toInt(), rows);
        if (rows == 300) {
            if (db->engine() == DbEngine::Postgres) // the rest waits on the server
                QCOMPARE(db->scalar("SELECT COUNT(*) FROM pg_cursors").toInt(), 1);
            // A write made while the read goes on is there for everyone at once.
            db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('склад')");
            QCOMPARE(other.scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 1);
        }
    }
    QCOMPARE(rows, 1000);
    QCOMPARE(q.value(1).toString(), QString());
    q.finish();
    if (db->engine() == DbEngine::Postgres)
        QCOMPARE(db->scalar("SELECT COUNT(*) FROM pg_cursors").toInt(), 0);
}

void TestEngine::suspendedListResumesInOrder_data() {
    QTest::addColumn<QString>("order");
    QTest::newRow("nullable ascending") << "_N, _ID";
    QTest::newRow("nullable descending") << "_N DESC, _ID";
    QTest::newRow("key descending") << "_N DESC, _ID DESC";
}

void TestEngine::suspendedListResumesInOrder() {
    QFETCH(QString, order);
    fillNumbers(3000, true);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("SELECT * FROM nums ORDER BY " + order);
    ds.setUpdateTable("nums");
    ds.setFetchChunk(250);
    ds.open();
    QCOMPARE(ds.rowCount(), 250);
    // Writes between the pieces suspend the read; it resumes after the last row it gave.
    for (int piece = 0; ds.canFetchMore(); ++piece) {
        db->exec("UPDATE nums SET _NAME = :n WHERE _ID = :id",
                 {{"n", "правка " + QString::number(piece)}, {"id", piece + 1}});
        ds.fetchMore(250);
    }
    QList<int> expected;
    QSqlQuery q = db->exec("SELECT _ID FROM nums ORDER BY " + order);
    while (q.next())
        expected << q.value(0).toInt();
    QList<int> seen;
    for (int r = 0; r < ds.rowCount(); ++r)
        seen << ds.value(r, "_ID").toInt();
    QCOMPARE(seen, expected);
}

void TestEngine::datasetPostsAndReadsBack() {
    Dataset ds(db.get(), "Q_Clients");
    ds.setSql("SELECT _ID, _USER, _PHONE, _BALANCE FROM _CLIENTS ORDER BY _ID");
    ds.setUpdateTable("_CLIENTS");
    ds.open();
    QVERIFY(ds.isEmpty());
    ds.append();
    ds.setFieldValue("_USER", QStringLiteral("Иванов"));
    ds.setFieldValue("_BALANCE", 0);
    ds.post();
    QVERIFY(ds.fieldValue("_ID").toInt() > 0);
    ds.setFieldValue("_PHONE", QStringLiteral("+7 900 000-00-00"));
    ds.post();
    QCOMPARE(db->scalar("SELECT _PHONE FROM _CLIENTS WHERE _USER = 'Иванов'").toString(),
             QStringLiteral("+7 900 000-00-00"));
    ds.deleteRecord();
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _CLIENTS").toInt(), 0);
}

void TestEngine::truncateRestartsIdentity() {
    db->insert("INSERT INTO _SKLADS (_SKLAD) VALUES ('a')");
    db->insert("INSERT INTO _SKLADS (_SKLAD) VALUES ('b')");
    for (const QString& st : SqlDialect::truncateStatements("_SKLADS", db->engine()))
        db->exec(st);
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 0);
    QCOMPARE(db->insert("INSERT INTO _SKLADS (_SKLAD) VALUES ('c')"), qint64(1));
}

void TestEngine::reserveIdentity() {
    db->insert("INSERT INTO _SKLADS (_SKLAD) VALUES ('a')");
    for (const QString& st : SqlDialect::reserveIdentityStatements("_SKLADS", db->engine()))
        db->exec(st, st.contains(":above") ? QVariantMap{{"above", 500}} : QVariantMap{});
    QCOMPARE(db->insert("INSERT INTO _SKLADS (_SKLAD) VALUES ('b')"), qint64(501));
    // Never backwards.
    for (const QString& st : SqlDialect::reserveIdentityStatements("_SKLADS", db->engine()))
        db->exec(st, st.contains(":above") ? QVariantMap{{"above", 10}} : QVariantMap{});
    QCOMPARE(db->insert("INSERT INTO _SKLADS (_SKLAD) VALUES ('c')"), qint64(502));
}

void TestEngine::shopSchemaKeepsSaleSums() {
    db->exec("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _PRICE_OPT_H, _COUNT, _ACTIVE)"
             " VALUES (7, 1, 7, 'Цемент', 300, 10, 1)");
    const qint64 sale = db->insert(
        "INSERT INTO _sales (_ID_USER, _DATE_TIME, _TYPE_PAY, _ostatok) VALUES (1, :d, 2, 0)",
        {{"d", QDateTime(QDate(2026, 5, 1), QTime(12, 0))}});
    db->exec("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _COUNT, _PRICE) VALUES "
             "(:s, 7, 3, 410.5)",
             {{"s", sale}});
    db->exec("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _COUNT, _PRICE) VALUES "
             "(:s, 7, 0.333, 10)",
             {{"s", sale}});
    auto sums = [&] {
        QSqlQuery q = db->exec("SELECT _SUMMA, _SUMMA_OPT FROM _SALE_SUMS WHERE _ID_SALE = :s",
                               {{"s", sale}});
        return q.next() ? QPair<double, double>(q.value(0).toDouble(), q.value(1).toDouble())
                        : QPair<double, double>(-1, -1);
    };
    QCOMPARE(sums(), (QPair<double, double>(1234.83, 999.9)));
    db->exec("UPDATE _MATERIALS SET _PRICE_OPT_H = 100 WHERE _ID = 7");
    QCOMPARE(sums().second, 333.3);
    db->exec("DELETE FROM _ORDERS_MATERIALS WHERE _COUNT = 3");
    QCOMPARE(sums().first, 3.33);
    db->exec("DELETE FROM _ORDERS_MATERIALS");
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SALE_SUMS").toInt(), 0);
    // A line removed from the edit buffer gives back what it had booked.
    db->exec("INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, "
             "_PRICE, _COUNT_APPLIED) VALUES (:s, 7, 'Цемент', 1, 2, 300, 2)",
             {{"s", sale}});
    db->exec("DELETE FROM _order_edit");
    QCOMPARE(db->scalar("SELECT _COUNT FROM _MATERIALS WHERE _ID = 7").toDouble(), 12.0);
}

void TestEngine::schemaUpkeepRunsTwice() {
    QVERIFY(db->hasTable("_MATERIALS"));
    QVERIFY(db->hasTable("_sale_sums"));
    QVERIFY(!db->hasTable("_NO_SUCH"));
    QVERIFY(db->columnNames("_order_edit").contains("_COUNT_APPLIED", Qt::CaseInsensitive));
    const QString trigger = db->triggerDefinition("tr_sale_sums_ins");
    QVERIFY(trigger.startsWith("CREATE TRIGGER tr_sale_sums_ins"));
    // The upkeep of every start finds everything as it wrote it and replaces nothing.
    Schema::upgrade(*db);
    Schema::ensureIndexes(*db);
    QCOMPARE(db->triggerDefinition("tr_sale_sums_ins"), trigger);
    db->exec("INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _PRICE_OPT_H, _COUNT, _ACTIVE)"
             " VALUES (8, 1, 8, 'Песок', 5, 10, 1)");
    db->exec("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _COUNT, _PRICE) VALUES "
             "(90, 8, 2, 7)");
    QCOMPARE(db->scalar("SELECT _SUMMA FROM _SALE_SUMS WHERE _ID_SALE = 90").toDouble(), 14.0);
}

void TestEngine::containsFoldsBothSides_data() {
    QTest::addColumn<QVariant>("haystack");
    QTest::addColumn<QVariant>("needle");
    QTest::addColumn<int>("found");
    QTest::newRow("cyrillic case") << QVariant("Краска ФАСАДНАЯ") << QVariant("фасад") << 1;
    QTest::newRow("latin case") << QVariant("Клей CERESIT CM-11") << QVariant("cm-1") << 1;
    QTest::newRow("ё is not е") << QVariant("Ёлка") << QVariant("ел") << 0;
    QTest::newRow("ё in both") << QVariant("ёлка") << QVariant("ЁЛ") << 1;
    QTest::newRow("percent literal") << QVariant("Скидка 100%") << QVariant("0%") << 1;
    QTest::newRow("underscore literal") << QVariant("abc") << QVariant("_") << 0;
    QTest::newRow("empty needle") << QVariant("что угодно") << QVariant("") << 1;
    QTest::newRow("null needle") << QVariant("что угодно") << QVariant() << 1;
    QTest::newRow("null haystack") << QVariant() << QVariant("а") << 0;
    QTest::newRow("absent") << QVariant("Гвозди") << QVariant("шуруп") << 0;
}

void TestEngine::containsFoldsBothSides() {
    QFETCH(QVariant, haystack);
    QFETCH(QVariant, needle);
    QFETCH(int, found);
    // On a file the program registers the function; a server database has it from its schema.
    MaterialSearch::registerFunctions(*db);
    const QVariant h = haystack.isValid() ? haystack : QVariant(QMetaType::fromType<QString>());
    const QVariant n = needle.isValid() ? needle : QVariant(QMetaType::fromType<QString>());
    QCOMPARE(db->scalar("SELECT qv_contains(:h, :n)", {{"h", h}, {"n", n}}).toInt(), found);
    QCOMPARE(db->scalar("SELECT instr(:h, 'а')", {{"h", "Сантехника"}}).toInt(), 2);
}

void TestEngine::versionSixUpgrades() {
    // A shop of the previous version, on a database of its own.
    DbConnection old;
    QString server;
    if (testOnServer())
        oldName = createServerDatabase(&server);
    if (server.isEmpty())
        old.openFile(shop->appDir() + "old.mdf");
    else
        old.openServer(server);
    Schema::createVersion6(old);
    QVERIFY(!old.columnNames("_settings").contains("_apienable", Qt::CaseInsensitive));
    QCOMPARE(Schema::version(old), 6);
    Schema::upgrade(old);
    Schema::ensureIndexes(old);
    QCOMPARE(Schema::version(old), int(Schema::CurrentVersion));
    QCOMPARE(old.scalar("SELECT _apienable + _defparent FROM _settings").toInt(), 0);
    QVERIFY(old.columnNames("_order_edit").contains("_COUNT_APPLIED", Qt::CaseInsensitive));
    QVERIFY(!old.triggerDefinition("tr_order_edit_unbook").isEmpty());
    old.disconnect();
    if (!oldName.isEmpty())
        dropServerDatabase(oldName);
    oldName.clear();
}

void TestEngine::lostServerIsReported() {
    if (db->engine() != DbEngine::Postgres)
        QSKIP("a data file has no server connection to lose");
    Dataset ds(db.get(), "Q_Clients");
    ds.setSql("SELECT _ID, _USER FROM _CLIENTS ORDER BY _ID");
    ds.open();
    // The server ends this counter's session (as a restart of the server does).
    {
        DbConnection admin;
        shop->openAgain(admin);
        const qint64 pid = db->scalar("SELECT pg_backend_pid()").toLongLong();
        QVERIFY(admin.scalar("SELECT pg_terminate_backend(:p)", {{"p", pid}}).toBool());
    }
    QTest::qWait(200);
    auto expectLost = [](const DbError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Нет связи с сервером базы данных")),
                 qPrintable(e.message()));
        QVERIFY(DbError::isEnvironmentFault(e.sqliteCode()));
    };
    try {
        db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('склад')");
        QFAIL("no error");
    } catch (const DbError& e) {
        expectLost(e);
    }
    // The server is there again: the next call opens the connection anew, and the list reads.
    ds.refresh();
    QVERIFY(ds.isActive());
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 0);
    db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('склад')");
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 1);
}

void TestEngine::aHalfReadListGoesOnOnceTheServerIsBack() {
    if (db->engine() != DbEngine::Postgres)
        QSKIP("a data file has no server connection to lose");
    std::unique_ptr<SqlCursor> read = SqlCursor::create(*db);
    read->prepare("SELECT g FROM generate_series(1, 1000) AS g ORDER BY g", {});
    int n = 0;
    for (; n < 300; ++n) {
        QVERIFY(read->next());
        QCOMPARE(read->value(0).toInt(), n + 1);
    }
    {
        DbConnection admin;
        shop->openAgain(admin);
        const qint64 pid = db->scalar("SELECT pg_backend_pid()").toLongLong();
        QVERIFY(admin.scalar("SELECT pg_terminate_backend(:p)", {{"p", pid}}).toBool());
    }
    QTest::qWait(200);
    QVERIFY_THROWS_EXCEPTION(DbError, db->scalar("SELECT 1"));
    QCOMPARE(db->scalar("SELECT 1").toInt(), 1);
    // The rest of the list, from where it was, on the connection opened again.
    while (read->next()) {
        ++n;
        QCOMPARE(read->value(0).toInt(), n);
    }
    QCOMPARE(n, 1000);
}

void TestEngine::lostServerUndoesTheWholeTransaction() {
    if (db->engine() != DbEngine::Postgres)
        QSKIP("a data file has no server connection to lose");
    db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('до')");
    DbConnection admin;
    shop->openAgain(admin);
    auto expectLost = [](const DbError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Нет связи с сервером базы данных")),
                 qPrintable(e.message()));
    };
    {
        DbConnection::Transaction t(*db);
        db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('первая')");
        const qint64 pid = db->scalar("SELECT pg_backend_pid()").toLongLong();
        QVERIFY(admin.scalar("SELECT pg_terminate_backend(:p)", {{"p", pid}}).toBool());
        QTest::qWait(200);
        // The server is reachable, yet the rest of the transaction must not go in on its own.
        for (int i = 0; i < 2; ++i) {
            try {
                db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('вторая')");
                QFAIL("written after the connection was lost");
            } catch (const DbError& e) {
                expectLost(e);
            }
        }
        try {
            t.commit();
            QFAIL("a lost transaction committed");
        } catch (const DbError& e) {
            expectLost(e);
        }
    }
    // Outside it, the connection is opened again and nothing of the transaction is there.
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 1);
    QCOMPARE(admin.scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 1);
    db->exec("INSERT INTO _SKLADS (_SKLAD) VALUES ('после')");
    QCOMPARE(admin.scalar("SELECT COUNT(*) FROM _SKLADS").toInt(), 2);
}

void TestEngine::serverAttachKeepsNoPassword_data() {
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("keywords") << "host=/run/pg dbname=shop user=kassa" << true;
    QTest::newRow("uri") << "postgresql://kassa@server:5432/shop" << true;
    QTest::newRow("password keyword") << "host=server dbname=shop password=secret" << false;
    QTest::newRow("password in uri") << "postgresql://kassa:secret@server/shop" << false;
    QTest::newRow("no server") << "/home/shop/DB_QUARVEL.mdf" << false;
}

void TestEngine::serverAttachKeepsNoPassword() {
    QFETCH(QString, conninfo);
    QFETCH(bool, accepted);
    QVERIFY(LocalInstance::create("QVDB"));
    try {
        LocalInstance::attachServer("QVDB", "QVDB", conninfo);
        QVERIFY(accepted);
        QCOMPARE(LocalInstance::attachedFile("QVDB", "QVDB"), conninfo);
    } catch (const DbError& e) {
        QVERIFY2(!accepted, qPrintable(e.message()));
        QVERIFY(LocalInstance::attachedFile("QVDB", "QVDB").isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"

void TestEngine::rowCopyKeepsEveryValue() {
    db->exec("CREATE TABLE copied (_ID INTEGER PRIMARY KEY AUTOINCREMENT, _N INTEGER, _X REAL, "
             "_T TEXT, _B BLOB)");
    const QStringList columns{"_ID", "_N", "_X", "_T", "_B"};
    // What the bulk form of the server escapes, and what it must keep apart.
    const QList<QVariantList> rows = {
        {1, qint64(1) << 40, 0.1,
         QStringLiteral("таб\tперевод\nстроки\r\\N \\ 'кавычки' \"двойные\" ё"),
         QByteArray("\x00\x01\xff\\\t\n", 6)},
        {2, QVariant(), -1e300, QStringLiteral(""), QVariant()},
        {3, -5, 123456.78901234567, QStringLiteral("\\N"), QByteArray("\\x41")},
    };
    {
        DbConnection::Transaction t(*db);
        RowCopy copy(*db, "copied", columns);
        for (const QVariantList& row : rows)
            copy.add(row);
        copy.finish();
        QCOMPARE(copy.rows(), qint64(rows.size()));
        t.commit();
    }
    QSqlQuery q = db->exec("SELECT _ID, _N, _X, _T, _B FROM copied ORDER BY _ID");
    for (const QVariantList& row : rows) {
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), row[0].toLongLong());
        QCOMPARE(q.value(1).isNull(), row[1].isNull());
        QCOMPARE(q.value(1).toLongLong(), row[1].toLongLong());
        QCOMPARE(q.value(2).toDouble(), row[2].toDouble()); // the same double, not a near one
        QCOMPARE(q.value(3).toString(), row[3].toString());
        QCOMPARE(q.value(3).isNull(), false);
        QCOMPARE(q.value(4).isNull(), row[4].isNull());
        QCOMPARE(q.value(4).toByteArray(), row[4].toByteArray());
    }
    QVERIFY(!q.next());
    q.finish();
    // A row the table refuses is an error, and nothing of that copy stays.
    try {
        DbConnection::Transaction t(*db);
        RowCopy copy(*db, "copied", {"_ID", "_N"});
        copy.add({4, 1});
        copy.add({1, 2});
        copy.finish();
        t.commit();
        QFAIL("a duplicate key was copied");
    } catch (const DbError& e) {
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM copied").toInt(), 3);
    // Names reach the statement only as the program's identifiers.
    QVERIFY_THROWS_EXCEPTION(DbError, RowCopy(*db, "copied (_ID) VALUES (9); --", {"_ID"}));
    QVERIFY_THROWS_EXCEPTION(DbError, RowCopy(*db, "copied", {"_ID) FROM x; --"}));
    // A file keeps its triggers: pausing them is refused there, rather than silently not done.
    if (db->engine() == DbEngine::Sqlite) {
        DbConnection::Transaction t(*db);
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 RowCopy(*db, "copied", {"_ID"}, RowCopy::Triggers::Paused));
    }
}
