// The catalog browser, the order area and the image viewer of the main window, driven headless
// through their widgets on a temporary shop with the real data module.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "base/Money.h"
#include "catalog/TFormImage.h"
#include "data/LocalInstance.h"
#include "data/TSQL.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Typing.h"
#include "support/Widgets.h"
#include "widgets/AccessibleNames.h"
#include "widgets/BoundGrid.h"
#include "widgets/BoundTree.h"
#include "widgets/OrderTabs.h"
#include "widgets/PhotoView.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBuffer>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

namespace {

// The same field name serves as the stock of a material and as the quantity of an order line; the
// constant is used where the stock cell is looked up on screen.
const QString kCountField = QStringLiteral("_COUNT");

// Gives a one-colour PNG of the wanted size. The photo tests recognise it by size and by its
// strong blue (200) and weak red (40), so changing the fill also means changing the colour bounds
// in photoOfTheRecordTheKeysEndOn.
QByteArray pngOf(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Counts the events of one type a widget receives.
struct EventCounter : QObject {
    QEvent::Type type;
    int count = 0;
    // Starts counting at construction by installing itself as the widget's event filter. It has no
    // parent and must live as long as the counting is wanted; Qt drops the filter when the counter
    // is destroyed.
    EventCounter(QWidget* w, QEvent::Type t) : type(t) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type)
            ++count;
        // False lets the event go on to the widget. Returning true would swallow the paint or show
        // that is being counted and change the behaviour under test.
        return false;
    }
};

// Two sections; the stock values sit on the colour bounds.
test_shop::ShopRows catalogRows() {
    using namespace test_shop;
    // The names are chosen for the searches as well. "кра" occurs in 101 and 104 of section 2 and
    // in 105 of section 3, "грунт" in 103 and 105, "шп" in 102 alone. A new row whose name holds
    // one of these pieces changes the expected ids, row numbers and single-hit searches of many
    // tests.
    ShopRows rows;
    rows.category(Category(2, QStringLiteral("Краски")))
        .category(Category(3, QStringLiteral("Смеси")))
        .material(catalogMaterial(101, 2, 5, "Краска белая", 7, 100, 110, 120, 20, true)
                      .description(QStringLiteral("Для стен и потолков")))
        .material(catalogMaterial(104, 2, 6, "Краска синяя", 7, 100, 110, 130, 10.5, true))
        .material(catalogMaterial(102, 3, 12, "Шпаклевка", 9, 300, 310, 350, 10, true))
        .material(catalogMaterial(103, 3, 7, "Грунт", 7, 50, 55, 60, 0, true))
        .material(catalogMaterial(105, 3, 8, "Краска-грунт", 7, 50, 55, 1234.5, -1, true))
        // Removed from sale: never listed.
        .material(catalogMaterial(106, 2, 9, "Краска старая", 7, 1, 1, 1, 1, false));
    return rows;
}
// Built during static initialisation, before main creates the QApplication, so catalogRows must
// not use anything that needs the application object. It is const because it is the default shop
// of each Panels.
const test_shop::ShopRows kCatalog = catalogRows();

// The two panels in a window of their own, as the main window places them, on a connected
// data module with one temporary order (as start-up leaves it).
struct Panels {
    // Declared first, so destroyed last: the viewer, the window and the scripted dialogs are gone
    // before the shop and its data module are.
    ShopFixture fixture;
    // Holds the answers for boxes the tested code opens. The boxes run inside the click or key
    // call itself, so a test has to queue its expectInput or expectMessage before that call and
    // check with QV_VERIFY_DIALOGS after it.
    ScriptedDialogs dlg;
    QWidget window;
    CatalogBrowser* browser = nullptr;
    CurrentOrders* orders = nullptr;
    TFormImage viewer;
    // A clock in milliseconds that moves only when a test adds to it. It starts far above zero
    // because LastRightClickTick uses 0 for "no earlier press": the first press then sees a gap of
    // 100000, well past the 1000 ms limit for a rename.
    qint64 ticks = 100000;
    // Created without a parent, so the destructor has to delete them.
    QList<QAbstractItemModelTester*> testers;

    explicit Panels(const test_shop::ShopRows& setup = kCatalog)
        : fixture(setup, &AppHost::instance()) {
        {
            // The photo is written through a connection of its own, before the data module
            // connects. The block closes that connection first, so the module opens a file that
            // already holds the photo and has no other user.
            DbConnection c;
            c.openFile(fixture.shop().dataFile());
            c.exec(QStringLiteral("UPDATE _MATERIALS SET _IMAGE = :img WHERE _ID = 101"),
                   {{QStringLiteral("img"), pngOf(1000, 600)}});
        }
        fixture.connect();
        sql().CurrentTempId = 0;
        // This variable lies outside the struct and outlives it, while ticks starts again at
        // 100000 for each Panels. A value of 100000 left by an earlier test would make the first
        // right press here look like the second of a pair, with a gap of 0, and open the rename
        // box.
        LastRightClickTick = 0;

        browser = new CatalogBrowser(sql(), &window);
        orders = new CurrentOrders(sql(), &window);
        // Each panel is constructed with just the data module and the window. These two calls join
        // them to one another and to the viewer, so they have to follow the construction of both
        // panels.
        Composition::connectMainPanels(*browser, *orders);
        Composition::connectPhotoViewer(*browser, viewer);
        // Replaces the clock of the order area by ticks. The lambda reads the member on each call,
        // so a test moves time by changing p.ticks.
        orders->setTickSource([this] { return ticks; });
        auto* lay = new QHBoxLayout(&window);
        lay->addWidget(browser->leftPanel());
        lay->addWidget(browser->middlePanel());
        lay->addWidget(orders->orderArea(), 1);

        // Makes sure one temporary order exists and is the current one before the tabs are built.
        // GetNewTempNum creates an order and sets CurrentTempId itself; an order already in the
        // list is adopted by its id instead.
        if (sql().Q_OrderList->isEmpty())
            orders->GetNewTempNum();
        else
            sql().CurrentTempId = sql().Q_OrderList->fieldValue(QStringLiteral("_id")).toInt();
        orders->BuildOrderTabs();

        // Puts Qt's model checker on the four models behind the grids and the tree. A model that
        // breaks the rules for signals or indexes during any test using Panels then fails that
        // test, even if the test looks at something else. The casts give the braced list one
        // common element type.
        for (QAbstractItemModel* m :
             {static_cast<QAbstractItemModel*>(browser->materialsGrid()->model()),
              static_cast<QAbstractItemModel*>(
                  named<BoundGrid>(browser->middlePanel(), "cxGrid2")->model()),
              static_cast<QAbstractItemModel*>(orders->orderGrid()->model()),
              named<BoundTree>(browser->leftPanel(), "cxDBTreeList1")->model()})
            testers << new QAbstractItemModelTester(
                m, QAbstractItemModelTester::FailureReportingMode::QtTest);

        window.resize(1400, 800);
        window.show();
        window.activateWindow();
        // Keyboard focus is handed out only in an active window. Many tests depend on hasFocus, so
        // construction ends by waiting for the activation instead of assuming it.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    // The order matters. The testers go first because they watch models owned by the panels. The
    // panels go next, while the window and the data module they were given still exist; deleting
    // them here also takes them off the window's list of children, so the window does not delete
    // them again.
    ~Panels() {
        qDeleteAll(testers);
        delete browser;
        browser = nullptr;
        delete orders;
        orders = nullptr;
        window.hide();
    }

    TSQL& sql() const { return fixture.sql(); }
    QLineEdit* search() const { return named<QLineEdit>(browser->middlePanel(), "cxTextEdit1"); }
    Dataset* materials() const { return sql().Q_Materials; }
    Dataset* lines() const { return sql().Q_Order_Materials; }

    // Gives the ids of the listed materials in ascending order, so tests compare which materials
    // are shown and not how they are sorted; expected lists must be written ascending. All rows
    // are fetched before they are counted, and they are read by row number without stepping the
    // current record.
    QList<int> listedIds() const {
        Dataset* m = materials();
        m->fetchAll();
        QList<int> ids;
        for (int r = 0; r < m->rowCount(); ++r)
            ids << m->value(r, QStringLiteral("_ID")).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // A click on a category of the tree, as the assistant does it.
    void clickCategory(const QString& name) {
        BoundTree* tree = named<BoundTree>(browser->leftPanel(), "cxDBTreeList1");
        // A row below a collapsed parent has no rectangle on screen, so without expanding,
        // visualRect would be invalid and there would be nothing to click.
        tree->expandAll();
        const QModelIndexList hits =
            tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                 Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY2(!hits.isEmpty(), qPrintable(name));
        const QRect r = tree->visualRect(hits.first());
        QVERIFY(r.isValid());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        // Confirms that the click moved the current record of the catalog, on which the material
        // list depends. Callers can therefore read the list straight afterwards.
        QCOMPARE(sql().Q_Catalog->fieldValue(QStringLiteral("_NAME")).toString(), name);
    }

    void focusSearch() {
        search()->setFocus();
        // Focus arrives through events, so it is waited for. Some behaviour hangs on it: the first
        // row of the list is bold only while the search box has the focus.
        QTRY_VERIFY(search()->hasFocus());
    }

    // Lines of a temporary order: material id -> quantity.
    QMap<int, double> linesOf(int tempId) const {
        // Reads the table with a query of its own and not through the dataset behind the grid, so
        // it shows what was really stored. An order without lines gives an empty map. The map is
        // keyed by material, so of two lines for one material only the last read would remain.
        QSqlQuery q = sql().SQL_Connection->exec(
            QStringLiteral("SELECT _ID_PRODUCT, _COUNT FROM _ORDER WHERE _TEMP_ID = :t"),
            {{QStringLiteral("t"), tempId}});
        QMap<int, double> out;
        while (q.next())
            out.insert(q.value(0).toInt(), q.value(1).toDouble());
        return out;
    }
    void addLine(int material, double count, double price,
                 const QString& name = QStringLiteral("Строка")) {
        // Writes the line straight into the database under the current order, past the quantity
        // box and its checks. This lets a test set up any quantity, price and name.
        test_shop::insert(*sql().SQL_Connection,
                          test_shop::OrderLine(sql().CurrentTempId, material, name, count, price));
        // The insert went around the dataset, so its query has to run again before the grid, the
        // total and the buttons can know of the line.
        sql().QueryCloseOpen(sql().Q_Order_Materials);
    }
    int orderCount() const {
        return sql()
            .SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDER_NUMS"))
            .toInt();
    }
    // Presses and releases the right button on the name cell of the first line. The clock stands
    // still meanwhile; a test that needs two presses a certain time apart adds to ticks between
    // two calls.
    void rightPressOnFirstLine() {
        QTableView* v = orders->orderGrid()->view();
        const QRect r = v->visualRect(
            v->model()->index(0, orders->orderGrid()->model()->columnOf(QStringLiteral("_NAME"))));
        QTest::mousePress(v->viewport(), Qt::RightButton, {}, r.center());
        QTest::mouseRelease(v->viewport(), Qt::RightButton, {}, r.center());
    }
};

} // namespace

// Covers the tree, the search, the material list, the photo and the empty-shop hints. Tests that
// need widgets build their own Panels, so no shop data passes from one to the next. QtTest runs a
// slot once for each row of the slot with the same name and the ending _data.
class TestCatalogBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    void layoutAndCaptions() {
        Panels p;
        QCOMPARE(p.browser->leftPanel()->width(), 254);
        QCOMPARE(p.browser->Image1()->height(), 230);
        QVERIFY(named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->isChecked());
        QCOMPARE(named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->text(),
                 QStringLiteral("Поиск по всем"));
        QCOMPARE(p.search()->font().pixelSize(), 19);
        QVERIFY(!named<QToolButton>(p.browser->middlePanel(), "cxButton1")
                     ->isEnabled()); // no new-product dialog yet
        QCOMPARE(named<QPlainTextEdit>(p.browser->middlePanel(), "cxDBMemo1")->height(), 130);
        QCOMPARE(named<BoundGrid>(p.browser->middlePanel(), "cxGrid2")->height(), 200);

