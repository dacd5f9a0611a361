// The checkout dialog and the client dialog, driven headless through their widgets from the
// order area's "Сохранить", on a temporary shop with the real data module and procedures.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "base/Money.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "sales/TFormAddClient.h"
#include "sales/TFormClients.h"
#include "sales/TFormSaveOrder.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Typing.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"
#include "widgets/BoundGrid.h"
#include "widgets/OrderTabs.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The object name of the payment type's radio button in the checkout dialog.
QString payButtonName(PayType type) {
    return QStringLiteral("pay%1").arg(toInt(type));
}

// The ids a list holds, in its order.
QList<int> ids(Dataset* ds) {
    ds->fetchAll();
    QList<int> out;
    for (int r = 0; r < ds->rowCount(); ++r)
        out << ds->value(r, QStringLiteral("_ID")).toInt();
    return out;
}

// Two materials in stock, three clients, one temporary order of two lines (590 in all).
test_shop::ShopRows shopRows() {
    using namespace test_shop;
    ShopRows rows;
    rows.category(Category(2, QStringLiteral("Краски")))
        .material(catalogMaterial(101, 2, 5, "Краска белая", 7, 100, 110, 120, 20))
        .material(catalogMaterial(102, 2, 6, "Шпаклевка", 9, 300, 310, 350, 10))
        .client(Client(1, QStringLiteral("Иванов Иван"))
                    .phone(QStringLiteral("79001112233"))
                    .address(QStringLiteral("ул. Садовая, 1"))
                    .email(QStringLiteral("iv@example.ru")))
        .client(Client(2, QStringLiteral("Петров Пётр"))
                    .phone(QStringLiteral("79004445566"))
                    .address(QStringLiteral("ул. Лесная, 2"))
                    .email(QStringLiteral(""))
                    .balance(-100))
        .client(Client(3, QStringLiteral("Сидорова Анна"))
                    .phone(QStringLiteral("79007778899"))
                    .address(QStringLiteral("пр. Мира, 3"))
                    .email(QStringLiteral("")))
        .add(Row(QStringLiteral("_ORDER_NUMS"))
                 .set(QStringLiteral("_id"), 1)
                 .set(QStringLiteral("_DATE"), QStringLiteral("2026-12-01 10:00:00")));
    rows.add(OrderLine(1, 101, QStringLiteral("Краска белая"), 2, 120))
        .add(OrderLine(1, 102, QStringLiteral("Шпаклевка"), 1, 350));
    return rows;
}

// The counter as the program wires it: catalog and order area in a window, the checkout and
// client dialogs connected by the composition root, and a stub order editor that records when
// it is shown.
struct Counter : WindowHarness<ShopFixture> {
    ScriptedDialogs dlg;
    QWidget window;
    CatalogBrowser* browser = nullptr;
    CurrentOrders* orders = nullptr;
    std::unique_ptr<TFormSaveOrder> checkout;
    std::unique_ptr<TFormAddClient> addClient;
    int editorShown = 0;
    int editorLines = -1; // lines of the edit buffer when the editor was shown
    QList<QAbstractItemModelTester*> testers;

