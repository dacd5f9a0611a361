// Barcodes and the counter's scanner, and the forgiving catalog search: the barcode's form and
// uniqueness, the version 7 shop brought to barcodes, codes found exactly, ё/е and the other
// keyboard layout, and scans typed as key bursts into the main window's and the sale editor's
// search boxes.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "data/Barcodes.h"
#include "data/KeyboardLayout.h"
#include "data/Materials.h"
#include "data/Schema.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"
#include "widgets/BoundGrid.h"
#include "widgets/ScannerInput.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Valid codes of each kind (their check digits are right).
const QString Ean13 = QStringLiteral("4006381333931");
// Held by Paint in scanRows(), which repeats the digits as a literal, as it does for the other two
// codes. Change both places together, or lookups that expect a holder find none.
const QString Ean8 = QStringLiteral("96385074");
// The barcode of Removed, a material off sale. Lookups by code must not find it, yet it still
// blocks other materials from taking the same code.
const QString UpcA = QStringLiteral("036000291452");

// These are _ID values, not articles: Cement is row 201 but article 4006. Raw SQL further down
// writes 203 and 206 as plain numbers, so renumbering here means changing those statements too.
enum Id { Cement = 201, Paint = 202, Glue = 203, Removed = 204, Label = 205, Putty = 206 };

// The six rows are chosen to collide. Label and Putty differ by ё and е in the same stem, Cement's
// article 4006 begins its own barcode, Removed is off sale but keeps a code, and Glue and Putty
// have no barcode. All sit in category 2, so a search of that category and one of the whole
// catalog must agree.
test_shop::ShopRows scanRows() {
    using namespace test_shop;
    ShopRows rows;
    rows.category(Category(2, QStringLiteral("Смеси")))
        // Its article is the first digits of another material's barcode.
        .material(catalogMaterial(Cement, 2, 4006, "Цемент М500", 9, 300, 310, 350, 40)
                      .barcode(QStringLiteral("4006381333931")))
        .material(catalogMaterial(Paint, 2, 12, "Краска белая", 7, 100, 110, 120, 20)
                      .barcode(QStringLiteral("96385074")))
        .material(catalogMaterial(Glue, 2, 13, "Клей Knauf Flex", 9, 200, 210, 220, 15))
        .material(catalogMaterial(Removed, 2, 14, "Грунт старый", 7, 1, 1, 1, 1, false)
                      .barcode(QStringLiteral("036000291452")))
        .material(catalogMaterial(Label, 2, 15, "Шпатлёвка финишная", 9, 50, 55, 60, 30)
                      .barcode(QStringLiteral("ПОЛКА-7")))
        .material(catalogMaterial(Putty, 2, 16, "Шпатлевка стартовая", 9, 40, 45, 50, 30));
    return rows;
}

// Key presses as a keyboard delivers them, with their own time stamps (milliseconds): a scanner
// types a few milliseconds apart, a person a hundred or more.
class Keys {
public:
    // The clock starts well above zero, so the stamps look like real ones; the start can be set
    // when a test mixes in events it stamps itself.
    explicit Keys(unsigned long start = 1000000) : m_clock(start) {}
    // The gap is added before each key, the first included: from 1000000 with gap 4 the keys are
    // stamped 1000004, 1000008 and so on. Each character goes out as Key_unknown, so the receiver
    // has to work from the event's text.
    void type(QWidget* w, const QString& text, unsigned long gap) {
        for (const QChar ch : text)
            key(w, Qt::Key_unknown, QString(ch), gap);
    }
    void enter(QWidget* w, unsigned long gap) { key(w, Qt::Key_Return, QStringLiteral("\r"), gap); }
    // A scan: the code, then Enter, 4 ms apart.
    void scan(QWidget* w, const QString& code) {
        type(w, code, 4);
        enter(w, 4);
    }
    // Nothing sleeps here. The pause exists only in the stamp of the next key, so code that
    // measured real time would not notice it.
    void pause(unsigned long ms) { m_clock += ms; }

private:
    // sendEvent delivers synchronously, so whatever a key sets off, a dialog included, has
    // finished when this returns. The events can therefore live on the stack. Press and release
    // share one stamp, which keeps the distance between presses equal to the gap.
    void key(QWidget* w, Qt::Key k, const QString& text, unsigned long gap) {
        m_clock += gap;
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        press.setTimestamp(m_clock);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        release.setTimestamp(m_clock);
        QApplication::sendEvent(w, &release);
    }
    // Stamp of the last key sent. It only grows within one Keys object, but a new object starts
    // over, so two of them should not feed the same box in turn.
    unsigned long m_clock;
};

// Ids are taken in row order, so comparing the result checks the sorting of the list as well as
// its contents.
QList<int> ids(Dataset* ds) {
    QList<int> out;
    for (int r = 0; r < ds->rowCount(); ++r)
        out << ds->value(r, QStringLiteral("_ID")).toInt();
    return out;
}