        BoundGrid* g = p.browser->materialsGrid();
        const QStringList captions = {"Арт",     "Материал", "Единица", "Опт (Ш)",
                                      "Опт (В)", "Розн",     "Кол-во"};
        const QStringList fields = {"_ART",         "_NAME",       "_dimension", "_PRICE_OPT_H",
                                    "_PRICE_OPT_V", "_PRICE_ROZN", "_COUNT"};
        QCOMPARE(g->columnCount(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(g->column(i).caption, captions[i]);
            QCOMPARE(g->column(i).field, fields[i]);
            QVERIFY(!g->column(i).editable);
        }
        QCOMPARE(g->column(1).width, 202);
        // The column setting alone would not stop an edit, so the flags of the model are checked
        // too. Index (0, 0) needs a listed material, which the first section provides.
        QCOMPARE(g->model()->flags(g->model()->index(0, 0)) & Qt::ItemIsEditable, Qt::ItemFlags());

        BoundGrid* a = named<BoundGrid>(p.browser->middlePanel(), "cxGrid2");
        QCOMPARE(a->columnCount(), 6);
        QCOMPARE(a->column(0).caption, QStringLiteral("Дата"));
        QCOMPARE(a->column(4).caption, QStringLiteral("Цена (РОЗН)"));

        // The root row "Каталог" is not shown; the sections form the top level.
        BoundTree* tree = named<BoundTree>(p.browser->leftPanel(), "cxDBTreeList1");
        QCOMPARE(tree->model()->rowCount(), 2);
        QCOMPARE(tree->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Каталог"));
    }

    // Assistive tools name every control of the catalog panels and the order area.
    void controlsCarryAccessibleNames() {
        Panels p;
        QStringList unnamed;
        for (QWidget* root :
             {p.browser->leftPanel(), p.browser->middlePanel(), static_cast<QWidget*>(p.orders)})
            for (QWidget* w : root->findChildren<QWidget*>()) {
                // The inner parts of composite controls (a grid's corner) are named by it.
                if (w->objectName().startsWith(QLatin1String("qt_")) ||
                    qobject_cast<QAbstractItemView*>(w->parentWidget()))
                    continue;
                // Only controls a user types into, presses or browses must have a name; labels and
                // plain containers are passed over.
                if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                     qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w)) &&
                    w->accessibleName().isEmpty())
                    unnamed << w->objectName() + QLatin1Char('(') +
                                   QString::fromLatin1(w->metaObject()->className()) +
                                   QLatin1Char(')');
            }
        // Comparing the joined list with an empty string makes a failure print each unnamed
        // control with its class at once, where a check inside the loop would stop at the first.
        QCOMPARE(unnamed.join(QStringLiteral(", ")), QString());
    }

    // What a screen reader finds in the two panels: the search box and every button named,
    // the materials grid headed by its captions (no field names, no hidden columns) and its
    // prices read as the grid shows them.
    void screenReaderNames() {
        // Installed on the application ahead of Panels, so it is in place before the first widget
        // is built or asked for its name.
        AccessibleNames::install(qApp);
        Panels p;
        const auto name = [](QObject* o) {
            return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
        };
        QCOMPARE(name(p.search()), QStringLiteral("Поиск товара"));
        QCOMPARE(name(named<QToolButton>(p.browser->middlePanel(), "cxButton1")),
                 QStringLiteral("Новый товар"));
        QCOMPARE(name(named<QPlainTextEdit>(p.browser->middlePanel(), "cxDBMemo1")),
                 QStringLiteral("Описание"));
        // Buttons that would stay hidden even in a shown window are left out, and so is the corner
        // button, an inner part of the table view.
        for (QAbstractButton* b : p.window.findChildren<QAbstractButton*>())
            if (b->isVisibleTo(&p.window) && !b->inherits("QTableCornerButton"))
                QVERIFY2(!name(b).isEmpty(), qPrintable(b->objectName()));
        for (QLineEdit* e : p.window.findChildren<QLineEdit*>())
            if (e->isVisibleTo(&p.window))
                QVERIFY2(!name(e).isEmpty(), qPrintable(e->objectName()));

        p.clickCategory(QStringLiteral("Краски"));
        BoundGrid* g = p.browser->materialsGrid();
        // The header texts below are reached through the cells of row 0, so the list must not be
        // empty. This is why a category with materials is clicked first.
        QVERIFY(g->model()->rowCount() > 0);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(g->view());
        QAccessibleTableInterface* t = table->tableInterface();
        QVERIFY(t);
        QStringList heads, shown;
        for (int c = 0; c < t->columnCount(); ++c)
            heads << t->cellAt(0, c)->tableCellInterface()->columnHeaderCells().first()->text(
                QAccessible::Name);
        for (int i = 0; i < g->columnCount(); ++i)
            if (g->column(i).visible)
                shown << g->column(i).caption;
        // The accessible table has to offer the visible columns and no others, in the same order.
        // A hidden column or a raw field name such as "_PRICE_ROZN" would show up as a difference
        // here.
        QCOMPARE(heads, shown);
        QVERIFY(heads.contains(QStringLiteral("Материал")));
        QVERIFY(heads.contains(QStringLiteral("Кол-во")));
        for (const QString& h : heads)
            QVERIFY2(!h.startsWith(QLatin1Char('_')), qPrintable(h));
        // This position counts the columns as the accessible table offers them, which may differ
        // from the column number in the model when columns are hidden.
        const int price = int(heads.indexOf(QStringLiteral("Розн")));
        QVERIFY(price >= 0);
        QCOMPARE(t->cellAt(0, price)->text(QAccessible::Name),
                 g->cellText(0, QStringLiteral("_PRICE_ROZN")));
    }

    void listFollowsTheTreeFromTheStart() {
        Panels p;
        QCOMPARE(p.materials()->masterSource(), p.sql().Q_Catalog);
        // Only the current record of the catalog moves here; no widget is touched. The list has to
        // follow through the master link between the two datasets.
        QVERIFY(p.sql().Q_Catalog->locate(QStringLiteral("_ID"), 3));
        QCOMPARE(p.listedIds(), (QList<int>{102, 103, 105}));
        QVERIFY(p.sql().Q_Catalog->locate(QStringLiteral("_ID"), 2));
        QCOMPARE(p.listedIds(), (QList<int>{101, 104}));
    }

    // A search needs two characters. "ш" leaves section 2 listed, "шп" finds 102 in section 3
    // because searching everywhere is ticked at the start. Deleting back to one character or to
    // none keeps the last result; the list does not return to the section.
    void oneCharacterLeavesTheList() {
        Panels p;
        p.clickCategory(QStringLiteral("Краски"));
        QCOMPARE(p.listedIds(), (QList<int>{101, 104}));
        p.focusSearch();
        typeText(p.search(), QStringLiteral("ш"));
        QCOMPARE(p.listedIds(), (QList<int>{101, 104}));
        typeText(p.search(), QStringLiteral("п"));
        QCOMPARE(p.listedIds(), (QList<int>{102}));
        QTest::keyClick(p.search(), Qt::Key_Backspace);
        QCOMPARE(p.search()->text(), QStringLiteral("ш"));
        QCOMPARE(p.listedIds(), (QList<int>{102}));
        QTest::keyClick(p.search(), Qt::Key_Backspace);
        QCOMPARE(p.listedIds(), (QList<int>{102}));
    }

    void searchWithAndWithoutAll_data() {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QList<int>>("expected");
        // "КРА" is typed in capitals and still finds names with "Кра" and "кра", so the match
        // ignores case for Cyrillic too. Unticked, the search stays in the clicked section 3,
        // where only 105 matches.
        QTest::newRow("ticked: every section") << true << QList<int>{101, 104, 105};
        QTest::newRow("unticked: the current section") << false << QList<int>{105};
    }
    void searchWithAndWithoutAll() {
        QFETCH(bool, all);
        QFETCH(QList<int>, expected);
        Panels p;
        p.clickCategory(QStringLiteral("Смеси"));
        named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->setChecked(all);
        p.focusSearch();
        typeText(p.search(), QStringLiteral("КРА"));
        QCOMPARE(p.listedIds(), expected);
        // The parameter keeps the text as typed; ignoring case is left to the search itself.
        QCOMPARE(p.materials()->param(QStringLiteral("str")).toString(), QStringLiteral("КРА"));
        // Ticking or unticking re-runs that search with or without the section.
        named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->setChecked(!all);
        const QList<int> other = all ? QList<int>{105} : QList<int>{101, 104, 105};
        QCOMPARE(p.listedIds(), other);
    }

    void treeClickThenTicking() {
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("грунт"));
        QCOMPARE(p.listedIds(), (QList<int>{103, 105}));
        p.clickCategory(QStringLiteral("Краски"));
        // The click forgets the search, whatever "Поиск по всем" says.
        QVERIFY(p.search()->text().isEmpty());
        QVERIFY(p.materials()->param(QStringLiteral("str")).toString().isEmpty());
        QVERIFY(named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->isChecked());
        QCOMPARE(p.listedIds(), (QList<int>{101, 104}));
        // With no search text the box alone decides what is listed. Unticked gives the clicked
        // section, 101 and 104; ticked gives the whole catalog, all five materials on sale;
        // unticking returns to the same section.
        named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->setChecked(false);
        QCOMPARE(p.listedIds(), (QList<int>{101, 104}));
        named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->setChecked(true);
        QCOMPARE(p.listedIds(), (QList<int>{101, 102, 103, 104, 105}));
        named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->setChecked(false);
        QCOMPARE(p.listedIds(), (QList<int>{101, 104}));
    }

    void stockColours_data() {
        QTest::addColumn<int>("material");
        QTest::addColumn<QColor>("colour");
        // Zero and below is pink, up to and including 10 is yellow, and 10.5 already has no
        // colour. An invalid QColor stands for "no background of its own".
        QTest::newRow("0 is pink") << 103 << QColor(252, 156, 185);
        QTest::newRow("negative is pink") << 105 << QColor(252, 156, 185);
        QTest::newRow("10 is yellow") << 102 << QColor(255, 255, 183);
        QTest::newRow("10.5 has none") << 104 << QColor();
        QTest::newRow("20 has none") << 101 << QColor();
    }
    void stockColours() {
        QFETCH(int, material);
        QFETCH(QColor, colour);
        Panels p;
        // The box is ticked at the start and reports only changes, so ticking it again would do
        // nothing. Taking the tick off and setting it again makes the list load the whole catalog,
        // in which each tested material can be located.
        named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")->setChecked(false);
        named<QCheckBox>(p.browser->middlePanel(), "cxCheckBox1")
            ->setChecked(true); // the whole catalog
        QVERIFY(p.materials()->locate(QStringLiteral("_ID"), material));
        const int row = p.materials()->currentRow();
        QCOMPARE(p.browser->materialsGrid()->cellStyle(row, QStringLiteral("_COUNT")).background,
                 colour);
        // Only the stock column is coloured.
        QCOMPARE(p.browser->materialsGrid()->cellStyle(row, QStringLiteral("_NAME")).background,
                 QColor());
        // The current material is the selected row, the one Enter adds: its warning is still
        // painted, while the rest of the row shows the selection.
        QTableView* v = p.browser->materialsGrid()->view();
        QVERIFY(v->selectionModel()->isRowSelected(row, QModelIndex()));
        const QModelIndex count =
            v->model()->index(row, p.browser->materialsGrid()->model()->columnOf(kCountField));
        // A column scrolled out of sight is not part of the grabbed picture. The cell is brought
        // into view first, and its rectangle is read only after the scrolling, because scrolling
        // moves it.
        v->scrollTo(count);
        QImage shot = v->viewport()->grab().toImage();
        const QRect cell = v->visualRect(count);
        QVERIFY(shot.rect().contains(cell.center()));
        // The sample is taken near the left edge of the cell, not at its centre, to read the
        // background and not a digit. A cell without a warning colour must show the selection
        // colour there, since its row is selected.
        const QColor painted = shot.pixelColor(cell.left() + 5, cell.center().y());
        const QColor highlight = v->palette().color(QPalette::Active, QPalette::Highlight);
        QCOMPARE(painted, colour.isValid() ? colour : highlight);
        const QModelIndex nameIndex = v->model()->index(
            row, p.browser->materialsGrid()->model()->columnOf(QStringLiteral("_NAME")));
        v->scrollTo(nameIndex);
        shot = v->viewport()->grab().toImage();
        const QRect name = v->visualRect(nameIndex);
        QCOMPARE(shot.pixelColor(name.right() - 3, name.center().y()), highlight);
    }

    void firstRowBoldWhileSearching() {
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр"));
        BoundGrid* g = p.browser->materialsGrid();
        // The bold row is the one Enter in the search box would add. Once the focus goes to the
        // grid, Enter works on the focused row instead, and the mark has to disappear.
        QVERIFY(g->cellStyle(0, QStringLiteral("_NAME")).bold);
        QVERIFY(!g->cellStyle(1, QStringLiteral("_NAME")).bold);
        g->view()->setFocus();
        QTRY_VERIFY(!p.search()->hasFocus());
        QVERIFY(!g->cellStyle(0, QStringLiteral("_NAME")).bold);
    }

    // Keys move on while a photo decodes: the area ends showing the photo of the record the
    // keys end on, never the one decoded for a record passed by.
    void photoOfTheRecordTheKeysEndOn() {
        Panels p;
        QImage red(800, 500, QImage::Format_RGB32);
        red.fill(QColor(220, 20, 20));
        QByteArray redBytes;
        QBuffer buf(&redBytes);
        buf.open(QIODevice::WriteOnly);
        // The second photo differs from the blue one both in colour and in size (800x500 against
        // 1000x600), so a mix-up shows in either check.
        red.save(&buf, "JPG");
        p.sql().SQL_Connection->exec(
            QStringLiteral("UPDATE _MATERIALS SET _IMAGE = :img WHERE _ID = 104"),
            {{QStringLiteral("img"), redBytes}});
        p.focusSearch();
        typeText(p.search(), QStringLiteral("синяя"));
        QCOMPARE(p.listedIds(), (QList<int>{104}));
        QCoreApplication::sendPostedEvents(p.browser); // the current record: red photo decoding
        PhotoView* photo = p.browser->Image1();
        // The line above sent only the events posted to the browser itself, not the whole queue.
        // The record is taken up and decoding begins, and the test can move on to another record
        // while that decoding is still open.
        QVERIFY(photo->isDecoding());
        p.search()->selectAll();
        typeText(p.search(), QStringLiteral("краска белая"));
        QCOMPARE(p.listedIds(), (QList<int>{101}));
        QCoreApplication::sendPostedEvents(p.browser);
        QTRY_VERIFY(!photo->isDecoding());
        // The decoding for the record passed by may still be running in the pool. Waiting for it
        // and then serving the events gives a late red result its chance to arrive; without this
        // the test could pass merely because it looked too early.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(photo->pictureSize(), QSize(1000, 600));
        const QImage shot = photo->grab().toImage();
        const QColor mid = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        // The photo is drawn scaled, so the colour is checked by bounds. Blue 200 and red 40 pass,
        // while the other photo with blue 20 and red 220 fails both.
        QVERIFY2(mid.blue() > 150 && mid.red() < 80, qPrintable(mid.name()));
    }

    void photoAndDescriptionFollowTheMaterial() {
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("краска белая"));
        QCOMPARE(p.listedIds(), (QList<int>{101}));
        // Typing does not wait for the current record: it follows once the keys are served.
        QVERIFY(p.browser->Image1()->picture().isNull());
        QVERIFY(
            named<QPlainTextEdit>(p.browser->middlePanel(), "cxDBMemo1")->toPlainText().isEmpty());
        QTRY_COMPARE(named<QPlainTextEdit>(p.browser->middlePanel(), "cxDBMemo1")->toPlainText(),
                     QStringLiteral("Для стен и потолков"));
        QCOMPARE(p.browser->Image1()->picture().size(), QSize(1000, 600));
        QCOMPARE(p.browser->Image1()->pictureSize(), QSize(1000, 600));
        // Typing into the memo saves nothing.
        named<QPlainTextEdit>(p.browser->middlePanel(), "cxDBMemo1")
            ->setPlainText(QStringLiteral("чужой текст"));
        QCOMPARE(p.sql()
                     .SQL_Connection
                     ->scalar(QStringLiteral("SELECT _DESCRIPTION FROM _MATERIALS WHERE _ID = 101"))
                     .toString(),
                 QStringLiteral("Для стен и потолков"));
        // Selecting the old text first makes the typing replace it. Material 104 has neither photo
        // nor description, so both areas must become empty and not keep those of the material
        // before.
        p.search()->selectAll();
        typeText(p.search(), QStringLiteral("синяя"));
        QCOMPARE(p.listedIds(), (QList<int>{104}));
        QTRY_VERIFY(
            named<QPlainTextEdit>(p.browser->middlePanel(), "cxDBMemo1")->toPlainText().isEmpty());
        QVERIFY(p.browser->Image1()->picture().isNull());
    }

    void hoverOpensTheViewer_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QSize>("viewer"); // invalid: nothing opens
        QTest::newRow("1000x600 opens at 500x300") << QStringLiteral("белая") << QSize(500, 300);
        QTest::newRow("no photo opens nothing") << QStringLiteral("синяя") << QSize();
    }
    void hoverOpensTheViewer() {
        QFETCH(QString, search);
        QFETCH(QSize, viewer);
        Panels p;
        p.focusSearch();
        typeText(p.search(), search);
        QCOMPARE(p.materials()->rowCount(), 1);
        PhotoView* photo = p.browser->Image1();
        // The current record follows the keys once they are served.
        QCoreApplication::sendPostedEvents(p.browser);
        // The enter event is made by hand and sent straight to the photo, so the test does not
        // depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), photo->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(photo, &enter);
        // An invalid expected size means the viewer must stay closed; there is then nothing left
        // to compare.
        QCOMPARE(p.viewer.isVisible(), viewer.isValid());
        if (!viewer.isValid())
            return;
        QCOMPARE(p.viewer.size(), viewer);
        QCOMPARE(p.viewer.picture().size(), QSize(1000, 600));
        // The viewer does not take the focus from the search box.
        QVERIFY(p.search()->hasFocus());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(photo, &leave);
        QVERIFY(!p.viewer.isVisible());
    }

    void viewerSizeRule_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("expected");
        // A picture wider than 500 is brought down to 500 and its height follows, cut to whole
        // pixels: 501x333 gives 333 * 500 / 501 = 332.3, so 332, and 1500x1001 gives 333.7, so
        // 333. At 500 or less nothing changes, and without a screen size the height is not
        // limited, as 500x800 shows.
        QTest::newRow("wide") << QSize(1000, 600) << QSize(500, 300);
        QTest::newRow("exactly 500") << QSize(500, 800) << QSize(500, 800);
        QTest::newRow("small stays") << QSize(120, 90) << QSize(120, 90);
        QTest::newRow("501 still 500 wide") << QSize(501, 333) << QSize(500, 332);
        QTest::newRow("height cut to whole pixels") << QSize(1500, 1001) << QSize(500, 333);
    }
    void viewerSizeRule() {
        QFETCH(QSize, picture);
        QFETCH(QSize, expected);
        QCOMPARE(CatalogBrowser::viewerSize(picture), expected);
    }

    void viewerFitsTheScreen_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("expected");
        // The 500 limit and both sides of the screen apply together, and the tightest one sets the
        // scale. 600x3000 would be 500x2500, still too tall for 1040, so it becomes 600 * 1040 /
        // 3000 = 208 wide. 300x2000 gives 300 * 600 / 2000 = 90. On a screen 400 wide, 1000x600
        // shrinks to 400x240.
        QTest::newRow("tall: the height fits")
            << QSize(600, 3000) << QSize(1920, 1040) << QSize(208, 1040);
        QTest::newRow("tall and narrow") << QSize(300, 2000) << QSize(800, 600) << QSize(90, 600);
        QTest::newRow("fits already") << QSize(1000, 600) << QSize(800, 600) << QSize(500, 300);
        QTest::newRow("small screen, wide picture")
            << QSize(1000, 600) << QSize(400, 600) << QSize(400, 240);
    }
    void viewerFitsTheScreen() {
        QFETCH(QSize, picture);
        QFETCH(QSize, screen);
        QFETCH(QSize, expected);
        QCOMPARE(CatalogBrowser::viewerSize(picture, screen), expected);
    }

    void tallPhotoStaysOnTheScreen() {
        Panels p;
        p.sql().SQL_Connection->exec(
            QStringLiteral("UPDATE _MATERIALS SET _IMAGE = :img WHERE _ID = 104"),
            {{QStringLiteral("img"), pngOf(600, 3000)}});
        p.focusSearch();
        typeText(p.search(), QStringLiteral("синяя"));
        QCOMPARE(p.materials()->rowCount(), 1);
        PhotoView* photo = p.browser->Image1();
        // The photo is decoded after the record changes, so its size is waited for before the
        // pointer enters; the viewer takes its size from the picture.
        QTRY_COMPARE(photo->pictureSize(), QSize(600, 3000));
        QCOMPARE(photo->picture().size(), QSize(600, 3000));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), photo->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(photo, &enter);
        QVERIFY(p.viewer.isVisible());
        const QRect desk = TFormImage::desktop();
        QVERIFY(desk.isValid());
        QVERIFY2(desk.contains(p.viewer.geometry()), qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                                                    .arg(p.viewer.width())
                                                                    .arg(p.viewer.height())
                                                                    .arg(desk.width())
                                                                    .arg(desk.height())));
        // At 500 wide this photo would be 2500 high, so on a desktop lower than that the height is
        // the limit. The viewer then fills the full height, and the width follows with its
        // fraction cut off.
        QCOMPARE(p.viewer.height(), desk.height());
        QCOMPARE(p.viewer.width(), int(600.0 * desk.height() / 3000.0));
        QVERIFY(!p.viewer.pictureRect().isEmpty());
    }

    void downInSearchBox_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("row");
        // The first hit is already current while typing. With a single hit Down has no further row
        // and just hands the focus to the grid; with "кр" it also steps on to the second row.
        QTest::newRow("one row: only the focus moves") << QStringLiteral("шп") << 0;
        QTest::newRow("several rows: the second") << QStringLiteral("кр") << 1;
    }
    void downInSearchBox() {
        QFETCH(QString, search);
        QFETCH(int, row);
        Panels p;
        p.focusSearch();
        typeText(p.search(), search);
        QCOMPARE(p.materials()->currentRow(), 0);
        QTest::keyClick(p.search(), Qt::Key_Down);
        QTRY_VERIFY(p.browser->materialsGrid()->view()->hasFocus());
        QCOMPARE(p.materials()->currentRow(), row);
        QVERIFY(p.browser->materialsGrid()->view()->selectionModel()->isRowSelected(row,
                                                                                    QModelIndex()));
    }

    void tabMarksTheFocusedRow() {
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр"));
        QTableView* v = p.browser->materialsGrid()->view();
        v->setFocus();
        QTRY_VERIFY(v->hasFocus());
        p.materials()->setCurrentRow(2);
        // Pulls the current record (row 2, the last of the three hits) and the visible selection
        // apart, so that the selection found after Tab can only come from handling that key.
        v->selectionModel()->clearSelection();
        QTest::keyClick(v, Qt::Key_Tab);
        QVERIFY(v->selectionModel()->isRowSelected(2, QModelIndex()));
    }

    void saleEditorTakesTheHook() {
        Panels p;
        int calls = 0;
        // The hook sees the keys of the search box before the box acts on them, and returning true
        // claims the key. Only Down is counted, since the keys typed for the search may reach the
        // hook too. A claimed Down must leave both the focus and the current row alone.
        p.browser->setSaleEditorKeyHook([&calls](QObject*, QKeyEvent* k) {
            calls += k->key() == Qt::Key_Down;
            return true;
        });
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр"));
        QTest::keyClick(p.search(), Qt::Key_Down);
        QVERIFY(calls >= 1);
        QVERIFY(p.search()->hasFocus());
        QCOMPARE(p.materials()->currentRow(), 0);
    }

    void defaultCategoryIsStored() {
        Panels p;
        p.clickCategory(QStringLiteral("Смеси"));
        // Stores the id of the clicked category, 3, in the settings table. The text of the menu
        // item must stay the same afterwards.
        named<QAction>(p.browser->leftPanel(), "N2")->trigger();
        QCOMPARE(p.sql()
                     .SQL_Connection->scalar(QStringLiteral("SELECT _defparent FROM _settings"))
                     .toInt(),
                 3);
        QCOMPARE(named<QAction>(p.browser->leftPanel(), "N2")->text(),
                 QStringLiteral("По умолчанию при запуске"));
    }

    void optionsShowAndHide() {
        Panels p;
        p.browser->setPhotoVisible(false);
        p.browser->setDescriptionVisible(false);
        p.browser->setArrivalsVisible(false);
        QVERIFY(!p.browser->photoVisible() && !p.browser->descriptionVisible() &&
                !p.browser->arrivalsVisible());
        QVERIFY(!p.browser->Image1()->isVisible());
        p.focusSearch();
        typeText(p.search(), QStringLiteral("белая"));
        // A hidden photo area reads no picture; showing it again fetches the current one.
        QVERIFY(p.browser->Image1()->picture().isNull());
        // Here the photo widget is shown directly and not through setPhotoVisible. The picture has
        // to be there at once, without waiting for events, and photoVisible has to agree with the
        // widget.
        p.browser->Image1()->setVisible(true);
        QCOMPARE(p.browser->Image1()->picture().size(), QSize(1000, 600));
        QVERIFY(p.browser->photoVisible());
    }

    // A new shop: the root row to click and, over the empty list, what to do first with the
    // buttons that do it.
    void emptyShopShowsFirstSteps() {
        Panels p(test_shop::ShopRows{});
        QAbstractItemModel* tree =
            named<BoundTree>(p.browser->leftPanel(), "cxDBTreeList1")->model();
        QCOMPARE(tree->rowCount(), 1);
        QCOMPARE(tree->index(0, 0).data().toString(), QStringLiteral("Каталог"));

        QWidget* steps = named<QWidget>(p.browser->middlePanel(), "firstSteps");
        QTRY_VERIFY(steps->isVisible());
        auto* text = steps->findChild<QLabel*>(QStringLiteral("firstStepsText"));
        QVERIFY(text);
        QCOMPARE(
            text->text(),
            QStringLiteral("Каталог пуст. Загрузите каталог из книги Excel или добавьте товар."));
        // Over the whole list, whatever size it took.
        QTRY_VERIFY(
            steps->geometry().contains(p.browser->materialsGrid()->view()->viewport()->rect()));

        QPushButton* import = named<QPushButton>(p.browser->middlePanel(), "btnFirstImport");
        QPushButton* product = named<QPushButton>(p.browser->middlePanel(), "btnFirstProduct");
        QCOMPARE(import->text(), QStringLiteral("Загрузить"));
        QCOMPARE(product->text(), QStringLiteral("Новый товар"));
        QCOMPARE(import->accessibleName(), QStringLiteral("Загрузить"));
        QCOMPARE(product->accessibleName(), QStringLiteral("Новый товар"));
        // Nothing to run until the composition root installs the actions.
        QVERIFY(!import->isEnabled());
        QVERIFY(!product->isEnabled());
        int imports = 0, products = 0;
        // Giving a handler also enables its button; a click on a disabled button would not be
        // delivered and the count would stay 0. Both counters are compared after each click, so
        // swapped handlers would be noticed.
        p.browser->setImportWorkbookHandler([&imports] { ++imports; });
        p.browser->setNewProductHandler([&products] { ++products; });
        QTest::mouseClick(import, Qt::LeftButton);
        QCOMPARE(imports, 1);
        QCOMPARE(products, 0);
        QTest::mouseClick(product, Qt::LeftButton);
        QCOMPARE(products, 1);
        QCOMPARE(imports, 1);

        // Clicking the root row lists what hangs right below it: nothing yet, still the steps.
        QTest::mouseClick(named<BoundTree>(p.browser->leftPanel(), "cxDBTreeList1")->viewport(),
                          Qt::LeftButton, {},
                          named<BoundTree>(p.browser->leftPanel(), "cxDBTreeList1")
                              ->visualRect(tree->index(0, 0))
                              .center());
        QVERIFY(steps->isVisible());
    }

    // The first material (here written by another counter, then the list run again) ends the
    // first steps; a root that gets a first section gives its place to it.
    void firstStepsGoWithTheFirstMaterial() {
        Panels p(test_shop::ShopRows{});
        QTRY_VERIFY(named<QWidget>(p.browser->middlePanel(), "firstSteps")->isVisible());
        {
            DbConnection c;
            c.openFile(p.fixture.shop().dataFile());
            // The section hangs below id 1, the root row, and the material below the section. The
            // shop was made with no rows of its own, so ids 2 and 1 are free.
            c.exec(QStringLiteral("INSERT INTO _CATALOG (_ID, _NAME, _ID_PARENT, _ACTIVE) VALUES "
                                  "(2, 'Краски', 1, 1)"));
            c.exec(QStringLiteral(
                "INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _ID_DIMENSION, _COUNT,"
                " _ACTIVE) VALUES (1, 2, 1, 'Краска белая', 1, 5, 1)"));
        }
        // The rows came in through another connection, so nothing on screen knows of them until
        // the data module reads everything again.
        p.sql().RefreshFull();
        QVERIFY(!named<QWidget>(p.browser->middlePanel(), "firstSteps")->isVisible());
        QAbstractItemModel* tree =
            named<BoundTree>(p.browser->leftPanel(), "cxDBTreeList1")->model();
        // The tree has one top row both before and after, so the count alone proves nothing. The
        // name tells that the section has taken the place of the root row.
        QCOMPARE(tree->rowCount(), 1);
        QCOMPARE(tree->index(0, 0).data().toString(), QStringLiteral("Краски"));
    }

    // A search that finds nothing in a shop with materials is no empty shop.
    void noFirstStepsInAShopWithMaterials() {
        Panels p;
        QVERIFY(!named<QWidget>(p.browser->middlePanel(), "firstSteps")->isVisible());
        p.focusSearch();
        typeText(p.search(), QStringLiteral("нет такого"));
        QCOMPARE(p.materials()->rowCount(), 0);
        QVERIFY(!named<QWidget>(p.browser->middlePanel(), "firstSteps")->isVisible());
    }

    void panelResizeIsReported() {
        Panels p;
        QSignalSpy spy(p.browser, &CatalogBrowser::Panel1Resize);
        p.browser->middlePanel()->setFixedWidth(600);
        QTRY_VERIFY(!spy.isEmpty());
        // The width reaches the panel through the layout, which may pass intermediate sizes, so
        // the last report is the one compared. Its first argument is the new width.
        QCOMPARE(spy.last().first().toInt(), 600);
    }
};

