// The order editor on the sale a checkout has just recorded, driven through its widgets on a
// temporary shop with the real data module, and joined to the sale editor and the main window
// as the program joins them.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "sales/TFormSaveOrder.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace sale_shop;

namespace {

const QString kCount = QStringLiteral("_COUNT");
const QString kCountClient = QStringLiteral("_COUNT_CLIENT");
const QString kPriceClient = QStringLiteral("_PRICE_CLIENT");

// The program's windows around the order editor: a main window with the catalog browser and the
// sale editor, joined by the composition root.
struct Counter : WindowHarness<> {
    QWidget main;
    CatalogBrowser* catalog = nullptr;
    TFormEditSale saleEditor{shop.sql()};
    TFormEditOrder editor{shop.sql()};
    QAbstractItemModelTester* tester = nullptr;
    int resets = 0;

    Counter() {
        catalog = new CatalogBrowser(shop.sql(), &main);
        Composition::connectEditors(main, *catalog, editor, saleEditor);
        editor.setResetCheckout([this] { ++resets; });
        tester =
            new QAbstractItemModelTester(named<BoundGrid>(&editor, "cxGrid1")->model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
        main.show();
    }
    ~Counter() {
        delete tester;
        editor.hide();
        saleEditor.hide();
        delete catalog;
    }
    TSQL& sql() { return shop.sql(); }
    // Shows the editor on a new sale of these lines, as the checkout does.
    int open(const QVector<QPair<int, double>>& lines) {
        const int sale = shop.checkout(lines);
        editor.ShowForSale(sale);
        return sale;
    }
};

} // namespace

class TestEditOrder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // The client's quantities and prices typed in the gold columns reach the sale's lines when
    // the window closes; the client total shows meanwhile.
    void clientPrices() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 2}, {Putty, 1}});
        QVERIFY(c.editor.isVisible());
        QVERIFY(!c.editor.isModal());
        QCOMPARE(unnamedControls(&c.editor), QStringList());
        BoundGrid* grid = named<BoundGrid>(&c.editor, "cxGrid1");
        const int row = c.shop.bufferRow(Paint);
        QVERIFY(row >= 0);
        QCOMPARE(grid->cellStyle(row, kCountClient).background, QColor(254, 233, 132));
        QCOMPARE(grid->cellStyle(row, kPriceClient).background, QColor(254, 233, 132));
        QVERIFY(!grid->cellStyle(row, kCount).background.isValid());
        // Names and units are the sale editor's to change.
        for (const char* f : {"_NAME", "_DIMENSION", "_SUMMA", "_SUMMA_CLIENT"}) {
            const int column = grid->model()->columnOf(QString::fromLatin1(f));
            QVERIFY(
                !(grid->model()->flags(grid->model()->index(row, column)) & Qt::ItemIsEditable));
        }

        QVERIFY(editCell(grid, c.shop.bufferRow(Paint), kCountClient, QStringLiteral("3")));
        QVERIFY(editCell(grid, c.shop.bufferRow(Paint), kPriceClient, QStringLiteral("150,5")));
        QCoreApplication::processEvents();
        QTRY_VERIFY(named<QLabel>(&c.editor, "cxLabel2")->isVisible());
        QCOMPARE(named<QLabel>(&c.editor, "cxLabel2")->text(),
                 QStringLiteral("Общая сумма (Клиент): ") + QLocale().toCurrencyString(451.5));
        QCOMPARE(named<QLabel>(&c.editor, "cxLabel1")->text(),
                 QStringLiteral("Общая сумма: ") + QLocale().toCurrencyString(590.0));
        QVERIFY(!named<QLabel>(&c.editor, "cxLabel3")->isVisible());
        QVERIFY(!named<QLabel>(&c.editor, "cxLabel4")->isVisible());

        QVERIFY(c.editor.close());
        QCOMPARE(c.shop.line(sale, Paint, kCountClient).toDouble(), 3.0);
        QCOMPARE(c.shop.line(sale, Paint, kPriceClient).toDouble(), 150.5);
        QCOMPARE(c.shop.line(sale, Paint, kCount).toDouble(), 2.0);
        QCOMPARE(c.shop.stock(Paint), 18.0);
        QCOMPARE(c.resets, 1); // the checkout dialog starts afresh
        QV_VERIFY_DIALOGS(dlg);
    }

    // An other-goods name longer than the line's column is refused, and no line is added.
    void otherGoodsNameOverItsColumn() {
        Counter c;
        ScriptedDialogs dlg;
        c.open({{Paint, 1}});
        const int lines = c.sql().Q_Edit_Order->rowCount();
        dlg.expectInput(QString(201, QChar(u'д')), true, QStringLiteral("Товар:"));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не может быть длиннее 200 символов"));
        QTest::mouseClick(named<QPushButton>(&c.editor, "cxButton4"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(c.sql().Q_Edit_Order->rowCount(), lines);
    }

    // "Добавить": an other-goods line of count 1 at price 0 in unit 1 on the current temporary
    // order, light yellow in the shop's columns and gold in the client's.
    void otherGoodsLine() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 1}});
        dlg.expectInput(QString(), false, QStringLiteral("Товар:")); // cancelled: nothing
        QTest::mouseClick(named<QPushButton>(&c.editor, "cxButton4"), Qt::LeftButton);
        QCOMPARE(c.shop.bufferRow(0), -1);
        dlg.expectInput(QStringLiteral("Доставка"), true, QStringLiteral("Товар:"));
        QTest::mouseClick(named<QPushButton>(&c.editor, "cxButton4"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.prompts().last().caption, QStringLiteral("Новая позиция"));
        const int row = c.shop.bufferRow(0);
        QVERIFY(row >= 0);
        Dataset* b = c.sql().Q_Edit_Order;
        QCOMPARE(b->value(row, QStringLiteral("_NAME")).toString(), QStringLiteral("Доставка"));
        QCOMPARE(b->value(row, kCount).toDouble(), 1.0);
        QCOMPARE(b->value(row, QStringLiteral("_PRICE")).toDouble(), 0.0);
        QCOMPARE(b->value(row, QStringLiteral("_ID_DIMENSION")).toInt(), 1);
        QCOMPARE(b->value(row, QStringLiteral("_TEMP_ID")).toInt(), c.sql().CurrentTempId);
        BoundGrid* grid = named<BoundGrid>(&c.editor, "cxGrid1");
        for (const char* f : {"_NAME", "_DIMENSION", "_COUNT", "_PRICE", "_SUMMA"})
            QCOMPARE(grid->cellStyle(row, QString::fromLatin1(f)).background,
                     QColor(254, 254, 222));
        QCOMPARE(grid->cellStyle(row, kPriceClient).background, QColor(254, 233, 132));
        QVERIFY(!grid->cellStyle(c.shop.bufferRow(Paint), kCount).background.isValid());

        QVERIFY(
            editCell(grid, c.shop.bufferRow(0), QStringLiteral("_PRICE"), QStringLiteral("500")));
        QTRY_COMPARE(named<QLabel>(&c.editor, "cxLabel4")->text(),
                     QStringLiteral("Другие товары: ") + QLocale().toCurrencyString(500.0));
        QVERIFY(c.editor.close());
        QCOMPARE(c.shop.line(sale, 0, QStringLiteral("_NAME")).toString(),
                 QStringLiteral("Доставка"));
        QCOMPARE(c.shop.line(sale, 0, QStringLiteral("_PRICE")).toDouble(), 500.0);
        QCOMPARE(c.shop.lineCount(sale), 2);
    }

    // A shop count of 0 keeps its line here (the sale editor would delete it).
    void countZeroKeepsLine() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 2}, {Putty, 1}});
        QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), c.shop.bufferRow(Putty), kCount,
                         QStringLiteral("0")));
        QVERIFY(c.shop.bufferRow(Putty) >= 0);
        QVERIFY(c.editor.close());
        QCOMPARE(c.shop.lineCount(sale), 2);
        QCOMPARE(c.shop.line(sale, Putty, kCount).toDouble(), 0.0);
        QCOMPARE(c.shop.stock(Putty), 10.0); // the line no longer takes any
        QV_VERIFY_DIALOGS(dlg);
    }

    // Typed values that are no quantity or price are refused with the reason, and the cell
    // keeps its value; an emptied shop count too (the client's may be emptied).
    void refusedValues_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("nan") << kCount << "nan"
                             << "не число";
        QTest::newRow("inf") << kCount << "inf"
                             << "не число";
        QTest::newRow("negative count") << kCount << "-1"
                                        << "Количество не может быть меньше 0";
        QTest::newRow("negative client price") << kPriceClient << "-5"
                                               << "Цена не может быть меньше 0";
        QTest::newRow("too large") << QStringLiteral("_PRICE") << "2000000000"
                                   << "не может быть больше 1 000 000 000";
        QTest::newRow("emptied count") << kCount << ""
                                       << "Количество не может быть пустым";
    }
    void refusedValues() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 2}});
        const QString before = c.shop.snapshot(sale);
        const QVariant old = c.sql().Q_Edit_Order->value(0, field);
        dlg.expectMessage(QMessageBox::Ok, message);
        QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), 0, field, text));
        QTRY_COMPARE(dlg.promptCount(), 1);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(c.sql().Q_Edit_Order->value(0, field), old);
        QVERIFY(c.editor.close());
        QCOMPARE(c.shop.snapshot(sale), before);
    }

    // Closing again (the window shown once more on the same buffer) changes nothing: no line,
    // stock or balance moves twice.
    void closeTwiceChangesNothing() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 2}, {Putty, 1}});
        QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), c.shop.bufferRow(Paint), kCount,
                         QStringLiteral("4")));
        QVERIFY(c.editor.close());
        const QString once = c.shop.snapshot(sale);
        QCOMPARE(c.shop.stock(Paint), 16.0);
        c.editor.ShowForSale(sale);
        QVERIFY(c.editor.close());
        QCOMPARE(c.shop.snapshot(sale), once);
        // Esc closes the one way too.
        c.editor.ShowForSale(sale);
        QTest::keyClick(&c.editor, Qt::Key_Escape);
        QVERIFY(!c.editor.isVisible());
        QCOMPARE(c.shop.snapshot(sale), once);
        QCOMPARE(c.resets, 3);
        QV_VERIFY_DIALOGS(dlg);
    }

    // The buffer holds one sale: whatever refills it closes the open editor first, so its edits
    // reach its own sale and the newer sale is not given them.
    void sharedBufferSurvivesSecondCheckout() {
        Counter c;
        ScriptedDialogs dlg;
        const int first = c.open({{Paint, 2}});
        QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), 0, kPriceClient,
                         QStringLiteral("99")));
        // The checkout closes the editor before it records the next sale.
        QVERIFY(Composition::closeOrderEditorBeforeRefill(c.editor));
        QVERIFY(!c.editor.isVisible());
        const int second = c.open({{Putty, 1}});
        QVERIFY(second != first);
        QCOMPARE(c.shop.line(first, Paint, kPriceClient).toDouble(), 99.0);
        QVERIFY(c.editor.close());
        QVERIFY(c.shop.line(second, Putty, kPriceClient).isNull());
        QCOMPARE(c.shop.line(first, Paint, kPriceClient).toDouble(), 99.0);
        QCOMPARE(c.shop.stock(Paint), 18.0);
        QCOMPARE(c.shop.stock(Putty), 9.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    void sharedBufferSurvivesEditSale() {
        Counter c;
        ScriptedDialogs dlg;
        const int other = c.shop.checkout({{Primer, 1}});
        const int sale = c.open({{Paint, 2}});
        QVERIFY(
            editCell(named<BoundGrid>(&c.editor, "cxGrid1"), 0, kCountClient, QStringLiteral("5")));
        // The sale document's "Редактор" on another sale.
        QString caption;
        QTimer::singleShot(0, &c.saleEditor, [&] {
            caption = c.saleEditor.windowTitle();
            c.saleEditor.close();
        });
        c.saleEditor.EditSale(other);
        QVERIFY(!c.editor.isVisible());
        QVERIFY(caption.startsWith(QStringLiteral("Редактирование накладной № ") +
                                   QString::number(other) + QStringLiteral(" от ")));
        QCOMPARE(c.shop.line(sale, Paint, kCountClient).toDouble(), 5.0);
        QVERIFY(c.shop.line(other, Primer, kCountClient).isNull());
        QV_VERIFY_DIALOGS(dlg);
    }

    void mainWindowCloseWritesBack() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 2}});
        QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), 0, kPriceClient,
                         QStringLiteral("111")));
        QVERIFY(c.main.close());
        QVERIFY(!c.editor.isVisible());
        QCOMPARE(c.shop.line(sale, Paint, kPriceClient).toDouble(), 111.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // "Изменить": the window closes (writing back), the sale editor opens modally on the same
    // sale with its catalog panel and search box, and the order editor's edits are in it.
    void changeOpensSaleEditor() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 2}});
        QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), 0, kPriceClient,
                         QStringLiteral("77")));
        bool catalogShown = false, searchShown = false, fromOrder = false;
        double bufferPrice = 0;
        QTimer::singleShot(0, &c.saleEditor, [&] {
            catalogShown = c.saleEditor.catalogVisible();
            searchShown = named<QLineEdit>(&c.saleEditor, "cxTextEdit1")->isVisible();
            fromOrder = c.saleEditor.EditOrder;
            bufferPrice = c.sql().Q_Edit_Order->value(0, kPriceClient).toDouble();
            c.saleEditor.close();
        });
        QTest::mouseClick(named<QPushButton>(&c.editor, "cxButton1"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(!c.editor.isVisible());
        QVERIFY(catalogShown);
        QVERIFY(searchShown);
        QVERIFY(fromOrder);
        QVERIFY(!c.saleEditor.EditOrder);
        QCOMPARE(bufferPrice, 77.0);
        QCOMPARE(c.shop.line(sale, Paint, kPriceClient).toDouble(), 77.0);
        QCOMPARE(c.sql().Q_Sales->fieldValue(QStringLiteral("_ID")).toInt(), sale);
        QCOMPARE(c.shop.stock(Paint), 18.0);
    }

    // The real checkout dialog, wired as the program wires it: "OK" closes the open order editor
    // (its edits written to its own sale), records the new sale and shows the editor on it;
    // closing the editor resets the dialog.
    void checkoutDialogAndEditor() {
        Counter c;
        ScriptedDialogs dlg;
        TFormSaveOrder checkout(c.sql());
        Composition::connectCheckoutToEditors(c.sql(), checkout, c.editor);
        auto sell = [&](int material, double count) {
            c.shop.useNewestOrder();
            c.sql().AddProduct(material, count);
            c.sql().QueryCloseOpen(c.sql().Q_Clients);
            QTimer::singleShot(0, &checkout, [&] {
                named<QLineEdit>(&checkout, "edAdr")->setText(QStringLiteral("ул. Садовая, 3"));
                named<QPushButton>(&checkout, "cxButton1")->click();
                if (checkout.isVisible())
                    named<QPushButton>(&checkout, "cxButton2")->click();
            });
            checkout.prepareCheckout();
            Dialogs::instance().execWindow(&checkout);
            return c.sql().LastSaleID;
        };
        const int first = sell(Paint, 2);
        QVERIFY(first > 0);
        QVERIFY(c.editor.isVisible());
        QCOMPARE(c.editor.saleId(), first);
        QCOMPARE(c.sql().Q_Edit_Order->rowCount(), 1);
        QVERIFY(editCell(named<BoundGrid>(&c.editor, "cxGrid1"), 0, kPriceClient,
                         QStringLiteral("130")));

        const int second = sell(Putty, 1);
        QVERIFY(second != first);
        QCOMPARE(c.shop.line(first, Paint, kPriceClient).toDouble(), 130.0);
        QVERIFY(c.editor.isVisible());
        QCOMPARE(c.editor.saleId(), second);
        QCOMPARE(c.shop.bufferRow(Putty), 0);
        // The new sale kept the address typed for it although the first editor's close reset
        // the dialog.
        QCOMPARE(c.shop
                     .scalar(QStringLiteral("SELECT _ADDRESS FROM _sales WHERE _ID = :s"),
                             {{"s", second}})
                     .toString(),
                 QStringLiteral("ул. Садовая, 3"));
        QVERIFY(c.editor.close());
        QCOMPARE(named<QLineEdit>(&checkout, "edAdr")->text(),
                 QString()); // reset by the editor's close
        QVERIFY(!checkout.payType().has_value());
        QCOMPARE(c.shop.stock(Paint), 18.0);
        QCOMPARE(c.shop.stock(Putty), 9.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // The grid's delete command asks first; the insert command is off in this window.
    void deleteAsksInsertOff() {
        Counter c;
        ScriptedDialogs dlg;
        const int sale = c.open({{Paint, 2}, {Putty, 1}});
        BoundGrid* grid = named<BoundGrid>(&c.editor, "cxGrid1");
        grid->view()->setFocus();
        QTest::keyClick(grid->view(), Qt::Key_Insert);
        QCOMPARE(c.sql().Q_Edit_Order->rowCount(), 2);
        const int row = c.shop.bufferRow(Putty);
        grid->view()->setCurrentIndex(grid->model()->index(row, 0));
        grid->view()->selectRow(row);
        dlg.expectMessage(QMessageBox::No, QStringLiteral("Удалить запись?"));
        QTest::keyClick(grid->view(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(c.sql().Q_Edit_Order->rowCount(), 2);
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Удалить запись?"));
        QTest::keyClick(grid->view(), Qt::Key_Delete, Qt::ControlModifier);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(c.shop.bufferRow(Putty), -1);
        QVERIFY(c.editor.close());
        QCOMPARE(c.shop.lineCount(sale), 1);
        QCOMPARE(c.shop.stock(Putty), 10.0); // the deleted line gave its stock back
    }
};

QTEST_MAIN(TestEditOrder)
#include "tst_edit_order.moc"
