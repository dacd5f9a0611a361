/*
 * Drives Dataset and its DatasetModel against a real database, with a new shop and connection
 * built before each test and dropped after it. A test typically fills a table, opens a dataset,
 * changes data through the dataset or past it through the connection, and compares the rows held
 * with a plain query or with figures worked out by hand. Two scoped probes hook the connection's
 * trace to count statements or produced rows, so a test can also check what a result cost. Tests
 * of behaviour found only in the SQLite file skip themselves on a PostgreSQL server.
 */
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/PgSession.h"
#include "db/SqlText.h"
#include "db/SqliteHandle.h"
#include "support/TestEnv.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <sqlite3.h>

namespace {

// Records the statements the connection prepares, to see what reaches the database.
struct StatementLog {
    // Statements in the order they ran. One that runs twice is listed twice, so a count of 1 also
    // shows that nothing was asked again.
    QStringList texts;
    // Takes the server branch when pgSession gives a session, else the SQLite trace. The hook
    // keeps the address of this object, so a copied or moved log would leave the trace pointing at
    // the wrong place. Create it just before the calls to be watched, since earlier statements are
    // not recorded.
    explicit StatementLog(DbConnection& c) : handle(sqliteHandle(c)), server(pgSession(c)) {
        if (server)
            server->setTrace([this](PgSession::TraceEvent e, const QByteArray& text) {
                // The session reports produced rows through the same callback, which RowCounter
                // uses; without this test each row would be logged as a statement.
                if (e == PgSession::TraceEvent::Statement)
                    texts << QString::fromUtf8(text);
            });
        else
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &StatementLog::onStatement, this);
    }
    // Unhooks before the list goes away, or the next statement on the connection would call back
    // into a dead object. An SQLite connection has one trace slot: a second probe replaces the
    // first, and whichever ends first switches tracing off for both, so probes on one connection
    // must not overlap.
    ~StatementLog() {
        if (server)
            server->setTrace({});
        else
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    }
    // Counts statements that contain the part, not occurrences: a statement naming a column twice
    // adds 1. Case is ignored, so "UPDATE" also finds an update written in lower case.
    int count(const QString& part) const {
        int n = 0;
        for (const QString& t : texts)
            if (t.contains(part, Qt::CaseInsensitive))
                ++n;
        return n;
    }
    // Static because SQLite takes a plain C callback; self is the pointer handed over at
    // registration. For this event x is the SQL text with its placeholders unexpanded, so tests
    // can search for names but not for bound values.
    static int onStatement(unsigned, void* self, void*, void* x) {
        static_cast<StatementLog*>(self)->texts << QString::fromUtf8(static_cast<const char*>(x));
        return 0;
    }
    sqlite3* handle;
    // Null on a file connection. The constructor and the destructor both branch on it, so it must
    // not change in between, or the hook set on one side would be cleared on the other.
    PgSession* server;
};

// The caller gives the id, so that materials can name it as their parent. Rows are active and the
// master lists take _ID > 1, so a test category needs an id above 1 to be seen there.
void addCategory(DbConnection& c, int id, const QString& name) {
    c.exec("INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (:id, :n, 1, 1)",
           {{"id", id}, {"n", name}});
}

// The parent is not checked here, which lookupField uses to make a material whose category does
// not exist. The description is derived from the name, so the lazy field tests can tell which
// record a description came from.
void addMaterial(DbConnection& c, int parent, int art, const QString& name, double price,
                 const QByteArray& image = QByteArray()) {
    // A default QByteArray is null and is bound as a NULL that still has the byte array type; an
    // array that is empty but not null is bound as a value.
    c.exec(
        "INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _DESCRIPTION, _ID_DIMENSION, _PRICE_ROZN,"
        " _COUNT, _ACTIVE, _IMAGE) VALUES (:p, :a, :n, :d, 1, :pr, 10, 1, :img)",
        {{"p", parent},
         {"a", art},
         {"n", name},
         {"d", "описание " + name},
         {"pr", price},
         {"img", image.isNull() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(image)}});
}

// Makes the table as well as the rows, so a second call in one test needs a DROP TABLE first, as
// in refreshKeepsCurrent. In the new table _ID and _N both run from 1 to n, and many checks rest
// on that: in key order, row r holds r + 1.
void fillNumbers(DbConnection& c, int n) {
    DbConnection::Transaction t(c);
    c.exec("CREATE TABLE nums (_ID INTEGER PRIMARY KEY AUTOINCREMENT, _N INTEGER NOT NULL, _NAME "
           "VARCHAR(40))");
    for (int i = 1; i <= n; ++i)
        c.exec("INSERT INTO nums (_N, _NAME) VALUES (:n, :name)",
               {{"n", i}, {"name", "строка " + QString::number(i)}});
    // A Transaction that leaves its scope without commit undoes its work, so without this line the
    // table itself would be gone too.
    t.commit();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data function once per
// data row. init and cleanup surround every such run, so rows of one table do not see each other's
// writes.
class TestDataset : public QObject {
    Q_OBJECT
private slots:
    void init() {
        shop = std::make_unique<TempShop>();
        db = shop->createDatabase();
    }
    // The connection closes before the shop that created its database goes. Datasets are locals of
    // the tests and hold the raw connection pointer, so they are already destroyed by the time
    // this runs.
    void cleanup() {
        db.reset();
        shop.reset();
    }

    void placeholdersOfStatement_data();
    void placeholdersOfStatement();
    void paramsAndNull_data();
    void paramsAndNull();
    void statementBuilder();
    void columnTypes();
    void fieldNamesIgnoreCase();
    void lazyFieldsReadForCurrentRecordOnly();
    void lazyFieldWrittenOnPost();
    void incrementalFetch();
    void writeSettlesOpenStatement_data();
    void writeSettlesOpenStatement();
    void suspendedStreamResumes_data();
    void suspendedStreamResumes();
    void settleSuspendsEveryStream();
    void resumeCostsNoHeldRows_data();
    void resumeCostsNoHeldRows();
    void resumeAsksNullOnlyWherePossible_data();
    void resumeAsksNullOnlyWherePossible();
    void ownWriteIntoHalfReadList_data();
    void ownWriteIntoHalfReadList();
    void masterDetailBeforeLimit();
    void masterDetailSkipsSameKey();
    void failedDetailIsMarkedNotThrown();
    void refreshKeepsCurrent();
    void refreshDeepInList_data();
    void refreshDeepInList();
    void windowedRefreshMatchesFreshRun_data();
    void windowedRefreshMatchesFreshRun();
    void refreshAfterOwnWrite_data();
    void refreshAfterOwnWrite();
    void refreshRecordWithLimit();
    void bulkTransactionCopiesLogAside();
    void insertGetsIdentityAndComputedColumns();
    void updateWritesChangedFieldsOnly();
    void failedPostStaysInEdit();
    void readOnlyAndUnknownFields();
    void deleteRecord();
    void locateFetchesAsNeeded();
    void navigation();
    void localFilter();
    void lookupField();
    void lookupReadsSourceByKey();
    void aggregateOverEveryRow();
    void moneySumRoundsEachAmount();
    void afterPostHookAndFieldChanged();
    void modelFollowsDataset();
    void modelSetDataPostsOrReportsFailure();

private:
    std::unique_ptr<TempShop> shop;
    // Declared after shop, so that even without cleanup the reverse order of destruction would
    // close the connection first.
    std::unique_ptr<DbConnection> db;
};

// An invalid QVariant in the first two columns means that the step is left out, not that NULL is
// passed. With neither step taken the parameter is NULL, ":n is null" holds for every row, and all
// 5 come back.
void TestDataset::paramsAndNull_data() {
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("rows");
    QTest::newRow("unset is NULL") << QVariant() << QVariant() << 5;
    QTest::newRow("default used") << QVariant(2) << QVariant() << 1;
    QTest::newRow("set overrides default") << QVariant(2) << QVariant(4) << 1;
    QTest::newRow("no match") << QVariant() << QVariant(99) << 0;
}

void TestDataset::paramsAndNull() {
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, value);
    QFETCH(int, rows);
    fillNumbers(*db, 5);
    Dataset ds(db.get(), "Q_Test");
    // The same parameter twice, and a text that looks like a parameter inside a literal.
    ds.setSql("select _ID, _N, ':n' as _T from nums where (:n is null or _N = :n) order by _ID");
    if (defaultValue.isValid())
        ds.declareParam("n", defaultValue);
    // The statement says :n and the value is set under "N". The case with 99 gives no rows, which
    // shows that the name is matched without regard to case.
    if (value.isValid())
        ds.setParam("N", value);
    ds.open();
    QCOMPARE(ds.rowCount(), rows);
    // The quoted ':n' has to come back as text, so binding must skip literals. With no rows there
    // is no current record to read, hence the condition.
    if (rows)
        QCOMPARE(ds.fieldValue("_T").toString(), QString(":n"));
}

void TestDataset::statementBuilder() {
    // 300 rows is more than the first chunk of 256, so both branches need fetchAll before their
    // rows can be counted.
    fillNumbers(*db, 300);
    Dataset ds(db.get(), "Q_Search");
    ds.declareParam("str", QString());
    // Two branches chosen by the parameter: all rows, or at most 100 matches.
    ds.setSqlBuilder([](const Dataset& d) {
        // The builder reads the parameter from the dataset it is given, so refresh after setParam
        // switches the statement with no further call. Of 1 to 300, 138 numbers contain the digit
        // 1 (19 below 100, 100 from 100 to 199, 19 from 200 to 299), so the limit cuts the second
        // branch to exactly 100.
        return d.param("str").toString().isEmpty()
                   ? QString("select * from nums where 1=1 /*MASTER*/ order by _ID")
                   : QString("select * from nums where _NAME like '%' || :str || '%' /*MASTER*/ "
                             "order by _ID limit 100");
    });
    ds.open();
    ds.fetchAll();
    QCOMPARE(ds.rowCount(), 300);
    ds.setParam("str", "1");
    ds.refresh();
    ds.fetchAll();
    QCOMPARE(ds.rowCount(), 100);
    // The marker is taken out of the final text even though this dataset has no master to put in
    // its place.
    QVERIFY(!ds.effectiveSql().contains("/*MASTER*/"));
}

// Values are converted by the declared type of their column: the stored 1 becomes a bool and the
// stored text a QDateTime. Row 0 holds real values and row 1 only NULLs besides its key, so both
// paths are checked for the same columns.
void TestDataset::columnTypes() {
    db->exec(
        "CREATE TABLE ty (_ID INTEGER PRIMARY KEY, _B BOOLEAN, _D DATETIME, _F DOUBLE PRECISION,"
        " _S VARCHAR(20), _I INTEGER)");
    db->exec("INSERT INTO ty VALUES (1, 1, '2024-03-05 10:20:30.000', 2.5, 'абв', 7)");
    db->exec("INSERT INTO ty VALUES (2, NULL, NULL, NULL, NULL, NULL)");
    Dataset ds(db.get(), "Q_Types");
    ds.setSql("select ty.*, _F * _I as _X, case when _ID = 1 then 1 else 0.5 end as _M from ty "
              "order by _ID");
    ds.open();
    QCOMPARE(ds.value(0, "_B").metaType().id(), int(QMetaType::Bool));
    QCOMPARE(ds.value(0, "_B").toBool(), true);
    QCOMPARE(ds.value(0, "_D").toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));
    QCOMPARE(ds.value(0, "_F").toDouble(), 2.5);
    QCOMPARE(ds.value(0, "_S").toString(), QString("абв"));
    QCOMPARE(ds.value(0, "_I").toLongLong(), 7);
    // _F * _I is 2.5 * 7 = 17.5. In SQLite an expression has no declared type, so the value has to
    // be taken as it comes.
    QCOMPARE(ds.value(0, "_X").toDouble(), 17.5);
    // An expression that gives an integer first and a real later keeps both.
    QCOMPARE(ds.value(0, "_M").toDouble(), 1.0);
    // Were the type of _M settled by row 0, where it is the integer 1, this 0.5 could be cut to a
    // whole number.
    QCOMPARE(ds.value(1, "_M").toDouble(), 0.5);
    for (const char* f : {"_B", "_D", "_F", "_S", "_I", "_X"}) {
        QVERIFY2(ds.value(1, f).isNull(), f);
        // A NULL in a declared column is a valid QVariant that is null and keeps its type, so code
        // can still ask what the column holds. For the computed _X an invalid QVariant is accepted
        // as well.
        QVERIFY2(ds.value(1, f).isValid() || QByteArray(f) == "_X", f);
    }
    QCOMPARE(ds.value(1, "_S").metaType().id(), int(QMetaType::QString));
    // A datetime parameter is written in the stored form, so text comparison works.
    Dataset since(db.get(), "Q_Since");
    since.setSql("select _ID from ty where _D >= :dt");
    since.setParam("dt", QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    since.open();
    // The stored text is '2024-03-05 10:20:30.000'. A parameter written with a T between date and
    // time would compare greater, since a space sorts before T, and no row would be found although
    // 10:20 is after 10:00.
    QCOMPARE(since.rowCount(), 1);
}