// The catalog browser and the order area in a window, as the main window places them.
struct Counter {
    // Declared first, so it is built before and destroyed after the window and the dialogs, and
    // the database outlives the widgets that use it.
    ShopFixture fixture;
    ScriptedDialogs dlg;
    QWidget window;
    CatalogBrowser* browser = nullptr;
    CurrentOrders* orders = nullptr;

    // The fixture must be connected before the panels are built, since they take its TSQL. The
    // order id is settled after that, then the tabs are built for it, and the window is shown
    // last.
    Counter() : fixture(scanRows(), &AppHost::instance()) {
        fixture.connect();
        sql().CurrentTempId = 0;
        browser = new CatalogBrowser(sql(), &window);
        orders = new CurrentOrders(sql(), &window);
        // Neither panel is given the other when it is built. This call is the link by which a code
        // entered in the browser's search box ends up in the order area.
        Composition::connectMainPanels(*browser, *orders);
        auto* lay = new QHBoxLayout(&window);
        lay->addWidget(browser->leftPanel());
        lay->addWidget(browser->middlePanel());
        lay->addWidget(orders->orderArea(), 1);
        // A material can be added only to a current order, and ordered() and orderLines() filter
        // by its id. The first order in the list is taken if there is one, otherwise a new number
        // is made.
        if (sql().Q_OrderList->isEmpty())
            orders->GetNewTempNum();
        else
            sql().CurrentTempId = sql().Q_OrderList->fieldValue(QStringLiteral("_id")).toInt();
        orders->BuildOrderTabs();
        window.resize(1400, 800);
        window.show();
        // A widget gets real keyboard focus only in the active window, so the window is activated
        // before the search box asks for focus.
        QApplication::setActiveWindow(&window);
        search()->setFocus();
    }
    // Both are deleted in the destructor's body, while the window and the fixture still exist;
    // those members are destroyed after it.
    ~Counter() {
        delete browser;
        delete orders;
    }
    TSQL& sql() const { return fixture.sql(); }
    QLineEdit* search() const { return named<QLineEdit>(browser->middlePanel(), "cxTextEdit1"); }
    // The current order's quantity of a material (0 without a line) and its number of lines.
    double ordered(int material) const {
        // The figure is read from the database, not from the grid, so it shows what was stored.
        // SUM over no rows is NULL, which COALESCE turns into 0.
        return sql()
            .SQL_Connection
            ->scalar(QStringLiteral("SELECT COALESCE(SUM(_COUNT), 0) FROM _ORDER WHERE _TEMP_ID"
                                    " = :t AND _ID_PRODUCT = :p"),
                     {{QStringLiteral("t"), sql().CurrentTempId}, {QStringLiteral("p"), material}})
            .toDouble();
    }
    int orderLines() const {
        return sql()
            .SQL_Connection
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER WHERE _TEMP_ID = :t"),
                     {{QStringLiteral("t"), sql().CurrentTempId}})
            .toInt();
    }
};

// The sale editor on a recorded sale, its catalog shown.
struct SaleDesk : WindowHarness<> {
    // First of the members, so it is destroyed last, after the catalog that has it as parent and
    // the two editors connected to it. The shop used by the initialisers below belongs to the base
    // class and so already exists.
    QWidget main;
    CatalogBrowser* catalog = nullptr;
    TFormEditSale editor{shop.sql()};
    TFormEditOrder orderEditor{shop.sql()};

    SaleDesk() : WindowHarness<>(withBarcodes()) {
        catalog = new CatalogBrowser(shop.sql(), &main);
        Composition::connectEditors(main, *catalog, orderEditor, editor);
        main.show();
    }
    // The catalog goes while the editors connected to it are still alive; they are destroyed
    // afterwards as members. The editor is hidden first so that it is not on screen while its
    // catalog is taken away.
    ~SaleDesk() {
        editor.hide();
        delete catalog;
    }
    // Static because it supplies the base constructor's argument, at a time when no member of
    // SaleDesk exists yet. Row 103 is the material that scanInSaleEditor reads back as
    // sale_shop::Primer.
    static test_shop::ShopRows withBarcodes() {
        test_shop::ShopRows rows = TestShops::withClients();
        rows.statement(QStringLiteral("UPDATE _MATERIALS SET _BARCODE = '4006381333931' WHERE"
                                      " _ID = 103")); // Грунт
        return rows;
    }
    // EditSale holds the caller until the editor is closed, so the body is queued first and runs
    // from the event loop inside that call. Closing the editor afterwards lets EditSale return;
    // the check skips this if the body has closed it already.
    void edit(int sale, const std::function<void()>& body) {
        QTimer::singleShot(0, &editor, [this, body] {
            body();
            if (editor.isVisible())
                editor.close();
        });
        editor.EditSale(sale);
    }
    QLineEdit* search() { return named<QLineEdit>(&editor, "cxTextEdit1"); }
    // The button is pressed only if the catalog is hidden, so calling this again leaves it shown.
    // Focus is set in both cases.
    void showCatalog() {
        if (!editor.catalogVisible())
            QTest::mouseClick(named<QPushButton>(&editor, "cxButton1"), Qt::LeftButton);
        search()->setFocus();
    }
};

} // namespace