    Counter() : WindowHarness(shopRows()) {
        sql().CurrentTempId = 0;
        sql().LastSaleID = 0;
        browser = new CatalogBrowser(sql(), &window);
        orders = new CurrentOrders(sql(), &window);
        checkout = std::make_unique<TFormSaveOrder>(sql());
        addClient = std::make_unique<TFormAddClient>();
        Composition::connectMainPanels(*browser, *orders);
        Composition::connectCheckout(*browser, *orders, *checkout, *addClient);
        checkout->setShowOrderEditorHandler([this] {
            ++editorShown;
            editorLines = sql().Q_Edit_Order->rowCount();
        });
        auto* lay = new QHBoxLayout(&window);
        lay->addWidget(browser->leftPanel());
        lay->addWidget(browser->middlePanel());
        lay->addWidget(orders->orderArea(), 1);
        sql().CurrentTempId = sql().Q_OrderList->fieldValue(QStringLiteral("_id")).toInt();
        orders->BuildOrderTabs();
        for (QAbstractItemModel* m :
             {static_cast<QAbstractItemModel*>(named<BoundGrid>(checkout, "cxGrid1")->model()),
              static_cast<QAbstractItemModel*>(orders->orderGrid()->model())})
            testers << new QAbstractItemModelTester(
                m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.resize(1400, 800);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    ~Counter() {
        qDeleteAll(testers);
        checkout.reset();
        addClient.reset();
        delete browser;
        delete orders;
    }

    Dataset* clients() const { return sql().Q_CheckoutClients; }

    // "Сохранить" of the order area; `whileOpen` runs once the dialog is up. Returns whether the
    // dialog was still open after it (it is then closed with "Отмена").
    bool checkoutWith(const std::function<void()>& whileOpen,
                      const std::function<void()>& start = {}) {
        bool stillOpen = false;
        bool ran = false;
        QTimer::singleShot(0, checkout.get(), [&] {
            ran = true;
            if (!QTest::qWaitForWindowExposed(checkout.get()))
                qWarning("checkout dialog not exposed");
            whileOpen();
            if (checkout->isVisible()) {
                stillOpen = true;
                named<QPushButton>(checkout, "cxButton2")->click();
            }
        });
        if (start)
            start();
        else
            named<QPushButton>(orders, "cxButton4")->click();
        if (!ran)
            qWarning("the checkout dialog was not shown");
        return stillOpen;
    }

    QVariant saleValue(const QString& column) const {
        return db().scalar(QStringLiteral("SELECT ") + column +
                           QStringLiteral(" FROM _sales ORDER BY _ID DESC LIMIT 1"));
    }
    int count(const QString& table) const {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
    }
    double stock(int material) const {
        return db()
            .scalar(QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = :id"),
                    {{QStringLiteral("id"), material}})
            .toDouble();
    }
    double balance(int client) const {
        return db()
            .scalar(QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = :id"),
                    {{QStringLiteral("id"), client}})
            .toDouble();
    }
};

} // namespace

class TestCheckout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    void layoutAndStart() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        QCOMPARE(d.windowTitle(), QStringLiteral("Сохранить заказ"));
        QCOMPARE(d.size(), QSize(808, 502));
        QCOMPARE(named<BoundGrid>(&d, "cxGrid1")->columnCount(), 5);
        QCOMPARE(named<BoundGrid>(&d, "cxGrid1")->columnCaption(QStringLiteral("_USER")),
                 QStringLiteral("Клиент"));
        QCOMPARE(named<QRadioButton>(&d, payButtonName(PayType::Debt))->text(),
                 QStringLiteral("Долг"));
        QCOMPARE(named<QRadioButton>(&d, payButtonName(PayType::Paid))->text(),
                 QStringLiteral("Оплата"));
        QCOMPARE(named<QRadioButton>(&d, payButtonName(PayType::Estimate))->text(),
                 QStringLiteral("Просчет"));
        QVERIFY(!namedOrNull<QRadioButton>(&d, payButtonName(PayType::Installment)));
        // Every control is named for assistive tools.
        for (QWidget* w : d.findChildren<QWidget*>() + c.addClient->findChildren<QWidget*>()) {
            // The inner parts of composite controls (a spin box's line, a grid's corner) are
            // named by their control.
            if (w->objectName().startsWith(QLatin1String("qt_")) ||
                qobject_cast<QAbstractItemView*>(w->parentWidget()))
                continue;
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                qobject_cast<QAbstractItemView*>(w))
                QVERIFY2(!w->accessibleName().isEmpty(),
                         qPrintable(w->objectName() + QLatin1Char(' ') +
                                    QString::fromLatin1(w->metaObject()->className())));
        }

        // The opening presets "Оплата" and shows every client, the first one focused; "Лифт"
        // checked hides the floor; the porch spin box shows only with "Подьезд".
        d.setPayType(std::nullopt);
        const bool open = c.checkoutWith([&] {
            QVERIFY(named<QRadioButton>(&d, payButtonName(PayType::Paid))->isChecked());
            QCOMPARE(c.clients()->rowCount(), 3);
            QCOMPARE(c.clients()->fieldValue(QStringLiteral("_ID")).toInt(), 1);
            QVERIFY(named<QLineEdit>(&d, "cxTextEdit1")->hasFocus());
            QVERIFY(named<QCheckBox>(&d, "cbLift")->isChecked());
            QVERIFY(!named<QSpinBox>(&d, "seLift")->isVisible() &&
                    !named<QLabel>(&d, "floorLabel")->isVisible());
            QTest::mouseClick(named<QCheckBox>(&d, "cbLift"), Qt::LeftButton);
            QVERIFY(named<QSpinBox>(&d, "seLift")->isVisible() &&
                    named<QLabel>(&d, "floorLabel")->isVisible());
            QTest::mouseClick(named<QCheckBox>(&d, "cbLift"), Qt::LeftButton);
            QVERIFY(!named<QSpinBox>(&d, "seLift")->isVisible());
            QVERIFY(!named<QSpinBox>(&d, "Spin_Pod1")->isVisible());
            QTest::mouseClick(named<QCheckBox>(&d, "cxCheck_Pod"), Qt::LeftButton);
            QVERIFY(named<QSpinBox>(&d, "Spin_Pod1")->isVisible());
            QTest::mouseClick(named<QCheckBox>(&d, "cxCheck_Pod"), Qt::LeftButton);
            QVERIFY(!named<QSpinBox>(&d, "Spin_Pod1")->isVisible());
            c.clients()->setCurrentRow(2);
            QCOMPARE(named<BoundGrid>(&d, "cxGrid1")->view()->currentIndex().row(), 2);
        });
        QVERIFY(open);
        QCOMPARE(c.count("_sales"), 0);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // "Сохранить" follows the order: enabled while it has lines.
    void saveFollowsLines() {
        Counter c;
        QPushButton* save = named<QPushButton>(c.orders, "cxButton4");
        QVERIFY(save->isEnabled());
        QVERIFY(save->toolTip().contains(
            QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText)));
        c.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Очистить"));
        named<QToolButton>(c.orders, "cxButton7")->click();
        QVERIFY(!save->isEnabled());
        c.sql().AddProduct(101, 1);
        QVERIFY(save->isEnabled());
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // Stock, the client's balance and the debt of the sale after each payment type.
    void stockAndDebt_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("stock101");
        QTest::addColumn<double>("stock102");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("ostatok");
        QTest::newRow("paid") << int(PayType::Paid) << 18.0 << 9.0 << 0.0 << 0.0;
        QTest::newRow("debt") << int(PayType::Debt) << 18.0 << 9.0 << -590.0 << 590.0;
        QTest::newRow("estimate") << int(PayType::Estimate) << 20.0 << 10.0 << 0.0 << 0.0;
    }
    void stockAndDebt() {
        QFETCH(int, type);
        QFETCH(double, stock101);
        QFETCH(double, stock102);
        QFETCH(double, balance);
        QFETCH(double, ostatok);
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        const int tempId = c.sql().CurrentTempId;
        c.sql().Q_Catalog->locate(QStringLiteral("_ID"), 2);
        QVERIFY(c.sql().Q_Materials->locate(QStringLiteral("_ID"), 101));
        const bool open = c.checkoutWith([&] {
            // The third client.
            c.clients()->setCurrentRow(2);
            QRadioButton* pay = named<QRadioButton>(&d, payButtonName(PayType(type)));
            QTest::mouseClick(pay, Qt::LeftButton, {}, QPoint(6, pay->height() / 2));
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("ул. Ленина, 10"));
            QTest::mouseClick(named<QPushButton>(&d, "cxButton1"), Qt::LeftButton);
        });
        QVERIFY(!open);
        QCOMPARE(c.count("_sales"), 1);
        QCOMPARE(c.saleValue("_ID_USER").toInt(), 3);
        QCOMPARE(c.saleValue("_TYPE_PAY").toInt(), type);
        QCOMPARE(c.saleValue("_ADDRESS").toString(), QStringLiteral("ул. Ленина, 10"));
        QCOMPARE(c.saleValue("_ostatok").toDouble(), ostatok);
        QCOMPARE(c.stock(101), stock101);
        QCOMPARE(c.stock(102), stock102);
        QCOMPARE(c.balance(3), balance);
        QCOMPARE(c.balance(2), -100.0); // nobody else's
        QCOMPARE(c.sql().LastSaleID, c.saleValue("_ID").toInt());
        QCOMPARE(d.chosenClientName(), QStringLiteral("Сидорова Анна"));
        // The order is gone and its tab shows the order that remains; the lines grid and the
        // catalog follow; the order editor was shown on the new sale's two lines.
        QCOMPARE(c.db()
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER_NUMS WHERE _id = :t"),
                             {{QStringLiteral("t"), tempId}})
                     .toInt(),
                 0);
        QVERIFY(c.sql().CurrentTempId != tempId);
        QCOMPARE(c.orders->tabCount(), 1);
        QCOMPARE(c.sql().Q_Order_Materials->rowCount(), 0);
        QVERIFY(!named<QPushButton>(c.orders, "cxButton4")->isEnabled());
        QCOMPARE(c.editorShown, 1);
        QCOMPARE(c.editorLines, 2);
        QCOMPARE(c.sql().Q_Materials->fieldValue(QStringLiteral("_COUNT")).toDouble(), stock101);
        // The dialog closed: the list is back on every client, the first one focused; the
        // delivery fields stay for the order editor.
        QCOMPARE(c.clients()->fieldValue(QStringLiteral("_ID")).toInt(), 1);
        QCOMPARE(named<QLineEdit>(&d, "edAdr")->text(), QStringLiteral("ул. Ленина, 10"));
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // An order editor still open on the previous sale closes the normal way before the new
    // sale refills the edit buffer; its reset of this dialog does not reach the new sale.
    void openEditorClosedBeforeTheSale() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        int salesWhenClosed = -1;
        bool editorCloses = false;
        d.setBeforeSaleHandler([&] {
            salesWhenClosed = c.count("_sales");
            d.Reset(); // what the editor's close does to this dialog
            if (!editorCloses)
                throw DbError(QStringLiteral("Редактор заказа не закрыт."), DbError::Refused);
        });
        c.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Редактор заказа не закрыт."));
        // An editor that cannot write its sale back keeps the buffer: no sale, the dialog stays
        // open with what was typed.
        QVERIFY(c.checkoutWith([&] {
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("ул. Новая, 8"));
            named<QPushButton>(&d, "cxButton1")->click();
            QVERIFY(d.isVisible());
            QCOMPARE(named<QLineEdit>(&d, "edAdr")->text(), QStringLiteral("ул. Новая, 8"));
            QVERIFY(named<QRadioButton>(&d, payButtonName(PayType::Paid))->isChecked());
        }));
        QCOMPARE(salesWhenClosed, 0);
        QCOMPARE(c.count("_sales"), 0);
        salesWhenClosed = -1;
        editorCloses = true;
        const bool open = c.checkoutWith([&] {
            c.clients()->setCurrentRow(1);
            d.setPayType(PayType::Debt);
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("ул. Новая, 8"));
            QTest::mouseClick(named<QCheckBox>(&d, "cbLift"), Qt::LeftButton);
            named<QSpinBox>(&d, "seLift")->setValue(3);
            named<QPushButton>(&d, "cxButton1")->click();
        });
        QVERIFY(!open);
        QCOMPARE(salesWhenClosed, 0);
        QCOMPARE(c.saleValue("_ID_USER").toInt(), 2);
        QCOMPARE(c.saleValue("_TYPE_PAY").toInt(), int(PayType::Debt));
        QCOMPARE(c.saleValue("_ADDRESS").toString(), QStringLiteral("ул. Новая, 8"));
        QCOMPARE(c.saleValue("_FLOOR").toInt(), 3);
        // The fields stay for the new editor's export.
        QCOMPARE(named<QLineEdit>(&d, "edAdr")->text(), QStringLiteral("ул. Новая, 8"));
        QVERIFY(!named<QCheckBox>(&d, "cbLift")->isChecked());
        QCOMPARE(d.chosenClientName(), QStringLiteral("Петров Пётр"));
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // A search that finds nobody: the sale goes to a new "Физическое лицо", although other
    // clients exist.
    void noClientFound() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        const bool open = c.checkoutWith([&] {
            typeText(named<QLineEdit>(&d, "cxTextEdit1"), QStringLiteral("Никого"));
            QCOMPARE(c.clients()->rowCount(), 0);
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("самовывоз"));
            named<QPushButton>(&d, "cxButton1")->click();
        });
        QVERIFY(!open);
        QCOMPARE(c.count("_CLIENTS"), 4);
        const int client = c.saleValue("_ID_USER").toInt();
        QCOMPARE(c.db()
                     .scalar(QStringLiteral("SELECT _USER FROM _CLIENTS WHERE _ID = :id"),
                             {{QStringLiteral("id"), client}})
                     .toString(),
                 QStringLiteral("Физическое лицо"));
        QCOMPARE(c.balance(client), 0.0);
        QCOMPARE(d.chosenClientName(), QStringLiteral("Физическое лицо"));
        QCOMPARE(c.clients()->rowCount(), 4);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // The walk-in client and the sale are one write: a refused sale leaves no client behind,
    // neither in the table nor in the list.
    void failedSaleLeavesNoClient() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        // An order without lines is refused by the procedure.
        c.sql().CurrentTempId = int(test_shop::insert(
            c.db(), test_shop::Row(QStringLiteral("_ORDER_NUMS"))
                        .set(QStringLiteral("_DATE"), QStringLiteral("2026-12-02 10:00:00"))));
        c.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("нет ни одной позиции"));
        const bool open = c.checkoutWith(
            [&] {
                typeText(named<QLineEdit>(&d, "cxTextEdit1"), QStringLiteral("Никого"));
                named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("адрес"));
                named<QPushButton>(&d, "cxButton1")->click();
                QVERIFY(d.isVisible());
                QCOMPARE(c.clients()->rowCount(), 0);
            },
            [&] {
                d.prepareCheckout();
                Dialogs::instance().execWindow(&d);
            });
        QVERIFY(open);
        QCOMPARE(c.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(c.count("_CLIENTS"), 3);
        QCOMPARE(c.count("_sales"), 0);
        QCOMPARE(c.sql().LastSaleID, 0);
        QCOMPARE(c.editorShown, 0);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // floor is passed only with "Лифт" unchecked (0 included), porch only with "Подьезд".
    void floorAndPorch_data() {
        QTest::addColumn<bool>("lift");
        QTest::addColumn<int>("floor");
        QTest::addColumn<bool>("porch");
        QTest::addColumn<int>("porchNo");
        QTest::addColumn<bool>("parking");
        QTest::addColumn<QVariant>("savedFloor");
        QTest::addColumn<QVariant>("savedPorch");
        QTest::newRow("lift, no porch")
            << true << 5 << false << 3 << false << QVariant() << QVariant();
        QTest::newRow("no lift, floor 0")
            << false << 0 << false << 0 << true << QVariant(0) << QVariant();
        QTest::newRow("no lift, floor 7, porch 2")
            << false << 7 << true << 2 << false << QVariant(7) << QVariant(2);
        QTest::newRow("lift, porch 0")
            << true << 4 << true << 0 << true << QVariant() << QVariant(0);
    }
    void floorAndPorch() {
        QFETCH(bool, lift);
        QFETCH(int, floor);
        QFETCH(bool, porch);
        QFETCH(int, porchNo);
        QFETCH(bool, parking);
        QFETCH(QVariant, savedFloor);
        QFETCH(QVariant, savedPorch);
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        const bool open = c.checkoutWith([&] {
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("ул. Полевая, 4"));
            // The spin boxes hold a value even while hidden.
            named<QSpinBox>(&d, "seLift")->setValue(floor);
            named<QSpinBox>(&d, "Spin_Pod1")->setValue(porchNo);
            if (named<QCheckBox>(&d, "cbLift")->isChecked() != lift)
                QTest::mouseClick(named<QCheckBox>(&d, "cbLift"), Qt::LeftButton);
            if (named<QCheckBox>(&d, "cxCheck_Pod")->isChecked() != porch)
                QTest::mouseClick(named<QCheckBox>(&d, "cxCheck_Pod"), Qt::LeftButton);
            if (named<QCheckBox>(&d, "CheckBox_Park1")->isChecked() != parking)
                QTest::mouseClick(named<QCheckBox>(&d, "CheckBox_Park1"), Qt::LeftButton);
            named<QPushButton>(&d, "cxButton1")->click();
        });
        QVERIFY(!open);
        const QVariant savedLift = c.saleValue("_LIFT");
        QCOMPARE(savedLift.toBool(), lift);
        QCOMPARE(c.saleValue("_PARKING").toBool(), parking);
        const QVariant f = c.saleValue("_FLOOR");
        const QVariant p = c.saleValue("_PORCH");
        QCOMPARE(f.isNull(), savedFloor.isNull());
        QCOMPARE(p.isNull(), savedPorch.isNull());
        if (!savedFloor.isNull())
            QCOMPARE(f.toInt(), savedFloor.toInt());
        if (!savedPorch.isNull())
            QCOMPARE(p.toInt(), savedPorch.toInt());
        // The fields stay for the next showing until the order editor resets them.
        QCOMPARE(named<QCheckBox>(&d, "cbLift")->isChecked(), lift);
        QCOMPARE(named<QCheckBox>(&d, "cxCheck_Pod")->isChecked(), porch);
        d.setPayType(PayType::Debt);
        d.Reset();
        QVERIFY(!d.payType());
        QVERIFY(named<QLineEdit>(&d, "edAdr")->text().isEmpty() &&
                named<QLineEdit>(&d, "cxTextEdit1")->text().isEmpty());
        QVERIFY(named<QCheckBox>(&d, "cbLift")->isChecked() &&
                !named<QCheckBox>(&d, "CheckBox_Park1")->isChecked() &&
                !named<QCheckBox>(&d, "cxCheck_Pod")->isChecked());
        QCOMPARE(named<QSpinBox>(&d, "seLift")->value(), 0);
        QCOMPARE(named<QSpinBox>(&d, "Spin_Pod1")->value(), 0);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // Ctrl+V replaces the whole address by the clipboard's lines joined with one space.
    void pasteIntoAddress_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two lines, CR LF")
            << QStringLiteral("ул. Мира, 5\r\nкв. 7\r\n") << QStringLiteral("ул. Мира, 5 кв. 7");
        QTest::newRow("blanks and tabs around")
            << QStringLiteral(" \t79001112233\r\nпр. Победы, 1 \r\n\t")
            << QStringLiteral("79001112233 пр. Победы, 1");
        QTest::newRow("bare line feeds")
            << QStringLiteral("дом 1\nкорпус 2\n") << QStringLiteral("дом 1 корпус 2");
    }
    void pasteIntoAddress() {
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        QGuiApplication::clipboard()->setText(clipboard);
        const bool open = c.checkoutWith([&] {
            named<QLineEdit>(&d, "edAdr")->setFocus();
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("старый адрес"));
            named<QLineEdit>(&d, "edAdr")->setCursorPosition(3);
            QTest::keyClick(named<QLineEdit>(&d, "edAdr"), Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(named<QLineEdit>(&d, "edAdr")->text(), expected);
            // The Ctrl+V character alone changes nothing either.
            QKeyEvent ch(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(22)));
            QApplication::sendEvent(named<QLineEdit>(&d, "edAdr"), &ch);
            QCOMPARE(named<QLineEdit>(&d, "edAdr")->text(), expected);
        });
        QVERIFY(open);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // The address box takes no more than the sale's address column holds; typed or pasted, the
    // sale stores the first 300 characters.
    void addressHeldToItsColumn_data() {
        QTest::addColumn<bool>("paste");
        QTest::newRow("typed") << false;
        QTest::newRow("pasted") << true;
    }
    void addressHeldToItsColumn() {
        QFETCH(bool, paste);
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        const QString typed = QStringLiteral("ул. ") + QString(396, QChar(u'ж'));
        if (paste)
            QGuiApplication::clipboard()->setText(typed);
        const bool open = c.checkoutWith([&] {
            named<QLineEdit>(&d, "edAdr")->setFocus();
            if (paste)
                QTest::keyClick(named<QLineEdit>(&d, "edAdr"), Qt::Key_V, Qt::ControlModifier);
            else
                typeText(named<QLineEdit>(&d, "edAdr"), typed);
            QCOMPARE(named<QLineEdit>(&d, "edAdr")->text(), typed.left(300));
            QTest::mouseClick(named<QPushButton>(&d, "cxButton1"), Qt::LeftButton);
        });
        QVERIFY(!open);
        QCOMPARE(c.saleValue("_ADDRESS").toString(), typed.left(300));
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // A caller that skips the box still cannot store a longer address: the procedure refuses
    // it, naming the field and its size, and the order stays as it was.
    void saveOrderRefusesLongAddress() {
        Counter c;
        try {
            c.sql().call(QStringLiteral("SaveOrder"),
                         {{QStringLiteral("id_user"), 1},
                          {QStringLiteral("type_pay"), 2},
                          {QStringLiteral("adr"), QString(301, QLatin1Char('a'))},
                          {QStringLiteral("id_temp"), c.sql().CurrentTempId}});
            QFAIL("a 301-character address was stored");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("\"Адрес\"")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("300")), qPrintable(e.message()));
        }
        QCOMPARE(c.count("_sales"), 0);
        QCOMPARE(c.count("_ORDER"), 2);
    }

    // Empty address: No keeps the dialog as it was, nothing recorded; no payment type: the
    // error, nothing recorded.
    void refusals() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        c.dlg.expectMessage(QMessageBox::No, QStringLiteral("Не заполнен адрес и телефон!"));
        c.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Не заполнен адрес и телефон!"));
        c.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Не выбран тип оплаты!"));
        const bool open = c.checkoutWith([&] {
            typeText(named<QLineEdit>(&d, "cxTextEdit1"), QStringLiteral("Пет"));
            named<QPushButton>(&d, "cxButton1")->click();
            QVERIFY(d.isVisible());
            QCOMPARE(named<QLineEdit>(&d, "cxTextEdit1")->text(), QStringLiteral("Пет"));
            QCOMPARE(c.clients()->rowCount(), 1);
            QVERIFY(named<QRadioButton>(&d, payButtonName(PayType::Paid))->isChecked());
            d.setPayType(std::nullopt);
            named<QPushButton>(&d, "cxButton1")->click();
            QVERIFY(d.isVisible());
        });
        QVERIFY(open);
        const ScriptedDialogs::Prompt& first = c.dlg.prompts().at(0);
        QCOMPARE(first.caption, QStringLiteral("Информация"));
        QCOMPARE(first.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(c.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(c.dlg.lastPrompt().icon, Dialogs::Icon::Error);
        QCOMPARE(c.count("_sales"), 0);
        QCOMPARE(c.count("_ORDER"), 2);
        QCOMPARE(c.editorShown, 0);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // The client search: a contains match on the name, blind to letter case, with ё its own
    // letter; each change of the box re-runs the list with its first client focused.
    void clientSearch_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("middle, mixed case") << QStringLiteral("иВаН") << QList<int>{1};
        QTest::newRow("capital ё") << QStringLiteral("ПЁТР") << QList<int>{2};
        QTest::newRow("е is not ё") << QStringLiteral("Петр ") << QList<int>{};
        QTest::newRow("several") << QStringLiteral("ов") << QList<int>{1, 2, 3};
        QTest::newRow("space inside") << QStringLiteral("а А") << QList<int>{3};
        QTest::newRow("Latin") << QStringLiteral("ivan") << QList<int>{};
        QTest::newRow("percent is literal") << QStringLiteral("%") << QList<int>{};
    }
    void clientSearch() {
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        QVERIFY(c.checkoutWith([&] {
            c.clients()->setCurrentRow(2);
            typeText(named<QLineEdit>(&d, "cxTextEdit1"), text);
            QList<int> got;
            for (int r = 0; r < c.clients()->rowCount(); ++r)
                got << c.clients()->value(r, QStringLiteral("_ID")).toInt();
            QCOMPARE(got, ids);
            QCOMPARE(c.clients()->currentRow(), ids.isEmpty() ? -1 : 0);
        }));
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // "Отмена" after a search: the next showing lists every client, the box empty, the first
    // client focused.
    void closingResetsSearch() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        QVERIFY(c.checkoutWith([&] {
            typeText(named<QLineEdit>(&d, "cxTextEdit1"), QStringLiteral("Сидор"));
            QCOMPARE(c.clients()->rowCount(), 1);
            named<QPushButton>(&d, "cxButton2")->click();
            QVERIFY(!d.isVisible());
            QVERIFY(named<QLineEdit>(&d, "cxTextEdit1")->text().isEmpty());
            QCOMPARE(c.clients()->rowCount(), 3);
            // Closed by other means than its button: the same.
            named<QLineEdit>(&d, "cxTextEdit1")->setText(QStringLiteral("Иван"));
            d.show();
            QCOMPARE(c.clients()->rowCount(), 1);
        }));
        QVERIFY(named<QLineEdit>(&d, "cxTextEdit1")->text().isEmpty());
        QCOMPARE(c.clients()->rowCount(), 3);
        QCOMPARE(c.clients()->fieldValue(QStringLiteral("_ID")).toInt(), 1);
        QCOMPARE(c.count("_sales"), 0);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // Confirmation use: the address question still comes, the payment type is not asked for,
    // nothing is recorded, and the caller reads the client focused at "OK" although the list
    // is back on its first client.
    void confirmationUse() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        d.setMode(CheckoutMode::ConfirmationOnly);
        d.setPayType(std::nullopt);
        c.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Не заполнен адрес и телефон!"));
        int result = -1;
        const bool open = c.checkoutWith(
            [&] {
                QTest::keyClick(named<QLineEdit>(&d, "cxTextEdit1"), Qt::Key_Down);
                QTest::keyClick(named<QLineEdit>(&d, "cxTextEdit1"), Qt::Key_Down);
                QCOMPARE(c.clients()->fieldValue(QStringLiteral("_USER")).toString(),
                         QStringLiteral("Сидорова Анна"));
                named<QPushButton>(&d, "cxButton1")->click();
            },
            [&] { result = Dialogs::instance().execWindow(&d); });
        d.setMode(CheckoutMode::Checkout);
        QVERIFY(!open);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(d.chosenClientName(), QStringLiteral("Сидорова Анна"));
        QCOMPARE(d.chosenClientId(), 3);
        QCOMPARE(c.clients()->fieldValue(QStringLiteral("_USER")).toString(),
                 QStringLiteral("Иванов Иван"));
        QCOMPARE(c.count("_sales"), 0);
        QCOMPARE(c.count("_ORDER"), 2);
        QCOMPARE(c.editorShown, 0);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // The add-client button: the dialog comes emptied with its caption; "Сохранить" adds the
    // client (each box held to its column's size) and the list shows it.
    void addClient() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        TFormAddClient& a = *c.addClient;
        a.setFields({QStringLiteral("старое"), {}, {}, {}});
        QString title;
        bool emptied = false;
        const bool open = c.checkoutWith([&] {
            QTimer::singleShot(0, &a, [&] {
                title = a.windowTitle();
                emptied = named<QLineEdit>(&a, "edName")->text().isEmpty();
                typeText(named<QLineEdit>(&a, "edName"), QString(60, QChar(u'я')));
                typeText(named<QLineEdit>(&a, "edPhone"), QStringLiteral("7900123456789"));
                named<QLineEdit>(&a, "edEmail")->setText(QString(130, QLatin1Char('e')));
                named<QPlainTextEdit>(&a, "edAddress")->setFocus();
                typeText(named<QPlainTextEdit>(&a, "edAddress"), QStringLiteral("г. Тверь,"));
                named<QPlainTextEdit>(&a, "edAddress")
                    ->insertPlainText(QString(600, QLatin1Char('x')));
                named<QPushButton>(&a, "cxButton1")->click();
            });
            named<QToolButton>(&d, "cxButton3")->click();
            QCOMPARE(c.clients()->rowCount(), 4);
        });
        QVERIFY(open);
        QCOMPARE(title, QStringLiteral("Добавить клиента"));
        QVERIFY(emptied);
        QSqlQuery q = c.db().exec(QStringLiteral(
            "SELECT _USER, _PHONE, _EMAIL, _ADDRESS, _BALANCE FROM _CLIENTS WHERE _ID > 3"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString(50, QChar(u'я')));
        QCOMPARE(q.value(1).toString(), QStringLiteral("79001234567"));
        QCOMPARE(q.value(2).toString().size(), 128);
        QCOMPARE(q.value(3).toString().size(), 512);
        QVERIFY(q.value(3).toString().startsWith(QStringLiteral("г. Тверь,")));
        QCOMPARE(q.value(4).toDouble(), 0.0);
        QVERIFY(!q.next());

        // Closed without "Сохранить": nothing is added.
        QVERIFY(c.checkoutWith([&] {
            QTimer::singleShot(0, &a, [&] {
                typeText(named<QLineEdit>(&a, "edName"), QStringLiteral("Никто"));
                a.reject();
            });
            named<QToolButton>(&d, "cxButton3")->click();
        }));
        QCOMPARE(c.count("_CLIENTS"), 4);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // Tab (and Shift+Tab) leaves the client list for the next control and never moves the
    // client, however often it goes round the dialog: only the arrows, a click or the search do.
    void tabLeavesTheClientList_data() {
        QTest::addColumn<bool>("back");
        QTest::addColumn<int>("presses");
        QTest::newRow("Tab once") << false << 1;
        QTest::newRow("Tab round the dialog twice") << false << 24;
        QTest::newRow("Shift+Tab") << true << 1;
        QTest::newRow("Shift+Tab round the dialog") << true << 13;
    }
    void tabLeavesTheClientList() {
        QFETCH(bool, back);
        QFETCH(int, presses);
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        const Qt::Key key = back ? Qt::Key_Backtab : Qt::Key_Tab;
        const Qt::KeyboardModifiers mods = back ? Qt::ShiftModifier : Qt::NoModifier;
        const bool open = c.checkoutWith([&] {
            QTRY_COMPARE(QApplication::activeWindow(), &d);
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("ул. Садовая, 1"));
            QTableView* v = named<BoundGrid>(&d, "cxGrid1")->view();
            DatasetModel* m = named<BoundGrid>(&d, "cxGrid1")->model();
            const QModelIndex second = m->index(1, m->columnOf(QStringLiteral("_USER")));
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(second).center());
            QTRY_VERIFY(v->hasFocus());
            QCOMPARE(c.clients()->fieldValue(QStringLiteral("_ID")).toInt(), 2);
            QTest::keyClick(v, key, mods);
            QVERIFY(!v->hasFocus());
            QWidget* next = QApplication::focusWidget();
            if (back)
                QCOMPARE(next, static_cast<QWidget*>(named<QToolButton>(&d, "cxButton3")));
            else // the payment type
                QVERIFY(qobject_cast<QRadioButton*>(next));
            for (int i = 1; i < presses; ++i)
                QTest::keyClick(QApplication::focusWidget(), key, mods);
            QCOMPARE(c.clients()->fieldValue(QStringLiteral("_ID")).toInt(), 2);
            QCOMPARE(named<BoundGrid>(&d, "cxGrid1")->selectedRows(), QList<int>{1});
            named<QPushButton>(&d, "cxButton1")->click();
        });
        QVERIFY(!open);
        QCOMPARE(c.saleValue("_ID_USER").toInt(), 2);
        QCOMPARE(d.chosenClientName(), QStringLiteral("Петров Пётр"));
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // The clients window and the checkout each keep their own search. The checkout opens on
    // every client, its box empty, while the clients window lists what it searched; the
    // checkout's search leaves the clients window alone; afterwards the clients window still
    // lists what its box says, on the client chosen there, and shows what the checkout wrote.
    void eachWindowItsOwnSearch() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        TFormClients window(c.sql());
        Dataset* list = c.sql().Q_Clients;
        window.showList();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        typeText(named<QLineEdit>(&window, "cxTextEdit1"), QStringLiteral("Пет"));
        QCOMPARE(ids(list), QList<int>{2});
        TFormAddClient& a = *c.addClient;
        const bool open = c.checkoutWith([&] {
            QVERIFY(named<QLineEdit>(&d, "cxTextEdit1")->text().isEmpty());
            QCOMPARE(ids(c.clients()), (QList<int>{1, 2, 3}));
            QCOMPARE(c.clients()->fieldValue(QStringLiteral("_ID")).toInt(), 1);
            typeText(named<QLineEdit>(&d, "cxTextEdit1"), QStringLiteral("Пётр"));
            QCOMPARE(ids(c.clients()), QList<int>{2});
            QCOMPARE(ids(list), QList<int>{2});
            // A client added here is listed by the clients window too, under its own search.
            QTimer::singleShot(0, &a, [&] {
                typeText(named<QLineEdit>(&a, "edName"), QStringLiteral("Петренко Олег"));
                named<QPushButton>(&a, "cxButton1")->click();
            });
            named<QToolButton>(&d, "cxButton3")->click();
            QCOMPARE(ids(list), (QList<int>{2, 4}));
            QCOMPARE(list->fieldValue(QStringLiteral("_ID")).toInt(), 2);
            QCOMPARE(named<QLineEdit>(&d, "cxTextEdit1")->text(), QStringLiteral("Пётр"));
            QCOMPARE(ids(c.clients()), QList<int>{2});
            d.setPayType(PayType::Debt);
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("ул. Лесная, 2"));
            QTest::keyClick(named<QLineEdit>(&d, "cxTextEdit1"), Qt::Key_Return);
        });
        QVERIFY(!open);
        QCOMPARE(c.saleValue("_ID_USER").toInt(), 2);
        QCOMPARE(named<QLineEdit>(&window, "cxTextEdit1")->text(), QStringLiteral("Пет"));
        QCOMPARE(ids(list), (QList<int>{2, 4}));
        QCOMPARE(list->fieldValue(QStringLiteral("_ID")).toInt(), 2);
        // The balance the debt sale moved shows in the clients window.
        QCOMPARE(named<BoundGrid>(&window, "cxGrid1")->cellText(0, QStringLiteral("_BALANCE")),
                 Money::text(-590));

        // Searched again in the clients window, then the checkout: each list matches its box.
        named<QLineEdit>(&window, "cxTextEdit1")->clear();
        typeText(named<QLineEdit>(&window, "cxTextEdit1"), QStringLiteral("Сид"));
        QCOMPARE(ids(list), QList<int>{3});
        c.sql().AddProduct(101, 1);
        QVERIFY(c.checkoutWith([&] {
            QVERIFY(named<QLineEdit>(&d, "cxTextEdit1")->text().isEmpty());
            QCOMPARE(ids(c.clients()), (QList<int>{1, 2, 3, 4}));
            typeText(named<QLineEdit>(&d, "cxTextEdit1"), QStringLiteral("Иван"));
        }));
        QCOMPARE(named<QLineEdit>(&window, "cxTextEdit1")->text(), QStringLiteral("Сид"));
        QCOMPARE(ids(list), QList<int>{3});
        QCOMPARE(list->fieldValue(QStringLiteral("_ID")).toInt(), 3);
        window.hide();
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // The order area's keys work wherever the keyboard is in the window (here the catalog
    // search), and the buttons' tooltips name them.
    void orderAreaKeys() {
        Counter c;
        QLineEdit* box = named<QLineEdit>(c.browser->middlePanel(), "cxTextEdit1");
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        const int first = c.sql().CurrentTempId;
        QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(c.orders->tabCount(), 2);
        QCOMPARE(c.orders->currentTab(), 0);
        const int newer = c.sql().CurrentTempId;
        QVERIFY(newer != first);
        QTest::keyClick(box, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(c.orders->currentTab(), 1);
        QCOMPARE(c.sql().CurrentTempId, first);
        QTest::keyClick(box, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(c.sql().CurrentTempId, newer);
        QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(c.sql().CurrentTempId, first);
        QCOMPARE(c.sql().Q_Order_Materials->rowCount(), 2);

        c.dlg.expectInput(QStringLiteral("5"), true, QStringLiteral("Введите новое кол-во"));
        QTest::keyClick(box, Qt::Key_F4);
        QCOMPARE(c.sql().Q_Order_Materials->fieldValue(QStringLiteral("_COUNT")).toDouble(), 5.0);
        c.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Вы действительно хотите удалить"));
        QTest::keyClick(box, Qt::Key_F8);
        QCOMPARE(c.sql().Q_Order_Materials->rowCount(), 1);
        c.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Удалить накладную?"));
        QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(c.orders->tabCount(), 1);
        QV_VERIFY_DIALOGS(c.dlg);

        const auto tipNames = [](QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
            return w->toolTip().contains(
                QKeySequence(mods | key).toString(QKeySequence::NativeText));
        };
        QVERIFY(
            tipNames(named<QPushButton>(c.orders, "cxButton4"), Qt::Key_S, Qt::ControlModifier));
        QVERIFY(tipNames(named<QToolButton>(c.orders, "cxButton6"), Qt::Key_F4));
        QVERIFY(tipNames(named<QToolButton>(c.orders, "cxButton5"), Qt::Key_F8));
        QVERIFY(
            tipNames(c.orders->cxPageControl1()->newOrderButton(), Qt::Key_N, Qt::ControlModifier));
        QVERIFY(tipNames(c.orders->cxPageControl1()->deleteOrderButton(), Qt::Key_W,
                         Qt::ControlModifier));
        QVERIFY(tipNames(c.orders->cxPageControl1(), Qt::Key_PageDown, Qt::ControlModifier));
    }

    // The whole checkout by keyboard: Ctrl+S in the main window, the client searched and
    // chosen with the arrows from the search box, the payment type by Alt+1, Enter for "OK";
    // Esc gives up and hands the keyboard back to the catalog search.
    void keyboardOnly() {
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        QLineEdit* catalogSearch = named<QLineEdit>(c.browser->middlePanel(), "cxTextEdit1");
        catalogSearch->setFocus();
        QTRY_VERIFY(catalogSearch->hasFocus());

        QVERIFY(!c.checkoutWith(
            [&] {
                QTRY_COMPARE(QApplication::activeWindow(), &d);
                QVERIFY(named<QLineEdit>(&d, "cxTextEdit1")->hasFocus());
                typeText(named<QLineEdit>(&d, "cxTextEdit1"), QStringLiteral("ов"));
                QCOMPARE(c.clients()->rowCount(), 3);
                QTest::keyClick(named<QLineEdit>(&d, "cxTextEdit1"), Qt::Key_Escape);
            },
            [&] { QTest::keyClick(catalogSearch, Qt::Key_S, Qt::ControlModifier); }));
        QCOMPARE(c.count("_sales"), 0);
        QTRY_VERIFY(catalogSearch->hasFocus());
        QCOMPARE(c.clients()->rowCount(), 3);

        c.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Не заполнен адрес и телефон!"));
        QVERIFY(!c.checkoutWith(
            [&] {
                QTRY_COMPARE(QApplication::activeWindow(), &d);
                QWidget* box = named<QLineEdit>(&d, "cxTextEdit1");
                QVERIFY(box->hasFocus());
                typeText(box, QStringLiteral("ов"));
                QTest::keyClick(box, Qt::Key_Down);
                QTest::keyClick(box, Qt::Key_Down);
                QTest::keyClick(box, Qt::Key_Down); // past the last client: stays there
                QTest::keyClick(box, Qt::Key_Up);
                QVERIFY(box->hasFocus());
                // The focused client is the marked (bold) row of the list.
                QCOMPARE(named<BoundGrid>(&d, "cxGrid1")->selectedRows(), QList<int>{1});
                QTest::keyClick(box, Qt::Key_1, Qt::AltModifier);
                QCOMPARE(d.payType(), std::optional<PayType>(PayType::Debt));
                QCOMPARE(named<QLineEdit>(&d, "cxTextEdit1")->text(), QStringLiteral("ов"));
                QTest::keyClick(box, Qt::Key_Return);
            },
            [&] { QTest::keyClick(catalogSearch, Qt::Key_S, Qt::ControlModifier); }));
        QCOMPARE(c.count("_sales"), 1);
        QCOMPARE(c.saleValue("_ID_USER").toInt(), 2);
        QCOMPARE(c.saleValue("_TYPE_PAY").toInt(), int(PayType::Debt));
        QCOMPARE(c.editorShown, 1);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // "Получено" for a paid sale: the change shows as the amount is typed; an amount below the
    // order's total, or not a number, is refused on "OK" and records nothing; the amount is
    // kept (not stored) for that sale's receipts only. Other payment types take no amount.
    void cashReceived_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("change");  // the live line; empty: nothing shown
        QTest::addColumn<QString>("refusal"); // part of the error on "OK"; empty: none
        QTest::addColumn<double>("received"); // kept for the sale's receipts; -1: none
        const QString money1000 = Money::text(410);
        QTest::newRow("paid, change")
            << int(PayType::Paid) << QStringLiteral("1000") << QStringLiteral("Сдача: ") + money1000
            << QString() << 1000.0;
        QTest::newRow("paid, exact, kopecks")
            << int(PayType::Paid) << QStringLiteral("590,00")
            << QStringLiteral("Сдача: ") + Money::text(0) << QString() << 590.0;
        QTest::newRow("paid, nothing typed")
            << int(PayType::Paid) << QString() << QString() << QString() << -1.0;
        QTest::newRow("paid, too little") << int(PayType::Paid) << QStringLiteral("500")
                                          << QStringLiteral("Не хватает: ") + Money::text(90)
                                          << QStringLiteral("меньше суммы заказа") << -1.0;
        QTest::newRow("paid, not a number")
            << int(PayType::Paid) << QStringLiteral("5o0") << QStringLiteral("Сдача: —")
            << QStringLiteral("не корректная сумма") << -1.0;
        QTest::newRow("debt takes no amount")
            << int(PayType::Debt) << QStringLiteral("1000") << QString() << QString() << -1.0;
    }
    void cashReceived() {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        QFETCH(double, received);
        Counter c;
        TFormSaveOrder& d = *c.checkout;
        auto* box = d.findChild<QLineEdit*>(QStringLiteral("edReceived"));
        auto* line = d.findChild<QLabel*>(QStringLiteral("lblChange"));
        QVERIFY(box && line);
        QCOMPARE(box->accessibleName(), QStringLiteral("Получено"));
        if (!refusal.isEmpty())
            c.dlg.expectMessage(QMessageBox::Ok, refusal);
        const bool open = c.checkoutWith([&] {
            QVERIFY(box->isEnabled()); // "Оплата" is preset
            QVERIFY(line->text().isEmpty());
            named<QRadioButton>(&d, payButtonName(PayType(type)))->click();
            QCOMPARE(box->isEnabled(), type == int(PayType::Paid));
            named<QLineEdit>(&d, "edAdr")->setText(QStringLiteral("ул. Ленина, 10"));
            if (box->isEnabled())
                QTest::keyClicks(box, typed);
            else
                box->setText(typed);
            QCOMPARE(line->text(), change);
            QTest::mouseClick(named<QPushButton>(&d, "cxButton1"), Qt::LeftButton);
        });
        QCOMPARE(open, !refusal.isEmpty());
        QCOMPARE(c.count("_sales"), refusal.isEmpty() ? 1 : 0);
        if (refusal.isEmpty()) {
            const std::optional<double> kept = d.cashReceived(c.sql().LastSaleID);
            QCOMPARE(kept.has_value(), received >= 0);
            if (kept)
                QCOMPARE(*kept, received);
            QVERIFY(!d.cashReceived(c.sql().LastSaleID + 1));
            // The next checkout starts without it.
            QVERIFY(box->text().isEmpty());
        }
        QV_VERIFY_DIALOGS(c.dlg);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestCheckout t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_checkout.moc"
