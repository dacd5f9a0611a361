/*
 * Checks the bound grid and tree, the scripted dialogs, the order tabs, the ribbon, the photo
 * view, accessibility names and screen fitting. Most grid and tree tests take the same path: rows
 * are written to a temporary database, a Dataset reads them, the widget is bound to it, and then
 * one side is changed and the other is checked. Datasets are declared before the widgets bound to
 * them, so they outlive them. Tests that depend on geometry, focus or painting first wait until
 * the window is exposed. Formatting, filters and rectangles are pure functions and are checked
 * through tables of rows.
 */
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"
#include "support/Widgets.h"
#include "widgets/AccessibleNames.h"
#include "widgets/BoundGrid.h"
#include "widgets/BoundGridDelegate.h"
#include "widgets/BoundTree.h"
#include "widgets/DatasetTreeModel.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/GridToolTips.h"
#include "widgets/OrderTabs.h"
#include "widgets/PhotoView.h"
#include "widgets/Ribbon.h"
#include "widgets/ScreenFit.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace {
// Used both as the grid's empty text and as the text emptyLabel() searches for, so the two cannot
// drift apart.
const QString kEmpty = QStringLiteral("Товары отсутствуют...");

// An order with three lines: amounts 2*100.25, 1.5*40, 3*0 (the database computes _SUMMA).
void fillOrder(DbConnection& db) {
    const char* rows[][3] = {
        {"Цемент М500", "2", "100.25"}, {"Песок", "1.5", "40"}, {"Гвозди", "3", "0"}};
    // The products become 10, 11 and 12 in the order of the rows; several tests address the first
    // line as _ID_PRODUCT 10.
    int product = 10;
    for (const auto& r : rows)
        test_shop::insert(db, test_shop::OrderLine(1, product++, QString::fromUtf8(r[0]),
                                                   QString::fromLatin1(r[1]).toDouble(),
                                                   QString::fromLatin1(r[2]).toDouble()));
}

// Reads one order's lines. Sorting by _ID keeps the rows where the tests expect them: cement at 0,
// sand at 1, nails at 2.
std::unique_ptr<Dataset> orderLines(DbConnection* db, int tempId = 1) {
    auto ds = std::make_unique<Dataset>(db, QStringLiteral("Q_Order_Materials"));
    ds->setSql(QStringLiteral("SELECT _ID, _ID_PRODUCT, _NAME, _COUNT, _PRICE, _SUMMA FROM _ORDER "
                              "WHERE _TEMP_ID = :t ORDER BY _ID"));
    // Declared as a parameter so that a test can switch the same dataset to another order with
    // setParam() and refresh().
    ds->declareParam(QStringLiteral("t"), tempId);
    ds->setUpdateTable(QStringLiteral("_ORDER"));
    // The database works out _SUMMA itself, so a posted edit must leave it out of what it writes.
    ds->setReadOnlyFields({QStringLiteral("_SUMMA")});
    ds->open();
    return ds;
}

// The order area's grid, declared as the windows declare theirs.
const GridColumns& orderColumns() {
    // Built once and handed out by reference, so a test that needs other columns copies the list
    // first. Such tests replace entries by position: 1 is the name, 2 the count, 3 the price and 4
    // the amount.
    static const GridColumns columns = {
        col("_ID_PRODUCT").caption("Арт").hidden(),
        col("_NAME").caption("Наименование").width(226),
        number("_COUNT").caption("Кол-во").width(52).editable().align(Qt::AlignLeft |
                                                                      Qt::AlignVCenter),
        money("_PRICE").caption("Цена").width(70).editable(),
        money("_SUMMA").caption("Сумма").width(103).minWidth(30).footer("0.00"),
    };
    return columns;
}

// Finds the label by its text among the viewport's children and returns null when the grid has
// made none.
QLabel* emptyLabel(BoundGrid& g) {
    for (QLabel* l : g.view()->viewport()->findChildren<QLabel*>())
        if (l->text() == kEmpty)
            return l;
    return nullptr;
}

void addCategory(DbConnection& db, int id, const QString& name, int parent) {
    test_shop::insert(db, test_shop::Category(id, name, parent));
}

// Children are listed before their parents (descending ids) on purpose.
std::unique_ptr<Dataset> catalog(DbConnection* db) {
    // With the ids descending the rows arrive as 6, 5, 4, 3, 2, 1 after the stray ones, so node 6
    // is read before its parent 4, and 4 before its parent 2. A tree that attached nodes while
    // reading would lose them.
    auto ds = std::make_unique<Dataset>(db, QStringLiteral("Q_Catalog"));
    ds->setSql(QStringLiteral(
        "SELECT _ID, _NAME, _ID_PARENT FROM _CATALOG WHERE _ACTIVE = 1 ORDER BY _ID DESC"));
    ds->setUpdateTable(QStringLiteral("_CATALOG"));
    ds->open();
    return ds;
}

// The reachable part is 2 and 3 under the root 1, then 4 and 5 under 2, and 6 under 4. The root
// itself is not added here, as it comes with the database.
void fillCatalog(DbConnection& db) {
    addCategory(db, 2, QStringLiteral("Краски"), 1);
    addCategory(db, 3, QStringLiteral("Смеси"), 1);
    addCategory(db, 4, QStringLiteral("Эмали"), 2);
    addCategory(db, 5, QStringLiteral("Грунты"), 2);
    addCategory(db, 6, QStringLiteral("Алкидные"), 4);
    addCategory(db, 9, QStringLiteral("Сирота"), 77);   // parent does not exist
    addCategory(db, 10, QStringLiteral("Петля А"), 11); // a cycle, unreachable
    addCategory(db, 11, QStringLiteral("Петля Б"), 10);
}

// Lists direct children only, and sorted, so that comparisons do not depend on the order in which
// the model keeps siblings. Expected lists must therefore be written in sorted order.
QStringList childTexts(const QAbstractItemModel& m, const QModelIndex& parent = QModelIndex()) {
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r)
        out << m.index(r, 0, parent).data().toString();
    out.sort();
    return out;
}
} // namespace

// QtTest runs the slots in the order they are declared here. A slot whose name ends in _data fills
// the table for the slot of the same name, which then runs once per row.
class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // --- scripted dialogs ---
    void scriptedAnswersInOrder();
    void scriptedUnscriptedPromptFails();
    void scriptedMismatchFails();
    void qtFilter_data();
    void qtFilter();

    // --- grid ---
    void gridFormatsByKind_data();
    void gridFormatsByKind();
    void gridPhoneMask_data();
    void gridPhoneMask();
    void gridLaysOutDeclaredColumns();
    void gridFooterSums();
    void gridKeepsItsPlaceWhenReadAgain();
    void footerFormat_data();
    void footerFormat();
    void gridEmptyText();
    void gridStyleRule();
    void gridCurrentRowFollowsBothWays();
    void gridInPlaceEditPosts();
    void gridInPlaceEditRejectsText_data();
    void gridInPlaceEditRejectsText();
    void gridEnterActivatesRow();
    void gridFetchesLazily();
    void gridAutoHeightFitsRowsInView();
    void gridFooterSumsEveryRow();
    void gridFitColumns();
    void gridCaptionsWhole_data();
    void gridCaptionsWhole();
    void gridFiguresNeverCut_data();
    void gridFiguresNeverCut();
    void gridScrollingWidensToContent();
    void gridToolTipsShowCutTexts();
    void gridAccessibleTable();
    void gridAccessibleCurrentCell();

    // --- tree ---
    void treeModelShapes_data();
    void treeModelShapes();
    void treeFollowsDataset();

    // --- the rest of the kit ---
    void orderTabsButtons();
    void ribbonLayout();
    void photoViewScalesDown();
    void photoViewDecodesEncodedPictures_data();
    void photoViewDecodesEncodedPictures();
    void photoViewTurnsByOrientationTag_data();
    void photoViewTurnsByOrientationTag();
    void gridTextEditorHeldToItsColumn();
    void iconButtonsNamed();
    void windowRectFitsScreen_data();
    void windowRectFitsScreen();
    void panelWidthLeavesRoom_data();
    void panelWidthLeavesRoom();
    void shownWindowClampedToScreen();
};

void TestWidgets::scriptedAnswersInOrder() {
    ScriptedDialogs dlg;
    // Expected texts are fragments: the prompt may say more than what is listed. The four kinds of
    // prompt share one queue, so their order matters across kinds too.
    dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Удалить"))
        .expectInput(QStringLiteral("5"), true, QStringLiteral("кол-во"))
        .expectOpenFile(QStringLiteral("/tmp/a.idb"))
        .expectSaveFile(QString());
    QVERIFY(Dialogs::instance().confirm(nullptr, QStringLiteral("Удалить накладную?")));
    // Starts as false, so the true checked below must have been set by the call.
    bool ok = false;
    QCOMPARE(Dialogs::instance().inputText(nullptr, QStringLiteral("Кол-во"),
                                           QStringLiteral("Укажите кол-во:"), QString(), &ok),
             QStringLiteral("5"));
    QVERIFY(ok);
    QCOMPARE(Dialogs::instance().openFileName(nullptr, QStringLiteral("Открыть"),
                                              QStringLiteral("Заказы|*.idb")),
             QStringLiteral("/tmp/a.idb"));
    // The empty path scripted last stands for a cancelled save box.
    QCOMPARE(Dialogs::instance().saveFileName(nullptr, QStringLiteral("Сохранить"), QString(),
                                              QStringLiteral("idb"), true),
             QString());
    QCOMPARE(dlg.promptCount(), 4);
    const auto& first = dlg.prompts().first();
    QCOMPARE(first.caption, QStringLiteral("Подтверждение"));
    QCOMPARE(first.icon, Dialogs::Icon::Question);
    QCOMPARE(first.buttons, QMessageBox::Yes | QMessageBox::No);
    // The prompt is recorded with the filter as the caller wrote it, before it is turned into Qt's
    // form.
    QCOMPARE(dlg.prompts().at(2).filter, QStringLiteral("Заказы|*.idb"));
    QV_VERIFY_DIALOGS(dlg);
}

