// The new-product dialog driven through its widgets on a temporary shop with the real data
// module: validation, the next article, the material and its dated "Новый товар" arrival written
// together, the photo checks, and the inputs reset between showings.

#include "app/AppHost.h"
#include "base/Clock.h"
#include "catalog/TFormAddProduct.h"
#include "data/Materials.h"
#include "data/Photos.h"
#include "db/DbError.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/Widgets.h"
#include "widgets/BoundTree.h"
#include "widgets/DatasetTreeModel.h"
#include "widgets/PhotoView.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace sale_shop;

namespace {

// Tests the form end to end. Each test builds a Dialog of its own, which holds a fresh shop, the
// form shown on that shop's TSQL and a temporary folder for photo files. The test then finds
// widgets by object name, fills them, and reads the tables back with SQL to see what was stored or
// left alone. Message boxes and file choices are answered by a ScriptedDialogs, whose answers have
// to be queued before the click that raises them.
struct Dialog {
    // The form is built from shop.sql(), so the shop has to be declared before it. Destruction
    // runs in reverse, which takes the form down while its shop still exists.
    ShopFixture shop;
    TFormAddProduct dialog{shop.sql()};
    QTemporaryDir dir;

    explicit Dialog(const test_shop::ShopRows& rows = TestShops::withClients())
        : shop(rows, &AppHost::instance()) {
        // The form is already constructed by the time the database is connected. It is shown only
        // after that, because a showing works with the shop's data, such as the supplier list.
        shop.connect();
        dialog.show();
    }
    // Runs before the members are destroyed, so the form is hidden while the database behind it is
    // still there.
    ~Dialog() { dialog.hide(); }
    TSQL& sql() { return shop.sql(); }
    QVariant scalar(const QString& s, const QVariantMap& p = {}) {
        return sql().SQL_Connection->scalar(s, p);
    }
    // A click on the category's node, as the user makes it.
    void clickCategory(int id) {
        // A mouse click needs a position, not an id. The category's record is located in the
        // dataset, the tree is moved to it, and the current index then gives the rectangle to
        // click. A failed check in here returns from this helper only; the calling test goes on.
        BoundTree* tree = named<BoundTree>(&dialog, "cxDBTreeList1");
        QVERIFY(sql().Q_A_P_CTLG->locate(QStringLiteral("_ID"), id));
        tree->syncToDataset();
        const QModelIndex at = tree->currentIndex();
        QVERIFY(at.isValid());
        // A node outside the viewport has no place where a click could land, so it is scrolled
        // into view before its rectangle is taken.
        tree->scrollTo(at);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(at).center());
        QCOMPARE(tree->currentKey().toInt(), id);
    }
    void chooseUnit(int id) {
        // The unit's id is the item's data, so the choice depends neither on the unit's text nor
        // on its place in the list. findData gives -1 for an unknown id.
        const int i = named<QComboBox>(&dialog, "cxComboBox1")->findData(id);
        QVERIFY(i >= 0);
        named<QComboBox>(&dialog, "cxComboBox1")->setCurrentIndex(i);
    }
    // Writes the bytes under the test's temporary folder and returns the full path. The file is
    // closed when f goes out of scope, so the form reads it complete; a name used again is
    // overwritten.
    QString file(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
};

QByteArray jpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to take it from.
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

// QtTest runs the private slots in order of declaration and calls a slot ending in _data first, to
// get the rows for the slot it is named after.
class TestAddProduct : public QObject {
    Q_OBJECT
private slots:
    // Prices are typed below with a decimal comma, as in "99,5", so the locale is set before any
    // form is built.
    void initTestCase() { useShopLocale(); }
    // Runs after every test and every data row, failed ones included, so the fixed clock of
    // saveNewProduct does not reach the next test.
    void cleanup() { Clock::setSource({}); }

