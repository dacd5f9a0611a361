// Moving a shop from its file onto an empty server database: every table and photo arrives as it
// was, the ids go on after the file's, the server's own sums agree; a database that holds a shop
// already is refused, and a copy that does not agree with the file leaves the server empty.
#include "data/AppPaths.h"
#include "data/LocalInstance.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/ShopMove.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SchemaInfo.h"
#include "shopgen/ShopGenerator.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Every value as one text that tells the kinds apart where the engines keep them apart.
QString shown(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.metaType().id()) {
    case QMetaType::QByteArray:
        return QStringLiteral("bytes:") + QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::Double:
        return QStringLiteral("real:") + QString::number(v.toDouble(), 'g', 17);
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QStringLiteral("int:") + QString::number(v.toLongLong());
    default:
        return QStringLiteral("text:") + v.toString();
    }
}

// The rows of a table in the order of `key`, each as the shown values of `columns`.
QStringList rowsOf(DbConnection& c, const QString& table, const QStringList& columns,
                   const QString& key) {
    QSqlQuery q = c.exec(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                         QStringLiteral(" FROM ") + table + QStringLiteral(" ORDER BY ") + key);
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < columns.size(); ++i)
            values << shown(q.value(i));
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

QString keyOf(const QString& table) {
    if (table == QLatin1String("_ORDER_EDIT_SOURCE"))
        return QStringLiteral("_COUNTER, _ID_SALE");
    if (table == QLatin1String("_SALE_SUMS"))
        return QStringLiteral("_ID_SALE");
    return QStringLiteral("_ID");
}

// The test server's connection string of `database`.
QString serverAddressOf(const QString& database) {
    return QStringLiteral("host=%1 user=qv dbname=%2")
        .arg(qEnvironmentVariable("QV_PG_HOST"), database);
}

// A fresh database on the test server, dropped at the end.
struct ServerDatabase {
    QString name;
    QString conninfo;
    std::unique_ptr<DbConnection> c = std::make_unique<DbConnection>();
    ServerDatabase() {
        name = createServerDatabase(&conninfo);
        c->openServer(conninfo);
    }
    ~ServerDatabase() {
        c.reset();
        dropServerDatabase(name);
    }
};

} // namespace

