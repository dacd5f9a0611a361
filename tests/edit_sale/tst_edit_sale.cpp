// The sale editor on a recorded sale, driven through its widgets on a temporary shop with the
// real data module. The window is modal: each test acts from inside its modal loop.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "base/Money.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace sale_shop;

namespace {

const QString kCount = QStringLiteral("_COUNT");
const QString kCountClient = QStringLiteral("_COUNT_CLIENT");

struct Counter : WindowHarness<> {
    QWidget main;
    CatalogBrowser* catalog = nullptr;
    TFormEditSale editor{shop.sql()};
    TFormEditOrder orderEditor{shop.sql()};
    QList<QAbstractItemModelTester*> testers;

    Counter() {
        catalog = new CatalogBrowser(shop.sql(), &main);
        Composition::connectEditors(main, *catalog, orderEditor, editor);
        for (BoundGrid* g :
             {named<BoundGrid>(&editor, "cxGrid1"), named<BoundGrid>(&editor, "cxGrid2")})
            testers << new QAbstractItemModelTester(
                g->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        main.show();
    }
    ~Counter() {
        qDeleteAll(testers);
        editor.hide();
        delete catalog;
    }
    TSQL& sql() { return shop.sql(); }

    // The sale document's "Редактор": `body` runs inside the modal window, which is closed
    // afterwards (the normal way) if the body left it open.
    void edit(int sale, const std::function<void()>& body) {
        QTimer::singleShot(0, &editor, [this, body] {
            body();
            if (editor.isVisible())
                editor.close();
        });
        editor.EditSale(sale);
    }
    // Shows the catalog and searches it as the user types.
    void search(const QString& text) {
        if (!editor.catalogVisible())
            QTest::mouseClick(named<QPushButton>(&editor, "cxButton1"), Qt::LeftButton);
        named<QLineEdit>(&editor, "cxTextEdit1")->clear();
        named<QLineEdit>(&editor, "cxTextEdit1")->setFocus();
        typeText(named<QLineEdit>(&editor, "cxTextEdit1"), text);
    }
};

} // namespace

class TestEditSale : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // Shown from the sale document: the caption names the sale, the catalog starts hidden even
    // when it was open last time, and the lines are the sale's.
    void showing() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 2}, {Putty, 1}});
        bool modal = false, catalogAtStart = true;
        int rows = 0;
        QStringList unnamed;
        c.edit(sale, [&] {
            modal = c.editor.isModal();
            catalogAtStart = c.editor.catalogVisible();
            rows = c.sql().Q_Edit_Order->rowCount();
            QTest::mouseClick(named<QPushButton>(&c.editor, "cxButton1"),
                              Qt::LeftButton); // "Каталог"
            unnamed = unnamedControls(&c.editor);
        });
        QCOMPARE(unnamed.join(QLatin1Char(',')), QString());
        QVERIFY(modal);
        QVERIFY(!catalogAtStart);
        QCOMPARE(rows, 2);
        QVERIFY(c.editor.windowTitle().startsWith(QStringLiteral("Редактирование накладной № ") +
                                                  QString::number(sale) + " от "));
        c.edit(sale, [&] { catalogAtStart = c.editor.catalogVisible(); });
        QVERIFY(!catalogAtStart);
        // The editor's search runs on the main window's materials list; after the close the
        // main window's own search is in force again.
        named<QLineEdit>(c.catalog->middlePanel(), "cxTextEdit1")->setText(QStringLiteral("Грунт"));
        c.edit(sale, [&] { c.search(QStringLiteral("Краска")); });
        Dataset* materials = c.sql().Q_Materials;
        QCOMPARE(materials->rowCount(), 1);
        QCOMPARE(materials->fieldValue(QStringLiteral("_ID")).toInt(), int(Primer));
        QV_VERIFY_DIALOGS(dlg);
    }

    // Adding the same material twice adds up in one line at the retail price, the stock taken
    // once per add; the close books nothing more.
    void addFromCatalogTwiceAddsUp() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Putty, 1}});
        QCOMPARE(c.shop.stock(Primer), 5.0);
        double afterFirst = 0, afterSecond = 0, count = 0, price = 0, clientPrice = 0;
        int lines = 0;
        c.edit(sale, [&] {
            c.search(QStringLiteral("Грунт"));
            QCOMPARE(c.sql().Q_Materials->fieldValue(QStringLiteral("_ID")).toInt(), int(Primer));
            dlg.expectInput(QStringLiteral("2"), true, QStringLiteral("Укажите кол-во:"));
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"),
                            Qt::Key_Return); // Enter in the search box
            // The box tells what is added, as the main window's does.
            QCOMPARE(
                dlg.lastPrompt().text.split(QLatin1Char('\n')),
                (QStringList{QStringLiteral("Грунт"), QStringLiteral("Единица: л."),
                             QStringLiteral("Цена: ") + Money::text(60),
                             QStringLiteral("Остаток: 5"), QStringLiteral("Укажите кол-во:")}));
            afterFirst = c.shop.stock(Primer);
            dlg.expectInput(QStringLiteral("1,5"), true, QStringLiteral("Укажите кол-во:"));
            emit named<BoundGrid>(&c.editor, "cxGrid2")
                ->rowActivated(0); // a double click in the catalog
            afterSecond = c.shop.stock(Primer);
            const int row = c.shop.bufferRow(Primer);
            count = c.sql().Q_Edit_Order->value(row, kCount).toDouble();
            price = c.sql().Q_Edit_Order->value(row, QStringLiteral("_PRICE")).toDouble();
            clientPrice =
                c.sql().Q_Edit_Order->value(row, QStringLiteral("_PRICE_CLIENT")).toDouble();
            lines = c.sql().Q_Edit_Order->rowCount();
        });
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.prompts().first().caption, QStringLiteral("Грунт"));
        QCOMPARE(afterFirst, 3.0);
        QCOMPARE(afterSecond, 1.5);
        QCOMPARE(count, 3.5);
        QCOMPARE(price, 60.0);
        QCOMPARE(clientPrice, 60.0);
        QCOMPARE(lines, 2);
        QCOMPARE(c.shop.line(sale, Primer, kCount).toDouble(), 3.5);
        QCOMPARE(c.shop.stock(Primer), 1.5);
        QCOMPARE(c.shop.lineCount(sale), 2);
    }

    // A negative quantity lowers the line and gives the stock back; one that would take the line
    // below 0, or a material not in the sale below 0, is refused; typed garbage is said so.
    void negativeAndRefusedQuantities() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 4}});
        QCOMPARE(c.shop.stock(Paint), 16.0);
        c.edit(sale, [&] {
            c.search(QStringLiteral("Краска"));
            dlg.expectInput(QStringLiteral("-1"), true);
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Return);
            dlg.expectInput(QStringLiteral("-10"), true);
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не может стать меньше 0"));
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Return);
            dlg.expectInput(QStringLiteral("nan"), true);
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не число"));
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Return);
            dlg.expectInput(QStringLiteral("1e12"), true);
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не больше"));
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Return);
            c.search(QStringLiteral("Грунт"));
            dlg.expectInput(QStringLiteral("-1"), true);
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("нет в накладной"));
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Return);
        });
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(c.shop.line(sale, Paint, kCount).toDouble(), 3.0);
        QCOMPARE(c.shop.stock(Paint), 17.0);
        QCOMPARE(c.shop.stock(Primer), 5.0);
        QCOMPARE(c.shop.lineCount(sale), 1);
    }

    // Stock taken by the editor is relative: an arrival booked while the window is open is not
    // overwritten by a count the editor read before it.
    void arrivalWhileOpenIsKept() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 2}});
        double during = 0;
        c.edit(sale, [&] {
            c.search(QStringLiteral("Краска"));
            // Another window books an arrival of 10 after the catalog was read.
            c.shop.db().exec(
                QStringLiteral("UPDATE _MATERIALS SET _COUNT = _COUNT + 10 WHERE _ID = 101"));
            dlg.expectInput(QStringLiteral("3"), true);
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Return);
            during = c.shop.stock(Paint);
        });
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(during, 18.0 + 10 - 3);
        QCOMPARE(c.shop.stock(Paint), 25.0);
        QCOMPARE(c.shop.line(sale, Paint, kCount).toDouble(), 5.0);
    }

    // A shop count of 0 deletes the line; a client count of 0 does not.
    void countZeroDeletes() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 2}, {Putty, 1}});
        bool putty = true, paint = false;
        c.edit(sale, [&] {
            QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), c.shop.bufferRow(Paint),
                             kCountClient, QStringLiteral("0")));
            QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), c.shop.bufferRow(Putty),
                             kCount, QStringLiteral("0")));
            putty = c.shop.bufferRow(Putty) >= 0;
            paint = c.shop.bufferRow(Paint) >= 0;
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(!putty);
        QVERIFY(paint);
        QCOMPARE(c.shop.lineCount(sale), 1);
        QCOMPARE(c.shop.line(sale, Paint, kCountClient).toDouble(), 0.0);
        QCOMPARE(c.shop.stock(Putty), 10.0);
    }

    // The grid's Insert gives a line with the defaults of "Добавить" (a sale, a unit, count 1,
    // prices 0) and opens its name for typing; "Добавить" itself names it first.
    void insertAndAddGetDefaults() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 1}});
        bool editing = false;
        c.edit(sale, [&] {
            BoundGrid* grid = named<BoundGrid>(&c.editor, "cxGrid1");
            grid->view()->setFocus();
            QTest::keyClick(grid->view(), Qt::Key_Insert);
            QLineEdit* name = nullptr;
            for (QLineEdit* e : grid->view()->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible())
                    name = e;
            editing = name != nullptr;
            if (name) {
                name->setText(QStringLiteral("Грузчики"));
                QTest::keyClick(name, Qt::Key_Return);
                QCoreApplication::processEvents();
            }
            dlg.expectInput(QStringLiteral("Доставка"), true, QStringLiteral("Товар:"));
            QTest::mouseClick(named<QPushButton>(&c.editor, "cxButton7"), Qt::LeftButton);
            QTRY_VERIFY(named<QLabel>(&c.editor, "cxLabel4")->isVisible());
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(editing);
        QCOMPARE(c.shop.lineCount(sale), 3);
        QSqlQuery q = c.shop.db().exec(
            QStringLiteral("SELECT _NAME, _ID_DIMENSION, _COUNT, _PRICE, _PRICE_CLIENT FROM "
                           "_ORDERS_MATERIALS WHERE _ID_SALE = :s AND _ID_PRODUCT = 0 ORDER BY "
                           "_ID"),
            {{"s", sale}});
        QStringList names;
        while (q.next()) {
            names << q.value(0).toString();
            QCOMPARE(q.value(1).toInt(), 1);
            QCOMPARE(q.value(2).toDouble(), 1.0);
            QCOMPARE(q.value(3).toDouble(), 0.0);
            QCOMPARE(q.value(4).toDouble(), 0.0);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("Грузчики"), QStringLiteral("Доставка")}));
    }

    // Names and units are edited in place here (the order editor shows them read-only).
    void nameAndUnitEditing() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 2}});
        bool comboShown = false;
        QString unitBefore, unitAfter;
        c.edit(sale, [&] {
            BoundGrid* grid = named<BoundGrid>(&c.editor, "cxGrid1");
            unitBefore = grid->cellText(0, QStringLiteral("_ID_DIMENSION"));
            QVERIFY(
                editCell(grid, 0, QStringLiteral("_NAME"), QStringLiteral("Краска белая 10 л")));
            const QModelIndex unit =
                grid->model()->index(0, grid->model()->columnOf(QStringLiteral("_ID_DIMENSION")));
            grid->view()->setCurrentIndex(unit);
            grid->view()->edit(unit);
            QComboBox* combo = nullptr;
            for (QComboBox* b : grid->view()->viewport()->findChildren<QComboBox*>())
                if (b->isVisible())
                    combo = b;
            comboShown = combo != nullptr;
            if (!combo)
                return;
            combo->setCurrentIndex(combo->findData(2)); // "м."
            QTest::keyClick(combo, Qt::Key_Return);
            QCoreApplication::processEvents();
            unitAfter = grid->cellText(0, QStringLiteral("_ID_DIMENSION"));
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(comboShown);
        QCOMPARE(unitBefore, QStringLiteral("л."));
        QCOMPARE(unitAfter, QStringLiteral("м."));
        QCOMPARE(c.shop.line(sale, Paint, QStringLiteral("_NAME")).toString(),
                 QStringLiteral("Краска белая 10 л"));
        QCOMPARE(c.shop.line(sale, Paint, QStringLiteral("_ID_DIMENSION")).toInt(), 2);
    }

    // Closing without changes still writes back, and a second close changes nothing.
    void closeTwiceChangesNothing() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 2}, {Putty, 1}});
        c.edit(sale, [&] {
            c.search(QStringLiteral("Шпак"));
            dlg.expectInput(QStringLiteral("2"), true);
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Return);
        });
        const QString once = c.shop.snapshot(sale);
        QCOMPARE(c.shop.stock(Putty), 7.0);
        c.edit(sale, [] {});
        QCOMPARE(c.shop.snapshot(sale), once);
        c.edit(sale, [] {});
        QCOMPARE(c.shop.snapshot(sale), once);
        QV_VERIFY_DIALOGS(dlg);
    }

    // The keyboard hook of the main window serves this window while it shows: Down in the
    // search box moves into the catalog, one row on; the catalog's material is the bold line.
    void keyboardInCatalog() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 2}, {Putty, 1}});
        QWidget* focusAfterDown = nullptr;
        int rowAfterDown = -1;
        bool firstBold = false, lineBold = false;
        c.edit(sale, [&] {
            c.search(QStringLiteral("а")); // Краска белая, Шпаклевка
            QApplication::setActiveWindow(&c.editor);
            named<QLineEdit>(&c.editor, "cxTextEdit1")->setFocus();
            QTRY_VERIFY(named<QLineEdit>(&c.editor, "cxTextEdit1")->hasFocus());
            firstBold =
                named<BoundGrid>(&c.editor, "cxGrid2")->cellStyle(0, QStringLiteral("_NAME")).bold;
            QTest::keyClick(named<QLineEdit>(&c.editor, "cxTextEdit1"), Qt::Key_Down);
            focusAfterDown = QApplication::focusWidget();
            rowAfterDown = c.sql().Q_Materials->currentRow();
            const int material = c.sql().Q_Materials->fieldValue(QStringLiteral("_ID")).toInt();
            lineBold = named<BoundGrid>(&c.editor, "cxGrid1")
                           ->cellStyle(c.shop.bufferRow(material), QStringLiteral("_NAME"))
                           .bold;
        });
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(firstBold);
        QCOMPARE(focusAfterDown,
                 static_cast<QWidget*>(named<BoundGrid>(&c.editor, "cxGrid2")->view()));
        QCOMPARE(rowAfterDown, 1);
        QVERIFY(lineBold);
    }
};

QTEST_MAIN(TestEditSale)
#include "tst_edit_sale.moc"