void TestWidgets::scriptedUnscriptedPromptFails() {
    ScriptedDialogs dlg;
    // Nothing scripted: a confirmation is refused, an input box cancelled, a file dialog empty.
    QVERIFY(!Dialogs::instance().confirm(nullptr, QStringLiteral("Удалить накладную?")));
    // Starts as true, so a box that forgot to report the cancel would be noticed.
    bool ok = true;
    QCOMPARE(Dialogs::instance().inputText(nullptr, QStringLiteral("Пароль"),
                                           QStringLiteral("Пароль:"), QString(), &ok),
             QString());
    QVERIFY(!ok);
    QCOMPARE(Dialogs::instance().openFileName(nullptr, QStringLiteral("Открыть"), QString()),
             QString());
    // Hands over the failures and clears them. They are intended here, and left in place they
    // would count against this test.
    const QStringList f = dlg.takeFailures();
    // One failure per unscripted prompt: the confirmation, the input box and the file dialog.
    QCOMPARE(f.size(), 3);
    QVERIFY(f.first().contains(QStringLiteral("unscripted")));
    QVERIFY(f.first().contains(QStringLiteral("Удалить накладную?")));
    QCOMPARE(dlg.promptCount(), 3);
}

void TestWidgets::scriptedMismatchFails() {
    ScriptedDialogs dlg;
    dlg.expectMessage(QMessageBox::Ok, QStringLiteral("успешно"));
    Dialogs::instance().error(nullptr, QStringLiteral("Пароль не верный!"));
    // An expectation is used up even when the text does not match, so one wrong prompt does not
    // shift the answers of those that follow.
    QCOMPARE(dlg.pendingCount(), 0);
    QCOMPARE(dlg.takeFailures().size(), 1);
    // An answer the box does not offer is a scripting mistake as well.
    dlg.expectMessage(QMessageBox::Yes);
    Dialogs::instance().info(nullptr, QStringLiteral("Готово"));
    // One again and not two, because the first takeFailures() emptied the list.
    QCOMPARE(dlg.takeFailures().size(), 1);
    QV_VERIFY_DIALOGS(dlg);
}

// The input is caption and patterns separated by bars, with semicolons between patterns. Qt wants
// the patterns in brackets with spaces between them, and double semicolons between pairs. A
// caption without patterns becomes (*), and text already in Qt's form passes unchanged.
void TestWidgets::qtFilter_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("one pair") << QStringLiteral("Заказы|*.idb;*.json")
                              << QStringLiteral("Заказы (*.idb *.json)");
    QTest::newRow("two pairs") << QStringLiteral("A|*.a|B|*.b")
                               << QStringLiteral("A (*.a);;B (*.b)");
    QTest::newRow("already qt") << QStringLiteral("Images (*.png)")
                                << QStringLiteral("Images (*.png)");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("caption only") << QStringLiteral("Все|") << QStringLiteral("Все (*)");
}

void TestWidgets::qtFilter() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(Dialogs::qtFilter(in), out);
}

void TestWidgets::gridFormatsByKind_data() {
    QTest::addColumn<QVariant>("value");
    // The kind travels as an int and is cast back in the test, so the enum need not be a type that
    // QtTest's data columns know.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // The default locale: expected texts built from it carry the same currency sign and digit
    // grouping as the grid's.
    const QLocale ru;
    QTest::newRow("currency") << QVariant(1234.5) << int(BoundGrid::Kind::Currency)
                              << ru.toCurrencyString(1234.5);
    // A null is shown as blank, so it cannot be taken for a zero amount.
    QTest::newRow("currency null") << QVariant() << int(BoundGrid::Kind::Currency) << QString();
    QTest::newRow("number no trailing zeros")
        << QVariant(2.50) << int(BoundGrid::Kind::Number) << QStringLiteral("2,5");
    QTest::newRow("number integer")
        << QVariant(3.0) << int(BoundGrid::Kind::Number) << QStringLiteral("3");
    QTest::newRow("number grouped") << QVariant(12345.25) << int(BoundGrid::Kind::Number)
                                    << ru.toString(12345) + QStringLiteral(",25");
    // In binary the sum is 0.30000000000000004; the display has to round that noise away.
    QTest::newRow("number rounding noise")
        << QVariant(0.1 + 0.2) << int(BoundGrid::Kind::Number) << QStringLiteral("0,3");
    QTest::newRow("number negative")
        << QVariant(-2.0) << int(BoundGrid::Kind::Number) << QStringLiteral("-2");
    QTest::newRow("datetime") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))
                              << int(BoundGrid::Kind::DateTime)
                              << QStringLiteral("05.03.2024 14:07:09");
    // The value may also arrive as text, and must then be parsed before it is formatted.
    QTest::newRow("datetime text")
        << QVariant(QStringLiteral("2024-03-05 14:07:09")) << int(BoundGrid::Kind::DateTime)
        << QStringLiteral("05.03.2024 14:07:09");
    // A time of exactly midnight is taken as no time and left out.
    QTest::newRow("date only") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0)))
                               << int(BoundGrid::Kind::DateTime) << QStringLiteral("05.03.2024");
    QTest::newRow("text") << QVariant(QStringLiteral("Песок")) << int(BoundGrid::Kind::Text)
                          << QStringLiteral("Песок");
}

void TestWidgets::gridFormatsByKind() {
    QFETCH(QVariant, value);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QCOMPARE(BoundGrid::formatValue(value, BoundGrid::Kind(kind)), text);
}

void TestWidgets::gridPhoneMask_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    // Eleven digits keep their own first digit, and a plus if there was one. Ten digits get +7 in
    // front.
    QTest::newRow("11 digits") << QStringLiteral("89991234567")
                               << QStringLiteral("8 (999) 123-45-67");
    QTest::newRow("11 with plus") << QStringLiteral("+79991234567")
                                  << QStringLiteral("+7 (999) 123-45-67");
    QTest::newRow("10 digits") << QStringLiteral("9991234567")
                               << QStringLiteral("+7 (999) 123-45-67");
    // Spacing is made uniform: the digits are taken out and masked again, so 8(999) gains its
    // space.
    QTest::newRow("already masked")
        << QStringLiteral("8(999) 123-45-67") << QStringLiteral("8 (999) 123-45-67");
    // Four digits do not make a number the mask knows, so the text stays as it was typed.
    QTest::newRow("short") << QStringLiteral("12-34") << QStringLiteral("12-34");
}

void TestWidgets::gridPhoneMask() {
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QCOMPARE(BoundGrid::formatValue(raw, BoundGrid::Kind::Phone), shown);
}

void TestWidgets::gridLaysOutDeclaredColumns() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    // Hidden fields keep their place in the model, so sections are looked up by field name through
    // columnOf() and not by the position seen on screen.
    QHeaderView* h = grid.view()->horizontalHeader();
    const DatasetModel* m = grid.model();
    // _ID is not declared: hidden; "Арт" declared hidden; the rest in declared order.
    QVERIFY(h->isSectionHidden(m->columnOf(QStringLiteral("_ID"))));
    QVERIFY(h->isSectionHidden(m->columnOf(QStringLiteral("_ID_PRODUCT"))));
    QVERIFY(h->visualIndex(m->columnOf(QStringLiteral("_NAME"))) <
            h->visualIndex(m->columnOf(QStringLiteral("_COUNT"))));
    QVERIFY(h->visualIndex(m->columnOf(QStringLiteral("_PRICE"))) <
            h->visualIndex(m->columnOf(QStringLiteral("_SUMMA"))));
    QCOMPARE(h->sectionSize(m->columnOf(QStringLiteral("_NAME"))), 226);
    QCOMPARE(grid.cellText(0, QStringLiteral("_PRICE")), QLocale().toCurrencyString(100.25));
    QCOMPARE(grid.cellText(1, QStringLiteral("_COUNT")), QStringLiteral("1,5"));

    grid.setColumnCaption(QStringLiteral("_PRICE"), QStringLiteral("Опт"));
    QCOMPARE(grid.columnCaption(QStringLiteral("_PRICE")), QStringLiteral("Опт"));
    // Hiding from code must show both in the grid's own answer and in the header, which is what
    // the user sees.
    grid.setColumnVisible(QStringLiteral("_PRICE"), false);
    QVERIFY(!grid.isColumnVisible(QStringLiteral("_PRICE")));
    QVERIFY(h->isSectionHidden(m->columnOf(QStringLiteral("_PRICE"))));
    // The layout survives a re-run of the dataset.
    ds->refresh();
    QVERIFY(h->isSectionHidden(m->columnOf(QStringLiteral("_PRICE"))));
    QVERIFY(!h->isSectionHidden(m->columnOf(QStringLiteral("_NAME"))));
    // Showing the column again after the re-run proves that it was hidden and not dropped from the
    // layout.
    grid.setColumnVisible(QStringLiteral("_PRICE"), true);
    QVERIFY(!h->isSectionHidden(m->columnOf(QStringLiteral("_PRICE"))));
}