void TestDataset::fieldNamesIgnoreCase() {
    fillNumbers(*db, 2);
    Dataset ds(db.get(), "Q_Case");
    ds.setSql("select * from nums order by _id");
    ds.open();
    QCOMPARE(ds.fieldValue("_id").toInt(), 1);
    QCOMPARE(ds.fieldIndex("_name"), ds.fieldIndex("_NAME"));
    QVERIFY(ds.hasField("_Name"));
    // fieldIndex answers -1 for an unknown name, while fieldValue throws for one (see
    // readOnlyAndUnknownFields), so code that only probes for a field should use fieldIndex or
    // hasField.
    QCOMPARE(ds.fieldIndex("nope"), -1);
    QVERIFY(ds.locate("_n", 2));
    QCOMPARE(ds.currentRow(), 1);
}

void TestDataset::lazyFieldsReadForCurrentRecordOnly() {
    addCategory(*db, 10, "Краски");
    addMaterial(*db, 10, 100, "Эмаль", 50, QByteArray("PHOTO-1"));
    addMaterial(*db, 10, 101, "Грунт", 60, QByteArray("PHOTO-2"));
    addMaterial(*db, 10, 102, "Лак", 70);
    Dataset ds(db.get(), "Q_EditMaterials");
    ds.setSql("select * from _materials where _active=1 order by _ART");
    ds.setUpdateTable("_MATERIALS", "_ID");
    // With lazy fields the list statement names its columns in quotes and leaves these two out.
    // The counts below depend on the two spellings: "_IMAGE" in quotes would be the list
    // statement, SELECT _IMAGE FROM the read for one record.
    ds.setLazyFields({"_IMAGE", "_DESCRIPTION"});
    // Made before open, so that the list statement itself is in the log.
    StatementLog log(*db);
    ds.open();
    QCOMPARE(ds.rowCount(), 3);
    QVERIFY(ds.isLazyField("_image"));
    // The list statement reads no photo at all.
    QCOMPARE(log.count("\"_IMAGE\""), 0);
    QCOMPARE(log.count("\"_DESCRIPTION\""), 0);
    QCOMPARE(log.count("\"_NAME\""), 1);
    // Row 1 is not the current record, so value gives an invalid QVariant and reads nothing.
    // fieldValue is the call that fetches a lazy field, and it does so for the current record.
    QVERIFY(!ds.value(1, "_IMAGE").isValid());
    QCOMPARE(ds.fieldValue("_IMAGE").toByteArray(), QByteArray("PHOTO-1"));
    QCOMPARE(ds.fieldValue("_IMAGE").toByteArray(), QByteArray("PHOTO-1"));
    QCOMPARE(log.count("SELECT _IMAGE FROM"), 1); // cached for the current record
    ds.next();
    QCOMPARE(ds.fieldValue("_IMAGE").toByteArray(), QByteArray("PHOTO-2"));
    QCOMPARE(ds.fieldValue("_DESCRIPTION").toString(), QString("описание Грунт"));
    // One read for each of the two records visited so far: the value cached for the first is not
    // taken for the second, and reading the description has not asked for the photo again.
    QCOMPARE(log.count("SELECT _IMAGE FROM"), 2);
    ds.next();
    // This material was added without an image, so the read finds a NULL in the database.
    QVERIFY(ds.fieldValue("_IMAGE").isNull());
    // A photo changed elsewhere shows after a refresh.
    db->exec("UPDATE _MATERIALS SET _IMAGE = :i WHERE _ART = 102", {{"i", QByteArray("NEW")}});
    ds.refresh();
    // The refresh also has to find the record again, since the lazy value is read for whichever
    // record is current. _ART decides the order and has not changed, so the record stays at row 2.
    QCOMPARE(ds.currentRow(), 2);
    QCOMPARE(ds.fieldValue("_IMAGE").toByteArray(), QByteArray("NEW"));
}

void TestDataset::lazyFieldWrittenOnPost() {
    addCategory(*db, 10, "Краски");
    // No image is given here, so any bytes found later can only have come from the post.
    addMaterial(*db, 10, 100, "Эмаль", 50);
    Dataset ds(db.get(), "Q_EditMaterials");
    ds.setSql("select * from _materials order by _ART");
    ds.setUpdateTable("_MATERIALS", "_ID");
    ds.setLazyFields({"_IMAGE"});
    ds.open();
    ds.edit();
    // The byte 0x89 on its own is not valid UTF-8, so a value passed through text on its way to
    // the database would not come back equal.
    ds.setFieldValue("_IMAGE", QByteArray("\x89PNG-bytes"));
    // Nothing has been written yet: during an edit the value comes from the edit buffer, not from
    // the database, where it is still NULL.
    QCOMPARE(ds.fieldValue("_IMAGE").toByteArray(), QByteArray("\x89PNG-bytes"));
    ds.post();
    QCOMPARE(db->scalar("select _IMAGE from _MATERIALS where _ART=100").toByteArray(),
             QByteArray("\x89PNG-bytes"));
    QCOMPARE(ds.fieldValue("_IMAGE").toByteArray(), QByteArray("\x89PNG-bytes"));
}

void TestDataset::incrementalFetch() {
    fillNumbers(*db, 1000);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    QSignalSpy fetched(&ds, &Dataset::rowsFetched);
    ds.open();
    // 256 rows is the size of the first chunk when setFetchChunk was not called; many later checks
    // use the same figure.
    QCOMPARE(ds.rowCount(), 256);
    QVERIFY(ds.canFetchMore());
    ds.fetchMore(100);
    QCOMPARE(ds.rowCount(), 356);
    // Only fetchMore is announced through rowsFetched, not the rows brought by open. The signal
    // carries the first and last new row, both included: 100 rows after the first 256 are 256 to
    // 355.
    QCOMPARE(fetched.count(), 1);
    QCOMPARE(fetched.at(0).at(0).toInt(), 256);
    QCOMPARE(fetched.at(0).at(1).toInt(), 355);
    ds.fetchAll();
    QCOMPARE(ds.rowCount(), 1000);
    QVERIFY(!ds.canFetchMore());
    QCOMPARE(ds.value(999, "_N").toInt(), 1000);
    // Re-running starts again from the first chunk (after a write: with nothing written the
    // rows held are kept, see refreshDeepInList).
    db->exec("UPDATE nums SET _N = _N WHERE _ID = 1");
    ds.refresh();
    QCOMPARE(ds.rowCount(), 256);
}

void TestDataset::writeSettlesOpenStatement_data() {
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("single statement") << false;
    QTest::newRow("transaction") << true;
}

// True while some statement on the connection is stepped and not reset (a read transaction
// held open).
bool anyStatementBusy(DbConnection& c) {
    // The server session counts its open readers itself. For SQLite the loop below walks all the
    // prepared statements of the connection, whichever object owns them, so one forgotten reader
    // anywhere makes the answer true.
    if (PgSession* server = pgSession(c))
        return server->openReaders() > 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(sqliteHandle(c), nullptr); st;
         st = sqlite3_next_stmt(sqliteHandle(c), st))
        if (sqlite3_stmt_busy(st))
            return true;
    return false;
}

void TestDataset::writeSettlesOpenStatement() {
    QFETCH(bool, inTransaction);
    fillNumbers(*db, 2000);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.open();
    ds.fetchMore(100);
    QCOMPARE(ds.rowCount(), 356);
    // 256 + 100 rows of 2000 are read, so the statement stands in the middle. Without this check
    // the later ones could pass with nothing ever having been suspended.
    QVERIFY(anyStatementBusy(*db));
    if (inTransaction) {
        DbConnection::Transaction t(*db);
        // Beginning the transaction is enough to suspend the open reads; they are not left until
        // the first write inside it.
        QVERIFY(!anyStatementBusy(*db));
        db->exec("INSERT INTO nums (_N, _NAME) VALUES (5000, 'новая')");
        t.commit();
    } else {
        db->exec("INSERT INTO nums (_N, _NAME) VALUES (5000, 'новая')");
    }
    // The half-read statement was suspended, not read through.
    QVERIFY(!anyStatementBusy(*db));
    QVERIFY(ds.canFetchMore());
    QCOMPARE(ds.rowCount(), 356);
    // The write is durable at once: another connection sees it.
    {
        DbConnection other;
        // A second connection sees committed data only, so finding the row shows that the
        // suspended list did not keep the write from completing.
        shop->openAgain(other);
        QCOMPARE(other.scalar("select count(*) from nums where _N = 5000").toInt(), 1);
    }
    // The rest comes once, in order, with the row written after the place.
    ds.fetchAll();
    // 2000 rows plus the inserted one. Its _ID is 2001, so in key order it lies after row 356,
    // where reading stopped, and the resumed read meets it like any other row.
    QCOMPARE(ds.rowCount(), 2001);
    for (int r = 0; r < 2000; ++r)
        QCOMPARE(ds.value(r, "_N").toInt(), r + 1);
    QCOMPARE(ds.value(2000, "_N").toInt(), 5000);
    QCOMPARE(ds.value(300, "_NAME").toString(), QStringLiteral("строка 301"));
}

// Each case is one write and one way to go on reading. The expected list holds the rows from 301
// to 1000 and not to 2000, because the statement ran with :max = 1000.
void TestDataset::suspendedStreamResumes_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("resumeBy");
    QTest::addColumn<QList<int>>("expected"); // _N of the rows after the first 300, in order
    QList<int> rest;
    for (int n = 301; n <= 1000; ++n)
        rest << n;
    QTest::newRow("other table, fetchAll")
        << "INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (77, 'Раздел', 1, 1)"
        << "fetchAll" << rest;
    QTest::newRow("other table, fetchMore") << "UPDATE _settings SET _ver = _ver"
                                            << "fetchMore" << rest;
    QTest::newRow("other table, locate") << "DELETE FROM _CATALOG WHERE _ID = 77"
                                         << "locate" << rest;
    // Rows before the place came or went: the place is found again by the key of the last row.
    QTest::newRow("held row deleted") << "DELETE FROM nums WHERE _N = 10"
                                      << "fetchAll" << rest;
    // The new row has _N = 0 and belongs before the 300 rows held. Reading goes on from the last
    // held row, so this row is not brought in, and the expected rest is unchanged.
    QTest::newRow("row sorted before the place")
        << "INSERT INTO nums (_ID, _N, _NAME) VALUES (5000, 0, 'x')"
        << "fetchAll" << rest;
    QList<int> withNew = rest;
    // rest starts at 301, so index 9 holds 310 and index 10 is the slot right after it. The new
    // row has _ID 5000, and _ID breaks the tie between two rows with the same _N.
    withNew.insert(10, 310); // a second row with _N = 310 sorts after the first
    QTest::newRow("row sorted after the place")
        << "INSERT INTO nums (_ID, _N, _NAME) VALUES (5000, 310, 'x')"
        << "fetchAll" << withNew;
}

void TestDataset::suspendedStreamResumes() {
    QFETCH(QString, write);
    QFETCH(QString, resumeBy);
    QFETCH(QList<int>, expected);
    fillNumbers(*db, 2000);
    Dataset ds(db.get(), "Q_Nums");
    // The parameter changes after the run: the suspended run goes on with the value it began with.
    ds.setSql("select * from nums where _N <= :max order by _N, _ID");
    ds.setParam("max", 1000);
    ds.setFetchChunk(300);
    ds.open();
    QCOMPARE(ds.rowCount(), 300);
    // Were the resumed read to use this 5, no row after the first 300 would match and the list
    // would end at once.
    ds.setParam("max", 5);
    db->exec(write);
    QVERIFY(!anyStatementBusy(*db));
    QVERIFY(ds.canFetchMore());
    if (resumeBy == "fetchAll") {
        ds.fetchAll();
    } else if (resumeBy == "fetchMore") {
        // 700 rows in steps of 256 take three fetches, so the place has to be kept between calls
        // as well as over the write.
        while (ds.canFetchMore())
            ds.fetchMore(256);
    } else {
        QVERIFY(ds.locate("_N", 1000));
        // 1000 is the last value the statement allows, so locate has to read the resumed list to
        // its end. The fetchAll that follows then has nothing to add.
        QCOMPARE(ds.currentRow(), 999);
        ds.fetchAll();
    }
    QList<int> got;
    for (int r = 300; r < ds.rowCount(); ++r)
        got << ds.value(r, "_N").toInt();
    QCOMPARE(got, expected);
    // Writes made through the connection do not touch the rows held: even when the row with _N =
    // 10 was deleted, row 9 still shows it. The held list changes on refresh or through the
    // dataset's own writes.
    for (int r = 0; r < 300; ++r)
        QCOMPARE(ds.value(r, "_N").toInt(), r + 1);
}

