// The materials editor driven through its widgets on a temporary shop with the real data
// module: stock added beside the counter's sales, in-place prices repricing the current order,
// materials taken off sale, photos, the search and the stock colours.

#include "app/AppHost.h"
#include "app/CatalogBrowser.h"
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/MainSettings.h"
#include "app/TFormMain.h"
#include "catalog/TFormAddProduct.h"
#include "catalog/TFormCatalogEditor.h"
#include "catalog/TFormEdIzm.h"
#include "catalog/TFormEditMaterials.h"
#include "data/Photos.h"
#include "db/DbConnection.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "support/Widgets.h"
#include "support/WindowHarness.h"
#include "widgets/BoundTree.h"
#include "widgets/PhotoView.h"
#include "widgets/StockColors.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace sale_shop;

namespace {

const QString kId = QStringLiteral("_ID");
const QString kCount = QStringLiteral("_COUNT");

// Another category with a material, so that a search across the catalog can be told apart from
// one category's list.
const int Tiles = 201;

struct Editor : WindowHarness<> {
    TFormEditMaterials editor{shop.sql()};
    QAbstractItemModelTester* tester = nullptr;

    Editor() {
        test_shop::insert(db(), test_shop::Category(3, QStringLiteral("Плитка")));
        test_shop::insert(db(), test_shop::Material(201)
                                    .in(3)
                                    .art(30)
                                    .name(QStringLiteral("Плитка красная"))
                                    .unit(1)
                                    .prices(10, 11, 12)
                                    .stock(0)
                                    .active(true));
        shop.sql().Q_EditMaterials->refresh();
        tester = new QAbstractItemModelTester(
            editor.grid()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        editor.showEditor();
        QApplication::setActiveWindow(&editor);
    }
    ~Editor() {
        delete tester;
        editor.hide();
    }
    TSQL& sql() { return shop.sql(); }
    Dataset* list() { return shop.sql().Q_EditMaterials; }
    // Puts the editor on a material; its grid row.
    int stand(int material) {
        list()->fetchAll();
        if (!list()->locate(kId, material))
            return -1;
        return list()->currentRow();
    }
    QList<int> listed() {
        list()->fetchAll();
        QList<int> ids;
        for (int r = 0; r < list()->rowCount(); ++r)
            ids << list()->value(r, kId).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void clickCategory(int id) {
        QVERIFY(sql().Q_CatalogEditMaterials->locate(kId, id));
        editor.treeClick();
    }
};

QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (x ^ y) & 255, (y * 3) & 255));
    return image;
}

// Records the modal windows shown instead of running them.
class WindowDialogs : public ScriptedDialogs {
public:
    int execWindow(QDialog* window) override {
        shown << window;
        return QDialog::Rejected;
    }
    QList<QDialog*> shown;
};

} // namespace

