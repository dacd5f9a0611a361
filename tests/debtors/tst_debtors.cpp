// The debtors window and a debtor's debts, driven through their widgets on a temporary shop with
// the real data module; the sale document a debt opens is a recording hook.

#include "app/AppHost.h"
#include "base/Money.h"
#include "sales/TFormDebtorList.h"
#include "sales/TFormDebtors.h"
#include "support/ClientWindows.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cmath>

using namespace sale_shop;
using namespace client_windows;

namespace {

const QString kId = QStringLiteral("_ID");
// The column holding what is still owed on a sale, read here both from the debts grid and directly
// from `_sales`.
const QString kRest = QStringLiteral("_ostatok");
constexpr int Tile = 104; // priced in fractions of a kopeck: ten cost 1079.535, owed 1079.54

// One shop with both windows wired together, built anew inside each test so no sale or balance
// carries over. A test books sales with `sale()`, enters the debts window through `inDebts()`,
// pays with `pay()` inside that callback, then compares what the grids show with what
// `remainder()`, `balance()` and `closed()` read from the database. The two windows share the
// datasets `Q_Debtors` and `Q_Debtors_2` of the same `TSQL`, so moving the current row there is
// the same as moving it in the window.
struct DebtsDesk : WindowHarness<> {
    TFormDebtors window{shop.sql()};
    TFormDebtorList debts{shop.sql()};
    // Ids of the sales whose document was asked for, in order of opening; tests compare the whole
    // list, so a missing or doubled opening shows up.
    QList<int> opened;
    // The testers are created without a parent, so this list owns them and the destructor frees
    // them.
    QList<QAbstractItemModelTester*> testers;