// Covers the order tabs, the lines grid and the buttons below it, along with the ways a material
// gets into an order. Results are mostly read back from the database through linesOf or scalar,
// not just from the grid, to show that a change was stored.
class TestCurrentOrders : public QObject {
    Q_OBJECT
private slots:
    // The expected texts depend on the shop's locale: the decimal comma in "Остаток: 10,5", the
    // answer "1,5" and the currency sign of the total.
    void initTestCase() { useShopLocale(); }

    void layout() {
        Panels p;
        BoundGrid* g = p.orders->orderGrid();
        QCOMPARE(g->columnCount(), 5);
        QVERIFY(!g->isColumnVisible(QStringLiteral("_ID_PRODUCT")));
        QCOMPARE(g->columnCaption(QStringLiteral("_NAME")), QStringLiteral("Наименование"));
        QCOMPARE(g->column(2).caption, QStringLiteral("Кол-во"));
        QVERIFY(g->column(2).editable && g->column(3).editable);
        QVERIFY(!g->column(1).editable && !g->column(4).editable);
        QCOMPARE(g->column(4).footerFormat, QStringLiteral("0.00"));
        QCOMPARE(named<QPushButton>(p.orders, "cxButton4")->text(), QStringLiteral("Сохранить"));
        QCOMPARE(named<QPushButton>(p.orders, "cxButton4")->size(), QSize(109, 39));
        QCOMPARE(named<QToolButton>(p.orders, "cxButton7")->size(), QSize(50, 39));
        QVERIFY(!named<QPushButton>(p.orders, "cxButton4")->isEnabled()); // no checkout yet
        QVERIFY(!named<QLabel>(p.orders, "cxLabel1")->isVisible());
        QVERIFY(named<QLabel>(p.orders, "cxLabel1")->font().bold());
        // Large enough to read across the counter.
        QCOMPARE(named<QLabel>(p.orders, "cxLabel1")->font().pixelSize(), 28);
        // The first tab carries the only order; the grid sits in it.
        QCOMPARE(p.orders->tabCount(), 1);
        QCOMPARE(p.orders->tabCaption(0),
                 p.sql().Q_OrderList->fieldValue(QStringLiteral("_NUM")).toString());
        QCOMPARE(g->parentWidget(), p.orders->cxPageControl1()->widget(0));
    }

