// The sale document on recorded sales, driven through its buttons on a temporary shop with the
// real data module. The window is modal: each test acts from inside its modal loop.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "base/Money.h"
#include "data/SalesJournal.h"
#include "sales/TFormDebtorList.h"
#include "sales/TFormDebtors.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "sales/TFormSaleMaterial.h"
#include "sales/TFormSales.h"
#include "sales/TFormSalesClients.h"
#include "sales/TFormSaveOrder.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"
#include "support/Widgets.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace sale_shop;

namespace {

// The document's print buttons in the order the window lays them out.
QList<QPushButton*> printButtons(const QWidget& doc) {
    QList<QPushButton*> buttons;
    for (QPushButton* b : doc.findChildren<QPushButton*>()) {
        PrintKind kind;
        if (print_kinds::fromButtonName(b->objectName(), &kind))
            buttons << b;
    }
    return buttons;
}

const QString kCount = QStringLiteral("_COUNT");

struct Desk {
    SaleShop shop{&AppHost::instance()};
    QWidget main;
    CurrentOrders* orders = nullptr;
    TFormSaleMaterial doc{shop.sql()};
    TFormEditSale saleEditor{shop.sql()};
    TFormEditOrder orderEditor{shop.sql()};
    TFormSaveOrder checkout{shop.sql()};
    TFormSales journal{shop.sql()};
    QAbstractItemModelTester* tester = nullptr;

