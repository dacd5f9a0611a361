// One money rule wherever an amount reaches a person or a debt: a line's amount is its price
// times its count rounded to the kopeck (half away from zero), and a total is the sum of the
// rounded amounts. One table of prices and counts is run through the order grid and its total,
// the order editor, the receipt and the invoice (read back from their PDF), the Excel invoice
// (read back by an independent reader), the sales journal and the debt the sale leaves.

#include "app/AppHost.h"
#include "app/CurrentOrders.h"
#include "base/Money.h"
#include "data/SalesJournal.h"
#include "db/DbConnection.h"
#include "print/ExcelInvoice.h"
#include "print/TFormReport.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormSales.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"
#include "support/Widgets.h"
#include "support/XlsxReader.h"

#include <QLabel>
#include <QPolygonF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sqlite3.h>

using namespace sale_shop;

namespace {

// Spaces of every width as plain spaces (the locale groups digits with a no-break space).
QString plain(QString s) {
    s.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
    return s;
}

// "6 804,48" as a number.
double parse(const QString& text) {
    QString s = plain(text);
    s.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
    return s.toDouble();
}

QString pdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return QString();
    QString t = plain(QString::fromUtf8(p.readAllStandardOutput()));
    return t.replace(QRegularExpression(QStringLiteral("[ \t]+")), QStringLiteral(" "));
}

QString lineName(int i) {
    return QStringLiteral("Позиция %1").arg(i + 1);
}

// The shop of one case: a material per line at the line's price (wholesale H the same), an order
// in the main window's order area.
struct Case {
    SaleShop shop{&AppHost::instance()};
    QWidget window;
    CurrentOrders* orders = nullptr;
    QPolygonF lines; // x: price, y: count

    explicit Case(const QPolygonF& l) : lines(l) {
        for (int i = 0; i < lines.size(); ++i)
            test_shop::insert(shop.db(), test_shop::Material(300 + i)
                                             .in(2)
                                             .art(300 + i)
                                             .name(lineName(i))
                                             .unit(1)
                                             .prices(lines[i].x(), lines[i].x(), lines[i].x())
                                             .stock(1000)
                                             .active(true));
        sql().QueryCloseOpen(sql().Q_Materials);
        orders = new CurrentOrders(sql(), &window);
        sql().CurrentTempId = 0;
        orders->GetNewTempNum();
        orders->BuildOrderTabs();
        window.resize(900, 600);
        window.show();
        for (int i = 0; i < lines.size(); ++i)
            sql().AddProduct(300 + i, lines[i].y());
        QCoreApplication::processEvents();
    }
    ~Case() {
        delete orders;
        window.hide();
    }
    TSQL& sql() { return shop.sql(); }

