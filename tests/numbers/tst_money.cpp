// Rounding and showing money, in the shop's (Russian) locale.

#include "base/Money.h"
#include "db/DbConnection.h"

#include <QLocale>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <random>

// The expected texts hold only under the Russian locale, with its decimal comma and grouped
// thousands, so initTestCase() must set the default before the tables are built.
class TestMoney : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before the other slots; the "huge" row below reads the default locale
    // while its table is being filled.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

    void rounds_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("binary below half") << 33.33 * 1.5 << QStringLiteral("50,00");
        // The double nearest 1.005 lies slightly below it, and multiplied by 100 it gives
        // 100.49999999999999. Plain rounding of that product would show 1,00, so this row catches
        // a naive implementation.
        QTest::newRow("1.005") << 1.005 << QStringLiteral("1,01");
        QTest::newRow("half-kopeck remainder") << 1079.535 << QStringLiteral("1 079,54");
        // Halves go away from zero: -2.675 becomes -2,68, where rounding towards plus infinity
        // would give -2,67.
        QTest::newRow("negative half") << -2.675 << QStringLiteral("-2,68");
        QTest::newRow("below half") << 2.674999 << QStringLiteral("2,67");
        QTest::newRow("carry into units") << 9.995 << QStringLiteral("10,00");
        QTest::newRow("carry into new digit") << 99.999 << QStringLiteral("100,00");
        // A negative amount that rounds to nothing must lose its sign as well, so "-0,00" fails
        // here.
        QTest::newRow("minus zero") << -0.001 << QStringLiteral("0,00");
        QTest::newRow("whole") << 1500.0 << QStringLiteral("1 500,00");
        // Doubles near 1e300 lie far more than a kopeck apart, so rounding must leave the value
        // alone and the locale's own text of it is the expectation.
        QTest::newRow("huge")
            << 1e300 << QLocale().toString(1e300, 'f', 2).replace(QChar(0xa0), QLatin1Char(' '));
    }
    void rounds() {
        QFETCH(double, amount);
        QFETCH(QString, shown);
        // The locale groups thousands with a no-break space (U+00A0); it is swapped for a plain
        // one to match the literals typed in the table.
        QCOMPARE(Money::number(amount).replace(QChar(0xa0), QLatin1Char(' ')), shown);
    }

    // Amounts are compared as whole kopecks: 1079.535 counts as 1079.54, and 0.7 - 0.4, which is
    // not exactly 0.3 in binary, still equals 0.3.
    void sameKopecks() {
        QVERIFY(Money::same(1079.535, 1079.54));
        QVERIFY(!Money::same(1079.535, 1079.53));
        QVERIFY(Money::same(0.7 - 0.4, 0.3));
        QVERIFY(!Money::same(0.3, 0.31));
    }

    // Amounts of prices and counts of up to three decimals, below 100 million: the rounding
    // equals the exact decimal one, made in whole numbers (thousandths times thousandths).
    void roundsTheExactDecimal() {
        // The fixed seed makes the generator give the same numbers on each run, so a failing pair
        // can be met again.
        std::mt19937_64 random(20261221);
        int checked = 0;
        for (int i = 0; i < 300000; ++i) {
            // The second draw picks a power of ten from 10 to 10^11 as the limit, which makes
            // short prices as common as long ones. The result is in thousandths of a rouble.
            const qint64 price = qint64(random() % 100000000000ULL) %
                                 qint64(std::pow(10.0, double(1 + random() % 11)));
            const qint64 count =
                qint64(random() % 10000000ULL) % qint64(std::pow(10.0, double(1 + random() % 7)));
            const double value = (double(price) / 1000.0) * (double(count) / 1000.0);
            // A price near 100 million times a count in the thousands leaves the range this test
            // covers, so such pairs are skipped.
            if (value >= 1e8)
                continue;
            // Micro-roubles to kopecks, half up (both are positive).
            const qint64 kopecks = qint64((__int128(price) * count + 5000) / 10000);
            // Worked example: price 33330 and count 1500 give 49995000 micro-roubles; adding 5000
            // and dividing by 10000 gives 5000 kopecks, that is 50.00.
            QCOMPARE(Money::round(value), double(kopecks) / 100.0);
            // Adding 0.0 turns the -0.0 that comes from negating zero into a plain zero.
            QCOMPARE(Money::round(-value), -double(kopecks) / 100.0 + 0.0);
            ++checked;
        }
        // Guards against a range check that skips nearly everything and lets the loop pass without
        // testing.
        QVERIFY(checked > 100000);
    }

    // A line's amount, and a total of rounded amounts counted in kopecks.
    void amountsAndTotals() {
        QCOMPARE(Money::amount(33.33, 1.5), 50.0);
        QCOMPARE(Money::amount(1.005, 1), 1.01);
        Money::Total t;
        QVERIFY(!t.any());
        QCOMPARE(t.value(), 0.0);
        // Each amount is rounded before it is added: 50.00 + 1079.54 + 5674.94 = 6804.48.
        for (double a : {33.33 * 1.5, 1079.535, 5674.935})
            t.add(a);
        QVERIFY(t.any());
        QCOMPARE(t.value(), 6804.48); // the unrounded sum is 6804.465
        Money::Total many;
        // 0.1 has no exact binary form, so summing doubles would drift; 100000 times 10 kopecks is
        // exactly 10000.00.
        for (int i = 0; i < 100000; ++i)
            many.add(0.1);
        QCOMPARE(many.value(), 10000.0);
    }

    // The SQL form gives, bit for bit, what round() gives, for amounts of every kind: the
    // table's values and a spread of binary values over the whole range.
    void sqlFormIsTheSame() {
        // Declared before the connection, so the connection is destroyed first and the directory
        // is removed afterwards.
        QTemporaryDir dir;
        DbConnection c;
        c.openFile(dir.filePath(QStringLiteral("money.db")));
        c.exec(QStringLiteral("CREATE TABLE t (i INTEGER PRIMARY KEY, v DOUBLE PRECISION)"));
        // 45035996273704.96 is 2^52 kopecks, the size from which a double counting kopecks has no
        // room for a fraction; its neighbour in the list lies just below.
        QList<double> values = {33.33 * 1.5,
                                49.995,
                                0.005,
                                1.005,
                                1079.535,
                                -2.675,
                                2.674999,
                                9.995,
                                99.999,
                                -0.001,
                                0.0,
                                1500.0,
                                1e300,
                                -1e300,
                                45035996273704.96,
                                45035996273704.95,
                                1e15,
                                0.285,
                                6804.465};
        std::mt19937_64 random(7);
        for (int i = 0; i < 20000; ++i) {
            // Thousandths between -1000000 and 999999.999; those ending in 5 fall on a half
            // kopeck.
            values << double(qint64(random() % 2000000000ULL) - 1000000000) / 1000.0;
            // A random 53-bit integer scaled by 2^-70 to 2^9 covers tiny fractions as well as
            // values up to 2^62.
            values << std::ldexp(double(random() % (1ULL << 53)), int(random() % 80) - 70);
        }
        {
            DbConnection::Transaction tx(c);
            for (int i = 0; i < values.size(); ++i)
                c.exec(QStringLiteral("INSERT INTO t (i, v) VALUES (:i, :v)"),
                       {{"i", i}, {"v", values[i]}});
            c.exec(QStringLiteral("INSERT INTO t (i, v) VALUES (-1, NULL)"));
            c.exec(QStringLiteral("INSERT INTO t (i, v) VALUES (-2, 12345)")); // an integer
            tx.commit();
        }
        QSqlQuery q =
            c.exec("SELECT i, v, " + Money::kopecksSql(QStringLiteral("v")) + " FROM t ORDER BY i");
        int rows = 0;
        while (q.next()) {
            ++rows;
            const int i = q.value(0).toInt();
            if (i == -1) {
                // An unknown amount must stay NULL and not turn into 0.
                QVERIFY(q.value(2).isNull());
                continue;
            }
            const double v = q.value(1).toDouble();
            const double sqlRounded = q.value(2).toDouble();
            // The comparison is an exact ==, because QCOMPARE on doubles allows a small
            // difference. Seventeen significant digits in the message tell any two doubles apart.
            QVERIFY2(sqlRounded == Money::round(v),
                     qPrintable(QStringLiteral("%1: %2 against %3")
                                    .arg(v, 0, 'g', 17)
                                    .arg(sqlRounded, 0, 'g', 17)
                                    .arg(Money::round(v), 0, 'g', 17)));
        }
        // The two extra rows are the NULL and the integer one; the count also shows that the query
        // did not stop early.
        QCOMPARE(rows, int(values.size()) + 2);
    }

    void currencyText() {
        QVERIFY(Money::text(49.995).startsWith(QStringLiteral("50,00")));
        QVERIFY(Money::text(49.995).contains(QStringLiteral("₽")));
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