    // A whole new product: the highest article plus one, every input stored, and its arrival
    // dated now with the material's own id, adding nothing to the opening stock.
    void saveNewProduct() {
        Dialog d;
        ScriptedDialogs dlg;
        const QDateTime now(QDate(2026, 12, 21), QTime(9, 30, 15));
        // The source gives the same moment at every call, which lets the arrival's _CREATE be
        // compared for equality instead of within a tolerance.
        Clock::setSource([now] { return now; });
        // Another material with a higher id but a lower article: the id comes from the insert.
        test_shop::insert(*d.sql().SQL_Connection, test_shop::Material(900)
                                                       .in(2)
                                                       .art(1)
                                                       .name(QStringLiteral("Старый"))
                                                       .stock(0)
                                                       .active(false));
        // Three different values, so that a swapped pair would show: 99,5 belongs in _PRICE_OPT_V,
        // 120 in _PRICE_ROZN and 7 in _COUNT.
        named<QLineEdit>(&d.dialog, "cxCurrencyEdit1")->setText(QStringLiteral("99,5"));
        named<QLineEdit>(&d.dialog, "cxCurrencyEdit2")->setText(QStringLiteral("120"));
        named<QLineEdit>(&d.dialog, "cxCurrencyEdit3")->setText(QStringLiteral("7"));
        // cxMemo2 is the name and cxMemo1 the description. The line break in the name has to be
        // stored as typed.
        named<QPlainTextEdit>(&d.dialog, "cxMemo2")
            ->setPlainText(QStringLiteral("Клей\nплиточный"));
        named<QPlainTextEdit>(&d.dialog, "cxMemo1")->setPlainText(QStringLiteral("Мешок 25 кг"));
        // The arrivals table starts empty, so there is no earlier supplier to pick and the name is
        // typed.
        named<QComboBox>(&d.dialog, "cxComboBox2")->setEditText(QStringLiteral("ООО Стройбаза"));
        d.chooseUnit(9);
        d.clickCategory(2);
        // Queued first, because the click does not return until the whole save has run, its
        // message box included.
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Товар успешно добавлен!"));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton1"), Qt::LeftButton);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Информация"));
        QCOMPARE(d.dialog.result(), int(QDialog::Accepted));

        // The highest article so far is 12, so the new product is found by article 13. Its id is
        // not known in advance.
        const QVariant id = d.scalar(QStringLiteral("SELECT _ID FROM _MATERIALS WHERE _ART = 13"));
        QVERIFY(id.isValid() && !id.isNull());
        QSqlQuery m = d.sql().SQL_Connection->exec(
            QStringLiteral("SELECT _ID_PARENT, _NAME, _DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H,"
                           " _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _ACTIVE, _IMAGE, _IMAGE_NAME"
                           " FROM _MATERIALS WHERE _ID = :id"),
            {{"id", id}});
        QVERIFY(m.next());
        QCOMPARE(m.value(0).toInt(), 2);
        QCOMPARE(m.value(1).toString(), QStringLiteral("Клей\nплиточный"));
        QCOMPARE(m.value(2).toString(), QStringLiteral("Мешок 25 кг"));
        QCOMPARE(m.value(3).toInt(), 9);
        // The typed wholesale price goes to _PRICE_OPT_V alone; _PRICE_OPT_H takes none of it.
        QCOMPARE(m.value(4).toDouble(), 0.0);
        QCOMPARE(m.value(5).toDouble(), 99.5);
        QCOMPARE(m.value(6).toDouble(), 120.0);
        QCOMPARE(m.value(7).toDouble(), 7.0);
        QCOMPARE(m.value(8).toInt(), 1);
        // Without a photo both the picture and its name are null, not an empty value.
        QVERIFY(m.value(9).isNull());
        QVERIFY(m.value(10).isNull());