    // The order checked out on credit for the client (the checkout's procedure).
    int checkoutOnCredit() {
        const ProcResultSet r =
            sql().call(QStringLiteral("SaveOrder"), {{"id_user", 7},
                                                     {"type_pay", toInt(PayType::Debt)},
                                                     {"adr", QStringLiteral("ул. Ленина, 1")},
                                                     {"lift", true},
                                                     {"parking", false},
                                                     {"id_temp", sql().CurrentTempId}});
        sql().LastSaleID = r.value(0, QStringLiteral("_SALE_ID")).toInt();
        return sql().LastSaleID;
    }
    double owed(int sale) {
        return shop
            .scalar(QStringLiteral("SELECT _ostatok FROM _sales WHERE _ID = :s"), {{"s", sale}})
            .toDouble();
    }
    double balance() {
        return shop.scalar(QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = 7"))
            .toDouble();
    }
};

// A row of the document's text for line i: its name, then the figures up to the row's end, each
// whole (a number broken in its cell puts its last digits on another line).
bool rowShows(const QString& text, int i, const QStringList& figures) {
    QString pattern = QRegularExpression::escape(lineName(i)) + QStringLiteral("\\b.*");
    QStringList escaped;
    for (const QString& f : figures)
        escaped << QRegularExpression::escape(f) + QStringLiteral("(?: ₽)?");
    pattern +=
        QStringLiteral("(?<![\\d,])") + escaped.join(QLatin1Char(' ')) + QStringLiteral(" ?$");
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

} // namespace

class TestMoneyRule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QFAIL("poppler-utils are needed (scripts/deps.sh)");
    }

    void everywhere_data() {
        QTest::addColumn<QPolygonF>("lines");     // (price, count)
        QTest::addColumn<QStringList>("amounts"); // each line's amount
        QTest::addColumn<QString>("total");
        QTest::newRow("33,33 × 1,5") << QPolygonF{{33.33, 1.5}} << QStringList{"50,00"} << "50,00";
        QTest::newRow("49,995 × 1") << QPolygonF{{49.995, 1}} << QStringList{"50,00"} << "50,00";
        QTest::newRow("0,005 × 1") << QPolygonF{{0.005, 1}} << QStringList{"0,01"} << "0,01";
        QTest::newRow("1,005 × 1") << QPolygonF{{1.005, 1}} << QStringList{"1,01"} << "1,01";
        QTest::newRow("1079,535 × 1")
            << QPolygonF{{1079.535, 1}} << QStringList{"1 079,54"} << "1 079,54";
        // Unrounded 1,005: the total is the sum of the rounded amounts, a kopeck more.
        QTest::newRow("three lines a kopeck apart")
            << QPolygonF{{0.335, 1}, {0.335, 1}, {0.335, 1}} << QStringList{"0,34", "0,34", "0,34"}
            << "1,02";
        // Unrounded 6 804,465.
        QTest::newRow("three halves") << QPolygonF{{33.33, 1.5}, {1079.535, 1}, {5674.935, 1}}
                                      << QStringList{"50,00", "1 079,54", "5 674,94"} << "6 804,48";
        QTest::newRow("large figures") << QPolygonF{{1784.49, 1}, {45581.12, 3}}
                                       << QStringList{"1 784,49", "136 743,36"} << "138 527,85";
    }
    void everywhere() {
        QFETCH(QPolygonF, lines);
        QFETCH(QStringList, amounts);
        QFETCH(QString, total);
        const double expected = parse(total);
        Case c(lines);
        ScriptedDialogs dlg;

        // The order grid's cells and footer, and the order's total label.
        BoundGrid* grid = c.orders->orderGrid();
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(plain(grid->cellText(i, QStringLiteral("_SUMMA"))),
                     amounts[i] + QStringLiteral(" ₽"));
        QString footer = grid->footerText(QStringLiteral("_SUMMA"));
        QCOMPARE(footer.replace(QLatin1Char('.'), QLatin1Char(',')),
                 QString(total).remove(QLatin1Char(' ')));
        QCOMPARE(plain(named<QLabel>(c.orders, "cxLabel1")->text()),
                 QStringLiteral("Общая сумма: ") + total + QStringLiteral(" ₽"));

        // What the sale owes, and the client's balance.
        const int sale = c.checkoutOnCredit();
        QCOMPARE(c.owed(sale), expected);
        QCOMPARE(c.balance(), -expected);

        // The order editor: its cells and its total.
        {
            TFormEditOrder editor(c.sql());
            editor.ShowForSale(sale);
            QTRY_VERIFY(named<QLabel>(&editor, "cxLabel1")->isVisible());
            QCOMPARE(plain(named<QLabel>(&editor, "cxLabel1")->text()),
                     QStringLiteral("Общая сумма: ") + total + QStringLiteral(" ₽"));
            for (int i = 0; i < lines.size(); ++i)
                QCOMPARE(plain(named<BoundGrid>(&editor, "cxGrid1")
                                   ->cellText(i, QStringLiteral("_SUMMA"))),
                         amounts[i] + QStringLiteral(" ₽"));

            // The receipt and the invoice, as their PDF reads.
            TFormReport report(c.sql());
            QTemporaryDir dir;
            for (PrintKind kind : {PrintKind::Check, PrintKind::Sale}) {
                const QString pdf = dir.filePath(QStringLiteral("%1.pdf").arg(int(kind)));
                bool saved = false;
                QTimer::singleShot(0, &report, [&] {
                    saved = report.savePdf(pdf);
                    report.reject();
                });
                report.PrintSale(c.sql().Q_Edit_Order, kind);
                QVERIFY(saved);
                const QString text = pdfText(pdf);
                for (int i = 0; i < lines.size(); ++i)
                    QVERIFY2(rowShows(text, i, {plain(Money::number(lines[i].x())), amounts[i]}),
                             qPrintable(amounts[i] + QStringLiteral(" not in:\n") + text));
                // The receipt names its currency in words, the invoice by the sign.
                const QString unit =
                    kind == PrintKind::Check ? QStringLiteral(" руб.") : QStringLiteral(" ₽");
                QVERIFY2(text.contains(QStringLiteral("Итого ") + total + unit), qPrintable(text));
            }

            // The Excel invoice: each amount, its formula, the total.
            TExcel e;
            e.Lines = c.sql().Q_Edit_Order;
            e.Title = QStringLiteral("Накладная");
            XlsxReader r;
            QVERIFY(r.open(ExcelInvoice::write(c.sql(), e, dir.path())));
            for (int i = 0; i < lines.size(); ++i) {
                const QString cell = QStringLiteral("F%1").arg(8 + i);
                QCOMPARE(r.number(cell), parse(amounts[i]));
                QCOMPARE(r.formula(cell), QStringLiteral("ROUND(D%1*E%1,2)").arg(8 + i));
            }
            QCOMPARE(r.number(QStringLiteral("F%1").arg(8 + lines.size())), expected);

            // Closing the editor writes the lines back: the debt stays what the sale owes.
            editor.close();
            QCOMPARE(c.owed(sale), expected);
            QCOMPARE(c.balance(), -expected);
        }

        // The sales journal: the sale's sum and the totals (wholesale at the same prices).
        TFormSales journal(c.sql());
        journal.showJournal();
        QCOMPARE(
            plain(named<BoundGrid>(&journal, "cxGrid1")->cellText(0, QStringLiteral("_summa"))),
            total + QStringLiteral(" ₽"));
        QCOMPARE(plain(named<QLabel>(&journal, "cxLabel3")->text()),
                 QStringLiteral("Общая сумма: ") + total + QStringLiteral(" ₽"));
        QCOMPARE(plain(named<QLabel>(&journal, "cxLabel1")->text()),
                 QStringLiteral("Оптовая сумма: ") + total + QStringLiteral(" ₽"));
        QCOMPARE(plain(named<QLabel>(&journal, "cxLabel2")->text()),
                 QStringLiteral("Разница сумма: 0,00 ₽"));
        journal.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // A return takes off what the line's rounded amount drops by, so a debt sale goes on owing
    // exactly its (new) total; the whole line returned leaves the rest of the sale owed.
    void returnKeepsTheDebtInKopecks() {
        Case c(QPolygonF{{33.33, 3}, {1.005, 1}}); // 99,99 + 1,01
        const int sale = c.checkoutOnCredit();
        QCOMPARE(c.owed(sale), 101.0);
        const int line = c.shop.line(sale, 300, QStringLiteral("_ID")).toInt();
        const SaleDocument::ReturnOutcome half = SaleDocument::returnGoods(c.shop.db(), line, 1.5);
        QCOMPARE(half.shopAmount, 49.99); // 99,99 less 50,00 (1,5 × 33,33 = 49,995)
        QCOMPARE(c.owed(sale), 51.01);
        QCOMPARE(c.balance(), -51.01);
        SaleDocument::returnGoods(c.shop.db(), line, 1.5);
        QCOMPARE(c.owed(sale), 1.01);
        QCOMPARE(c.balance(), -1.01);
    }

    // The sums the journal reads are kept by plain-SQL triggers: another client of the file (no
    // function of this program registered) writes a line and the sale's sum follows the rule.
    void anotherClientKeepsTheSums() {
        Case c(QPolygonF{{10, 1}});
        const int sale = c.checkoutOnCredit();
        const QString insert =
            QStringLiteral("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _NAME, _COUNT,"
                           " _PRICE) VALUES (%1, 0, 'Доставка', 1.5, 33.33)")
                .arg(sale);
        const auto sum = [&] {
            return c.shop
                .scalar(QStringLiteral("SELECT _SUMMA FROM _SALE_SUMS WHERE _ID_SALE = :s"),
                        {{"s", sale}})
                .toDouble();
        };
        if (testOnServer()) {
            // On a server the sums are kept by its own triggers, for every connection.
            DbConnection other;
            c.shop.fixture().shop().openAgain(other);
            other.exec(insert);
            QCOMPARE(sum(), 60.0);
            return;
        }
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open_v2(c.shop.db().fileName().toUtf8().constData(), &other,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        char* error = nullptr;
        const int rc = sqlite3_exec(other, insert.toUtf8().constData(), nullptr, nullptr, &error);
        const QString why = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        sqlite3_close(other);
        QVERIFY2(rc == SQLITE_OK, qPrintable(why));
        QCOMPARE(sum(), 60.0);
    }
};

QTEST_MAIN(TestMoneyRule)
#include "tst_money_rule.moc"