// The class has no members, so the tests share nothing through it and each builds the shop or
// widgets it needs. A slot named X_data fills a table, and X then runs once for each row, reading
// it with QFETCH.
class TestScanner : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this slot once, before the first test, so the locale is in place for all of
    // them.
    void initTestCase() { useShopLocale(); }

    // --- the barcode itself ---

    void barcodeForm_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("refusal"); // part of the message; empty: accepted
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("EAN-13") << Ean13 << QString();
        QTest::newRow("EAN-8") << Ean8 << QString();
        QTest::newRow("UPC-A") << UpcA << QString();
        // Digits are weighted 1, 3, 1, 3 from the left: 4+0+0+18+3+24+1+9+3+9+9+9 = 89, and 1
        // brings it to 90. The final 2 is therefore refused and the message names 1.
        QTest::newRow("EAN-13 check digit") << "4006381333932"
                                            << "EAN-13): последняя цифра должна быть 1";
        // Here the weights begin with 3: 27+6+9+8+15+0+21 = 86, so the last digit has to be 4, not
        // 5.
        QTest::newRow("EAN-8 check digit") << "96385075"
                                           << "EAN-8): последняя цифра должна быть 4";
        // Weights begin with 3 again: 0+3+18+0+0+0+6+9+3+4+15 = 58, which makes 2 the right last
        // digit.
        QTest::newRow("UPC-A check digit") << "036000291453"
                                           << "UPC-A): последняя цифра должна быть 2";
        // Nine digits fit none of the three lengths above, so no check digit is demanded of them.
        QTest::newRow("other digits are free") << "123456789" << QString();
        QTest::newRow("free text") << "ПОЛКА-7/А" << QString();
        // The limit is inclusive: 32 characters pass, and the next row, one longer, is refused
        // with the entered length in the message.
        QTest::newRow("32 characters") << QString(32, QLatin1Char('X')) << QString();
        QTest::newRow("33 characters")
            << QString(33, QLatin1Char('X')) << "не может быть длиннее 32 символов (введено 33)";
        QTest::newRow("leading space") << " 123"
                                       << "пробелом";
        QTest::newRow("control character") << "12\t34"
                                           << "недопустимые символы";
    }
    void barcodeForm() {
        QFETCH(QString, code);
        QFETCH(QString, refusal);
        // An empty answer means the code is accepted. For a refusal only a fragment is looked for,
        // so the wording around it may change; the whole message is printed if the fragment is
        // missing.
        const QString got = Barcodes::problem(code);
        if (refusal.isEmpty())
            QCOMPARE(got, QString());
        else
            QVERIFY2(got.contains(refusal), qPrintable(got));
    }

    // The shop's own rule over all materials, on sale or not; a new product with a taken or
    // wrong code is not added at all.
    void barcodeUniqueInShop() {
        ShopFixture shop(scanRows());
        QVERIFY(shop.connect());
        TSQL& sql = shop.sql();
        // The id passed in is the material being edited, and its own row does not count as a
        // second holder.
        QVERIFY(Materials::barcodeProblem(sql, Paint, Ean8).isEmpty()); // its own
        QVERIFY(Materials::barcodeProblem(sql, Paint, QString()).isEmpty());
        const QString taken = Materials::barcodeProblem(sql, Paint, Ean13);
        QVERIFY2(taken.contains(QStringLiteral("уже есть у товара «Цемент М500» (арт. 4006)")),
                 qPrintable(taken));
        // No row has the id 0, so no holder is excused, as for a product not stored yet.
        QVERIFY(!Materials::barcodeProblem(sql, 0, UpcA).isEmpty()); // held by a removed one
        const int before = sql.SQL_Connection->scalar("SELECT COUNT(*) FROM _MATERIALS").toInt();
        // One code is well formed but taken by Cement, the other is free but has a wrong check
        // digit. Both must throw, and the row count compared after the loop shows that neither
        // attempt left a material behind.
        for (const QString& code : {Ean13, QStringLiteral("4006381333932")}) {
            Materials::NewProduct p;
            p.category = 2;
            p.unit = 1;
            p.name = QStringLiteral("Новый");
            p.barcode = code;
            QVERIFY_THROWS_EXCEPTION(DbError, Materials::addProduct(sql, p));
        }
        QCOMPARE(sql.SQL_Connection->scalar("SELECT COUNT(*) FROM _MATERIALS").toInt(), before);
        Materials::NewProduct p;
        p.category = 2;
        p.unit = 1;
        p.name = QStringLiteral("Новый");
        // Free in this shop and correctly formed: 4+18+3 = 25, so the check digit is 5. Other
        // tests use the same code as one that no material holds.
        p.barcode = QStringLiteral("4600000000015");
        const Materials::Added added = Materials::addProduct(sql, p);
        // Finding the new id by its code also shows that an added product is on sale at once,
        // since materials off sale are not found.
        QCOMPARE(Materials::findByCode(sql, p.barcode), int(added.id));
        // The index itself refuses a second holder, whoever writes; empty codes are many.
        QVERIFY_THROWS_EXCEPTION(
            DbError, sql.SQL_Connection->exec(QStringLiteral(
                         "UPDATE _MATERIALS SET _BARCODE = '96385074' WHERE _ID = 203")));
        // Nothing is compared here: the statement passes by not throwing, though it gives two rows
        // the same empty code in one go.
        sql.SQL_Connection->exec(
            QStringLiteral("UPDATE _MATERIALS SET _BARCODE = '' WHERE _ID IN (203, 206)"));
    }

    // A shop of version 7 gets the barcode column and the two settings: every row stays, no
    // material has a barcode, both settings are on.
    void upgradeOfVersion7Shop() {
        // Declared before the connection, so the connection is destroyed first and the file is
        // closed when the directory is removed. Windows would refuse to delete an open file.
        QTemporaryDir dir;
        DbConnection c;
        c.openFile(dir.filePath(QStringLiteral("old.mdf")));
        Schema::createVersion(c, 7);
        QVERIFY(Schema::checkDatabase(c, Schema::Pages::Skip));
        using namespace test_shop;
        // Rows that others refer to come first: the category before its materials, the client
        // before the sale, the sale before its line. The second material is off sale and has ё in
        // its name, so the upgrade meets both cases.
        for (const Row& r : std::initializer_list<Row>{
                 Category(2, QStringLiteral("Смеси")),
                 catalogMaterial(1, 2, 10, "Цемент", 9, 1, 2, 3, 4),
                 catalogMaterial(2, 2, 11, "Шпатлёвка", 9, 1, 2, 3, 4, false),
                 Client(1, QStringLiteral("Иванов")).balance(-50),
                 Sale(1, 1, QStringLiteral("2024-05-02 10:00:00"), 1).remainder(50),
                 SaleLine(1, 1, 2, 25).name(QStringLiteral("Цемент")),
                 Arrival(1, 1, QStringLiteral("2024-05-01 09:00:00")).count(4),
                 OrderLine(1, 1, QStringLiteral("Цемент"), 1, 3)})
            insert(c, r);
        // Counts are taken under the table names of the current schema, so each of those tables
        // must exist in version 7 too. A table added later would make this query fail before the
        // upgrade.
        QHash<QString, int> rows;
        for (const QString& t : Schema::tableNames())
            rows.insert(t, c.scalar("SELECT COUNT(*) FROM " + t).toInt());
        // Makes sure that the old shop really lacks the column; otherwise the checks after the
        // upgrade would prove nothing.
        QVERIFY(!c.scalar("SELECT COUNT(*) FROM pragma_table_info('_MATERIALS') WHERE name ="
                          " '_BARCODE'")
                     .toBool());

        Schema::upgrade(c);
        QCOMPARE(Schema::version(c), Schema::CurrentVersion);
        for (const QString& t : Schema::tableNames())
            QCOMPARE(c.scalar("SELECT COUNT(*) FROM " + t).toInt(), rows.value(t));
        // Both materials, the one off sale included, must hold NULL and not an empty string.
        QCOMPARE(c.scalar("SELECT COUNT(*) FROM _MATERIALS WHERE _BARCODE IS NULL").toInt(), 2);
        QCOMPARE(c.scalar("SELECT _ScanAdd FROM _settings").toInt(), 1);
        QCOMPARE(c.scalar("SELECT _SearchYo FROM _settings").toInt(), 1);
        // The upgrade brings search settings for ё, but the stored name must keep its letter.
        QCOMPARE(c.scalar("SELECT _NAME FROM _MATERIALS WHERE _ID = 2").toString(),
                 QStringLiteral("Шпатлёвка"));
        QString why;
        QVERIFY2(Schema::checkDatabase(c, Schema::Pages::Full, &why), qPrintable(why));
        // Shows that uniqueness is enforced in an upgraded shop too, not just in a newly made one:
        // the first A1 is accepted and the second must throw.
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _BARCODE = 'A1' WHERE _ID = 1"));
        QVERIFY_THROWS_EXCEPTION(
            DbError, c.exec(QStringLiteral("UPDATE _MATERIALS SET _BARCODE = 'A1' WHERE _ID = 2")));
        // Run again (another start): nothing changes.
        Schema::upgrade(c);
        QCOMPARE(Schema::version(c), Schema::CurrentVersion);
    }

    // A code names a material on sale exactly: its barcode first, else its article.
    void findByCode_data() {
        // A material of 0 in this table means that the code names nothing.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("material");
        QTest::newRow("EAN-13") << Ean13 << int(Cement);
        QTest::newRow("EAN-8") << Ean8 << int(Paint);
        // Found as Cement's whole article, not as the start of its barcode; the row with the
        // barcode cut short shows that a beginning alone is not enough.
        QTest::newRow("article that starts a barcode") << "4006" << int(Cement);
        QTest::newRow("article") << "13" << int(Glue);
        QTest::newRow("free text code") << "ПОЛКА-7" << int(Label);
        // Barcodes are compared letter for letter with case, unlike the catalog search, which
        // finds names in either case.
        QTest::newRow("free text, other case") << "полка-7" << 0;
        QTest::newRow("barcode cut short") << "400638133393" << 0;
        QTest::newRow("part of a name") << "Цемент" << 0;
        QTest::newRow("removed material") << UpcA << 0;
        QTest::newRow("removed material's article") << "14" << 0;
        QTest::newRow("unknown") << "4600000000015" << 0;
        // Twenty digits do not fit a 64-bit integer, whose largest value has nineteen. The number
        // must come out as not found, not wrap round or be cut to some article.
        QTest::newRow("huge number") << "99999999999999999999" << 0;
    }
    void findByCode() {
        QFETCH(QString, code);
        QFETCH(int, material);
        ShopFixture shop(scanRows());
        QVERIFY(shop.connect());
        QCOMPARE(Materials::findByCode(shop.sql(), code), material);
    }

    // --- forgiving search ---

    void forgivingSearch_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("yo");             // "ё = е" ticked
        QTest::addColumn<QList<int>>("found");    // in list order
        QTest::addColumn<QString>("searchedFor"); // what the list says it shows instead
        QTest::newRow("е finds ё and е")
            << "шпатлев" << true << QList<int>{Label, Putty} << QString();
        QTest::newRow("ё finds е and ё")
            << "ШПАТЛЁВ" << true << QList<int>{Label, Putty} << QString();
        QTest::newRow("е alone when off") << "шпатлев" << false << QList<int>{Putty} << QString();
        QTest::newRow("ё alone when off") << "шпатлёв" << false << QList<int>{Label} << QString();
        // Even a term of two letters is matched both ways: Шпатлёвка contains ёв and Шпатлевка
        // contains ев, while no other name here has either.
        QTest::newRow("two letters with ё")
            << "ёв" << true << QList<int>{Label, Putty} << QString();
        // Each key stands for the letter on the same key of the Russian layout: w-ц, t-е, v-м,
        // t-е, y-н, n-т. The last column is the retyped text, which is reported because the list
        // shows results for it.
        QTest::newRow("Latin layout")
            << "wtvtyn" << true << QList<int>{Cement} << QStringLiteral("цемент");
        QTest::newRow("Latin layout, capitals")
            << "RHFCRF" << true << QList<int>{Paint} << QStringLiteral("КРАСКА");
        // The backquote key carries ё, so the term becomes шпатлёв, and the ё rule then applies to
        // the retyped text and brings both materials.
        QTest::newRow("Latin layout with ё")
            << "igfnk`d" << true << QList<int>{Label, Putty} << QStringLiteral("шпатлёв");
        // Latin text that matches as typed is not retyped, so nothing is reported.
        QTest::newRow("Latin that finds itself")
            << "knauf" << true << QList<int>{Glue} << QString();
        // When the retyped text finds nothing either, the list stays empty and no replacement is
        // reported.
        QTest::newRow("Latin finding nothing either way")
            << "qqqq" << true << QList<int>{} << QString();
        QTest::newRow("mixed scripts are not retyped")
            << "цtvtyn" << true << QList<int>{} << QString();
    }
    void forgivingSearch() {
        QFETCH(QString, term);
        QFETCH(bool, yo);
        QFETCH(QList<int>, found);
        QFETCH(QString, searchedFor);
        ShopFixture shop(scanRows());
        QVERIFY(shop.connect());
        TSQL& sql = shop.sql();
        sql.setSearchYo(yo);
        // All the materials belong to category 2, so both ways of searching must give the same
        // list and the same reported text.
        for (bool all : {true, false}) { // across the catalog (index) and in the category
            sql.setSearchAll(all);
            if (!all) {
                // Without the search across the catalog the result depends on the current
                // category, so the list is refreshed and placed on category 2 before searching.
                sql.Q_Catalog->refresh();
                QVERIFY(sql.Q_Catalog->locate(QStringLiteral("_ID"), 2));
            }
            // The call fills Q_Materials and returns the text it searched for instead, or an empty
            // string if the term was used as typed. It must come before the list is read.
            QCOMPARE(sql.Quik_Fund(term), searchedFor);
            QCOMPARE(ids(sql.Q_Materials), found);
        }
    }

    void keyboardLayout_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("russian");
        QTest::newRow("word") << "wtvtyn"
                              << "цемент";
        // Punctuation keys that carry Russian letters are retyped along with the rest: [ gives х
        // and the quote gives э.
        QTest::newRow("brackets and quotes") << "[gjk'"
                                             << "хпол" + QStringLiteral("э");
        // Shift matters as well: < is the shifted comma key, so it gives a capital Б, while the
        // plain comma, dot and backquote give б, ю and ё.
        QTest::newRow("comma, dot, backquote") << "<fkrf ,.`"
                                               << "Балка бюё";
        QTest::newRow("digits stay") << "vt[ 12"
                                     << "мех 12";
        // The answer is empty when there is no Latin letter to go by. Otherwise the decimal comma
        // would turn 12,5 into 12б5.
        QTest::newRow("no Latin letter") << "12,5" << QString();
        QTest::newRow("already Russian") << "цемент" << QString();
    }
    void keyboardLayout() {
        QFETCH(QString, typed);
        QFETCH(QString, russian);
        QCOMPARE(KeyboardLayout::cyrillicOf(typed), russian);
    }

    // The main window says which text it shows results for, and "ё = е" re-runs the search.
    void searchNoteInMainWindow() {
        Counter c;
        // setText sends no keys, so the search here follows from the change of text alone, with no
        // scan or Enter involved.
        c.search()->setText(QStringLiteral("wtvtyn"));
        QCOMPARE(c.browser->searchNote(), QStringLiteral("Показаны результаты для «цемент»"));
        QCOMPARE(ids(c.sql().Q_Materials), QList<int>{Cement});
        c.search()->setText(QStringLiteral("шпатлев"));
        QCOMPARE(c.browser->searchNote(), QString());
        QCOMPARE(ids(c.sql().Q_Materials), (QList<int>{Label, Putty}));
        QCheckBox* yo = named<QCheckBox>(c.browser->middlePanel(), "cxCheckBoxYo");
        QVERIFY(yo->isChecked());
        QCOMPARE(yo->accessibleName(), QStringLiteral("ё = е"));
        // The text in the box stays шпатлев; only the rule changes, and Label drops out because
        // its name has ё.
        yo->setChecked(false);
        QCOMPARE(ids(c.sql().Q_Materials), QList<int>{Putty});
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // --- the scanner helper alone: what makes a burst ---

    void burstBounds_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("gap");      // ms between keys, Enter included
        QTest::addColumn<bool>("stamped"); // events carry time stamps
        QTest::addColumn<bool>("burst");
        // The length leaves out Enter. These rows stand on both sides of each limit and take the
        // limits from ScannerInput, so they follow if the constants change.
        QTest::newRow("shortest burst") << ScannerInput::MinBurst << 4 << true << true;
        QTest::newRow("one character short") << ScannerInput::MinBurst - 1 << 4 << true << false;
        // The widest gap itself still counts as a burst; one millisecond more, in the next row,
        // does not.
        QTest::newRow("widest gap") << 13 << int(ScannerInput::MaxGapMs) << true << true;
        QTest::newRow("gap too wide") << 13 << int(ScannerInput::MaxGapMs) + 1 << true << false;
        // Thirteen characters are long enough, so the missing stamps are the one thing that keeps
        // this from being a burst.
        QTest::newRow("no time stamps") << 13 << 0 << false << false;
    }
    // A burst that names nothing is told and emptied; anything else is left to the window.
    void burstBounds() {
        QFETCH(int, length);
        QFETCH(int, gap);
        QFETCH(bool, stamped);
        QFETCH(bool, burst);
        QLineEdit box;
        QStringList unknown;
        ScannerInput::Actions a;
        // Returning 0 means that no material has the code, so a recognised burst has to end in the
        // unknown action, where the test can see it.
        a.find = [](const QString&) { return 0; };
        a.unknown = [&unknown](const QString& code) { unknown << code; };
        new ScannerInput(&box, a);
        const QString code = QString(length, QLatin1Char('7'));
        if (stamped) {
            Keys keys;
            keys.type(&box, code, gap);
            keys.enter(&box, gap);
        } else {
            QTest::keyClicks(&box, code);
            QTest::keyClick(&box, Qt::Key_Return);
        }
        // For a burst the code is reported once, whole and without Enter, and the box is emptied.
        // Otherwise nothing is reported and the typed text stays.
        QCOMPARE(unknown, burst ? QStringList{code} : QStringList{});
        QCOMPARE(box.text(), burst ? QString() : code);
    }

    // Shift between the characters of a scanned capital keeps the burst.
    void burstAcrossShift() {
        QLineEdit box;
        QStringList unknown;
        ScannerInput::Actions a;
        a.find = [](const QString&) { return 0; };
        a.unknown = [&unknown](const QString& code) { unknown << code; };
        new ScannerInput(&box, a);
        auto shift = [&box](unsigned long at) {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
            e.setTimestamp(at);
            QApplication::sendEvent(&box, &e);
        };
        // The start is fixed so that the Shift stamp fits in: A at 5003, B at 5006, Shift at 5008,
        // C at 5009, and Enter at 5021. Shift has no text, so it must neither end the burst nor
        // add a character.
        Keys keys(5000);
        keys.type(&box, QStringLiteral("AB"), 3);
        shift(5008);
        keys.type(&box, QStringLiteral("C-12"), 3);
        keys.enter(&box, 3);
        QCOMPARE(unknown, QStringList{QStringLiteral("ABC-12")});
    }

    // --- the scanner in the main window ---

    void scanInMainWindow_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("gap");      // ms between keys
        QTest::addColumn<int>("material"); // added with quantity 1; 0: nothing
        QTest::addColumn<bool>("emptied"); // the box is emptied
        QTest::addColumn<QString>("note"); // above the grid afterwards
        QTest::newRow("fast EAN-13") << Ean13 << 4 << int(Cement) << true << QString();
        QTest::newRow("fast EAN-8") << Ean8 << 4 << int(Paint) << true << QString();
        // At 180 ms a key this is not a burst, but Enter looks the whole text up as a code first,
        // so the result is the same as for a scan.
        QTest::newRow("slow typed barcode") << Ean13 << 180 << int(Cement) << true << QString();
        QTest::newRow("typed article") << "13" << 150 << int(Glue) << true << QString();
        QTest::newRow("free text code") << "ПОЛКА-7" << 4 << int(Label) << true << QString();
        QTest::newRow("article, prefix of a barcode")
            << "4006" << 150 << int(Cement) << true << QString();
        QTest::newRow("scanned unknown") << "4600000000015" << 4 << 0 << true
                                         << QStringLiteral("Штрихкод «4600000000015» не найден");
        QTest::newRow("scanned removed")
            << UpcA << 4 << 0 << true << QStringLiteral("Штрихкод «036000291452» не найден");
        // Slow typing that names nothing exactly is a search: nothing added, nothing said (the
        // list is empty, so Enter asks nothing).
        QTest::newRow("typed unknown") << "4600000000015" << 150 << 0 << false << QString();
        // Only a burst long enough is a scan.
        QTest::newRow("fast short typing") << "999" << 4 << 0 << false << QString();
    }
    void scanInMainWindow() {
        QFETCH(QString, code);
        QFETCH(int, gap);
        QFETCH(int, material);
        QFETCH(bool, emptied);
        QFETCH(QString, note);
        Counter c;
        Keys keys;
        keys.type(c.search(), code, gap);
        keys.enter(c.search(), gap);
        // Counting the lines as well as the quantity catches a wrong material added beside the
        // right one.
        QCOMPARE(c.orderLines(), material ? 1 : 0);
        if (material)
            QCOMPARE(c.ordered(material), 1.0);
        QCOMPARE(c.search()->text().isEmpty(), emptied);
        QCOMPARE(c.browser->searchNote(), note);
        QV_VERIFY_DIALOGS(c.dlg); // no quantity box, no message box
    }

    // A second scan of the same material adds 1 to its line; a half-typed search followed by a
    // scan adds the scanned material.
    void secondScanAddsToLine() {
        Counter c;
        Keys keys;
        keys.scan(c.search(), Ean13);
        // The pause separates two scans, so that the digits of the second are not taken as a
        // continuation of the first.
        keys.pause(500);
        keys.scan(c.search(), Ean8);
        keys.pause(500);
        keys.scan(c.search(), Ean13);
        keys.pause(700);
        keys.type(c.search(), QStringLiteral("кра"), 200);
        // With the first gap of 4 ms the code begins 304 ms after the last typed letter, which
        // starts a new burst. Taken together with the typed кра, the text would name no material.
        // Cement ends at 3 from the first, third and fourth scans.
        keys.pause(300);
        keys.scan(c.search(), Ean13);
        QCOMPARE(c.orderLines(), 2);
        QCOMPARE(c.ordered(Cement), 3.0);
        QCOMPARE(c.ordered(Paint), 1.0);
        QCOMPARE(c.search()->text(), QString());
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // Text that is not a code still gets the quantity box for the list's first row.
    void enterOnSearchStillAsksQuantity() {
        Counter c;
        Keys keys;
        keys.type(c.search(), QStringLiteral("Клей"), 150);
        // The answer is set up before Enter, because the quantity box opens and closes within the
        // sending of that key. Клей is neither a barcode nor an article, so the first row of the
        // list, Glue, is used.
        c.dlg.expectInput(QStringLiteral("2"), true, QStringLiteral("Укажите кол-во:"));
        keys.enter(c.search(), 150);
        QV_VERIFY_DIALOGS(c.dlg);
        QCOMPARE(c.ordered(Glue), 2.0);
    }

    // With "Сканер: сразу в заказ" off a scan asks the quantity of the scanned material.
    void scanAsksQuantityWhenSettingOff() {
        Counter c;
        c.sql().SQL_Connection->exec(QStringLiteral("UPDATE _settings SET _ScanAdd = 0"));
        // The setting is read from the loaded dataset, so a direct change in the table has no
        // effect until this refresh. The check that follows makes sure it has arrived.
        c.sql().Q_settings->refresh();
        QVERIFY(!c.sql().scanAddsAtOnce());
        Keys keys;
        c.dlg.expectInput(QStringLiteral("3"), true, QStringLiteral("Укажите кол-во:"));
        keys.scan(c.search(), Ean8);
        QV_VERIFY_DIALOGS(c.dlg);
        QCOMPARE(c.dlg.prompts().first().caption, QStringLiteral("Краска белая"));
        // 20 is the stock given to Paint in scanRows().
        QVERIFY(c.dlg.prompts().first().text.contains(QStringLiteral("Остаток: 20")));
        QCOMPARE(c.ordered(Paint), 3.0);
        // The second argument, false, makes the scripted box answer with Cancel. The quantity
        // stays at 3, and the box is still emptied, ready for the next scan.
        c.dlg.expectInput(QString(), false);
        keys.scan(c.search(), Ean8); // cancelled: nothing more
        QV_VERIFY_DIALOGS(c.dlg);
        QCOMPARE(c.ordered(Paint), 3.0);
        QCOMPARE(c.search()->text(), QString());
    }

    // A scan while a dialog is open goes to the dialog's field: the order is not touched.
    void scanWhileDialogOpen() {
        Counter c;
        QDialog dialog(&c.window);
        auto* field = new QLineEdit(&dialog);
        (new QVBoxLayout(&dialog))->addWidget(field);
        QString typed;
        // exec() blocks until the dialog closes, so the scan is queued beforehand and runs in the
        // dialog's own event loop. The field's text is copied before accept() ends that loop.
        QTimer::singleShot(0, &dialog, [&] {
            field->setFocus();
            Keys keys;
            keys.scan(field, Ean13);
            typed = field->text();
            dialog.accept();
        });
        dialog.exec();
        QCOMPARE(typed, Ean13);
        QCOMPARE(c.orderLines(), 0);
        QCOMPARE(c.search()->text(), QString());
        // The box works again once the dialog has gone.
        Keys keys;
        // These Keys start from the same stamp as those used in the dialog, which does no harm:
        // this search box has received no keys before.
        keys.scan(c.search(), Ean13);
        QCOMPARE(c.ordered(Cement), 1.0);
        QV_VERIFY_DIALOGS(c.dlg);
    }

    // --- the scanner in the sale editor ---

    void scanInSaleEditor() {
        SaleDesk d;
        // The cast holds only while the harness has a ScriptedDialogs installed as the shared
        // instance, so the SaleDesk has to be built first.
        ScriptedDialogs& dlg = static_cast<ScriptedDialogs&>(Dialogs::instance());
        const int sale = d.shop.checkout({{sale_shop::Paint, 1}});
        // Taken after the checkout and before the editing, so the difference at the end comes from
        // the scans alone.
        const double stock = d.shop.stock(sale_shop::Primer);
        // Results are carried out of the lambda and compared after the editor has closed. A
        // failing QCOMPARE returns from the function it stands in, so inside the lambda it would
        // not stop the test itself.
        QString afterUnknown, noteAfterUnknown, layoutNote;
        int layoutFound = 0;
        d.edit(sale, [&] {
            d.showCatalog();
            Keys keys;
            keys.scan(d.search(), Ean13);
            keys.pause(400);
            keys.scan(d.search(), Ean13);
            keys.pause(400);
            keys.scan(d.search(), QStringLiteral("4600000000015"));
            afterUnknown = d.search()->text();
            noteAfterUnknown = named<QLabel>(&d.editor, "searchNote")->text();
            keys.pause(400);
            // The article typed by hand names the material too.
            keys.type(d.search(), QStringLiteral("5"), 150);
            // Article 5 is Paint, already sold once in this sale, so its line goes from 1 to 2 and
            // no new line appears.
            keys.enter(d.search(), 150);
            // A word typed in the Latin layout is answered for the Russian one.
            keys.type(d.search(), QStringLiteral("rhfcrf"), 150);
            // Read without pressing Enter: typing alone runs the search and sets the note, and the
            // first material found becomes the current row.
            layoutNote = named<QLabel>(&d.editor, "searchNote")->text();
            layoutFound = d.sql().Q_Materials->fieldValue(QStringLiteral("_ID")).toInt();
        });
        QCOMPARE(layoutNote, QStringLiteral("Показаны результаты для «краска»"));
        QCOMPARE(layoutFound, int(sale_shop::Paint));
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(afterUnknown, QString());
        QCOMPARE(noteAfterUnknown, QStringLiteral("Штрихкод «4600000000015» не найден"));
        // Two scans give Primer a line of 2, and the unknown code adds nothing. With the Paint
        // line that makes two lines, and Primer's stock falls by the same 2.
        QCOMPARE(d.shop.line(sale, sale_shop::Primer, QStringLiteral("_COUNT")).toDouble(), 2.0);
        QCOMPARE(d.shop.line(sale, sale_shop::Paint, QStringLiteral("_COUNT")).toDouble(), 2.0);
        QCOMPARE(d.shop.lineCount(sale), 2);
        QCOMPARE(d.shop.stock(sale_shop::Primer), stock - 2);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestScanner)
#include "tst_scanner.moc"
