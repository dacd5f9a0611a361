// The price and stock lists and the current order's invoice as the ribbon makes them: the save
// dialog, the section picker, the file read back by an independent reader, the messages; and
// the failures that must write nothing.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/CurrentOrders.h"
#include "app/MainRibbon.h"
#include "app/TFormMain.h"
#include "base/Clock.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "print/ExcelLists.h"
#include "print/TFormSelectMatExport.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormSaveOrder.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Widgets.h"
#include "support/XlsxReader.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <clocale>

namespace {

// Sections 2 and 3 under the root; 4 is a removed section; 5 a removed sub-category of 2 with
// a category 6 below it.
test_shop::ShopRows shopRows() {
    using namespace test_shop;
    ShopRows rows;
    rows.category(Category(2, QStringLiteral("Краски")))
        .category(Category(3, QStringLiteral("Смеси")))
        .category(Category(4, QStringLiteral("Старое")).active(false))
        .category(Category(5, QStringLiteral("Белые"), 2).active(false))
        .category(Category(6, QStringLiteral("Эмали"), 5))
        .material(catalogMaterial(101, 2, 5, "Краска белая", 7, 100, 110, 120.5, 20, true))
        .material(catalogMaterial(102, 5, 12, "Краска серая", 9, 300, 310, 350, 2.5, true))
        .material(catalogMaterial(103, 6, 7, "Эмаль синяя", 7, 50, 55, 60, 0, true))
        .material(catalogMaterial(104, 2, 8, "Снятая", 7, 1, 1, 1, 1, false))
        .material(catalogMaterial(105, 3, 9, "Смесь", 7, 1, 1, 15, 3, true))
        .material(catalogMaterial(106, 4, 10, "Из старого", 7, 1, 1, 15, 3, true))
        .client(Client(7, QStringLiteral("Иванов")));
    return rows;
}
const test_shop::ShopRows kRows = shopRows();

// Runs a modal window's part of a test instead of showing it; the window's own result counts.
class WindowDialogs : public ScriptedDialogs {
public:
    std::function<void(QDialog*)> onExec;
    int execs = 0;
    int execWindow(QDialog* window) override {
        ++execs;
        window->setResult(QDialog::Rejected);
        if (onExec)
            onExec(window);
        return window->result();
    }
};

// The main window with the Excel outputs joined as start-up joins them.
struct Program {
    ShopFixture fixture{kRows, &AppHost::instance()};
    WindowDialogs dlg;
    TFormSaveOrder* checkout = nullptr;
    TFormEditOrder* orderEditor = nullptr;
    TFormSelectMatExport* picker = nullptr;
    TFormMain* FormMain = nullptr;
    Composition::Windows windows;
    QTemporaryDir dir;

    Program() {
        fixture.connect();
        picker = new TFormSelectMatExport(sql());
        checkout = new TFormSaveOrder(sql());
        orderEditor = new TFormEditOrder(sql());
        FormMain = windows.FormMain = new TFormMain(sql());
        AppHost::instance().setWindows(&windows);
        Composition::connectExcel(sql(), *FormMain, *checkout, *orderEditor, *picker);
        FormMain->show();
    }
    ~Program() {
        AppHost::instance().setWindows(nullptr);
        delete FormMain;
        FormMain = nullptr;
        delete orderEditor;
        delete checkout;
        delete picker;
    }
    TSQL& sql() { return fixture.sql(); }
    MainRibbon* ribbon() { return FormMain->Ribbon1; }
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The picker ticks these sections and closes with OK.
    void tick(const QList<int>& ids) {
        dlg.onExec = [this, ids](QDialog* w) {
            QCOMPARE(w, picker);
            for (int id : ids)
                QVERIFY(picker->setChecked(id, true));
            named<QPushButton>(picker, "cxButton1")->click();
        };
    }
};

} // namespace

class TestSelectMatExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    }

    // The picker lists the active sections under the root, in id order, none ticked; only the
    // ticks change.
    void pickerLists() {
        ShopFixture shop(kRows, &AppHost::instance());
        QVERIFY(shop.connect());
        TFormSelectMatExport picker(shop.sql());
        QAbstractItemModelTester tester(named<QTableWidget>(&picker, "cxGrid1")->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(picker.windowTitle(), QStringLiteral("Экспорт"));
        picker.show();
        QTableWidget* list = named<QTableWidget>(&picker, "cxGrid1");
        QCOMPARE(list->columnCount(), 1);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Раздел"));
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("Краски"));
        QCOMPARE(list->item(1, 0)->text(), QStringLiteral("Смеси"));
        QVERIFY(!(list->item(0, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(picker.checkedIds(), QList<int>());
        QVERIFY(picker.setChecked(3, true));
        QVERIFY(picker.setChecked(2, true));
        QVERIFY(!picker.setChecked(4, true));
        QCOMPARE(picker.checkedIds(), (QList<int>{2, 3}));
        picker.hide();
        picker.show(); // every showing starts with nothing ticked
        QCOMPARE(picker.checkedIds(), QList<int>());
    }

    // "Прайс лист" and "Остатки": the proposed name, ".xls" still written as ".xlsx", the
    // columns of each list, the materials of the section at any depth (also below a removed
    // sub-category), and the message with the path.
    void lists_data() {
        QTest::addColumn<bool>("stock");
        QTest::newRow("Прайс лист") << false;
        QTest::newRow("Остатки") << true;
    }
    void lists() {
        QFETCH(bool, stock);
        Program p;
        QToolButton* button = stock ? p.ribbon()->btnStockList : p.ribbon()->btnPriceList;
        QVERIFY(button->isEnabled());
        const QString chosen = p.dir.filePath(stock ? "Остатки.xls" : "Прайс.xls");
        const QString written = chosen + "x";
        p.dlg.expectSaveFile(chosen);
        p.tick({2});
        p.dlg.expectMessage(QMessageBox::Ok, "Экспорт успешно выполнен. Файл - " + written);
        button->click();
        QV_VERIFY_DIALOGS(p.dlg);
        const auto& save = p.dlg.prompts().first();
        QCOMPARE(save.dir, (stock ? QStringLiteral("Остатки на ") : QStringLiteral("Прайс ")) +
                               Clock::now().date().toString("dd_MM_yyyy"));
        QVERIFY(save.filter.contains("*.xls *.xlsx"));
        QCOMPARE(p.dlg.prompts().last().caption, QStringLiteral("Информация"));
        QCOMPARE(p.dlg.prompts().last().icon, Dialogs::Icon::Information);
        QCOMPARE(p.files(), QStringList{QFileInfo(written).fileName()});

        XlsxReader r;
        QVERIFY2(r.open(written), qPrintable(r.error()));
        QStringList header = {"Артикул", "Раздел", "Товар", "Единица", "Цена"};
        if (stock)
            header << "Кол-во";
        for (int c = 0; c < header.size(); ++c)
            QCOMPARE(r.text(QString(QChar(char16_t(u'A' + c))) + "1"), header[c]);
        QVERIFY(!r.cell(QString(QChar(char16_t(u'A' + header.size()))) + "1"));
        QVERIFY(r.cell("A1")->bold);
        QCOMPARE(r.lastRow(), 4);
        const QString unit7 = p.sql()
                                  .SQL_Connection
                                  ->scalar("SELECT _DIMENSION FROM _DIMENSIONS"
                                           " WHERE _ID = 7")
                                  .toString();
        QCOMPARE(r.number("A2"), 5.0);
        QCOMPARE(r.text("B2"), QStringLiteral("Краски"));
        QCOMPARE(r.text("C2"), QStringLiteral("Краска белая"));
        QCOMPARE(r.text("D2"), unit7);
        QCOMPARE(r.number("E2"), 120.5);
        QCOMPARE(r.text("B3"), QStringLiteral("Белые"));
        QCOMPARE(r.text("C3"), QStringLiteral("Краска серая"));
        QCOMPARE(r.text("B4"), QStringLiteral("Эмали"));
        QCOMPARE(r.text("C4"), QStringLiteral("Эмаль синяя"));
        if (stock) {
            QCOMPARE(r.number("F2"), 20.0);
            QCOMPARE(r.number("F3"), 2.5);
            QCOMPARE(r.number("F4"), 0.0);
        }
        QVERIFY(!p.sql().Q_Export_Price_Ostatok->isActive());
    }

    // The progress bar is told from 0 to every row, in steps that only go forward.
    void progressReported() {
        ShopFixture shop(kRows, &AppHost::instance());
        QVERIFY(shop.connect());
        Dataset* q = shop.sql().Q_Export_Price_Ostatok;
        q->setParam("id", "2,3");
        shop.sql().QueryCloseOpen(q);
        QTemporaryDir dir;
        QList<QPair<int, int>> calls;
        ExcelLists::write(*q, ExcelLists::Kind::StockList, dir.filePath("Остатки.xlsx"),
                          [&calls](int done, int total) {
                              calls.append({done, total});
                          });
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls.first(), qMakePair(0, 4));
        QCOMPARE(calls.last(), qMakePair(4, 4));
        for (int i = 1; i < calls.size(); ++i)
            QVERIFY(calls[i].first >= calls[i - 1].first);
    }

    // Nothing is written when the save dialog or the picker is given up, or no section is
    // ticked (that is said).
    void nothingWritten_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("save cancelled") << 0;
        QTest::newRow("picker cancelled") << 1;
        QTest::newRow("no section") << 2;
        QTest::newRow(".xlsx of the .xls chosen exists, kept") << 3;
    }
    void nothingWritten() {
        QFETCH(int, how);
        Program p;
        if (how == 3) {
            QFile old(p.dir.filePath("Прайс.xlsx"));
            QVERIFY(old.open(QIODevice::WriteOnly));
        }
        p.dlg.expectSaveFile(how == 0   ? QString()
                             : how == 3 ? p.dir.filePath("Прайс.xls")
                                        : p.dir.filePath("Прайс.xlsx"));
        if (how == 3)
            p.dlg.expectMessage(QMessageBox::No, "уже существует. Заменить его?");
        if (how == 1)
            p.dlg.onExec = [](QDialog* w) { w->reject(); };
        if (how == 2) {
            p.tick({});
            p.dlg.expectMessage(QMessageBox::Ok, "Не выбран ни один раздел");
        }
        p.ribbon()->btnPriceList->click();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.execs, how == 0 || how == 3 ? 0 : 1);
        QCOMPARE(p.files(), how == 3 ? QStringList{"Прайс.xlsx"} : QStringList());
        if (how == 3)
            QCOMPARE(QFileInfo(p.dir.filePath("Прайс.xlsx")).size(), 0);
    }

    // A list that cannot be written is reported as an error, never as a success, and the file
    // that was there stays as it was.
    void failedListKeepsOldFile() {
        Program p;
        const QString target = p.dir.filePath("Прайс.xlsx");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // Written fine, then replaced: the old file goes only once the new one is complete.
        p.dlg.expectSaveFile(target);
        p.tick({3});
        p.dlg.expectMessage(QMessageBox::Ok, "Экспорт успешно выполнен");
        p.ribbon()->btnPriceList->click();
        QV_VERIFY_DIALOGS(p.dlg);
        XlsxReader r;
        QVERIFY(r.open(target));
        QCOMPARE(r.text("C2"), QStringLiteral("Смесь"));
        QCOMPARE(p.files(), QStringList{"Прайс.xlsx"});

        p.dlg.clear();
        p.dlg.expectSaveFile(QStringLiteral("/proc/Прайс.xlsx"));
        p.tick({3});
        p.dlg.expectMessage(QMessageBox::Ok, "Не удалось записать файл Excel");
        p.ribbon()->btnPriceList->click();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(p.dlg.prompts().last().caption, QStringLiteral("Ошибка"));
        QVERIFY(!QFileInfo::exists("/proc/Прайс.xlsx"));
    }

    // "Сохранить в Excel": the checkout dialog in its confirmation use gives the client and the
    // delivery details; the current order's lines are written under the tab's caption; the
    // dialog is back in its checkout mode afterwards, also when it was given up.
    void currentOrderInvoice_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("OK") << true;
        QTest::newRow("Отмена") << false;
    }
    void currentOrderInvoice() {
        QFETCH(bool, confirmed);
        Program p;
        QVERIFY(p.sql().CurrentTempId != 0);
        p.sql().AddProduct(101, 2);
        p.sql().QueryCloseOpen(p.sql().Q_Order_Materials);
        QVERIFY(p.ribbon()->btnSaveExcel->isEnabled());
        CheckoutMode modeDuring = CheckoutMode::Checkout;
        p.dlg.onExec = [&](QDialog* w) {
            QCOMPARE(w, p.checkout);
            modeDuring = p.checkout->mode();
            if (!confirmed) {
                p.checkout->cxButton2Click();
                return;
            }
            named<QLineEdit>(p.checkout, "edAdr")->setText(QStringLiteral(" ул. Мира, 3 "));
            named<QCheckBox>(p.checkout, "cbLift")->setChecked(true);
            named<QCheckBox>(p.checkout, "CheckBox_Park1")->setChecked(true);
            p.checkout->cxButton1Click();
        };
        if (confirmed)
            p.dlg.expectOpenDocument(true);
        p.ribbon()->btnSaveExcel->click();
        QV_VERIFY_DIALOGS(p.dlg);
        QCOMPARE(modeDuring, CheckoutMode::ConfirmationOnly);
        QCOMPARE(p.checkout->mode(), CheckoutMode::Checkout);
        const QString folder = p.fixture.shop().appDir() + "Excel";
        if (!confirmed) {
            QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
            return;
        }
        XlsxReader r;
        QVERIFY(r.open(p.dlg.prompts().last().path));
        CurrentOrders* orders = p.FormMain->Orders();
        QVERIFY(r.text("A3").startsWith(orders->tabCaption(orders->currentTab()) + " от "));
        QCOMPARE(r.text("A5"), "Покупатель: " + p.checkout->chosenClientName() +
                                   ". Адрес ул. Мира, 3, Лифт ЕСТЬ, Паркинг");
        QCOMPARE(r.text("B8"), QStringLiteral("Краска белая"));
        QCOMPARE(r.number("D8"), 2.0);
        QCOMPARE(r.number("E8"), 120.5);
    }
};

QTEST_MAIN(TestSelectMatExport)
#include "tst_select_mat_export.moc"