void TestWidgets::gridKeepsItsPlaceWhenReadAgain() {
    TempShop shop;
    auto db = shop.createDatabase();
    {
        // One transaction around the 300 inserts, so they are not committed one at a time.
        DbConnection::Transaction t(*db);
        for (int i = 0; i < 300; ++i)
            test_shop::insert(*db,
                              test_shop::OrderLine(1, 100 + i, QStringLiteral("Саморез"), 1, 0.5));
        t.commit();
    }
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    grid.resize(220, 300); // narrower than its columns: it scrolls sideways as well
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QTableView* view = grid.view();
    const int price = grid.model()->columnOf(QStringLiteral("_PRICE"));
    // Puts the current cell in the middle of the list with both bars away from zero; a reset to
    // the top or to the left edge would then be visible.
    ds->setCurrentRow(120);
    view->setCurrentIndex(grid.model()->index(120, price));
    view->scrollTo(view->currentIndex(), QAbstractItemView::PositionAtCenter);
    const int down = view->verticalScrollBar()->value();
    const int side = view->horizontalScrollBar()->value();
    QVERIFY(down > 0 && side > 0);

    // Another line changed by someone else: the list is read again in place.
    db->exec(QStringLiteral("UPDATE _ORDER SET _COUNT = 2 WHERE _ID_PRODUCT = 150"));
    ds->refresh();
    QCOMPARE(view->currentIndex().row(), 120);
    QCOMPARE(view->currentIndex().column(), price);
    QCOMPARE(view->verticalScrollBar()->value(), down);
    QCOMPARE(view->horizontalScrollBar()->value(), side);

    // A line added above it: the record moves down one row, and so does the view.
    test_shop::insert(*db, test_shop::OrderLine(1, 99, QStringLiteral("Дюбель"), 1, 0.5));
    // The new line would sort last by its own _ID. Giving it 0 puts it first, which moves the
    // current record from row 120 to 121.
    db->exec(QStringLiteral("UPDATE _ORDER SET _ID = 0 WHERE _ID_PRODUCT = 99"));
    // Taken before the refresh, since the record is to be recognised by its key and not by its row
    // number.
    const QVariant key = ds->fieldValue(QStringLiteral("_ID"));
    ds->refresh();
    QCOMPARE(ds->fieldValue(QStringLiteral("_ID")), key);
    QCOMPARE(view->currentIndex().row(), 121);
    // The vertical bar counts rows here, so one row added above shifts it by one and the record
    // stays at the same height on screen.
    QCOMPARE(view->verticalScrollBar()->value(), down + 1);
    QCOMPARE(view->horizontalScrollBar()->value(), side);
}

void TestWidgets::gridFooterSums() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    // Connected before the dataset is bound, so that the first calculation of the sum is caught
    // too.
    QSignalSpy changed(&grid, &BoundGrid::footerChanged);
    grid.setDataset(ds.get());
    QVERIFY(changed.count() >= 1);
    QCOMPARE(grid.footerSum(QStringLiteral("_SUMMA")).toDouble(), 260.5);
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QStringLiteral("260,50"));

    // Another order has no lines: the sum is empty, not 0.
    ds->setParam(QStringLiteral("t"), 2);
    ds->refresh();
    QVERIFY(!grid.footerSum(QStringLiteral("_SUMMA")).isValid());
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QString());

    ds->setParam(QStringLiteral("t"), 1);
    changed.clear();
    ds->refresh();
    QVERIFY(changed.count() >= 1);
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QStringLiteral("260,50"));
    // A deleted line changes the footer at once.
    ds->setCurrentRow(0);
    changed.clear();
    ds->deleteRecord();
    QVERIFY(changed.count() >= 1);
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QStringLiteral("60,00"));

    // A long order: every line counts, though the grid holds only its first rows, and an edit
    // of a held line shows in the sum.
    {
        DbConnection::Transaction t(*db);
        for (int i = 0; i < 3000; ++i)
            test_shop::insert(*db,
                              test_shop::OrderLine(3, 100 + i, QStringLiteral("Саморез"), 1, 0.5));
        t.commit();
    }
    ds->setParam(QStringLiteral("t"), 3);
    ds->refresh();
    // 3000 lines of 0.50 make 1500.00. The check after it shows that the dataset has not read them
    // all, so the sum cannot come from the held rows alone.
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QStringLiteral("1500,00"));
    QVERIFY(ds->canFetchMore());
    ds->setCurrentRow(0);
    changed.clear();
    // The count goes from 1 to 3, so the line goes from 0.50 to 1.50 and the sum rises by 1.00.
    ds->setFieldValue(QStringLiteral("_COUNT"), 3);
    ds->post();
    QVERIFY(changed.count() >= 1);
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QStringLiteral("1501,00"));
    // Posting the edit must not have pulled in the rest of the order.
    QVERIFY(ds->canFetchMore());
}

void TestWidgets::footerFormat_data() {
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << 1234.5 << QStringLiteral("0.00") << QStringLiteral("1234,50");
    // 0.125 has an exact binary form, so this is a true tie, and it is rounded away from zero.
    QTest::newRow("rounded") << 0.125 << QStringLiteral("0.00") << QStringLiteral("0,13");
    QTest::newRow("negative") << -12.5 << QStringLiteral("0.00") << QStringLiteral("-12,50");
    // The value rounds to zero and has to lose its sign as well, or the footer would read -0,00.
    QTest::newRow("no minus zero") << -0.001 << QStringLiteral("0.00") << QStringLiteral("0,00");
    // With # a decimal is shown only if it is not zero; with 0 it is shown regardless, as in the
    // first rows.
    QTest::newRow("optional decimals") << 2.5 << QStringLiteral("0.##") << QStringLiteral("2,5");
    QTest::newRow("optional none") << 2.0 << QStringLiteral("0.##") << QStringLiteral("2");
    QTest::newRow("integer") << 2.6 << QStringLiteral("0") << QStringLiteral("3");
    // The separator comes from the locale because it is a kind of space that is easy to get wrong
    // in a literal.
    QTest::newRow("grouped") << 1234567.891 << QStringLiteral("#,##0.00")
                             << (QStringLiteral("1") + QLocale().groupSeparator() +
                                 QStringLiteral("234") + QLocale().groupSeparator() +
                                 QStringLiteral("567,89"));
}

void TestWidgets::footerFormat() {
    QFETCH(double, sum);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QCOMPARE(BoundGrid::formatFooter(sum, format), text);
}

void TestWidgets::gridEmptyText() {
    TempShop shop;
    auto db = shop.createDatabase();
    // The order is not filled yet, so the grid is bound while the dataset has no rows.
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setEmptyText(kEmpty);
    grid.setDataset(ds.get());
    grid.resize(500, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QLabel* label = emptyLabel(grid);
    QVERIFY(label);
    QVERIFY(label->isVisible());
    fillOrder(*db);
    ds->refresh();
    QVERIFY(!label->isVisible());
    // An order number without lines empties the dataset again without deleting anything, and the
    // same label has to come back.
    ds->setParam(QStringLiteral("t"), 99);
    ds->refresh();
    QVERIFY(label->isVisible());
}

void TestWidgets::gridStyleRule() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    const QColor pink(252, 156, 185);
    // The rule keeps this plain pointer, so the dataset must live as long as the grid. The order
    // of declaration takes care of that.
    Dataset* raw = ds.get();
    // With counts of 2, 1.5 and 3 the first two rows turn pink in that one column, while row 2 is
    // bold in all its columns. Both properties come from a single call per cell.
    grid.setStyleRule([raw, pink](int row, const QString& field) {
        BoundGrid::CellStyle st;
        if (field == QLatin1String("_COUNT") &&
            raw->value(row, QStringLiteral("_COUNT")).toDouble() <= 2)
            st.background = pink;
        if (row == 2)
            st.bold = true;
        return st;
    });
    QCOMPARE(grid.cellStyle(0, QStringLiteral("_COUNT")).background, pink);     // 2
    QVERIFY(!grid.cellStyle(2, QStringLiteral("_COUNT")).background.isValid()); // 3
    QVERIFY(grid.cellStyle(2, QStringLiteral("_NAME")).bold);
    QVERIFY(!grid.cellStyle(1, QStringLiteral("_NAME")).bold);

    // And it reaches the screen: the background of the "Кол-во" cell of row 1 (1.5) is pink.
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    ds->setCurrentRow(2); // keep the probed row unselected
    const QModelIndex idx =
        grid.model()->index(1, grid.model()->columnOf(QStringLiteral("_COUNT")));
    const QRect r = grid.view()->visualRect(idx);
    QVERIFY(r.isValid());
    const QImage shot = grid.view()->viewport()->grab().toImage();
    // Three pixels in from the corner is inside the cell but away from its text, so the pixel
    // shows the plain background.
    QCOMPARE(QColor(shot.pixel(r.left() + 3, r.top() + 3)), pink);
}

void TestWidgets::gridCurrentRowFollowsBothWays() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    QCOMPARE(grid.view()->currentIndex().row(), 0);
    // Connected after binding, so the move to the first row does not count.
    QSignalSpy moved(&grid, &BoundGrid::currentRowChanged);
    // Code moves the dataset (as another window would): the view follows.
    ds->setCurrentRow(2);
    QCOMPARE(grid.view()->currentIndex().row(), 2);
    QVERIFY(!moved.isEmpty());
    QCOMPARE(moved.last().at(0).toInt(), 2);
    // locate() moves the current record as setCurrentRow() does, and the view has to follow both.
    QVERIFY(ds->locate(QStringLiteral("_NAME"), QStringLiteral("Песок")));
    QCOMPARE(grid.view()->currentIndex().row(), 1);
    // The user moves in the view: the dataset follows.
    const QModelIndex idx = grid.model()->index(0, grid.model()->columnOf(QStringLiteral("_NAME")));
    grid.view()->setCurrentIndex(idx);
    QCOMPARE(ds->currentRow(), 0);
    QCOMPARE(ds->fieldValue(QStringLiteral("_NAME")).toString(), QStringLiteral("Цемент М500"));
    QCOMPARE(moved.last().at(0).toInt(), 0);
    // A re-run keeps the view on the dataset's current record.
    ds->setCurrentRow(1);
    ds->refresh();
    QCOMPARE(grid.view()->currentIndex().row(), ds->currentRow());
    // Two grids on one dataset follow each other.
    BoundGrid other;
    other.setColumns(orderColumns());
    other.setDataset(ds.get());
    // Column 2 of the model is _NAME, a shown one. The move travels from this view through the
    // shared dataset to the first grid.
    other.view()->setCurrentIndex(other.model()->index(2, 2));
    QCOMPARE(grid.view()->currentIndex().row(), 2);
}

