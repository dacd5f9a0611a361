// The day's totals: the figures of a fixture day with sales of every payment type, returns with
// and without payout, a debt payment and deleted lines, against sums the test computes itself
// in SQL from the lines and the payment history; then the window through its widgets, its
// receipt in the report window and its workbook.

#include "app/AppHost.h"
#include "base/Clock.h"
#include "base/Money.h"
#include "data/DayTotals.h"
#include "data/SalesJournal.h"
#include "exchange/core/Workbook.h"
#include "print/TFormReport.h"
#include "sales/TFormDayTotals.h"
#include "support/ClientWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace sale_shop;

namespace {

const QDate Day(2026, 3, 10);

struct Counter : WindowHarness<> {
    QDateTime now;
    TFormDayTotals window{sql()};
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;

    Counter() {
        Clock::setSource([this] { return now; });
        at(Day.addDays(-1), 10);
        a = shop.checkout({{Putty, 2}}, PayType::Debt); // 700
        at(Day.addDays(-1), 11);
        b = shop.checkout({{Paint, 3}}, PayType::Paid); // 360
        at(Day, 9);
        c = shop.checkout({{Paint, 5}}, PayType::Paid); // 600
        at(Day, 9, 30);
        d = shop.checkout({{Putty, 1}, {Primer, 2}}, PayType::Debt); // 350 + 120
        at(Day, 10);
        e = shop.checkout({{Primer, 1}}, PayType::Installment); // 60
        at(Day, 10, 30);
        f = shop.checkout({{Paint, 2}}, PayType::Estimate); // 240, apart
        at(Day, 11);
        SaleDocument::returnGoods(db(), line(c, Paint), 2); // 240 paid out
        at(Day, 12);
        sql().call(QStringLiteral("PayToDebtOff"), {{"id_user", 7}, {"id_sale", a}, {"sum", 300}});
        at(Day, 13);
        SaleDocument::deleteLine(db(), line(b, Paint)); // yesterday's paid sale: 360 paid out
        at(Day, 14);
        SaleDocument::deleteLine(db(), line(d, Primer)); // 120 off the debt
        at(Day, 15);
        SaleDocument::returnGoods(db(), line(a, Putty), 1); // 350 off the remaining 400
        at(Day.addDays(1), 10);
        SaleDocument::returnGoods(db(), line(c, Paint), 1); // a day later: 120 paid out
        at(Day.addDays(1), 10, 30);
        g = shop.checkout({{Paint, 1}}, PayType::Paid); // 120
        at(Day.addDays(1), 18);
    }
    ~Counter() { Clock::setSource({}); }
    void at(const QDate& day, int hour, int minute = 0) {
        now = QDateTime(day, QTime(hour, minute));
    }
    int line(int sale, int material) const {
        return shop.line(sale, material, QStringLiteral("_ID")).toInt();
    }
    double sql1(const QString& statement, const QDate& day) const {
        return Money::round(shop.scalar(statement, {{"d", day.toString(Qt::ISODate)}}).toDouble());
    }
};

// The same figures as plain SQL over the lines and the history, each line rounded to the kopeck.
double salesOf(const Counter& k, const QDate& day, const QString& types) {
    return k.sql1(
        QStringLiteral(
            "SELECT COALESCE(SUM(ROUND(CAST(o._PRICE * o._COUNT + 0.0000001 AS NUMERIC), 2)), 0)"
            " FROM _sales s JOIN _ORDERS_MATERIALS o ON o._ID_SALE = s._ID"
            " WHERE date(s._DATE_TIME) = :d AND s._TYPE_PAY IN (") +
            types + QLatin1Char(')'),
        day);
}
double historyOf(const Counter& k, const QDate& day, const QString& kinds) {
    return k.sql1(QStringLiteral("SELECT COALESCE(SUM(_SUMMA), 0) FROM _PAYMENTS"
                                 " WHERE date(_DATE_TIME) = :d AND _KIND IN (") +
                      kinds + QLatin1Char(')'),
                  day);
}

QString labelText(QWidget* w, const QString& name) {
    return named<QLabel>(w, name.toLatin1().constData())->text();
}

} // namespace