        // There is no WHERE on purpose: the row of this save must be the only one in the table,
        // which the last next() confirms.
        QSqlQuery a = d.sql().SQL_Connection->exec(
            QStringLiteral("SELECT _ID_MATERIAL, _CREATE, _SUPPLIER, _EVENT, _PRICE_OPT,"
                           " _PRICE_ROZN, _COUNT FROM _ARRIVAL_MATERIALS"));
        QVERIFY(a.next());
        QCOMPARE(a.value(0).toInt(), id.toInt());
        QCOMPARE(a.value(1).toDateTime(), now);
        QCOMPARE(a.value(2).toString(), QStringLiteral("ООО Стройбаза"));
        QCOMPARE(a.value(3).toString(), QStringLiteral("Новый товар"));
        QCOMPARE(a.value(4).toDouble(), 99.5);
        QCOMPARE(a.value(5).toDouble(), 120.0);
        QCOMPARE(a.value(6).toDouble(), 7.0);
        QVERIFY(!a.next());
        // The arrival row tells where the stock came from; it is not counted twice.
        QCOMPARE(
            d.scalar(QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = :id"), {{"id", id}})
                .toDouble(),
            7.0);
        // The main window's list stands on the new material.
        Dataset* list = d.sql().Q_Materials;
        QCOMPARE(list->fieldValue(QStringLiteral("_ID")).toInt(), id.toInt());

        // Shown again: everything is reset except the supplier, which is listed once.
        d.dialog.hide();
        d.dialog.show();
        QVERIFY(named<QPlainTextEdit>(&d.dialog, "cxMemo2")->toPlainText().isEmpty());
        QVERIFY(named<QLineEdit>(&d.dialog, "cxCurrencyEdit2")->text().isEmpty());
        // -1 means no unit is chosen, so the next product cannot silently take over the unit of
        // the previous one.
        QCOMPARE(named<QComboBox>(&d.dialog, "cxComboBox1")->currentIndex(), -1);
        QCOMPARE(named<QComboBox>(&d.dialog, "cxComboBox2")->currentText(),
                 QStringLiteral("ООО Стройбаза"));
        QCOMPARE(named<QComboBox>(&d.dialog, "cxComboBox2")->count(), 1);
        d.dialog.hide();
        d.dialog.show();
        // A third showing tells a list that is filled anew from one that is appended to, which
        // would now hold the supplier twice.
        QCOMPARE(named<QComboBox>(&d.dialog, "cxComboBox2")->count(), 1);
        QV_VERIFY_DIALOGS(dlg);
    }