class TestEditMaterials : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // The counter sells while the editor stands on the row: the added stock comes on top of
    // what the database holds, not of the editor's stale copy.
    void addStockBesideSale() {
        Editor e;
        ScriptedDialogs dlg;
        QVERIFY(e.stand(Paint) >= 0);
        QCOMPARE(e.list()->fieldValue(kCount).toDouble(), 20.0);
        e.shop.checkout({{Paint, 2}});
        QCOMPARE(e.shop.stock(Paint), 18.0);
        QVERIFY(e.stand(Paint) >= 0);

        dlg.expectInput(QStringLiteral("5"), true, QStringLiteral("Введите добавляемое кол-во"));
        QTest::mouseClick(named<QToolButton>(&e.editor, "cxButton3"), Qt::LeftButton);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Краска белая"));
        QCOMPARE(dlg.lastPrompt().defaultText, QStringLiteral("0"));
        QCOMPARE(e.shop.stock(Paint), 23.0);
        QCOMPARE(e.list()->fieldValue(kCount).toDouble(), 23.0);

        // Not a number: told, nothing changes; cancelled: nothing either.
        dlg.expectInput(QStringLiteral("пять"), true);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("пять - не корректное количество!"));
        QTest::mouseClick(named<QToolButton>(&e.editor, "cxButton3"), Qt::LeftButton);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Информация"));
        QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Information);
        dlg.expectInput(QString(), false);
        QTest::mouseClick(named<QToolButton>(&e.editor, "cxButton3"), Qt::LeftButton);
        QCOMPARE(e.shop.stock(Paint), 23.0);

        // Subtracting below zero is allowed and turns the cell pink.
        const int row = e.stand(Primer);
        dlg.expectInput(QStringLiteral("-7,5"), true);
        QTest::mouseClick(named<QToolButton>(&e.editor, "cxButton3"), Qt::LeftButton);
        QCOMPARE(e.shop.stock(Primer), -2.5);
        QCOMPARE(e.editor.grid()->cellStyle(row, kCount).background, QColor(252, 156, 185));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The identity columns open on a double-click only, and "Кол-во" opens on the stock the
    // database holds now; another row closes them again.
    void doubleClickColumns() {
        Editor e;
        ScriptedDialogs dlg;
        BoundGrid* grid = e.editor.grid();
        const int row = e.stand(Paint);
        for (const QString& f : TFormEditMaterials::doubleClickFields())
            QVERIFY2(!grid->isColumnEditable(f), qPrintable(f));
        for (const char* f : {"_PRICE_OPT_H", "_PRICE_OPT_V", "_PRICE_ROZN"})
            QVERIFY(grid->isColumnEditable(QString::fromLatin1(f)));

        e.shop.checkout({{Paint, 4}});
        const QModelIndex count = grid->model()->index(row, grid->model()->columnOf(kCount));
        e.editor.gridDblClick(count);
        QCOMPARE(e.list()->fieldValue(kCount).toDouble(), 16.0);
        for (const QString& f : TFormEditMaterials::doubleClickFields())
            QVERIFY2(grid->isColumnEditable(f), qPrintable(f));
        QVERIFY(editCell(grid, e.list()->currentRow(), kCount, QStringLiteral("15")));
        QCOMPARE(e.shop.stock(Paint), 15.0);

        QVERIFY(e.stand(Putty) >= 0);
        QCoreApplication::processEvents();
        for (const QString& f : TFormEditMaterials::doubleClickFields())
            QVERIFY2(!grid->isColumnEditable(f), qPrintable(f));
        QV_VERIFY_DIALOGS(dlg);
    }

    // The route into "Кол-во": the columns opened by a double click on another cell, a
    // counter sale, then the stock cell entered by F2, by typing or by a double click: the cell
    // starts from what the database holds, and what is typed is stored.
    void stockCellRereadByEveryRoute_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("F2") << "F2";
        QTest::newRow("typing") << "typing";
        QTest::newRow("double click") << "double click";
    }
    void stockCellRereadByEveryRoute() {
        QFETCH(QString, route);
        Editor e;
        ScriptedDialogs dlg;
        BoundGrid* grid = e.editor.grid();
        const int row = e.stand(Paint);
        const QModelIndex name = grid->model()->index(row, grid->model()->columnOf("_NAME"));
        e.editor.gridDblClick(name);
        QTest::keyClick(grid->view()->focusWidget() ? grid->view()->focusWidget() : grid->view(),
                        Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(e.list()->value(row, kCount).toDouble(), 20.0);
        // The counter sells 3; no event is handled before the cell is entered.
        e.shop.checkout({{Paint, 3}});
        QCOMPARE(e.list()->value(row, kCount).toDouble(), 20.0);
        const QModelIndex count = grid->model()->index(row, grid->model()->columnOf(kCount));
        grid->view()->setCurrentIndex(count);
        if (route == QLatin1String("F2"))
            QTest::keyClick(grid->view(), Qt::Key_F2);
        else if (route == QLatin1String("typing"))
            QTest::keyClick(grid->view(), Qt::Key_9);
        else
            e.editor.gridDblClick(count);
        QLineEdit* cell = nullptr;
        for (QLineEdit* l : grid->view()->viewport()->findChildren<QLineEdit*>())
            if (l->isVisible())
                cell = l;
        QVERIFY(cell);
        QCOMPARE(e.list()->value(row, kCount).toDouble(), 17.0);
        if (route != QLatin1String("typing"))
            QCOMPARE(cell->text(), QStringLiteral("17"));
        cell->setText(QStringLiteral("15"));
        QTest::keyClick(cell, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(e.shop.stock(Paint), 15.0);
        QV_VERIFY_DIALOGS(dlg);
    }

    void barcodeCell_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // part of the message; empty: stored
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("EAN-8") << "96385074" << QString() << QVariant(QStringLiteral("96385074"));
        QTest::newRow("own code again")
            << "4600000000015" << QString() << QVariant(QStringLiteral("4600000000015"));
        QTest::newRow("emptied") << "" << QString() << QVariant();
        QTest::newRow("wrong check digit")
            << "96385075"
            << "последняя цифра должна быть 4" << QVariant(QStringLiteral("4600000000015"));
        QTest::newRow("another material's")
            << "4006381333931"
            << "уже есть у товара «Грунт»" << QVariant(QStringLiteral("4600000000015"));
    }
    // The barcode is edited in place and checked before it is written: a refused one is said
    // and the material keeps its code.
    void barcodeCell() {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QVariant, stored);
        Editor e;
        ScriptedDialogs dlg;
        e.db().exec(
            QStringLiteral("UPDATE _MATERIALS SET _BARCODE = '4600000000015' WHERE _ID = 101"));
        e.db().exec(
            QStringLiteral("UPDATE _MATERIALS SET _BARCODE = '4006381333931' WHERE _ID = 103"));
        e.list()->refresh();
        const int row = e.stand(Paint);
        QVERIFY(row >= 0);
        QCOMPARE(e.editor.grid()->columnCaption(QStringLiteral("_BARCODE")),
                 QStringLiteral("Штрихкод"));
        if (!refusal.isEmpty())
            dlg.expectMessage(QMessageBox::Ok, refusal);
        QVERIFY(editCell(e.editor.grid(), row, QStringLiteral("_BARCODE"), typed));
        QCoreApplication::processEvents(); // the refusal is told once the editor has gone
        QV_VERIFY_DIALOGS(dlg);
        // An emptied cell leaves no barcode (empty text counts as none).
        const QVariant now =
            e.db().scalar(QStringLiteral("SELECT _BARCODE FROM _MATERIALS WHERE _ID = 101"));
        QCOMPARE(now.toString(), stored.toString());
    }

    // A sale at the counter shows in the editor's stock without its row being touched; an open
    // cell editor is left alone and starts from the database when it opens.
    void stockFollowsSalesElsewhere() {
        Editor e;
        ScriptedDialogs dlg;
        const int paint = e.stand(Paint);
        const int putty = e.stand(Putty);
        QCOMPARE(e.list()->value(paint, kCount).toDouble(), 20.0);
        e.shop.checkout({{Paint, 3}, {Putty, 2}});
        QCoreApplication::processEvents();
        e.list()->fetchAll();
        QVERIFY(e.list()->locate(kId, Paint));
        QCOMPARE(e.list()->fieldValue(kCount).toDouble(), 17.0);
        QVERIFY(e.list()->locate(kId, Putty));
        QCOMPARE(e.list()->fieldValue(kCount).toDouble(), 8.0);
        Q_UNUSED(putty);
        // A price typed meanwhile reads nothing again and keeps the row where it is.
        const int row = e.stand(Primer);
        QVERIFY(
            editCell(e.editor.grid(), row, QStringLiteral("_PRICE_ROZN"), QStringLiteral("65")));
        QCOMPARE(e.list()->fieldValue(kId).toInt(), int(Primer));
        QV_VERIFY_DIALOGS(dlg);
    }

    // A name typed into the grid is held to the 200 characters its column holds.
    void nameHeldToItsColumn() {
        Editor e;
        ScriptedDialogs dlg;
        BoundGrid* grid = e.editor.grid();
        const int row = e.stand(Paint);
        const QString name = QStringLiteral("_NAME");
        e.editor.gridDblClick(grid->model()->index(row, grid->model()->columnOf(name)));
        QVERIFY(grid->isColumnEditable(name));
        const QString typed = QString(260, QChar(u'к'));
        QVERIFY(editCell(grid, e.list()->currentRow(), name, typed));
        QCOMPARE(e.shop.scalar(QStringLiteral("SELECT _NAME FROM _MATERIALS WHERE _ID = 101"))
                     .toString(),
                 typed.left(200));
        QV_VERIFY_DIALOGS(dlg);
    }

    // A retail price typed in the grid is stored at once, and the current order's line of that
    // material is repriced; other orders' lines keep their price.
    void priceEditRepricesOrderLine() {
        Editor e;
        ScriptedDialogs dlg;
        e.shop.useNewestOrder();
        e.sql().AddProduct(Paint, 3);
        e.sql().AddProduct(Putty, 1);
        const auto linePrice = [&](int material) {
            QSqlQuery q = e.shop.db().exec(QStringLiteral("SELECT _PRICE, _SUMMA FROM _ORDER WHERE "
                                                          "_TEMP_ID = :t AND _ID_PRODUCT = :p"),
                                           {{"t", e.sql().CurrentTempId}, {"p", material}});
            if (!q.next())
                return QString();
            // As SQLite writes a real number (its digits in full, at least one decimal).
            const auto text = [](double v) {
                QString t = QString::number(v, 'g', 15);
                return t.contains(QLatin1Char('.')) ? t : t + QStringLiteral(".0");
            };
            return text(q.value(0).toDouble()) + QLatin1Char('/') + text(q.value(1).toDouble());
        };
        QCOMPARE(linePrice(Paint), QStringLiteral("120.0/360.0"));

        const int row = e.stand(Paint);
        QVERIFY(
            editCell(e.editor.grid(), row, QStringLiteral("_PRICE_ROZN"), QStringLiteral("130,5")));
        QCOMPARE(e.shop.scalar(QStringLiteral("SELECT _PRICE_ROZN FROM _MATERIALS WHERE _ID = 101"))
                     .toDouble(),
                 130.5);
        QCOMPARE(linePrice(Paint), QStringLiteral("130.5/391.5"));
        QCOMPARE(linePrice(Putty), QStringLiteral("350.0/350.0"));
        Dataset* lines = e.sql().Q_Order_Materials;
        QVERIFY(lines->locate(QStringLiteral("_ID_PRODUCT"), Paint));
        QCOMPARE(lines->fieldValue(QStringLiteral("_SUMMA")).toDouble(), 391.5);

        // A wholesale price does not touch the line's retail price.
        QVERIFY(editCell(e.editor.grid(), e.stand(Putty), QStringLiteral("_PRICE_OPT_V"),
                         QStringLiteral("320")));
        QCOMPARE(linePrice(Putty), QStringLiteral("350.0/350.0"));
        QV_VERIFY_DIALOGS(dlg);
    }

    // Removing asks first; the material is kept, only taken off every list, the main window's
    // too once the editor closes.
    void softRemove() {
        Editor e;
        ScriptedDialogs dlg;
        e.sql().setSearchAll(true);
        e.sql().Quik_Fund(QString());
        e.sql().Q_Materials->fetchAll();
        QVERIFY(e.sql().Q_Materials->locate(kId, Putty));

        e.stand(Putty);
        dlg.expectMessage(QMessageBox::No,
                          QStringLiteral("Подтвердите удаление товара - Шпаклевка."));
        QTest::mouseClick(named<QToolButton>(&e.editor, "cxButton2"), Qt::LeftButton);
        QCOMPARE(e.listed(), (QList<int>{Paint, Putty, Primer, Tiles}));

        e.stand(Putty);
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Шпаклевка"));
        QTest::mouseClick(named<QToolButton>(&e.editor, "cxButton2"), Qt::LeftButton);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Подтверждение"));
        QCOMPARE(e.listed(), (QList<int>{Paint, Primer, Tiles}));
        QCOMPARE(
            e.shop.scalar(QStringLiteral("SELECT _ACTIVE FROM _MATERIALS WHERE _ID = 102")).toInt(),
            0);

        QVERIFY(e.editor.close());
        e.sql().Q_Materials->fetchAll();
        QVERIFY(!e.sql().Q_Materials->locate(kId, Putty));
        QV_VERIFY_DIALOGS(dlg);
    }

    // One character leaves the list as it was; two search the whole catalog, whatever category
    // was clicked; an empty box lists every active material; a tree click goes back to the
    // category with the last search text.
    void search() {
        Editor e;
        ScriptedDialogs dlg;
        QLineEdit* box = named<QLineEdit>(&e.editor, "cxTextEdit1");
        e.clickCategory(2);
        QCOMPARE(e.listed(), (QList<int>{Paint, Putty, Primer}));
        typeText(box, QStringLiteral("к"));
        QCOMPARE(e.listed(), (QList<int>{Paint, Putty, Primer}));
        typeText(box, QStringLiteral("р"));
        QCOMPARE(e.listed(), (QList<int>{Paint, Tiles}));
        typeText(box, QStringLiteral("асн"));
        QCOMPARE(e.listed(), (QList<int>{Tiles}));
        box->clear();
        QCOMPARE(e.listed(), (QList<int>{Paint, Putty, Primer, Tiles}));
        box->setText(QStringLiteral("30")); // the article as text
        QCOMPARE(e.listed(), (QList<int>{Tiles}));
        box->setText(QStringLiteral("кр"));
        e.clickCategory(2);
        QCOMPARE(e.listed(), (QList<int>{Paint}));
        QV_VERIFY_DIALOGS(dlg);
    }

    // Photos pass the picture checks: what is not a picture is refused with a message and
    // nothing is stored; a big picture is stored re-encoded under the name of what is stored;
    // "Удалить" clears both.
    void photos() {
        Editor e;
        ScriptedDialogs dlg;
        QTemporaryDir dir;
        const auto file = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return f.fileName();
        };
        const auto stored = [&](const char* column) {
            return e.shop.scalar(QStringLiteral("SELECT ") + QLatin1String(column) +
                                 QStringLiteral(" FROM _MATERIALS WHERE _ID = 101"));
        };
        e.stand(Paint);
        dlg.expectOpenFile(file(QStringLiteral("fake.jpg"), QByteArray("not a picture at all")));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не является изображением"));
        named<QAction>(&e.editor, "loadPhoto")->trigger();
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(dlg.prompts().at(0).filter, QStringLiteral("Картинки|*.jpg;*.jpeg;*.png;"));
        QVERIFY(stored("_IMAGE").isNull());
        QVERIFY(stored("_IMAGE_NAME").isNull());

        const QByteArray big = encode(picture(2600, 1300), "PNG");
        dlg.expectOpenFile(file(QStringLiteral("big.png"), big));
        named<QAction>(&e.editor, "loadPhoto")->trigger();
        const QByteArray kept = stored("_IMAGE").toByteArray();
        QVERIFY(!kept.isEmpty());
        QVERIFY(kept != big);
        QImage back;
        QVERIFY(back.loadFromData(kept, "JPEG"));
        QCOMPARE(back.size(), QSize(2000, 1000));
        QCOMPARE(stored("_IMAGE_NAME").toString(), Photos::imageName(kept));
        QCOMPARE(named<PhotoView>(&e.editor, "cxDBImage1")->pictureSize(), QSize(2000, 1000));

        dlg.expectMessage(QMessageBox::No, QStringLiteral("Вы действительно хотите удалить фото?"));
        named<QAction>(&e.editor, "deletePhoto")->trigger();
        QCOMPARE(stored("_IMAGE").toByteArray(), kept);
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("удалить фото"));
        named<QAction>(&e.editor, "deletePhoto")->trigger();
        QVERIFY(stored("_IMAGE").isNull());
        QVERIFY(stored("_IMAGE_NAME").isNull());
        QVERIFY(named<PhotoView>(&e.editor, "cxDBImage1")->pictureSize().isEmpty());
        QV_VERIFY_DIALOGS(dlg);
    }

    void stockColours_data() {
        QTest::addColumn<double>("stock");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("below zero") << -2.0 << QColor(252, 156, 185);
        QTest::newRow("zero") << 0.0 << QColor(252, 156, 185);
        QTest::newRow("a little") << 0.5 << QColor(255, 255, 183);
        QTest::newRow("ten") << 10.0 << QColor(255, 255, 183);
        QTest::newRow("above ten") << 10.5 << QColor();
    }
    // The editor and the catalog browser colour stock by the same rule.
    void stockColours() {
        QFETCH(double, stock);
        QFETCH(QColor, colour);
        Editor e;
        e.shop.db().exec(QStringLiteral("UPDATE _MATERIALS SET _COUNT = :c WHERE _ID = 101"),
                         {{"c", stock}});
        e.list()->refresh();
        const int row = e.stand(Paint);
        QCOMPARE(e.editor.grid()->cellStyle(row, kCount).background, colour);
        QCOMPARE(CatalogBrowser::stockColor(stock), colour);
        QCOMPARE(StockColors::background(stock), colour);
    }

    // The sync and new-product buttons wait for their hooks; the sync asks first.
    void hooks() {
        Editor e;
        ScriptedDialogs dlg;
        QVERIFY(!e.editor.syncButton()->isEnabled());
        QVERIFY(!named<QToolButton>(&e.editor, "cxButton1")->isEnabled());
        int syncs = 0;
        e.editor.setSyncHandler([&] { ++syncs; });
        QVERIFY(e.editor.syncButton()->isEnabled());
        dlg.expectMessage(QMessageBox::No, QStringLiteral("Запустить синхронизацию товара?"));
        QTest::mouseClick(e.editor.syncButton(), Qt::LeftButton);
        QCOMPARE(syncs, 0);
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Запустить синхронизацию товара?"));
        QTest::mouseClick(e.editor.syncButton(), Qt::LeftButton);
        QCOMPARE(syncs, 1);
        QCOMPARE(unnamedControls(&e.editor).join(QLatin1Char(',')), QString());
        QV_VERIFY_DIALOGS(dlg);
    }

    // After a double-click the category and the unit are chosen from their lists; the material
    // keeps its id and stock.
    void categoryAndUnitChosen() {
        Editor e;
        ScriptedDialogs dlg;
        BoundGrid* grid = e.editor.grid();
        const auto choose = [&](const QString& field, const QString& text) {
            const int row = e.stand(Putty);
            const QModelIndex at = grid->model()->index(row, grid->model()->columnOf(field));
            e.editor.gridDblClick(at);
            QComboBox* box = nullptr;
            for (QComboBox* c : grid->view()->viewport()->findChildren<QComboBox*>())
                if (c->isVisible())
                    box = c;
            QVERIFY(box);
            box->setCurrentIndex(box->findText(text));
            QVERIFY(box->currentIndex() >= 0);
            QTest::keyClick(box, Qt::Key_Return);
            QCoreApplication::processEvents();
        };
        choose(QStringLiteral("_ID_PARENT"), QStringLiteral("Плитка"));
        choose(QStringLiteral("_ID_DIMENSION"), QStringLiteral("шт."));
        QSqlQuery q = e.shop.db().exec(QStringLiteral(
            "SELECT _ID_PARENT, _ID_DIMENSION, _COUNT FROM _MATERIALS WHERE _ID = 102"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        QCOMPARE(q.value(1).toInt(), 1);
        QCOMPARE(q.value(2).toDouble(), 10.0);
        QCOMPARE(grid->cellText(e.stand(Putty), QStringLiteral("_ID_PARENT")),
                 QStringLiteral("Плитка"));
        QV_VERIFY_DIALOGS(dlg);
    }

    // A frequent term (hundreds of candidates) and a rare one give every active match, in
    // category order, whichever way the catalog is read.
    void searchOfFrequentTerm() {
        Editor e;
        QList<int> expected;
        {
            DbConnection::Transaction tx(e.shop.db());
            for (int i = 0; i < 900; ++i) {
                const int id = 1000 + i;
                const bool active = i % 7 != 0;
                const int category = i % 2 ? 2 : 3;
                const QString name = i % 3 ? QStringLiteral("Клей плиточный %1").arg(i)
                                           : QStringLiteral("Грунт %1").arg(i);
                test_shop::insert(
                    e.db(),
                    test_shop::Material(id).in(category).art(5000 - i).name(name).stock(1).active(
                        active));
                if (active && i % 3)
                    expected << id;
            }
            tx.commit();
        }
        std::sort(expected.begin(), expected.end());
        named<QLineEdit>(&e.editor, "cxTextEdit1")->setText(QStringLiteral("КЛЕЙ"));
        // So many candidates are found walking the list order (not read and sorted). A server
        // plans the walk by itself.
        if (!testOnServer())
            QVERIFY2(e.list()->effectiveSql().contains(QStringLiteral("ix_materials_parent_art")),
                     qPrintable(e.list()->effectiveSql()));
        QCOMPARE(e.listed(), expected);
        // Listed by category, then article.
        Dataset* l = e.list();
        for (int r = 1; r < l->rowCount(); ++r) {
            const auto key = [&](int row) {
                return qMakePair(l->value(row, QStringLiteral("_ID_PARENT")).toInt(),
                                 l->value(row, QStringLiteral("_ART")).toInt());
            };
            QVERIFY(key(r - 1) < key(r));
        }
        named<QLineEdit>(&e.editor, "cxTextEdit1")->setText(QStringLiteral("плиточный 45"));
        QList<int> rare;
        for (int id : expected)
            if (QString::number(id - 1000).startsWith(QStringLiteral("45")))
                rare << id;
        QCOMPARE(e.listed(), rare);
    }

    // A description typed in the memo is stored for its material when the memo loses the focus.
    void description() {
        Editor e;
        e.stand(Putty);
        QPlainTextEdit* memo = named<QPlainTextEdit>(&e.editor, "cxDBMemo1");
        QVERIFY(memo->toPlainText().isEmpty());
        memo->setFocus();
        typeText(memo, QStringLiteral("Мешок 20 кг"));
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(memo, &out);
        QCOMPARE(
            e.shop.scalar(QStringLiteral("SELECT _DESCRIPTION FROM _MATERIALS WHERE _ID = 102"))
                .toString(),
            QStringLiteral("Мешок 20 кг"));
        QVERIFY(e.shop.scalar(QStringLiteral("SELECT _DESCRIPTION FROM _MATERIALS WHERE _ID = 101"))
                    .isNull());
        e.stand(Paint);
        QVERIFY(memo->toPlainText().isEmpty());
        e.stand(Putty);
        QCOMPARE(memo->toPlainText(), QStringLiteral("Мешок 20 кг"));
    }

    // The labels the lookups of the editor show.
    void lookupLabels() {
        Editor e;
        QCOMPARE(e.sql().Q_Catalog1->fieldLabel(QStringLiteral("_NAME")),
                 QStringLiteral("Категория"));
        QCOMPARE(e.sql().Q_Dimensions2->fieldLabel(QStringLiteral("_DIMENSION")),
                 QStringLiteral("Единица"));
        QCOMPARE(e.sql().Q_Dimensions2->fieldDisplayWidth(QStringLiteral("_DIMENSION")), 40);
        const int row = e.stand(Paint);
        QCOMPARE(e.editor.grid()->cellText(row, QStringLiteral("_ID_PARENT")),
                 QStringLiteral("Краски"));
    }

    // The main window opens the editor from the ribbon (only maximising it when it shows), its
    // wholesale option hides the editor's wholesale columns too, and both new-product buttons
    // show the dialog.
    void wiredToMainWindow() {
        SaleShop shop(&AppHost::instance());
        WindowDialogs dlg;
        TFormEditMaterials editor(shop.sql());
        TFormAddProduct addProduct(shop.sql());
        Composition::Windows windows;
        TFormMain* FormMain = windows.FormMain = new TFormMain(shop.sql());
        AppHost::instance().setWindows(&windows);
        Composition::connectMaterialsEditor(*FormMain, editor, addProduct);
        FormMain->show();
        QToolButton* button = FormMain->Ribbon1->btnMaterialsEditor;
        QVERIFY(button->isEnabled());
        button->click();
        QVERIFY(editor.isVisible());
        QVERIFY(editor.isMaximized());
        button->click();
        QVERIFY(editor.isVisible());

        FormMain->Settings->cxBarEditItem2Change(false);
        QVERIFY(!editor.grid()->isColumnVisible(QStringLiteral("_PRICE_OPT_H")));
        QVERIFY(!editor.grid()->isColumnVisible(QStringLiteral("_PRICE_OPT_V")));

        QVERIFY(named<QToolButton>(FormMain->Catalog()->middlePanel(), "cxButton1")->isEnabled());
        named<QToolButton>(FormMain->Catalog()->middlePanel(), "cxButton1")->click();
        QVERIFY(named<QToolButton>(&editor, "cxButton1")->isEnabled());
        named<QToolButton>(&editor, "cxButton1")->click();
        QCOMPARE(dlg.shown, (QList<QDialog*>{&addProduct, &addProduct}));
        editor.hide();
        AppHost::instance().setWindows(nullptr);
        delete FormMain;
        QV_VERIFY_DIALOGS(dlg);
    }

    // The new-product dialog reaches the units and catalog editors only once they are wired.
    void newProductOpensUnitAndCatalogEditors() {
        SaleShop shop(&AppHost::instance());
        WindowDialogs dlg;
        TFormAddProduct addProduct(shop.sql());
        TFormEdIzm units(shop.sql());
        TFormCatalogEditor catalogEditor(shop.sql());
        QVERIFY(!named<QToolButton>(&addProduct, "cxButton3")->isEnabled());
        QVERIFY(!named<QPushButton>(&addProduct, "cxButton2")->isEnabled());
        Composition::connectNewProductEditors(addProduct, units, catalogEditor);
        QVERIFY(named<QToolButton>(&addProduct, "cxButton3")->isEnabled());
        QVERIFY(named<QPushButton>(&addProduct, "cxButton2")->isEnabled());
        named<QToolButton>(&addProduct, "cxButton3")->click();
        named<QPushButton>(&addProduct, "cxButton2")->click();
        QCOMPARE(dlg.shown, (QList<QDialog*>{&units, &catalogEditor}));
        QV_VERIFY_DIALOGS(dlg);
    }
};

QTEST_MAIN(TestEditMaterials)
#include "tst_edit_materials.moc"
