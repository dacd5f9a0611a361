// Rounding and showing money, in the shop's (Russian) locale.

#include "data/Money.h"

#include <QLocale>
#include <QtTest>

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

    void rounds_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("binary below half") << 33.33 * 1.5 << QStringLiteral("50,00");
        QTest::newRow("1.005") << 1.005 << QStringLiteral("1,01");
        QTest::newRow("half-kopeck remainder") << 1079.535 << QStringLiteral("1 079,54");
        QTest::newRow("negative half") << -2.675 << QStringLiteral("-2,68");
        QTest::newRow("below half") << 2.674999 << QStringLiteral("2,67");
        QTest::newRow("carry into units") << 9.995 << QStringLiteral("10,00");
        QTest::newRow("carry into new digit") << 99.999 << QStringLiteral("100,00");
        QTest::newRow("minus zero") << -0.001 << QStringLiteral("0,00");
        QTest::newRow("whole") << 1500.0 << QStringLiteral("1 500,00");
        QTest::newRow("huge")
            << 1e300 << QLocale().toString(1e300, 'f', 2).replace(QChar(0xa0), QLatin1Char(' '));
    }
    void rounds() {
        QFETCH(double, amount);
        QFETCH(QString, shown);
        QCOMPARE(Money::number(amount).replace(QChar(0xa0), QLatin1Char(' ')), shown);
    }

    void sameKopecks() {
        QVERIFY(Money::same(1079.535, 1079.54));
        QVERIFY(!Money::same(1079.535, 1079.53));
        QVERIFY(Money::same(0.7 - 0.4, 0.3));
        QVERIFY(!Money::same(0.3, 0.31));
    }

    void currencyText() {
        QVERIFY(Money::text(49.995).startsWith(QStringLiteral("50,00")));
        QVERIFY(Money::text(49.995).contains(QStringLiteral("₽")));
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