    // The name and the supplier boxes take no more than their columns hold, typed or pasted;
    // the data layer refuses a longer name from any other caller, storing nothing.
    void textsHeldToTheirColumns() {
        Dialog d;
        ScriptedDialogs dlg;
        named<QPlainTextEdit>(&d.dialog, "cxMemo2")->setFocus();
        named<QPlainTextEdit>(&d.dialog, "cxMemo2")->insertPlainText(QStringLiteral("Клей "));
        named<QPlainTextEdit>(&d.dialog, "cxMemo2")->insertPlainText(QString(230, QChar(u'ф')));
        // 5 + 230 = 235 characters with the cursor at the end, 35 over the limit of 200. The cut
        // takes positions 200 to 235, the tail of the pasted text, and leaves 5 + 195.
        QCOMPARE(named<QPlainTextEdit>(&d.dialog, "cxMemo2")->toPlainText(),
                 QStringLiteral("Клей ") + QString(195, QChar(u'ф')));
        named<QComboBox>(&d.dialog, "cxComboBox2")->setEditText(QString(250, QChar(u'п')));
        QCOMPARE(named<QComboBox>(&d.dialog, "cxComboBox2")->currentText().size(), 200);

        // Goes past the form and its limited boxes straight to the data layer. Category and unit
        // are filled in, so the name, one character too long, is what gets refused.
        Materials::NewProduct p;
        p.category = 2;
        p.unit = 1;
        p.name = QString(201, QChar(u'ф'));
        // Joins both row counts into one text, such as "4/0", so a single comparison covers
        // materials and arrivals.
        const QString counts = QStringLiteral("SELECT (SELECT COUNT(*) FROM _MATERIALS) || '/' ||"
                                              " (SELECT COUNT(*) FROM _ARRIVAL_MATERIALS)");
        const QString before = d.scalar(counts).toString();
        try {
            Materials::addProduct(d.sql(), p);
            QFAIL("a 201-character name was stored");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("200")), qPrintable(e.message()));
        }
        QCOMPARE(d.scalar(counts).toString(), before);
        QV_VERIFY_DIALOGS(dlg);
    }

    void article_data() {
        QTest::addColumn<test_shop::ShopRows>("rows");
        QTest::addColumn<int>("article");
        QTest::newRow("empty catalog") << test_shop::ShopRows() << 1;
        QTest::newRow("highest plus one, gaps ignored") << TestShops::withClients() << 13;
    }
    // The first material of a shop gets article 1; otherwise the highest article plus one. A
    // stock of 0 still records its arrival.
    void article() {
        QFETCH(test_shop::ShopRows, rows);
        QFETCH(int, article);
        Dialog d(rows);
        ScriptedDialogs dlg;
        // Unit 1 and category 1 have to exist even in the shop built from empty ShopRows, or the
        // two helpers fail.
        d.chooseUnit(1);
        d.clickCategory(1);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Товар успешно добавлен!"));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton1"), Qt::LeftButton);
        QCOMPARE(d.scalar(QStringLiteral("SELECT MAX(_ART) FROM _MATERIALS")).toInt(), article);
        // The stock box was left blank. The arrival must hold a real 0, as a null would not match
        // _COUNT = 0.
        QCOMPARE(d.scalar(QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS WHERE _COUNT = 0"
                                         " AND _EVENT = 'Новый товар'"))
                     .toInt(),
                 1);
        QV_VERIFY_DIALOGS(dlg);
    }

    void barcode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // part of the error; empty: saved
        QTest::newRow("EAN-13") << "4006381333931" << QString();
        // Eight digits are accepted as well as thirteen; the stored code is the typed one without
        // its spaces.
        QTest::newRow("spaces around are dropped") << " 96385074 " << QString();
        // The first twelve digits, weighted 1 and 3 in turn, give 20 + 3 × 23 = 89, so the last
        // digit has to be 1 to reach 90.
        QTest::newRow("wrong check digit") << "4006381333932"
                                           << "последняя цифра должна быть 1";
        // The check digit is right here (4 + 3 × 7 = 25, hence 5), which leaves the duplicate as
        // the reason for refusal.
        QTest::newRow("held by another material") << "4600000000015"
                                                  << "уже есть у товара «Грунт»";
    }
    // The barcode is checked before anything is written: a refused one keeps the dialog open
    // with the field in focus; a scanner's Enter in the field does not save the dialog.
    void barcode() {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        Dialog d;
        ScriptedDialogs dlg;
        d.sql().SQL_Connection->exec(
            QStringLiteral("UPDATE _MATERIALS SET _BARCODE = '4600000000015' WHERE _ID = 103"));
        const int before = d.scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS")).toInt();
        QLineEdit* field = named<QLineEdit>(&d.dialog, "cxTextEditBarcode");
        QCOMPARE(field->accessibleName(), QStringLiteral("Штрихкод:"));
        QCOMPARE(field->maxLength(), 32);
        d.chooseUnit(1);
        d.clickCategory(2);
        field->setFocus();
        field->setText(typed);
        // Return in a QDialog normally presses its default button. Here the dialog must stay open
        // and the number of materials unchanged.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(d.dialog.isVisible());
        QCOMPARE(d.scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS")).toInt(), before);
        if (refusal.isEmpty())
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Товар успешно добавлен!"));
        else
            dlg.expectMessage(QMessageBox::Ok, refusal);
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton1"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        // 13 is the article the new material would get, so after a refusal no row has it and
        // nothing comes back.
        const QVariant stored =
            d.scalar(QStringLiteral("SELECT _BARCODE FROM _MATERIALS WHERE _ART = 13"));
        if (refusal.isEmpty()) {
            QCOMPARE(stored.toString(), typed.trimmed());
        } else {
            QVERIFY(!stored.isValid() || stored.isNull());
            QVERIFY(d.dialog.isVisible());
            QCOMPARE(d.dialog.focusWidget(), field);
        }
    }

    // Without a unit or a category nothing is saved and the dialog stays open; a price that is
    // not a number is refused the same way.
    void validation() {
        Dialog d;
        ScriptedDialogs dlg;
        const QString counts = QStringLiteral("SELECT (SELECT COUNT(*) FROM _MATERIALS) || '/' ||"
                                              " (SELECT COUNT(*) FROM _ARRIVAL_MATERIALS)");
        const QString before = d.scalar(counts).toString();
        // The checks answer one at a time: unit, then category, then price. Each step below mends
        // only the fault just reported, so the next click reaches the next check.
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Не выбрана единица для нового товара!"));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton1"), Qt::LeftButton);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        d.chooseUnit(1);
        dlg.expectMessage(QMessageBox::Ok,
                          QStringLiteral("Не выбрана категория для нового товара!"));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton1"), Qt::LeftButton);
        d.clickCategory(2);
        named<QLineEdit>(&d.dialog, "cxCurrencyEdit2")->setText(QStringLiteral("сто"));
        // Only the label of the offending field is given as the expected text.
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Цена розн:"));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton1"), Qt::LeftButton);
        QCOMPARE(d.scalar(counts).toString(), before);
        QVERIFY(d.dialog.isVisible());
        QV_VERIFY_DIALOGS(dlg);
    }

    // The photo: a file that is not a picture is refused with a message; a JPEG is stored under
    // the name of its bytes; "Очистить" forgets it.
    void photo() {
        Dialog d;
        ScriptedDialogs dlg;
        // The extension is right but the content is 300 letters x, so the refusal has to come from
        // the bytes and not from the file name.
        dlg.expectOpenFile(d.file(QStringLiteral("x.jpg"), QByteArray(300, 'x')));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("не является изображением"));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton4"), Qt::LeftButton);
        // The file choice is the first prompt recorded; the refusal message came after it.
        QCOMPARE(dlg.prompts().at(0).filter,
                 QStringLiteral("JPEG Image File (*.jpg,*.jpeg)|*.jpg;*.jpeg"));
        QVERIFY(d.dialog.photoBytes().isEmpty());

        const QByteArray pic = jpeg(300, 200);
        dlg.expectOpenFile(d.file(QStringLiteral("p.jpg"), pic));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton4"), Qt::LeftButton);
        // The form keeps the file's bytes as they are. Encoding the picture again would change
        // them and fail here and in the stored _IMAGE below.
        QCOMPARE(d.dialog.photoBytes(), pic);
        QCOMPARE(named<PhotoView>(&d.dialog, "cxImage1")->pictureSize(), QSize(300, 200));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton5"), Qt::LeftButton);
        QVERIFY(d.dialog.photoBytes().isEmpty());
        // Picked again after clearing, so the save below also shows that a cleared form accepts a
        // new photo.
        dlg.expectOpenFile(d.file(QStringLiteral("p.jpg"), pic));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton4"), Qt::LeftButton);

        d.chooseUnit(1);
        d.clickCategory(2);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Товар успешно добавлен!"));
        QTest::mouseClick(named<QPushButton>(&d.dialog, "cxButton1"), Qt::LeftButton);
        QCOMPARE(
            d.scalar(QStringLiteral("SELECT _IMAGE FROM _MATERIALS WHERE _ART = 13")).toByteArray(),
            pic);
        // The stored name is computed from the picture's bytes, so the chosen file's own name,
        // p.jpg, does not appear in it.
        QCOMPARE(d.scalar(QStringLiteral("SELECT _IMAGE_NAME FROM _MATERIALS WHERE _ART = 13"))
                     .toString(),
                 Photos::imageName(pic));
        QCOMPARE(unnamedControls(&d.dialog), QStringList());
        QV_VERIFY_DIALOGS(dlg);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it;
// without that the test does not link.
QTEST_MAIN(TestAddProduct)
#include "tst_add_product.moc"
