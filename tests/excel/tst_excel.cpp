// The Excel invoice written from the line datasets of a real shop and read back by an
// independent .xlsx reader: cells, merges, formulas with their values, widths, looks; the file
// names made from user text; the failures that must leave no file behind; the editors' buttons.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "base/Money.h"
#include "print/ExcelFiles.h"
#include "print/ExcelInvoice.h"
#include "print/ExcelSheet.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "sales/TFormSaleMaterial.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowHarness.h"
#include "support/XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cmath>

using namespace sale_shop;

namespace {

struct Shop : WindowHarness<> {
    QTemporaryDir out;
    TSQL& sql() { return shop.sql(); }
    void settings(bool wholesale, bool loadReceive) {
        shop.db().exec(QStringLiteral("UPDATE _settings SET _NAME = 'Стройдвор', _ExcelOpt = :o,"
                                      " _LoadReceive = :l"),
                       {{"o", wholesale ? 1 : 0}, {"l", loadReceive ? 1 : 0}});
        sql().QueryCloseOpen(sql().Q_settings);
    }
    // Writes the invoice and reads it back.
    bool write(const TExcel& e, XlsxReader* r, QString* path = nullptr) {
        const QString p = ExcelInvoice::write(sql(), e, out.path());
        if (path)
            *path = p;
        if (!r->open(p)) {
            qWarning("%s", qPrintable(r->error()));
            return false;
        }
        return true;
    }
};

TExcel delivery(Dataset* lines) {
    TExcel e;
    e.Address = QStringLiteral("  ул. Ленина, 1  ");
    e.Buyer = QStringLiteral("Иванов");
    e.Title = QStringLiteral("Накладная № 5 от 21.12.2026 9:05:03");
    e.Lift = false;
    e.Floor = 5;
    e.Parking = true;
    e.Porch = true;
    e.PorchNo = 2;
    e.Lines = lines;
    return e;
}

// Runs a modal window's part of a test instead of showing it.
class WindowDialogs : public ScriptedDialogs {
public:
    std::function<void(QWidget*)> onExec;
    int execWindow(QDialog* window) override {
        if (onExec)
            onExec(window);
        return QDialog::Accepted;
    }
};

bool boxed(const XlsxReader::Cell* c) {
    return c && c->left == QLatin1String("thin") && c->right == QLatin1String("thin") &&
           c->top == QLatin1String("thin") && c->bottom == QLatin1String("thin");
}

} // namespace