class TestDayTotals : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    void totalsOfTheDay_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("debt");
        QTest::addColumn<double>("estimates");
        QTest::addColumn<double>("returns");
        QTest::addColumn<double>("paidOut");
        QTest::addColumn<double>("deleted");
        QTest::addColumn<double>("debtPayments");
        QTest::addColumn<double>("till");
        // The till of the day: 600 received, 240 handed back for the same sale, 300 of debt
        // paid, 360 handed back for yesterday's sale: 300. The sale's own sum is now 240 after
        // the return of the next day, whose 120 count back to this day.
        QTest::newRow("the day") << Day << 240.0 << 410.0 << 240.0 << 590.0 << 600.0 << 480.0
                                 << 300.0 << 300.0;
        // 120 received, 120 handed back for a sale of the day before.
        QTest::newRow("the next day")
            << Day.addDays(1) << 120.0 << 0.0 << 0.0 << 120.0 << 120.0 << 0.0 << 0.0 << 0.0;
        // 360 received; its deleted line was paid out later and counts back: the till held 360.
        QTest::newRow("the day before")
            << Day.addDays(-1) << 0.0 << 350.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 360.0;
        QTest::newRow("a quiet day")
            << Day.addDays(5) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    }
    void totalsOfTheDay() {
        QFETCH(QDate, day);
        QFETCH(double, paid);
        QFETCH(double, debt);
        QFETCH(double, estimates);
        QFETCH(double, returns);
        QFETCH(double, paidOut);
        QFETCH(double, deleted);
        QFETCH(double, debtPayments);
        QFETCH(double, till);
        Counter k;
        const DayTotals::Totals t = DayTotals::compute(k.db(), day);
        QCOMPARE(t.day, day);
        // What the test expects, what plain SQL over the lines and the history says, and what
        // the totals say agree.
        QCOMPARE(salesOf(k, day, QStringLiteral("2")), paid);
        QCOMPARE(salesOf(k, day, QStringLiteral("1, 3")), debt);
        QCOMPARE(salesOf(k, day, QStringLiteral("4")), estimates);
        QCOMPARE(historyOf(k, day, QStringLiteral("2, 3")), returns);
        QCOMPARE(historyOf(k, day, QStringLiteral("2, 4")), paidOut);
        QCOMPARE(historyOf(k, day, QStringLiteral("4, 5")), deleted);
        QCOMPARE(historyOf(k, day, QStringLiteral("1")), debtPayments);
        QCOMPARE(t.paid.sum, paid);
        QCOMPARE(t.debt.sum, debt);
        QCOMPARE(t.estimates.sum, estimates);
        QCOMPARE(t.sales, paid + debt);
        QCOMPARE(t.returns, returns);
        QCOMPARE(t.paidOut, paidOut);
        QCOMPARE(t.returnsPaidOut + t.deletedPaidOut, paidOut);
        QCOMPARE(t.deleted, deleted);
        QCOMPARE(t.debtPayments.sum, debtPayments);
        QCOMPARE(t.till, till);
        // The counts are those of the sales the journal lists.
        const int listed =
            k.shop
                .scalar(QStringLiteral("SELECT COUNT(DISTINCT s._ID) FROM _sales s JOIN"
                                       " _ORDERS_MATERIALS o ON o._ID_SALE = s._ID WHERE"
                                       " date(s._DATE_TIME) = :d AND s._TYPE_PAY <> 4"),
                        {{"d", day.toString(Qt::ISODate)}})
                .toInt();
        QCOMPARE(t.paid.count + t.debt.count, listed);
        // The journal's sum for the same day.
        SalesJournal::setPeriod(k.sql(), day, day);
        QCOMPARE(SalesJournal::totals(k.sql()).sum, t.sales);
    }

    // Amounts in fractions of a kopeck: a line of 3 × 0.335 is 1.005 and counts 1.01, the day's
    // sales are the sum of the lines so rounded, as the journal has them.
    void kopecksAsTheJournalCountsThem() {
        WindowHarness<> h;
        const QDateTime at(Day, QTime(12, 0));
        Clock::setSource([at] { return at; });
        h.db().exec(QStringLiteral("UPDATE _MATERIALS SET _PRICE_ROZN = 0.335 WHERE _ID = :p"),
                    {{"p", int(Primer)}});
        for (int i = 0; i < 3; ++i)
            h.shop.checkout({{Primer, 3}}, PayType::Paid);
        const DayTotals::Totals t = DayTotals::compute(h.db(), Day);
        Clock::setSource({});
        QCOMPARE(t.paid.count, 3);
        QCOMPARE(t.paid.sum, 3.03);
        QCOMPARE(t.till, 3.03);
        SalesJournal::setPeriod(h.sql(), Day, Day);
        QCOMPARE(SalesJournal::totals(h.sql()).sum, 3.03);
    }

    // The window on today shows the figures of the day; another day chosen shows its own.
    void windowShowsTheDay() {
        Counter k;
        k.at(Day, 18);
        k.window.showToday();
        QVERIFY(QTest::qWaitForWindowExposed(&k.window));
        QDateEdit* day = named<QDateEdit>(&k.window, "cxDateEdit1");
        QCOMPARE(day->date(), Day);
        QCOMPARE(day->accessibleName(), QStringLiteral("День"));
        const QList<DayTotals::Line> lines = DayTotals::lines(k.window.totals());
        QCOMPARE(lines.size(), 10);
        for (int i = 0; i < lines.size(); ++i) {
            QLabel* caption = named<QLabel>(
                &k.window, QStringLiteral("cxLabelCaption%1").arg(i).toLatin1().constData());
            QCOMPARE(caption->text(), lines[i].caption);
            QCOMPARE(caption->accessibleName(), lines[i].caption);
            QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelSum%1").arg(i)),
                     Money::text(lines[i].sum));
        }
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelCaption9")),
                 QStringLiteral("В кассе должно быть"));
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelSum9")), Money::text(300));
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelSum2")), Money::text(650));
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelCount2")), QStringLiteral("3"));
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelSum3")), Money::text(240));
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelCount8")), QStringLiteral("1"));

        day->setFocus();
        day->setDate(Day.addDays(1));
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelSum0")), Money::text(120));
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelSum9")), Money::text(0));
        // Shown again from the ribbon: today once more.
        k.window.showToday();
        QCOMPARE(day->date(), Day);
        QCOMPARE(labelText(&k.window, QStringLiteral("cxLabelSum9")), Money::text(300));
        for (QPushButton* b : k.window.findChildren<QPushButton*>())
            QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
        k.window.hide();
    }

    // "Печать" shows the receipt of the day in the report window, which saves it as PDF; the
    // report window offers no Excel for it.
    void receiptInTheReportWindow() {
        Counter k;
        k.at(Day, 18);
        TFormReport report(k.sql());
        report.setExportToExcel([](Dataset*, const QString&, const QString&, bool) {});
        k.window.setShowReceipt([&report](const report::Document& doc, const QString& title) {
            report.showDocument(doc, title, PrintKind::Check);
        });
        k.window.showToday();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("итоги.pdf"));
        QStringList texts;
        QString caption;
        bool excel = true;
        bool saved = false;
        QVERIFY(client_windows::whileModal(
            &report,
            [&] {
                caption = report.windowTitle();
                excel = named<QPushButton>(&report, "cxButton3")->isEnabled();
                for (const report::Page& p : report.pages())
                    texts << p.texts();
                saved = report.savePdf(pdf);
            },
            [&] {
                QTest::mouseClick(named<QPushButton>(&k.window, "cxButton1"), Qt::LeftButton);
            }));
        QCOMPARE(caption, QStringLiteral("Итоги дня 10.03.2026"));
        QVERIFY(!excel);
        QVERIFY(named<QPushButton>(&report, "cxButton3")->isEnabled());
        QCOMPARE(report.kind(), PrintKind::Check);
        QCOMPARE(report.pages().size(), 1);
        QCOMPARE(report.pages().first().paperMm.width(), 88.5);
        const QString all = texts.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("Итоги дня 10.03.2026")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("В кассе должно быть")), qPrintable(all));
        QVERIFY2(all.contains(Money::number(300)), qPrintable(all));
        QVERIFY2(all.contains(Money::number(650)), qPrintable(all));
        QVERIFY(saved);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5) == "%PDF-");
        k.window.hide();
    }

    // The workbook holds the same lines and figures as the window.
    void workbookOfTheDay() {
        Counter k;
        k.at(Day, 18);
        k.window.showToday();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Итоги дня.xlsx"));
        k.window.writeExcel(path);
        const QVector<Workbook::Sheet> sheets = Workbook::read(path);
        QCOMPARE(sheets.size(), 1);
        const Workbook::Sheet& sheet = sheets.first();
        const QList<DayTotals::Line> lines = DayTotals::lines(k.window.totals());
        QCOMPARE(sheet.text(2, 1), QStringLiteral("Итоги дня 10.03.2026"));
        QCOMPARE(sheet.text(4, 3), QStringLiteral("Сумма"));
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(sheet.text(5 + i, 1), lines[i].caption);
            QCOMPARE(sheet.text(5 + i, 2),
                     lines[i].count >= 0 ? QString::number(lines[i].count) : QString());
            QCOMPARE(QLocale().toDouble(sheet.text(5 + i, 3)), lines[i].sum);
        }
        QCOMPARE(QLocale().toDouble(sheet.text(14, 3)), 300.0);
        k.window.hide();
    }
};

QTEST_MAIN(TestDayTotals)
#include "tst_day_totals.moc"