// Several half-read lists: one write resets them all, and each goes on from its place.
void TestDataset::settleSuspendsEveryStream() {
    fillNumbers(*db, 3000);
    Dataset a(db.get(), "Q_A"), b(db.get(), "Q_B");
    a.setSql("select * from nums order by _ID");
    // This list neither selects _ID nor is ordered by it, and it runs downwards, so the two
    // datasets have to remember their places in different terms.
    b.setSql("select _N, _NAME from nums where _N % 2 = 0 order by _N desc");
    a.open();
    b.open();
    b.fetchMore(500);
    // Each round suspends both lists and reads a little from each, so a place found after one
    // write must serve as the starting point after the next. At the end a holds 256 + 3 * 100 =
    // 556 rows and b 256 + 500 + 3 * 10 = 786.
    for (int i = 0; i < 3; ++i) {
        db->exec("INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (:id, 'Р', 1, 1)",
                 {{"id", 90 + i}});
        QVERIFY(!anyStatementBusy(*db));
        a.fetchMore(100);
        b.fetchMore(10);
    }
    // Neither list has reached its end, so the last fetches left statements open again. The check
    // after both fetchAll calls shows the reverse: a list read to its end holds nothing open.
    QVERIFY(anyStatementBusy(*db));
    a.fetchAll();
    b.fetchAll();
    QCOMPARE(a.rowCount(), 3000);
    QCOMPARE(b.rowCount(), 1500);
    for (int r = 0; r < 3000; ++r)
        QCOMPARE(a.value(r, "_ID").toInt(), r + 1);
    // The even numbers downwards: row 0 is 3000 and row 1499 is 3000 - 2998 = 2. A repeated or
    // skipped row would shift all the values after it.
    for (int r = 0; r < 1500; ++r)
        QCOMPARE(b.value(r, "_N").toInt(), 3000 - 2 * r);
    QVERIFY(!anyStatementBusy(*db));
}

// 300 rows are held when the write comes, with _N from 1 to 300, and the place is row 299. The
// cases put the written row on either side of that place, or write the row that marks it.
void TestDataset::ownWriteIntoHalfReadList_data() {
    QTest::addColumn<QString>("order"); // how the list is sorted
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("row"); // held row written (-1: a new row)
    QTest::addColumn<int>("value");
    struct Case {
        const char* name;
        const char* write;
        int row;
        int value;
    };
    // Example: row 5 holds _N = 6 and is set to 1500. The read that goes on from 300 will meet it
    // near the 1500 already there, and must pass it over because the list holds it. Row 299 is
    // harder, as its own key was the place. For a deletion the value is not used.
    const Case cases[] = {
        {"held row moved after the place", "edit", 5, 1500},
        {"last held row moved after the place", "edit", 299, 1800},
        {"held row moved before the place", "edit", 200, 0},
        {"held row kept its place", "edit", 7, 8},
        {"new row sorted after the place", "append", -1, 1200},
        {"new row sorted before the place", "append", -1, 0},
        {"held row deleted", "delete", 10, 0},
        {"last held row deleted", "delete", 299, 0},
    };
    // Sorted by plain columns ending with the key, and by an expression (no such shortcut).
    for (const char* order : {"_N, _ID", "_N * 1, _ID"})
        for (const Case& c : cases)
            QTest::addRow("%s: %s", order, c.name)
                << QString(order) << QString(c.write) << c.row << c.value;
}

// Rows the engine produces, whatever statement produces them.
struct RowCounter {
    // Counts rows of all statements on the connection, including single-record reads. Tests
    // therefore keep the counter in a small scope around one call, so that their own comparison
    // queries do not add to it.
    int rows = 0;
    // Uses the same trace hook as StatementLog and stores its own address there, with the same
    // rule: one probe at a time on a connection, and no copies.
    explicit RowCounter(DbConnection& c) : handle(sqliteHandle(c)), server(pgSession(c)) {
        if (server)
            server->setTrace([this](PgSession::TraceEvent e, const QByteArray&) {
                if (e == PgSession::TraceEvent::Row)
                    ++rows;
            });
        else
            sqlite3_trace_v2(handle, SQLITE_TRACE_ROW, &RowCounter::onRow, this);
    }
    ~RowCounter() {
        if (server)
            server->setTrace({});
        else
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    }
    // Called for each row a statement yields. Only the number matters, so the statement and its
    // data are ignored.
    static int onRow(unsigned, void* self, void*, void*) {
        ++static_cast<RowCounter*>(self)->rows;
        return 0;
    }
    sqlite3* handle;
    PgSession* server;
};

// In the first six cases the order is plain columns with _ID last, so the last row held marks an
// exact place. An expression gives no column to search by, and with _ID first the key does not
// close the order, so there the held rows are passed over.
void TestDataset::resumeCostsNoHeldRows_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("byOrder"); // resumes without passing over the held rows
    QTest::addColumn<bool>("lazy");    // a lazy column: the list reads the other columns only
    QTest::newRow("ascending") << "_G, _ID" << true << false;
    QTest::newRow("descending") << "_G DESC, _ID" << true << false;
    QTest::newRow("key descending") << "_G, _ID DESC" << true << false;
    QTest::newRow("both descending") << "_G desc, _ID desc" << true << false;
    QTest::newRow("qualified") << "g._G, g._ID" << true << false;
    QTest::newRow("qualified, lazy column") << "g._G, g._ID" << true << true;
    QTest::newRow("expression") << "coalesce(_G, -1), _ID" << false << false;
    QTest::newRow("key not last") << "_ID, _G" << false << false;
}

// A half-read list goes on after writes from where it stopped, in its order (NULLs where the
// engine sorts them), and only a list ordered by plain columns ending with the key costs nothing
// for the rows it holds.
void TestDataset::resumeCostsNoHeldRows() {
    QFETCH(QString, order);
    QFETCH(bool, byOrder);
    QFETCH(bool, lazy);
    db->exec("CREATE TABLE g (_ID INTEGER PRIMARY KEY, _G INTEGER, _NAME TEXT)");
    {
        DbConnection::Transaction t(*db);
        // _G is NULL for the 214 multiples of 7 and otherwise one of 13 values, so about a hundred
        // rows share each value. A chunk of 400 therefore ends inside a run of equal values, and
        // _ID has to tell where to go on.
        for (int i = 1; i <= 1500; ++i)
            db->exec("INSERT INTO g VALUES (:i, :g, 'x')",
                     {{"i", i}, {"g", i % 7 == 0 ? QVariant() : QVariant(i % 13)}});
        t.commit();
    }
    Dataset ds(db.get(), "Q_G");
    ds.setSql("select g.*, g._G * 2 as _G2 from g where _NAME = :name order by " + order);
    // Every row matches this condition, but the resumed read must still bind it. In the lazy case
    // _NAME is not among the columns read and is still needed here.
    ds.setParam("name", "x");
    if (lazy)
        ds.setLazyFields({"_NAME"}, "g", "_ID");
    ds.setFetchChunk(400);
    ds.open();
    while (ds.canFetchMore()) {
        // A write that changes no value, made to suspend the list before each fetch. It stands
        // before the counter so that only the fetch is measured.
        db->exec("UPDATE _settings SET _ver = _ver");
        RowCounter counter(*db);
        ds.fetchMore(400);
        // When resumed by order, a fetch of 400 may produce one row more than it keeps. Otherwise
        // going from 400 held rows to 800 produces at least 800, since the first 400 are passed
        // again. For those orders the last fetch, which reaches 1500, is not measured.
        if (byOrder)
            QVERIFY2(counter.rows <= 401, qPrintable(QString::number(counter.rows)));
        else if (ds.rowCount() < 1500)
            QVERIFY(counter.rows >= ds.rowCount());
    }
    QSqlQuery q(db->sql());
    // The same order in one uninterrupted read gives the expected rows, so the test need not know
    // where the engine puts NULLs.
    QVERIFY(q.exec("select _ID from g order by " + order));
    QList<int> expected, got;
    while (q.next())
        expected << q.value(0).toInt();
    for (int r = 0; r < ds.rowCount(); ++r)
        got << ds.value(r, "_ID").toInt();
    QCOMPARE(got, expected);
}

void TestDataset::resumeAsksNullOnlyWherePossible_data() {
    QTest::addColumn<QString>("column"); // how g._G is declared
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("asksNull"); // the resumed read asks for NULLs in _G
    // Three statements over the same g._G. In the first and third a NOT NULL column cannot give a
    // NULL; in the second the left join makes one for each row of a without a partner in g.
    const QString own = "select g._ID, g._G from g order by g._G desc, g._ID desc";
    const QString joined = "select a._ID, g._G from a left join g on g._ID = a._ID"
                           " order by g._G desc, a._ID desc";
    const QString inner = "select a._ID, g._G from a join g on g._ID = a._ID"
                          " order by g._G desc, a._ID desc";
    QTest::newRow("NOT NULL column") << "_G INTEGER NOT NULL" << own << false;
    QTest::newRow("column that may be NULL") << "_G INTEGER" << own << true;
    QTest::newRow("NOT NULL column of an outer-joined table")
        << "_G INTEGER NOT NULL" << joined << true;
    QTest::newRow("NOT NULL column of an inner join") << "_G INTEGER NOT NULL" << inner << false;
}

// The read that goes on after a write asks for NULLs of an order column only where the column
// can hold one (a NOT NULL column of a table no outer join null-extends cannot), so that it
// stays a search of the column's index; the key, the row id, never can. The rows are those of
// one plain read either way.
void TestDataset::resumeAsksNullOnlyWherePossible() {
    if (db->engine() == DbEngine::Postgres)
        QSKIP("A server cursor does not say which source columns are NOT NULL: every resumed read "
              "keeps the NULL branch there");
    QFETCH(QString, column);
    QFETCH(QString, statement);
    QFETCH(bool, asksNull);
    db->exec("CREATE TABLE g (_ID INTEGER PRIMARY KEY, " + column + ")");
    db->exec("CREATE TABLE a (_ID INTEGER PRIMARY KEY)");
    {
        DbConnection::Transaction t(*db);
        // g gets no row for multiples of 5, so 180 of the 900 rows of a have no partner and show
        // NULL in _G under the left join. Even the inner join leaves 720 rows, enough for more
        // than one resumed read with a chunk of 300.
        for (int i = 1; i <= 900; ++i) {
            db->exec("INSERT INTO a VALUES (:i)", {{"i", i}});
            if (i % 5 != 0)
                db->exec("INSERT INTO g VALUES (:i, :g)", {{"i", i}, {"g", i % 11}});
        }
        t.commit();
    }
    Dataset ds(db.get(), "Q_G");
    ds.setSql(statement);
    ds.setFetchChunk(300);
    ds.open();
    db->exec("UPDATE _settings SET _ver = _ver");
    StatementLog log(*db);
    ds.fetchMore(300);
    // The name __o1 is the mark by which the resumed read is recognised. A count of 1 shows that
    // one statement continued the list.
    QCOMPARE(log.count("__o1"), 1);
    QString resumed;
    for (const QString& t : log.texts)
        if (t.contains("__o1"))
            resumed = t;
    QCOMPARE(resumed.contains("\"_G\" IS NULL"), asksNull);
    QVERIFY(!resumed.contains("\"_ID\" IS NULL"));
    // Suspends the list before each further fetch, so the remaining rows, NULLs included, all come
    // through resumed reads before they are compared with the plain one.
    while (ds.canFetchMore()) {
        db->exec("UPDATE _settings SET _ver = _ver");
        ds.fetchMore(300);
    }
    QSqlQuery q(db->sql());
    QVERIFY(q.exec(statement));
    QList<int> expected, got;
    while (q.next())
        expected << q.value(0).toInt();
    for (int r = 0; r < ds.rowCount(); ++r)
        got << ds.value(r, "_ID").toInt();
    QCOMPARE(got, expected);
}

