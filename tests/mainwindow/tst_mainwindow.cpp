// The main window driven headless: the ribbon, the settings group behind its password, the
// options stored in the settings row, and orders written to and read from files.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "app/MainRibbon.h"
#include "app/MainSettings.h"
#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"
#include "data/LocalInstance.h"
#include "data/PasswordHash.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "sales/TFormAddClient.h"
#include "sales/TFormSaveOrder.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Widgets.h"
#include "widgets/BoundGrid.h"
#include "widgets/OrderTabs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Field names of the two wholesale price columns in the materials grid. Which of them is shown,
// and whether V is captioned "Опт" or "Опт (В)", depends on warehouse mode and the wholesale
// option, so the wholesale tests always check the pair together.
const QString PriceH = QStringLiteral("_PRICE_OPT_H");
const QString PriceV = QStringLiteral("_PRICE_OPT_V");

// A small shop: two categories, materials whose ids differ from their articles.
test_shop::ShopRows catalogRows() {
    using namespace test_shop;
    // Ids and articles are kept apart on purpose: material 101 has article 5, 102 has article 12
    // and 103 has article 7. A file line "5;=;2" must therefore end up as material 101, and code
    // that mixed up the two numbers would fail the order file tests.
    ShopRows rows;
    rows.category(Category(2, QStringLiteral("Краски")))
        .category(Category(3, QStringLiteral("Смеси")))
        .material(catalogMaterial(101, 2, 5, "Краска белая", 1, 100, 110, 120, 20))
        .material(catalogMaterial(102, 3, 12, "Шпаклевка", 9, 300, 310, 350, 5))
        .material(catalogMaterial(103, 3, 7, "Грунт", 7, 50, 55, 60, 0));
    return rows;
}

// Temporary orders made on these days, oldest first.
test_shop::ShopRows ordersOf(const QStringList& days) {
    test_shop::ShopRows rows;
    // No id is set on these rows, so the database numbers them in insertion order. With two days
    // the tests expect orders 1 and 2, which is why the list has to run oldest first for order 2
    // to be the newest.
    for (const QString& day : days)
        rows.add(test_shop::Row(QStringLiteral("_ORDER_NUMS"))
                     .set(QStringLiteral("_DATE"), day + QStringLiteral(" 10:00:00")));
    return rows;
}

// The shop's own rows and then the test's statements (settings changed, as a test sets them).
test_shop::ShopRows withStatements(test_shop::ShopRows rows, const QStringList& statements) {
    // Statements go in after the rows, so an UPDATE of the settings finds its row already there.
    // The rows are taken by value, which leaves the caller's set unchanged.
    for (const QString& statement : statements)
        rows.statement(statement);
    return rows;
}

// The main window of the running Shop.
TFormMain* FormMain = nullptr;

// The program as start-up leaves it: data module connected to a temporary shop, main window
// shown (its show handler has run).
struct Shop {
    // Declared first, so it is built before the other members and destroyed after them. The
    // destructor body deletes the main window while the data module it was built on still exists;
    // moving this member down would change that order.
    ShopFixture fixture;
    // The program's set of window pointers. AppHost is given the address of this member, so it
    // must be told to forget it before the Shop goes away.
    Composition::Windows windows;
    // Holds the answers a test has queued and the prompts that were really shown. Being a member,
    // it already exists when the constructor body shows the window.
    ScriptedDialogs dlg;
    // Counts the write signals sent between connecting the database and the end of the show
    // handler. startApplies expects 0, meaning that applying the options must not store them
    // again.
    int writesDuringStart = 0;

    // For tests that need only changed settings: it passes an empty set of extra rows to the
    // constructor below, so the catalog is still loaded.
    explicit Shop(const QStringList& setup = {}, bool toolsFolder = false)
        : Shop(test_shop::ShopRows(), setup, toolsFolder) {}
    // The catalog, the test's rows, then its statements.
    explicit Shop(const test_shop::ShopRows& rows, const QStringList& setup = {},
                  bool toolsFolder = false)
        : fixture(withStatements(catalogRows().append(rows), setup), &AppHost::instance()) {
        // The folder has to exist before the window is created and shown, because start-up reacts
        // to it: wholesaleColumns expects warehouse mode to be switched off when Tools is present.
        if (toolsFolder)
            QDir().mkpath(fixture.shop().appDir() + QStringLiteral("Tools"));
        // The database is connected before the write counter is attached, so anything written
        // while connecting is not counted as a write by the window.
        fixture.connect();
        // The lambda holds this Shop's address and has no receiver object that would end the
        // connection with it, so the constructor disconnects it again once the window is shown.
        QObject::connect(sql().SQL_Connection, &DbConnection::dataWritten,
                         [this] { ++writesDuringStart; });
        // The global and the window set name the same object. The Shop owns it and deletes it
        // through the global, so only one Shop can be alive at a time.
        FormMain = windows.FormMain = new TFormMain(sql());
        AppHost::instance().setWindows(&windows);
        Composition::connectAdministration(*FormMain, windows);
        // The offscreen screen is 800 px wide: a desk-sized window leaves the panels their widths.
        FormMain->setWindowState(Qt::WindowNoState);
        // The size is set after the window state is cleared, since a maximised window would take
        // the screen's size instead. Tests compare panel widths such as 254 and 420 exactly, so a
        // narrower window could squeeze the panels and break them.
        FormMain->resize(1600, 900);
        // Runs the show handler, so the rows, settings, Tools folder and window registration must
        // be in place by now. Changes made later go through setSetting or the ribbon.
        FormMain->show();
        // Ends the counting, so writes made by the test itself are not taken for start-up writes.
        // Null receiver and slot remove every listener of this signal on the connection, not just
        // the counter above.
        QObject::disconnect(sql().SQL_Connection, &DbConnection::dataWritten, nullptr, nullptr);
    }
    ~Shop() {
        // Unregistered before the delete, so nothing can reach a destroyed window through AppHost.
        // The global is reset last, which keeps null checks such as the one in
        // databaseButtonOpensAdministration valid between tests.
        AppHost::instance().setWindows(nullptr);
        delete FormMain;
        FormMain = nullptr;
    }

    TSQL& sql() { return fixture.sql(); }
    MainRibbon* ribbon() const { return FormMain->Ribbon1; }
    BoundGrid* grid() const { return FormMain->Catalog()->materialsGrid(); }
    // Reads the table itself and not the loaded Q_settings, so a test sees what was really stored.
    // There is no WHERE because _settings is used as a single row. The column name is joined into
    // the SQL and must be a plain identifier.
    QVariant setting(const QString& column) {
        return sql().SQL_Connection->scalar(QStringLiteral("SELECT ") + column +
                                            QStringLiteral(" FROM _settings"));
    }
    // Changes a setting behind the program's back in a running Shop. The value is bound as a
    // parameter, and the refresh is needed because Q_settings was loaded at start-up and would
    // still hold the old value.
    void setSetting(const QString& column, const QVariant& v) {
        sql().SQL_Connection->exec(QStringLiteral("UPDATE _settings SET ") + column +
                                       QStringLiteral(" = :v"),
                                   {{QStringLiteral("v"), v}});
        sql().Q_settings->refresh();
    }
    // Puts a test's file into the temporary shop's own folder. The name is appended without a
    // separator, so this relies on appDir() ending in one.
    QString file(const QString& name) { return fixture.shop().appDir() + name; }