    Desk() {
        orders = new CurrentOrders(shop.sql(), &main);
        Composition::connectSaleDocument(*orders, journal, doc, saleEditor, orderEditor, checkout);
        tester =
            new QAbstractItemModelTester(named<BoundGrid>(&doc, "cxGrid1")->model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
        main.show();
    }
    ~Desk() {
        delete tester;
        doc.hide();
        delete orders;
    }
    TSQL& sql() { return shop.sql(); }

    // Opens the document; `body` runs inside the modal window, which is closed afterwards if
    // the body left it open. Returns what openSale returned.
    bool open(int sale, const std::function<void()>& body = {}) {
        QTimer::singleShot(0, &doc, [this, body] {
            if (body)
                body();
            if (doc.isVisible())
                doc.close();
        });
        const bool opened = doc.openSale(sale);
        if (!opened)
            QCoreApplication::processEvents(); // the timer finds nothing to do
        return opened;
    }
    // The document's focus on the line of a material (0 = the other-goods line).
    void focusLine(int material) {
        Dataset* lines = sql().Q_Sale_Material;
        lines->fetchAll();
        for (int r = 0; r < lines->rowCount(); ++r)
            if (lines->value(r, QStringLiteral("_ID_PRODUCT")).toInt() == material) {
                lines->setCurrentRow(r);
                return;
            }
        QFAIL("no such line");
    }
    double remainder(int sale) {
        return shop
            .scalar(QStringLiteral("SELECT _ostatok FROM _sales WHERE _ID = :s"), {{"s", sale}})
            .toDouble();
    }
    double balance() {
        return shop.scalar(QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = 7"))
            .toDouble();
    }
    // An other-goods line of `price` added to the sale the way the editors add it.
    void addOtherGoods(int sale, double price) {
        sql().call(QStringLiteral("EditSale"), {{QStringLiteral("_id_sale"), sale}});
        sql().AddOtherGoodsLine(sale, QStringLiteral("Доставка"));
        Dataset* buf = sql().Q_Edit_Order;
        buf->setFieldValue(QStringLiteral("_PRICE"), price);
        buf->post();
        sql().call(QStringLiteral("SaveChangesSale"), {{QStringLiteral("_id_sale"), sale}});
    }
};

} // namespace

class TestSaleDocument : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // Returns of paid and debt sales, on material and other-goods lines, and the refusals.
    // Paint costs 120 (20 in stock), the sale takes 5 of it; a "paid" column says what the
    // client paid off the debt beforehand.
    void returnGoods_data() {
        QTest::addColumn<int>("pay");
        QTest::addColumn<int>("material"); // line returned: Paint or 0 (other goods, 500)
        QTest::addColumn<double>("paidBefore");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");   // expected refusal, empty when accepted
        QTest::addColumn<double>("lineLeft"); // -1: the line is gone
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("remainder");
        QTest::addColumn<double>("payout");

        const int paid = toInt(PayType::Paid), debt = toInt(PayType::Debt);
        const int inst = toInt(PayType::Installment);
        const QString over = QStringLiteral("превышает количество");
        QTest::newRow("paid part") << paid << int(Paint) << 0.0 << "2"
                                   << "" << 3.0 << 17.0 << 0.0 << 240.0;
        QTest::newRow("paid whole") << paid << int(Paint) << 0.0 << "5"
                                    << "" << -1.0 << 20.0 << 0.0 << 600.0;
        QTest::newRow("paid over")
            << paid << int(Paint) << 0.0 << "6" << over << 5.0 << 15.0 << 0.0 << 0.0;
        QTest::newRow("paid negative") << paid << int(Paint) << 0.0 << "-1"
                                       << "отрицательным" << 5.0 << 15.0 << 0.0 << 0.0;
        QTest::newRow("paid nan") << paid << int(Paint) << 0.0 << "nan"
                                  << "число" << 5.0 << 15.0 << 0.0 << 0.0;
        QTest::newRow("paid inf") << paid << int(Paint) << 0.0 << "inf"
                                  << "число" << 5.0 << 15.0 << 0.0 << 0.0;
        QTest::newRow("paid zero") << paid << int(Paint) << 0.0 << "0"
                                   << "" << 5.0 << 15.0 << 0.0 << 0.0;
        QTest::newRow("paid other goods") << paid << 0 << 0.0 << "1"
                                          << "" << -1.0 << 15.0 << 0.0 << 500.0;
        // Debt 1,100 (600 + 500 other goods): a return lowers the debt and pays nothing out.
        QTest::newRow("debt part") << debt << int(Paint) << 0.0 << "2"
                                   << "" << 3.0 << 17.0 << 860.0 << 0.0;
        QTest::newRow("debt whole") << debt << int(Paint) << 0.0 << "5"
                                    << "" << -1.0 << 20.0 << 500.0 << 0.0;
        QTest::newRow("debt over")
            << debt << int(Paint) << 0.0 << "5,5" << over << 5.0 << 15.0 << 1100.0 << 0.0;
        QTest::newRow("debt negative") << debt << int(Paint) << 0.0 << "-2"
                                       << "отрицательным" << 5.0 << 15.0 << 1100.0 << 0.0;
        QTest::newRow("debt other goods") << debt << 0 << 0.0 << "1"
                                          << "" << -1.0 << 15.0 << 600.0 << 0.0;
        // 1,000 paid off: 100 left, a return of 240 pays out 140.
        QTest::newRow("debt mostly paid") << debt << int(Paint) << 1000.0 << "2"
                                          << "" << 3.0 << 17.0 << 0.0 << 140.0;
        // To the kopeck: 359.995 left, a return of 360 closes it and pays out nothing.
        QTest::newRow("debt half kopeck") << inst << int(Paint) << 740.005 << "3"
                                          << "" << 2.0 << 18.0 << 0.0 << 0.0;
    }
    void returnGoods() {
        QFETCH(int, pay);
        QFETCH(int, material);
        QFETCH(double, paidBefore);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(double, lineLeft);
        QFETCH(double, stock);
        QFETCH(double, remainder);
        QFETCH(double, payout);

        Desk k;
        ScriptedDialogs dlg;
        const int sale = k.shop.checkout({{Paint, 5}}, PayType(pay));
        k.addOtherGoods(sale, 500);
        if (paidBefore > 0)
            k.sql().call(QStringLiteral("PayToDebtOff"),
                         {{"id_user", 7}, {"id_sale", sale}, {"sum", paidBefore}});
        const QString before = k.shop.snapshot(sale);
        dlg.expectInput(typed, true, QStringLiteral("Количество:"));
        if (!error.isEmpty())
            dlg.expectMessage(QMessageBox::Ok, error);
        else
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Сумма - ") + Money::text(payout));
        QVERIFY(k.open(sale, [&] {
            k.focusLine(material);
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
        }));
        QV_VERIFY_DIALOGS(dlg);
        if (!error.isEmpty()) {
            QCOMPARE(k.shop.snapshot(sale), before);
            QCOMPARE(dlg.prompts().last().icon, Dialogs::Icon::Error);
        } else {
            QVERIFY(!dlg.messageTexts().join(' ').contains(QStringLiteral("не найден")));
        }
        const QVariant left = k.shop.line(sale, material, kCount);
        if (lineLeft < 0)
            QVERIFY(!left.isValid());
        else
            QVERIFY(qAbs(left.toDouble() - lineLeft) < 1e-9);
        QCOMPARE(k.shop.stock(Paint), stock);
        QVERIFY(Money::same(k.remainder(sale), remainder));
        QVERIFY(Money::same(k.balance(), isDebt(PayType(pay)) ? -remainder : 0.0));
    }

