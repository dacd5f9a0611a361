// The clients window and the client's purchases, driven through their widgets on a temporary
// shop with the real data module; the sale document a purchase opens is a recording hook.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/TFormMain.h"
#include "base/Money.h"
#include "data/ClientSearch.h"
#include "data/SalesJournal.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "sales/TFormAddClient.h"
#include "sales/TFormClients.h"
#include "sales/TFormDebtorList.h"
#include "sales/TFormDebtors.h"
#include "sales/TFormSalesClients.h"
#include "support/ClientWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

using namespace sale_shop;
using namespace client_windows;

namespace {

const QString kUser = QStringLiteral("_USER");
const QString kId = QStringLiteral("_ID");

// The clients window with its purchases and the shared client dialog, joined as the program
// joins them; opened documents are recorded.
struct ClientsDesk : WindowHarness<> {
    TFormAddClient dialog;
    TFormClients window{shop.sql()};
    TFormSalesClients purchases{shop.sql()};
    QList<int> opened;
    QList<QAbstractItemModelTester*> testers;

    ClientsDesk() {
        test_shop::insert(db(), test_shop::Client(8, QStringLiteral("Петров Пётр"))
                                    .phone(QStringLiteral("89001234567"))
                                    .address(QStringLiteral("ул. Мира, 5"))
                                    .email(QStringLiteral("petrov@mail.ru")));
        test_shop::insert(db(), test_shop::Client(9, QStringLiteral("ООО Ивановстрой"))
                                    .phone(QStringLiteral(""))
                                    .address(QStringLiteral(""))
                                    .email(QStringLiteral("")));
        shop.sql().Q_Clients->refresh();
        window.setClientDialog(Composition::clientDialog(dialog));
        window.setShowPurchases([this] { purchases.showForCurrentClient(); });
        purchases.setOpenSaleDocument([this](int sale) { opened << sale; });
        for (BoundGrid* g :
             {named<BoundGrid>(&window, "cxGrid1"), named<BoundGrid>(&purchases, "cxGrid1")})
            testers << new QAbstractItemModelTester(
                g->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("clients window not exposed");
    }
    ~ClientsDesk() {
        qDeleteAll(testers);
        window.hide();
    }
    Dataset* list() const { return shop.sql().Q_Clients; }
    int clientCount() const {
        return shop.scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS")).toInt();
    }
    QVariant client(int id, const QString& column) const {
        return shop.scalar(QStringLiteral("SELECT ") + column +
                               QStringLiteral(" FROM _CLIENTS WHERE _ID = :id"),
                           {{"id", id}});
    }
    // Makes a client current by a click on its row; false when it is not listed.
    bool focus(int id) {
        const int row = rowOf(list(), kId, id);
        if (row < 0)
            return false;
        QTableView* v = named<BoundGrid>(&window, "cxGrid1")->view();
        const QModelIndex idx =
            named<BoundGrid>(&window, "cxGrid1")
                ->model()
                ->index(row, named<BoundGrid>(&window, "cxGrid1")->model()->columnOf(kUser));
        v->scrollTo(idx);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(idx).center());
        return list()->fieldValue(kId).toInt() == id;
    }
    // Clicks `button`; while the client dialog is open its caption and fields are recorded,
    // `fill` types into it and "Сохранить" is pressed when `save`.
    QString caption;
    Clients::Fields shown;
    bool throughDialog(QPushButton* button, const std::function<void()>& fill, bool save) {
        caption.clear();
        return whileModal(
            &dialog,
            [&] {
                caption = dialog.windowTitle();
                shown = dialog.fields();
                fill();
                if (save)
                    QTest::mouseClick(named<QPushButton>(&dialog, "cxButton1"), Qt::LeftButton);
            },
            [&] { QTest::mouseClick(button, Qt::LeftButton); });
    }
};

void retype(QLineEdit* e, const QString& text) {
    e->clear();
    typeText(e, text);
}

} // namespace