    // Lines of a temporary order: (material id, quantity), in the order they were added.
    QList<QPair<int, double>> linesOf(int tempId) {
        // Sorting by _ID gives a fixed order, so tests can compare whole lists and also notice
        // lines added in the wrong sequence. An order without lines gives an empty list.
        QSqlQuery q = sql().SQL_Connection->exec(
            QStringLiteral(
                "SELECT _ID_PRODUCT, _COUNT FROM _ORDER WHERE _TEMP_ID = :t ORDER BY _ID"),
            {{QStringLiteral("t"), tempId}});
        QList<QPair<int, double>> out;
        // A freshly executed query stands before its first row, so the first next() moves onto row
        // one and none is skipped.
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toDouble()});
        return out;
    }

    // Inserts the line straight into the table, without the program's own way of adding goods, and
    // then reopens Q_Order_Materials so that the window sees it. The name "x" and the price 10 do
    // not matter to the order files, which hold only article and quantity.
    void addLine(int tempId, int material, double count) {
        test_shop::insert(*sql().SQL_Connection,
                          test_shop::OrderLine(tempId, material, QStringLiteral("x"), count, 10));
        sql().QueryCloseOpen(sql().Q_Order_Materials);
    }
};

// Builds the statement that sets warehouse mode and the wholesale option together. For example "0"
// and "1" give "_Sklad = 0, _Price_Opt = 1", the case where wholesale prices are shown without
// warehouse mode.
QString settingsColumnsFor(const char* sklad, const char* opt) {
    return QStringLiteral("UPDATE _settings SET _Sklad = %1, _Price_Opt = %2").arg(sklad, opt);
}

} // namespace

// Checks PasswordHash by itself, without a window or a database: the form of a stored value, which
// answers open it, passwords kept as clear text, and digests that are damaged. TestMainWindow then
// checks the same rules through the ribbon.
class TestPasswordHash : public QObject {
    Q_OBJECT
private slots:
    void storedValueIsNotClearText() {
        const QString stored = PasswordHash::forStorage(QStringLiteral("тайна123"));
        QVERIFY(stored.startsWith(QStringLiteral("sha256$")));
        QVERIFY(!stored.contains(QStringLiteral("тайна")));
        QVERIFY(stored.size() <= 100); // _settings._Password is VARCHAR(100)
        // A fresh salt every time: the same password never gives the same stored value.
        QVERIFY(stored != PasswordHash::forStorage(QStringLiteral("тайна123")));
        // The settings code can only tell a digest from an old clear-text password if its own
        // output is recognised here; legacyPasswordIsHashedOnUse depends on the same check.
        QVERIFY(PasswordHash::isHashed(stored));
    }

    void matches_data() {
        QTest::addColumn<QString>("typed");  // what was typed when the password was set
        QTest::addColumn<QString>("answer"); // what is typed to open the settings
        QTest::addColumn<bool>("opens");
        QTest::newRow("same") << "parol"
                              << "parol" << true;
        QTest::newRow("wrong") << "parol"
                               << "parox" << false;
        QTest::newRow("case matters") << "Parol"
                                      << "parol" << false;
        QTest::newRow("prefix is not enough") << "parol"
                                              << "paro" << false;
        QTest::newRow("empty answer for a password") << "parol"
                                                     << "" << false;
        // Only the first eight characters of a new password count, while the answer is compared at
        // its full length. "abcdefghi" therefore opens with "abcdefgh", and the nine characters
        // that were typed do not open it. showSettings repeats this pair through the dialogs.
        QTest::newRow("nine typed, first eight open") << "abcdefghi"
                                                      << "abcdefgh" << true;
        QTest::newRow("nine typed, nine do not open") << "abcdefghi"
                                                      << "abcdefghi" << false;
        QTest::newRow("cyrillic") << "пароль"
                                  << "пароль" << true;
        // No password is stored as an empty string, and only an empty answer matches it. Any text,
        // such as "x" in the next row, is a wrong answer.
        QTest::newRow("no password, empty answer") << ""
                                                   << "" << true;
        QTest::newRow("no password, any answer") << ""
                                                 << "x" << false;
    }
    void matches() {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(bool, opens);
        const QString stored = PasswordHash::forStorage(typed);
        // One comparison covers both kinds of row: an empty password must stay empty in storage
        // instead of becoming a digest, and a real one must never be stored as empty, which would
        // mean that no password is set.
        QCOMPARE(stored.isEmpty(), typed.isEmpty());
        QCOMPARE(PasswordHash::matches(stored, answer), opens);
    }

    void legacyClearText() {
        // A stored value that is not a digest is compared as plain text, and letter case counts:
        // "olD" does not open "old".
        QVERIFY(PasswordHash::matches(QStringLiteral("old"), QStringLiteral("old")));
        QVERIFY(!PasswordHash::matches(QStringLiteral("old"), QStringLiteral("olD")));
        QVERIFY(!PasswordHash::isHashed(QStringLiteral("old")));
    }

    void damagedDigestNeverOpens() {
        // Both values begin like a digest but have no usable parts after the prefix. They must
        // count as a wrong answer, neither opening the settings nor being treated as if no
        // password were set.
        QVERIFY(!PasswordHash::matches(QStringLiteral("sha256$zz$zz"), QStringLiteral("a")));
        QVERIFY(!PasswordHash::matches(QStringLiteral("sha256$$"), QStringLiteral("a")));
    }
};