void TestWidgets::gridInPlaceEditPosts() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy edited(&grid, &BoundGrid::cellEdited);
    QSignalSpy footer(&grid, &BoundGrid::footerChanged);

    const QModelIndex idx =
        grid.model()->index(1, grid.model()->columnOf(QStringLiteral("_COUNT")));
    grid.view()->setCurrentIndex(idx);
    grid.view()->edit(idx);
    // The view creates the editor itself and gives it the focus, so the focused widget is the way
    // to reach it.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // The editor shows the number as the locale writes it, with a comma.
    QCOMPARE(editor->text(), QStringLiteral("1,5"));
    editor->setText(QStringLiteral("2,5"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt commits an editor after the Return key has been handled, through the event loop, so the
    // result has to be waited for.
    QTRY_COMPARE(edited.count(), 1);
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.first().at(0).toInt(), 1);
    QCOMPARE(edited.first().at(1).toString(), QStringLiteral("_COUNT"));
    // The edit has been posted and not merely entered in the dataset; the query below confirms it
    // in the table.
    QCOMPARE(ds->state(), Dataset::State::Browse);
    QCOMPARE(
        db->scalar(QStringLiteral("SELECT _COUNT FROM _ORDER WHERE _NAME = 'Песок'")).toDouble(),
        2.5);
    QVERIFY(footer.count() >= 1);
    // 200.50 + 2.5 * 40 + 0 = 300.50: the amount computed by the database was read back after the
    // post.
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QStringLiteral("300,50"));

    // Money typed with a point is read as well.
    const QModelIndex price =
        grid.model()->index(2, grid.model()->columnOf(QStringLiteral("_PRICE")));
    grid.view()->setCurrentIndex(price);
    grid.view()->edit(price);
    // Return closed the first editor, so the pointer has to be fetched again for the new one.
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText(QStringLiteral("1.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(edited.count(), 2);
    // The third line is now 3 * 1.50 = 4.50, which brings 300.50 to 305.00.
    QCOMPARE(grid.footerText(QStringLiteral("_SUMMA")), QStringLiteral("305,00"));
}

void TestWidgets::gridInPlaceEditRejectsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("word") << QStringLiteral("два") << QStringLiteral("«два» — не число.");
    // Qt's number parser accepts nan and inf as numbers, so a successful parse is not enough and
    // these need a check of their own.
    QTest::newRow("nan") << QStringLiteral("nan") << QStringLiteral("«nan» — не число.");
    QTest::newRow("inf") << QStringLiteral("inf") << QStringLiteral("«inf» — не число.");
    // A double ends near 1.8e308, so this text is a number but overflows, and it gets a different
    // message from text that is no number.
    QTest::newRow("1e400") << QStringLiteral("1e400")
                           << QStringLiteral("«1e400» — слишком большое число.");
}

void TestWidgets::gridInPlaceEditRejectsText() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    ScriptedDialogs dlg;
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy edited(&grid, &BoundGrid::cellEdited);
    const QModelIndex idx =
        grid.model()->index(0, grid.model()->columnOf(QStringLiteral("_COUNT")));
    grid.view()->setCurrentIndex(idx);
    grid.view()->edit(idx);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // Scripted before the key press, because the message appears while the commit is being
    // handled.
    dlg.expectMessage(QMessageBox::Ok, message);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // indexWidget() also returns an open editor, so null means that it is gone. The wait covers
    // the focus too, since the last step looks for a line edit there.
    QTRY_VERIFY(!grid.view()->indexWidget(idx) && QApplication::focusWidget() != editor);
    QTRY_COMPARE(dlg.promptCount(), 1);
    QV_VERIFY_DIALOGS(dlg);
    QCOMPARE(dlg.lastPrompt().text, message);
    QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Информация"));
    // A refused text must not be reported as an edit, nor reach the table, where the count is
    // still 2.
    QCOMPARE(edited.count(), 0);
    QCOMPARE(db->scalar(QStringLiteral("SELECT _COUNT FROM _ORDER WHERE _NAME = 'Цемент М500'"))
                 .toDouble(),
             2.0);
    // A read-only column opens no editor.
    const QModelIndex name =
        grid.model()->index(0, grid.model()->columnOf(QStringLiteral("_NAME")));
    grid.view()->setCurrentIndex(name);
    // Qt prints this warning when edit() is called on a cell that cannot be edited.
    // ignoreMessage() also demands that it appears, so it doubles as a check.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    grid.view()->edit(name);
    QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
}

void TestWidgets::gridEnterActivatesRow() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QSignalSpy act(&grid, &BoundGrid::rowActivated);
    // Moved away from row 0 so that the reported row tells the current record apart from a
    // default.
    ds->setCurrentRow(1);
    grid.view()->setFocus();
    QTest::keyClick(grid.view(), Qt::Key_Return);
    QCOMPARE(act.count(), 1);
    QCOMPARE(act.first().at(0).toInt(), 1);
    const QModelIndex idx = grid.model()->index(2, grid.model()->columnOf(QStringLiteral("_NAME")));
    // What a real double click delivers: a click, then the double-click event.
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {},
                      grid.view()->visualRect(idx).center());
    // A single click selects but does not activate, so the count is still the one from the Return
    // key.
    QCOMPARE(act.count(), 1);
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {},
                       grid.view()->visualRect(idx).center());
    QCOMPARE(act.count(), 2);
    QCOMPARE(act.last().at(0).toInt(), 2);

    // Multi-select: the focused row can be added to the selection from code.
    grid.setMultiSelect(true);
    // Starts from an empty selection. Moving the dataset to row 0 then selects that row.
    grid.view()->selectionModel()->clearSelection();
    ds->setCurrentRow(0);
    // NoUpdate moves the focus to row 2 and leaves the selection alone, as Ctrl with an arrow key
    // does. Row 0 stays selected, and selectFocusedRow() adds row 2 to it.
    grid.view()->selectionModel()->setCurrentIndex(grid.model()->index(2, 2),
                                                   QItemSelectionModel::NoUpdate);
    grid.selectFocusedRow();
    QCOMPARE(grid.selectedRows(), (QList<int>{0, 2}));
}

void TestWidgets::gridFetchesLazily() {
    TempShop shop;
    auto db = shop.createDatabase();
    db->exec(QStringLiteral("CREATE TABLE T (_ID INTEGER PRIMARY KEY, V DOUBLE PRECISION)"));
    // The recursive query makes the 10000 rows inside the database, with V equal to half the id.
    db->exec(QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000) "
        "INSERT INTO T SELECT x, x * 0.5 FROM c"));
    Dataset ds(db.get(), QStringLiteral("Q_T"));
    ds.setSql(QStringLiteral("SELECT _ID, V FROM T ORDER BY _ID"));
    ds.open();
    BoundGrid grid;
    grid.setColumns({col("_ID").caption("Код"), number("V").caption("Значение")});
    grid.setDataset(&ds);
    grid.resize(400, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    // Being shown must not make the grid read the whole table; the model reports the rows held so
    // far and no more.
    QVERIFY(ds.rowCount() < 10000);
    QVERIFY(ds.canFetchMore());
    const int before = ds.rowCount();
    QCOMPARE(grid.model()->rowCount(), before);
    // Scrolling to the end asks for the next rows, not all of them.
    grid.view()->verticalScrollBar()->setValue(grid.view()->verticalScrollBar()->maximum());
    // Reaching the end of the bar makes the view ask for more, which may take a turn of the event
    // loop.
    QTRY_VERIFY(ds.rowCount() > before);
    QVERIFY(ds.rowCount() < 10000);
    // Moving the dataset far down from code makes the view follow.
    QVERIFY(ds.locate(QStringLiteral("_ID"), 9000));
    QCOMPARE(grid.view()->currentIndex().row(), ds.currentRow());
    // 9000 * 0.5 = 4500, with the plain space of the literal replaced by the locale's separator.
    QCOMPARE(grid.cellText(ds.currentRow(), QStringLiteral("V")),
             QStringLiteral("4 500").replace(QLatin1Char(' '), QLocale().groupSeparator()));
}

// Auto height fits the rows on screen, and a row scrolled to is fitted when it comes into view:
// every row with a long text ends up as tall as its text, whichever way it was reached.
void TestWidgets::gridAutoHeightFitsRowsInView() {
    TempShop shop;
    auto db = shop.createDatabase();
    db->exec(QStringLiteral("CREATE TABLE T (_ID INTEGER PRIMARY KEY, N TEXT)"));
    // Odd ids get the long text. Row r holds id r + 1, so the long texts are on the even rows.
    db->exec(QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 120) "
        "INSERT INTO T SELECT x, CASE WHEN x % 2 = 0 THEN 'Короткое' ELSE 'Очень длинное "
        "наименование материала номер ' || x || ' в несколько строк' END FROM c"));
    Dataset ds(db.get(), QStringLiteral("Q_T"));
    ds.setSql(QStringLiteral("SELECT _ID, N FROM T ORDER BY _ID"));
    // Larger than the 120 rows, so all of them are held from the start. Row 100 then exists before
    // it is scrolled to, and the row count stays fixed during the loop.
    ds.setFetchChunk(200);
    ds.open();
    BoundGrid grid;
    grid.setColumns({col("_ID").caption("Код").width(50), col("N").caption("Имя").width(90)});
    grid.setCellAutoHeight(true);
    grid.setDataset(&ds);
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    QTableView* view = grid.view();
    // Rows not yet fitted keep this height. A long text ends above it and a short one below, so
    // comparing with it tells whether a row was fitted at all.
    const int plain = view->verticalHeader()->defaultSectionSize();
    QVERIFY(view->rowHeight(0) > plain); // long text, wrapped
    QVERIFY(view->rowHeight(1) < plain); // short text: fitted below the default height
    // Far below the screen nothing is measured yet.
    QCOMPARE(view->rowHeight(100), plain);
    // Rows 0, 2, 4... hold the long texts.
    const auto fitted = [view, plain](int row) {
        return row % 2 == 0 ? view->rowHeight(row) > plain : view->rowHeight(row) < plain;
    };
    // Scrolled step by step to the end: every row has been on screen once.
    while (view->verticalScrollBar()->value() < view->verticalScrollBar()->maximum()) {
        // One step at a time, with events handled in between, because rows are fitted when they
        // come into view. Rows grow on the way, so the loop asks for the maximum again each time.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 1);
        QCoreApplication::processEvents();
    }
    for (int r = 0; r < grid.model()->rowCount(); ++r)
        QVERIFY2(fitted(r), qPrintable(QString::number(r)));
    QVERIFY(view->rowHeight(118) > plain);
    // A row reached by a jump is fitted as well.
    ds.refresh();
    // The list is read again and the view jumps straight to the end, so the last rows appear
    // without those in between passing by.
    QCoreApplication::processEvents();
    view->scrollToBottom();
    QCoreApplication::processEvents();
    // 120 rows less 2 is row 118, the last one with a long text.
    QVERIFY(view->rowHeight(grid.model()->rowCount() - 2) > plain);
}

