// The reader of numbers typed by the user, in the shop's (Russian) locale.

#include "base/Numbers.h"

#include <QLocale>
#include <QtTest>
#include <cmath>

class TestNumbers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

    // The value column matters only for accepted rows and the error column only for refused ones;
    // the other cell is a filler.
    void reads_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error"); // part of the message when refused
        QTest::newRow("comma decimal") << QStringLiteral("1,5") << true << 1.5 << QString();
        QTest::newRow("point decimal") << QStringLiteral("2.25") << true << 2.25 << QString();
        QTest::newRow("negative") << QStringLiteral("-2") << true << -2.0 << QString();
        QTest::newRow("spaces around") << QStringLiteral("  7 ") << true << 7.0 << QString();
        // A user types an ordinary space between thousands while the locale's own separator is
        // U+00A0, so both forms are listed and must read as 1234.5.
        QTest::newRow("typed group space")
            << QStringLiteral("1 234,5") << true << 1234.5 << QString();
        QTest::newRow("locale group separator")
            << QStringLiteral("1\u00a0234,5") << true << 1234.5 << QString();
        QTest::newRow("exponent") << QStringLiteral("1e3") << true << 1000.0 << QString();
        // The greatest finite double must still be accepted, which pins the "too large" refusal to
        // values beyond it.
        QTest::newRow("largest double") << QStringLiteral("1.7976931348623157e308") << true
                                        << 1.7976931348623157e308 << QString();
        QTest::newRow("minus zero") << QStringLiteral("-0") << true << 0.0 << QString();
        QTest::newRow("empty") << QString() << false << 0.0 << QStringLiteral("Введите число");
        QTest::newRow("blank") << QStringLiteral("   ") << false << 0.0
                               << QStringLiteral("Введите число");
        QTest::newRow("word") << QStringLiteral("два") << false << 0.0
                              << QStringLiteral("не число");
        // A double can hold nan and the infinities, but as typed text they are refused as not a
        // number, whatever the letter case or sign listed here.
        QTest::newRow("nan") << QStringLiteral("nan") << false << 0.0 << QStringLiteral("не число");
        QTest::newRow("NaN") << QStringLiteral("NaN") << false << 0.0 << QStringLiteral("не число");
        QTest::newRow("inf") << QStringLiteral("inf") << false << 0.0 << QStringLiteral("не число");
        QTest::newRow("-inf") << QStringLiteral("-inf") << false << 0.0
                              << QStringLiteral("не число");
        QTest::newRow("infinity") << QStringLiteral("Infinity") << false << 0.0
                                  << QStringLiteral("не число");
        // 1e400 is a well-formed number beyond the range of a double (about 1.8e308), so the
        // message must speak of size and not of a wrong format.
        QTest::newRow("1e400") << QStringLiteral("1e400") << false << 0.0
                               << QStringLiteral("слишком большое");
        QTest::newRow("-1e400") << QStringLiteral("-1e400") << false << 0.0
                                << QStringLiteral("слишком большое");
        // Four hundred ones make about 1.1e399, an overflow reached without any exponent.
        QTest::newRow("400 digits") << QStringLiteral("1").repeated(400) << false << 0.0
                                    << QStringLiteral("слишком большое");
        // With both signs present the comma could be a group separator or a decimal one; the text
        // is refused instead of being guessed at.
        QTest::newRow("comma and point")
            << QStringLiteral("1,000.5") << false << 0.0 << QStringLiteral("не число");
        QTest::newRow("two points")
            << QStringLiteral("1.2.3") << false << 0.0 << QStringLiteral("не число");
        QTest::newRow("hex") << QStringLiteral("0x10") << false << 0.0
                             << QStringLiteral("не число");
    }
    // Runs each text through both forms of read(): the one that returns a Reading and the one that
    // fills a double, which must agree on acceptance.
    void reads() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QFETCH(QString, error);
        const Numbers::Reading r = Numbers::read(text);
        QCOMPARE(r.ok, ok);
        if (ok) {
            QCOMPARE(r.value, value);
            // -0.0 equals 0.0 in a comparison, so only the sign bit shows whether "-0" was read as
            // a plain zero.
            QVERIFY(!std::signbit(r.value) || value < 0);
            QVERIFY(r.error.isEmpty());
        } else {
            // The table holds a fragment of the message, so the rest of its wording may change
            // without breaking the row.
            QVERIFY2(r.error.contains(error), qPrintable(r.error));
        }
        // 42 is a marker: a refused text must leave the caller's variable as it was, so a failed
        // read does not wipe an earlier value.
        double out = 42;
        QCOMPARE(Numbers::read(text, &out), ok);
        QCOMPARE(out, ok ? value : 42.0);
    }

    // Both limits belong to the range: 0 and 100 are accepted, while -0,5 and 100.01 are refused
    // with a message that names the limit crossed.
    void bounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("at the minimum") << QStringLiteral("0") << true << QString();
        QTest::newRow("at the maximum") << QStringLiteral("100") << true << QString();
        QTest::newRow("below") << QStringLiteral("-0,5") << false
                               << QStringLiteral("Число должно быть не меньше 0.");
        QTest::newRow("above") << QStringLiteral("100.01") << false
                               << QStringLiteral("Число должно быть не больше 100.");
    }
    void bounds() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        const Numbers::Reading r = Numbers::read(text, {0.0, 100.0});
        QCOMPARE(r.ok, ok);
        // Unlike in reads(), the whole message is compared; for accepted rows the expected text is
        // empty, so a leftover error fails too.
        QCOMPARE(r.error, error);
    }
};

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