// A row this dataset writes while its list is half-read is held once, the rows not read yet
// still come, in order, and the list is not read through for the write.
void TestDataset::ownWriteIntoHalfReadList() {
    QFETCH(QString, order);
    QFETCH(QString, write);
    QFETCH(int, row);
    QFETCH(int, value);
    fillNumbers(*db, 2000);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by " + order);
    ds.setUpdateTable("nums");
    ds.setFetchChunk(300);
    ds.open();
    QCOMPARE(ds.rowCount(), 300);
    if (write == "append") {
        // No _ID is set, so the database gives one. Wherever the new row sorts, it is held right
        // after the 300 rows read, at row 300, until the list is run again.
        ds.append();
        ds.setFieldValue("_N", value);
        ds.setFieldValue("_NAME", "новая");
        ds.post();
        QCOMPARE(ds.rowCount(), 301);
        QCOMPARE(ds.fieldValue("_N").toInt(), value);
    } else {
        QVERIFY(ds.setCurrentRow(row));
        if (write == "edit") {
            // Setting a field on a browsed record enters edit mode by itself, so no edit call is
            // needed here or in the second write below.
            ds.setFieldValue("_N", value);
            ds.post();
            QCOMPARE(ds.rowCount(), 300);
        } else {
            ds.deleteRecord();
            QCOMPARE(ds.rowCount(), 299);
        }
    }
    QVERIFY(ds.canFetchMore());
    // The rest comes in pieces, a second write of another row between them.
    ds.fetchMore(500);
    // Row 0 is among the rows held, and only its name changes, so this write suspends the list
    // again without moving a row in its order.
    ds.first();
    ds.setFieldValue("_NAME", "первая");
    ds.post();
    ds.fetchAll();
    // Equal row counts alone would not be enough: one row held twice and another lost would still
    // add up. Counting by _ID shows both mistakes.
    QMap<int, int> seen; // _ID -> times held
    for (int r = 0; r < ds.rowCount(); ++r)
        ++seen[ds.value(r, "_ID").toInt()];
    QSqlQuery q(db->sql());
    QVERIFY(q.exec("select _ID, _N from nums order by " + order));
    QList<int> inDatabase;
    while (q.next())
        inDatabase << q.value(0).toInt();
    QCOMPARE(ds.rowCount(), inDatabase.size());
    for (int id : inDatabase)
        QVERIFY2(seen.value(id) == 1,
                 qPrintable(QString("_ID %1 held %2 times").arg(id).arg(seen.value(id))));
    // Rows after the first chunk (and after a new row held at its end) keep the list's order.
    int last = -1;
    // With an appended row the check starts at 301, because row 300 is that new row and its _N
    // follows no order. last starts below 0 so that the smallest _N passes.
    for (int r = write == "append" ? 301 : 300; r < ds.rowCount(); ++r) {
        const int n = ds.value(r, "_N").toInt();
        QVERIFY2(n >= last, qPrintable(QString("row %1").arg(r)));
        last = n;
    }
}

void TestDataset::masterDetailBeforeLimit() {
    addCategory(*db, 10, "Краски");
    addCategory(*db, 11, "Клей");
    for (int i = 0; i < 4; ++i)
        addMaterial(*db, 10, 100 + i, "Краска " + QString::number(i), 10);
    for (int i = 0; i < 3; ++i)
        addMaterial(*db, 11, 200 + i, "Клей " + QString::number(i), 20);
    Dataset master(db.get(), "Q_Catalog");
    master.setSql("select * from _CATALOG where _active=1 and _ID > 1 order by _ID");
    master.open();
    Dataset detail(db.get(), "Q_Top");
    // The marker stands before the limit, so each category gets its own top two. Were the master
    // condition applied after the limit, category 10 would show nothing, since the two highest
    // _ART of the whole table, 202 and 201, belong to category 11.
    detail.setSql("select * from _materials where _active=1 /*MASTER*/ order by _ART desc limit 2");
    // The link names the fields; it is setMasterSource that makes the dataset follow. This lets a
    // list switch between one category and the whole table without losing the link.
    detail.setMasterLink(&master, "_ID", "_ID_PARENT");
    QVERIFY(!detail.effectiveSql().contains("__master"));
    detail.setMasterSource(&master);
    QVERIFY(detail.effectiveSql().contains("AND _ID_PARENT = :__master"));
    detail.open();
    QCOMPARE(detail.rowCount(), 2);
    QCOMPARE(detail.fieldValue("_ART").toInt(), 103);
    // The detail runs again inside this call, so its rows are already those of category 11 on the
    // next line.
    master.next();
    QCOMPARE(detail.rowCount(), 2);
    QCOMPARE(detail.fieldValue("_ART").toInt(), 202);
    QCOMPARE(detail.value(1, "_ART").toInt(), 201);
    // A refresh of the current detail row goes through the limit too.
    detail.refreshRecord();
    QCOMPARE(detail.fieldValue("_ART").toInt(), 202);
    // No master row: no detail rows.
    master.setFilter([](const Dataset&, int) { return false; });
    // The filter hides all the master's rows, which leaves it with no current record and no key.
    // The detail is then empty instead of falling back to the whole table.
    QCOMPARE(detail.rowCount(), 0);
    master.clearFilter();
    QCOMPARE(detail.rowCount(), 2);
    // Without the master source, the whole table under the limit.
    detail.setMasterSource(nullptr);
    QVERIFY(!detail.effectiveSql().contains("__master"));
    // Detaching the master changes the statement, and this refresh runs it. 202 is now the highest
    // _ART of all materials, not of one category.
    detail.refresh();
    QCOMPARE(detail.fieldValue("_ART").toInt(), 202);
    master.first();
    QCOMPARE(detail.fieldValue("_ART").toInt(), 202); // no longer follows
}

void TestDataset::masterDetailSkipsSameKey() {
    addCategory(*db, 10, "Краски");
    addMaterial(*db, 10, 100, "Краска", 10);
    Dataset master(db.get(), "Q_Catalog");
    master.setSql("select * from _CATALOG where _ID > 1 order by _ID");
    master.setUpdateTable("_CATALOG");
    master.open();
    Dataset detail(db.get(), "Q_Materials");
    detail.setSql("select * from _materials where 1=1 /*MASTER*/ order by _ART");
    detail.setMasterLink(&master, "_ID", "_ID_PARENT");
    detail.setMasterSource(&master);
    detail.open();
    // The detail emits reset when it runs again, so this spy counts re-runs.
    QSignalSpy resets(&detail, &Dataset::reset);
    master.refreshRecord(); // same key: nothing to re-run
    master.setCurrentRow(0);
    QCOMPARE(resets.count(), 0);
    master.edit();
    master.setFieldValue("_NAME", "Краски и лаки");
    // The post changes the master's name but not its _ID, and the detail depends on the key alone.
    master.post();
    QCOMPARE(resets.count(), 0);
    // Added past both datasets, so the detail still shows one row until the master's refresh makes
    // it read again. This is the one case in which an unchanged key leads to a re-run.
    addMaterial(*db, 10, 101, "Ещё краска", 10);
    master.refresh(); // the master was re-read: so is the detail
    QCOMPARE(resets.count(), 1);
    QCOMPARE(detail.rowCount(), 2);
}

// The master moves inside its own signal: a detail whose re-run fails is closed and failed, the
// master's caller sees no exception, and the detail comes back when the master moves on.
void TestDataset::failedDetailIsMarkedNotThrown() {
    addCategory(*db, 10, "Краски");
    addCategory(*db, 11, "Клей");
    addMaterial(*db, 10, 100, "Краска", 10);
    addMaterial(*db, 11, 200, "Клей", 20);
    Dataset master(db.get(), "Q_Catalog");
    master.setSql("select * from _CATALOG where _ID > 1 order by _ID");
    master.open();
    Dataset detail(db.get(), "Q_Materials");
    // Integer overflow at run time for the rows of category 11 (a server folds a constant
    // while planning, so there the overflow needs a column).
    const bool server = db->engine() == DbEngine::Postgres;
    // SQLite turns an overflowing product into a real number without an error, but abs of the
    // smallest 64-bit integer fails. That integer is written as -9223372036854775807 - 1 because
    // its positive form does not fit in 64 bits. On the server, _ART = 200 times the largest value
    // goes out of range.
    const QString overflow =
        server ? "_ART * 9223372036854775807" : "abs(-9223372036854775807 - 1)";
    const QString overflowText = server ? "out of range" : "overflow";
    detail.setSql("select * from _materials where (case when _ID_PARENT = 11 then " + overflow +
                  " else 1 end) = 1 /*MASTER*/ order by _ART");
    detail.setMasterLink(&master, "_ID", "_ID_PARENT");
    detail.setMasterSource(&master);
    DatasetModel model(&detail);
    // The tester fails the test when the model breaks the rules of item models, for instance when
    // rows vanish without being announced. It is attached before open so that it sees the failure
    // and the recovery too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    detail.open();
    QCOMPARE(detail.rowCount(), 1);
    master.next(); // no exception leaves the signal
    QVERIFY(detail.isFailed());
    QVERIFY(!detail.isActive());
    QVERIFY(detail.errorText().contains(overflowText));
    QCOMPARE(detail.rowCount(), 0);
    QCOMPARE(model.rowCount(), 0);
    // Moving back runs the detail for category 10, where the CASE does not reach the overflow.
    // That successful run is what clears the failed state.
    master.first();
    QVERIFY(!detail.isFailed());
    QVERIFY(detail.isActive());
    QCOMPARE(detail.fieldValue("_ART").toInt(), 100);
    QCOMPARE(model.rowCount(), 1);
    // An explicit re-run reports the error itself.
    master.next();
    QVERIFY(detail.isFailed());
    // The same error, but here the caller asked for the run and can handle the exception; in the
    // master's signal it is kept in isFailed and errorText instead.
    QVERIFY_THROWS_EXCEPTION(DbError, detail.refresh());
    QVERIFY(!detail.isActive());
}

void TestDataset::refreshKeepsCurrent() {
    fillNumbers(*db, 10);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _N");
    ds.setUpdateTable("nums");
    ds.open();
    QVERIFY(ds.locate("_ID", 5));
    QCOMPARE(ds.currentRow(), 4);
    // _N decides the order, so record 9 moves to the front and record 5 goes from row 4 to row 5.
    db->exec("UPDATE nums SET _N = 0 WHERE _ID = 9");
    QSignalSpy current(&ds, &Dataset::currentChanged);
    ds.refresh();
    QCOMPARE(ds.fieldValue("_ID").toInt(), 5); // kept by key ...
    QCOMPARE(ds.currentRow(), 5);              // ... at its new place
    QCOMPARE(current.count(), 1);
    db->exec("DELETE FROM nums WHERE _ID = 5");
    ds.refresh();
    // The order was 9, 1, 2, 3, 4, 5, 6 and so on. With 5 gone the row number is kept, and row 5
    // now holds record 6.
    QCOMPARE(ds.currentRow(), 5); // gone: the nearest row
    QCOMPARE(ds.fieldValue("_ID").toInt(), 6);
    db->exec("DELETE FROM nums WHERE _ID > 2");
    ds.refresh();
    QCOMPARE(ds.rowCount(), 2);
    // Two rows are left and the old row number 5 is past the end, so the last row becomes current.
    QCOMPARE(ds.currentRow(), 1);
    // A long list: a record deep in it is read up to; one that is gone costs no read through.
    db->exec("DROP TABLE nums");
    fillNumbers(*db, 3000);
    ds.refresh();
    QVERIFY(ds.locate("_ID", 2900));
    // Every _N grows by one, so all rows have changed but their order has not, and the record must
    // be found again at the same row 2899.
    db->exec("UPDATE nums SET _N = _N + 1");
    ds.refresh();
    QCOMPARE(ds.fieldValue("_ID").toInt(), 2900);
    QCOMPARE(ds.currentRow(), 2899);
    db->exec("DELETE FROM nums WHERE _ID = 2900");
    ds.refresh();
    QCOMPARE(ds.currentRow(), 2899); // the nearest row
    QCOMPARE(ds.fieldValue("_ID").toInt(), 2901);
    ds.first();
    // The current record is the one with _ID 1, which the new statement excludes.
    ds.setSql("select * from nums where _ID > 1 order by _N");
    ds.refresh(); // the record is not in the new result: the rest is not read to look for it
    QCOMPARE(ds.rowCount(), 256);
    QCOMPARE(ds.currentRow(), 0);
    QVERIFY(ds.canFetchMore());
}