class TestExcel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        // The C library formats numbers as the shop's machine does (decimal comma).
        std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    }

    // Delivery mode: every cell the invoice is made of, the formulas with the values a viewer
    // shows without recalculating, and the signature line four rows under the total.
    void deliveryInvoice() {
        Shop s;
        s.settings(false, false);
        const int sale = s.shop.checkout({{Paint, 2}, {Putty, 1.5}});
        XlsxReader r;
        QVERIFY(s.write(delivery(s.sql().Q_Edit_Order), &r));

        QCOMPARE(r.text("A1"), QStringLiteral("Магазин \"Стройдвор\""));
        const XlsxReader::Cell* a1 = r.cell("A1");
        QVERIFY(a1->bold);
        QCOMPARE(a1->size, 15.0);
        QCOMPARE(a1->hAlign, QStringLiteral("center"));
        QCOMPARE(a1->vAlign, QStringLiteral("center"));
        QCOMPARE(r.text("A3"), QStringLiteral("Накладная № 5 от 21.12.2026 9:05:03"));
        QVERIFY(r.cell("A3")->bold);
        QCOMPARE(r.text("A5"), QStringLiteral("Покупатель: Иванов. Адрес ул. Ленина, 1, Лифта НЕТ "
                                              "(5 этаж), Паркинг, Подъезд № 2"));
        QVERIFY(r.cell("A5")->underline);
        QVERIFY(r.cell("A5")->bold);
        for (const char* m : {"A1:F1", "A3:F3", "A5:F5"})
            QVERIFY2(r.merges().contains(QLatin1String(m)), m);
        QCOMPARE(r.columnChars(1), 3.57);
        QCOMPARE(r.columnChars(2), 40.0);
        QCOMPARE(r.columnChars(4), 6.57);
        QCOMPARE(r.columnChars(3), -1.0);

        const QStringList headers = {"№", "Наименование", "Ед.Изм", "Кол-во", "Цена", "Сумма"};
        for (int c = 0; c < 6; ++c)
            QCOMPARE(r.text(xl::columnName(c + 1) + "7"), headers[c]);

        const double price1 = s.shop.line(sale, Paint, "_PRICE").toDouble();
        const double price2 = s.shop.line(sale, Putty, "_PRICE").toDouble();
        QCOMPARE(r.number("A8"), 1.0);
        QCOMPARE(r.text("B8"), QStringLiteral("Краска белая"));
        QCOMPARE(r.text("C8"),
                 s.shop.scalar("SELECT _DIMENSION FROM _DIMENSIONS WHERE _ID = 7").toString());
        QCOMPARE(r.number("D8"), 2.0);
        QCOMPARE(r.number("E8"), price1);
        QCOMPARE(r.formula("F8"), QStringLiteral("ROUND(D8*E8,2)"));
        QCOMPARE(r.number("F8"), 2 * price1);
        QCOMPARE(r.number("A9"), 2.0);
        QCOMPARE(r.text("B9"), QStringLiteral("Шпаклевка"));
        QCOMPARE(r.number("D9"), 1.5);
        QCOMPARE(r.formula("F9"), QStringLiteral("ROUND(D9*E9,2)"));
        QCOMPARE(r.number("F9"), 1.5 * price2);

        // T = 8 + N = 10.
        QCOMPARE(r.text("E10"), QStringLiteral("Итого "));
        QVERIFY(r.cell("E10")->bold);
        QVERIFY(r.cell("F10")->bold);
        QCOMPARE(r.formula("F10"), QStringLiteral("SUM(F7:F9)"));
        QVERIFY(Money::same(r.number("F10"), 2 * price1 + 1.5 * price2));
        for (const char* a : {"A7", "F7", "B8", "A10", "D10", "F10"})
            QVERIFY2(boxed(r.cell(a)), a);
        QVERIFY(!boxed(r.cell("A5")));
        for (const char* a : {"C7", "C8", "C10"})
            QCOMPARE(r.cell(a)->hAlign, QStringLiteral("center"));
        QVERIFY(!r.cell("I8")); // no wholesale columns

        QCOMPARE(r.text("A14"), QStringLiteral("Подпись:"));
        QVERIFY(r.merges().contains(QStringLiteral("A14:F14")));
        for (const char* a : {"A14", "C14", "F14"})
            QCOMPARE(r.cell(a)->bottom, QStringLiteral("thin"));
        QCOMPARE(r.lastRow(), 14);
    }

    // An order without lines, with either signature option: the total row right under the
    // headers summing F7 alone, and the signature row 10 or 12.
    void emptyOrder_data() {
        QTest::addColumn<bool>("loadReceive");
        QTest::newRow("Подпись") << false;
        QTest::newRow("Загрузил/Принял") << true;
    }
    void emptyOrder() {
        QFETCH(bool, loadReceive);
        Shop s;
        s.settings(false, loadReceive);
        s.shop.useNewestOrder();
        s.sql().QueryCloseOpen(s.sql().Q_OrderList);
        s.sql().Q_OrderList->locate(QStringLiteral("_id"), s.sql().CurrentTempId);
        XlsxReader r;
        QVERIFY(s.write(delivery(s.sql().Q_Order_Materials), &r));
        QCOMPARE(r.text("F7"), QStringLiteral("Сумма"));
        QCOMPARE(r.text("E8"), QStringLiteral("Итого "));
        QCOMPARE(r.formula("F8"), QStringLiteral("SUM(F7:F7)"));
        QCOMPARE(r.number("F8"), 0.0);
        QVERIFY(boxed(r.cell("A8")));
        if (loadReceive) {
            QCOMPARE(r.text("A10"), QStringLiteral("Загрузил:"));
            QCOMPARE(r.text("C10"), QStringLiteral("Принял:"));
            QVERIFY(r.merges().contains(QStringLiteral("A10:B10")));
            QVERIFY(r.merges().contains(QStringLiteral("C10:F10")));
            QCOMPARE(r.cell("B10")->bottom, QStringLiteral("thin"));
            QCOMPARE(r.cell("F10")->bottom, QStringLiteral("thin"));
            QVERIFY(!r.cell("A12"));
        } else {
            QCOMPARE(r.text("A12"), QStringLiteral("Подпись:"));
            QVERIFY(!r.cell("A10"));
        }
    }

    // The current order's lines give their own count and price and the V wholesale price;
    // with "Excel ОПТ" the wholesale columns get a total and borders in delivery mode.
    void currentOrderWholesale() {
        Shop s;
        s.settings(true, true);
        s.shop.useNewestOrder();
        s.sql().QueryCloseOpen(s.sql().Q_OrderList);
        s.sql().Q_OrderList->locate(QStringLiteral("_id"), s.sql().CurrentTempId);
        s.sql().AddProduct(Paint, 3);
        s.sql().AddProduct(Primer, 1);
        XlsxReader r;
        QVERIFY(s.write(delivery(s.sql().Q_Order_Materials), &r));
        QCOMPARE(r.number("D8"), 3.0);
        QCOMPARE(r.number("I8"), 110.0); // V price
        QCOMPARE(r.formula("J8"), QStringLiteral("ROUND(D8*I8,2)"));
        QCOMPARE(r.number("J8"), 330.0);
        QCOMPARE(r.number("I9"), 55.0);
        QCOMPARE(r.formula("J10"), QStringLiteral("SUM(J7:J9)"));
        QCOMPARE(r.number("J10"), 385.0);
        for (const char* a : {"I7", "J7", "I10", "J10"})
            QVERIFY2(boxed(r.cell(a)), a);
        QCOMPARE(s.sql().Q_Order_Materials->param("_param").toInt(), 0);
        QCOMPARE(r.text("A12"), QStringLiteral("Загрузил:"));
    }

    // Sale-document mode: the ready address line, the H wholesale price per line without a
    // total, the client's figures, the thick line, the return note and the thanks at their
    // rows.
    void saleDocument() {
        Shop s;
        s.settings(true, false);
        const int sale = s.shop.checkout({{Paint, 2}});
        s.shop.db().exec("UPDATE _order_edit SET _COUNT_CLIENT = 4, _PRICE_CLIENT = 33.33"
                         " WHERE _ID_SALE = :s",
                         {{"s", sale}});
        TExcel e;
        e.FromSale = true;
        e.ForClient = true;
        e.Address = QStringLiteral(" Адрес: ул. Мира, 3 ");
        e.Buyer = QStringLiteral("не читается");
        e.Title = QStringLiteral("Товарный чек № 1");
        e.Lines = s.sql().Q_Edit_Order;
        XlsxReader r;
        QVERIFY(s.write(e, &r));
        QCOMPARE(r.text("A5"), QStringLiteral("Адрес: ул. Мира, 3"));
        QCOMPARE(r.number("D8"), 4.0);
        QCOMPARE(r.number("E8"), 33.33);
        QCOMPARE(r.number("F8"), 4 * 33.33);
        QCOMPARE(r.number("I8"), 100.0); // H price
        QCOMPARE(r.formula("J8"), QStringLiteral("ROUND(D8*I8,2)"));
        QVERIFY(!r.cell("J9")); // no wholesale total
        QVERIFY(!boxed(r.cell("I8")));
        QCOMPARE(s.sql().Q_Edit_Order->param("_param").toInt(), 1);
        QCOMPARE(s.sql().Q_Edit_Order->param("_print").toInt(), 1);

        // T = 9: signature at 13, thick line at 17, note 18-19, thanks 22-23.
        QCOMPARE(r.text("A13"), QStringLiteral("Подпись:"));
        QVERIFY(r.merges().contains(QStringLiteral("A17:F17")));
        QCOMPARE(r.cell("A17")->bottom, QStringLiteral("thick"));
        QCOMPARE(r.cell("F17")->bottom, QStringLiteral("thick"));
        QCOMPARE(r.text("A18"), QStringLiteral("Возврат товара возможен в течении 14 дней с "
                                               "момента покупки только при наличии чека"));
        const XlsxReader::Cell* note = r.cell("A18");
        QVERIFY(note->bold);
        QCOMPARE(note->size, 13.0);
        QCOMPARE(note->hAlign, QStringLiteral("left"));
        QCOMPARE(note->vAlign, QStringLiteral("center"));
        QVERIFY(note->wrap);
        QVERIFY(r.merges().contains(QStringLiteral("A18:C19")));
        QCOMPARE(r.text("A22"), QStringLiteral("Спасибо за покупку!"));
        const XlsxReader::Cell* thanks = r.cell("A22");
        QVERIFY(thanks->bold);
        QCOMPARE(thanks->size, 24.0);
        QCOMPARE(thanks->hAlign, QStringLiteral("center"));
        QCOMPARE(thanks->vAlign, QStringLiteral("bottom"));
        QVERIFY(thanks->wrap);
        QVERIFY(r.merges().contains(QStringLiteral("A22:F23")));
    }

    // The requests the sale document and the report window hand over: the recorded sale's
    // details, its lines from the journal's current sale.
    void saleDocumentCallers() {
        Shop s;
        s.settings(false, true);
        const int sale = s.shop.checkout({{Putty, 3}});
        s.sql().QueryCloseOpen(s.sql().Q_Sales);
        QVERIFY(s.sql().Q_Sales->locate("_ID", sale));
        const QString when = ExcelInvoice::dateTimeText(
            s.shop.scalar("SELECT _DATE_TIME FROM _sales WHERE _ID = :s", {{"s", sale}}));
        QVERIFY(when.contains(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d")));

        XlsxReader r;
        QVERIFY(s.write(ExcelInvoice::forSaleDocument(s.sql(), sale, false), &r));
        QCOMPARE(r.text("A3"), "Накладная №  " + QString::number(sale) + " от " + when);
        QCOMPARE(r.text("A5"),
                 QStringLiteral("Покупатель: Иванов. Адрес ул. Ленина, 1, Лифт ЕСТЬ"));
        QCOMPARE(r.text("B8"), QStringLiteral("Шпаклевка"));
        QCOMPARE(r.number("D8"), 3.0);
        QVERIFY(!r.cell("A17")); // no thanks in delivery mode

        QVERIFY(s.write(ExcelInvoice::forReport(s.sql().Q_Sale_Material, false), &r));
        QCOMPARE(r.text("A3"), "Товарный чек № " + QString::number(sale) + " от " + when);
        QCOMPARE(r.text("A5"), QStringLiteral("Адрес: ул. Ленина, 1"));
        QCOMPARE(r.number("D8"), 3.0);
        // T = 9, "Загрузил/Принял": the thanks at T + 4 + 5.
        QCOMPARE(r.text("A11"), QStringLiteral("Загрузил:"));
        QCOMPARE(r.cell("A13")->bottom, QStringLiteral("thick"));
        QCOMPARE(r.text("A18"), QStringLiteral("Спасибо за покупку!"));
    }

    // The sale document's "Excel", joined as start-up joins it: the journal's current sale in
    // the client's figures.
    void saleDocumentButton() {
        Shop s;
        s.settings(false, false);
        const int sale = s.shop.checkout({{Paint, 2}});
        s.shop.db().exec("UPDATE _ORDERS_MATERIALS SET _COUNT_CLIENT = 5 WHERE _ID_SALE = :s",
                         {{"s", sale}});
        TFormSaleMaterial document(s.sql());
        QVERIFY(!document.cxButton3()->isEnabled());
        Composition::connectSaleDocumentExcel(s.sql(), document);
        QVERIFY(document.cxButton3()->isEnabled());
        s.sql().QueryCloseOpen(s.sql().Q_Sales);
        QVERIFY(s.sql().Q_Sales->locate("_ID", sale));
        ScriptedDialogs dlg;
        dlg.expectMessage(QMessageBox::Yes, "Выгрузка для клиента?");
        dlg.expectOpenDocument(true);
        document.cxButton3()->click();
        QV_VERIFY_DIALOGS(dlg);
        XlsxReader r;
        QVERIFY(r.open(dlg.prompts().last().path));
        QVERIFY(r.text("A3").startsWith("Накладная №  " + QString::number(sale) + " от "));
        QCOMPARE(r.text("A5"),
                 QStringLiteral("Покупатель: Иванов. Адрес ул. Ленина, 1, Лифт ЕСТЬ"));
        QCOMPARE(r.number("D8"), 5.0);
    }

    // File names from user text: nothing a path treats specially survives, length capped.
    void fileNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("title") << "Накладная №  12 от 21.12.2026 9:05:03"
                               << "Накладная № 12 от 21.12.2026 9 05 03";
        QTest::newRow("climb") << "../../etc/passwd"
                               << "etc passwd";
        QTest::newRow("forbidden") << "a*b?c\"d<e>f|g\\h"
                                   << "a b c d e f g h";
        QTest::newRow("control") << QString("a\tb\nc") + QChar(0x7) << "a b c";
        QTest::newRow("dots") << " ...hidden. "
                              << "hidden";
        QTest::newRow("nothing") << "/:*"
                                 << "Накладная";
        QTest::newRow("long") << QString(300, QChar(u'ж')) << QString(100, QChar(u'ж'));
    }
    void fileNames() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(ExcelFiles::safeFileName(text, QStringLiteral("Накладная")), name);
    }

    void suffixes_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("xls") << "/d/Прайс.xls"
                             << "/d/Прайс.xlsx";
        QTest::newRow("XLS") << "/d/Прайс.XLS"
                             << "/d/Прайс.xlsx";
        QTest::newRow("xlsx") << "/d/Прайс.xlsx"
                              << "/d/Прайс.xlsx";
        QTest::newRow("none") << "/d/Прайс"
                              << "/d/Прайс.xlsx";
        QTest::newRow("other") << "/d/Прайс.txt"
                               << "/d/Прайс.txt.xlsx";
    }
    void suffixes() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(ExcelFiles::withXlsxSuffix(chosen), written);
    }

    // A title that is a path writes into the invoice folder under a safe name; a second invoice
    // of the same title does not replace the first.
    void invoiceFileName() {
        Shop s;
        s.settings(false, false);
        s.shop.checkout({{Paint, 1}});
        TExcel e = delivery(s.sql().Q_Edit_Order);
        e.Title = QStringLiteral("../Накладная/12");
        e.Buyer = QStringLiteral("ООО \"Ромашка\"");
        QString first, second;
        XlsxReader r;
        QVERIFY(s.write(e, &r, &first));
        QVERIFY(s.write(e, &r, &second));
        QCOMPARE(first, QDir(s.out.path()).filePath("Накладная 12 - ООО Ромашка.xlsx"));
        QCOMPARE(second, QDir(s.out.path()).filePath("Накладная 12 - ООО Ромашка (2).xlsx"));
        QCOMPARE(QDir(s.out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A workbook whose writing fails leaves no file (nor a temporary one) and says why; the
    // file that was there before is kept.
    void failedWritesLeaveNothing() {
        QTemporaryDir dir;
        const QString target = dir.filePath("Прайс.xlsx");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        xl::Sheet sheet;
        sheet.setText("A1", "x");
        // A cell the format cannot hold stops the writing before anything is put in place.
        sheet.setText("A2", QString(40000, QChar(u'x')));
        QVERIFY_THROWS_EXCEPTION(xl::WriteError, xl::writeWorkbook(target, sheet));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Прайс.xlsx"});
        QFile old(target);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));

        // The closing cannot create the file (a folder nobody may create files in, even root).
        sheet = xl::Sheet();
        sheet.setText("A1", "x");
        QString message;
        try {
            xl::writeWorkbook(QStringLiteral("/proc/Прайс.xlsx"), sheet);
        } catch (const xl::WriteError& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.startsWith("Не удалось записать файл Excel"), qPrintable(message));
        QVERIFY(message.contains("/proc/Прайс.xlsx"));
        QVERIFY(!QFileInfo::exists("/proc/Прайс.xlsx"));

        // The target is a folder: the finished file cannot be put in place.
        QVERIFY(QDir(dir.path()).mkdir("Папка.xlsx"));
        sheet = xl::Sheet();
        sheet.setText("A1", "x");
        QVERIFY_THROWS_EXCEPTION(xl::WriteError,
                                 xl::writeWorkbook(dir.filePath("Папка.xlsx"), sheet));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // ExportToExcel writes into the Excel folder beside the program and hands the file to the
    // desktop's viewer; when none takes it, the path is shown.
    void exportOpensOrShowsPath_data() {
        QTest::addColumn<bool>("viewer");
        QTest::newRow("viewer") << true;
        QTest::newRow("no viewer") << false;
    }
    void exportOpensOrShowsPath() {
        QFETCH(bool, viewer);
        Shop s;
        s.settings(false, false);
        s.shop.checkout({{Paint, 1}});
        ScriptedDialogs dlg;
        dlg.expectOpenDocument(viewer);
        if (!viewer)
            dlg.expectMessage(QMessageBox::Ok, "Файл - ");
        const QString path = ExportToExcel(s.sql(), delivery(s.sql().Q_Edit_Order));
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(QFileInfo(path).absolutePath(),
                 QFileInfo(s.shop.fixture().shop().appDir() + "Excel").absoluteFilePath());
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(dlg.prompts().first().path, path);
        if (!viewer) {
            QVERIFY(dlg.messageTexts().first().endsWith(path));
            QCOMPARE(dlg.prompts().last().caption, QStringLiteral("Информация"));
        }
    }

    // The editors' "Excel": asks for the client's variant, takes the delivery details (from
    // the sale, or from the checkout for the order editor) and writes the buffer's lines.
    void editorButtons_data() {
        QTest::addColumn<bool>("orderEditor");
        QTest::addColumn<bool>("forClient");
        QTest::newRow("order editor, client") << true << true;
        QTest::newRow("sale editor, shop") << false << false;
    }
    void editorButtons() {
        QFETCH(bool, orderEditor);
        QFETCH(bool, forClient);
        Shop s;
        s.settings(false, false);
        const int sale = s.shop.checkout({{Paint, 2}});
        s.shop.db().exec("UPDATE _order_edit SET _COUNT_CLIENT = 7 WHERE _ID_SALE = :s",
                         {{"s", sale}});
        s.shop.db().exec("UPDATE _sales SET _LIFT = 0, _FLOOR = 3, _PORCH = 4 WHERE _ID = :s",
                         {{"s", sale}});
        TFormEditOrder order(s.sql());
        TFormEditSale saleEditor(s.sql());
        order.setExcelDelivery([](TExcel& e) {
            e.Address = QStringLiteral("Пр. Мира, 9");
            e.Buyer = QStringLiteral("Петров");
            e.Lift = true;
        });
        WindowDialogs dlg;
        dlg.expectMessage(forClient ? QMessageBox::Yes : QMessageBox::No, "Выгрузка для клиента?");
        dlg.expectOpenDocument(true);
        bool enabled = false;
        const auto press = [&enabled](QWidget* window) {
            auto* button = window->findChild<QPushButton*>("cxButton3");
            enabled = button && button->isEnabled();
            if (enabled)
                button->click();
        };
        if (orderEditor) {
            order.ShowForSale(sale);
            press(&order);
            order.hide();
        } else {
            // The sale editor runs modally: its button is pressed while it "shows".
            dlg.onExec = press;
            saleEditor.EditSale(sale);
        }
        QVERIFY(enabled);
        QV_VERIFY_DIALOGS(dlg);
        const QString path = dlg.prompts().last().path;
        XlsxReader r;
        QVERIFY(r.open(path));
        QCOMPARE(r.number("D8"), forClient ? 7.0 : 2.0);
        if (orderEditor) {
            QVERIFY(r.text("A3").startsWith("Накладная № " + QString::number(sale) + " от "));
            QCOMPARE(r.text("A5"), QStringLiteral("Покупатель: Петров. Адрес Пр. Мира, 9, Лифт "
                                                  "ЕСТЬ"));
        } else {
            QVERIFY(r.text("A3").startsWith("Накладная №  " + QString::number(sale) + " от "));
            QCOMPARE(r.text("A5"), QStringLiteral("Покупатель: Иванов. Адрес ул. Ленина, 1, "
                                                  "Лифта НЕТ (3 этаж), Подъезд № 4"));
        }
    }
};

QTEST_MAIN(TestExcel)
#include "tst_excel.moc"