void TestWidgets::gridFooterSumsEveryRow() {
    TempShop shop;
    auto db = shop.createDatabase();
    db->exec(QStringLiteral("CREATE TABLE T (_ID INTEGER PRIMARY KEY, V DOUBLE PRECISION)"));
    db->exec(QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) "
        "INSERT INTO T SELECT x, 0.5 FROM c"));
    Dataset ds(db.get(), QStringLiteral("Q_T"));
    ds.setSql(QStringLiteral("SELECT _ID, V FROM T ORDER BY _ID"));
    ds.open();
    QVERIFY(ds.canFetchMore()); // the footer must not sum only what was read so far
    BoundGrid grid;
    grid.setColumns({col("V").footer("0.00")});
    grid.setDataset(&ds);
    // 1000 * 0.5 = 500.00, although part of the rows is still unread.
    QCOMPARE(grid.footerText(QStringLiteral("V")), QStringLiteral("500,00"));
    // Added behind the dataset's back, so the footer can learn of it only through the refresh.
    db->exec(QStringLiteral("INSERT INTO T VALUES (1001, 0.5)"));
    ds.refresh();
    QTRY_COMPARE(grid.footerText(QStringLiteral("V")), QStringLiteral("500,50"));
}

void TestWidgets::gridFitColumns() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setFitColumns(true);
    grid.setDataset(ds.get());
    grid.resize(800, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* h = grid.view()->horizontalHeader();
    const DatasetModel* m = grid.model();
    // The shown columns together must be exactly as wide as the viewport, with no gap at the right
    // and nothing to scroll to.
    int total = 0;
    for (const char* f : {"_NAME", "_COUNT", "_PRICE", "_SUMMA"})
        total += h->sectionSize(m->columnOf(QString::fromLatin1(f)));
    QCOMPARE(total, grid.view()->viewport()->width());
    // Proportional to the declared widths: "Наименование" (226) is over four times "Кол-во" (52).
    QVERIFY(h->sectionSize(m->columnOf(QStringLiteral("_NAME"))) >
            4 * h->sectionSize(m->columnOf(QStringLiteral("_COUNT"))));
}

namespace {
// The whole text of a cell or caption in a tooltip when the grid draws it cut, else nothing.
QString cellTip(BoundGrid& grid, int row, const QString& field) {
    // Without the tooltip helper a text is returned instead of nothing, so checks that expect an
    // empty tip fail and do not pass by accident.
    auto* tips = grid.findChild<GridToolTips*>();
    const QRect r =
        grid.view()->visualRect(grid.model()->index(row, grid.model()->columnOf(field)));
    return tips ? tips->cellTip(r.center()) : QStringLiteral("no tooltips");
}
QString headerTip(BoundGrid& grid, const QString& field) {
    auto* tips = grid.findChild<GridToolTips*>();
    QHeaderView* h = grid.view()->horizontalHeader();
    const int mc = grid.model()->columnOf(field);
    // The middle of the header section in viewport coordinates, so the point is right even when
    // the grid has been scrolled sideways.
    const QPoint at(h->sectionViewportPosition(mc) + h->sectionSize(mc) / 2, h->height() / 2);
    return tips ? tips->headerTip(at) : QStringLiteral("no tooltips");
}
// Adds to order 1, the one orderLines() reads by default. With the highest _ID so far, the line
// becomes the last row at the next read.
void addLine(DbConnection& db, const QString& name, double count, double price) {
    db.exec(
        QStringLiteral("INSERT INTO _ORDER (_TEMP_ID, _ID_PRODUCT, _NAME, _COUNT, _PRICE) "
                       "VALUES (1, 99, :n, :c, :p)"),
        {{QStringLiteral("n"), name}, {QStringLiteral("c"), count}, {QStringLiteral("p"), price}});
}
} // namespace

// A fitted grid gives its figures the width they need, also the bold selected row's; where it
// is too narrow for everything, the name gives way first (and shows whole in its tooltip).
void TestWidgets::gridFiguresNeverCut_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("nameWhole");
    // At 900 pixels everything fits. At 480 the long name cannot, so this width shows which column
    // gives way.
    QTest::newRow("room for all") << 900 << true;
    QTest::newRow("narrow") << 480 << false;
}
void TestWidgets::gridFiguresNeverCut() {
    QFETCH(int, width);
    QFETCH(bool, nameWhole);
    TempShop shop;
    auto db = shop.createDatabase();
    // 1.5 * -239460.55 is about -359190.83. The minus sign, the grouping and the currency sign
    // make the price and the amount the widest figures of the test.
    addLine(*db, QStringLiteral("Плитка керамическая напольная «Гранит» 60×60, серая"), 1.5,
            -239460.55);
    addLine(*db, QStringLiteral("Песок"), 2, 40);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    // The selected row is drawn in this larger bold font, so a column measured in the ordinary
    // font would be too narrow for it.
    QFont bold = grid.font();
    bold.setBold(true);
    bold.setPixelSize(15);
    grid.setSelectionFont(bold);
    grid.setFitColumns(true);
    grid.setDataset(ds.get());
    grid.resize(width, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    ds->setCurrentRow(0); // the long figures drawn bold
    for (const char* f : {"_COUNT", "_PRICE", "_SUMMA"})
        for (int row : {0, 1})
            QVERIFY2(cellTip(grid, row, QString::fromLatin1(f)).isEmpty(),
                     qPrintable(QString::fromLatin1(f) + QLatin1Char(' ') +
                                grid.cellText(row, QString::fromLatin1(f))));
    const QString name = cellTip(grid, 0, QStringLiteral("_NAME"));
    // The name is cut at the narrow width only, and its tip then holds the complete text of the
    // cell.
    QCOMPARE(name.isEmpty(), nameWhole);
    if (!nameWhole)
        QCOMPARE(name, grid.cellText(0, QStringLiteral("_NAME")));
    // The short name still fits at 480 pixels, so the name column gives up only part of its width.
    QVERIFY(cellTip(grid, 1, QStringLiteral("_NAME")).isEmpty());
    for (const char* f : {"_NAME", "_COUNT", "_PRICE", "_SUMMA"})
        QVERIFY(headerTip(grid, QString::fromLatin1(f)).isEmpty());
}

// Where the grid has room, a caption longer than its column's declared width and its figures
// shows whole, whether the grid fits its columns or scrolls sideways.
void TestWidgets::gridCaptionsWhole_data() {
    QTest::addColumn<bool>("fit");
    QTest::newRow("fitted") << true;
    QTest::newRow("scrolling") << false;
}
void TestWidgets::gridCaptionsWhole() {
    QFETCH(bool, fit);
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    // A copy, since the shared list must not change for the other tests. Positions 2 and 3 get
    // captions that are far wider than the declared 40 pixels.
    GridColumns columns = orderColumns();
    columns[2] = number("_COUNT").caption("Кол-во (Клиент)").width(40);
    columns[3] = money("_PRICE").caption("Цена (Клиент)").width(40);
    BoundGrid grid;
    grid.setColumns(columns);
    grid.setFitColumns(fit);
    grid.setDataset(ds.get());
    grid.resize(900, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    for (const char* f : {"_NAME", "_COUNT", "_PRICE", "_SUMMA"})
        QVERIFY2(headerTip(grid, QString::fromLatin1(f)).isEmpty(), f);
}

// A grid that scrolls sideways widens a column declared too narrow to its texts, and keeps a
// width the user chose.
void TestWidgets::gridScrollingWidensToContent() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    // Fourth line, so row 3, with an amount that cannot fit the 30 pixels declared below.
    addLine(*db, QStringLiteral("Сетка"), 1, 1234567.89);
    auto ds = orderLines(db.get());
    GridColumns columns = orderColumns();
    columns[4] = money("_SUMMA").caption("Сумма").width(30);
    BoundGrid grid;
    grid.setColumns(columns);
    grid.setDataset(ds.get());
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* h = grid.view()->horizontalHeader();
    const int mc = grid.model()->columnOf(QStringLiteral("_SUMMA"));
    // More than twice the declared width. The empty tip after it confirms that the figure is
    // really drawn whole.
    QVERIFY(h->sectionSize(mc) > 60);
    QVERIFY(cellTip(grid, 3, QStringLiteral("_SUMMA")).isEmpty());
    // A later, longer figure widens it again.
    addLine(*db, QStringLiteral("Арматура"), 1, 98765432.1);
    ds->refresh();
    QVERIFY(cellTip(grid, 4, QStringLiteral("_SUMMA")).isEmpty());
    // Resizing the section from code reaches the grid as the same signal as dragging its edge, so
    // it counts as the user's width. The amounts do not fit into 40 pixels, yet the refresh must
    // not widen the column again.
    h->resizeSection(mc, 40); // the user's choice
    ds->refresh();
    QCOMPARE(h->sectionSize(mc), 40);
}

// Hovering a cut cell or caption shows it whole; hovering a whole one shows nothing.
void TestWidgets::gridToolTipsShowCutTexts() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    grid.resize(700, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* h = grid.view()->horizontalHeader();
    const int name = grid.model()->columnOf(QStringLiteral("_NAME"));
    // 30 pixels are too few for both the name and its caption, while the price column next to it
    // stays wide enough.
    h->resizeSection(name, 30);
    QCOMPARE(cellTip(grid, 0, QStringLiteral("_NAME")), QStringLiteral("Цемент М500"));
    QCOMPARE(headerTip(grid, QStringLiteral("_NAME")), QStringLiteral("Наименование"));
    QVERIFY(cellTip(grid, 0, QStringLiteral("_PRICE")).isEmpty());
    QVERIFY(headerTip(grid, QStringLiteral("_PRICE")).isEmpty());

    // Through the event the view receives.
    QWidget* vp = grid.view()->viewport();
    const QPoint at = grid.view()->visualRect(grid.model()->index(0, name)).center();
    // Built from the local and the global position, like the event Qt sends when the pointer
    // rests, so the path from the viewport to the tooltip is covered too.
    QHelpEvent tip(QEvent::ToolTip, at, vp->mapToGlobal(at));
    QApplication::sendEvent(vp, &tip);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Цемент М500"));
    // The tooltip belongs to the application and not to the grid, so it is taken down before the
    // next test.
    QToolTip::hideText();
}

void TestWidgets::treeModelShapes_data() {
    // The key whose children stand at the top. With 1 they are the sections; with -1 it is the
    // root node itself, whose parent is -1.
    QTest::addColumn<int>("root");
    QTest::addColumn<QStringList>("top");
    QTest::addColumn<QStringList>("underFirst");
    QTest::newRow("sections at the top")
        << 1 << QStringList{QStringLiteral("Краски"), QStringLiteral("Смеси")}
        << QStringList{QStringLiteral("Грунты"), QStringLiteral("Эмали")};
    QTest::newRow("root node on top")
        << -1 << QStringList{QStringLiteral("Каталог")}
        << QStringList{QStringLiteral("Краски"), QStringLiteral("Смеси")};
}

void TestWidgets::treeModelShapes() {
    QFETCH(int, root);
    QFETCH(QStringList, top);
    QFETCH(QStringList, underFirst);
    TempShop shop;
    auto db = shop.createDatabase();
    fillCatalog(*db);
    auto ds = catalog(db.get());
    DatasetTreeModel model;
    // Attached before the source is set, so that the first filling of the model is checked as well
    // as later resets.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSource(ds.get(), QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"), root,
                    QStringLiteral("_NAME"), QStringLiteral("Каталог"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Каталог"));
    QCOMPARE(childTexts(model), top);
    // The first listed top node (by name) and its children.
    QModelIndex first;
    // Looked up by text, because the model's order of siblings is not what is being tested.
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, 0).data().toString() == top.first())
            first = model.index(r, 0);
    QCOMPARE(childTexts(model, first), underFirst);
    // Orphans and cycles are left out.
    QVERIFY(!model.indexOfKey(9).isValid());
    QVERIFY(!model.indexOfKey(10).isValid());
    QVERIFY(!model.indexOfKey(11).isValid());
    // Node 6 was read before both nodes above it, so finding it under 4 shows that the order of
    // the rows does not matter.
    const QModelIndex deep = model.indexOfKey(6);
    QVERIFY(deep.isValid());
    QCOMPARE(deep.parent().data().toString(), QStringLiteral("Эмали"));
    QCOMPARE(model.keyOf(deep).toInt(), 6);
    QVERIFY(!(model.flags(deep) & Qt::ItemIsEditable));
    // Category 1 is a node of its own only when the tree starts above it.
    QCOMPARE(model.indexOfKey(1).isValid(), root == -1);

    // Changes of the dataset rebuild the tree (the tester checks the reset).
    addCategory(*db, 7, QStringLiteral("Клеи"), 3);
    ds->refresh();
    // The reset makes earlier indexes such as first and deep useless, so the nodes are looked up
    // anew.
    QVERIFY(model.indexOfKey(7).isValid());
    QCOMPARE(model.indexOfKey(7).parent().data().toString(), QStringLiteral("Смеси"));
    ds->close();
    // A closed dataset has no records, and the tree must not go on showing the old ones.
    QCOMPARE(model.rowCount(), 0);
}

