// The units window and the catalog editor on a temporary shop with the real data module, driven
// through their buttons with the dialogs scripted.

#include "catalog/TFormCatalogEditor.h"
#include "catalog/TFormEdIzm.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Widgets.h"
#include "widgets/BoundGrid.h"
#include "widgets/BoundTree.h"
#include "widgets/DatasetTreeModel.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// Units 1-12 come with every shop. Unit 7 is a material's, 9 a removed material's, 10 a sale
// line's, 11 an edit buffer line's; 3 is used by nothing.
test_shop::ShopRows shopRows() {
    using namespace test_shop;
    // A category given no parent hangs under the root, 1: remove() reads section 2 back as
    // Краски/1/1. The tree is therefore 1 with sections 2 and 4, and category 3 below section 2.
    ShopRows rows;
    // Materials 101 and 102 both lie in section 2, but 102 is inactive, so the refusal in remove()
    // counts one material there. Material 103 belongs to category 3 and is not counted for the
    // section above it.
    rows.category(Category(2, QStringLiteral("Краски")))
        .category(Category(3, QStringLiteral("Эмали"), 2))
        .category(Category(4, QStringLiteral("Клеи")))
        .material(Material(101)
                      .in(2)
                      .art(5)
                      .name(QStringLiteral("Краска белая"))
                      .unit(7)
                      .stock(20)
                      .active(true))
        .material(Material(102)
                      .in(2)
                      .art(6)
                      .name(QStringLiteral("Краска старая"))
                      .unit(9)
                      .stock(0)
                      .active(false))
        .material(
            Material(103).in(3).art(7).name(QStringLiteral("Эмаль")).unit(8).stock(1).active(true))
        .sale(Sale(1, 0, QStringLiteral("2026-01-01 10:00:00.000"), 2))
        .line(SaleLine(1, 0, 1, 500).name(QStringLiteral("Доставка")).unit(10))
        .add(Row(QStringLiteral("_order_edit"))
                 .set(QStringLiteral("_ID_SALE"), 1)
                 .set(QStringLiteral("_ID_PRODUCT"), 0)
                 .set(QStringLiteral("_NAME"), QStringLiteral("Подъем"))
                 .set(QStringLiteral("_ID_DIMENSION"), 11)
                 .set(QStringLiteral("_COUNT"), 1)
                 .set(QStringLiteral("_PRICE"), 300));
    return rows;
}

// A temporary shop of its own for each test, so rows added or removed by one test do not show in
// the next. The helpers ask the tables by SQL instead of the forms' datasets, so a check sees what
// was stored even where a dataset still holds something older. A test declares the shop before the
// window built on its data module, so the window is destroyed first.
struct Shop {
    ShopFixture fixture{shopRows()};
    Shop() { QVERIFY(fixture.connect()); }
    TSQL& sql() { return fixture.sql(); }
    QVariant scalar(const QString& statement) { return sql().SQL_Connection->scalar(statement); }
    // Gives an empty string for an id that has no row; unitDelete() relies on this to tell a
    // deleted unit from a kept one.
    QString unit(int id) {
        return scalar(QStringLiteral("SELECT _DIMENSION FROM _DIMENSIONS WHERE _ID = %1").arg(id))
            .toString();
    }
    int units() { return scalar(QStringLiteral("SELECT COUNT(*) FROM _DIMENSIONS")).toInt(); }
    // Joins name, parent and active flag, as in Эмали/2/1, so one comparison also proves that a
    // rename left the parent and the flag alone, and that a removal changed nothing but the flag.
    // In SQL a NULL in one part makes the whole joined text NULL.
    QString category(int id) {
        return scalar(QStringLiteral("SELECT _NAME || '/' || _ID_PARENT || '/' || _ACTIVE FROM "
                                     "_CATALOG WHERE _ID = %1")
                          .arg(id))
            .toString();
    }
    // Removed categories are counted too, as there is no filter on _ACTIVE; the count moves when a
    // row is inserted, not when one is switched off.
    int categories() { return scalar(QStringLiteral("SELECT COUNT(*) FROM _CATALOG")).toInt(); }
};