// The current record is 2900, at row 2899 before the change. A row added before it gives 2900; one
// deleted, or moved from before it to after it, gives 2898. The replaced table numbers its rows
// backwards: _N becomes 5001 - 2900 = 2101, hence row 2100.
void TestDataset::refreshDeepInList_data() {
    QTest::addColumn<QString>("change");      // what happens between the run and the refresh
    QTest::addColumn<bool>("volatileColumn"); // the statement reads a random source
    QTest::addColumn<bool>("kept");           // the rows held are kept, not read again
    QTest::addColumn<int>("row");             // where the current record is afterwards
    QTest::newRow("nothing written") << "" << false << true << 2899;
    QTest::newRow("nothing written, reads settled") << "settle" << false << true << 2899;
    QTest::newRow("statement with a random column") << "" << true << false << 2899;
    QTest::newRow("row added before the record") << "insert" << false << false << 2900;
    QTest::newRow("row deleted before the record") << "delete" << false << false << 2898;
    QTest::newRow("row moved after the record") << "move" << false << false << 2898;
    QTest::newRow("value changed by another connection") << "other" << false << false << 2899;
    QTest::newRow("table replaced, no row written") << "replace" << false << false << 2100;
    QTest::newRow("own post of another row") << "post" << false << false << 2899;
    QTest::newRow("write to a table the list does not read") << "foreign" << false << true << 2899;
    QTest::newRow("such a write rolled back") << "foreign rollback" << false << true << 2899;
    // Deleting from a table with no WHERE clause lets SQLite drop all its rows at once instead of
    // one by one. Here the list is read again even though it does not use that table.
    QTest::newRow("table it does not read emptied at once") << "truncate" << false << false << 2899;
    QTest::newRow("other table written, then its own")
        << "foreign+insert" << false << false << 2900;
}

// A refresh with the current record deep in a long half-read list: the rows shown afterwards
// are the statement's rows as a fresh run gives them, each once and in order, whether the rows
// held were kept or read again; and they are kept only when nothing can have changed them.
void TestDataset::refreshDeepInList() {
    if (db->engine() == DbEngine::Postgres)
        QSKIP("Writes are told apart by table only on the file's own connection; on a server "
              "every write reads the list again");
    QFETCH(QString, change);
    QFETCH(bool, volatileColumn);
    QFETCH(bool, kept);
    QFETCH(int, row);
    fillNumbers(*db, 5000);
    // Created before the dataset opens, so that making the table does not itself count as a change
    // between the run and the refresh.
    if (change == "truncate")
        db->exec("CREATE TABLE other (_ID INTEGER PRIMARY KEY, _V INTEGER)");
    const QString columns = volatileColumn ? "nums.*, random() as _R" : "nums.*";
    const QString statement = "select " + columns + " from nums order by _N, _ID";
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql(statement);
    ds.setUpdateTable("nums");
    ds.open();
    QVERIFY(ds.locate("_ID", 2900));
    QCOMPARE(ds.currentRow(), 2899);
    // About 2900 of the 5000 rows are held at this point, so the refresh has both rows to keep and
    // rows still to come.
    QVERIFY(ds.canFetchMore());
    DatasetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (change == "settle") {
        // Suspends the open read with no write at all, so the rows held are still good.
        db->settleReads();
    } else if (change == "insert") {
        db->exec("INSERT INTO nums (_N, _NAME) VALUES (0, 'новая')");
    } else if (change == "delete") {
        db->exec("DELETE FROM nums WHERE _ID = 10");
    } else if (change == "move") {
        db->exec("UPDATE nums SET _N = 4000 WHERE _ID = 5");
    } else if (change == "other") {
        // A separate connection, closed again at the end of this branch. This dataset's connection
        // did not make the change, so it has to be noticed by other means than its own writes.
        DbConnection other;
        shop->openAgain(other);
        other.exec("UPDATE nums SET _NAME = 'другая' WHERE _ID = 7");
    } else if (change == "replace") {
        // The new table takes the old name with other contents. A table made by AS SELECT has no
        // primary key, so _ID is an ordinary column in it.
        db->exec("CREATE TABLE n2 AS SELECT _ID, 5001 - _N AS _N, _NAME FROM nums");
        db->exec("DROP TABLE nums");
        db->exec("ALTER TABLE n2 RENAME TO nums");
    } else if (change == "foreign" || change == "foreign+insert") {
        db->exec("UPDATE _settings SET _ver = _ver");
        db->exec("INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES (77, 'x', 1, 1)");
        if (change == "foreign+insert")
            db->exec("INSERT INTO nums (_N, _NAME) VALUES (0, 'новая')");
    } else if (change == "foreign rollback") {
        // The exception leaves before commit, so the transaction undoes the update; the empty
        // catch lets the test go on with a database as it was.
        try {
            DbConnection::Transaction t(*db);
            db->exec("UPDATE _settings SET _ver = _ver");
            throw DbError("отмена");
        } catch (const DbError&) {
        }
    } else if (change == "truncate") {
        db->exec("INSERT INTO other (_V) VALUES (1), (2)");
        db->exec("DELETE FROM other");
    } else if (change == "post") {
        QVERIFY(ds.setCurrentRow(5));
        ds.setFieldValue("_NAME", "своя");
        ds.post();
        // The edit moved the current record to row 5, so it is put back on 2900 before the refresh
        // under test.
        QVERIFY(ds.locate("_ID", 2900));
    }
    int read = 0;
    {
        RowCounter counter(*db);
        ds.refresh();
        read = counter.rows;
    }
    // Kept, nothing is read; else the first screen and the rows around the record are read by
    // key, never the list down to it, and the record keeps its row until the rows before it
    // are looked at.
    QVERIFY2(read < (kept ? 100 : 400), qPrintable(QString::number(read)));
    QCOMPARE(ds.fieldValue("_ID").toInt(), 2900);
    QCOMPARE(ds.currentRow(), 2899);
    QCOMPARE(model.rowCount(), ds.rowCount());
    QVERIFY(ds.canFetchMore());

    QSqlQuery q(db->sql());
    QVERIFY(q.exec("select _ID, _NAME from nums order by _N, _ID"));
    QList<QPair<int, QString>> expected;
    while (q.next())
        expected << qMakePair(q.value(0).toInt(), q.value(1).toString());
    // Reading each value is what makes the dataset fill in rows it skipped during the refresh.
    // rowCount is asked again on each pass because filling a gap can add or remove rows.
    auto shown = [&ds] {
        QList<QPair<int, QString>> out;
        for (int r = 0; r < ds.rowCount(); ++r)
            out << qMakePair(ds.value(r, "_ID").toInt(), ds.value(r, "_NAME").toString());
        return out;
    };
    const QList<QPair<int, QString>> first = shown(); // the rows in between read here
    // The list is still half-read, so it is compared with an equally long front part of the full
    // result.
    QCOMPARE(first, expected.mid(0, ds.rowCount()));
    // Now that the rows before it have been read, the record stands at its true row, for example
    // 2900 after an insertion before it; right after the refresh it was still at 2899.
    QCOMPARE(ds.currentRow(), row);
    QCOMPARE(ds.fieldValue("_ID").toInt(), 2900);
    QCoreApplication::processEvents(); // the views are told once the loop runs
    QCOMPARE(model.rowCount(), ds.rowCount());
    QCOMPARE(model.data(model.index(row, 0)).toInt(), 2900);
    // The rest comes after a write elsewhere, and through the view.
    db->exec("UPDATE _settings SET _ver = _ver");
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    QCOMPARE(shown(), expected);
    QCOMPARE(model.rowCount(), expected.size());
    QCOMPARE(model.data(model.index(row, 0)).toInt(), 2900);
    ds.prior();
    QCOMPARE(ds.fieldValue("_ID").toInt(), expected.at(row - 1).first);
}

void TestDataset::windowedRefreshMatchesFreshRun_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("write");
    const QStringList orders = {"_G, _ID", "_G DESC, _ID DESC", "_G DESC, _ID"};
    // _G runs from 0 to 49 with NULLs beside it, so the first write adds rows at or near the ends
    // of each order. The text with :current is bound to the current record when it runs, so that
    // case moves the very record the refresh has to hold on to.
    const QStringList writes = {
        "INSERT INTO g (_G, _NAME) VALUES (NULL, 'новая'), (0, 'новая'), (49, 'новая')",
        "INSERT INTO g (_G, _NAME) SELECT _G, 'в середине' FROM g WHERE _ID = 900",
        "DELETE FROM g WHERE _ID IN (800, 801, 1200)", "UPDATE g SET _G = 25 WHERE _ID = :current",
        "UPDATE g SET _NAME = 'другое' WHERE _ID % 3 = 0"};
    const QStringList names = {"rows at both ends", "row in between", "rows gone in between",
                               "the record moves", "many values"};
    for (const QString& o : orders)
        for (int w = 0; w < writes.size(); ++w)
            QTest::newRow(qPrintable(o + ", " + names[w])) << o << writes[w];
}

// After a write to its table a deep refresh reads the first screen and the rows around the
// record only; the rows in between, read when looked at, make the list a fresh run's, in
// order (NULLs where the engine sorts them), with the record where that run has it.
void TestDataset::windowedRefreshMatchesFreshRun() {
    if (db->engine() == DbEngine::Postgres)
        QSKIP("The windowed refresh is the file's; on a server every write reads the list again");
    QFETCH(QString, order);
    QFETCH(QString, write);
    db->exec("CREATE TABLE g (_ID INTEGER PRIMARY KEY, _G INTEGER, _NAME TEXT)");
    {
        DbConnection::Transaction t(*db);
        // 428 multiples of 7 get NULL and the rest share 50 values, so about fifty rows tie on
        // each _G and _ID has to order them.
        for (int i = 1; i <= 3000; ++i)
            db->exec("INSERT INTO g VALUES (:i, :g, :n)",
                     {{"i", i},
                      {"g", i % 7 == 0 ? QVariant() : QVariant(i % 50)},
                      {"n", "строка " + QString::number(i)}});
        t.commit();
    }
    const QString statement = "select * from g order by " + order;
    Dataset ds(db.get(), "Q_G");
    ds.setSql(statement);
    ds.setUpdateTable("g");
    ds.open();
    // 256 + 2100 = 2356 rows are held, so row 2000 lies far from the start and there are rows on
    // both sides of it.
    ds.fetchMore(2100);
    QVERIFY(ds.setCurrentRow(2000));
    const QVariant id = ds.fieldValue("_ID");
    // The parameter is passed only when the text has it; the other writes get an empty map.
    db->exec(write, write.contains(":current") ? QVariantMap{{"current", id}} : QVariantMap());
    int read = 0;
    {
        RowCounter counter(*db);
        ds.refresh();
        read = counter.rows;
    }
    // Reading the list down to the record would produce more than 2000 rows, so staying below 400
    // shows that it was reached by key.
    QVERIFY2(read < 400, qPrintable(QString::number(read)));
    // Still the old row number, whatever the write did. The true place is checked at the end, once
    // fetchAll has read the rows in between.
    QCOMPARE(ds.currentRow(), 2000);
    QCOMPARE(ds.fieldValue("_ID"), id);
    ds.fetchAll();
    QSqlQuery q(db->sql());
    QVERIFY(q.exec(statement));
    // Writes a NULL as a word, because toString alone would make it equal to an empty text and
    // hide a difference between the two reads.
    auto text = [](const QVariant& v) {
        return v.isNull() ? QStringLiteral("NULL") : v.toString();
    };
    QList<QStringList> expected, got;
    while (q.next())
        expected << QStringList{text(q.value(0)), text(q.value(1)), text(q.value(2))};
    for (int r = 0; r < ds.rowCount(); ++r)
        got << QStringList{text(ds.value(r, "_ID")), text(ds.value(r, "_G")),
                           text(ds.value(r, "_NAME"))};
    QCOMPARE(got, expected);
    QCOMPARE(ds.fieldValue("_ID"), id);
    // Finds the row of the record in the fresh result by its key, since after the case that moves
    // it the place is not known beforehand.
    int at = -1;
    for (int r = 0; r < expected.size() && at < 0; ++r)
        if (expected[r][0] == id.toString())
            at = r;
    QCOMPARE(ds.currentRow(), at);
}

void TestDataset::refreshAfterOwnWrite_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("kept");
    const QString plain = "select * from nums order by _ID";
    const QString joined = "select n._ID, n._N, t._T from nums n left join tags t on t._ID = n._ID"
                           " order by n._ID";
    const QString view = "select * from v_nums order by _ID";
    const QString search = "select n._ID from nums n where n._ID in (select rowid from nums_fts"
                           " where nums_fts match 'строка') order by n._ID";
    QTest::newRow("plain, unrelated table") << plain << "UPDATE _settings SET _ver = 1" << true;
    QTest::newRow("plain, its table") << plain << "UPDATE nums SET _N = 0 WHERE _ID = 3" << false;
    QTest::newRow("joined, the joined table")
        << joined << "INSERT INTO tags VALUES (3, 'метка')" << false;
    // The value 1 does not meet the trigger's condition, so nothing but the table other is
    // written. The later case with 5 fires it and so writes tags, which the joined statement reads
    // although the write never names it.
    QTest::newRow("joined, unrelated table") << joined << "INSERT INTO other VALUES (1)" << true;
    QTest::newRow("view, the table under it")
        << view << "UPDATE nums SET _NAME = 'x' WHERE _ID = 2" << false;
    QTest::newRow("view, unrelated table") << view << "INSERT INTO other VALUES (1)" << true;
    QTest::newRow("through a trigger")
        << joined << "INSERT INTO other VALUES (5)" << false; // the trigger writes tags
    QTest::newRow("full-text index written")
        << search << "DELETE FROM nums_fts WHERE rowid = 3" << false;
    QTest::newRow("full-text index, unrelated table")
        << search << "UPDATE _settings SET _ver = 1" << true;
}