void TestWidgets::treeFollowsDataset() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillCatalog(*db);
    auto ds = catalog(db.get());
    BoundTree tree;
    tree.setDataset(ds.get(), QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"), 1,
                    QStringLiteral("_NAME"), QStringLiteral("Каталог"));
    QAbstractItemModelTester tester(tree.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QCOMPARE(tree.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Каталог"));

    // The dataset moves (another window, start-up default): the tree selects and opens the node.
    QVERIFY(ds->locate(QStringLiteral("_ID"), 6));
    QCOMPARE(tree.currentKey().toInt(), 6);
    QVERIFY(tree.isExpanded(tree.treeModel()->indexOfKey(4)));

    // A click moves the dataset, then reports.
    QSignalSpy clicked(&tree, &BoundTree::nodeClicked);
    // Holds the dataset's key at the moment the signal arrives. Equal to 3, it proves that the
    // dataset had moved before the click was reported, which a check after the click could not
    // show.
    int keyAtSignal = 0;
    connect(&tree, &BoundTree::nodeClicked, this,
            [&] { keyAtSignal = ds->fieldValue(QStringLiteral("_ID")).toInt(); });
    const QModelIndex smesi = tree.treeModel()->indexOfKey(3);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(smesi).center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(keyAtSignal, 3);
    QCOMPARE(ds->fieldValue(QStringLiteral("_ID")).toInt(), 3);

    // Keyboard moves move the dataset as well.
    tree.setCurrentIndex(tree.treeModel()->indexOfKey(2));
    QCOMPARE(ds->fieldValue(QStringLiteral("_ID")).toInt(), 2);

    // A re-run keeps the current node and what was opened.
    tree.expand(tree.treeModel()->indexOfKey(2));
    ds->refresh();
    // The rebuild throws the old indexes away, so the current node and the open ones have to be
    // found again by their keys.
    QCOMPARE(tree.currentKey().toInt(), 2);
    QVERIFY(tree.isExpanded(tree.treeModel()->indexOfKey(2)));
}

void TestWidgets::orderTabsButtons() {
    OrderTabs tabs;
    tabs.addTab(new QWidget, QStringLiteral("Заказ 1"));
    tabs.addTab(new QWidget, QStringLiteral("Заказ 2"));
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // The fixed buttons and the one on the tab report through the same two signals, so the
    // deletion count carries on through the whole test.
    QSignalSpy created(&tabs, &OrderTabs::newOrderClicked);
    QSignalSpy deleted(&tabs, &OrderTabs::deleteOrderClicked);
    QTest::mouseClick(tabs.newOrderButton(), Qt::LeftButton);
    QCOMPARE(created.count(), 1);
    QTest::mouseClick(tabs.deleteOrderButton(), Qt::LeftButton);
    QCOMPARE(deleted.count(), 1);

    // The delete button sits on the active tab only and travels with it.
    QToolButton* onTab = named<QToolButton>(&tabs, "tabDeleteButton");
    QVERIFY(onTab);
    QCOMPARE(tabs.tabBar()->tabButton(0, QTabBar::RightSide), onTab);
    QVERIFY(!tabs.tabBar()->tabButton(1, QTabBar::RightSide));
    tabs.setCurrentIndex(1);
    QCOMPARE(tabs.tabBar()->tabButton(1, QTabBar::RightSide),
             named<QToolButton>(&tabs, "tabDeleteButton"));
    QVERIFY(!tabs.tabBar()->tabButton(0, QTabBar::RightSide));
    QTest::mouseClick(named<QToolButton>(&tabs, "tabDeleteButton"), Qt::LeftButton);
    QCOMPARE(deleted.count(), 2);

    // Removing the active tab leaves a working button on the next active one.
    tabs.removeTab(1);
    // Carries out pending deleteLater() calls now; otherwise a button waiting for deletion could
    // still be found by name below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(named<QToolButton>(&tabs, "tabDeleteButton"));
    // Whichever tab became active after the removal has to carry the button, and the click after
    // it shows that it is still connected.
    QCOMPARE(tabs.tabBar()->tabButton(tabs.currentIndex(), QTabBar::RightSide),
             named<QToolButton>(&tabs, "tabDeleteButton"));
    QTest::mouseClick(named<QToolButton>(&tabs, "tabDeleteButton"), Qt::LeftButton);
    QCOMPARE(deleted.count(), 3);
    // A new tab inserted first and made active takes the button.
    tabs.insertTab(0, new QWidget, QStringLiteral("Заказ 3"));
    tabs.setCurrentIndex(0);
    QCOMPARE(tabs.tabBar()->tabButton(0, QTabBar::RightSide),
             named<QToolButton>(&tabs, "tabDeleteButton"));
    QVERIFY(!tabs.tabBar()->tabButton(1, QTabBar::RightSide));
}

void TestWidgets::ribbonLayout() {
    Ribbon ribbon;
    const int goods = ribbon.addTab(QStringLiteral("Товар"));
    const int settings = ribbon.addTab(QStringLiteral("Настройки"));
    Ribbon::Group* g = ribbon.addGroup(goods);
    // No icon goes by this name, so the button has to end up with the style's standard icon passed
    // as the fallback.
    QToolButton* big = g->addLargeButton(
        QStringLiteral("dxBarLargeButton1"), QStringLiteral("Редактор материалов"),
        Ribbon::icon(QStringLiteral("no-such-icon-here"), QStyle::SP_FileIcon));
    Ribbon::Group* opts = ribbon.addGroup(settings, QStringLiteral("Настройки"));
    QCheckBox* photo = opts->addCheckBox(QStringLiteral("cxBarEditItem1"), QStringLiteral("Фото"));
    QToolButton* name = opts->addSmallButton(
        QStringLiteral("dxBarButton4"), QStringLiteral("Изменить название\nмагазина"), QIcon());
    ribbon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ribbon));
    QVERIFY(!big->icon().isNull()); // the fallback icon
    QCOMPARE(big->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(name->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(ribbon.findChild<QCheckBox*>(QStringLiteral("cxBarEditItem1")), photo);
    // The tab added first is the current one until another is chosen.
    QCOMPARE(ribbon.currentTab(), goods);
    ribbon.setCurrentTab(settings);
    // The check box lies on the second tab, so it becomes visible only after the switch.
    QVERIFY(photo->isVisible());
    // Two lines of text make the button taller than one.
    QVERIFY(name->sizeHint().height() > photo->sizeHint().height());
    // Hiding a group takes what it contains off the screen with it.
    opts->hide();
    QVERIFY(!photo->isVisible());
}

void TestWidgets::photoViewScalesDown() {
    PhotoView view;
    view.resize(200, 100);
    // Twice as wide as the view, so it is halved to 200x50 and covers rows 25 to 74. Row 50 is
    // therefore red, and rows 10 and 90 are background.
    QPixmap pic(400, 100);
    pic.fill(Qt::red);
    view.setPicture(pic);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage shot = view.grab().toImage();
    // 400x100 into 200x100: 200x50, centred vertically.
    QCOMPARE(QColor(shot.pixel(100, 50)), QColor(Qt::red));
    QVERIFY(QColor(shot.pixel(100, 10)) != QColor(Qt::red));
    QVERIFY(QColor(shot.pixel(100, 90)) != QColor(Qt::red));
    QSignalSpy entered(&view, &PhotoView::pointerEntered);
    // Sent directly, so that the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&view, &enter);
    QCOMPARE(entered.count(), 1);
    // Bytes that cannot be decoded clear the picture shown before, so an old photo does not stay
    // under a new record.
    view.setPictureData(QByteArray("not a picture"));
    QVERIFY(view.picture().isNull());
}

void TestWidgets::photoViewDecodesEncodedPictures_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("JPEG") << QByteArray("JPG");
    QTest::newRow("PNG") << QByteArray("PNG");
}

