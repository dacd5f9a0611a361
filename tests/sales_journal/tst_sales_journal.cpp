// The sales journal driven through its widgets on a temporary shop with the real data module:
// the period and its ends, "Найти", the totals, the in-place address and the document opener.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/MainSettings.h"
#include "app/TFormMain.h"
#include "base/Money.h"
#include "data/SalesJournal.h"
#include "db/Dataset.h"
#include "sales/TFormSales.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace sale_shop;

namespace {

struct Journal : WindowHarness<> {
    TFormSales window{shop.sql()};
    QList<QAbstractItemModelTester*> testers;
    QList<int> opened;

    Journal() {
        for (BoundGrid* g :
             {named<BoundGrid>(&window, "cxGrid1"), named<BoundGrid>(&window, "cxGrid2")})
            testers << new QAbstractItemModelTester(
                g->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.setOpenSaleDocument([this](int id) { opened << id; });
    }
    ~Journal() { qDeleteAll(testers); }
    TSQL& sql() { return shop.sql(); }

    // A sale recorded at this time.
    int saleAt(const QString& when, const QVector<QPair<int, double>>& lines,
               PayType pay = PayType::Paid) {
        const int sale = shop.checkout(lines, pay);
        shop.db().exec(QStringLiteral("UPDATE _sales SET _DATE_TIME = :t WHERE _ID = :s"),
                       {{"t", when}, {"s", sale}});
        return sale;
    }
    QList<int> listed() {
        Dataset* q = sql().Q_Sales;
        q->fetchAll();
        QList<int> ids;
        for (int r = 0; r < q->rowCount(); ++r)
            ids << q->value(r, QStringLiteral("_ID")).toInt();
        return ids;
    }
    void period(const QDate& from, const QDate& to) {
        named<QDateEdit>(&window, "cxDateEdit1")->setDate(from);
        named<QDateEdit>(&window, "cxDateEdit2")->setDate(to);
        QTest::mouseClick(named<QPushButton>(&window, "cxButton1"), Qt::LeftButton);
        QCoreApplication::processEvents(); // the totals are summed once the re-run is over
    }
    void doubleClick(int row, const QString& field) {
        BoundGrid* g = named<BoundGrid>(&window, "cxGrid1");
        const QModelIndex idx = g->model()->index(row, g->model()->columnOf(field));
        const QPoint at = g->view()->visualRect(idx).center();
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(g->view()->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

class TestSalesJournal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // Newest first; a period runs from 00:00:00 of the first day to 23:59:59 of the second,
    // both included; "Сброс" lists everything again.
    void periodEnds_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<int>>("expected"); // indexes into the sales below
        const QDate d1(2024, 3, 1), d2(2024, 3, 2);
        QTest::newRow("one day") << d1 << d1 << QList<int>{2, 1};
        QTest::newRow("two days") << d1 << d2 << QList<int>{3, 2, 1};
        QTest::newRow("day before") << d1.addDays(-1) << d1.addDays(-1) << QList<int>{0};
        QTest::newRow("nothing sold") << QDate(2020, 1, 1) << QDate(2020, 1, 2) << QList<int>{};
    }
    void periodEnds() {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<int>, expected);
        Journal j;
        ScriptedDialogs dlg;
        const QList<int> sales = {
            j.saleAt(QStringLiteral("2024-02-29 23:59:59.999"), {{Paint, 1}}),
            j.saleAt(QStringLiteral("2024-03-01 00:00:00.000"), {{Paint, 1}}),
            j.saleAt(QStringLiteral("2024-03-01 23:59:59.000"), {{Putty, 1}}),
            j.saleAt(QStringLiteral("2024-03-02 00:00:00.000"), {{Primer, 1}}),
        };
        j.period(from, to);
        QList<int> want;
        for (int i : expected)
            want << sales[i];
        QCOMPARE(j.listed(), want);
        QTest::mouseClick(named<QPushButton>(&j.window, "cxButton2"), Qt::LeftButton);
        QCOMPARE(j.listed(), (QList<int>{sales[3], sales[2], sales[1], sales[0]}));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The period's ends typed as digits into the empty boxes, with and without dots, then Enter
    // on "Применить".
    void typedPeriod() {
        Journal j;
        ScriptedDialogs dlg;
        j.saleAt(QStringLiteral("2024-02-29 12:00:00.000"), {{Paint, 1}});
        const int inside = j.saleAt(QStringLiteral("2024-03-01 12:00:00.000"), {{Putty, 1}});
        j.window.showJournal();
        QApplication::setActiveWindow(&j.window);
        auto* from = named<QDateEdit>(&j.window, "cxDateEdit1");
        auto* to = named<QDateEdit>(&j.window, "cxDateEdit2");
        // Tab and Shift+Tab go from box to box, not from the day to the month.
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), to);
        QTest::keyClick(to, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), from);
        QTest::keyClicks(from, QStringLiteral("01032024"));
        // Tab after a typed date goes on to the next box, not to the date's month.
        QTest::keyClick(from, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), to);
        QTest::keyClicks(to, QStringLiteral("2.3.2024"));
        QTest::keyClick(to, Qt::Key_Tab);
        QCOMPARE(from->date(), QDate(2024, 3, 1));
        QCOMPARE(to->date(), QDate(2024, 3, 2));
        auto* apply = named<QPushButton>(&j.window, "cxButton1");
        QCOMPARE(QApplication::focusWidget(), apply);
        QTest::keyClick(apply, Qt::Key_Space);
        QCOMPARE(j.listed(), QList<int>{inside});
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // A sale in the last second of a day, at any fraction of it, belongs to that day: in the
    // journal's period, in its totals, and when the journal is put on the sale from a period
    // that hides it (its own day is listed).
    void lastMomentOfTheDay_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("half a second") << "2024-03-01 23:59:59.500";
        QTest::newRow("last millisecond") << "2024-03-01 23:59:59.999";
        QTest::newRow("whole second") << "2024-03-01 23:59:59";
        QTest::newRow("finer than a millisecond") << "2024-03-01 23:59:59.9995";
    }
    void lastMomentOfTheDay() {
        QFETCH(QString, when);
        Journal j;
        ScriptedDialogs dlg;
        const int late = j.saleAt(when, {{Paint, 1}}); // 120
        const int next = j.saleAt(QStringLiteral("2024-03-02 00:00:00.000"), {{Putty, 1}});
        const int early = j.saleAt(QStringLiteral("2024-03-01 00:00:00.000"), {{Primer, 1}});
        j.window.showJournal();
        j.period(QDate(2024, 3, 1), QDate(2024, 3, 1));
        QCOMPARE(j.listed(), (QList<int>{late, early}));
        QCOMPARE(SalesJournal::totals(j.sql()).sum, 180.0);
        j.period(QDate(2024, 3, 2), QDate(2024, 3, 2));
        QCOMPARE(j.listed(), QList<int>{next});
        const SalesJournal::Placement placed = SalesJournal::placeOn(j.sql(), late);
        QCOMPARE(int(placed.result), int(SalesJournal::Placed::OnSale));
        QVERIFY(placed.periodLifted);
        QCOMPARE(j.listed(), (QList<int>{late, early}));
        QCOMPARE(j.sql().Q_Sales->fieldValue(QStringLiteral("_ID")).toInt(), late);
        SalesJournal::restorePeriod(j.sql(), placed);
        QCOMPARE(j.listed(), QList<int>{next});
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // Sales recorded at the same moment keep one order (the newer number first) however the
    // journal reads them: in chunks, with a write between two chunks, within a period; "find"
    // reaches each of them, read or not yet.
    void tiesOnTheSameTime_data() {
        QTest::addColumn<int>("chunk");
        QTest::addColumn<bool>("period");
        for (int chunk : {1, 2, 3})
            for (bool period : {false, true})
                QTest::addRow("chunk %d%s", chunk, period ? ", period" : "") << chunk << period;
    }
    void tiesOnTheSameTime() {
        QFETCH(int, chunk);
        QFETCH(bool, period);
        Journal j;
        ScriptedDialogs dlg;
        const int older = j.saleAt(QStringLiteral("2024-03-01 11:59:59.999"), {{Paint, 1}});
        QList<int> ties;
        for (int i = 0; i < 5; ++i)
            ties << j.saleAt(QStringLiteral("2024-03-01 12:00:00.000"), {{Paint, 1}});
        const int newer = j.saleAt(QStringLiteral("2024-03-01 12:00:00.001"), {{Putty, 1}});
        const QList<int> expected = {newer, ties[4], ties[3], ties[2], ties[1], ties[0], older};
        Dataset* q = j.sql().Q_Sales;
        q->setFetchChunk(chunk);
        const auto run = [&] {
            if (period)
                SalesJournal::setPeriod(j.sql(), QDate(2024, 3, 1), QDate(2024, 3, 1));
            else
                SalesJournal::clearPeriod(j.sql());
        };
        run();
        QCOMPARE(q->rowCount(), chunk);
        QVERIFY(q->canFetchMore());
        // A write closes the running statement; the next chunk goes on from the last row held.
        j.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _PHONE = '1' WHERE _ID = 7"));
        q->fetchMore(chunk);
        QCOMPARE(q->rowCount(), 2 * chunk);
        QCOMPARE(j.listed(), expected);
        for (int id : expected) {
            run();
            QVERIFY2(SalesJournal::find(j.sql(), id), qPrintable(QString::number(id)));
            QCOMPARE(q->fieldValue(QStringLiteral("_ID")).toInt(), id);
            QCOMPARE(q->currentRow(), int(expected.indexOf(id)));
        }
        QV_VERIFY_DIALOGS(dlg);
    }

    // An empty date box is refused and the list stays as it was.
    void emptyDateRefused() {
        Journal j;
        ScriptedDialogs dlg;
        const int a = j.saleAt(QStringLiteral("2024-03-01 10:00:00.000"), {{Paint, 1}});
        j.saleAt(QStringLiteral("2024-03-05 10:00:00.000"), {{Paint, 1}});
        j.period(QDate(2024, 3, 1), QDate(2024, 3, 1));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Дата не может быть пустой!!!"));
        named<QDateEdit>(&j.window, "cxDateEdit2")
            ->setDate(named<QDateEdit>(&j.window, "cxDateEdit2")->minimumDate());
        QTest::mouseClick(named<QPushButton>(&j.window, "cxButton1"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(j.listed(), QList<int>{a});
    }

    // The totals are those of the listed sales; estimates add nothing; an empty list shows 0.
    void totals() {
        Journal j;
        ScriptedDialogs dlg;
        // Paint 120 retail / 100 wholesale H; Putty 350 / 300.
        j.saleAt(QStringLiteral("2024-03-01 10:00:00.000"), {{Paint, 2}, {Putty, 1}});
        j.saleAt(QStringLiteral("2024-03-01 11:00:00.000"), {{Putty, 1}}, PayType::Estimate);
        j.saleAt(QStringLiteral("2024-04-01 11:00:00.000"), {{Paint, 1}}, PayType::Debt);
        j.window.showJournal();
        QCOMPARE(named<QLabel>(&j.window, "cxLabel3")->text(),
                 QStringLiteral("Общая сумма: ") + Money::text(710));
        QCOMPARE(named<QLabel>(&j.window, "cxLabel1")->text(),
                 QStringLiteral("Оптовая сумма: ") + Money::text(600));
        QCOMPARE(named<QLabel>(&j.window, "cxLabel2")->text(),
                 QStringLiteral("Разница сумма: ") + Money::text(110));
        j.period(QDate(2024, 3, 1), QDate(2024, 3, 1));
        QCOMPARE(named<QLabel>(&j.window, "cxLabel3")->text(),
                 QStringLiteral("Общая сумма: ") + Money::text(590));
        j.period(QDate(2020, 3, 1), QDate(2020, 3, 1));
        QCOMPARE(named<QLabel>(&j.window, "cxLabel3")->text(),
                 QStringLiteral("Общая сумма: ") + Money::text(0));
        QCOMPARE(named<QLabel>(&j.window, "cxLabel1")->text(),
                 QStringLiteral("Оптовая сумма: ") + Money::text(0));
        QCOMPARE(named<QLabel>(&j.window, "cxLabel2")->text(),
                 QStringLiteral("Разница сумма: ") + Money::text(0));
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // Each sale of the period that has lines is listed once, newest first, with its own sums (an
    // estimate's as 0); a sale whose lines are all gone is not; the totals are those of the rows.
    void periodRowsWithTheirSums_data() {
        QTest::addColumn<bool>("period");
        QTest::newRow("period") << true;
        QTest::newRow("every sale") << false;
    }
    void periodRowsWithTheirSums() {
        QFETCH(bool, period);
        Journal j;
        ScriptedDialogs dlg;
        // Paint 120 retail / 100 wholesale H; Putty 350 / 300; Primer 60 / 50.
        const int before = j.saleAt(QStringLiteral("2024-04-30 23:59:59.999"), {{Primer, 1}});
        const int a = j.saleAt(QStringLiteral("2024-05-02 09:00:00.000"), {{Paint, 2}, {Putty, 1}});
        const int b =
            j.saleAt(QStringLiteral("2024-05-02 09:00:00.000"), {{Putty, 2}}, PayType::Debt);
        const int bare = j.saleAt(QStringLiteral("2024-05-02 10:00:00.000"), {{Paint, 1}});
        j.shop.db().exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s"),
                         {{"s", bare}});
        const int e =
            j.saleAt(QStringLiteral("2024-05-03 12:00:00.000"), {{Paint, 1}}, PayType::Estimate);
        const int after = j.saleAt(QStringLiteral("2024-05-04 00:00:00.000"), {{Paint, 3}});
        j.window.showJournal();
        if (period)
            j.period(QDate(2024, 5, 1), QDate(2024, 5, 3));
        struct Row {
            int id;
            double sum, wholesale;
        };
        QList<Row> expected = {{e, 0, 0}, {b, 700, 600}, {a, 590, 500}};
        if (!period)
            expected = QList<Row>{{after, 360, 300}} + expected + QList<Row>{{before, 60, 50}};
        QList<int> ids;
        for (const Row& r : std::as_const(expected))
            ids << r.id;
        QCOMPARE(j.listed(), ids);
        Dataset* q = j.sql().Q_Sales;
        double sum = 0, wholesale = 0;
        for (int r = 0; r < expected.size(); ++r) {
            QCOMPARE(q->value(r, QStringLiteral("_summa")).toDouble(), expected[r].sum);
            QCOMPARE(q->value(r, QStringLiteral("_summa_OPT")).toDouble(), expected[r].wholesale);
            sum += expected[r].sum;
            wholesale += expected[r].wholesale;
        }
        const SalesJournal::Totals t = SalesJournal::totals(j.sql());
        QCOMPARE(t.sum, sum);
        QCOMPARE(t.wholesale, wholesale);
        QCOMPARE(named<QLabel>(&j.window, "cxLabel3")->text(),
                 QStringLiteral("Общая сумма: ") + Money::text(sum));
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // "Найти" focuses the sale of that number; letters or an unknown number focus nothing and
    // say nothing.
    void find_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("index"); // of the sale focused afterwards; -1: where it was
        QTest::newRow("oldest") << "#0" << 0;
        QTest::newRow("middle") << "#1" << 1;
        QTest::newRow("letters") << "абв" << -1;
        QTest::newRow("unknown") << "99999" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void find() {
        QFETCH(QString, typed);
        QFETCH(int, index);
        Journal j;
        ScriptedDialogs dlg;
        QList<int> sales;
        for (int i = 0; i < 3; ++i)
            sales << j.shop.checkout({{Paint, 1}});
        j.window.showJournal();
        Dataset* q = j.sql().Q_Sales;
        q->first();
        const int before = q->fieldValue(QStringLiteral("_ID")).toInt();
        if (typed.startsWith(QLatin1Char('#')))
            typed = QString::number(sales[typed.mid(1).toInt()]);
        named<QLineEdit>(&j.window, "cxedFindOrder")->setText(typed);
        QTest::mouseClick(named<QPushButton>(&j.window, "cxButton3"), Qt::LeftButton);
        QCOMPARE(q->fieldValue(QStringLiteral("_ID")).toInt(), index < 0 ? before : sales[index]);
        QCOMPARE(named<BoundGrid>(&j.window, "cxGrid1")->view()->currentIndex().row(),
                 q->currentRow());
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // A double click on the address makes it editable and opens nothing; on any other column
    // it opens the sale's document. Posting the address makes it read-only again.
    void doubleClickAddressAndDocument() {
        Journal j;
        ScriptedDialogs dlg;
        const int older = j.shop.checkout({{Paint, 1}});
        const int newer = j.shop.checkout({{Putty, 1}});
        j.window.showJournal();
        QApplication::setActiveWindow(&j.window);
        BoundGrid* g = named<BoundGrid>(&j.window, "cxGrid1");
        QVERIFY(!g->model()
                     ->flags(g->model()->index(0, g->model()->columnOf("_ADDRESS")))
                     .testFlag(Qt::ItemIsEditable));
        j.doubleClick(1, QStringLiteral("_ADDRESS"));
        QVERIFY(j.opened.isEmpty());
        QVERIFY(g->model()
                    ->flags(g->model()->index(1, g->model()->columnOf("_ADDRESS")))
                    .testFlag(Qt::ItemIsEditable));
        QVERIFY(editCell(g, 1, QStringLiteral("_ADDRESS"), QStringLiteral("ул. Мира, 5")));
        QCOMPARE(j.shop
                     .scalar(QStringLiteral("SELECT _ADDRESS FROM _sales WHERE _ID = :s"),
                             {{"s", older}})
                     .toString(),
                 QStringLiteral("ул. Мира, 5"));
        QVERIFY(!g->model()
                     ->flags(g->model()->index(1, g->model()->columnOf("_ADDRESS")))
                     .testFlag(Qt::ItemIsEditable));
        j.doubleClick(0, QStringLiteral("_USER"));
        QCOMPARE(j.opened, QList<int>{newer});
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // By keyboard the row opens its sale even on the address cell (a double click there edits).
    void keyOpensSale_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keyOpensSale() {
        QFETCH(int, key);
        Journal j;
        ScriptedDialogs dlg;
        const int older = j.shop.checkout({{Paint, 1}});
        j.shop.checkout({{Putty, 1}});
        j.window.showJournal();
        QApplication::setActiveWindow(&j.window);
        BoundGrid* g = named<BoundGrid>(&j.window, "cxGrid1");
        g->view()->setFocus();
        g->view()->setCurrentIndex(g->model()->index(1, g->model()->columnOf("_ADDRESS")));
        QTest::keyClick(g->view(), Qt::Key(key));
        QCOMPARE(j.opened, QList<int>{older});
        QVERIFY(!g->model()
                     ->flags(g->model()->index(1, g->model()->columnOf("_ADDRESS")))
                     .testFlag(Qt::ItemIsEditable));
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // The Enter that closes an in-place editor (typed into it, either Enter key) commits the
    // cell and opens nothing; the next Enter on the row does.
    void enterClosingEditorOpensNothing_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
    }
    void enterClosingEditorOpensNothing() {
        QFETCH(int, key);
        Journal j;
        ScriptedDialogs dlg;
        const int sale = j.shop.checkout({{Paint, 1}});
        j.window.showJournal();
        QApplication::setActiveWindow(&j.window);
        BoundGrid* g = named<BoundGrid>(&j.window, "cxGrid1");
        const QModelIndex floor = g->model()->index(0, g->model()->columnOf("_FLOOR"));
        g->view()->setFocus();
        g->view()->setCurrentIndex(floor);
        QTest::keyClick(g->view(), Qt::Key_F2);
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : g->view()->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("4"));
        QTest::keyClick(editor, Qt::Key(key));
        QCoreApplication::processEvents();
        QVERIFY(j.opened.isEmpty());
        QCOMPARE(
            j.shop.scalar(QStringLiteral("SELECT _FLOOR FROM _sales WHERE _ID = :s"), {{"s", sale}})
                .toInt(),
            4);
        QTest::keyClick(g->view(), Qt::Key(key));
        QCOMPARE(j.opened, QList<int>{sale});
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // Delivery details are corrected in place and written to the sale.
    void deliveryEditedInPlace() {
        Journal j;
        ScriptedDialogs dlg;
        const int sale = j.shop.checkout({{Paint, 1}});
        j.window.showJournal();
        QVERIFY(editCell(named<BoundGrid>(&j.window, "cxGrid1"), 0, QStringLiteral("_FLOOR"),
                         QStringLiteral("7")));
        QCOMPARE(
            j.shop.scalar(QStringLiteral("SELECT _FLOOR FROM _sales WHERE _ID = :s"), {{"s", sale}})
                .toInt(),
            7);
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // "Подробнее" shows the lines of the focused sale; the warehouse column follows its hook.
    void detailsAndWarehouse() {
        Journal j;
        ScriptedDialogs dlg;
        j.shop.checkout({{Paint, 1}, {Putty, 2}});
        j.window.showJournal();
        QVERIFY(named<QWidget>(&j.window, "linesPanel")->isVisible());
        QCOMPARE(j.sql().Q_Sale_Material->rowCount(), 2);
        named<QCheckBox>(&j.window, "CheckBox1")->click();
        QVERIFY(!named<QWidget>(&j.window, "linesPanel")->isVisible());
        named<QCheckBox>(&j.window, "CheckBox1")->click();
        QVERIFY(named<QWidget>(&j.window, "linesPanel")->isVisible());
        QVERIFY(!named<BoundGrid>(&j.window, "cxGrid1")->isColumnVisible(QStringLiteral("_SKLAD")));
        j.window.setWarehouseColumnVisible(true);
        QVERIFY(named<BoundGrid>(&j.window, "cxGrid1")->isColumnVisible(QStringLiteral("_SKLAD")));
        QCOMPARE(named<BoundGrid>(&j.window, "cxGrid1")->columnCaption(QStringLiteral("_SKLAD")),
                 QStringLiteral("Cклад"));
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // The journal opens on the newest sale with it in view, whatever sale another window or
    // the assistant left current in the shared list.
    void opensOnNewestSale() {
        Journal j;
        ScriptedDialogs dlg;
        QList<int> sales;
        for (int i = 0; i < 40; ++i)
            sales << j.saleAt(
                QStringLiteral("2026-03-%1 10:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                {{Paint, 1}});
        j.window.resize(1000, 400);
        j.window.showJournal();
        QVERIFY(QTest::qWaitForWindowExposed(&j.window));
        Dataset* q = j.sql().Q_Sales;
        QTableView* v = named<BoundGrid>(&j.window, "cxGrid1")->view();
        for (int pass = 0; pass < 2; ++pass) {
            // Positioned on the oldest sale and scrolled to it, as the debts window does.
            q->fetchAll();
            q->setCurrentRow(q->rowCount() - 1);
            v->scrollToBottom();
            j.window.hide();
            j.window.showJournal();
            QCOMPARE(q->currentRow(), 0);
            QCOMPARE(q->value(0, QStringLiteral("_ID")).toInt(), sales[27]); // 28 March
            QCOMPARE(v->currentIndex().row(), 0);
            QVERIFY(v->viewport()->rect().intersects(v->visualRect(v->currentIndex())));
        }
        j.window.hide();
        QV_VERIFY_DIALOGS(dlg);
    }

    // The ribbon's "Продажи" re-reads the journal and shows it; warehouse mode shows "Cклад".
    void ribbonOpensJournal() {
        Journal j;
        ScriptedDialogs dlg;
        Composition::Windows windows;
        TFormMain* FormMain = windows.FormMain = new TFormMain(j.sql());
        AppHost::instance().setWindows(&windows);
        Composition::connectAdministration(*FormMain, windows);
        FormMain->show();
        Composition::connectSalesJournal(*FormMain, j.window);
        QToolButton* button = FormMain->Ribbon1->btnSales;
        QVERIFY(button->isEnabled());
        j.window.showJournal();
        j.window.hide();
        const int sale = j.shop.checkout({{Paint, 2}});
        button->click();
        QVERIFY(j.window.isVisible());
        QCOMPARE(j.sql().Q_Sales->value(0, QStringLiteral("_ID")).toInt(), sale);
        FormMain->Settings->ApplyWarehouseMode(true);
        QVERIFY(named<BoundGrid>(&j.window, "cxGrid1")->isColumnVisible(QStringLiteral("_SKLAD")));
        FormMain->Settings->ApplyWarehouseMode(false);
        QVERIFY(!named<BoundGrid>(&j.window, "cxGrid1")->isColumnVisible(QStringLiteral("_SKLAD")));
        j.window.hide();
        AppHost::instance().setWindows(nullptr);
        delete FormMain;
        QV_VERIFY_DIALOGS(dlg);
    }
};

QTEST_MAIN(TestSalesJournal)
#include "tst_sales_journal.moc"