// A refresh after this connection wrote keeps the rows when no write touched a table the
// statement reads (joined, under a view, a full-text index's own tables), and runs it again
// otherwise; either way the rows are those of a fresh run.
void TestDataset::refreshAfterOwnWrite() {
    if (db->engine() == DbEngine::Postgres)
        QSKIP("Writes are told apart by table only on the file's own connection");
    QFETCH(QString, statement);
    QFETCH(QString, write);
    QFETCH(bool, kept);
    fillNumbers(*db, 600);
    db->exec("CREATE TABLE tags (_ID INTEGER PRIMARY KEY, _T TEXT)");
    db->exec("CREATE TABLE other (_V INTEGER)");
    db->exec("CREATE VIEW v_nums AS SELECT _ID, _N, _NAME FROM nums WHERE _N > 0");
    // Each index row takes the _ID of its number as rowid, which is how the search statement gets
    // from a match back to nums.
    db->exec("CREATE VIRTUAL TABLE nums_fts USING fts5(t)");
    db->exec("INSERT INTO nums_fts (rowid, t) SELECT _ID, _NAME FROM nums");
    db->exec("CREATE TRIGGER other_tags AFTER INSERT ON other WHEN NEW._V = 5"
             " BEGIN INSERT INTO tags VALUES (4, 'из триггера'); END");
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql(statement);
    ds.open();
    ds.fetchMore(100);
    // The last of the 356 rows held, so a refresh that runs again has to look beyond its first
    // chunk to find the record.
    QVERIFY(ds.setCurrentRow(ds.rowCount() - 1));
    const QVariant id = ds.fieldValue("_ID");
    db->exec(write);
    int read = 0;
    {
        RowCounter counter(*db);
        ds.refresh();
        read = counter.rows;
    }
    // Running the list again reads at least a chunk of 256 rows, while keeping it needs almost
    // none, so 50 tells the two apart with room on both sides.
    if (kept)
        QVERIFY2(read < 50, qPrintable(QString::number(read)));
    else
        QVERIFY2(read > 50, qPrintable(QString::number(read)));
    QCOMPARE(ds.fieldValue("_ID"), id);
    ds.fetchAll();
    QSqlQuery q(db->sql());
    QVERIFY(q.exec(statement));
    const int columns = q.record().count();
    // Declared outside the loop because its final value is the row count of the fresh run. The
    // check inside stops before a row the dataset does not have is read.
    int r = 0;
    for (; q.next(); ++r) {
        QVERIFY(r < ds.rowCount());
        for (int c = 0; c < columns; ++c)
            QCOMPARE(ds.value(r, c).toString(), q.value(c).toString());
    }
    QCOMPARE(ds.rowCount(), r);
}

// A bulk transaction commits as one and leaves the copy of the log into the data file to a
// thread of its own, the connection's automatic checkpoint as it was; a failure inside undoes
// everything.
void TestDataset::bulkTransactionCopiesLogAside() {
    if (db->engine() == DbEngine::Postgres)
        QSKIP("The write-ahead log and its checkpoint are the file's");
    fillNumbers(*db, 10);
    // Copies the log into the data file and empties it, so the size taken next already includes
    // the first rows, and later growth comes from the bulk insert.
    db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const int pages = db->scalar("PRAGMA wal_autocheckpoint").toInt();
    QVERIFY(pages > 0);
    const qint64 before = QFileInfo(db->fileName()).size();
    const QString text(400, QLatin1Char('x'));
    db->bulkTransaction([&] {
        for (int i = 0; i < 3000; ++i)
            db->exec("INSERT INTO nums (_N, _NAME) VALUES (:n, :t)", {{"n", i}, {"t", text}});
    });
    QCOMPARE(db->scalar("PRAGMA wal_autocheckpoint").toInt(), pages);
    // The copy runs on its own thread, so without this wait the file could be measured before it
    // has grown.
    db->waitForCheckpoint();
    // 3000 rows of 400 characters are at least 1,200,000 bytes, so growth beyond that means the
    // data itself has reached the file and is not just in the log.
    QVERIFY2(QFileInfo(db->fileName()).size() > before + 3000 * 400,
             qPrintable(QString::number(QFileInfo(db->fileName()).size())));
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM nums").toInt(), 3010);

    // The deletion succeeds and the next statement fails, so all 3010 rows are found again only if
    // the whole block is undone. The checkpoint setting must be restored on this path too.
    QVERIFY_THROWS_EXCEPTION(DbError, db->bulkTransaction([&] {
        db->exec("DELETE FROM nums");
        db->exec("INSERT INTO no_such_table VALUES (1)");
    }));
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM nums").toInt(), 3010);
    QCOMPARE(db->scalar("PRAGMA wal_autocheckpoint").toInt(), pages);
    // inside another transaction it is part of that one
    {
        // The outer transaction is left without commit on purpose. Had the inner call committed by
        // itself, 10 rows would remain; the 3010 below show that its work was undone with the
        // outer one.
        DbConnection::Transaction t(*db);
        db->bulkTransaction([&] { db->exec("DELETE FROM nums WHERE _ID > 10"); });
        QCOMPARE(db->scalar("PRAGMA wal_autocheckpoint").toInt(), pages);
    }
    QCOMPARE(db->scalar("SELECT COUNT(*) FROM nums").toInt(), 3010);
}

void TestDataset::refreshRecordWithLimit() {
    fillNumbers(*db, 50);
    Dataset ds(db.get(), "Q_Top");
    ds.setSql("select _ID, _N, _N * 2 as _TWICE from nums order by _ID desc limit 20");
    ds.open();
    // The list holds records 50 down to 31, so 40 lies inside the limit.
    QVERIFY(ds.locate("_ID", 40));
    db->exec("UPDATE nums SET _N = 1000 WHERE _ID = 40");
    QSignalSpy changed(&ds, &Dataset::rowChanged);
    ds.refreshRecord();
    QCOMPARE(changed.count(), 1);
    // The record is read again through the statement and not from the table alone, so the computed
    // column follows: 1000 * 2.
    QCOMPARE(ds.fieldValue("_TWICE").toInt(), 2000);
    QCOMPARE(ds.rowCount(), 20);
    db->exec("DELETE FROM nums WHERE _ID = 40");
    ds.refreshRecord();
    // The record is no longer there, so its row is removed. The list shrinks to 19: refreshing one
    // record does not bring in record 30 to fill the limit.
    QCOMPARE(ds.rowCount(), 19);
    QVERIFY(!ds.locate("_ID", 40));
}

void TestDataset::insertGetsIdentityAndComputedColumns() {
    db->exec("INSERT INTO _ORDER_NUMS (_DATE) VALUES ('2024-01-01 10:00:00.000')");
    Dataset ds(db.get(), "Q_Order_Materials");
    ds.setSql(
        "select e.*, e._PRICE * 2 as _DOUBLE from _Order as e where 1=1 /*MASTER*/ order by e._ID");
    ds.setUpdateTable("_ORDER", "_ID");
    // Both columns are computed, _DOUBLE by the statement, so an insert or update must leave them
    // out; they are still shown after the row is read back.
    ds.setReadOnlyFields({"_SUMMA", "_DOUBLE"});
    ds.open();
    QVERIFY(ds.isEmpty());
    QSignalSpy inserted(&ds, &Dataset::rowInserted);
    ds.append();
    QCOMPARE(ds.state(), Dataset::State::Insert);
    ds.setFieldValue("_TEMP_ID", 1);
    ds.setFieldValue("_ID_PRODUCT", 7);
    ds.setFieldValue("_NAME", "Эмаль");
    ds.setFieldValue("_COUNT", 3.0);
    ds.setFieldValue("_PRICE", 12.5);
    // The key does not exist until the database assigns it during post. After that the record is
    // found by this key, which is how the computed values come in.
    QVERIFY(ds.fieldValue("_ID").isNull());
    ds.post();
    QCOMPARE(ds.state(), Dataset::State::Browse);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(ds.rowCount(), 1);
    QCOMPARE(ds.currentRow(), 0);
    const int id = ds.fieldValue("_ID").toInt();
    QVERIFY(id > 0);
    QCOMPARE(db->scalar("select _NAME from _ORDER where _ID = :id", {{"id", id}}).toString(),
             QString("Эмаль"));
    // 3 * 12.5 = 37.5 and 12.5 * 2 = 25. Neither was set by the program. After the edit below, 4 *
    // 12.5 = 50.
    QCOMPARE(ds.fieldValue("_SUMMA").toDouble(), 37.5);
    QCOMPARE(ds.fieldValue("_DOUBLE").toDouble(), 25.0);
    ds.edit();
    ds.setFieldValue("_COUNT", 4.0);
    ds.post();
    QCOMPARE(ds.fieldValue("_SUMMA").toDouble(), 50.0);
    // A second line goes to the end.
    ds.append();
    ds.setFieldValue("_ID_PRODUCT", 8);
    ds.setFieldValue("_NAME", "Грунт");
    ds.setFieldValue("_COUNT", 1.0);
    ds.setFieldValue("_PRICE", 1.0);
    ds.post();
    QCOMPARE(ds.rowCount(), 2);
    QCOMPARE(ds.currentRow(), 1);
    QVERIFY(ds.fieldValue("_ID").toInt() > id);
    // A key the program gives itself is written as given.
    Dataset cats(db.get(), "Q_Catalog");
    cats.setSql("select * from _CATALOG order by _ID");
    cats.setUpdateTable("_CATALOG");
    cats.open();
    cats.append();
    cats.setFieldValue("_ID", 50);
    cats.setFieldValue("_NAME", "Раздел");
    cats.setFieldValue("_ID_PARENT", 0);
    cats.setFieldValue("_ACTIVE", true);
    cats.post();
    QCOMPARE(cats.fieldValue("_ID").toInt(), 50);
    QCOMPARE(cats.fieldValue("_ACTIVE").toBool(), true);
    QCOMPARE(db->scalar("select _NAME from _CATALOG where _ID = 50").toString(), QString("Раздел"));
}

void TestDataset::updateWritesChangedFieldsOnly() {
    fillNumbers(*db, 3);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.setUpdateTable("nums");
    ds.open();
    // Another writer changes a column this dataset shows with an old value.
    db->exec("UPDATE nums SET _NAME = 'чужое' WHERE _ID = 1");
    ds.edit();
    ds.setFieldValue("_N", 100);
    ds.post();
    // Were all the fields written, the old name still held by the dataset would replace the other
    // writer's. Only _N was set, so only _N goes into the update.
    QCOMPARE(db->scalar("select _NAME from nums where _ID = 1").toString(), QString("чужое"));
    QCOMPARE(db->scalar("select _N from nums where _ID = 1").toInt(), 100);
    QCOMPARE(ds.fieldValue("_NAME").toString(), QString("чужое")); // re-read after post
    // Nothing changed: nothing written, edit mode left.
    StatementLog log(*db);
    ds.edit();
    ds.post();
    QCOMPARE(log.count("UPDATE"), 0);
    QCOMPARE(ds.state(), Dataset::State::Browse);
}