// Drives the real main window through its ribbon. Each test builds its own Shop, so database,
// files and dialogs are not shared between tests. The usual order is to queue the expected
// dialogs, click, check the database and the widgets, and finish with QV_VERIFY_DIALOGS. Queuing
// has to come first, because a click runs its dialogs before it returns.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other tests, so the locale is already set when the first
    // Shop is built.
    void initTestCase() { useShopLocale(); }

    void ribbonLayout() {
        Shop s;
        MainRibbon* r = s.ribbon();
        QTabWidget* tabs = named<QTabWidget>(r, "ribbonTabs");
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Товар"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Клиенты"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Импорт и экспорт"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("Настройки"));
        QCOMPARE(r->currentTab(), r->tabGoods);

        // Captions are compared exactly, including the line break in the shop name button. A
        // renamed button has to be changed here as well.
        const QList<QPair<QToolButton*, QString>> buttons = {
            {r->btnMaterialsEditor, "Редактор материалов"},
            {r->btnSales, "Продажи"},
            {r->btnDayTotals, "Итоги дня"},
            {r->btnArrivals, "Приходы"},
            {r->dxBarLargeButton19, "Открыть заказ"},
            {r->dxBarLargeButton20, "Сохранить в файл"},
            {r->btnSaveExcel, "Сохранить в Excel"},
            {r->btnCalculator, "Калькулятор"},
            {r->btnClients, "Просмотр"},
            {r->btnDebtors, "Задолженности"},
            {r->btnLoadWorkbook, "Загрузить"},
            {r->btnPriceList, "Прайс лист"},
            {r->btnStockList, "Остатки"},
            {r->btnExportData, "Экспорт данных"},
            {r->btnImportData, "Импорт данных"},
            {r->dxBarButton3, "Изменить пароль"},
            {r->dxBarButton4, "Изменить название\nмагазина"},
            {r->dxBarButton5, "Настройка принтеров"},
            {r->dxBarLargeButton25, "Работа с БД"},
            {r->dxBarLargeButton26, "Сервер API"},
            {r->_ShowSet, "Показать настройки"}};
        for (const auto& b : buttons)
            QCOMPARE(b.first->text(), b.second);
        // These six buttons and the fifteen below make up the 21 of the table above. A new button
        // needs a row there and a place in one of the two lists, or its state goes unchecked.
        for (QToolButton* b : {r->dxBarLargeButton19, r->dxBarLargeButton20, r->dxBarButton3,
                               r->dxBarButton4, r->dxBarLargeButton25, r->_ShowSet})
            QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        for (QToolButton* b :
             {r->btnMaterialsEditor, r->btnSales, r->btnDayTotals, r->btnArrivals, r->btnSaveExcel,
              r->btnCalculator, r->btnClients, r->btnDebtors, r->btnLoadWorkbook, r->btnPriceList,
              r->btnStockList, r->btnExportData, r->btnImportData, r->dxBarButton5,
              r->dxBarLargeButton26})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));

        const QList<QPair<QCheckBox*, QString>> options = {
            {r->cxBarEditItem1, "Фото"},         {r->cxBarEditItem2, "Оптовые цены"},
            {r->cxBarEditItem3, "Розница цены"}, {r->cxBarEditItem4, "Описание"},
            {r->cxBarEditItem11, "Приходы"},     {r->cxBarEditItem5, "Остаток"},
            {r->cxBarEditItem9, "Excel ОПТ"},    {r->cxBarEditItem10, "Загрузил/Принял"},
            {r->cxBarEditItem8, "Склады"},       {r->cxBarEditItem12, "QR код на чеке"}};
        for (const auto& o : options)
            QCOMPARE(o.first->text(), o.second);
        // isHidden() is used because the goods tab is in front. isVisible() would be false for
        // anything on a tab at the back, so it could not show whether the group itself was hidden.
        QVERIFY(r->settingsGroup->isHidden());
        QVERIFY(r->cxBarEditItem8->isHidden());

        // Layout below the ribbon: left panel 254 px, the middle panel from _PanelSize.
        QCOMPARE(FormMain->Catalog()->leftPanel()->width(), 254);
        // Compared with the stored setting and not with a number, so a different default width in
        // the test shop does not break this test. The left panel is fixed and has its width
        // written out.
        QCOMPARE(FormMain->Catalog()->middlePanel()->width(), s.setting("_PanelSize").toInt());
        QCOMPARE(FormMain->windowTitle(),
                 QStringLiteral("Магазин. Версия 1.57. Есть вопросы? Пишите на ") +
                     QString::fromUtf8(QV_SUPPORT_EMAIL) + QStringLiteral("."));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // The counter's main keys read in the window's status line without hovering, taken from
    // the keys the window really has.
    void keysInStatusLine() {
        Shop s;
        const QString line = named<QLabel>(FormMain, "keyHints")->text();
        for (const char* part : {"F1 — Клавиши этого окна", "F4 — Изменить количество",
                                 "F8 — Удалить строку", "F10 — Буквы ленты"})
            QVERIFY2(line.contains(QString::fromUtf8(part)), qPrintable(line));
        // The Ctrl+S text is built by Qt in its native form because the spelling of modifier keys
        // depends on the platform. Plain function keys read the same, so they are written out
        // above.
        QVERIFY2(
            line.contains(QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText) +
                          QStringLiteral(" — Сохранить")),
            qPrintable(line));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // The middle panel starts at _PanelSize; start-up's layout stores nothing, a drag of the
    // splitter afterwards stores the new width.
    void panelWidth() {
        Shop s({QStringLiteral("UPDATE _settings SET _PanelSize = 420")});
        QCOMPARE(FormMain->Catalog()->middlePanel()->width(), 420);
        // Lets pending layout and resize events run first. If start-up's layout stored a width
        // late, it would do so here and the next check would catch it.
        QApplication::processEvents();
        QCOMPARE(s.setting("_PanelSize").toInt(), 420);
        QSplitter* splitter = named<QSplitter>(FormMain, "cxSplitter1");
        // The sum of the first two panes is kept, so the splitter has no difference to share out
        // and the first pane, the middle panel, gets exactly 380.
        const int total = splitter->sizes().at(0) + splitter->sizes().at(1);
        splitter->setSizes({380, total - 380});
        QCOMPARE(FormMain->Catalog()->middlePanel()->width(), 380);
        // No events are processed between the move and this check, so the new width has to be
        // stored as part of the move itself.
        QCOMPARE(s.setting("_PanelSize").toInt(), 380);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // The show handler applies every option without storing one; an existing order becomes
    // current, one tab per order, and the stored default category is selected.
    void startApplies_data() {
        // Column one is the category stored in _defparent, column two the catalog row expected to
        // be selected. Category 3 comes from catalogRows(); 77 does not exist, so the selection
        // stays on the row with id 1.
        QTest::addColumn<int>("defparent");
        QTest::addColumn<int>("selected");
        QTest::newRow("stored category") << 3 << 3;
        QTest::newRow("no such category: first row stays") << 77 << 1;
    }
    void startApplies() {
        QFETCH(int, defparent);
        QFETCH(int, selected);
        // Warehouse mode is turned on here so that its check box is ticked like the others; the
        // loop further down expects every box on the ribbon to be checked.
        Shop s(ordersOf({QStringLiteral("2026-01-10"), QStringLiteral("2026-01-11")}),
               {QStringLiteral("UPDATE _settings SET _Sklad = 1, _defparent = %1").arg(defparent)});
        // Setting a check box from code can fire the same signal as a click. Zero writes shows
        // that the show handler filled in the boxes without storing their values back.
        QCOMPARE(s.writesDuringStart, 0);
        QCOMPARE(s.sql().CurrentTempId, 2); // the newest order
        QCOMPARE(FormMain->Orders()->tabCount(), 2);
        // Tabs run from newest to oldest, so the first one belongs to order 2 although it was
        // inserted last.
        QCOMPARE(FormMain->Orders()->tabCaption(0), QStringLiteral("Заказ 2"));
        QCOMPARE(s.sql().Q_Catalog->fieldValue(QStringLiteral("_ID")).toInt(), selected);
        for (QCheckBox* box : s.ribbon()->findChildren<QCheckBox*>())
            QVERIFY2(box->isChecked(), qPrintable(box->text()));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // "Работа с БД" opens the administration window modally.
    void databaseButtonOpensAdministration() {
        Shop s;
        // Lives on the stack and is lent to the window set only for the click. Declared after the
        // Shop, it is destroyed first, while the data module it uses still exists.
        TFormDBUtils dbUtils(s.sql());
        dbUtils.setMainWindowShown([] { return FormMain && FormMain->isVisible(); });
        s.windows.FormDBUtils = &dbUtils;
        bool wasModal = false;
        // click() does not return until the modal window closes, so the test cannot close it from
        // the next line. The timer fires inside the window's own event loop instead and must be
        // started before the click.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // Ticks that arrive before the window is on screen are ignored; the next one comes 10
            // ms later.
            if (!dbUtils.isVisible())
                return;
            // Noted before reject(), because a window that has closed is no longer the active
            // modal one.
            wasModal = QApplication::activeModalWidget() == &dbUtils;
            dbUtils.reject();
        });
        closer.start();
        s.ribbon()->dxBarLargeButton25->click();
        // Cleared before the check below, since a failing QVERIFY leaves the function at once and
        // the window set would keep a pointer to a destroyed object.
        s.windows.FormDBUtils = nullptr;
        QVERIFY(wasModal);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void showSettings_data() {
        QTest::addColumn<QString>("stored"); // typed on "Изменить пароль"; empty = none
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no password, empty answer") << ""
                                                   << "" << false << true;
        // A cancelled box counts as an empty answer. Without a password that is the right answer,
        // so the settings open all the same.
        QTest::newRow("no password, cancelled") << ""
                                                << "" << true << true;
        QTest::newRow("no password, some answer") << ""
                                                  << "abc" << false << false;
        QTest::newRow("right") << "kassa1"
                               << "kassa1" << false << true;
        QTest::newRow("wrong") << "kassa1"
                               << "kassa2" << false << false;
        // The same rule with a password set: cancelling is a wrong answer, so the error message
        // appears instead of the box just closing.
        QTest::newRow("cancelled with a password") << "kassa1"
                                                   << "" << true << false;
        QTest::newRow("nine typed, first eight") << "123456789"
                                                 << "12345678" << false << true;
        QTest::newRow("nine typed, all nine") << "123456789"
                                              << "123456789" << false << false;
    }
    void showSettings() {
        QFETCH(QString, stored);
        QFETCH(QString, answer);
        QFETCH(bool, cancel);
        QFETCH(bool, opens);
        Shop s;
        MainRibbon* r = s.ribbon();
        // The password is set through the ribbon button and not written into the table, so
        // shortening and hashing happen as they do for a user. Rows with an empty password skip
        // this and keep the shop's initial state.
        if (!stored.isEmpty()) {
            s.dlg.expectInput(stored, true, QStringLiteral("Пароль:"));
            s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Пароль успешно изменен!"));
            r->dxBarButton3->click();
            QCOMPARE(s.dlg.prompts().at(0).caption, QStringLiteral("Изменить пароль для настроек"));
            QCOMPARE(s.dlg.lastPrompt().caption, QStringLiteral("Информация"));
            const QString inDb = s.setting("_Password").toString();
            QVERIFY(!inDb.isEmpty());
            // Checks the first four characters only, so a stored value that shows just a part of
            // the password fails as well.
            QVERIFY2(!inDb.contains(stored.left(4)), qPrintable(inDb));
            // Forgets the prompts of the password change. The checks below take prompt 0 to be the
            // box opened by the settings button.
            s.dlg.clear();
        }

        s.dlg.expectInput(answer, !cancel, QStringLiteral("Пароль:"));
        // The error message is queued only for a refused answer, so a wrong message on success, or
        // a missing one on refusal, does not fit the script.
        if (!opens)
            s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Пароль не верный!"));
        r->_ShowSet->click();
        QCOMPARE(s.dlg.prompts().at(0).caption, QStringLiteral("Пароль для показа настроек"));
        // The box must come up empty; a default text here could give away the stored password or
        // an earlier answer.
        QCOMPARE(s.dlg.prompts().at(0).defaultText, QString());
        QCOMPARE(!r->settingsGroup->isHidden(), opens);
        QCOMPARE(r->_ShowSet->text(),
                 opens ? QStringLiteral("Скрыть настройки") : QStringLiteral("Показать настройки"));
        if (!opens) {
            QCOMPARE(s.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
            QCOMPARE(s.dlg.lastPrompt().icon, Dialogs::Icon::Error);
        } else {
            // Hiding asks nothing.
            r->_ShowSet->click();
            QVERIFY(r->settingsGroup->isHidden());
            QCOMPARE(r->_ShowSet->text(), QStringLiteral("Показать настройки"));
        }
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // Cancelling the change-password box leaves no password and still reports success.
    void changePasswordCancelled() {
        Shop s;
        s.setSetting(QStringLiteral("_Password"), PasswordHash::forStorage(QStringLiteral("old")));
        s.dlg.expectInput(QString(), false);
        s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Пароль успешно изменен!"));
        s.ribbon()->dxBarButton3->click();
        QCOMPARE(s.setting("_Password").toString(), QString());
        // Proves that the password is really gone: an empty answer, accepted this time, opens the
        // settings.
        s.dlg.expectInput(QString(), true);
        s.ribbon()->_ShowSet->click();
        QVERIFY(!s.ribbon()->settingsGroup->isHidden());
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // A clear-text password left by an older copy still opens, and is then stored as a digest.
    void legacyPasswordIsHashedOnUse() {
        Shop s;
        // Five characters, so the limit of eight does not matter when the value is turned into a
        // digest, and the same answer must still match afterwards.
        s.setSetting(QStringLiteral("_Password"), QStringLiteral("old12"));
        s.dlg.expectInput(QStringLiteral("old12"));
        s.ribbon()->_ShowSet->click();
        QVERIFY(!s.ribbon()->settingsGroup->isHidden());
        const QString inDb = s.setting("_Password").toString();
        QVERIFY(PasswordHash::isHashed(inDb));
        QVERIFY(PasswordHash::matches(inDb, QStringLiteral("old12")));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void changeShopName() {
        Shop s;
        s.dlg.expectInput(QStringLiteral("Стройдвор"), true, QStringLiteral("Новое имя:"));
        s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Магазин успешно изменен!"));
        s.ribbon()->dxBarButton4->click();
        QCOMPARE(s.dlg.prompts().at(0).caption, QStringLiteral("Изменить магазин"));
        QCOMPARE(s.setting("_NAME").toString(), QStringLiteral("Стройдвор"));
        QVERIFY(FormMain->windowTitle().startsWith(
            QStringLiteral("Стройдвор. Версия 1.57. Есть вопросы? Пишите на ")));

        // A cancelled box keeps the name.
        s.dlg.expectInput(QString(), false);
        s.ribbon()->dxBarButton4->click();
        QCOMPARE(s.setting("_NAME").toString(), QStringLiteral("Стройдвор"));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // The check boxes mirror the row after start-up and store each change at once, but not
    // while no current order is chosen.
    void optionsStored_data() {
        // "item" is the check box's object name, used to find it on the ribbon, and "column" the
        // settings column it must write. The row name is the caption that the user sees.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("column");
        QTest::newRow("Фото") << "cxBarEditItem1"
                              << "_Pictures";
        QTest::newRow("Оптовые цены") << "cxBarEditItem2"
                                      << "_Price_Opt";
        QTest::newRow("Розница цены") << "cxBarEditItem3"
                                      << "_Price_ROZN";
        QTest::newRow("Описание") << "cxBarEditItem4"
                                  << "_Description";
        QTest::newRow("Приходы") << "cxBarEditItem11"
                                 << "_arrival";
        QTest::newRow("Остаток") << "cxBarEditItem5"
                                 << "_Balance";
        QTest::newRow("Excel ОПТ") << "cxBarEditItem9"
                                   << "_ExcelOpt";
        QTest::newRow("Загрузил/Принял") << "cxBarEditItem10"
                                         << "_LoadReceive";
        QTest::newRow("Склады") << "cxBarEditItem8"
                                << "_Sklad";
        QTest::newRow("QR код на чеке") << "cxBarEditItem12"
                                        << "_qr";
    }
    void optionsStored() {
        QFETCH(QString, item);
        QFETCH(QString, column);
        Shop s({QStringLiteral("UPDATE _settings SET _Sklad = 1")});
        auto* box = s.ribbon()->findChild<QCheckBox*>(item);
        // findChild gives null if the object was renamed; the check stops the test before the
        // pointer is used.
        QVERIFY(box);
        QVERIFY(box->isChecked()); // every option is on in this shop
        QVERIFY(s.sql().CurrentTempId != 0);

        box->click();
        QCOMPARE(s.setting(column).toBool(), false);

        // The real order id is kept so that it can be put back right after the click, before the
        // checks.
        const int current = s.sql().CurrentTempId;
        // Zero means that no order is current. The click still ticks the box, but the row must
        // keep the false stored by the first click, so for this case box and database are expected
        // to differ.
        s.sql().CurrentTempId = 0;
        box->click();
        s.sql().CurrentTempId = current;
        QVERIFY(box->isChecked());
        QCOMPARE(s.setting(column).toBool(), false);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void optionsShowAndHide() {
        // Description starts on and the other four start off, so one click on each covers
        // switching off as well as switching on.
        Shop s({QStringLiteral(
            "UPDATE _settings SET _Pictures = 0, _Description = 1, _arrival = 0, _Balance = 0,"
            " _Price_ROZN = 0")});
        CatalogBrowser* c = FormMain->Catalog();
        MainRibbon* r = s.ribbon();
        QVERIFY(c->Image1()->isHidden());
        QVERIFY(!r->cxBarEditItem1->isChecked());
        QVERIFY(!named<QPlainTextEdit>(c->middlePanel(), "cxDBMemo1")->isHidden());
        QVERIFY(named<BoundGrid>(c->middlePanel(), "cxGrid2")->isHidden());
        QVERIFY(!s.grid()->isColumnVisible(QStringLiteral("_COUNT")));
        QVERIFY(!s.grid()->isColumnVisible(QStringLiteral("_PRICE_ROZN")));

        // Each box controls one part of the window: 1 the photo, 4 the description memo, 11 the
        // arrivals grid, 5 the stock column _COUNT and 3 the retail column _PRICE_ROZN.
        r->cxBarEditItem1->click();
        r->cxBarEditItem4->click();
        r->cxBarEditItem11->click();
        r->cxBarEditItem5->click();
        r->cxBarEditItem3->click();
        QVERIFY(!c->Image1()->isHidden());
        QVERIFY(named<QPlainTextEdit>(c->middlePanel(), "cxDBMemo1")->isHidden());
        QVERIFY(!named<BoundGrid>(c->middlePanel(), "cxGrid2")->isHidden());
        QVERIFY(s.grid()->isColumnVisible(QStringLiteral("_COUNT")));
        QVERIFY(s.grid()->isColumnVisible(QStringLiteral("_PRICE_ROZN")));
        QCOMPARE(s.setting("_Description").toBool(), false);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void wholesaleColumns_data() {
        QTest::addColumn<QString>("sklad");
        QTest::addColumn<QString>("opt");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<bool>("hVisible");
        QTest::addColumn<bool>("vVisible");
        QTest::addColumn<QString>("vCaption");
        // Without warehouse mode a single wholesale price is shown. Start-up uses column V for it
        // and captions it plainly "Опт".
        QTest::newRow("no warehouse: V as Опт") << "0"
                                                << "1" << false << false << true << "Опт";
        // With warehouse mode both columns are shown, so V needs the longer caption "Опт (В)" to
        // be told apart from H.
        QTest::newRow("warehouse: both") << "1"
                                         << "1" << false << true << true << "Опт (В)";
        QTest::newRow("wholesale off") << "0"
                                       << "0" << false << false << false << "Опт";
        // Switching wholesale off hides both columns, but the caption of V still follows warehouse
        // mode. The caption is therefore checked even for a hidden column.
        QTest::newRow("warehouse, wholesale off") << "1"
                                                  << "0" << false << false << false << "Опт (В)";
        // The row starts with _Sklad = 1, yet the result equals the first case, because the Tools
        // folder turns the mode off during start-up.
        QTest::newRow("Tools folder ends warehouse mode") << "1"
                                                          << "1" << true << false << true << "Опт";
    }
    void wholesaleColumns() {
        QFETCH(QString, sklad);
        QFETCH(QString, opt);
        QFETCH(bool, tools);
        QFETCH(bool, hVisible);
        QFETCH(bool, vVisible);
        QFETCH(QString, vCaption);
        // The text behind qPrintable lives only until the end of this statement. That is enough,
        // because settingsColumnsFor copies it into a QString of its own.
        Shop s({settingsColumnsFor(qPrintable(sklad), qPrintable(opt))}, tools);
        QCOMPARE(s.grid()->isColumnVisible(PriceH), hVisible);
        QCOMPARE(s.grid()->isColumnVisible(PriceV), vVisible);
        QCOMPARE(s.grid()->columnCaption(PriceV), vCaption);
        QCOMPARE(FormMain->Settings->WholesaleCaption(), vCaption);
        if (tools) {
            // The mode must be ended in the settings row too, not just on screen, so the next
            // start finds it off even if the folder is gone.
            QCOMPARE(s.setting("_Sklad").toBool(), false);
            QVERIFY(!s.ribbon()->cxBarEditItem8->isChecked());
        }
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // "Оптовые цены" by hand without warehouse mode: off hides both, on shows H captioned "Опт".
    void wholesaleToggledByHand() {
        Shop s({settingsColumnsFor("0", "1")});
        // After start-up only V is visible, as in the "no warehouse" row of wholesaleColumns. Two
        // clicks return the option to on but leave H visible instead, so the same stored value can
        // give either column.
        s.ribbon()->cxBarEditItem2->click();
        QVERIFY(!s.grid()->isColumnVisible(PriceH));
        QVERIFY(!s.grid()->isColumnVisible(PriceV));
        s.ribbon()->cxBarEditItem2->click();
        QVERIFY(s.grid()->isColumnVisible(PriceH));
        QVERIFY(!s.grid()->isColumnVisible(PriceV));
        QCOMPARE(s.grid()->columnCaption(PriceH), QStringLiteral("Опт"));
        QCOMPARE(s.setting("_Price_Opt").toBool(), true);

        // The materials editor's grid follows the same option through its hook.
        QMap<QString, bool> editor;
        // The hook records what it is told in a local map in place of a real editor grid. Only the
        // visibility callback is filled in.
        MainSettings::GridHook hook;
        hook.setColumnVisible = [&editor](const QString& f, bool v) { editor[f] = v; };
        FormMain->Settings->setMaterialsEditorGrid(hook);
        s.ribbon()->cxBarEditItem2->click();
        // The default of true matters: a column the hook was never called for reads as true and
        // fails, so both columns must really have been switched off.
        QCOMPARE(editor.value(PriceH, true), false);
        QCOMPARE(editor.value(PriceV, true), false);
        // The callback refers to the local map, which is destroyed before the Shop. An empty hook
        // keeps the settings from calling into it later.
        FormMain->Settings->setMaterialsEditorGrid({});
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // --- order files ---

    void saveOrderWritesOneEntryPerMaterial() {
        Shop s;
        s.addLine(s.sql().CurrentTempId, 101, 2);
        s.addLine(s.sql().CurrentTempId, 102, 1.5);
        // Material 101 is added a second time. The file must hold one entry for it, at the place
        // of its first line and with the later quantity: 2 and then 3 give "5;=;3", not 5 in
        // total.
        s.addLine(s.sql().CurrentTempId, 101, 3);
        const QString path = s.file(QStringLiteral("заказ.idb"));
        s.dlg.expectSaveFile(path);
        s.ribbon()->dxBarLargeButton20->click();
        // Saving offers .idb only, while the open box checked in openIdbFile also takes .json.
        QCOMPARE(s.dlg.lastPrompt().filter, QStringLiteral("Заказы|*.idb"));
        QCOMPARE(s.dlg.lastPrompt().defaultSuffix, QStringLiteral("idb"));
        // Materials are written by their articles (101 is article 5, 102 article 12).
        QCOMPARE(readFile(path), QByteArray("5;=;3\r\n12;=;1.5\r\n"));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // File errors are reported as errors, never as a silent success; an existing file is left
    // whole when the new one cannot be written.
    void fileErrors() {
        Shop s;
        s.addLine(s.sql().CurrentTempId, 101, 2);
        // The parent folder does not exist, so the file cannot be created; the next check reads a
        // file that is not there. Both have to arrive as DbError, which the caller can report.
        QVERIFY_THROWS_EXCEPTION(
            DbError, s.sql().SaveOrderToFile(s.file(QStringLiteral("нет/такой/папки.idb"))));
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 s.sql().LoadOrderFromFile(s.file(QStringLiteral("нет.idb"))));
        const QString path = s.file(QStringLiteral("old.idb"));
        s.sql().SaveOrderToFile(path);
        QCOMPARE(readFile(path), QByteArray("5;=;2\r\n"));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // An order file that is a pipe, a link to a device, a folder, empty or huge is refused by
    // its real reason, in Russian, without hanging or reading it; nothing is added.
    void outsideOrderFileRefused_data() { addHostileFileRows(); }
    void outsideOrderFileRefused() {
        QFETCH(QByteArray, kind);
        QFETCH(QString, reason);
        Shop s;
        const QString path = s.file(QStringLiteral("заказ.idb"));
        // The size is one byte over the limit, so the huge file fails at the smallest length that
        // must be refused.
        QVERIFY(makeHostileFile(kind, path, TSQL::MaxOrderFileBytes + 1));
        // Lines of all orders are counted, so a line that slipped into an order other than the
        // current one would be noticed too.
        const int lines =
            s.sql().SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER")).toInt();
        // Written as try and catch because the message matters here: it must name both the reason
        // and the file. QFAIL leaves the function if nothing is thrown.
        try {
            s.sql().LoadOrderFromFile(path);
            QFAIL("the file was read");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        QCOMPARE(
            s.sql().SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER")).toInt(),
            lines);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // Saving over a folder fails by that reason; saving over a link replaces the link and
    // leaves what it pointed to alone.
    void saveOrderOntoFolderOrLink() {
        Shop s;
        s.addLine(s.sql().CurrentTempId, 101, 2);
        // The folder has the ending of an order file, so the refusal must come from what it is and
        // not from its name.
        const QString folder = s.file(QStringLiteral("папка.idb"));
        QVERIFY(QDir().mkpath(folder));
        try {
            s.sql().SaveOrderToFile(folder);
            QFAIL("a folder was written");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("это папка, а не файл")),
                     qPrintable(e.message()));
        }
        const QString victim = s.file(QStringLiteral("чужой.txt"));
        writeFile(victim, "keep");
        const QString link = s.file(QStringLiteral("ссылка.idb"));
        // The first argument is the existing file and the second the link that will point to it.
        // Saving then goes to the link's path.
        QVERIFY(QFile::link(victim, link));
        s.sql().SaveOrderToFile(link);
        // Writing through the link would have changed this file. The order must instead appear as
        // an ordinary file in the link's place, which the next two checks confirm.
        QCOMPARE(readFile(victim), QByteArray("keep"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(link), QByteArray("5;=;2\r\n"));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void saveEmptyOrderAsksNothing() {
        Shop s;
        // The current order has no lines, so the button must return before it opens the file box.
        // No answer is queued for one.
        s.ribbon()->dxBarLargeButton20->click();
        QCOMPARE(s.dlg.promptCount(), 0);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void openIdbFile() {
        Shop s;
        const QString path = s.file(QStringLiteral("in.idb"));
        // Seven lines, three results. The "abc" and blank lines pass without a message, "12;=;x"
        // is added with quantity 0 after an error, 999 is reported as unknown, and article 5 gives
        // 2.5. Of the two lines for article 7, just one line with quantity 1 remains.
        writeFile(path, "abc;=;1\r\n\r\n12;=;x\r\n999;=;2\r\n5;=;2.5\r\n 7;=;1\r\n7;=;1,5\r\n");
        const int before = s.sql().CurrentTempId;
        s.dlg.expectOpenFile(path);
        s.dlg.expectMessage(
            QMessageBox::Ok,
            QStringLiteral("Ошибка в строке - ( 12;=;x ), количество будет установлено - 0"));
        s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Товар с артикулом - 999. Не найден!"));
        s.ribbon()->dxBarLargeButton19->click();
        QCOMPARE(s.dlg.prompts().at(0).filter, QStringLiteral("Заказы|*.idb;*.json"));
        QCOMPARE(s.dlg.prompts().at(1).caption, QStringLiteral("Ошибка обработки заказа"));
        // A bad quantity is shown as an error, whereas an unknown article is a plain message
        // without an icon.
        QCOMPARE(s.dlg.prompts().at(1).icon, Dialogs::Icon::Error);
        QCOMPARE(s.dlg.prompts().at(2).icon, Dialogs::Icon::None);
        // A file is loaded into a new order, which becomes the current one; the order that was
        // open before is not added to.
        QVERIFY(s.sql().CurrentTempId != before);
        // 12 with 0, 5 with 2.5; "7;=;1,5" reads the whole part only.
        const QList<QPair<int, double>> expected{{102, 0.0}, {101, 2.5}, {103, 1.0}};
        QCOMPARE(s.linesOf(s.sql().CurrentTempId), expected);
        // The dataset must have been reopened after loading. The line below makes sure that the
        // order grid shows this same dataset.
        QCOMPARE(s.sql().Q_Order_Materials->rowCount(), 3);
        QCOMPARE(FormMain->Orders()->orderGrid()->dataset(), s.sql().Q_Order_Materials);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // What the writer saves, the reader reads back: ids and articles differ here.
    void savedFileReadsBack() {
        Shop s;
        s.addLine(s.sql().CurrentTempId, 101, 1.25);
        s.addLine(s.sql().CurrentTempId, 103, 4);
        const QString path = s.file(QStringLiteral("back.idb"));
        s.dlg.expectSaveFile(path);
        s.ribbon()->dxBarLargeButton20->click();
        s.dlg.expectOpenFile(path);
        // The question comes up because the current order has lines. After No they stay in the old
        // order, and the file goes into a new one, so two lines are expected there and not four.
        s.dlg.expectMessage(QMessageBox::No, QStringLiteral("Очистить текущую накладную?"));
        s.ribbon()->dxBarLargeButton19->click();
        const QList<QPair<int, double>> expected{{101, 1.25}, {103, 4.0}};
        QCOMPARE(s.linesOf(s.sql().CurrentTempId), expected);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // Lines that cannot be read as they are are reported and skipped; the others are added.
    void unreadableLinesAreSkipped_data() {
        // Every file has one bad entry followed by article 12 with quantity 1, so all rows share
        // one expected result. The message may be just a piece of the full text, as in the second
        // row.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("idb: article with a point")
            << "a.idb" << QByteArray("5.5;=;2\r\n12;=;1\r\n")
            << "Ошибка в строке - ( 5.5;=;2 ), артикул не распознан, строка пропущена";
        QTest::newRow("idb: article beyond any number")
            << "b.idb" << QByteArray("99999999999999999999999;=;2\r\n12;=;1\r\n")
            << "артикул не распознан, строка пропущена";
        // Three hundred nines still fit into a double, so the conversion itself succeeds; the line
        // has to be refused by a limit on the quantity.
        QTest::newRow("idb: huge quantity")
            << "c.idb" << (QByteArray("5;=;") + QByteArray(300, '9') + "\r\n12;=;1\r\n")
            << "количество слишком велико, строка пропущена";
        QTest::newRow("json: negative count")
            << "d.json"
            << QByteArray("{\"products\":[{\"art\":5,\"count\":-2},{\"art\":12,\"count\":1}]}")
            << "Ошибка в заказе: товар с артикулом - 5, количество -2 меньше нуля, товар пропущен";
        QTest::newRow("json: count 1e300")
            << "e.json"
            << QByteArray("{\"products\":[{\"art\":5,\"count\":1e300},{\"art\":12,\"count\":1}]}")
            << "Ошибка в заказе: товар с артикулом - 5, количество 1e+300 не допускается";
        QTest::newRow("json: article 1e300")
            << "f.json"
            << QByteArray("{\"products\":[{\"art\":1e300,\"count\":2},{\"art\":12,\"count\":1}]}")
            << "Ошибка в заказе: артикул \"1e+300\" не распознан, товар пропущен";
        QTest::newRow("json: article as text")
            << "g.json"
            << QByteArray(
                   "{\"products\":[{\"art\":\"пять\",\"count\":2},{\"art\":12,\"count\":1}]}")
            << "Ошибка в заказе: артикул \"пять\" не распознан, товар пропущен";
        // A missing article is handled as an unreadable one and appears as empty quotes in the
        // message.
        QTest::newRow("json: no article")
            << "h.json" << QByteArray("{\"products\":[{\"count\":2},{\"art\":12,\"count\":1}]}")
            << "Ошибка в заказе: артикул \"\" не распознан, товар пропущен";
    }
    void unreadableLinesAreSkipped() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Article 0 exists: an unreadable article must not become it.
        Shop s(test_shop::ShopRows().material(test_shop::Material(110)
                                                  .in(2)
                                                  .art(0)
                                                  .name(QStringLiteral("Без артикула"))
                                                  .unit(1)
                                                  .retail(1)
                                                  .stock(1)
                                                  .active(true)));
        const QString path = s.file(fileName);
        writeFile(path, content);
        s.dlg.expectOpenFile(path);
        s.dlg.expectMessage(QMessageBox::Ok, message);
        s.ribbon()->dxBarLargeButton19->click();
        QCOMPARE(s.dlg.lastPrompt().caption, QStringLiteral("Ошибка обработки заказа"));
        QCOMPARE(s.dlg.lastPrompt().icon, Dialogs::Icon::Error);
        // Only the good second entry is left: article 12 is material 102. An unreadable article
        // read as 0 would have added material 110 as well.
        const QList<QPair<int, double>> expected{{102, 1.0}};
        QCOMPARE(s.linesOf(s.sql().CurrentTempId), expected);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // A file that adds no line leaves no new tab and no new order; the previous order is
    // current again.
    void fileWithoutLinesLeavesNoTab() {
        Shop s(ordersOf({QStringLiteral("2026-01-10"), QStringLiteral("2026-01-11")}));
        CurrentOrders* orders = FormMain->Orders();
        // The older order is chosen first. Going back to it differs from simply landing on the
        // first tab, so the check of tab 1 below means something.
        orders->cxPageControl1()->setCurrentIndex(1);
        const int old = s.sql().CurrentTempId;
        const int tabs = orders->tabCount();
        // Counted in the table as well as in the tabs, because a numbered order without lines
        // could stay behind in the database with no tab showing it.
        const int orderCount =
            s.sql()
                .SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER_NUMS"))
                .toInt();
        const QString path = s.file(QStringLiteral("none.idb"));
        writeFile(path, "999;=;1\r\n");
        s.dlg.expectOpenFile(path);
        s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Товар с артикулом - 999. Не найден!"));
        s.ribbon()->dxBarLargeButton19->click();
        QCOMPARE(orders->tabCount(), tabs);
        QCOMPARE(orders->currentTab(), 1);
        QCOMPARE(s.sql().CurrentTempId, old);
        QCOMPARE(s.sql()
                     .SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER_NUMS"))
                     .toInt(),
                 orderCount);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // The ending is compared with letter case: only a lower-case .idb goes to the line reader,
    // anything else is read as JSON. The line "5;=;2" would be valid in the first format, but here
    // it must give a JSON error and add nothing.
    void capitalIdbIsReadAsJson() {
        Shop s;
        const QString path = s.file(QStringLiteral("ORDER.IDB"));
        writeFile(path, "5;=;2\r\n");
        s.dlg.expectOpenFile(path);
        s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("JSON"));
        s.ribbon()->dxBarLargeButton19->click();
        QVERIFY(s.linesOf(s.sql().CurrentTempId).isEmpty());
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void openJsonFile() {
        Shop s;
        QString address;
        FormMain->setCheckoutAddressHandler([&address](const QString& t) { address = t; });
        const QString path = s.file(QStringLiteral("order.json"));
        // Counts are cut to whole numbers: 2.7 gives 2, unlike an .idb file, which keeps 2.5. The
        // text "3" is accepted as 3, article 777 is reported as unknown, the negative count is
        // refused, and the unknown key "x" is ignored.
        writeFile(path, QStringLiteral(
                            "{\"products\":[{\"art\":5,\"count\":2.7},{\"art\":777,\"count\":1},"
                            "{\"art\":12,\"count\":\"3\"},{\"art\":7,\"count\":-1.9}],"
                            "\"phone\":\"+7 900 000-00-00\",\"address\":\"ул. Ленина, 1\",\"x\":1}")
                            .toUtf8());
        s.dlg.expectOpenFile(path);
        s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Товар с артикулом - 777. Не найден!"));
        s.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("количество -1.9 меньше нуля"));
        s.ribbon()->dxBarLargeButton19->click();
        const QList<QPair<int, double>> expected{{101, 2.0}, {102, 3.0}};
        QCOMPARE(s.linesOf(s.sql().CurrentTempId), expected);
        QCOMPARE(s.sql().Q_Order_Materials->rowCount(), 2);
        // Phone and address arrive as one text, phone first, joined by a space.
        QCOMPARE(address, QStringLiteral("+7 900 000-00-00 ул. Ленина, 1"));
        QV_VERIFY_DIALOGS(s.dlg);
    }

    // The phone and address of a JSON order reach the checkout dialog as the program wires it,
    // and the loaded order can be checked out.
    void jsonAddressReachesCheckout() {
        Shop s;
        TFormSaveOrder checkout(s.sql());
        TFormAddClient addClient;
        // Uses the program's own wiring in place of a test handler as in openJsonFile, so a broken
        // link between main window and checkout shows up here.
        Composition::connectCheckout(*FormMain, checkout, addClient);
        // An address left from an earlier order must be replaced by the new one, not added to or
        // kept.
        checkout.setAddress(QStringLiteral("старый адрес"));
        const QString path = s.file(QStringLiteral("order.json"));
        writeFile(path,
                  QStringLiteral("{\"products\":[{\"art\":5,\"count\":1}],"
                                 "\"phone\":\"+7 900 111-22-33\",\"address\":\"ул. Мира, 2\"}")
                      .toUtf8());
        s.dlg.expectOpenFile(path);
        s.ribbon()->dxBarLargeButton19->click();
        QCOMPARE(checkout.address(), QStringLiteral("+7 900 111-22-33 ул. Мира, 2"));
        // This button must be usable right after loading, without the user having to touch the
        // order first.
        QVERIFY(named<QPushButton>(FormMain->Orders(), "cxButton4")->isEnabled());
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void badJson_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // The first text breaks off in the middle; the second is valid JSON, but its root is an
        // array. Both get the same message, while an object without "products" gets its own.
        QTest::newRow("not json") << QByteArray("{\"products\": [ {\"art\": 5,")
                                  << "не удалось прочитать как JSON";
        QTest::newRow("array root") << QByteArray("[1,2]") << "не удалось прочитать как JSON";
        QTest::newRow("no products")
            << QByteArray("{\"items\":[{\"art\":5,\"count\":1}]}") << "нет списка товаров";
    }
    void badJson() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Shop s;
        const QString path = s.file(QStringLiteral("bad.json"));
        writeFile(path, content);
        s.dlg.expectOpenFile(path);
        s.dlg.expectMessage(QMessageBox::Ok, message);
        s.ribbon()->dxBarLargeButton19->click();
        QCOMPARE(s.dlg.lastPrompt().caption, QStringLiteral("Ошибка обработки заказа"));
        // Nothing from a refused file may reach an order, not even the valid looking item in the
        // "no products" row.
        QVERIFY(s.linesOf(s.sql().CurrentTempId).isEmpty());
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void openKeepsOldLinesWhenNotCleared_data() {
        QTest::addColumn<bool>("clear");
        QTest::newRow("No keeps them") << false;
        QTest::newRow("Yes clears them") << true;
    }
    void openKeepsOldLinesWhenNotCleared() {
        QFETCH(bool, clear);
        Shop s;
        const int old = s.sql().CurrentTempId;
        s.addLine(old, 103, 4);
        const QString path = s.file(QStringLiteral("one.json"));
        writeFile(path, "{\"products\":[{\"art\":5,\"count\":1}]}");
        s.dlg.expectOpenFile(path);
        // Either answer lets the loading go on; it only decides what happens to the lines of the
        // old order.
        s.dlg.expectMessage(clear ? QMessageBox::Yes : QMessageBox::No,
                            QStringLiteral("Очистить текущую накладную?"));
        const int tabs = FormMain->Orders()->tabCount();
        s.ribbon()->dxBarLargeButton19->click();
        QVERIFY(s.sql().CurrentTempId != old);
        // The loaded order gets its own tab, first and active; the old order keeps its tab.
        QCOMPARE(FormMain->Orders()->tabCount(), tabs + 1);
        QCOMPARE(FormMain->Orders()->currentTab(), 0);
        QCOMPARE(FormMain->Orders()->tabCaption(0),
                 QStringLiteral("Заказ %1").arg(s.sql().CurrentTempId));
        QCOMPARE(FormMain->Orders()->tabCaption(1), QStringLiteral("Заказ %1").arg(old));
        const QList<QPair<int, double>> kept{{103, 4.0}};
        const QList<QPair<int, double>> none;
        // Yes empties the old order and No leaves its line of 103 with 4. The loaded order is the
        // same in both cases, as the last comparison shows.
        QCOMPARE(s.linesOf(old), clear ? none : kept);
        const QList<QPair<int, double>> loaded{{101, 1.0}};
        QCOMPARE(s.linesOf(s.sql().CurrentTempId), loaded);
        QV_VERIFY_DIALOGS(s.dlg);
    }

    void openCancelledDoesNothing() {
        Shop s;
        const int old = s.sql().CurrentTempId;
        // An empty path is what a cancelled file box returns. No order may be created for it, so
        // the current id must stay the same.
        s.dlg.expectOpenFile(QString());
        s.ribbon()->dxBarLargeButton19->click();
        QCOMPARE(s.sql().CurrentTempId, old);
        QV_VERIFY_DIALOGS(s.dlg);
    }
};

// Written by hand because two test classes run in one program, whereas QTEST_MAIN serves a single
// class.
int main(int argc, char** argv) {
    // Must exist before any widget is created, and it outlives both test objects.
    QApplication app(argc, argv);
    int rc = 0;
    {
        TestPasswordHash t;
        // qExec returns nonzero when tests fail. Combining the results with OR lets the second
        // class run even after failures in the first, and the exit code is 0 only if both passed;
        // it is not a count of failures.
        rc |= QTest::qExec(&t, argc, argv);
    }
    {
        TestMainWindow t;
        rc |= QTest::qExec(&t, argc, argv);
    }
    return rc;
}

#include "tst_mainwindow.moc"