class TestShopMove : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;
    std::unique_ptr<DbConnection> m_source;

    // What no generated shop has: texts with COPY's own characters, a tab of an open order and
    // its line, a counter's edit buffer and its source, a staged material, a payment, and the
    // newest sale deleted (its id must not be given out again).
    void addWhatTheGeneratorLacks(DbConnection& c) {
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _NAME = :n, _DESCRIPTION = :d WHERE _ID = "
                              "(SELECT MIN(_ID) FROM _MATERIALS)"),
               {{QStringLiteral("n"), QStringLiteral("Плитка \"Ёлка\" 30\\40\tсерая")},
                {QStringLiteral("d"), QStringLiteral("строка 1\nстрока 2\r\nконец \\N ' ;")}});
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _DESCRIPTION = '' WHERE _ID = "
                              "(SELECT MAX(_ID) FROM _MATERIALS)"));
        const qint64 order = c.insert(QStringLiteral(
            "INSERT INTO _ORDER_NUMS (_DATE, _COUNTER) VALUES ('2026-03-01 10:00:00.000', 2)"));
        c.exec(QStringLiteral("INSERT INTO _ORDER (_TEMP_ID, _ID_PRODUCT, _NAME, _COUNT, _PRICE) "
                              "VALUES (:t, 2, 'Гвозди', 1.5, 0.1)"),
               {{QStringLiteral("t"), order}});
        c.exec(QStringLiteral(
            "INSERT INTO _order_edit (_ID_SALE, _TEMP_ID, _ID_PRODUCT, _NAME, _ID_DIMENSION,"
            " _COUNT, _PRICE, _COUNT_APPLIED, _COUNTER) VALUES (3, NULL, 2, 'Гвозди', 1, 2, 7.25,"
            " 2, 1)"));
        c.exec(QStringLiteral("INSERT INTO _ORDER_EDIT_SOURCE (_COUNTER, _ID_SALE, _LINES) VALUES "
                              "(1, 3, 'abc123')"));
        c.exec(QStringLiteral("INSERT INTO _TEMP_MAT (_ART, _ID_PARENT, _NAME, _ACTIVE, _COUNTER)"
                              " VALUES (99001, 1, 'С сервера', 1, 3)"));
        c.exec(
            QStringLiteral("INSERT INTO _PAYMENTS (_DATE_TIME, _ID_USER, _ID_SALE, _SUMMA, _KIND)"
                           " VALUES ('2026-03-02 11:00:00.000', 1, 3, 12.345, 1)"));
        c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID_SALE = "
                              "(SELECT MAX(_ID) FROM _sales)"));
        c.exec(QStringLiteral("DELETE FROM _sales WHERE _ID = (SELECT MAX(_ID) FROM _sales)"));
    }

    qint64 fileFigure(const QString& statement) { return m_source->scalar(statement).toLongLong(); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("shop.db"));
        ShopSize size = ShopSize::scaled(300);
        size.photoPercent = 30;
        size.days = 90;
        ShopGenerator::generate(m_file, size, 7);
        m_source = std::make_unique<DbConnection>();
        m_source->openFile(m_file);
        addWhatTheGeneratorLacks(*m_source);
        QVERIFY(fileFigure(QStringLiteral("SELECT COUNT(*) FROM _ORDERS_MATERIALS")) > 200);
        QVERIFY(fileFigure(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS WHERE _IMAGE IS NOT "
                                          "NULL")) > 0);
    }

    void cleanupTestCase() { m_source.reset(); }

    void movesEveryTableAsItIs() {
        ServerDatabase server;
        QList<int> dones;
        int lastTotal = -1;
        ShopMoveReport report;
        try {
            report = ShopMove::copy(*m_source, *server.c, [&](int done, int total, const QString&) {
                dones << done;
                lastTotal = total;
            });
        } catch (const DbError& e) {
            QFAIL(qPrintable(e.message()));
        }
        DbConnection& to = *server.c;

        // Every table, row by row, value by value (computed columns are each engine's own).
        qint64 rows = 0;
        for (const QString& table : report.tables) {
            const QStringList columns = SchemaInfo::columns(*m_source, table);
            const QStringList file = rowsOf(*m_source, table, columns, keyOf(table));
            QCOMPARE(rowsOf(to, table, columns, keyOf(table)), file);
            rows += file.size();
        }
        QCOMPARE(report.rows, rows);
        // Every index and trigger of a new shop on the server is there (built again after the
        // rows, triggers on again).
        {
            ServerDatabase fresh;
            Schema::create(*fresh.c);
            for (const QString& table : report.tables) {
                QCOMPARE(SchemaInfo::indexes(to, table), SchemaInfo::indexes(*fresh.c, table));
                QCOMPARE(SchemaInfo::triggers(to, table), SchemaInfo::triggers(*fresh.c, table));
            }
            QVERIFY(SchemaInfo::indexes(to, QStringLiteral("_ORDERS_MATERIALS"))
                        .contains(QStringLiteral("ix_om_sale_cover")));
        }
        for (const QString& table : Schema::clearableTables())
            QVERIFY2(report.tables.contains(table), qPrintable(table));
        QVERIFY(report.tables.contains(QStringLiteral("_ORDER_EDIT_SOURCE")));
        // The server summed its sales itself, to the same figures.
        const QStringList sums{QStringLiteral("_ID_SALE"), QStringLiteral("_SUMMA"),
                               QStringLiteral("_SUMMA_OPT")};
        QCOMPARE(rowsOf(to, QStringLiteral("_SALE_SUMS"), sums, QStringLiteral("_ID_SALE")),
                 rowsOf(*m_source, QStringLiteral("_SALE_SUMS"), sums, QStringLiteral("_ID_SALE")));
        QVERIFY(report.checks.contains(
            QStringLiteral("_MATERIALS: остаток %1")
                .arg(fileFigure(QStringLiteral(
                    "SELECT SUM(CAST(round(_COUNT * 1000) AS BIGINT)) FROM _MATERIALS")))));

        // Progress from nothing to every row, never backwards.
        QVERIFY(dones.size() >= report.tables.size());
        QCOMPARE(dones.first(), 0);
        QCOMPARE(qint64(dones.last()), rows);
        QCOMPARE(qint64(lastTotal), rows);
        QVERIFY(std::is_sorted(dones.begin(), dones.end()));

        // New rows get ids after the file's, the deleted newest sale's id included.
        const qint64 lastSale =
            fileFigure(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = '_sales'"));
        QVERIFY(lastSale >
                fileFigure(QStringLiteral("SELECT MAX(_ID) FROM _sales"))); // the deleted one
        const qint64 sale = to.insert(QStringLiteral(
            "INSERT INTO _sales (_ID_USER, _DATE_TIME, _TYPE_PAY, _ostatok) VALUES (1, "
            "'2026-04-01 09:00:00.000', 2, 0)"));
        QCOMPARE(sale, lastSale + 1);
        const qint64 material = to.insert(QStringLiteral(
            "INSERT INTO _MATERIALS (_ID_PARENT, _ART, _NAME, _COUNT, _ACTIVE) VALUES (1, 1, "
            "'Новый', 0, 1)"));
        QVERIFY(material > fileFigure(QStringLiteral("SELECT MAX(_ID) FROM _MATERIALS")));

        // The server's own triggers are on again: a line added sums its sale.
        to.exec(QStringLiteral("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _COUNT, "
                               "_PRICE) VALUES (:s, :m, 2, 10.5)"),
                {{QStringLiteral("s"), sale}, {QStringLiteral("m"), material}});
        QCOMPARE(to.scalar(QStringLiteral("SELECT _SUMMA FROM _SALE_SUMS WHERE _ID_SALE = :s"),
                           {{QStringLiteral("s"), sale}})
                     .toDouble(),
                 21.0);

        // The file is as it was, and free for the counter again.
        m_source->exec(QStringLiteral("UPDATE _settings SET _PanelSize = _PanelSize"));
    }

    void refusesATargetThatHoldsAShop_data() {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a shop") << QStringLiteral("shop")
                                << QStringLiteral("уже есть магазин (в таблице _settings");
        QTest::newRow("a shop's table without rows")
            << QStringLiteral("CREATE TABLE _clients (_id BIGINT)")
            << QStringLiteral("уже есть таблицы магазина");
    }
    void refusesATargetThatHoldsAShop() {
        QFETCH(QString, prepare);
        QFETCH(QString, refusal);
        ServerDatabase server;
        if (prepare == QLatin1String("shop")) {
            Schema::create(*server.c);
            server.c->exec(QStringLiteral("INSERT INTO _CLIENTS (_USER) VALUES ('Прежний')"));
        } else {
            server.c->exec(prepare);
        }
        try {
            ShopMove::copy(*m_source, *server.c);
            QFAIL("a database holding a shop was written over");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
            QVERIFY(e.message().contains(QStringLiteral("только в пустую базу данных")));
        }
        // Nothing of the target changed.
        if (prepare == QLatin1String("shop")) {
            QCOMPARE(server.c->scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS")).toInt(), 1);
            QCOMPARE(server.c->scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS")).toInt(),
                     0);
        } else {
            QVERIFY(!SchemaInfo::hasTable(*server.c, QStringLiteral("_settings")));
        }
    }

    void refusesOtherEngines() {
        ServerDatabase server;
        DbConnection otherFile;
        otherFile.openFile(m_dir.filePath(QStringLiteral("other.db")));
        const struct {
            DbConnection* from;
            DbConnection* to;
            const char* refusal;
        } cases[] = {{server.c.get(), server.c.get(), "из файла"},
                     {m_source.get(), &otherFile, "на сервере"}};
        for (const auto& c : cases) {
            try {
                ShopMove::copy(*c.from, *c.to);
                QFAIL("moved between the wrong engines");
            } catch (const DbError& e) {
                QVERIFY2(e.message().contains(QString::fromUtf8(c.refusal)),
                         qPrintable(e.message()));
            }
        }
        QVERIFY(!SchemaInfo::hasTable(otherFile, QStringLiteral("_settings")));
        QVERIFY(!SchemaInfo::hasTable(*server.c, QStringLiteral("_settings")));
    }

    // What the server holds is changed behind the copy's back once a table is written: the check
    // names the first figure that disagrees, and the server keeps nothing of the shop.
    void aMismatchLeavesTheServerEmpty_data() {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        QTest::newRow("stock") << QStringLiteral("_MATERIALS")
                               << QStringLiteral("UPDATE _MATERIALS SET _COUNT = _COUNT + 0.001 "
                                                 "WHERE _ID = (SELECT MAX(_ID) FROM _MATERIALS)")
                               << QStringLiteral("в таблице _MATERIALS не сходится «остаток»");
        QTest::newRow("a photo") << QStringLiteral("_MATERIALS")
                                 << QStringLiteral(
                                        "UPDATE _MATERIALS SET _IMAGE = NULL WHERE _ID = (SELECT "
                                        "MIN(_ID) FROM _MATERIALS WHERE _IMAGE IS NOT NULL)")
                                 << QStringLiteral("«байты фотографий»");
        QTest::newRow("a client more")
            << QStringLiteral("_CLIENTS")
            << QStringLiteral("INSERT INTO _CLIENTS (_USER) VALUES ('Лишний')")
            << QStringLiteral("в таблице _CLIENTS не сходится «строк»");
        QTest::newRow("a debt") << QStringLiteral("_sales")
                                << QStringLiteral("UPDATE _sales SET _ostatok = _ostatok + 1 "
                                                  "WHERE _ID = (SELECT MIN(_ID) FROM _sales)")
                                << QStringLiteral("в таблице _sales не сходится «долги»");
        QTest::newRow("a line's price")
            << QStringLiteral("_ORDERS_MATERIALS")
            << QStringLiteral("UPDATE _ORDERS_MATERIALS SET _PRICE = _PRICE + 1 WHERE _ID = "
                              "(SELECT MIN(_ID) FROM _ORDERS_MATERIALS)")
            << QStringLiteral("в таблице _ORDERS_MATERIALS не сходится «суммы»");
    }
    void aMismatchLeavesTheServerEmpty() {
        QFETCH(QString, after);
        QFETCH(QString, change);
        QFETCH(QString, named);
        ServerDatabase server;
        bool changed = false;
        try {
            ShopMove::copy(*m_source, *server.c, [&](int, int, const QString& table) {
                if (table == after && !changed) {
                    changed = true;
                    server.c->exec(change);
                }
            });
            QFAIL("a copy that disagrees with the file was kept");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
            QVERIFY(e.message().contains(QStringLiteral("На сервере ничего не сохранено")));
        }
        QVERIFY(changed);
        QVERIFY(!SchemaInfo::hasTable(*server.c, QStringLiteral("_settings")));
        QVERIFY(!SchemaInfo::hasTable(*server.c, QStringLiteral("_MATERIALS")));
        // Empty indeed: the same database takes the shop afterwards.
        const ShopMoveReport report = ShopMove::copy(*m_source, *server.c);
        QCOMPARE(server.c->scalar(QStringLiteral("SELECT COUNT(*) FROM _sales")).toLongLong(),
                 fileFigure(QStringLiteral("SELECT COUNT(*) FROM _sales")));
        QVERIFY(report.rows > 0);
    }

    // The counter's side of a shop on a server: the database made when missing, an empty shop or
    // the file's moved in, a shop already there kept, and the counter registered with its number.
    void theToolMakesAShopAndRegistersTheCounter() {
        QTemporaryDir instances;
        const QString database =
            QStringLiteral("qv_tool_%1").arg(QCoreApplication::applicationPid());
        dropServerDatabase(database);
        auto tool = [&](const QStringList& more) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUARVEL_INSTANCE_DIR"), instances.path());
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(QV_SERVER_SHOP_EXE),
                    QStringList{QStringLiteral("--host"), qEnvironmentVariable("QV_PG_HOST"),
                                QStringLiteral("--user"), QStringLiteral("qv"),
                                QStringLiteral("--database"), database} +
                        more);
            p.waitForFinished(-1);
            return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
        };
        const QString sales = QStringLiteral("SELECT COUNT(*) FROM _sales");
        QCOMPARE(tool({QStringLiteral("--counter"), QStringLiteral("2")}), QString());
        {
            DbConnection c;
            c.openServer(serverAddressOf(database));
            QCOMPARE(Schema::version(c), Schema::CurrentVersion);
            QCOMPARE(c.scalar(sales).toInt(), 0);
        }
        AppPaths::setInstancesRoot(instances.path());
        QCOMPARE(LocalInstance::counter(ShopFiles::instanceName()), 2);
        const QString attached =
            LocalInstance::attachedFile(ShopFiles::instanceName(), ShopFiles::databaseName());
        QVERIFY2(attached.endsWith(QStringLiteral("dbname=") + database), qPrintable(attached));
        AppPaths::setInstancesRoot(QString());
        // A shop is there now: a move into it is not made, the shop stays as it is.
        QCOMPARE(tool({QStringLiteral("--counter"), QStringLiteral("3"), QStringLiteral("--move"),
                       m_file}),
                 QString());
        {
            DbConnection c;
            c.openServer(serverAddressOf(database));
            QCOMPARE(c.scalar(sales).toInt(), 0);
        }
        dropServerDatabase(database);
        // A new database gets the file's shop.
        QCOMPARE(tool({QStringLiteral("--counter"), QStringLiteral("1"), QStringLiteral("--move"),
                       m_file}),
                 QString());
        {
            DbConnection c;
            c.openServer(serverAddressOf(database));
            QCOMPARE(c.scalar(sales).toLongLong(), fileFigure(sales));
        }
        dropServerDatabase(database);
        QVERIFY(tool({QStringLiteral("--counter"), QStringLiteral("0")}).contains("usage"));
        QVERIFY(tool({QStringLiteral("--counter"), QStringLiteral("1"),
                      QStringLiteral("--database"), QStringLiteral("Bad-Name")})
                    .contains("lower-case"));
    }
};

QTEST_MAIN(TestShopMove)
#include "tst_shop_move.moc"