void TestDataset::failedPostStaysInEdit() {
    fillNumbers(*db, 2);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.setUpdateTable("nums");
    ds.open();
    ds.edit();
    // An invalid QVariant is written as NULL, which the NOT NULL column refuses. The value is
    // accepted here, and the failure comes at post.
    ds.setFieldValue("_N", QVariant()); // NOT NULL
    QVERIFY_THROWS_EXCEPTION(DbError, ds.post());
    QCOMPARE(ds.state(), Dataset::State::Edit);
    QVERIFY(ds.isModified());
    QCOMPARE(db->scalar("select _N from nums where _ID = 1").toInt(), 1);
    // Goes on in the same edit: the failed post kept the buffer, so correcting the one field is
    // enough.
    ds.setFieldValue("_N", 11);
    ds.post();
    QCOMPARE(ds.state(), Dataset::State::Browse);
    QCOMPARE(ds.fieldValue("_N").toInt(), 11);
    // A failed insert leaves nothing behind and keeps the buffer.
    ds.append();
    ds.setFieldValue("_NAME", "без номера");
    QVERIFY_THROWS_EXCEPTION(DbError, ds.post());
    QCOMPARE(ds.state(), Dataset::State::Insert);
    QCOMPARE(ds.fieldValue("_NAME").toString(), QString("без номера"));
    // A record being inserted is not part of rowCount until it is posted, so the failed insert
    // leaves 2.
    QCOMPARE(ds.rowCount(), 2);
    ds.cancel();
    QCOMPARE(db->scalar("select count(*) from nums").toInt(), 2);
    // A dataset without an update table cannot write.
    Dataset ro(db.get(), "Q_Ro");
    ro.setSql("select * from nums");
    ro.open();
    // Editing is possible without an update table, and it is the post that refuses. The dataset
    // can therefore hold changes it has no way to save.
    ro.edit();
    ro.setFieldValue("_N", 5);
    QVERIFY_THROWS_EXCEPTION(DbError, ro.post());
}

void TestDataset::readOnlyAndUnknownFields() {
    fillNumbers(*db, 1);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select nums.*, _N * 2 as _TWICE from nums");
    ds.setUpdateTable("nums");
    ds.setReadOnlyFields({"_twice"});
    ds.open();
    QVERIFY(ds.isReadOnlyField("_TWICE"));
    // Read-only and unknown fields are refused when they are set, so unlike a database error this
    // one shows before any post.
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setFieldValue("_TWICE", 3));
    QVERIFY_THROWS_EXCEPTION(DbError, ds.setFieldValue("_NOPE", 3));
    QVERIFY_THROWS_EXCEPTION(DbError, ds.fieldValue("_NOPE"));
    // An injected table name never reaches SQL text.
    Dataset bad(db.get(), "Q_Bad");
    bad.setSql("select * from nums");
    bad.setUpdateTable("nums; DROP TABLE nums");
    bad.open();
    bad.edit();
    bad.setFieldValue("_N", 2);
    QVERIFY_THROWS_EXCEPTION(DbError, bad.post());
    QCOMPARE(db->scalar("select count(*) from nums").toInt(), 1);
}

void TestDataset::deleteRecord() {
    fillNumbers(*db, 3);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.setUpdateTable("nums");
    ds.open();
    ds.last();
    QSignalSpy removed(&ds, &Dataset::rowRemoved);
    ds.deleteRecord();
    QCOMPARE(removed.count(), 1);
    // The signal gives the row number the record had before it was removed.
    QCOMPARE(removed.at(0).at(0).toInt(), 2);
    QCOMPARE(ds.rowCount(), 2);
    QCOMPARE(ds.currentRow(), 1);
    QCOMPARE(ds.fieldValue("_ID").toInt(), 2);
    QCOMPARE(db->scalar("select count(*) from nums").toInt(), 2);
    ds.first();
    ds.deleteRecord();
    // After removing row 0 the current row stays 0 and shows the record that moved up. Only after
    // removing the last row, as above, does the current row step back.
    QCOMPARE(ds.fieldValue("_ID").toInt(), 2);
    ds.deleteRecord();
    QVERIFY(ds.isEmpty());
    // An empty dataset has no current record, marked by -1, and deleting in that state throws.
    QCOMPARE(ds.currentRow(), -1);
    QVERIFY_THROWS_EXCEPTION(DbError, ds.deleteRecord());
}

void TestDataset::locateFetchesAsNeeded() {
    fillNumbers(*db, 1000);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.open();
    QVERIFY(ds.locate("_NAME", "строка 900"));
    QCOMPARE(ds.currentRow(), 899);
    // Reading goes in chunks, so locate may hold more rows than it needed, but not fewer than the
    // 900 up to the match.
    QVERIFY(ds.rowCount() >= 900);
    QVERIFY(!ds.locate("_NAME", "СТРОКА 1")); // exact and case-sensitive
    // A search without a match has to read all the rows before it can say so, which makes it the
    // costly case on a long list.
    QVERIFY(!ds.locate("_N", 5000));
    QCOMPARE(ds.currentRow(), 899);         // stays put
    QVERIFY(ds.locate("_N", QString("3"))); // a number given as text
    QCOMPARE(ds.currentRow(), 2);
    QVERIFY(ds.locate("_N", 10.0));
    QCOMPARE(ds.currentRow(), 9);
}

void TestDataset::navigation() {
    fillNumbers(*db, 3);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.open();
    QVERIFY(ds.bof());
    QVERIFY(!ds.eof());
    QList<int> seen;
    // eof becomes true when next is called on the last row and not on arriving there; otherwise
    // this usual loop would leave out record 3. last, in contrast, sets eof at once.
    for (ds.first(); !ds.eof(); ds.next())
        seen << ds.fieldValue("_N").toInt();
    QCOMPARE(seen, QList<int>({1, 2, 3}));
    ds.last();
    QVERIFY(ds.eof());
    QCOMPARE(ds.currentRow(), 2);
    ds.prior();
    QCOMPARE(ds.currentRow(), 1);
    QVERIFY(!ds.bof());
    ds.prior();
    // The first prior reaches row 0 and this one tries to go past it, which leaves the row as it
    // is.
    ds.prior();
    QVERIFY(ds.bof());
    QCOMPARE(ds.currentRow(), 0);
    // Moving while editing posts the change first.
    ds.setUpdateTable("nums");
    ds.edit();
    ds.setFieldValue("_N", 42);
    ds.next();
    QCOMPARE(ds.state(), Dataset::State::Browse);
    QCOMPARE(db->scalar("select _N from nums where _ID = 1").toInt(), 42);
    ds.close();
    QVERIFY(!ds.isActive());
    // A closed dataset is at both ends, so a loop running until eof ends at once.
    QVERIFY(ds.eof() && ds.bof());
    QCOMPARE(ds.currentRow(), -1);
}

void TestDataset::localFilter() {
    fillNumbers(*db, 600);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.open();
    const int nCol = ds.fieldIndex("_N");
    QSignalSpy resets(&ds, &Dataset::reset);
    // The filter gets the number of a source row and must read it with sourceValue. value counts
    // the visible rows, which are what the filter is still deciding.
    ds.setFilter(
        [nCol](const Dataset& d, int src) { return d.sourceValue(src, nCol).toInt() % 2 == 0; });
    QCOMPARE(resets.count(), 1);
    // Half of the 256 rows read so far. Filtering does not read further to fill the screen;
    // fetchAll then brings 600 source rows, of which 300 pass.
    QCOMPARE(ds.rowCount(), 128);
    QCOMPARE(ds.fieldValue("_N").toInt(), 2);
    ds.fetchAll(); // rows fetched later are filtered as they come
    QCOMPARE(ds.rowCount(), 300);
    QCOMPARE(ds.sourceRowCount(), 600);
    QVERIFY(ds.locate("_N", 500));
    // Record 501 was read but is hidden, and locate looks among the visible rows only.
    QVERIFY(!ds.locate("_N", 501));
    ds.clearFilter();
    QCOMPARE(resets.count(), 2);
    QCOMPARE(ds.rowCount(), 600);
    QCOMPARE(ds.fieldValue("_N").toInt(), 500); // the current record stays
}

void TestDataset::lookupField() {
    addCategory(*db, 10, "Краски");
    addMaterial(*db, 10, 100, "Эмаль", 50);
    // Run while there is one material, so that alone gets unit 5. The one added next keeps unit 1,
    // and its category 99 has no row to look up.
    db->exec("UPDATE _MATERIALS SET _ID_DIMENSION = 5");
    addMaterial(*db, 99, 101, "Сирота", 60);
    Dataset dims(db.get(), "Q_Dimensions2");
    dims.setSql("select * from _DIMENSIONS order by _ID");
    dims.open();
    Dataset cats(db.get(), "Q_Catalog1");
    cats.setSql("select * from _CATALOG where _active=1 order by _ID");
    cats.open();
    Dataset ds(db.get(), "Q_EditMaterials");
    ds.setSql("select * from _materials order by _ART");
    ds.setUpdateTable("_MATERIALS");
    ds.addLookupField("_CATALOG", "_ID_PARENT", &cats, "_ID", "_NAME");
    ds.addLookupField("_DIMENSION", "_ID_DIMENSION", &dims, "_ID", "_DIMENSION");
    ds.open();
    QCOMPARE(ds.fieldValue("_CATALOG").toString(), QString("Краски"));
    QCOMPARE(ds.fieldValue("_dimension").toString(), QString("кг."));
    QVERIFY(ds.isReadOnlyField("_CATALOG"));
    QVERIFY(ds.value(1, "_CATALOG").isNull()); // no such category
    QCOMPARE(ds.value(1, "_DIMENSION").toString(), QString("шт."));
    // A looked-up field can be searched although it is not a column of the statement.
    QVERIFY(ds.locate("_CATALOG", "Краски"));
    // The lookup follows its source.
    db->exec("UPDATE _CATALOG SET _NAME = 'Эмали' WHERE _ID = 10");
    // The lookup shows what its source holds, so a name changed in the database appears after the
    // source is refreshed, with no refresh of the dataset using it.
    cats.refresh();
    QCOMPARE(ds.value(0, "_CATALOG").toString(), QString("Эмали"));
    // Editing the key field changes the looked-up value after post.
    ds.edit();
    ds.setFieldValue("_ID_DIMENSION", 2);
    ds.post();
    QCOMPARE(ds.fieldValue("_DIMENSION").toString(), QString("м."));
}

// A looked-up value is read by key from the source's statement: the source is not read
// through for it, and follows what the source shows after a change.
void TestDataset::lookupReadsSourceByKey() {
    fillNumbers(*db, 1000);
    Dataset source(db.get(), "Q_Source");
    source.setSql("select * from nums where _N > :min order by _ID");
    source.setParam("min", 0);
    source.setUpdateTable("nums");
    source.open();
    db->exec("CREATE TABLE refs (_ID INTEGER PRIMARY KEY, _NUM INTEGER)");
    // Record 3 points at 5000, which has no number, so it tests a lookup that finds nothing. Keys
    // 900 and 950 lie beyond the first 256 rows of the source, so they cannot be answered from the
    // rows it holds.
    db->exec("INSERT INTO refs VALUES (1, 900), (2, 5), (3, 5000), (4, 950)");
    Dataset ds(db.get(), "Q_Refs");
    ds.setSql("select * from refs order by _ID");
    ds.addLookupField("_NUM_NAME", "_NUM", &source, "_ID", "_NAME");
    ds.open();
    StatementLog log(*db);
    QCOMPARE(ds.value(0, "_NUM_NAME").toString(), QString("строка 900"));
    QCOMPARE(ds.value(0, "_NUM_NAME").toString(), QString("строка 900"));
    QCOMPARE(ds.value(1, "_NUM_NAME").toString(), QString("строка 5"));
    QVERIFY(ds.value(2, "_NUM_NAME").isNull());
    QCOMPARE(source.rowCount(), 256);
    // The keys were 900, 5 and 5000. The second request for 900 cost no statement, and the key
    // without a match cost a single one.
    QCOMPARE(log.texts.size(), 3); // one read per key
    QVERIFY(ds.locate("_NUM_NAME", "строка 950"));
    QCOMPARE(ds.currentRow(), 3);
    // The source's own values: its parameters as it ran, its writes.
    source.setParam("min", 920);
    // The new minimum is set but the source has not run with it, so 900 is still found. After the
    // refresh 900 is not above 920 and the value is NULL.
    QCOMPARE(ds.value(0, "_NUM_NAME").toString(), QString("строка 900"));
    source.refresh();
    QVERIFY(ds.value(0, "_NUM_NAME").isNull());
    source.setParam("min", 0);
    source.refresh();
    QVERIFY(source.locate("_ID", 5));
    source.setFieldValue("_NAME", "пятая");
    source.post();
    // The post through the source replaces the value looked up earlier for this key, with no
    // refresh in between.
    QCOMPARE(ds.value(1, "_NUM_NAME").toString(), QString("пятая"));
    source.close();
    QVERIFY(ds.value(1, "_NUM_NAME").isNull());
}