// Clicks the tree's node of the category, as the user picks it.
bool clickNode(BoundTree* tree, int id) {
    // A node below a collapsed parent has no rectangle on screen, so the click further down would
    // have nowhere to land.
    tree->expandAll();
    QAbstractItemModel* m = tree->model();
    // Breadth-first walk: the invalid index stands for the invisible root, whose children are the
    // top rows. Nodes that do not match are queued so that their own children are looked at later.
    QList<QModelIndex> todo{QModelIndex()};
    while (!todo.isEmpty()) {
        const QModelIndex parent = todo.takeFirst();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex idx = m->index(r, 0, parent);
            if (tree->treeModel()->keyOf(idx).toInt() == id) {
                // visualRect() is in viewport coordinates and is of use for a click only when the
                // row is in view, so scrolling comes first and the click goes to the viewport, not
                // to the tree widget.
                tree->scrollTo(idx);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->visualRect(idx).center());
                return true;
            }
            todo << idx;
        }
    }
    // No node carries the key. Callers wrap the call in QVERIFY, so a missing node stops the test
    // there and not at a later, less telling check.
    return false;
}

} // namespace

// Drives the two windows through their buttons, found by object name. Answers must be queued
// before the click that raises the prompts, in the order the prompts appear, because the dialogs
// run inside click(). QV_VERIFY_DIALOGS closes a group of steps by checking that the script and
// the prompts agreed.
class TestUnitsCategories : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    void unitsAddAndRename() {
        Shop shop;
        TFormEdIzm w(shop.sql());
        // Stays attached for the whole test and checks the model's signals and indexes at each
        // change, so an insert or a refresh that breaks the model's rules fails here even if the
        // counts below are right.
        QAbstractItemModelTester tester(named<BoundGrid>(&w, "cxGrid1")->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Единицы измерения"));
        ScriptedDialogs dlg;
        const int before = shop.units();

        // Two answers are queued and each of the next two clicks takes one. Neither has a message
        // scripted after it, so a cancelled and a blank name must both end silently.
        dlg.expectInput(QString(), false, QStringLiteral("Введите наименование"));
        dlg.expectInput(QStringLiteral("   "), true);
        named<QToolButton>(&w, "dxBarButton1")->click(); // cancelled: nothing
        named<QToolButton>(&w, "dxBarButton1")->click(); // blank: nothing
        QCOMPARE(shop.units(), before);

        // The limit is 10 characters, so 13 are refused. The input box comes first and the error
        // box after it, hence the order of the two expectations.
        dlg.expectInput(QStringLiteral("погонный метр"), true); // 13 characters
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не может быть длиннее 10 символов"));
        named<QToolButton>(&w, "dxBarButton1")->click();
        QCOMPARE(shop.units(), before);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));

        dlg.expectInput(QStringLiteral("пог.м."), true);
        named<QToolButton>(&w, "dxBarButton1")->click();
        QCOMPARE(shop.units(), before + 1);
        // Adding must reach both datasets, not just the table. locate() also makes the found row
        // current, which the id read below and the rename button after it depend on.
        QVERIFY(shop.sql().Q_Dimensions2->locate(QStringLiteral("_DIMENSION"), "пог.м."));
        QVERIFY(shop.sql().Q_A_P_Dim->locate(QStringLiteral("_DIMENSION"), "пог.м."));
        const int id = shop.sql().Q_Dimensions2->fieldValue(QStringLiteral("_ID")).toInt();
        QV_VERIFY_DIALOGS(dlg);

        // A cancelled or emptied rename keeps the name; a new one is stored.
        dlg.expectInput(QString(), false, QStringLiteral("Новое наименование"));
        named<QToolButton>(&w, "dxBarButton2")->click();
        // The box opens with the present name filled in, so the user edits it instead of typing it
        // again.
        QCOMPARE(dlg.lastPrompt().defaultText, QStringLiteral("пог.м."));
        dlg.expectInput(QString(), true);
        named<QToolButton>(&w, "dxBarButton2")->click();
        QCOMPARE(shop.unit(id), QStringLiteral("пог.м."));
        // 11 characters, one more than the limit.
        dlg.expectInput(QStringLiteral("12345678901"), true);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("длиннее 10"));
        named<QToolButton>(&w, "dxBarButton2")->click();
        QCOMPARE(shop.unit(id), QStringLiteral("пог.м."));
        // A refused rename must leave no edit open on the dataset, or the next step would start
        // from a half-changed record.
        QCOMPARE(shop.sql().Q_Dimensions2->state(), Dataset::State::Browse);
        dlg.expectInput(QStringLiteral("м.п."), true);
        named<QToolButton>(&w, "dxBarButton2")->click();
        QCOMPARE(shop.unit(id), QStringLiteral("м.п."));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The second column is the expected outcome and also decides whether a refusal is scripted.
    // shopRows() gives unit 1 to no row, yet its deletion is refused as well.
    void unitDelete_data() {
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("unused") << 3 << true;
        QTest::newRow("other-goods unit") << 1 << false;
        QTest::newRow("a material's") << 7 << false;
        QTest::newRow("a removed material's") << 9 << false;
        QTest::newRow("a sale line's") << 10 << false;
        QTest::newRow("an edit buffer line's") << 11 << false;
    }
    void unitDelete() {
        QFETCH(int, unit);
        QFETCH(bool, deleted);
        Shop shop;
        TFormEdIzm w(shop.sql());
        w.show();
        ScriptedDialogs dlg;
        // The delete button acts on the dataset's current record, so the row is chosen by moving
        // the dataset.
        QVERIFY(shop.sql().Q_Dimensions2->locate(QStringLiteral("_ID"), unit));
        // Read before the click: once the unit is deleted its name can no longer be looked up, and
        // the prompt's text needs it.
        const QString name = shop.unit(unit);
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Вы действительно хотите удалить - ") +
                                                name + QStringLiteral(" ?"));
        // The confirmation comes first even for a unit in use, and the refusal follows the Yes. An
        // unused unit gets one prompt, a used one gets two.
        if (!deleted)
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не может быть удалена"));
        named<QToolButton>(&w, "dxBarButton3")->click();
        QV_VERIFY_DIALOGS(dlg);
        // Table and both datasets must agree: a deleted unit has no name left and cannot be
        // located, a kept one has both.
        QCOMPARE(shop.unit(unit).isEmpty(), deleted);
        QCOMPARE(shop.sql().Q_Dimensions2->locate(QStringLiteral("_ID"), unit), !deleted);
        QCOMPARE(shop.sql().Q_A_P_Dim->locate(QStringLiteral("_ID"), unit), !deleted);
    }

    void unitDeleteAnsweredNo() {
        Shop shop;
        TFormEdIzm w(shop.sql());
        ScriptedDialogs dlg;
        QVERIFY(shop.sql().Q_Dimensions2->locate(QStringLiteral("_ID"), 3));
        // Just the answer is scripted, without a text to match. A second prompt after the No would
        // be unscripted and fail the check below.
        dlg.expectMessage(QMessageBox::No);
        named<QToolButton>(&w, "dxBarButton3")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.unit(3), QStringLiteral("м2."));
    }

    // A new category needs a node clicked since the editor was shown, even with one focused.
    void newCategoryNeedsAClick() {
        Shop shop;
        TFormCatalogEditor w(shop.sql());
        QAbstractItemModelTester tester(named<BoundTree>(&w, "cxDBTreeList1")->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        w.show();
        ScriptedDialogs dlg;
        // The dataset has records, so one is current when the button is pressed. The refusal that
        // follows thus comes from the missing click and not from an empty catalog.
        QVERIFY(!shop.sql().Q_A_P_CTLG->isEmpty());
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Не выбран раздел!!!"));
        named<QPushButton>(&w, "cxButton2")->click();
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QV_VERIFY_DIALOGS(dlg);

        QVERIFY(clickNode(named<BoundTree>(&w, "cxDBTreeList1"), 2));
        QVERIFY(w.nodeChosen());
        const int before = shop.categories();
        // A cancelled box ends in the empty-name message here, whereas rename() treats a cancel as
        // silence. The script has to list both prompts.
        dlg.expectInput(QString(), false, QStringLiteral("Наименование:"));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Наименование не может быть пустым!!!"));
        named<QPushButton>(&w, "cxButton2")->click();
        QCOMPARE(shop.categories(), before);
        dlg.expectInput(QStringLiteral("Фасадные"), true);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Категория успешно добавлена!"));
        named<QPushButton>(&w, "cxButton2")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.categories(), before + 1);
        // Parent 2 is the clicked node and 1 is the active flag, so the new category was hung
        // below the user's choice and is shown at once.
        QCOMPARE(shop.scalar(QStringLiteral("SELECT _ID_PARENT || '/' || _ACTIVE FROM _CATALOG "
                                            "WHERE _NAME = 'Фасадные'"))
                     .toString(),
                 QStringLiteral("2/1"));
        // The main window's tree has it too.
        QVERIFY(shop.sql().Q_Catalog->locate(QStringLiteral("_NAME"), "Фасадные"));

        // Showing the editor again forgets the click.
        w.hide();
        w.show();
        QVERIFY(!w.nodeChosen());
    }

    // A section needs no clicked node: the button works right after the window is shown, unlike
    // the one for a new category.
    void newSection() {
        Shop shop;
        TFormCatalogEditor w(shop.sql());
        w.show();
        ScriptedDialogs dlg;
        const int before = shop.categories();
        // A single space is accepted by the box but counts as empty, and here it is answered with
        // a message, unlike a blank unit name.
        dlg.expectInput(QStringLiteral(" "), true, QStringLiteral("Наименование:"));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Наименование не может быть пустым!!!"));
        named<QPushButton>(&w, "cxButton1")->click();
        // 51 characters, one more than the 50 allowed.
        dlg.expectInput(QString(51, QLatin1Char('x')), true);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("длиннее 50"));
        named<QPushButton>(&w, "cxButton1")->click();
        QCOMPARE(shop.categories(), before);
        dlg.expectInput(QStringLiteral("Сухие смеси"), true);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Раздел успешно добавлен!"));
        named<QPushButton>(&w, "cxButton1")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.categories(), before + 1);
        QVERIFY(shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_NAME"), "Сухие смеси"));
    }

    void rename() {
        Shop shop;
        TFormCatalogEditor w(shop.sql());
        w.show();
        ScriptedDialogs dlg;
        // No node has been clicked yet, so the rename stops at a notice before it asks for a name.
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Вы не выбрали раздел в каталоге!!!"));
        named<QPushButton>(&w, "cxButton3")->click();
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Информация"));

        QVERIFY(clickNode(named<BoundTree>(&w, "cxDBTreeList1"), 3));
        dlg.expectInput(QString(), false, QStringLiteral("Новое наименование:"));
        named<QPushButton>(&w, "cxButton3")->click(); // cancelled: unchanged, no message
        QCOMPARE(dlg.lastPrompt().defaultText, QStringLiteral("Эмали"));
        // Accepting an empty name brings the error message, while the cancel above brought none;
        // the stored name stays in both cases.
        dlg.expectInput(QString(), true);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Наименование не может быть пустым!!!"));
        named<QPushButton>(&w, "cxButton3")->click();
        QCOMPARE(shop.category(3), QStringLiteral("Эмали/2/1"));
        // The refusal has to close the edit, so that the accepted rename below starts from a clean
        // record.
        QCOMPARE(shop.sql().Q_A_P_CTLG->state(), Dataset::State::Browse);

        dlg.expectInput(QStringLiteral("Эмали ПФ"), true);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Наименование успешно изменено!"));
        named<QPushButton>(&w, "cxButton3")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.category(3), QStringLiteral("Эмали ПФ/2/1"));
        // A successful rename drops the choice, so renaming again needs another click.
        QVERIFY(!w.nodeChosen());
    }

    // Removing is soft: a category's materials keep their rows. The root cannot be removed, nor
    // a node while active categories hang below it, nor a section while it holds active
    // materials: those would be left in no tree, or shown under a code nobody can choose.
    void remove() {
        Shop shop;
        TFormCatalogEditor w(shop.sql());
        w.show();
        ScriptedDialogs dlg;
        // Removal works on the dataset's current record: locate() is enough and no node has to be
        // clicked, unlike for a rename.
        QVERIFY(shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 1));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("удалить нельзя"));
        named<QPushButton>(&w, "cxButton4")->click();
        QCOMPARE(shop.category(1), QStringLiteral("Каталог/-1/1"));
        QV_VERIFY_DIALOGS(dlg);

        // Below section 2 are one active category, 3, and one active material, 101, hence (1) and
        // (1).
        QVERIFY(shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 2));
        dlg.expectMessage(QMessageBox::Ok,
                          QStringLiteral("Раздел \"Краски\" нельзя удалить: в нём есть категории "
                                         "(1) и материалы (1)."));
        named<QPushButton>(&w, "cxButton4")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(shop.category(2), QStringLiteral("Краски/1/1"));

        QVERIFY(shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 3));
        // Answering No leaves the record current, so the same button can be pressed again without
        // another locate().
        dlg.expectMessage(QMessageBox::No, QStringLiteral("Подтвердите удаление - Эмали"));
        named<QPushButton>(&w, "cxButton4")->click();
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Подтверждение удаления"));
        QCOMPARE(shop.category(3), QStringLiteral("Эмали/2/1"));
        dlg.expectMessage(QMessageBox::Yes);
        named<QPushButton>(&w, "cxButton4")->click();
        QV_VERIFY_DIALOGS(dlg);
        // Only the flag went from 1 to 0; the row, its name and its parent are kept. Category 3
        // held the active material 103 and was still removed, as active materials block a section
        // and not a category below one.
        QCOMPARE(shop.category(3), QStringLiteral("Эмали/2/0"));
        QCOMPARE(shop.scalar(QStringLiteral("SELECT _ID_PARENT || '/' || _ACTIVE FROM _MATERIALS "
                                            "WHERE _ID = 103"))
                     .toString(),
                 QStringLiteral("3/1"));
        // Both trees must lose the node at once, the editor's and the one in Q_Catalog.
        QVERIFY(!shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 3));
        QVERIFY(!shop.sql().Q_Catalog->locate(QStringLiteral("_ID"), 3));

        // The section still holds its active material (the removed one does not count).
        QVERIFY(shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 2));
        dlg.expectMessage(QMessageBox::Ok,
                          QStringLiteral("Раздел \"Краски\" нельзя удалить: в нём есть материалы "
                                         "(1)."));
        named<QPushButton>(&w, "cxButton4")->click();
        QV_VERIFY_DIALOGS(dlg);
        // With material 101 moved to section 4, section 2 is left with the inactive 102 and the
        // inactive category 3, and neither blocks the removal.
        shop.sql().SQL_Connection->exec(
            QStringLiteral("UPDATE _MATERIALS SET _ID_PARENT = 4 WHERE _ID = 101"));
        QVERIFY(shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 2));
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Подтвердите удаление - Краски"));
        named<QPushButton>(&w, "cxButton4")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.category(2), QStringLiteral("Краски/1/0"));
        QVERIFY(!shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 2));
        QVERIFY(!shop.sql().Q_Catalog->locate(QStringLiteral("_ID"), 2));
    }

    // A category with an active category below it is refused as well, whatever its depth.
    void removeCategoryHoldingCategories() {
        Shop shop;
        // This row is added after the fixture connected, so the catalog dataset has to be closed
        // and opened again below before the editor can know category 5.
        test_shop::insert(*shop.sql().SQL_Connection,
                          test_shop::Category(5, QStringLiteral("Алкидные"), 3));
        shop.sql().QueryCloseOpen(shop.sql().Q_A_P_CTLG);
        TFormCatalogEditor w(shop.sql());
        w.show();
        ScriptedDialogs dlg;
        QVERIFY(shop.sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), 3));
        // The wording differs from a section's, and the active material 103 in category 3 is not
        // mentioned, since materials do not block a category.
        dlg.expectMessage(QMessageBox::Ok,
                          QStringLiteral("Категорию \"Эмали\" нельзя удалить: в ней есть "
                                         "категории (1)."));
        named<QPushButton>(&w, "cxButton4")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.category(3), QStringLiteral("Эмали/2/1"));
    }

    // "Синхронизировать" runs the installed start of the synchronisation, and only while the
    // exchange is on.
    void syncHook() {
        Shop shop;
        TFormCatalogEditor w(shop.sql());
        // The button needs both a handler and the exchange switched on. It is checked with
        // neither, then with the handler alone, then with both.
        QVERIFY(!named<QPushButton>(&w, "cxButton5")->isEnabled());
        int runs = 0;
        w.setSyncHandler([&runs] { ++runs; });
        QVERIFY(!named<QPushButton>(&w, "cxButton5")->isEnabled());
        w.setSyncEnabled(true);
        QVERIFY(named<QPushButton>(&w, "cxButton5")->isEnabled());
        named<QPushButton>(&w, "cxButton5")->click();
        QCOMPARE(runs, 1);
    }
};

// Supplies main() with an application object and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUnitsCategories)
#include "tst_units_categories.moc"
