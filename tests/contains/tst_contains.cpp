// The folding "contains" the name searches use (qv_contains), through SQL on a real shop file:
// letter case, ё, letters outside Russian that fold onto Latin ones, partial matches that start
// again, empty and NULL texts, and bytes that are not UTF-8.

#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "support/ShopFixture.h"

#include <QtTest>

class TestContains : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        m_shop = std::make_unique<ShopFixture>();
        QVERIFY(m_shop->connect());
    }
    void cleanupTestCase() { m_shop.reset(); }

    void contains_data() {
        QTest::addColumn<QString>("hay");  // an SQL expression
        QTest::addColumn<QString>("text"); // an SQL expression
        QTest::addColumn<int>("expected");
        QTest::newRow("case") << "'Иванов Иван'"
                              << "'иВАН'" << 1;
        QTest::newRow("capital ё") << "'Фёдоров'"
                                   << "'ФЁД'" << 1;
        QTest::newRow("е is not ё") << "'Фёдоров'"
                                    << "'фед'" << 0;
        QTest::newRow("starts again after a partial match") << "'аааб'"
                                                            << "'ааб'" << 1;
        QTest::newRow("overlapping start") << "'абабв'"
                                           << "'абв'" << 1;
        QTest::newRow("at the very end") << "'Петров Пётр'"
                                         << "'пётр'" << 1;
        QTest::newRow("longer than the text") << "'ab'"
                                              << "'abc'" << 0;
        QTest::newRow("Latin case") << "'KNAUF'"
                                    << "'knauf'" << 1;
        QTest::newRow("Kelvin sign folds to k") << "'5 " + QString(QChar(0x212A)) + "'"
                                                << "'k'" << 1;
        QTest::newRow("dotted capital I is a letter of its own")
            << "'" + QString(QChar(0x130)) + "stanbul'"
            << "'ist'" << 0;
        QTest::newRow("digits") << "'+7 900 123'"
                                << "'0 1'" << 1;
        QTest::newRow("empty text matches") << "'что угодно'"
                                            << "''" << 1;
        QTest::newRow("NULL text matches") << "'что угодно'"
                                           << "NULL" << 1;
        QTest::newRow("NULL name") << "NULL"
                                   << "'а'" << 0;
        QTest::newRow("empty name") << "''"
                                    << "'а'" << 0;
        QTest::newRow("stray byte read as Latin-1") << "CAST(X'C341' AS TEXT)"
                                                    << "'ãa'" << 1;
        QTest::newRow("stray byte, no match") << "CAST(X'C341' AS TEXT)"
                                              << "'б'" << 0;
    }
    void contains() {
        QFETCH(QString, hay);
        QFETCH(QString, text);
        QFETCH(int, expected);
        DbConnection& c = *m_shop->sql().SQL_Connection;
        QCOMPARE(c.scalar("SELECT qv_contains(" + hay + ", " + text + ")").toInt(), expected);
        // The same answer as looking for the folded text in the folded name.
        QCOMPARE(c.scalar("SELECT COALESCE(" + text + ", '') = '' OR COALESCE(instr(qv_fold(" +
                          hay + "), qv_fold(" + text + ")), 0) > 0")
                     .toInt(),
                 expected);
        // Over rows of a table, where the text is kept from row to row.
        c.exec(QStringLiteral("DROP TABLE IF EXISTS t"));
        c.exec(QStringLiteral("CREATE TABLE t (s TEXT)"));
        c.exec("INSERT INTO t VALUES ('нет'), (" + hay + "), ('тоже нет')");
        QCOMPARE(c.scalar("SELECT COUNT(*) FROM t WHERE qv_contains(s, " + text +
                          ") = 1 AND "
                          "rowid = 2")
                     .toInt(),
                 expected);
    }

private:
    std::unique_ptr<ShopFixture> m_shop;
};

QTEST_GUILESS_MAIN(TestContains)
#include "tst_contains.moc"