    // A line left at 0.7 − 0.4 (0.29999999999999993) can be returned as "0,3"; its stock comes
    // back in full.
    void returnWithinTolerance() {
        Desk k;
        ScriptedDialogs dlg;
        const int sale = k.shop.checkout({{Putty, 0.7}});
        dlg.expectInput(QStringLiteral("0,4"))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Сумма"));
        dlg.expectInput(QStringLiteral("0,3"))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Сумма"));
        QVERIFY(k.open(sale, [&] {
            k.focusLine(Putty);
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
            k.focusLine(Putty);
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
        }));
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(k.shop.lineCount(sale), 0);
        QVERIFY(qAbs(k.shop.stock(Putty) - 10.0) < 1e-9);
    }

    // A material gone from the catalog: the return is recorded, the stock cannot be raised and
    // the document says so.
    void returnOfMaterialGoneFromCatalog() {
        Desk k;
        ScriptedDialogs dlg;
        const int sale = k.shop.checkout({{Putty, 2}});
        // The catalog row goes (an old import cleaned the table): the line keeps its own name.
        k.shop.db().exec(QStringLiteral("UPDATE _ORDERS_MATERIALS SET _NAME = 'Шпаклевка'"));
        k.shop.db().exec(QStringLiteral("DELETE FROM _MATERIALS WHERE _ID = 102"));
        dlg.expectInput(QStringLiteral("1"))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Сумма - ") + Money::text(350))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Шпаклевка не найден!"));
        QVERIFY(k.open(sale, [&] {
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
        }));
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(k.shop.line(sale, Putty, kCount).toDouble(), 1.0);
    }

    // Cancel or an empty answer changes nothing and says nothing.
    void returnCancelled() {
        Desk k;
        ScriptedDialogs dlg;
        const int sale = k.shop.checkout({{Paint, 5}}, PayType::Debt);
        const QString before = k.shop.snapshot(sale);
        dlg.expectInput(QString(), false).expectInput(QString(), true);
        QVERIFY(k.open(sale, [&] {
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
        }));
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(k.shop.snapshot(sale), before);
    }

    // "Удалить": a line of a sale that took goods and money is taken back as a return of all of
    // it: stock back, a debt lowered first and only what exceeds it paid out, with the payout
    // message of a return; an estimate's line only goes; only "Да" deletes.
    void deleteLine_data() {
        QTest::addColumn<int>("pay");
        QTest::addColumn<int>("material");
        QTest::addColumn<double>("paidBefore");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("remainder");
        QTest::addColumn<double>("payout"); // -1: no payout message
        const int paid = toInt(PayType::Paid), debt = toInt(PayType::Debt);
        const int estimate = toInt(PayType::Estimate);
        QTest::newRow("paid material") << paid << int(Paint) << 0.0 << true << 20.0 << 0.0 << 600.0;
        QTest::newRow("paid other goods") << paid << 0 << 0.0 << true << 15.0 << 0.0 << 500.0;
        QTest::newRow("debt material") << debt << int(Paint) << 0.0 << true << 20.0 << 500.0 << 0.0;
        QTest::newRow("debt other goods") << debt << 0 << 0.0 << true << 15.0 << 600.0 << 0.0;
        // 1,000 of 1,100 paid: deleting the 600 line clears the 100 left and gives 500 back.
        QTest::newRow("debt mostly paid")
            << debt << int(Paint) << 1000.0 << true << 20.0 << 0.0 << 500.0;
        QTest::newRow("estimate material")
            << estimate << int(Paint) << 0.0 << true << 20.0 << 0.0 << -1.0;
        QTest::newRow("answer no") << debt << int(Paint) << 0.0 << false << 15.0 << 1100.0 << -1.0;
    }
    void deleteLine() {
        QFETCH(int, pay);
        QFETCH(int, material);
        QFETCH(double, paidBefore);
        QFETCH(bool, yes);
        QFETCH(double, stock);
        QFETCH(double, remainder);
        QFETCH(double, payout);
        Desk k;
        ScriptedDialogs dlg;
        const int sale = k.shop.checkout({{Paint, 5}}, PayType(pay));
        k.addOtherGoods(sale, 500);
        if (paidBefore > 0)
            k.sql().call(QStringLiteral("PayToDebtOff"),
                         {{"id_user", 7}, {"id_sale", sale}, {"sum", paidBefore}});
        dlg.expectMessage(yes ? QMessageBox::Yes : QMessageBox::No,
                          QStringLiteral("Вы уверены? Позиция будет удалена!"));
        if (payout >= 0)
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Сумма для выдачи:\r\r\nКлиент - ") +
                                                   Money::text(0) + QStringLiteral("\r\nСумма - ") +
                                                   Money::text(payout));
        QVERIFY(k.open(sale, [&] {
            k.focusLine(material);
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton2"), Qt::LeftButton);
        }));
        QV_VERIFY_DIALOGS(dlg);
        if (payout >= 0)
            QCOMPARE(dlg.prompts().last().icon, Dialogs::Icon::Information);
        QCOMPARE(k.shop.line(sale, material, kCount).isValid(), !yes);
        QCOMPARE(k.shop.stock(Paint), stock);
        QVERIFY(Money::same(k.remainder(sale), remainder));
        QVERIFY(Money::same(k.balance(), -remainder));
    }

    // The order editor stays open on the sale just made while the document takes goods back
    // or deletes a line of it. Whichever comes first, the sale keeps the return or the delete:
    // either the editor is closed first (its client prices written), or, when the sale changed
    // under a buffer that was not written back, closing the editor writes nothing over it.
    void orderEditorNeverUndoesAChange_data() {
        QTest::addColumn<int>("pay");
        QTest::addColumn<bool>("remove");      // "Удалить" instead of a return of 1
        QTest::addColumn<bool>("editorFirst"); // the document closes the editor first
        QTest::addColumn<double>("lineLeft");  // -1: gone
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("remainder");
        const int paid = toInt(PayType::Paid), debt = toInt(PayType::Debt);
        QTest::newRow("return, paid, editor first") << paid << false << true << 2.0 << 18.0 << 0.0;
        QTest::newRow("return, debt, editor first")
            << debt << false << true << 2.0 << 18.0 << 240.0;
        QTest::newRow("delete, debt, editor first") << debt << true << true << -1.0 << 20.0 << 0.0;
        QTest::newRow("return, paid, sale first") << paid << false << false << 2.0 << 18.0 << 0.0;
        QTest::newRow("return, debt, sale first") << debt << false << false << 2.0 << 18.0 << 240.0;
        QTest::newRow("delete, paid, sale first") << paid << true << false << -1.0 << 20.0 << 0.0;
    }
    void orderEditorNeverUndoesAChange() {
        QFETCH(int, pay);
        QFETCH(bool, remove);
        QFETCH(bool, editorFirst);
        QFETCH(double, lineLeft);
        QFETCH(double, stock);
        QFETCH(double, remainder);
        Desk k;
        ScriptedDialogs dlg;
        const int sale = k.shop.checkout({{Paint, 3}}, PayType(pay));
        k.orderEditor.ShowForSale(sale);
        QVERIFY(k.orderEditor.isVisible());
        // The client's price typed in the order editor.
        QVERIFY(editCell(named<BoundGrid>(&k.orderEditor, "cxGrid1"), k.shop.bufferRow(Paint),
                         QStringLiteral("_PRICE_CLIENT"), QStringLiteral("130")));
        if (editorFirst) {
            if (remove)
                dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Позиция будет удалена"));
            else
                dlg.expectInput(QStringLiteral("1"));
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Сумма для выдачи"));
            bool editorOpenDuring = true;
            QVERIFY(k.open(sale, [&] {
                k.focusLine(Paint);
                QTest::mouseClick(remove ? named<QPushButton>(&k.doc, "cxButton2")
                                         : named<QPushButton>(&k.doc, "cxButton4"),
                                  Qt::LeftButton);
                editorOpenDuring = k.orderEditor.isVisible();
            }));
            QVERIFY(!editorOpenDuring);
            if (!remove)
                QCOMPARE(k.shop.line(sale, Paint, QStringLiteral("_PRICE_CLIENT")).toDouble(),
                         130.0);
        } else {
            // Another way changed the sale while the editor still held its old copy.
            const int line = k.shop
                                 .scalar(QStringLiteral("SELECT _ID FROM _ORDERS_MATERIALS "
                                                        "WHERE _ID_SALE = :s"),
                                         {{"s", sale}})
                                 .toInt();
            if (remove)
                SaleDocument::deleteLine(k.shop.db(), line);
            else
                SaleDocument::returnGoods(k.shop.db(), line, 1);
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Изменения редактора не сохранены"));
            QVERIFY(k.orderEditor.close());
            QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Error);
            // The buffer holds the sale as it is now, so writing it again changes nothing.
            k.sql().call(QStringLiteral("SaveChangesOrder"), {{QStringLiteral("_id_sale"), sale}});
        }
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(!k.orderEditor.isVisible());
        const QVariant left = k.shop.line(sale, Paint, kCount);
        if (lineLeft < 0)
            QVERIFY(!left.isValid());
        else
            QCOMPARE(left.toDouble(), lineLeft);
        QCOMPARE(k.shop.stock(Paint), stock);
        QVERIFY(Money::same(k.remainder(sale), remainder));
        QVERIFY(Money::same(k.balance(), -remainder));
    }

    // Deleting or returning the last line of a sale closes the document: the journal no longer
    // lists the sale, and the window must not go on showing another sale's lines.
    void lastLineGoneClosesDocument() {
        Desk k;
        ScriptedDialogs dlg;
        const int first = k.shop.checkout({{Paint, 1}});
        const int single = k.shop.checkout({{Putty, 2}});
        bool openAfter = true;
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Позиция будет удалена"))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Сумма для выдачи"));
        QVERIFY(k.open(single, [&] {
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton2"), Qt::LeftButton);
            openAfter = k.doc.isVisible();
        }));
        QVERIFY(!openAfter);
        QCOMPARE(k.shop.lineCount(first), 1);
        // The emptied sale is not opened again: it has nothing to show or act on.
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не осталось ни одной позиции"));
        QVERIFY(!k.open(single));
        QCOMPARE(k.shop.stock(Putty), 10.0);
        dlg.expectInput(QStringLiteral("1"))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Сумма"));
        QVERIFY(k.open(first, [&] {
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
            openAfter = k.doc.isVisible();
        }));
        QVERIFY(!openAfter);
        QCOMPARE(k.shop.stock(Paint), 20.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // Buttons by payment type, the caption, the four totals.
    void buttonsCaptionAndTotals() {
        Desk k;
        ScriptedDialogs dlg;
        const int paid = k.shop.checkout({{Paint, 2}, {Putty, 1}});
        const int estimate = k.shop.checkout({{Paint, 1}}, PayType::Estimate);
        bool back = false, editor = false, transfer = true, clientShown = true, otherShown = false;
        QString total, other;
        QVERIFY(k.open(paid, [&] {
            back = named<QPushButton>(&k.doc, "cxButton4")->isVisible();
            editor = named<QPushButton>(&k.doc, "cxButton5")->isVisible();
            transfer = named<QPushButton>(&k.doc, "cxButton1")->isVisible();
            total = named<QLabel>(&k.doc, "cxLabel1")->text();
            other = named<QLabel>(&k.doc, "cxLabel4")->text();
            otherShown = named<QLabel>(&k.doc, "cxLabel4")->isVisible();
            clientShown = named<QLabel>(&k.doc, "cxLabel2")->isVisible();
        }));
        QVERIFY(back && editor && !transfer);
        QVERIFY(k.doc.windowTitle().startsWith(QStringLiteral("Накладная №  %1 от ").arg(paid)));
        // A screen reader names the window by the sale it shows.
        const auto accessibleName = [&k] {
            return QAccessible::queryAccessibleInterface(&k.doc)->text(QAccessible::Name);
        };
        QCOMPARE(accessibleName(), QStringLiteral("Накладная №  %1").arg(paid));
        QCOMPARE(total, QStringLiteral("Общая сумма: ") + Money::text(590));
        // Material lines only: the other-goods sums are 0, not empty; no client prices: empty.
        QVERIFY(otherShown);
        QCOMPARE(other, QStringLiteral("Другие товары: ") + Money::text(0));
        QVERIFY(!clientShown);
        for (QPushButton* b : printButtons(k.doc) + QList<QPushButton*>{k.doc.cxButton3()})
            QVERIFY(!b->isEnabled());
        QVERIFY(k.open(estimate, [&] {
            back = named<QPushButton>(&k.doc, "cxButton4")->isVisible();
            editor = named<QPushButton>(&k.doc, "cxButton5")->isVisible();
            transfer = named<QPushButton>(&k.doc, "cxButton1")->isVisible();
        }));
        QVERIFY(!back && !editor && transfer);
        QCOMPARE(accessibleName(), QStringLiteral("Накладная №  %1").arg(estimate));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The opener finds a sale the journal's period hides and puts the period back afterwards;
    // a sale that does not exist is refused with a message.
    void openerFindsHiddenAndRefusesMissing() {
        Desk k;
        ScriptedDialogs dlg;
        const int sale = k.shop.checkout({{Paint, 2}});
        k.shop.db().exec(QStringLiteral("UPDATE _sales SET _DATE_TIME = '2023-05-10 12:00:00.000'"
                                        " WHERE _ID = :s"),
                         {{"s", sale}});
        const int other = k.shop.checkout({{Putty, 1}});
        SalesJournal::setPeriod(k.sql(), QDate::currentDate(), QDate::currentDate());
        QVERIFY(!k.sql().Q_Sales->locate(QStringLiteral("_ID"), sale));
        int shownSale = 0, lines = 0;
        QVERIFY(k.open(sale, [&] {
            shownSale = k.sql().Q_Sales->fieldValue(QStringLiteral("_ID")).toInt();
            lines = k.sql().Q_Sale_Material->rowCount();
        }));
        QCOMPARE(shownSale, sale);
        QCOMPARE(lines, 1);
        QVERIFY(SalesJournal::hasPeriod(k.sql()));
        QVERIFY(k.sql().Q_Sales->locate(QStringLiteral("_ID"), other));
        QVERIFY(!k.sql().Q_Sales->locate(QStringLiteral("_ID"), sale));

        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не найдена"));
        QVERIFY(!k.open(987654));
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(!k.doc.isVisible());
    }

    // "Перенести": the estimate's lines form a new order with its own first tab, captioned with
    // the estimate's number, which becomes the current order; the document and the journal
    // close; the sale stays as it was.
    void transferEstimate() {
        Desk k;
        ScriptedDialogs dlg;
        k.sql().Q_OrderList->refresh();
        k.orders->BuildOrderTabs();
        const int sale = k.shop.checkout({{Paint, 2}, {Primer, 3}}, PayType::Estimate);
        k.sql().Q_OrderList->refresh();
        k.orders->BuildOrderTabs();
        const int tabsBefore = k.orders->tabCount();
        const QString firstBefore = k.orders->tabCaption(0);
        const QString saleBefore = k.shop.snapshot(sale);
        k.journal.show();
        dlg.expectMessage(QMessageBox::No, QStringLiteral("перенесена"));
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("перенесена"));
        QVERIFY(k.open(sale, [&] {
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton1"),
                              Qt::LeftButton); // "Нет": nothing
            QVERIFY(k.doc.isVisible());
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton1"), Qt::LeftButton);
        }));
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(!k.journal.isVisible());
        const int newOrder =
            k.shop.scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
        QCOMPARE(k.sql().CurrentTempId, newOrder);
        QCOMPARE(k.orders->tabCount(), tabsBefore + 1);
        QCOMPARE(k.orders->currentTab(), 0);
        QCOMPARE(k.orders->tabCaption(0), QStringLiteral("Накладная № %1").arg(sale));
        QCOMPARE(k.orders->tabCaption(1), firstBefore);
        QCOMPARE(joinedRows(k.shop.db(),
                            QStringLiteral("SELECT _ID_PRODUCT FROM _ORDER WHERE _TEMP_ID = :t"
                                           " ORDER BY _ID"),
                            {{"t", newOrder}}),
                 QStringLiteral("101,103"));
        QCOMPARE(joinedRows(k.shop.db(),
                            QStringLiteral("SELECT _COUNT FROM _ORDER WHERE _TEMP_ID = :t"
                                           " ORDER BY _ID"),
                            {{"t", newOrder}}),
                 QStringLiteral("2,3"));
        QCOMPARE(k.sql().Q_Order_Materials->rowCount(), 2);
        QCOMPARE(k.shop.snapshot(sale), saleBefore);
        QVERIFY(!k.checkout.payType().has_value());

        // The tab still finds its order although its caption is not the order's _NUM.
        k.orders->cxPageControl1PageChanging(1);
        QVERIFY(k.sql().CurrentTempId != newOrder);
        k.orders->cxPageControl1PageChanging(0);
        QCOMPARE(k.sql().CurrentTempId, newOrder);
        QCOMPARE(k.sql().Q_Order_Materials->rowCount(), 2);
    }

    // "Редактор" and the order editor's "Изменить" both reach the sale editor through the
    // document's opener, on the right sale.
    void editorHooks() {
        Desk k;
        ScriptedDialogs dlg;
        const int older = k.shop.checkout({{Paint, 2}});
        k.shop.checkout({{Putty, 1}});
        int editorRows = -1;
        QString caption;
        QTimer::singleShot(0, &k.doc, [&] {
            QTimer::singleShot(0, &k.saleEditor, [&] {
                editorRows = k.sql().Q_Edit_Order->rowCount();
                caption = k.saleEditor.windowTitle();
                k.saleEditor.close();
            });
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton5"), Qt::LeftButton);
            k.doc.close();
        });
        QVERIFY(k.doc.openSale(older));
        QCOMPARE(editorRows, 1);
        QVERIFY(caption.startsWith(QStringLiteral("Редактирование накладной № %1 от ").arg(older)));
        QV_VERIFY_DIALOGS(dlg);
    }

    // Each print button hands the sale's lines to the report window with its own kind.
    void printButtonsPrintTheSale() {
        Desk k;
        ScriptedDialogs dlg;
        const int paid = k.shop.checkout({{Paint, 2}});
        QList<PrintKind> printed;
        int lineRows = -1;
        k.doc.setPrintSale([&](Dataset* lines, PrintKind kind) {
            QCOMPARE(lines, k.sql().Q_Sale_Material);
            lineRows = lines->rowCount();
            printed << kind;
        });
        QVERIFY(k.open(paid, [&] {
            for (QPushButton* b : printButtons(k.doc)) {
                QVERIFY(b->isEnabled());
                b->click();
            }
        }));
        QCOMPARE(printed, (QList<PrintKind>{PrintKind::CheckClient, PrintKind::SaleClient,
                                            PrintKind::Check, PrintKind::Sale}));
        QCOMPARE(lineRows, 1);
        QCOMPARE(k.doc.findChild<QPushButton*>(QStringLiteral("PrintCheck"))->property("Tag"), 1);
        QV_VERIFY_DIALOGS(dlg);
    }

    // The order editor's "Изменить" reaches the sale editor through the document's opener: on a
    // sale the journal has not read yet, under a period that hides it, which is put back after.
    void orderEditorChangeThroughOpener() {
        Desk k;
        ScriptedDialogs dlg;
        SalesJournal::setPeriod(k.sql(), QDate(2020, 1, 1), QDate(2020, 1, 2));
        const int sale = k.shop.checkout({{Paint, 3}});
        bool fromOrder = false;
        int rows = -1, journalSale = 0;
        QTimer::singleShot(0, &k.saleEditor, [&] {
            fromOrder = k.saleEditor.catalogVisible();
            rows = k.sql().Q_Edit_Order->rowCount();
            journalSale = k.sql().Q_Sales->fieldValue(QStringLiteral("_ID")).toInt();
            k.saleEditor.close();
        });
        k.orderEditor.ShowForSale(sale);
        QTest::mouseClick(named<QPushButton>(&k.orderEditor, "cxButton1"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(fromOrder);
        QCOMPARE(rows, 1);
        QCOMPARE(journalSale, sale);
        QVERIFY(SalesJournal::hasPeriod(k.sql()));
        QVERIFY(k.sql().Q_Sales->isEmpty());
        QCOMPARE(k.shop.stock(Paint), 17.0);
    }

    // A debt's double click in the debts window opens the same document (wired as the program
    // wires it), on the debt's sale although the journal's period hides it; a return there is
    // seen in the debts list at once.
    void debtsListOpensTheDocument() {
        Desk k;
        ScriptedDialogs dlg;
        TFormDebtorList debts(k.sql());
        QWidget purchasesOwner;
        Composition::connectClientDocuments(*new TFormSalesClients(k.sql(), &purchasesOwner), debts,
                                            [&k](int id) { k.doc.openSale(id); });
        const int sale = k.shop.checkout({{Paint, 5}}, PayType::Debt);
        SalesJournal::setPeriod(k.sql(), QDate(2020, 1, 1), QDate(2020, 1, 1));
        Dataset* debtors = k.sql().Q_Debtors;
        debtors->refresh();
        QVERIFY(debtors->locate(QStringLiteral("_ID"), 7));
        Dataset* list = k.sql().Q_Debtors_2;
        k.sql().QueryCloseOpen(list);
        QVERIFY(list->locate(QStringLiteral("_ID"), sale));
        int shown = 0;
        dlg.expectInput(QStringLiteral("1"))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Сумма"));
        QTimer::singleShot(0, &k.doc, [&] {
            shown = k.sql().Q_Sales->fieldValue(QStringLiteral("_ID")).toInt();
            QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
            k.doc.close();
        });
        debts.cxGrid1DblClick();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shown, sale);
        QVERIFY(Money::same(k.remainder(sale), 480));
        QVERIFY(list->locate(QStringLiteral("_ID"), sale));
        QVERIFY(Money::same(list->fieldValue(QStringLiteral("_ostatok")).toDouble(), 480));
        QVERIFY(SalesJournal::hasPeriod(k.sql()));
    }

    // A return that pays a debt off leaves the debtor and the debt listed, with balance and
    // remainder 0, until the debtors list is run again (as a payment does): the debts window
    // does not jump to another debtor's debts.
    void returnClearingDebtKeepsItListed() {
        Desk k;
        ScriptedDialogs dlg;
        TFormDebtors debtors(k.sql());
        TFormDebtorList debts(k.sql());
        debtors.setShowDebts([&debts] { debts.showForCurrentDebtor(); });
        QWidget purchasesOwner;
        Composition::connectClientDocuments(*new TFormSalesClients(k.sql(), &purchasesOwner), debts,
                                            [&k](int id) { k.doc.openSale(id); });
        test_shop::insert(k.shop.db(), test_shop::Client(8, QStringLiteral("Петров")));
        const int other = k.shop.checkout({{Putty, 1}}, PayType::Debt);
        k.shop.db().exec(QStringLiteral("UPDATE _sales SET _ID_USER = 8 WHERE _ID = :s"),
                         {{"s", other}});
        const int sale = k.shop.checkout({{Paint, 2}}, PayType::Debt);
        k.sql().call(QStringLiteral("RefreshBalance"), {});
        debtors.showList();
        Dataset* list = k.sql().Q_Debtors;
        QCOMPARE(list->rowCount(), 2);
        QVERIFY(list->locate(QStringLiteral("_ID"), 7));
        Dataset* owed = k.sql().Q_Debtors_2;
        int rowsDuring = -1;
        dlg.expectInput(QStringLiteral("2"))
            .expectMessage(QMessageBox::Ok, QStringLiteral("Сумма для выдачи"));
        QTimer::singleShot(0, &debts, [&] {
            QVERIFY(owed->locate(QStringLiteral("_ID"), sale));
            QTimer::singleShot(0, &k.doc, [&] {
                QTest::mouseClick(named<QPushButton>(&k.doc, "cxButton4"), Qt::LeftButton);
                k.doc.close();
            });
            debts.cxGrid1DblClick();
            rowsDuring = list->rowCount();
            debts.close();
        });
        debtors.cxGrid1DblClick();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(k.remainder(sale), 0.0);
        QCOMPARE(rowsDuring, 2);
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->fieldValue(QStringLiteral("_ID")).toInt(), 7);
        QCOMPARE(list->fieldValue(QStringLiteral("_BALANCE")).toDouble(), 0.0);
        QVERIFY(owed->locate(QStringLiteral("_ID"), sale));
        QCOMPARE(owed->fieldValue(QStringLiteral("_ostatok")).toDouble(), 0.0);
        // The ribbon's "Задолженности" runs the list again: only the debtor who still owes.
        debtors.showList();
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->fieldValue(QStringLiteral("_ID")).toInt(), 8);
        debtors.hide();
    }
};

QTEST_MAIN(TestSaleDocument)
#include "tst_sale_document.moc"
