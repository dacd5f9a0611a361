// The shared widgets by keyboard alone: dates typed as digits.

#include "base/Clock.h"
#include "support/TestEnv.h"
#include "widgets/DateTyping.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>

namespace {

const QDate kToday(2026, 12, 21);
const QDate kNoDate(1900, 1, 1);

// A date box as the windows make them: empty (the special text) or holding a date.
struct Box {
    QDateEdit box;
    explicit Box(const QDate& date, const QString& format = QStringLiteral("dd.MM.yyyy")) {
        box.setCalendarPopup(true);
        box.setDisplayFormat(format);
        box.setMinimumDate(kNoDate);
        box.setSpecialValueText(QStringLiteral(" "));
        box.setDate(date);
        DateTyping::install(&box);
        box.show();
        QApplication::setActiveWindow(&box);
        box.setFocus();
    }
    void type(const QString& keys) {
        for (const QChar c : keys)
            QTest::keyClick(&box, c.toLatin1());
    }
};

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        Clock::setSource([] { return QDateTime(kToday, QTime(10, 0)); });
    }
    void cleanupTestCase() { Clock::setSource({}); }

    // Typed into a box, then Enter: the date it stands for; a box with no date starts from
    // today, one with a date from that date.
    void typedDate_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");
        const QString ru = QStringLiteral("dd.MM.yyyy");
        QTest::newRow("digits into an empty box")
            << kNoDate << ru << "01022025" << QDate(2025, 2, 1);
        QTest::newRow("digits over a date") << QDate(2024, 5, 6) << ru << "21122026" << kToday;
        QTest::newRow("with dots") << QDate(2024, 5, 6) << ru << "21.12.2026" << kToday;
        QTest::newRow("short parts with dots") << kNoDate << ru << "1.2.2025" << QDate(2025, 2, 1);
        QTest::newRow("two-digit year") << kNoDate << ru << "150325" << QDate(2025, 3, 15);
        QTest::newRow("day and month only") << kNoDate << ru << "0503" << QDate(2026, 3, 5);
        QTest::newRow("day only, over a date")
            << QDate(2024, 5, 6) << ru << "9" << QDate(2024, 5, 9);
        QTest::newRow("slashes") << kNoDate << ru << "3/4/2025" << QDate(2025, 4, 3);
        QTest::newRow("31st of a shorter month")
            << kNoDate << ru << "31022025" << QDate(2025, 2, 28);
        QTest::newRow("a digit that makes no day is refused")
            << kNoDate << ru << "34" << QDate(2026, 12, 3);
        QTest::newRow("month 13 is refused") << kNoDate << ru << "0113" << QDate(2026, 1, 1);
        QTest::newRow("month first in the format")
            << kNoDate << QStringLiteral("MM/dd/yyyy") << "12212026" << kToday;
    }
    void typedDate() {
        QFETCH(QDate, start);
        QFETCH(QString, format);
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        Box b(start, format);
        b.type(typed);
        QTest::keyClick(&b.box, Qt::Key_Return);
        QCOMPARE(b.box.date(), expected);
    }

    // The box shows the date while it is typed, takes it when the focus leaves, and Esc puts
    // the date from before the typing back; Backspace takes back the last digit.
    void typingShownAndUndone() {
        Box b(QDate(2024, 5, 6));
        b.type(QStringLiteral("2112"));
        QCOMPARE(b.box.date(), QDate(2024, 12, 21));
        QTest::keyClick(&b.box, Qt::Key_Backspace);
        QCOMPARE(b.box.date(), QDate(2024, 1, 21));
        QTest::keyClick(&b.box, Qt::Key_Escape);
        QCOMPARE(b.box.date(), QDate(2024, 5, 6));
        b.type(QStringLiteral("0304"));
        QLineEdit other;
        other.show();
        other.setFocus();
        QApplication::setActiveWindow(&other);
        QCOMPARE(b.box.date(), QDate(2024, 4, 3));
        // A whole date needs no Enter: the next digits start a new date.
        Box c(kNoDate);
        c.type(QStringLiteral("0101202502"));
        QCOMPARE(c.box.date(), QDate(2025, 1, 2));
    }

    // The arrows still step the section under the cursor (typing left nothing behind).
    void arrowsStillStep() {
        Box b(QDate(2024, 5, 6));
        QTest::keyClick(&b.box, Qt::Key_Home);
        QTest::keyClick(&b.box, Qt::Key_Up);
        QCOMPARE(b.box.date(), QDate(2024, 5, 7));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