// A money sum adds the amounts each rounded to the kopeck, in the database and, after the
// dataset's own writes, without asking it again; the plain sum of the same field stays apart.
void TestDataset::moneySumRoundsEachAmount() {
    {
        DbConnection::Transaction t(*db);
        db->exec(
            "CREATE TABLE amounts (_ID INTEGER PRIMARY KEY AUTOINCREMENT, _A DOUBLE PRECISION)");
        // Each amount is 33.33 * 1.5 = 49.995, rounded to 50.00, so 300 of them make 15000. Added
        // unrounded they make 14998.5. The NULL added after them counts for nothing in either sum.
        for (int i = 0; i < 300; ++i)
            db->exec("INSERT INTO amounts (_A) VALUES (:a)", {{"a", 33.33 * 1.5}});
        db->exec("INSERT INTO amounts (_A) VALUES (NULL)");
        t.commit();
    }
    Dataset ds(db.get(), "Q_Amounts");
    ds.setSql("select _ID, _A from amounts order by _ID");
    ds.setUpdateTable("amounts");
    ds.open();
    QVERIFY(ds.canFetchMore());
    QCOMPARE(ds.aggregate("_A", Dataset::Aggregate::MoneySum).toDouble(), 15000.0);
    // Compared with a tolerance because adding 300 binary fractions need not give an exact
    // decimal.
    QVERIFY(qAbs(ds.aggregate("_A", Dataset::Aggregate::Sum).toDouble() - 14998.5) < 1e-6);
    {
        StatementLog log(*db);
        ds.append();
        // Rounded to 0.01. With one amount of 50.00 deleted, the sum is 15000 + 0.01 - 50 =
        // 14950.01. The log shows that the figure was corrected by the two writes and not summed
        // anew.
        ds.setFieldValue("_A", 0.005);
        ds.post();
        ds.first();
        ds.deleteRecord();
        QCOMPARE(ds.aggregate("_A", Dataset::Aggregate::MoneySum).toDouble(), 14950.01);
        QCOMPARE(log.count("SUM("), 0);
    }
    db->exec("DELETE FROM amounts");
    ds.refresh();
    // With no rows left the sum is an invalid QVariant and not 0, like SUM over no rows in SQL.
    QVERIFY(!ds.aggregate("_A", Dataset::Aggregate::MoneySum).isValid());
}

// Sums and counts cover every row of the statement, fetched or not, with the values the rows
// were read with.
void TestDataset::aggregateOverEveryRow() {
    fillNumbers(*db, 1000);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select _ID, _N, _N * 0.5 as _HALF, _NAME from nums where _N <= :max order by _ID");
    ds.setParam("max", 800);
    ds.setUpdateTable("nums");
    QVERIFY(!ds.aggregate("_N", Dataset::Aggregate::Sum).isValid()); // closed
    ds.open();
    QVERIFY(ds.canFetchMore());
    // 800 * 801 / 2 = 320400, and half of that, 160200, for _HALF. Summing the 256 rows held would
    // give 32896, so the figure must come from the whole statement.
    QCOMPARE(ds.aggregate("_N", Dataset::Aggregate::Sum).toLongLong(), 800LL * 801 / 2);
    QCOMPARE(ds.aggregate("_half", Dataset::Aggregate::Sum).toDouble(), 800.0 * 801 / 4);
    QCOMPARE(ds.aggregate("_ID", Dataset::Aggregate::Count).toInt(), 800);
    QCOMPARE(ds.aggregate("_N", Dataset::Aggregate::Max).toInt(), 800);
    // The four aggregates did not make the dataset fetch further rows.
    QCOMPARE(ds.rowCount(), 256);
    ds.setParam("max", 10); // not run yet: the held rows' values count
    QCOMPARE(ds.aggregate("_N", Dataset::Aggregate::Max).toInt(), 800);
    // The dataset's own writes keep the figures without asking the database again.
    {
        StatementLog log(*db);
        ds.first();
        // The current record has _N = 1, so setting it to 0 takes 1 off the sum. The new row adds
        // 5000 although it is above :max, since the dataset holds it, and the deleted one takes
        // off 2: 320400 - 1 + 5000 - 2 = 325397. One row came and one went, so the count stays
        // 800.
        ds.setFieldValue("_N", 0);
        ds.post();
        ds.append();
        ds.setFieldValue("_N", 5000);
        ds.post();
        QVERIFY(ds.locate("_N", 2));
        ds.deleteRecord();
        QCOMPARE(ds.aggregate("_N", Dataset::Aggregate::Sum).toLongLong(),
                 800LL * 801 / 2 - 1 + 5000 - 2);
        QCOMPARE(ds.aggregate("_ID", Dataset::Aggregate::Count).toInt(), 800);
        QCOMPARE(log.count("SUM("), 0);
    }
    ds.setParam("max", -1);
    ds.refresh();
    QVERIFY(!ds.aggregate("_N", Dataset::Aggregate::Sum).isValid()); // no rows
    QVERIFY_THROWS_EXCEPTION(DbError, ds.aggregate("_NOPE", Dataset::Aggregate::Sum));
}

void TestDataset::afterPostHookAndFieldChanged() {
    fillNumbers(*db, 2);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums order by _ID");
    ds.setUpdateTable("nums");
    int hooks = 0;
    // The hook runs inside post and re-reads the dataset it is called from, so by then the post
    // must have left edit mode, and the current record must survive the refresh.
    ds.setAfterPost([&hooks](Dataset& d) {
        ++hooks;
        d.refresh(); // what the after-post handlers of the order lines do
    });
    ds.open();
    QSignalSpy fields(&ds, &Dataset::fieldChanged);
    QSignalSpy states(&ds, &Dataset::stateChanged);
    ds.next();
    QCOMPARE(fields.count(), 1);
    // Moving to another record reports a change once for the whole record, with no field named;
    // setting a field names that field.
    QCOMPARE(fields.at(0).at(0).toString(), QString());
    ds.setFieldValue("_NAME", "изменено"); // enters edit mode itself
    QCOMPARE(ds.state(), Dataset::State::Edit);
    QCOMPARE(fields.last().at(0).toString(), QString("_NAME"));
    ds.post();
    QCOMPARE(hooks, 1);
    QCOMPARE(ds.currentRow(), 1);
    QCOMPARE(ds.fieldValue("_NAME").toString(), QString("изменено"));
    // The refresh inside the hook adds no state change: the record went to Edit and back to Browse
    // once.
    QCOMPARE(states.count(), 2); // Edit, Browse
    ds.edit();
    ds.cancel();
    // Cancelling goes back to Browse without writing, so the hook is not called.
    QCOMPARE(hooks, 1);
}

void TestDataset::modelFollowsDataset() {
    fillNumbers(*db, 700);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select * from nums where _N <= :max order by _ID");
    ds.declareParam("max", 1000);
    ds.setUpdateTable("nums");
    {
        // Rows come as the view asks for them.
        DatasetModel plain(&ds);
        ds.open();
        QCOMPARE(plain.rowCount(), 256);
        QCOMPARE(plain.columnCount(), 3);
        QCOMPARE(plain.headerData(ds.fieldIndex("_NAME"), Qt::Horizontal).toString(),
                 QString("_NAME"));
        QVERIFY(plain.canFetchMore(QModelIndex()));
        plain.fetchMore(QModelIndex());
        QCOMPARE(plain.rowCount(), 512);
        QCOMPARE(plain.data(plain.index(300, plain.columnOf("_N"))).toInt(), 301);
        // A listener that reads everything while rows are being announced (a footer sum).
        auto once = std::make_shared<bool>(false);
        connect(&plain, &QAbstractItemModel::rowsAboutToBeInserted, &ds, [&ds, once] {
            if (!*once) {
                *once = true;
                ds.fetchAll();
            }
        });
        // The model is about to add rows after 512 when the listener brings the whole rest. The
        // counts below check that those rows are not added twice.
        plain.fetchMore(QModelIndex());
        QCOMPARE(ds.rowCount(), 700);
        QCOMPARE(plain.rowCount(), 700);
        QCOMPARE(plain.data(plain.index(699, plain.columnOf("_N"))).toInt(), 700);
    }
    // A second model on the same dataset. The first has left its scope, so from here on the tester
    // watches the only one attached.
    DatasetModel model(&ds);
    // The tester fetches on every change, so the counts below follow the dataset.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ds.refresh();
    QCOMPARE(model.rowCount(), ds.rowCount());
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), ds.rowCount());
    ds.locate("_N", 10);
    ds.deleteRecord();
    QCOMPARE(model.rowCount(), ds.rowCount());
    // Record 10 was at row 9; with it gone, record 11 has moved up there.
    QCOMPARE(model.data(model.index(9, model.columnOf("_N"))).toInt(), 11);
    ds.append();
    ds.setFieldValue("_N", 5);
    ds.post();
    QCOMPARE(model.rowCount(), ds.rowCount());
    // Written past the dataset, so the view learns of it through refreshRecord on the current
    // record and not before.
    db->exec("UPDATE nums SET _NAME = NULL WHERE _N = 1");
    ds.first();
    ds.refreshRecord();
    // The model gives an invalid QVariant for a NULL, unlike Dataset::value, which may keep the
    // type of the column.
    QVERIFY(!model.data(model.index(0, model.columnOf("_NAME"))).isValid());
    ds.setParam("max", 100);
    ds.refresh();
    QCOMPARE(model.rowCount(), 100); // 99 old rows and the appended one
    ds.setFilter([](const Dataset&, int r) { return r < 10; });
    QCOMPARE(model.rowCount(), 10);
    ds.close();
    QCOMPARE(model.rowCount(), 0);
    // Closing the dataset leaves no rows; detaching it leaves no columns either, so a model
    // without a dataset can still be asked.
    model.setDataset(nullptr);
    QCOMPARE(model.columnCount(), 0);
}

void TestDataset::modelSetDataPostsOrReportsFailure() {
    fillNumbers(*db, 3);
    Dataset ds(db.get(), "Q_Nums");
    ds.setSql("select nums.*, _N * 10 as _TEN from nums order by _ID");
    ds.setUpdateTable("nums");
    ds.setReadOnlyFields({"_TEN"});
    DatasetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ds.open();
    // _TEN is listed here and is still not editable, because the dataset's read-only mark wins.
    // _NAME could be written but is not listed. A field needs both to be editable.
    model.setEditableFields({"_N", "_TEN"});
    // The same index is used after a successful and before a failed setData, which works because
    // posting changes values in place and does not remove the row.
    const QModelIndex n = model.index(1, model.columnOf("_N"));
    QVERIFY(model.flags(n) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(1, model.columnOf("_TEN"))) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(1, model.columnOf("_NAME"))) & Qt::ItemIsEditable));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy failed(&model, &DatasetModel::postFailed);
    // setData sets the field and posts at once, so the database has the 7 before the view goes on.
    // The row is read back too, which turns _TEN into 7 * 10.
    QVERIFY(model.setData(n, 7));
    QCOMPARE(db->scalar("select _N from nums where _ID = 2").toInt(), 7);
    QCOMPARE(model.data(model.index(1, model.columnOf("_TEN"))).toInt(), 70);
    QVERIFY(changed.count() >= 1);
    // The NOT NULL column refuses the value. setData answers false and sends the error text by
    // signal, since a view cannot catch an exception; the dataset stays in edit with the refused
    // value until it is cancelled.
    QVERIFY(!model.setData(n, QVariant()));
    QCOMPARE(failed.count(), 1);
    QVERIFY(!failed.at(0).at(0).toString().isEmpty());
    QCOMPARE(ds.state(), Dataset::State::Edit);
    ds.cancel();
    QCOMPARE(db->scalar("select _N from nums where _ID = 2").toInt(), 7);
}

void TestDataset::placeholdersOfStatement_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    // Names come in the order they first appear and keep their spelling, so Y stays in upper case.
    // The second :x adds nothing.
    QTest::newRow("in order, once each")
        << "SELECT * FROM t WHERE a = :x AND b = :Y OR c = :x" << QStringList{"x", "Y"};
    // A colon inside quotes, brackets, backticks or either kind of comment is skipped. Only :g
    // stands in plain SQL, and it is found because each skipped part is closed properly before it.
    QTest::newRow("text, quoted names and comments hold none")
        << "SELECT ':a', \":b\", [:c], `:d` -- :e\n /* :f */ FROM t WHERE g = :g"
        << QStringList{"g"};
    // The two colons of a cast have to be taken together; looking at the second alone would give a
    // parameter named text.
    QTest::newRow("a cast is not one") << "SELECT a::text, :p FROM t" << QStringList{"p"};
    QTest::newRow("right after a name or a bracket")
        << "SELECT x FROM t WHERE (y=:a1) AND z IN(:b_2)" << QStringList{"a1", "b_2"};
    // A colon with no name after it gives no placeholder, and an empty list is a valid answer.
    QTest::newRow("a lone colon") << "SELECT : FROM t" << QStringList{};
}

void TestDataset::placeholdersOfStatement() {
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QCOMPARE(SqlText::placeholders(sql), names);
}

// Runs the tests under a QCoreApplication, which is enough for item models and processEvents and
// needs no display.
QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