class TestClients : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // The list shows every client with balance and contacts; the search box narrows it by any
    // part of the name, whatever the case, and an emptied box lists everybody again.
    void listAndSearch() {
        ClientsDesk c;
        ScriptedDialogs dlg;
        QCOMPARE(c.window.windowTitle(), QStringLiteral("Клиенты"));
        QCOMPARE(unnamedControls(&c.window), QStringList());
        BoundGrid* g = named<BoundGrid>(&c.window, "cxGrid1");
        QCOMPARE(g->model()->rowCount(), 3);
        QCOMPARE(g->columnCaption(QStringLiteral("_BALANCE")), QStringLiteral("Баланс"));
        const int petrov = rowOf(c.list(), kId, 8);
        QCOMPARE(g->cellText(petrov, QStringLiteral("_BALANCE")), Money::text(0));
        QCOMPARE(g->cellText(petrov, QStringLiteral("_EMAIL")), QStringLiteral("petrov@mail.ru"));

        typeText(named<QLineEdit>(&c.window, "cxTextEdit1"), QStringLiteral("иван"));
        QCOMPARE(g->model()->rowCount(), 2); // "Иванов", "ООО Ивановстрой"
        typeText(named<QLineEdit>(&c.window, "cxTextEdit1"), QStringLiteral("овС"));
        QCOMPARE(g->model()->rowCount(), 1);
        QCOMPARE(c.list()->fieldValue(kUser).toString(), QStringLiteral("ООО Ивановстрой"));
        retype(named<QLineEdit>(&c.window, "cxTextEdit1"), QStringLiteral("Сидоров"));
        QCOMPARE(g->model()->rowCount(), 0);
        named<QLineEdit>(&c.window, "cxTextEdit1")->clear();
        QCOMPARE(g->model()->rowCount(), 3);

        // Whatever searched the list while the window was hidden: shown again, the box says
        // what is listed.
        c.window.hide();
        Clients::search(c.shop.sql(), QStringLiteral("Пётр"));
        c.window.showList();
        QCOMPARE(named<QLineEdit>(&c.window, "cxTextEdit1")->text(), QStringLiteral("Пётр"));
        QCOMPARE(g->model()->rowCount(), 1);
        QV_VERIFY_DIALOGS(dlg);
    }

    // The name search walks an index of the folded names: for every kind of text the list
    // holds the clients (and in the order) of the plain statement that folds every name, after
    // clients are added, renamed and deleted through the program, and after another program
    // wrote the table without the index's triggers (found again at the next start).
    void searchSameAsEveryNameChecked_data() {
        QTest::addColumn<QString>("text");
        const char* const texts[] = {
            "ов", "ОВ", "иванов", "Ёлк", "ёлкин",  "елкин", "stroy", "STR",  "1",    "12", "123-45",
            "о",  "%",  "_",      "\"",  "ООО «М", "zzz",   "ов ст", "Пётр", "Петр", " ",  "оо"};
        for (const char* t : texts)
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void searchSameAsEveryNameChecked() {
        QFETCH(QString, text);
        sale_shop::SaleShop shop(&AppHost::instance());
        DbConnection& c = shop.db();
        const char* const names[] = {"Иванов Иван", "ООО Ивановстрой", "ООО «Мастер»", "Ёлкин Пётр",
                                     "елкин петр",  "StroyMart",       "ИП Строев 12", "123-45-67",
                                     "Ов%_\"",      "Петров Пётр"};
        int id = 100;
        for (const char* n : names)
            test_shop::insert(c, test_shop::Client(id++, QString::fromUtf8(n)));
        // Many more, so that a search stops before the end of the list.
        c.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)"
            " INSERT INTO _CLIENTS (_ID, _USER, _BALANCE) SELECT 200 + i, 'Покупатель ' || i ||"
            " CASE WHEN i % 7 = 0 THEN ' ООО' ELSE '' END, 0 FROM n"));
        c.exec(QStringLiteral("UPDATE _CLIENTS SET _USER = 'Сидоров 12' WHERE _ID = 205"));
        c.exec(QStringLiteral("DELETE FROM _CLIENTS WHERE _ID = 206"));
        const auto plain = [&] {
            QList<int> ids;
            QSqlQuery q =
                shop.db().exec(QStringLiteral("SELECT _ID FROM _CLIENTS WHERE qv_contains(_USER,"
                                              " :s) = 1 ORDER BY _ID"),
                               {{QStringLiteral("s"), text}});
            while (q.next())
                ids << q.value(0).toInt();
            return ids;
        };
        const auto listed = [&](Dataset* list) {
            Clients::search(list, text);
            list->fetchAll();
            QList<int> ids;
            for (int r = 0; r < list->rowCount(); ++r)
                ids << list->value(r, kId).toInt();
            return ids;
        };
        QCOMPARE(listed(shop.sql().Q_CheckoutClients), plain());
        QCOMPARE(listed(shop.sql().Q_Clients), plain());

        // Another program renames, adds and deletes clients: the next start finds them. On the
        // file it is a plain SQLite client (no folding functions, no triggers); on a server it
        // is another connection of the same database.
        const char* const foreignWrites[] = {
            "UPDATE _CLIENTS SET _USER = 'Ивановстрой ООО' WHERE _ID = 204",
            "INSERT INTO _CLIENTS (_ID, _USER, _BALANCE) VALUES (900, 'Ёлкин Строй 123-45 ов', 0)",
            "DELETE FROM _CLIENTS WHERE _ID = 100"};
        if (testOnServer()) {
            DbConnection other;
            shop.fixture().shop().openAgain(other);
            for (const char* w : foreignWrites)
                other.exec(QString::fromUtf8(w));
        } else {
            const QString file = c.fileName();
            {
                QSqlDatabase other =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
                other.setDatabaseName(file);
                QVERIFY(other.open());
                QSqlQuery q(other);
                for (const char* w : foreignWrites)
                    QVERIFY(q.exec(QString::fromUtf8(w)));
                q = QSqlQuery();
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        QVERIFY(shop.fixture().restart());
        QCOMPARE(listed(shop.sql().Q_CheckoutClients), plain());
        QVERIFY(!shop.sql().clientSearch()->heal());
    }

    // "Добавить" shows the empty dialog; the new client starts at a balance of 0 and is the
    // current row. Closing the dialog without "Сохранить" adds nobody.
    void addClient() {
        ClientsDesk c;
        ScriptedDialogs dlg;
        c.dialog.setFields({QStringLiteral("старое"), {}, {}, {}});
        QVERIFY(c.throughDialog(
            named<QPushButton>(&c.window, "cxButton1"), [] {}, false));
        QCOMPARE(c.caption, QStringLiteral("Добавить клиента"));
        QCOMPARE(c.shown.user, QString());
        QCOMPARE(c.clientCount(), 3);

        QVERIFY(c.throughDialog(
            named<QPushButton>(&c.window, "cxButton1"),
            [&] {
                typeText(named<QLineEdit>(&c.dialog, "edName"), QStringLiteral("Сидоров Сидор"));
                typeText(named<QLineEdit>(&c.dialog, "edPhone"), QStringLiteral("89110000000"));
                named<QPlainTextEdit>(&c.dialog, "edAddress")
                    ->setPlainText(QStringLiteral("пр. Победы, 3"));
            },
            true));
        QCOMPARE(c.clientCount(), 4);
        QCOMPARE(c.list()->fieldValue(kUser).toString(), QStringLiteral("Сидоров Сидор"));
        const int id = c.list()->fieldValue(kId).toInt();
        QCOMPARE(c.client(id, QStringLiteral("_BALANCE")).toDouble(), 0.0);
        QCOMPARE(c.client(id, QStringLiteral("_ADDRESS")).toString(),
                 QStringLiteral("пр. Победы, 3"));
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")->model()->rowCount(), 4);
        QV_VERIFY_DIALOGS(dlg);
    }

    // "Изменить" fills the dialog from the focused client and writes the four fields back; the
    // balance stays what the database holds, even when it changed after the list was read.
    void editClient() {
        ClientsDesk c;
        ScriptedDialogs dlg;
        QVERIFY(c.focus(8));
        c.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _BALANCE = -250 WHERE _ID = 8"));
        QVERIFY(c.throughDialog(
            named<QPushButton>(&c.window, "cxButton3"),
            [&] {
                retype(named<QLineEdit>(&c.dialog, "edName"), QStringLiteral("Петров П. П."));
                retype(named<QLineEdit>(&c.dialog, "edEmail"), QStringLiteral("pp@mail.ru"));
            },
            true));
        QCOMPARE(c.caption, QStringLiteral("Редактировать клиента"));
        QCOMPARE(c.shown.user, QStringLiteral("Петров Пётр"));
        QCOMPARE(c.shown.phone, QStringLiteral("89001234567"));
        QCOMPARE(c.shown.address, QStringLiteral("ул. Мира, 5"));
        QCOMPARE(c.client(8, kUser).toString(), QStringLiteral("Петров П. П."));
        QCOMPARE(c.client(8, QStringLiteral("_EMAIL")).toString(), QStringLiteral("pp@mail.ru"));
        QCOMPARE(c.client(8, QStringLiteral("_PHONE")).toString(), QStringLiteral("89001234567"));
        QCOMPARE(c.client(8, QStringLiteral("_BALANCE")).toDouble(), -250.0);
        QCOMPARE(c.clientCount(), 3);

        // Closed without "Сохранить": nothing changes.
        QVERIFY(c.throughDialog(
            named<QPushButton>(&c.window, "cxButton3"),
            [&] { retype(named<QLineEdit>(&c.dialog, "edName"), QStringLiteral("X")); }, false));
        QCOMPARE(c.client(8, kUser).toString(), QStringLiteral("Петров П. П."));
        QV_VERIFY_DIALOGS(dlg);
    }

    // Tab goes from the list on to the buttons and never moves the client they act on.
    void tabLeavesTheList() {
        ClientsDesk c;
        ScriptedDialogs dlg;
        c.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&c.window));
        QVERIFY(c.focus(8));
        QTableView* v = named<BoundGrid>(&c.window, "cxGrid1")->view();
        QTRY_VERIFY(v->hasFocus());
        QTest::keyClick(v, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(named<QPushButton>(&c.window, "cxButton1")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(named<QPushButton>(&c.window, "cxButton2")));
        QCOMPARE(c.list()->fieldValue(kId).toInt(), 8);
        dlg.expectMessage(QMessageBox::No,
                          QStringLiteral("Подтвердите удаление клиента - Петров Пётр. Так же "
                                         "будут удалены все покупки клиента."));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(c.clientCount(), 3);
        QV_VERIFY_DIALOGS(dlg);
    }

    // On an empty list "Изменить", "Удалить" and a double click do nothing at all: no dialog, no
    // new client.
    void emptyList() {
        ClientsDesk c;
        ScriptedDialogs dlg;
        typeText(named<QLineEdit>(&c.window, "cxTextEdit1"), QStringLiteral("никого нет"));
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")->model()->rowCount(), 0);
        QVERIFY(!c.throughDialog(
            named<QPushButton>(&c.window, "cxButton3"), [] {}, true));
        QTest::mouseClick(named<QPushButton>(&c.window, "cxButton2"), Qt::LeftButton);
        c.window.cxGrid1DblClick();
        QCOMPARE(c.clientCount(), 3);
        QCOMPARE(dlg.promptCount(), 0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // "Удалить" asks first; No keeps everything. Yes deletes the client with all their sales.
    // A client who owes money is refused with the reason and keeps client and sales.
    void deleteClient_data() {
        QTest::addColumn<int>("payType");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("paid sale, yes") << toInt(PayType::Paid) << true << true;
        QTest::newRow("paid sale, no") << toInt(PayType::Paid) << false << false;
        QTest::newRow("owes, yes") << toInt(PayType::Debt) << true << false;
        QTest::newRow("estimate, yes") << toInt(PayType::Estimate) << true << true;
    }
    void deleteClient() {
        QFETCH(int, payType);
        QFETCH(bool, answerYes);
        QFETCH(bool, deleted);
        ClientsDesk c;
        ScriptedDialogs dlg;
        const int sale = c.shop.checkout({{Paint, 2}}, PayType(payType));
        c.list()->refresh();
        QVERIFY(c.focus(7));
        dlg.expectMessage(answerYes ? QMessageBox::Yes : QMessageBox::No,
                          QStringLiteral("Подтвердите удаление клиента - Иванов. Так же будут "
                                         "удалены все покупки клиента."));
        const bool owes = payType == toInt(PayType::Debt);
        if (answerYes && owes)
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("после погашения долга"));
        QTest::mouseClick(named<QPushButton>(&c.window, "cxButton2"), Qt::LeftButton);
        QCOMPARE(dlg.prompts().first().caption, QStringLiteral("Подтверждение"));
        if (answerYes && owes)
            QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(c.client(7, kUser).isValid(), !deleted);
        QCOMPARE(
            c.shop
                .scalar(QStringLiteral("SELECT COUNT(*) FROM _sales WHERE _ID = :s"), {{"s", sale}})
                .toInt(),
            deleted ? 0 : 1);
        QCOMPARE(c.shop.lineCount(sale), deleted ? 0 : 1);
        QCOMPARE(c.shop.stock(Paint), payType == toInt(PayType::Estimate) ? 20.0 : 18.0);
        QCOMPARE(rowOf(c.list(), kId, 7) >= 0, !deleted);
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")->model()->rowCount(), deleted ? 2 : 3);
        QV_VERIFY_DIALOGS(dlg);
    }

    // A double click on a client shows their purchases (every sale, an estimate at its full
    // sum); a double click on a purchase opens its document, by the sale's id.
    void purchases() {
        ClientsDesk c;
        ScriptedDialogs dlg;
        const int debt = c.shop.checkout({{Paint, 2}}, PayType::Debt);
        const int estimate = c.shop.checkout({{Putty, 1}}, PayType::Estimate);
        const int paid = c.shop.checkout({{Primer, 3}}, PayType::Paid);
        c.list()->refresh();
        QVERIFY(c.focus(7));
        QString caption;
        int rows = -1;
        QString estimateSum, debtRest;
        const bool shown = whileModal(
            &c.purchases,
            [&] {
                caption = c.purchases.windowTitle();
                BoundGrid* g = named<BoundGrid>(&c.purchases, "cxGrid1");
                rows = g->model()->rowCount();
                Dataset* ds = c.shop.sql().Q_Client_Sales;
                estimateSum = g->cellText(rowOf(ds, kId, estimate), QStringLiteral("_summa"));
                debtRest = g->cellText(rowOf(ds, kId, debt), QStringLiteral("_ostatok"));
                doubleClickRow(g, rowOf(ds, kId, paid), QStringLiteral("_NUM"));
                doubleClickRow(g, rowOf(ds, kId, debt), QStringLiteral("_NUM"));
            },
            [&] {
                doubleClickRow(named<BoundGrid>(&c.window, "cxGrid1"), rowOf(c.list(), kId, 7),
                               kUser);
            });
        QVERIFY(shown);
        QCOMPARE(caption, QStringLiteral("Покупки клиента - Иванов"));
        QCOMPARE(rows, 3);
        QCOMPARE(estimateSum, Money::text(350));
        QCOMPARE(debtRest, Money::text(240));
        QCOMPARE(c.opened, (QList<int>{paid, debt}));

        // A client without purchases.
        QVERIFY(c.focus(9));
        rows = -1;
        QVERIFY(whileModal(
            &c.purchases,
            [&] { rows = named<BoundGrid>(&c.purchases, "cxGrid1")->model()->rowCount(); },
            [&] {
                doubleClickRow(named<BoundGrid>(&c.window, "cxGrid1"), rowOf(c.list(), kId, 9),
                               kUser);
            }));
        QCOMPARE(rows, 0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // Under the purchases, the client's payments, the latest first: debt payments and what a
    // return paid out, each with its sale; another client's are not listed. A return made in a
    // document opened from the purchases shows when the document closes.
    void paymentsOfTheClient() {
        ClientsDesk c;
        ScriptedDialogs dlg;
        const int debt = c.shop.checkout({{Paint, 2}}, PayType::Debt);
        const int paid = c.shop.checkout({{Primer, 3}}, PayType::Paid);
        c.sql().call(QStringLiteral("PayToDebtOff"),
                     {{"id_user", 7}, {"id_sale", debt}, {"sum", 40.0}});
        const int other = c.shop.checkout({{Putty, 1}}, PayType::Debt);
        c.db().exec(QStringLiteral("UPDATE _sales SET _ID_USER = 8 WHERE _ID = :s"),
                    {{"s", other}});
        c.sql().call(QStringLiteral("PayToDebtOff"),
                     {{"id_user", 8}, {"id_sale", other}, {"sum", 10.0}});
        c.purchases.setOpenSaleDocument([&](int sale) {
            SaleDocument::returnGoods(c.db(), c.shop.line(sale, Primer, kId).toInt(), 1);
        });
        c.list()->refresh();
        QVERIFY(c.focus(7));
        BoundGrid* g = named<BoundGrid>(&c.purchases, "cxGrid2");
        auto rows = [&] {
            QStringList out;
            for (int r = 0; r < g->model()->rowCount(); ++r)
                out << g->cellText(r, QStringLiteral("_NUM")) + QLatin1Char(' ') +
                           g->cellText(r, QStringLiteral("_KIND_TEXT")) + QLatin1Char(' ') +
                           g->cellText(r, QStringLiteral("_SUMMA"));
            return out;
        };
        QStringList before, after, headers;
        QVERIFY(whileModal(
            &c.purchases,
            [&] {
                before = rows();
                for (const char* field : {"_DATE_TIME", "_NUM", "_KIND_TEXT", "_SUMMA"})
                    if (g->isColumnVisible(QLatin1String(field)))
                        headers << g->columnCaption(QLatin1String(field));
                doubleClickRow(named<BoundGrid>(&c.purchases, "cxGrid1"),
                               rowOf(c.sql().Q_Client_Sales, kId, paid), QStringLiteral("_NUM"));
                after = rows();
            },
            [&] {
                doubleClickRow(named<BoundGrid>(&c.window, "cxGrid1"), rowOf(c.list(), kId, 7),
                               kUser);
            }));
        const QString debtNum = QStringLiteral("Накладная №  %1 ").arg(debt);
        const QString paidNum = QStringLiteral("Накладная №  %1 ").arg(paid);
        QCOMPARE(g->accessibleName(), QStringLiteral("Оплаты клиента"));
        QCOMPARE(headers, (QStringList{QStringLiteral("Дата оплаты"), QStringLiteral("Накладная"),
                                       QStringLiteral("Вид"), QStringLiteral("Сумма оплаты")}));
        QCOMPARE(before, QStringList{debtNum + QStringLiteral("Оплата долга ") + Money::text(40)});
        QCOMPARE(after,
                 (QStringList{paidNum + QStringLiteral("Выплата по возврату ") + Money::text(60),
                              debtNum + QStringLiteral("Оплата долга ") + Money::text(40)}));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The program's wiring: the ribbon's "Просмотр" and "Задолженности" are enabled and show
    // their windows, a second click maximises the one showing; "Склады" shows the purchases'
    // warehouse column.
    void ribbon() {
        SaleShop shop{&AppHost::instance()};
        ScriptedDialogs dlg;
        TFormMain main(shop.sql());
        TFormClients clients(shop.sql());
        TFormSalesClients purchases(shop.sql());
        TFormAddClient addClient;
        TFormDebtors debtors(shop.sql());
        TFormDebtorList debts(shop.sql());
        Composition::connectClients(main, clients, purchases, addClient, debtors, debts);
        MainRibbon* r = main.Ribbon1;
        QVERIFY(r->btnClients->isEnabled());
        QVERIFY(r->btnDebtors->isEnabled());
        r->btnClients->click();
        QVERIFY(clients.isVisible());
        QVERIFY(!clients.isMaximized());
        r->btnClients->click();
        QTRY_VERIFY(clients.isMaximized());
        r->btnDebtors->click();
        QVERIFY(debtors.isVisible());
        QCOMPARE(named<BoundGrid>(&debtors, "cxGrid1")->model()->rowCount(), 0);

        // Each click re-runs its list: what was written meanwhile shows.
        test_shop::insert(shop.db(),
                          test_shop::Client(20, QStringLiteral("Новый должник")).balance(-10));
        r->btnClients->click();
        QVERIFY(rowOf(shop.sql().Q_Clients, kId, 20) >= 0);
        r->btnDebtors->click();
        QCOMPARE(named<BoundGrid>(&debtors, "cxGrid1")->model()->rowCount(), 1);
        QTRY_VERIFY(debtors.isMaximized());

        QVERIFY(
            !named<BoundGrid>(&purchases, "cxGrid1")->isColumnVisible(QStringLiteral("_SKLAD")));
        r->cxBarEditItem8->setChecked(true);
        QVERIFY(named<BoundGrid>(&purchases, "cxGrid1")->isColumnVisible(QStringLiteral("_SKLAD")));
        r->cxBarEditItem8->setChecked(false);
        QVERIFY(
            !named<BoundGrid>(&purchases, "cxGrid1")->isColumnVisible(QStringLiteral("_SKLAD")));
        clients.hide();
        debtors.hide();

        // Both lists open a sale's document through the one opener.
        QList<int> opened;
        Composition::connectClientDocuments(purchases, debts, [&](int sale) { opened << sale; });
        const int sale = shop.checkout({{Paint, 1}}, PayType::Debt);
        shop.sql().Q_Clients->refresh();
        QVERIFY(shop.sql().Q_Clients->locate(kId, 7));
        QVERIFY(whileModal(
            &purchases, [&] { purchases.cxGrid1DblClick(); },
            [&] { purchases.showForCurrentClient(); }));
        shop.sql().Q_Debtors->refresh();
        QVERIFY(shop.sql().Q_Debtors->locate(kId, 7));
        QVERIFY(whileModal(
            &debts, [&] { debts.cxGrid1DblClick(); }, [&] { debts.showForCurrentDebtor(); }));
        QCOMPARE(opened, (QList<int>{sale, sale}));
        QV_VERIFY_DIALOGS(dlg);
    }
};

QTEST_MAIN(TestClients)
#include "tst_clients.moc"