void TestWidgets::photoViewDecodesEncodedPictures() {
    QFETCH(QByteArray, format);
    // A format without transparency, as JPEG has none; both encodings thus start from the same
    // pixels.
    QImage img(1600, 400, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QVERIFY(img.save(&buf, format.constData()));
    PhotoView view;
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setPictureData(bytes);
    // The size is known right after the data is set, before the decoding has finished; the wait
    // comes only after this check.
    QCOMPARE(view.pictureSize(), QSize(1600, 400));
    QTRY_VERIFY(!view.isDecoding());
    // Drawn at 200x50, centred vertically.
    const QImage shot = view.grab().toImage();
    const QColor mid = shot.pixelColor(100, 50);
    // Compared within limits, because JPEG does not give back exactly the colour that was stored.
    QVERIFY2(mid.blue() > 200 && mid.red() < 40, qPrintable(mid.name()));
    QVERIFY(shot.pixelColor(100, 10) != mid);
    // The full picture for the viewer, decoded when asked for.
    QCOMPARE(view.picture().size(), QSize(1600, 400));
    // A wider area shows the picture as large again, decoded anew.
    view.resize(800, 200);
    const QImage wide = view.grab().toImage();
    QVERIFY(wide.pixelColor(400, 100).blue() > 200);
    // Empty data means no photo: both the picture and the reported size are cleared.
    view.setPictureData(QByteArray());
    QVERIFY(view.picture().isNull());
    QVERIFY(view.pictureSize().isEmpty());
}

// A photo whose orientation tag turns it is shown upright, with its own proportions, in the box
// and in the full picture the viewer gets.
void TestWidgets::photoViewTurnsByOrientationTag_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("redOnTop"); // after the turn; the stored left half is red
    // The stored picture lies on its side with red on the left. A clockwise turn brings the left
    // half to the top, an anticlockwise turn brings it to the bottom.
    QTest::newRow("clockwise") << 6 << true;
    QTest::newRow("anticlockwise") << 8 << false;
}

void TestWidgets::photoViewTurnsByOrientationTag() {
    QFETCH(int, orientation);
    QFETCH(bool, redOnTop);
    const QByteArray bytes =
        Pictures::jpegWithOrientation(Pictures::twoColours(400, 200), quint16(orientation));
    PhotoView view;
    view.resize(100, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setPictureData(bytes);
    // Stored as 400x200 but reported as 200x400: the size already takes the turn into account.
    QCOMPARE(view.pictureSize(), QSize(200, 400));
    QTRY_VERIFY(!view.isDecoding());
    // 200x400 into 100x100: 50x100, centred across.
    const QImage shot = view.grab().toImage();
    // The picture covers rows 0 to 99, so 20 and 80 lie well inside its upper and lower half.
    const QColor top = shot.pixelColor(50, 20);
    const QColor bottom = shot.pixelColor(50, 80);
    const QColor red = redOnTop ? top : bottom;
    const QColor blue = redOnTop ? bottom : top;
    QVERIFY2(red.red() > 200 && red.blue() < 60, qPrintable(red.name()));
    QVERIFY2(blue.blue() > 200 && blue.red() < 60, qPrintable(blue.name()));
    // The picture covers columns 25 to 74, so 5 and 95 must be background. Red or blue there would
    // mean that it was stretched or not turned.
    for (const int x : {5, 95}) {
        const QColor side = shot.pixelColor(x, 50);
        QVERIFY2(!(side.red() > 200 && side.blue() < 60) && !(side.blue() > 200 && side.red() < 60),
                 qPrintable(side.name()));
    }
    const QImage full = view.picture().toImage();
    QCOMPARE(full.size(), QSize(200, 400));
    // Row 50 lies in the upper half of the full picture and row 350 in the lower, so the probe
    // follows the red half.
    QCOMPARE(full.pixelColor(100, redOnTop ? 50 : 350).red() > 200, true);
}

// A text column declared to fit a table's column opens an editor that takes no more.
void TestWidgets::gridTextEditorHeldToItsColumn() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    GridColumns columns = orderColumns();
    // Replaces the name column with one that can be edited and is bound to the size of its field
    // in the _ORDER table.
    columns[1] = col("_NAME").caption("Наименование").width(226).editable().fits("_ORDER");
    grid.setColumns(columns);
    grid.setDataset(ds.get());
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QModelIndex idx = grid.model()->index(0, grid.model()->columnOf(QStringLiteral("_NAME")));
    grid.view()->setCurrentIndex(idx);
    grid.view()->edit(idx);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    // The limit comes from the table's column, since the declaration above names the table and no
    // number.
    QCOMPARE(editor->maxLength(), 200);
    editor->selectAll();
    // Inserting over the selection goes through the editor's length limit, as pasting does, so the
    // 260 characters are cut to 200 before the commit.
    editor->insert(QString(260, QChar(u'ш')));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid.view()->indexWidget(idx));
    // Product 10 is the line in row 0. The letter takes two bytes in UTF-8, so a length of 200
    // counts characters.
    QCOMPARE(db->scalar(QStringLiteral("SELECT length(_NAME) FROM _ORDER WHERE _ID_PRODUCT = 10"))
                 .toInt(),
             200);
}

// The slots defined further down still belong to this run, because they are found through the
// class declaration and not by their place in the file.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"

namespace {
// Spaces of the locale's figures (no-break, narrow no-break) read as plain ones.
QString plain(QString s) {
    return s.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
}

// The heads of the table's columns, as its cells name them and as its children list them.
QStringList accessibleHeads(QAccessibleInterface* table) {
    // Gathers the captions in two ways and returns them only if both agree. On a mismatch it
    // returns a text that says what went wrong, so the failed comparison in the test shows it.
    QStringList heads, children;
    QAccessibleTableInterface* t = table->tableInterface();
    for (int c = 0; c < t->columnCount(); ++c) {
        // The first row is used to reach the heads, so the table needs at least one row; without a
        // cell the result is the no head text.
        QAccessibleInterface* cell = t->cellAt(0, c);
        const QList<QAccessibleInterface*> h =
            cell ? cell->tableCellInterface()->columnHeaderCells() : QList<QAccessibleInterface*>{};
        if (h.size() != 1 || h.first()->role() != QAccessible::ColumnHeader)
            return {QStringLiteral("no head %1").arg(c)};
        heads << h.first()->text(QAccessible::Name);
        // Child and index must lead back to the same object, or a screen reader would lose its
        // place when moving among the heads.
        if (table->child(table->indexOfChild(h.first())) != h.first())
            return {QStringLiteral("head %1 not its own child").arg(c)};
    }
    for (int i = 0; i < table->childCount(); ++i)
        if (QAccessibleInterface* child = table->child(i);
            child && child->role() == QAccessible::ColumnHeader)
            children << child->text(QAccessible::Name);
    return heads == children ? heads : QStringList{QStringLiteral("children:")} + children;
}

QStringList accessibleRow(QAccessibleInterface* table, int row) {
    QStringList cells;
    QAccessibleTableInterface* t = table->tableInterface();
    for (int c = 0; c < t->columnCount(); ++c) {
        QAccessibleInterface* cell = t->cellAt(row, c);
        // A missing cell leaves a mark and is not skipped, so the cells after it keep their
        // positions in the list.
        cells << (cell ? plain(cell->text(QAccessible::Name)) : QStringLiteral("<none>"));
    }
    return cells;
}
} // namespace