    DebtsDesk() {
        // The third price is the one a debt sale uses here: 10 × 107.9535 = 1079.535, half a
        // kopeck away from a payable amount. Stock starts at 50, which the payment test relies on.
        test_shop::insert(db(), test_shop::Material(Tile)
                                    .in(2)
                                    .art(20)
                                    .name(QStringLiteral("Плитка"))
                                    .unit(1)
                                    .prices(100, 100, 107.9535)
                                    .stock(50)
                                    .active(true));
        test_shop::insert(db(), test_shop::Client(8, QStringLiteral("Петров")));
        // Stands in for the application's wiring: a double click in the debtors window reaches the
        // debts window only through this callback.
        window.setShowDebts([this] { debts.showForCurrentDebtor(); });
        debts.setOpenSaleDocument([this](int sale) { opened << sale; });
        // Both windows name their main grid `cxGrid1`, so the lookup has to be given the window.
        // In QtTest mode a broken model contract, such as wrong row-insert signals during a
        // re-read, fails the running test.
        for (BoundGrid* g :
             {named<BoundGrid>(&window, "cxGrid1"), named<BoundGrid>(&debts, "cxGrid1")})
            testers << new QAbstractItemModelTester(
                g->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~DebtsDesk() {
        // The testers go while the grids' models still exist; the windows are members and are
        // destroyed only after this body ends.
        qDeleteAll(testers);
        window.hide();
    }
    TSQL& sql() { return shop.sql(); }
    // A sale of these lines for a client (Иванов = 7, Петров = 8).
    int sale(const QVector<QPair<int, double>>& lines, PayType pay, int client = 7) {
        const int id = shop.checkout(lines, pay);
        // `checkout` books the sale to client 7, so a sale for anyone else is moved afterwards by
        // changing its owner in the table.
        if (client != 7) {
            shop.db().exec(QStringLiteral("UPDATE _sales SET _ID_USER = :c WHERE _ID = :s"),
                           {{"c", client}, {"s", id}});
            // A direct UPDATE leaves the stored balances as they were. No `id_user` is passed
            // because the move concerns two clients, the old owner and the new one.
            sql().call(QStringLiteral("RefreshBalance"), {});
        }
        return id;
    }
    // Reads the stored value, not the grid's, so a test can tell a wrong payment from a stale
    // display.
    double remainder(int saleId) const {
        return shop
            .scalar(QStringLiteral("SELECT _ostatok FROM _sales WHERE _ID = :s"), {{"s", saleId}})
            .toDouble();
    }
    // Debts are negative: a client owing 120 has a balance of -120.
    double balance(int client) const {
        return shop
            .scalar(QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = :c"), {{"c", client}})
            .toDouble();
    }
    // A sale counts as closed once `_date_close` is filled; the payment tests expect that exactly
    // when the remainder reaches 0.
    bool closed(int saleId) const {
        return !shop.scalar(QStringLiteral("SELECT _date_close FROM _sales WHERE _ID = :s"),
                            {{"s", saleId}})
                    .isNull();
    }
    // The ribbon's "Задолженности", then a double click on the debtor; `whileOpen` runs in the
    // debts window.
    bool inDebts(int client, const std::function<void()>& whileOpen) {
        // Re-runs the debtors query, so a client whose balance has changed since the last call is
        // listed or dropped before the row is looked up.
        window.showList();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        // Returns false for a client who is not in the list, which makes the caller's QVERIFY fail
        // instead of clicking on a wrong row.
        const int row = rowOf(sql().Q_Debtors, kId, client);
        if (row < 0)
            return false;
        // The last argument is the action that opens the window. Checks placed after `inDebts()`
        // therefore see the state once the debts window has closed, including the re-read debtor's
        // row.
        return whileModal(&debts, whileOpen, [&] {
            doubleClickRow(named<BoundGrid>(&window, "cxGrid1"), row, QStringLiteral("_USER"));
        });
    }
    // "Погасить долг" on the debt of this sale.
    void pay(int saleId) {
        const int row = rowOf(sql().Q_Debtors_2, kId, saleId);
        // QVERIFY returns from this helper only: the test is marked failed, but the caller goes on
        // with its next statement. The same holds for checks inside the `whileOpen` lambdas.
        QVERIFY(row >= 0);
        // The button acts on the current row of the dataset, so the sale has to be made current
        // before the click. The answer to the amount prompt must already be queued with
        // `expectInput`.
        sql().Q_Debtors_2->setCurrentRow(row);
        QTest::mouseClick(named<QPushButton>(&debts, "cxButton1"), Qt::LeftButton);
    }
    QString restShown(int saleId) const {
        // The row is looked up on each call, because a payment re-reads the list and an index kept
        // from before could point elsewhere.
        return named<BoundGrid>(&debts, "cxGrid1")
            ->cellText(rowOf(shop.sql().Q_Debtors_2, kId, saleId), kRest);
    }
};

} // namespace

// Each test scripts its dialogs in advance and ends with `QV_VERIFY_DIALOGS`, which ties the
// prompts that appeared to those that were scripted.
class TestDebtors : public QObject {
    Q_OBJECT
private slots:
    // Amounts are typed and shown with a decimal comma, so the locale is set once before any test
    // formats or parses money.
    void initTestCase() { useShopLocale(); }

    // The debtors and their total debt, a negative amount; the total shows 0 once nobody owes
    // anything, instead of keeping the last figure.
    void totalDebt() {
        DebtsDesk c;
        ScriptedDialogs dlg;
        // Balances are written directly and no sale exists, so the list and its total have to come
        // from `_BALANCE`: -1500 + -500 = -2000.
        c.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _BALANCE = -1500 WHERE _ID = 7"));
        c.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _BALANCE = -500 WHERE _ID = 8"));
        c.window.showList();
        QCOMPARE(c.window.windowTitle(), QStringLiteral("Задолженности клиентов"));
        QCOMPARE(unnamedControls(&c.window), QStringList());
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")->model()->rowCount(), 2);
        QCOMPARE(named<QLabel>(&c.window, "cxLabel1")->text(),
                 QStringLiteral("Общая задолженность:  ") + Money::text(-2000));
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")
                     ->cellText(rowOf(c.sql().Q_Debtors, kId, 8), QStringLiteral("_BALANCE")),
                 Money::text(-500));
        // With every balance at 0 the query returns no rows, the case in which a sum over the rows
        // has nothing to add up.
        c.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _BALANCE = 0"));
        c.window.showList();
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")->model()->rowCount(), 0);
        QCOMPARE(named<QLabel>(&c.window, "cxLabel1")->text(),
                 QStringLiteral("Общая задолженность:  ") + Money::text(0));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The debtors open on the largest debt, also when another row was current before.
    void opensOnLargestDebt() {
        DebtsDesk c;
        ScriptedDialogs dlg;
        c.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _BALANCE = -500 WHERE _ID = 7"));
        c.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _BALANCE = -1500 WHERE _ID = 8"));
        // The first pass checks a freshly opened window; the second repeats it after row 1 was
        // left current, so a kept position would be caught.
        for (int pass = 0; pass < 2; ++pass) {
            c.window.showList();
            QVERIFY(QTest::qWaitForWindowExposed(&c.window));
            Dataset* debtors = c.sql().Q_Debtors;
            QCOMPARE(debtors->rowCount(), 2);
            QCOMPARE(debtors->value(0, kId).toInt(), 8);
            QCOMPARE(debtors->value(1, kId).toInt(), 7);
            QCOMPARE(debtors->fieldValue(kId).toInt(), 8);
            // The grid's own cursor is checked besides the dataset's, since the two could differ
            // after a re-read.
            QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")->view()->currentIndex().row(), 0);
            debtors->setCurrentRow(1); // what the assistant left
        }
        QV_VERIFY_DIALOGS(dlg);
    }

    // "Погасить долг" on a sale of 1079.535 (owed and shown as 1 079,54): the amount typed, what
    // the cashier is told, and the debt, balance and stock afterwards.
    void payment_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("refusal"); // error text expected; empty: none
        // The remainder expected afterwards. The closing time, the shown amount and the client's
        // balance are all derived from it, so one figure per row settles them together.
        QTest::addColumn<double>("left");
        // Used for the rows where nothing is paid and the whole debt must remain.
        const double all = 1079.54;
        QTest::newRow("part") << "500" << true << "" << 579.54;
        QTest::newRow("amount shown") << "1079,54" << true << "" << 0.0;
        QTest::newRow("amount shown, grouped") << "1 079,54" << true << "" << 0.0;
        QTest::newRow("decimal point") << "1079.54" << true << "" << 0.0;
        QTest::newRow("one kopeck short") << "1079,53" << true << "" << 0.01;
        // One kopeck above the 1079.54 owed: refused with a message, not cut down to the
        // remainder.
        QTest::newRow("over") << "1079,55" << true << "превышает остаток долга" << all;
        QTest::newRow("negative") << "-10" << true << "не может быть отрицательной" << all;
        QTest::newRow("zero") << "0" << true << "" << all;
        // "nan" can parse as a number, and NaN compares false with everything, so neither a "below
        // zero" nor an "above the remainder" test would stop it. No message is expected and
        // nothing may be paid.
        QTest::newRow("nan") << "nan" << true << "" << all;
        // Unlike 1079,55, this gets no "over the debt" message: it is treated as no amount at all.
        QTest::newRow("inf") << "inf" << true << "" << all;
        QTest::newRow("not a number") << "сто" << true << "" << all;
        QTest::newRow("cancel") << "" << false << "" << all;
    }
    void payment() {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(QString, refusal);
        QFETCH(double, left);
        DebtsDesk c;
        ScriptedDialogs dlg;
        const int sale = c.sale({{Tile, 10}}, PayType::Debt);
        // A second debt of 120 for the same client, to show that a payment touches only the chosen
        // sale.
        const int other = c.sale({{Paint, 1}}, PayType::Installment);
        QCOMPARE(c.remainder(sale), 1079.54);
        QString before, after, balanceShown;
        // Answers have to be queued before the window opens, since the prompt appears while
        // `pay()` is clicking the button.
        dlg.expectInput(answer, ok, QStringLiteral("Сумма погашения"));
        if (!refusal.isEmpty())
            dlg.expectMessage(QMessageBox::Ok, refusal);
        QVERIFY(c.inDebts(7, [&] {
            before = c.restShown(sale);
            c.pay(sale);
            after = c.restShown(sale);
            // The re-read after a payment must keep the paid sale current, or a second click would
            // pay another debt.
            QCOMPARE(c.sql().Q_Debtors_2->fieldValue(kId).toInt(), sale);
        }));
        // The unrounded 1079.535 and the owed 1079.54 must give the same text; the next check pins
        // that text, with its no-break spaces.
        QCOMPARE(before, Money::text(1079.535));
        QCOMPARE(before, QStringLiteral("1\u00A0079,54\u00A0₽"));
        const ScriptedDialogs::Prompt input = dlg.prompts().first();
        QCOMPARE(input.caption, QStringLiteral("Иванов"));
        // Pressing OK without typing therefore submits 0, which the "zero" row shows to pay
        // nothing.
        QCOMPARE(input.defaultText, QStringLiteral("0"));
        if (!refusal.isEmpty())
            QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QVERIFY2(std::fabs(c.remainder(sale) - left) < 1e-9,
                 qPrintable(QString::number(c.remainder(sale), 'g', 17)));
        QCOMPARE(c.closed(sale), left == 0);
        QCOMPARE(after, Money::text(left));
        QCOMPARE(c.remainder(other), 120.0);
        // The balance is minus the sum of both debts: after paying 500 it is -(579.54 + 120) =
        // -699.54.
        QVERIFY(std::fabs(c.balance(7) + left + 120) < 1e-9);
        // The debtor's row was re-read: the grid shows the balance the procedure left.
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")
                     ->cellText(rowOf(c.sql().Q_Debtors, kId, 7), QStringLiteral("_BALANCE")),
                 Money::text(-(left + 120)));
        // Stock fell at checkout, from 50 to 40; paying or refusing to pay must not move it again.
        QCOMPARE(c.shop.stock(Tile), 40.0);
        QCOMPARE(c.shop.stock(Paint), 19.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // Whatever a payment leaves, the amount the grid shows for it pays it off, and the debt
    // paid in full stays listed with its closing time.
    void shownRemainderPaysOff() {
        DebtsDesk c;
        ScriptedDialogs dlg;
        const int sale = c.sale({{Tile, 10}}, PayType::Debt);
        QVERIFY(c.inDebts(7, [&] {
            // Parts finer than a kopeck or with a third decimal, chosen to leave a remainder that
            // rounding could make differ from the amount shown.
            for (const QString& part :
                 {QStringLiteral("0,005"), QStringLiteral("333,333"), QStringLiteral("0,01")}) {
                dlg.expectInput(part);
                c.pay(sale);
            }
            QString shown = c.restShown(sale);
            // Leaves plain digits with a comma, as a cashier would copy them: "1 079,54 ₽" becomes
            // "1079,54".
            shown.remove(QStringLiteral("₽")).remove(QChar(0x00A0));
            dlg.expectInput(shown);
            c.pay(sale);
            QCOMPARE(named<BoundGrid>(&c.debts, "cxGrid1")->model()->rowCount(), 1);
            QVERIFY(!named<BoundGrid>(&c.debts, "cxGrid1")
                         ->cellText(0, QStringLiteral("_date_close"))
                         .isEmpty());
        }));
        QCOMPARE(c.remainder(sale), 0.0);
        QVERIFY(c.closed(sale));
        QCOMPARE(c.balance(7), 0.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // Enter and Space on a debt open its sale, as a double click does.
    void keysOpenDebtSale() {
        DebtsDesk c;
        ScriptedDialogs dlg;
        const int debt = c.sale({{Paint, 1}}, PayType::Debt);
        const int installment = c.sale({{Putty, 1}}, PayType::Installment);
        QVERIFY(c.inDebts(7, [&] {
            BoundGrid* g = named<BoundGrid>(&c.debts, "cxGrid1");
            Dataset* ds = c.sql().Q_Debtors_2;
            g->view()->setFocus();
            // The rows are visited in the reverse of their booking order, so the recorded ids
            // prove that the focused row is opened, not simply the first one.
            g->view()->setCurrentIndex(g->model()->index(rowOf(ds, kId, installment), 0));
            QTest::keyClick(g->view(), Qt::Key_Space);
            g->view()->setCurrentIndex(g->model()->index(rowOf(ds, kId, debt), 0));
            QTest::keyClick(g->view(), Qt::Key_Return);
        }));
        QCOMPARE(c.opened, (QList<int>{installment, debt}));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The debts of one debtor are their sales of types 1 and 3; a double click opens the sale's
    // document; the window's caption names the debtor; closing it re-reads the debtor's row.
    void debtsOfOneClient() {
        DebtsDesk c;
        ScriptedDialogs dlg;
        const int debt = c.sale({{Paint, 1}}, PayType::Debt);
        const int installment = c.sale({{Putty, 1}}, PayType::Installment);
        c.sale({{Primer, 1}}, PayType::Paid);
        c.sale({{Primer, 1}}, PayType::Estimate);
        // Two units at 120 make 240 owed by client 8, which must not appear among the debts of
        // client 7.
        const int others = c.sale({{Paint, 2}}, PayType::Debt, 8);
        QList<int> listed;
        QString caption;
        QVERIFY(c.inDebts(7, [&] {
            caption = c.debts.windowTitle();
            Dataset* ds = c.sql().Q_Debtors_2;
            for (int r = 0; r < ds->rowCount(); ++r)
                listed << ds->value(r, kId).toInt();
            doubleClickRow(named<BoundGrid>(&c.debts, "cxGrid1"), rowOf(ds, kId, installment),
                           QStringLiteral("_NUM"));
            // A return in the document meanwhile lowers the debt.
            c.shop.db().exec(QStringLiteral("UPDATE _sales SET _ostatok = 100 WHERE _ID = :s"),
                             {{"s", installment}});
            // The UPDATE bypasses the procedures, so the stored balance of client 7 has to be
            // recalculated by hand.
            c.sql().call(QStringLiteral("RefreshBalance"), {{"id_user", 7}});
            // Opening the other debt's document must refresh the list: the row changed above is
            // not the one clicked, yet it has to show 100 right after.
            doubleClickRow(named<BoundGrid>(&c.debts, "cxGrid1"), rowOf(ds, kId, debt),
                           QStringLiteral("_NUM"));
            QCOMPARE(c.restShown(installment), Money::text(100));
        }));
        QCOMPARE(caption, QStringLiteral("Долги клиента - Иванов"));
        QCOMPARE(listed, (QList<int>{debt, installment}));
        QCOMPARE(c.opened, (QList<int>{installment, debt}));
        // 120 for the untouched debt plus 100 for the lowered one gives -220; with client 8's 240
        // the total below is -460.
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")
                     ->cellText(rowOf(c.sql().Q_Debtors, kId, 7), QStringLiteral("_BALANCE")),
                 Money::text(-220));
        QCOMPARE(named<QLabel>(&c.window, "cxLabel1")->text(),
                 QStringLiteral("Общая задолженность:  ") + Money::text(-460));

        // Another debtor's debts; a debtor paid up meanwhile stays listed until the list is
        // re-run, with the balance re-read when the debts window closes.
        QVERIFY(c.inDebts(8, [&] {
            QCOMPARE(c.sql().Q_Debtors_2->rowCount(), 1);
            dlg.expectInput(QStringLiteral("240"));
            c.pay(others);
            // The debt just paid in full keeps its row, so the list does not shrink under the
            // cashier.
            QCOMPARE(c.sql().Q_Debtors_2->rowCount(), 1);
        }));
        QCOMPARE(named<BoundGrid>(&c.window, "cxGrid1")
                     ->cellText(rowOf(c.sql().Q_Debtors, kId, 8), QStringLiteral("_BALANCE")),
                 Money::text(0));
        QV_VERIFY_DIALOGS(dlg);
    }

    // Under the debts, the payments of the focused debt, the latest first: a payment made in the
    // window shows at once; moving to another debt shows that debt's payments.
    void paymentsOfTheFocusedDebt() {
        DebtsDesk c;
        ScriptedDialogs dlg;
        const int first = c.sale({{Paint, 5}}, PayType::Debt);
        const int second = c.sale({{Putty, 1}}, PayType::Installment);
        // Recorded through the procedure before any window opens, so the second debt has a payment
        // of its own to tell it from the first.
        c.sql().call(QStringLiteral("PayToDebtOff"),
                     {{"id_user", 7}, {"id_sale", second}, {"sum", 50.0}});
        BoundGrid* payments = named<BoundGrid>(&c.debts, "cxGrid2");
        QCOMPARE(payments->accessibleName(), QStringLiteral("Оплаты по накладной"));
        QStringList shown, afterMove, headers;
        // Collects kind and amount in the order shown, so comparing the lists checks the sorting
        // as well.
        auto rows = [&] {
            QStringList out;
            for (int r = 0; r < payments->model()->rowCount(); ++r)
                out << payments->cellText(r, QStringLiteral("_KIND_TEXT")) + QLatin1Char(' ') +
                           payments->cellText(r, QStringLiteral("_SUMMA"));
            return out;
        };
        dlg.expectInput(QStringLiteral("100")).expectInput(QStringLiteral("200"));
        QVERIFY(c.inDebts(7, [&] {
            c.pay(first);
            c.pay(first);
            shown = rows();
            // Only the dataset's row moves, with no click; the payments grid has to follow the
            // current debt by itself.
            c.sql().Q_Debtors_2->setCurrentRow(rowOf(c.sql().Q_Debtors_2, kId, second));
            afterMove = rows();
            // A hidden column adds nothing to `headers`, so the comparison below checks visibility
            // along with captions.
            for (const char* field : {"_DATE_TIME", "_KIND_TEXT", "_SUMMA"})
                if (payments->isColumnVisible(QLatin1String(field)))
                    headers << payments->columnCaption(QLatin1String(field));
        }));
        QCOMPARE(shown, (QStringList{QStringLiteral("Оплата долга ") + Money::text(200),
                                     QStringLiteral("Оплата долга ") + Money::text(100)}));
        QCOMPARE(afterMove, QStringList{QStringLiteral("Оплата долга ") + Money::text(50)});
        QCOMPARE(headers, (QStringList{QStringLiteral("Дата оплаты"), QStringLiteral("Вид"),
                                       QStringLiteral("Сумма оплаты")}));
        // Five units at 120 make 600, less 100 and 200.
        QCOMPARE(c.remainder(first), 300.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    // A debtor without debt-bearing sales: the debts list is empty and "Погасить долг" asks
    // nothing.
    void noDebts() {
        DebtsDesk c;
        ScriptedDialogs dlg;
        c.sale({{Paint, 1}}, PayType::Paid, 8);
        // Has to follow the sale, because `sale()` recalculates balances for client 8 and would
        // overwrite the -10. The balance puts the client in the list although no sale bears a
        // debt.
        c.shop.db().exec(QStringLiteral("UPDATE _CLIENTS SET _BALANCE = -10 WHERE _ID = 8"));
        QVERIFY(c.inDebts(8, [&] {
            QCOMPARE(named<BoundGrid>(&c.debts, "cxGrid1")->model()->rowCount(), 0);
            QTest::mouseClick(named<QPushButton>(&c.debts, "cxButton1"), Qt::LeftButton);
            // Called directly because an empty grid has no row to double click; with no current
            // debt it must open nothing.
            c.debts.cxGrid1DblClick();
        }));
        QCOMPARE(dlg.promptCount(), 0);
        QVERIFY(c.opened.isEmpty());
        QV_VERIFY_DIALOGS(dlg);
    }
};

// Supplies `main()` with the application object that widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestDebtors)
#include "tst_debtors.moc"