    void addWithAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("added"); // 0: nothing
        QTest::newRow("zero") << "0" << true << 0.0;
        QTest::newRow("empty") << "" << true << 0.0;
        QTest::newRow("cancelled") << "" << false << 0.0;
        QTest::newRow("not a number") << "abc" << true << 0.0;
        // A negative quantity is taken as it is, while zero adds no line. Comma and point both
        // work as the decimal sign.
        QTest::newRow("negative") << "-2" << true << -2.0;
        QTest::newRow("locale decimal") << "1,5" << true << 1.5;
        QTest::newRow("keypad point") << "2.5" << true << 2.5;
        // These texts can pass for numbers in a parser, and 1e400 lies beyond the largest double,
        // about 1.8e308. None of them may reach the order, where one such line would spoil the
        // total.
        QTest::newRow("nan") << "nan" << true << 0.0;
        QTest::newRow("inf") << "inf" << true << 0.0;
        QTest::newRow("-inf") << "-inf" << true << 0.0;
        QTest::newRow("1e400") << "1e400" << true << 0.0;
    }
    void addWithAnswer() {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(double, added);
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр"));
        p.dlg.expectInput(answer, ok, QStringLiteral("Укажите кол-во:"));
        // Enter in the search box adds the current material, the first hit. For "кр" that is 101,
        // which the caption of the box confirms.
        QTest::keyClick(p.search(), Qt::Key_Return);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Краска белая"));
        QVERIFY(p.dlg.lastPrompt().defaultText.isEmpty());
        const QMap<int, double> lines = p.linesOf(p.sql().CurrentTempId);
        // Comparing with an exact 0 is sound because the value comes unchanged from the data rows.
        // An answer that adds nothing must also leave the total label hidden, as it is for an
        // order without lines.
        if (added == 0) {
            QVERIFY(lines.isEmpty());
            QVERIFY(!named<QLabel>(p.orders, "cxLabel1")->isVisible());
            return;
        }
        QCOMPARE(lines, (QMap<int, double>{{101, added}}));
        QCOMPARE(p.lines()->rowCount(), 1);
        QVERIFY(named<QLabel>(p.orders, "cxLabel1")->isVisible());
        // Ready for the next search.
        QVERIFY(p.search()->hasFocus());
        // The old text stays but is selected, so the next keystroke replaces it and starts a new
        // search.
        QCOMPARE(p.search()->selectedText(), QStringLiteral("кр"));
    }

    // The quantity box says what is being added: name, unit, the retail price the line takes
    // and the stock, the question last (a fractional stock, a material that ran out).
    void quantityBoxNamesTheMaterial_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("in stock") << QStringLiteral("белая")
                                  << QStringList{QStringLiteral("Краска белая"),
                                                 QStringLiteral("Единица: л."),
                                                 QStringLiteral("Цена: ") + Money::text(120),
                                                 QStringLiteral("Остаток: 20"),
                                                 QStringLiteral("Укажите кол-во:")};
        QTest::newRow("fractional stock")
            << QStringLiteral("синяя")
            << QStringList{QStringLiteral("Краска синяя"), QStringLiteral("Единица: л."),
                           QStringLiteral("Цена: ") + Money::text(130),
                           QStringLiteral("Остаток: 10,5"), QStringLiteral("Укажите кол-во:")};
        // "а-гр" occurs only in "Краска-грунт", so the search leaves one row. The expected prices
        // go through Money::text, which keeps the row right whatever spaces and signs the locale
        // puts into 1234.5.
        QTest::newRow("ran out") << QStringLiteral("а-гр")
                                 << QStringList{QStringLiteral("Краска-грунт"),
                                                QStringLiteral("Единица: л."),
                                                QStringLiteral("Цена: ") + Money::text(1234.5),
                                                QStringLiteral("Остаток: -1"),
                                                QStringLiteral("Укажите кол-во:")};
    }
    void quantityBoxNamesTheMaterial() {
        QFETCH(QString, search);
        QFETCH(QStringList, lines);
        Panels p;
        p.focusSearch();
        typeText(p.search(), search);
        QCOMPARE(p.materials()->rowCount(), 1);
        // The answer is a cancel because only the question matters here; the order stays as it
        // was.
        p.dlg.expectInput(QString(), false, QStringLiteral("Укажите кол-во:"));
        QTest::keyClick(p.search(), Qt::Key_Return);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.lastPrompt().text.split(QLatin1Char('\n')), lines);
        QCOMPARE(p.dlg.lastPrompt().caption, lines.first());
    }

    void enterWithoutRowsAsksNothing() {
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("нет такого"));
        QCOMPARE(p.materials()->rowCount(), 0);
        // No answer was queued, so a box opened by this key would be noticed. With an empty list
        // there is no material to ask about.
        QTest::keyClick(p.search(), Qt::Key_Return);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.promptCount(), 0);
    }

    void doubleClickAdds() {
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр"));
        QTableView* v = p.browser->materialsGrid()->view();
        const QRect r = v->visualRect(v->model()->index(1, 1));
        p.dlg.expectInput(QStringLiteral("3"), true, QStringLiteral("Укажите кол-во:"));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Краска синяя"));
        QCOMPARE(p.linesOf(p.sql().CurrentTempId), (QMap<int, double>{{104, 3.0}}));
        // Enter in the grid adds the focused material as well.
        v->setFocus();
        QTRY_VERIFY(v->hasFocus());
        p.dlg.expectInput(QStringLiteral("2"), true, QStringLiteral("Укажите кол-во:"));
        QTest::keyClick(v, Qt::Key_Return);
        QV_VERIFY_DIALOGS(p.dlg);
        // The second addition raises the existing line from 3 to 5. A separate new line would have
        // shown a quantity of 2 or 3 here, since the map keeps one value for each material.
        QCOMPARE(p.linesOf(p.sql().CurrentTempId), (QMap<int, double>{{104, 5.0}}));
    }

    void selectingAMaterialFindsItsLine() {
        Panels p;
        p.addLine(101, 1, 120, QStringLiteral("Краска белая"));
        p.addLine(104, 2, 130, QStringLiteral("Краска синяя"));
        p.lines()->locate(QStringLiteral("_ID_PRODUCT"), 101);
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр"));
        p.materials()->locate(QStringLiteral("_ID"), 104);
        QCOMPARE(p.lines()->fieldValue(QStringLiteral("_ID_PRODUCT")).toInt(), 104);
        const int row = p.lines()->currentRow();
        QVERIFY(p.orders->lineIsBold(row));
        QVERIFY(p.orders->orderGrid()->cellStyle(row, QStringLiteral("_NAME")).bold);
        // The order has exactly two lines, so 1 - row is the other one.
        QVERIFY(!p.orders->lineIsBold(1 - row));
        // A material that is not in the order moves nothing.
        p.materials()->locate(QStringLiteral("_ID"), 105);
        QCOMPARE(p.lines()->fieldValue(QStringLiteral("_ID_PRODUCT")).toInt(), 104);
        // The current order line stays on 104, but bold marks a line whose material is current in
        // the catalog, so the mark goes when the catalog moves to 105.
        QVERIFY(!p.orders->lineIsBold(row));
    }

    // The order grid is repainted for the catalog only when its bold line comes or goes: a
    // search moves the catalog on every keystroke.
    void orderGridRepaintsOnlyForItsBoldLine() {
        Panels p;
        p.addLine(104, 2, 130, QStringLiteral("Краска синяя"));
        p.addLine(102, 1, 350, QStringLiteral("Шпаклевка"));
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр")); // 101, 104 and 105 listed
        QWidget* viewport = p.orders->orderGrid()->view()->viewport();
        EventCounter paints(viewport, QEvent::Paint);
        // One pass over the events can post new ones, such as a repaint after a layout, so several
        // passes are made before counting.
        auto settle = [] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        };
        // Gives the number of paint events caused by one move. Everything still pending is served
        // before the counter is cleared, so earlier work is not charged to the move, and served
        // again afterwards, because repaints are delivered later and not inside the call.
        auto paintsAfter = [&](const std::function<void()>& move) {
            settle();
            paints.count = 0;
            move();
            settle();
            return paints.count;
        };
        auto moveTo = [&](int id) {
            return paintsAfter([&] { QVERIFY(p.materials()->locate(QStringLiteral("_ID"), id)); });
        };
        // Nothing bold before or after: not repainted.
        moveTo(105);
        QCOMPARE(moveTo(101), 0);
        QCOMPARE(moveTo(105), 0);
        // "кра" finds the same three materials and starts again at the first, 101. None of the
        // rows it passes is to turn a line bold, so the keystroke may not cost the order grid a
        // repaint.
        QCOMPARE(paintsAfter([&] { typeText(p.search(), QStringLiteral("а")); }), 0);
        QCOMPARE(p.materials()->fieldValue(QStringLiteral("_ID")).toInt(), 101);
        // A material of the order makes its line bold, and the next one takes that back.
        QVERIFY(moveTo(104) > 0);
        const int row = p.lines()->currentRow();
        QVERIFY(p.orders->orderGrid()->cellStyle(row, QStringLiteral("_NAME")).bold);
        QVERIFY(moveTo(105) > 0);
        QVERIFY(!p.orders->orderGrid()->cellStyle(row, QStringLiteral("_NAME")).bold);
        // The lines read again while nothing is bold, then a move to a material of theirs.
        p.sql().QueryCloseOpen(p.lines());
        QCOMPARE(moveTo(101), 0);
        QVERIFY(moveTo(104) > 0);
        QVERIFY(p.orders->lineIsBold(p.lines()->currentRow()));
    }

    // A search keystroke runs the list once: neither the list nor the arrivals of its first
    // material pass through an empty, closed state on the way (each would flash its empty text
    // and scroll bars and be laid out twice).
    void searchKeystrokeRunsTheListOnce() {
        Panels p;
        p.focusSearch();
        typeText(p.search(), QStringLiteral("кр"));
        // Lets the work left over from the first two characters finish before the spies are
        // attached, so that they see the next keystroke alone.
        QCoreApplication::processEvents();
        Dataset* arrivals = p.sql().Q_ArrivalTable;
        QSignalSpy listResets(p.materials(), &Dataset::reset);
        QSignalSpy listStates(p.materials(), &Dataset::stateChanged);
        QSignalSpy arrivalResets(arrivals, &Dataset::reset);
        QWidget* listViewport = p.browser->materialsGrid()->view()->viewport();
        QWidget* arrivalViewport =
            named<BoundGrid>(p.browser->middlePanel(), "cxGrid2")->view()->viewport();
        QLabel* listEmpty = listViewport->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QLabel* arrivalEmpty =
            arrivalViewport->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(listEmpty && arrivalEmpty);
        // Counting Show events catches a label that appears for a moment and is hidden again
        // before the test could look at it.
        EventCounter listShown(listEmpty, QEvent::Show);
        EventCounter arrivalShown(arrivalEmpty, QEvent::Show);
        typeText(p.search(), QStringLiteral("а"));
        QVERIFY(p.materials()->isActive() && !p.materials()->isEmpty());
        QCOMPARE(listResets.count(), 1);
        // Closing and reopening the query would report state changes. None may occur: the list has
        // to go from one result to the next while it stays open, with a single reset.
        QCOMPARE(listStates.count(), 0);
        // "кра" keeps 101 as the first hit, so the arrivals may not need to run again at all; more
        // than one run is what must not happen.
        QVERIFY(arrivalResets.count() <= 1);
        QCOMPARE(listShown.count, 0);
        QCOMPARE(arrivalShown.count, 0);
        // A text that finds nothing still shows the list empty, with its text.
        typeText(p.search(), QStringLiteral("щщ"));
        QVERIFY(p.materials()->isEmpty());
        QVERIFY(listEmpty->isVisible());
        QCOMPARE(listEmpty->text(), QStringLiteral("Товары отсутствуют..."));
    }

    void renameOnSecondRightPress_data() {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("asks");
        // A second right press less than 1000 ms after the first asks for a new name; at exactly
        // 1000 ms it is too late.
        QTest::newRow("999 ms") << 999 << true;
        QTest::newRow("1000 ms") << 1000 << false;
    }
    void renameOnSecondRightPress() {
        QFETCH(int, gap);
        QFETCH(bool, asks);
        Panels p;
        p.addLine(101, 1, 120, QStringLiteral("Краска белая"));
        p.rightPressOnFirstLine();
        // The first press opens nothing and just notes its time. That note is the one thing the
        // second press is measured against.
        QCOMPARE(LastRightClickTick, p.ticks);
        p.ticks += gap;
        if (asks)
            p.dlg.expectInput(QStringLiteral("Краска белая, ведро 10 л"), true,
                              QStringLiteral("Введите новое наименование:"));
        p.rightPressOnFirstLine();
        QV_VERIFY_DIALOGS(p.dlg);
        if (asks) {
            QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Краска белая"));
            QCOMPARE(p.dlg.lastPrompt().defaultText, QStringLiteral("Краска белая"));
            // A rename uses up the pair: the note goes back to 0, so a third quick press does not
            // ask again but begins a new pair.
            QCOMPARE(LastRightClickTick, qint64(0));
            QCOMPARE(p.sql()
                         .SQL_Connection->scalar(QStringLiteral("SELECT _NAME FROM _ORDER"))
                         .toString(),
                     QStringLiteral("Краска белая, ведро 10 л"));
        } else {
            QCOMPARE(p.dlg.promptCount(), 0);
            // A press that came too late is not lost. It counts as the first of a new pair, with
            // its own time noted.
            QCOMPARE(LastRightClickTick, p.ticks);
        }
    }

    // A new name longer than the line's column is refused with the field and its size; the
    // line keeps its name.
    void renameRefusesNameOverItsColumn() {
        Panels p;
        p.addLine(101, 1, 120, QStringLiteral("Краска белая"));
        p.rightPressOnFirstLine();
        p.ticks += 100;
        // One press leads to two boxes here: first the input with 260 characters, then the refusal
        // naming the limit of 200. They are queued in that order, and lastPrompt afterwards
        // describes the second.
        p.dlg.expectInput(QString(260, QChar(u'щ')), true,
                          QStringLiteral("Введите новое наименование:"));
        p.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не может быть длиннее 200 символов"));
        p.rightPressOnFirstLine();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(
            p.sql().SQL_Connection->scalar(QStringLiteral("SELECT _NAME FROM _ORDER")).toString(),
            QStringLiteral("Краска белая"));
        // The refused name must not stay behind as an unsaved change in the dataset, where a later
        // save could pick it up.
        QVERIFY(!p.sql().Q_Order_Materials->isModified());
    }

    void renameOnQuickDoubleRightClick() {
        Panels p;
        p.addLine(101, 1, 120, QStringLiteral("Краска белая"));
        p.rightPressOnFirstLine();
        p.ticks += 150;
        // What the window system delivers for a quick second press: a double click.
        QTableView* v = p.orders->orderGrid()->view();
        const QPoint at =
            v->visualRect(v->model()->index(
                              0, p.orders->orderGrid()->model()->columnOf(QStringLiteral("_NAME"))))
                .center();
        p.dlg.expectInput(QStringLiteral("Краска белая, 5 л"), true,
                          QStringLiteral("Введите новое наименование:"));
        // A window system reports a quick second press as a double click and not as another press,
        // so a handler for presses alone would miss it. The event is built by hand to have exactly
        // this one arrive, followed by its release.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at),
                        v->viewport()->mapToGlobal(QPointF(at)), Qt::RightButton, Qt::RightButton,
                        Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &dbl);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at),
                            v->viewport()->mapToGlobal(QPointF(at)), Qt::RightButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &release);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(
            p.sql().SQL_Connection->scalar(QStringLiteral("SELECT _NAME FROM _ORDER")).toString(),
            QStringLiteral("Краска белая, 5 л"));
        QCOMPARE(LastRightClickTick, qint64(0));
        // A left double click renames nothing.
        p.ticks += 100;
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
        // The single prompt counted is the rename from before; the left double click adds none.
        QCOMPARE(p.dlg.promptCount(), 1);
    }

    void rowHeightsFollowTheWidth() {
        Panels p;
        p.addLine(
            101, 1, 120,
            QStringLiteral("Краска белая акриловая для стен и потолков, матовая, ведро 10 л"));
        p.addLine(104, 1, 130, QStringLiteral("Краска"));
        BoundGrid* g = p.orders->orderGrid();
        QTableView* v = g->view();
        p.window.resize(1000, 800);
        // The short name in row 1 always needs one line and serves as the measure: row 0 is higher
        // exactly while its long name wraps. Heights are adjusted after the layout has settled,
        // hence the waiting.
        QTRY_VERIFY(v->rowHeight(0) > v->rowHeight(1));
        // Widened: the long name fits on one line again.
        p.window.resize(2400, 800);
        QTRY_COMPARE(v->rowHeight(0), v->rowHeight(1));
        // Narrowed again: it wraps again.
        p.window.resize(1000, 800);
        QTRY_VERIFY(v->rowHeight(0) > v->rowHeight(1));
    }

    void renameCancelledKeepsTheName() {
        Panels p;
        p.addLine(101, 1, 120, QStringLiteral("Краска белая"));
        p.rightPressOnFirstLine();
        p.ticks += 10;
        p.dlg.expectInput(QString(), false);
        p.rightPressOnFirstLine();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(
            p.sql().SQL_Connection->scalar(QStringLiteral("SELECT _NAME FROM _ORDER")).toString(),
            QStringLiteral("Краска белая"));
        // Cancelling ends the pair just as a rename does, so the next press starts afresh.
        QCOMPARE(LastRightClickTick, qint64(0));
    }

    void newOrderTabIsFirstAndActive() {
        Panels p;
        const QString first = p.orders->tabCaption(0);
        const int firstId = p.sql().CurrentTempId;
        // The button creates an order, makes it current and puts its tab in front; the earlier
        // order moves to tab 1.
        QTest::mouseClick(p.orders->cxPageControl1()->newOrderButton(), Qt::LeftButton);
        QCOMPARE(p.orders->tabCount(), 2);
        QCOMPARE(p.orders->currentTab(), 0);
        QVERIFY(p.sql().CurrentTempId != firstId);
        QVERIFY(p.sql().Q_OrderList->locate(QStringLiteral("_id"), p.sql().CurrentTempId));
        QCOMPARE(p.orders->tabCaption(0),
                 p.sql().Q_OrderList->fieldValue(QStringLiteral("_NUM")).toString());
        QCOMPARE(p.orders->tabCaption(1), first);
        QCOMPARE(p.orders->orderGrid()->parentWidget(), p.orders->cxPageControl1()->widget(0));

        // A line added now belongs to the new order; switching back shows the first one.
        p.addLine(102, 4, 350);
        const int secondId = p.sql().CurrentTempId;
        p.orders->cxPageControl1()->setCurrentIndex(1);
        QCOMPARE(p.sql().CurrentTempId, firstId);
        // One grid serves all tabs and is moved to the page of the active one. Choosing a tab
        // therefore changes three things together: CurrentTempId, the lines shown and the parent
        // of the grid.
        QCOMPARE(p.orders->orderGrid()->parentWidget(), p.orders->cxPageControl1()->widget(1));
        QCOMPARE(p.lines()->rowCount(), 0);
        p.orders->cxPageControl1()->setCurrentIndex(0);
        QCOMPARE(p.sql().CurrentTempId, secondId);
        QCOMPARE(p.lines()->rowCount(), 1);
    }

    void tabsAtStart() {
        Panels p;
        p.orders->GetNewTempNum();
        p.orders->GetNewTempNum();
        const int newest = p.sql().CurrentTempId;
        // GetNewTempNum adds orders without the test relying on it for tabs. With the order made
        // by Panels there are three, and the rebuild has to show them all.
        p.orders->BuildOrderTabs();
        QCOMPARE(p.orders->tabCount(), 3);
        QCOMPARE(p.orders->currentTab(), 0);
        // The lines shown are those of the first tab's order, the newest.
        Dataset* list = p.sql().Q_OrderList;
        QCOMPARE(p.sql().CurrentTempId, newest);
        QCOMPARE(list->fieldValue(QStringLiteral("_id")).toInt(), newest);
        QCOMPARE(p.sql().Q_Order_Materials->masterSource(), list);
        list->first();
        // Tab i and record i of the order list must belong together, since a tab is matched to its
        // order by position. The loop steps the current record of the list, so it comes after the
        // checks on the current order.
        for (int i = 0; i < 3; ++i, list->next())
            QCOMPARE(p.orders->tabCaption(i), list->fieldValue(QStringLiteral("_NUM")).toString());
    }

    void deleteTheOnlyTab() {
        Panels p;
        const int old = p.sql().CurrentTempId;
        p.addLine(101, 1, 120);
        p.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Удалить накладную?"));
        QTest::mouseClick(p.orders->cxPageControl1()->deleteOrderButton(), Qt::LeftButton);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Подтверждение"));
        // There has to be an order to add lines to, so deleting the last one brings a fresh one at
        // once. One tab remains, but with a new id, and the lines of the old order are gone from
        // the table.
        QCOMPARE(p.orders->tabCount(), 1);
        QVERIFY(p.sql().CurrentTempId != 0 && p.sql().CurrentTempId != old);
        QCOMPARE(p.orders->tabCaption(0),
                 p.sql().Q_OrderList->fieldValue(QStringLiteral("_NUM")).toString());
        QCOMPARE(p.sql().Q_OrderList->fieldValue(QStringLiteral("_id")).toInt(),
                 p.sql().CurrentTempId);
        QVERIFY(p.linesOf(old).isEmpty());
        QCOMPARE(p.orderCount(), 1);
        // The grid lived on the page that was removed. It must have been moved to the new page and
        // be visible there, not have gone with the old one.
        QCOMPARE(p.orders->orderGrid()->parentWidget(), p.orders->cxPageControl1()->widget(0));
        QVERIFY(p.orders->orderGrid()->isVisible());
    }

    void deleteTheActiveOfTwoTabs() {
        Panels p;
        const int older = p.sql().CurrentTempId;
        const QString olderCaption = p.orders->tabCaption(0);
        // Called directly, as the click on the new-order button would do it; Buttons1Click further
        // down is its counterpart for deleting. The new order takes tab 0, so the older one is
        // chosen at index 1.
        p.orders->cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click();
        const int newer = p.sql().CurrentTempId;
        p.orders->cxPageControl1()->setCurrentIndex(1);
        QCOMPARE(p.sql().CurrentTempId, older);
        p.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Удалить накладную?"));
        p.orders->cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons1Click();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.orders->tabCount(), 1);
        // Deleting the active tab leaves the other order current, and the answer No later must not
        // change the order or the number of orders.
        QCOMPARE(p.sql().CurrentTempId, newer);
        QVERIFY(p.orders->tabCaption(0) != olderCaption);
        // Answering No keeps the order.
        p.dlg.expectMessage(QMessageBox::No, QStringLiteral("Удалить накладную?"));
        p.orders->cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons1Click();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.sql().CurrentTempId, newer);
        QCOMPARE(p.orderCount(), 1);
    }

    void buttonsDoNothingOnAnEmptyOrder() {
        Panels p;
        int checkouts = 0;
        // The handler is set before the buttons are tried, so that only the missing lines can keep
        // the save button disabled.
        p.orders->setCheckoutHandler([&checkouts] { ++checkouts; });
        // "Сохранить" is disabled without lines, and its handler does nothing either.
        QVERIFY(!named<QPushButton>(p.orders, "cxButton4")->isEnabled());
        p.orders->cxButton4Click();
        for (QAbstractButton* b :
             {static_cast<QAbstractButton*>(named<QPushButton>(p.orders, "cxButton4")),
              static_cast<QAbstractButton*>(named<QToolButton>(p.orders, "cxButton5")),
              static_cast<QAbstractButton*>(named<QToolButton>(p.orders, "cxButton6")),
              static_cast<QAbstractButton*>(named<QToolButton>(p.orders, "cxButton7"))})
            QTest::mouseClick(b, Qt::LeftButton);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.promptCount(), 0);
        QCOMPARE(checkouts, 0);
        // With a line, "Сохранить" hands over to checkout.
        p.addLine(101, 1, 120);
        QVERIFY(named<QPushButton>(p.orders, "cxButton4")->isEnabled());
        QTest::mouseClick(named<QPushButton>(p.orders, "cxButton4"), Qt::LeftButton);
        QCOMPARE(checkouts, 1);
    }

    void totalLabelAndFooter() {
        Panels p;
        // The sum is 2 * 1234.5 + 0.25 = 2469.25. It is over a thousand and has two decimals, so
        // the grouping and the fraction both show in the formatted text.
        p.addLine(105, 2, 1234.5);
        p.addLine(101, 1, 0.25);
        QLabel* label = named<QLabel>(p.orders, "cxLabel1");
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(),
                 QStringLiteral("Общая сумма: ") + QLocale().toCurrencyString(2469.25));
        QVERIFY(label->text().contains(QStringLiteral("₽")));
        // The footer is a plain "0.00" number: no currency, no grouping.
        const QString footer = p.orders->orderGrid()->footerText(QStringLiteral("_SUMMA"));
        // Either decimal sign is accepted, but a group separator or a currency sign would break
        // the match, because the pattern covers the whole text.
        QVERIFY2(QRegularExpression(QStringLiteral("^2469[.,]25$")).match(footer).hasMatch(),
                 qPrintable(footer));
        // Clearing the order hides the label.
        p.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Очистить текущую накладную?"));
        QTest::mouseClick(named<QToolButton>(p.orders, "cxButton7"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Подтверждение"));
        QVERIFY(p.linesOf(p.sql().CurrentTempId).isEmpty());
        QCOMPARE(p.lines()->rowCount(), 0);
        QVERIFY(!label->isVisible());
    }

    void clearOrderAnsweredNo() {
        Panels p;
        p.addLine(101, 1, 120);
        p.dlg.expectMessage(QMessageBox::No, QStringLiteral("Очистить текущую накладную?"));
        QTest::mouseClick(named<QToolButton>(p.orders, "cxButton7"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.linesOf(p.sql().CurrentTempId).size(), 1);
    }

    void changeQuantity_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<double>("count");
        // Cancelling is treated like an empty answer: the message starts with the answer, here
        // nothing, and the quantity stays at 1. Unlike adding a material, changing a line accepts
        // 0.
        QTest::newRow("cancelled") << "" << false << " - не корректное количество!" << 1.0;
        QTest::newRow("text") << "много" << true << "много - не корректное количество!" << 1.0;
        QTest::newRow("decimal") << "2,5" << true << "" << 2.5;
        QTest::newRow("zero accepted") << "0" << true << "" << 0.0;
        QTest::newRow("negative accepted") << "-3" << true << "" << -3.0;
        QTest::newRow("nan") << "nan" << true << "nan - не корректное количество!" << 1.0;
        QTest::newRow("inf") << "inf" << true << "inf - не корректное количество!" << 1.0;
        QTest::newRow("1e400") << "1e400" << true << "1e400 - не корректное количество!" << 1.0;
    }
    void changeQuantity() {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(double, count);
        Panels p;
        p.addLine(101, 1, 120, QStringLiteral("Краска белая"));
        p.dlg.expectInput(answer, ok, QStringLiteral("Введите новое кол-во товара:"));
        // The refusal is a second box after the input, so it is queued second, and only for rows
        // that expect one.
        if (!message.isEmpty())
            p.dlg.expectMessage(QMessageBox::Ok, message);
        QTest::mouseClick(named<QToolButton>(p.orders, "cxButton6"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(p.dlg);
        if (!message.isEmpty()) {
            QCOMPARE(p.dlg.lastPrompt().text, message);
            QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Информация"));
            QCOMPARE(p.dlg.lastPrompt().icon, Dialogs::Icon::Information);
        }
        QCOMPARE(p.linesOf(p.sql().CurrentTempId).value(101), count);
        // The sum has to follow the new quantity at once: 2.5 gives 300, and a refused answer
        // leaves 120.
        QCOMPARE(p.lines()->fieldValue(QStringLiteral("_SUMMA")).toDouble(), 120 * count);
    }

    void deleteLine() {
        Panels p;
        p.addLine(101, 1, 120, QStringLiteral("Краска белая"));
        p.addLine(104, 1, 130, QStringLiteral("Краска синяя"));
        // Makes the second line current, so the test shows that the button deletes the current
        // line and not simply the first.
        p.lines()->locate(QStringLiteral("_ID_PRODUCT"), 104);
        p.dlg.expectMessage(QMessageBox::No);
        QTest::mouseClick(named<QToolButton>(p.orders, "cxButton5"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(p.dlg);
        // The queued message names no text, so the wording with the name of the line is checked
        // here after the box has closed.
        QCOMPARE(p.dlg.lastPrompt().text,
                 QStringLiteral("Вы действительно хотите удалить \"Краска синяя\" ?"));
        QCOMPARE(p.dlg.lastPrompt().icon, Dialogs::Icon::Question);
        QCOMPARE(p.linesOf(p.sql().CurrentTempId).size(), 2);
        p.dlg.expectMessage(QMessageBox::Yes);
        QTest::mouseClick(named<QToolButton>(p.orders, "cxButton5"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.linesOf(p.sql().CurrentTempId), (QMap<int, double>{{101, 1.0}}));
        QCOMPARE(p.lines()->rowCount(), 1);
    }

    void cellEditPostsAtOnce() {
        Panels p;
        p.addLine(101, 1, 120);
        DatasetModel* m = p.orders->orderGrid()->model();
        // Setting the cell value through the model has to store it without a further step; the
        // price is read back from the table right after.
        QVERIFY(m->setData(m->index(0, m->columnOf(QStringLiteral("_PRICE"))), 99.5));
        QCOMPARE(
            p.sql().SQL_Connection->scalar(QStringLiteral("SELECT _PRICE FROM _ORDER")).toDouble(),
            99.5);
        // A value the database refuses is not reported: the line stays in edit mode.
        m->setData(m->index(0, m->columnOf(QStringLiteral("_COUNT"))), QVariant());
        p.orders->cxGrid3DBTableView1EditValueChanged();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.promptCount(), 0);
        QCOMPARE(
            p.sql().SQL_Connection->scalar(QStringLiteral("SELECT _COUNT FROM _ORDER")).toDouble(),
            1.0);
    }

    // A handler whose database work fails shows the standard error box and leaves the window
    // working: no exception crosses Qt's signal delivery.
    void failingHandlerShowsErrorAndWindowGoesOn_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("button: clear the order") << "clear";
        QTest::newRow("key in the search box: add a material") << "enter";
        QTest::newRow("tab button: new order") << "new order";
    }
    void failingHandlerShowsErrorAndWindowGoesOn() {
        QFETCH(QString, action);
        Panels p;
        p.addLine(101, 1, 120);
        const int tabs = p.orders->tabCount();
        // Makes the database refuse writes by six triggers, three operations on each of two
        // tables. RAISE(ABORT) cancels the statement and hands over the text that the error box
        // must show. The names are built from table and operation, so the same loop finds them
        // again to drop them.
        auto refuseWrites = [&](bool on) {
            for (const char* table : {"_ORDER", "_ORDER_NUMS"}) {
                for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
                    const QString name = QStringLiteral("qv_refuse_%1_%2").arg(table, op);
                    p.sql().SQL_Connection->exec(
                        on ? QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT "
                                            "RAISE(ABORT, 'запись запрещена'); END")
                                 .arg(name, op, table)
                           : QStringLiteral("DROP TRIGGER %1").arg(name));
                }
            }
        };
        // Runs the chosen action once, queueing its boxes in the order they open: the question or
        // the input first, then the error if writes are refused. It is used twice, to fail and
        // then to succeed in the same window.
        auto act = [&](bool refused) {
            const bool clear = action == QLatin1String("clear");
            const bool enter = action == QLatin1String("enter");
            if (clear)
                p.dlg.expectMessage(QMessageBox::Yes,
                                    QStringLiteral("Очистить текущую накладную?"));
            if (enter) {
                p.focusSearch();
                // On the second run the box still holds the text of the first. Clearing and typing
                // again brings back the same list with 101 in front.
                p.search()->clear();
                typeText(p.search(), QStringLiteral("кр"));
                p.dlg.expectInput(QStringLiteral("2"), true, QStringLiteral("Укажите кол-во:"));
            }
            if (refused)
                p.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("запись запрещена"));
            if (clear)
                QTest::mouseClick(named<QToolButton>(p.orders, "cxButton7"), Qt::LeftButton);
            else if (enter)
                QTest::keyClick(p.search(), Qt::Key_Return);
            else
                emit p.orders->cxPageControl1()->newOrderClicked();
        };

        refuseWrites(true);
        // Taken before the action; a failed one must leave both the lines and the number of tabs
        // as they were.
        const QMap<int, double> before = p.linesOf(p.sql().CurrentTempId);
        act(true);
        QV_VERIFY_DIALOGS(p.dlg);
        // The box comes from the handler itself, while the window goes on.
        QCOMPARE(p.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(p.dlg.lastPrompt().icon, Dialogs::Icon::Error);
        QCOMPARE(p.linesOf(p.sql().CurrentTempId), before);
        QCOMPARE(p.orders->tabCount(), tabs);

        refuseWrites(false);
        // The same action without the triggers has to work now, which shows that the failure left
        // no half-done edit or broken state behind.
        act(false);
        QV_VERIFY_DIALOGS(p.dlg);
        if (action == QLatin1String("clear")) {
            QVERIFY(p.linesOf(p.sql().CurrentTempId).isEmpty());
        } else if (action == QLatin1String("enter")) {
            // The line added at the start holds 1 and the answer adds 2, so 3 also proves that the
            // failed attempt added nothing.
            QCOMPARE(p.linesOf(p.sql().CurrentTempId), (QMap<int, double>{{101, 3.0}}));
        } else {
            QCOMPARE(p.orders->tabCount(), tabs + 1);
            QVERIFY(p.linesOf(p.sql().CurrentTempId).isEmpty());
        }
    }
};

// Tests the viewer window by itself, with pictures made on the spot; neither a shop nor the main
// window panels are needed.
class TestImageViewer : public QObject {
    Q_OBJECT
private slots:
    void pictureCentredAndScaled_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("drawn");
        // The picture is scaled to fit with its proportions kept, upwards too, and centred in what
        // is left. 200x100 in 400x400 doubles to 400x200 and leaves 200 in height, so it starts at
        // y = 100. 100x100 in 400x200 becomes 200x200 and starts at x = 100.
        QTest::newRow("same proportions")
            << QSize(500, 300) << QSize(1000, 600) << QRect(0, 0, 500, 300);
        QTest::newRow("taller window")
            << QSize(400, 400) << QSize(200, 100) << QRect(0, 100, 400, 200);
        QTest::newRow("wider window")
            << QSize(400, 200) << QSize(100, 100) << QRect(100, 0, 200, 200);
    }
    void pictureCentredAndScaled() {
        QFETCH(QSize, window);
        QFETCH(QSize, picture);
        QFETCH(QRect, drawn);
        TFormImage v;
        v.resize(window);
        QPixmap pix(picture);
        pix.fill(Qt::red);
        v.setPicture(pix);
        // The rectangle is worked out from the window size and the picture, so it can be asked for
        // before the window is shown.
        QCOMPARE(v.pictureRect(), drawn);
        v.showCentered();
        QVERIFY(v.isVisible());
        QVERIFY(v.windowFlags() & Qt::FramelessWindowHint);
        const QImage shot = v.grab().toImage();
        QCOMPARE(shot.pixelColor(drawn.center()), QColor(Qt::red));
    }

    void clickOrWheelCloses_data() {
        QTest::addColumn<bool>("wheel");
        QTest::newRow("click") << false;
        QTest::newRow("wheel") << true;
    }
    void clickOrWheelCloses() {
        QFETCH(bool, wheel);
        TFormImage v;
        v.resize(200, 100);
        v.showCentered();
        QVERIFY(v.isVisible());
        if (wheel) {
            // An angle delta of -120 is one notch of an ordinary wheel. No picture has been set,
            // so closing must work on an empty viewer as well.
            QWheelEvent e(QPointF(10, 10), v.mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&v, &e);
        } else {
            QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(10, 10));
        }
        QVERIFY(!v.isVisible());
    }
};

// Written out by hand because three test classes share one application. Each object lives in its
// own block and is gone before the next class starts. The results are joined with |=, so a failure
// in an earlier class is kept when later ones pass.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestCatalogBrowser t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestCurrentOrders t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestImageViewer t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_mainwindow_panels.moc"