// A screen reader reads the grid as it is shown: the declared captions in the shown order, no
// hidden or undeclared column, and each value as its cell draws it, not the field's raw double.
void TestWidgets::gridAccessibleTable() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    // The fourth line is a large negative amount, which a raw double would show without grouping
    // or in exponent form.
    db->exec(QStringLiteral("INSERT INTO _ORDER (_TEMP_ID, _ID_PRODUCT, _NAME, _COUNT, _PRICE) "
                            "VALUES (1, 99, 'Долг', 1, -53215458.61)"));
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    grid.view()->setAccessibleName(QStringLiteral("Текущий заказ"));

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid.view());
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Текущий заказ"));
    QAccessibleTableInterface* t = table->tableInterface();
    QVERIFY(t);
    QCOMPARE(accessibleHeads(table), (QStringList{"Наименование", "Кол-во", "Цена", "Сумма"}));
    QCOMPARE(t->rowCount(), 4);
    // Children are numbered as the view numbers them: a slot per model column and one for the
    // row header, head row first.
    const int perRow = grid.model()->columnCount() + 1;
    QCOMPARE(table->childCount(), perRow * 5);
    QCOMPARE(accessibleRow(table, 0),
             (QStringList{"Цемент М500", "2", "100,25 ₽", "200,50 ₽"}));
    QCOMPARE(accessibleRow(table, 1), (QStringList{"Песок", "1,5", "40,00 ₽", "60,00 ₽"}));
    QCOMPARE(accessibleRow(table, 3),
             (QStringList{"Долг", "1", "-53 215 458,61 ₽", "-53 215 458,61 ₽"}));
    // Each cell is headed by its column's caption and knows its place; children and cells are
    // the same objects.
    QAccessibleInterface* sum = t->cellAt(3, 3);
    QVERIFY(sum && sum->tableCellInterface());
    QCOMPARE(sum->role(), QAccessible::Cell);
    QCOMPARE(sum->tableCellInterface()->rowIndex(), 3);
    QCOMPARE(sum->tableCellInterface()->columnIndex(), 3);
    const QList<QAccessibleInterface*> heads = sum->tableCellInterface()->columnHeaderCells();
    QCOMPARE(heads.size(), 1);
    QCOMPARE(heads.first()->text(QAccessible::Name), QStringLiteral("Сумма"));
    QCOMPARE(t->columnDescription(3), QStringLiteral("Сумма"));
    const int sumSlot = 4 * perRow + grid.model()->columnOf(QStringLiteral("_SUMMA")) + 1;
    QCOMPARE(table->indexOfChild(sum), sumSlot);
    QCOMPARE(table->child(sumSlot), sum);
    // A column that is not shown keeps its slot, but the slot is empty.
    QVERIFY(!table->child(4 * perRow + grid.model()->columnOf(QStringLiteral("_ID")) + 1));
    QCOMPARE(sum->parent(), table);
    // Four rows and four shown columns end at index 3, so 4 is out of range either way and gives
    // null, not a neighbouring cell.
    QVERIFY(!t->cellAt(4, 0));
    QVERIFY(!t->cellAt(0, 4));

    // A column hidden, renamed or shown again is read at once.
    grid.setColumnVisible(QStringLiteral("_PRICE"), false);
    QCOMPARE(accessibleHeads(table), (QStringList{"Наименование", "Кол-во", "Сумма"}));
    QCOMPARE(accessibleRow(table, 0), (QStringList{"Цемент М500", "2", "200,50 ₽"}));
    grid.setColumnVisible(QStringLiteral("_PRICE"), true);
    grid.setColumnCaption(QStringLiteral("_PRICE"), QStringLiteral("Опт"));
    QCOMPARE(accessibleHeads(table), (QStringList{"Наименование", "Кол-во", "Опт", "Сумма"}));
    // Declared hidden and never shown so far; once visible it takes its declared place, the first.
    grid.setColumnVisible(QStringLiteral("_ID_PRODUCT"), true);
    QCOMPARE(accessibleHeads(table),
             (QStringList{"Арт", "Наименование", "Кол-во", "Опт", "Сумма"}));
    QCOMPARE(accessibleRow(table, 0).first(), QStringLiteral("10"));

    // Another order with fewer lines: the rows that are gone have no cells.
    db->exec(QStringLiteral("DELETE FROM _ORDER WHERE _ID_PRODUCT <> 10"));
    ds->refresh();
    QCOMPARE(t->rowCount(), 1);
    QVERIFY(!t->cellAt(3, 3));
    // The interface handed out for row 3 must either report itself invalid or stop naming a row
    // that no longer exists.
    QVERIFY(!sum->isValid() || sum->tableCellInterface()->rowIndex() < 1);
}

// The current cell a screen reader is told about is the one the grid shows as current, found
// by its shown column, though hidden and undeclared columns come before it in the model.
void TestWidgets::gridAccessibleCurrentCell() {
    TempShop shop;
    auto db = shop.createDatabase();
    fillOrder(*db);
    auto ds = orderLines(db.get());
    BoundGrid grid;
    grid.setColumns(orderColumns());
    grid.setDataset(ds.get());
    grid.show();
    // Focus is given only within the active window, and the focused state checked below depends on
    // it.
    grid.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&grid));
    grid.view()->setFocus();
    QVERIFY(grid.view()->hasFocus());
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid.view());
    // Leaves row 0, so that the reported cell cannot be right merely by being the first.
    ds->setCurrentRow(1);

    QAccessibleInterface* current = table->focusChild();
    QVERIFY(current);
    QCOMPARE(current->tableCellInterface()->rowIndex(), 1);
    const QModelIndex shown = grid.view()->currentIndex();
    QCOMPARE(shown.row(), 1);
    // The view's index uses model columns while the accessible cell counts shown ones, so the two
    // are matched through the field name, by text and caption.
    const QString field = ds->fieldName(shown.column());
    QCOMPARE(current->text(QAccessible::Name), grid.cellText(1, field));
    QCOMPARE(current->tableCellInterface()->columnHeaderCells().first()->text(QAccessible::Name),
             grid.columnCaption(field));
    QVERIFY(current->tableCellInterface()->isSelected());
    QVERIFY(current->state().focused);
    QCOMPARE(table->tableInterface()->selectedRows(), QList<int>{1});
    QCOMPARE(table->child(table->indexOfChild(current)), current);
    // The view's own focus and selection events name this child.
    const int slot = (shown.row() + 1) * (grid.model()->columnCount() + 1) + shown.column() + 1;
    QCOMPARE(table->child(slot), current);
}

// Icon buttons are named after their tooltips, without the key; a name of the window's own
// and a button with text are left alone.
void TestWidgets::iconButtonsNamed() {
    AccessibleNames::install(qApp);
    AccessibleNames::install(qApp); // once is enough: a second call adds nothing
    QWidget w;
    auto* icon = new QToolButton(&w);
    icon->setIcon(w.style()->standardIcon(QStyle::SP_FileIcon));
    // The part in brackets is the shortcut; it is cut off, and the words before it become the
    // name.
    icon->setToolTip(QStringLiteral("Новый товар (Ctrl+N)"));
    auto* own = new QToolButton(&w);
    own->setIcon(w.style()->standardIcon(QStyle::SP_FileIcon));
    own->setToolTip(QStringLiteral("Удалить (Del)"));
    // A name set by the window wins over the tooltip, which here would have given a different one.
    own->setAccessibleName(QStringLiteral("Удалить строку"));
    auto* text = new QToolButton(&w);
    // A button with text already has that text as its name, so its longer tooltip must not replace
    // it.
    text->setText(QStringLiteral("Печать"));
    text->setToolTip(QStringLiteral("Печать накладной (F9)"));
    auto* supplier = new QComboBox(&w);
    // An editable combo box puts a line edit of its own inside, and that is what gets the focus.
    // It has to take over the name given to the box.
    supplier->setEditable(true);
    supplier->setAccessibleName(QStringLiteral("Поставщик"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto name = [](QWidget* b) {
        return QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
    };
    QCOMPARE(name(icon), QStringLiteral("Новый товар"));
    QCOMPARE(name(own), QStringLiteral("Удалить строку"));
    QCOMPARE(name(text), QStringLiteral("Печать"));
    QCOMPARE(name(supplier->lineEdit()), QStringLiteral("Поставщик"));
    // A name made from a tooltip follows when the tooltip changes, so it must not be mistaken for
    // one the window set itself.
    icon->setToolTip(QStringLiteral("Новая накладная"));
    QCOMPARE(name(icon), QStringLiteral("Новая накладная"));
    QCOMPARE(AccessibleNames::fromToolTip(QStringLiteral("Сохранить (F2)")),
             QStringLiteral("Сохранить"));

    // The order tabs' buttons, the one on the tab included.
    OrderTabs tabs;
    tabs.addTab(new QWidget, QStringLiteral("Заказ 1"));
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // Hidden tool buttons are passed over, as a screen reader does not come to them.
    for (QToolButton* b : tabs.findChildren<QToolButton*>())
        if (b->isVisible())
            QVERIFY2(!name(b).isEmpty(), qPrintable(b->objectName()));
    QCOMPARE(name(named<QToolButton>(&tabs, "tabDeleteButton")),
             QStringLiteral("Удалить накладную"));
}

void TestWidgets::windowRectFitsScreen_data() {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QRect small(0, 0, 1366, 728);
    QTest::newRow("inside stays") << QRect(100, 100, 800, 600) << small
                                  << QRect(100, 100, 800, 600);
    QTest::newRow("too large shrinks") << QRect(0, 0, 1600, 1000) << small << small;
    // 1366 - 800 = 566 is the furthest left edge at which the window still fits. Its top and its
    // size stay.
    QTest::newRow("off the right edge moves in")
        << QRect(1000, 50, 800, 600) << small << QRect(566, 50, 800, 600);
    QTest::newRow("above the top moves down")
        << QRect(10, -40, 800, 600) << small << QRect(10, 0, 800, 600);
    // The second screen begins at 1366, so the limits are 1366 + 1600 - 900 = 2066 across and 1000
    // - 900 = 100 down. Both directions are corrected at once.
    QTest::newRow("second screen")
        << QRect(3000, 900, 900, 900) << QRect(1366, 0, 1600, 1000) << QRect(2066, 100, 900, 900);
}

void TestWidgets::windowRectFitsScreen() {
    QFETCH(QRect, window);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(ScreenFit::fitRect(window, available), expected);
}

void TestWidgets::panelWidthLeavesRoom_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("reserve");
    QTest::addColumn<int>("expected");
    // A width that leaves the reserve free is kept as it is: 498 is below 1366 - 400 = 966, while
    // the 1500 of the next row is cut down to that 966.
    QTest::newRow("fits") << 498 << 1366 << 400 << 498;
    QTest::newRow("stored on a wide screen") << 1500 << 1366 << 400 << 966;
    // 300 - 400 is negative, so the result stops at 1: the panel stays at least a pixel wide and
    // no negative width comes out.
    QTest::newRow("no room left") << 500 << 300 << 400 << 1;
}

void TestWidgets::panelWidthLeavesRoom() {
    QFETCH(int, width);
    QFETCH(int, windowWidth);
    QFETCH(int, reserve);
    QFETCH(int, expected);
    QCOMPARE(ScreenFit::clampPanelWidth(width, windowWidth, reserve), expected);
}

void TestWidgets::shownWindowClampedToScreen() {
    // A size stored on a larger monitor, and a fixed minimum chosen there, both give way.
    ScreenFit::install(qApp);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    // A window cannot be made smaller than its minimum, so the minimum has to be lowered first, or
    // shrinking to the screen would have no effect.
    window.setMinimumSize(available.width() + 300, available.height() + 200);
    window.resize(available.width() + 300, available.height() + 200);
    // Also shifted by 200 pixels each way, so both the position and the size have to be corrected.
    window.move(available.topLeft() + QPoint(200, 200));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The frame is measured together with the content, so a title bar or border reaching off the
    // screen fails as well. The message gives the actual position and size.
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())));
}
