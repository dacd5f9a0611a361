// The arrivals journal and the material picker on a temporary shop with the real data module,
// driven through their widgets with the dialogs scripted.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/TFormMain.h"
#include "base/Clock.h"
#include "base/Money.h"
#include "catalog/TFormArrivals.h"
#include "catalog/TFormCalculator.h"
#include "catalog/TFormSelectMaterialArrival.h"
#include "data/Arrivals.h"
#include "data/MaterialSearch.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"
#include "support/Widgets.h"
#include "widgets/BoundGrid.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

enum Material { Paint = 101, Putty = 102, Removed = 103 };

// The catalog of a delivery and its journal: two days around midnight, ends of days included.
const test_shop::ShopRows kRows = TestShops::withArrivals();

struct Shop {
    ShopFixture fixture{kRows};
    Shop() { QVERIFY(fixture.connect()); }
    TSQL& sql() { return fixture.sql(); }
    DbConnection& db() { return *sql().SQL_Connection; }
    QVariant scalar(const QString& statement) { return db().scalar(statement); }
    double stock(int material) {
        return scalar(QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = %1").arg(material))
            .toDouble();
    }
    int pendingRows() {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS_TEMP")).toInt();
    }
};

// Ids of the journal's rows, in the grid's order (all of them read).
QList<int> journalIds(Dataset* ds) {
    ds->fetchAll();
    QList<int> ids;
    for (int r = 0; r < ds->rowCount(); ++r)
        ids << ds->value(r, QStringLiteral("_ID")).toInt();
    return ids;
}

// The picker's row of a material, -1 when it is not offered.
int materialRow(TFormSelectMaterialArrival& picker, int id) {
    Dataset* ds = picker.picker().materials();
    ds->fetchAll();
    for (int r = 0; r < ds->rowCount(); ++r)
        if (ds->value(r, QStringLiteral("_ID")).toInt() == id)
            return r;
    return -1;
}

// A double click on the material's row in the picker's grid.
void activate(TFormSelectMaterialArrival& picker, int id) {
    BoundGrid* grid = named<BoundGrid>(&picker, "cxGrid1");
    const int row = materialRow(picker, id);
    QVERIFY(row >= 0);
    const QModelIndex idx = grid->model()->index(row, grid->model()->columnOf("_NAME"));
    grid->view()->scrollTo(idx);
    // What the view reports for a double click on the row (synthetic mouse timing is not
    // reliable once other modal windows came and went in the process).
    emit grid->view()->doubleClicked(idx);
}

// The same inside the picker's modal loop, where the grid's handler is called directly.
void pick(TFormSelectMaterialArrival& picker, int id) {
    const int row = materialRow(picker, id);
    QVERIFY(row >= 0);
    picker.addMaterial(row);
}

// Records the modal windows shown instead of running them.
class WindowRecorder : public ScriptedDialogs {
public:
    QList<QDialog*> shown;
    int execWindow(QDialog* window) override {
        shown << window;
        return QDialog::Rejected;
    }
};

QDate day(int d) {
    return QDate(2026, 3, d);
}

// 3,000 journal rows over 1,200 materials from 2026-04-01 on: few suppliers and kinds among
// many rows, one supplier and one kind rare.
void fillLongJournal(Shop& shop) {
    DbConnection& c = shop.db();
    c.exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1199)"
        " INSERT INTO _MATERIALS (_ID, _ID_PARENT, _ART, _NAME, _COUNT, _ACTIVE)"
        " SELECT 1000 + i, 1, 1000 + i, 'Гвоздь ' || i, 0, 1 FROM n"));
    c.exec(QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)"
               " INSERT INTO _ARRIVAL_MATERIALS (_ID, _ID_MATERIAL, _CREATE, _SUPPLIER, _EVENT,"
               " _PRICE_OPT, _PRICE_ROZN, _COUNT)"
               " SELECT 100 + i, CASE WHEN i % 40 = 0 THEN %1 ELSE 1000 + (i * 7) % 1200 END,"
               " '2026-04-' || CASE WHEN i < 1800 THEN '0' ELSE '' END || (1 + i / 200) ||"
               " ' 10:00:00.000',"
               " CASE WHEN i % 500 = 7 THEN 'Редкий поставщик' WHEN i % 3 = 0 THEN 'ИП Кровля'"
               " WHEN i % 250 = 1 THEN NULL ELSE 'ООО «Мастер»' END,"
               " CASE WHEN i % 700 = 5 THEN 'Возврат' ELSE 'Приход' END, 1, 2, 3 FROM n")
               .arg(int(Putty)));
    shop.sql().materialSearch()->heal();
}

// The journal's rows for a text by the plain statement that checks every row, newest first.
QList<int> plainIds(DbConnection& c, const QString& text, const QDate& from, const QDate& to) {
    static const QString plain = QStringLiteral(
        "SELECT a._ID FROM _ARRIVAL_MATERIALS a LEFT JOIN _MATERIALS m ON m._ID = "
        "a._ID_MATERIAL WHERE (qv_contains(m._NAME, :s) = 1 OR qv_contains(a._SUPPLIER, :s) = "
        "1 OR qv_contains(a._EVENT, :s) = 1) AND a._CREATE >= :from AND a._CREATE < :to ORDER "
        "BY a._ID DESC");
    QList<int> ids;
    QSqlQuery q = c.exec(plain, {{QStringLiteral("s"), text},
                                 {QStringLiteral("from"), Clock::dayStart(from)},
                                 {QStringLiteral("to"), Clock::dayEnd(to)}});
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

} // namespace

class TestArrivals : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // The ribbon's "Приходы" shows the journal modally, "Калькулятор" the calculator; both
    // buttons are usable once the windows are joined to the main window.
    void ribbonButtons() {
        ShopFixture fixture(kRows, &AppHost::instance());
        QVERIFY(fixture.connect());
        TFormMain main(fixture.sql());
        TFormArrivals arrivals(fixture.sql());
        TFormSelectMaterialArrival picker(fixture.sql());
        TFormCalculator calculator;
        MainRibbon* r = main.Ribbon1;
        QVERIFY(!r->btnArrivals->isEnabled());
        QVERIFY(!r->btnCalculator->isEnabled());
        Composition::connectCatalogTools(main, arrivals, picker, calculator);
        QVERIFY(r->btnArrivals->isEnabled());
        QVERIFY(r->btnCalculator->isEnabled());
        WindowRecorder windows;
        r->btnArrivals->click();
        QCOMPARE(windows.shown, QList<QDialog*>{&arrivals});
        r->btnCalculator->click();
        QVERIFY(calculator.isVisible());
        QVERIFY(!calculator.isModal());
        // "Новый" shows the picker; a picker closed without OK books nothing.
        named<QPushButton>(&arrivals, "cxButton1")->click();
        QCOMPARE(windows.shown, (QList<QDialog*>{&arrivals, &picker}));
        QCOMPARE(
            fixture.sql().SQL_Connection->scalar("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS").toInt(),
            5);
        QV_VERIFY_DIALOGS(windows);
        calculator.hide();
    }

    void journalDateRange_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("one day, both ends") << 10 << 10 << QString() << QList<int>{3, 2};
        QTest::newRow("the day before ends at midnight") << 9 << 9 << QString() << QList<int>{1};
        QTest::newRow("two days") << 10 << 11 << QString() << QList<int>{4, 3, 2};
        QTest::newRow("no rows") << 13 << 20 << QString() << QList<int>{};
        QTest::newRow("ends before it begins") << 11 << 10 << QString() << QList<int>{};
        QTest::newRow("with the search")
            << 10 << 12 << QStringLiteral("Альфа") << QList<int>{5, 4, 2};
    }
    void journalDateRange() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, search);
        QFETCH(QList<int>, ids);
        Shop shop;
        TFormArrivals w(shop.sql());
        QAbstractItemModelTester tester(named<BoundGrid>(&w, "cxGrid1")->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        w.show();
        QCOMPARE(journalIds(w.journal().dataset()), (QList<int>{5, 4, 3, 2, 1}));
        QCOMPARE(named<QStatusBar>(&w, "dxStatusBar1")->currentMessage(),
                 QStringLiteral("Всего записей - 5"));
        named<QLineEdit>(&w, "cxTextEdit1")->setText(search);
        named<QDateEdit>(&w, "cxDateEdit1")->setDate(day(from));
        named<QDateEdit>(&w, "cxDateEdit2")->setDate(day(to));
        ScriptedDialogs dlg;
        named<QPushButton>(&w, "cxButton3")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(journalIds(w.journal().dataset()), ids);
        QCOMPARE(named<QStatusBar>(&w, "dxStatusBar1")->currentMessage(),
                 QStringLiteral("Всего записей - %1").arg(ids.size()));

        // "Очистить" empties both boxes and shows every row the search keeps.
        named<QPushButton>(&w, "cxButton4")->click();
        QVERIFY(TFormArrivals::isEmptyDate(named<QDateEdit>(&w, "cxDateEdit1")));
        QVERIFY(TFormArrivals::isEmptyDate(named<QDateEdit>(&w, "cxDateEdit2")));
        QVERIFY(!w.journal().hasDateRange());
        QCOMPARE(journalIds(w.journal().dataset()).size(),
                 search.isEmpty() ? 5 : int(QList<int>{5, 4, 2}.size()));
        w.close();
    }

    // An arrival booked in the last second of a day, at any fraction of it, is in that day.
    void lastMomentOfTheDay_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("half a second") << "2026-03-12 23:59:59.500";
        QTest::newRow("whole second") << "2026-03-12 23:59:59";
        QTest::newRow("finer than a millisecond") << "2026-03-12 23:59:59.9995";
    }
    void lastMomentOfTheDay() {
        QFETCH(QString, when);
        test_shop::ShopRows rows = TestShops::withArrivals();
        rows.arrival(test_shop::Arrival(6, Paint, when).supplier(QStringLiteral("Альфа")).count(1));
        ShopFixture fixture(rows);
        QVERIFY(fixture.connect());
        ArrivalJournal journal(fixture.sql());
        journal.setDateRange(day(12), day(12));
        QCOMPARE(journalIds(journal.dataset()), (QList<int>{6, 5}));
        journal.setDateRange(day(13), day(13));
        QCOMPARE(journalIds(journal.dataset()), QList<int>{});
    }

    void emptyDateRefused() {
        Shop shop;
        TFormArrivals w(shop.sql());
        w.show();
        ScriptedDialogs dlg;
        named<QDateEdit>(&w, "cxDateEdit1")->setDate(day(10));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Дата не может быть пустой!!!"));
        named<QPushButton>(&w, "cxButton3")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Warning);
        QVERIFY(!w.journal().hasDateRange());
        QCOMPARE(journalIds(w.journal().dataset()).size(), 5);
    }

    void search_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("material, other case") << QStringLiteral("шпак") << QList<int>{5, 3};
        QTest::newRow("supplier") << QStringLiteral("бета") << QList<int>{3};
        QTest::newRow("kind") << QStringLiteral("Новый") << QList<int>{4};
        QTest::newRow("nothing") << QStringLiteral("цемент") << QList<int>{};
        QTest::newRow("empty") << QString() << QList<int>{5, 4, 3, 2, 1};
    }
    void search() {
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        Shop shop;
        TFormArrivals w(shop.sql());
        w.show();
        named<QLineEdit>(&w, "cxTextEdit1")->setText(QStringLiteral("x"));
        named<QLineEdit>(&w, "cxTextEdit1")->setText(text);
        QCOMPARE(journalIds(w.journal().dataset()), ids);
    }

    // A long journal (3,000 rows over 1,200 materials) searched by texts that match many rows,
    // few rows, one character or nothing: the rows, their order and the status bar's count are
    // those of the plain statement that checks every row, with and without a date range.
    void searchLongJournal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("range");
        const char* const texts[] = {"ооо",  "Гвоздь", "гвоздь 7", "редк",        "возвр", "шпак",
                                     "zzzq", "г",      "%",        "Гвоздь 1111", "ь 11",  "ИП"};
        for (const char* t : texts) {
            QTest::newRow(t) << QString::fromUtf8(t) << false;
            QTest::newRow(QByteArray(t).append(", range").constData())
                << QString::fromUtf8(t) << true;
        }
    }
    void searchLongJournal() {
        QFETCH(QString, text);
        QFETCH(bool, range);
        Shop shop;
        DbConnection& c = shop.db();
        fillLongJournal(shop);
        const QDate from = range ? QDate(2026, 4, 3) : QDate(2000, 1, 1);
        const QDate to = range ? QDate(2026, 4, 9) : QDate(2100, 1, 1);
        const QList<int> expected = plainIds(c, text, from, to);

        TFormArrivals w(shop.sql());
        w.show();
        if (range) {
            named<QDateEdit>(&w, "cxDateEdit1")->setDate(from);
            named<QDateEdit>(&w, "cxDateEdit2")->setDate(to);
            named<QPushButton>(&w, "cxButton3")->click();
        }
        named<QLineEdit>(&w, "cxTextEdit1")->setText(text.left(1));
        named<QLineEdit>(&w, "cxTextEdit1")->setText(text);
        // Counted before the rows are read to the end, then after.
        QCOMPARE(w.journal().rowCount(), int(expected.size()));
        QTRY_COMPARE(named<QStatusBar>(&w, "dxStatusBar1")->currentMessage(),
                     QStringLiteral("Всего записей - %1").arg(expected.size()));
        QCOMPARE(journalIds(w.journal().dataset()), expected);
        QCOMPARE(w.journal().rowCount(), int(expected.size()));
    }

    // A shop that carries the planner's statistics (a few suppliers of many rows each, one kind
    // for nearly every row): a text that matches few rows is still looked up in the indexes of
    // the suppliers, the kinds and the materials, not by reading every row of the journal.
    void searchFewRowsThroughIndexesWithStatistics_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QStringLiteral("zzzq");
        QTest::newRow("rare supplier") << QStringLiteral("редк");
        QTest::newRow("rare kind") << QStringLiteral("возвр");
        QTest::newRow("one material") << QStringLiteral("Гвоздь 1111");
    }
    void searchFewRowsThroughIndexesWithStatistics() {
        if (testOnServer())
            QSKIP("the file's own query plan and statistics; the server plans with its own");
        QFETCH(QString, text);
        Shop shop;
        DbConnection& c = shop.db();
        fillLongJournal(shop);
        c.exec(QStringLiteral("ANALYZE"));
        TFormArrivals w(shop.sql());
        w.show();
        named<QLineEdit>(&w, "cxTextEdit1")->setText(text);
        Dataset* ds = w.journal().dataset();
        QStringList scans;
        QSqlQuery q =
            c.exec("EXPLAIN QUERY PLAN " + ds->effectiveSql(), {{QStringLiteral("str"), text}});
        while (q.next()) {
            const QString step = q.value(3).toString();
            if (step.startsWith(QLatin1String("SCAN ")) &&
                (step.contains(QLatin1String("_ARRIVAL_MATERIALS")) ||
                 step.startsWith(QLatin1String("SCAN a"))))
                scans << step;
        }
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join(QLatin1String("; "))));
        const QList<int> expected = plainIds(c, text, QDate(2000, 1, 1), QDate(2100, 1, 1));
        QCOMPARE(journalIds(ds), expected);
        QCOMPARE(w.journal().rowCount(), int(expected.size()));
    }

    // The rows of the journal first shown are as high as their texts need once the window is
    // laid out: as high as the same rows read again.
    void firstScreenRowsFitTheirTexts() {
        Shop shop;
        fillLongJournal(shop);
        TFormArrivals w(shop.sql());
        w.resize(1200, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::processEvents();
        QTableView* view = named<BoundGrid>(&w, "cxGrid1")->view();
        QList<int> shown;
        for (int r = 0; r < 12; ++r)
            shown << view->rowHeight(r);
        named<QLineEdit>(&w, "cxTextEdit1")->setText(QStringLiteral("x"));
        named<QLineEdit>(&w, "cxTextEdit1")->clear();
        QApplication::processEvents();
        QList<int> again;
        for (int r = 0; r < 12; ++r)
            again << view->rowHeight(r);
        QCOMPARE(shown, again);
    }

    // A journal row goes for good; the stock it once brought stays.
    void deleteLeavesStock() {
        Shop shop;
        TFormArrivals w(shop.sql());
        w.show();
        ScriptedDialogs dlg;
        QVERIFY(w.journal().dataset()->locate(QStringLiteral("_ID"), 3));
        dlg.expectMessage(QMessageBox::No,
                          QStringLiteral("Вы действительно хотите удалить накладную?"));
        named<QPushButton>(&w, "cxButton2")->click();
        QCOMPARE(shop.scalar("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS").toInt(), 5);
        dlg.expectMessage(QMessageBox::Yes);
        named<QPushButton>(&w, "cxButton2")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.scalar("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS WHERE _ID = 3").toInt(), 0);
        QCOMPARE(journalIds(w.journal().dataset()), (QList<int>{5, 4, 2, 1}));
        QCOMPARE(named<QStatusBar>(&w, "dxStatusBar1")->currentMessage(),
                 QStringLiteral("Всего записей - 4"));
        QCOMPARE(shop.stock(Putty), 10.0);
    }

    // A delivery from "Новый" to the booked rows: the same material picked twice adds up in one
    // pending row, and booking it raises the stock once by the sum. The rows are dated the day
    // chosen at the time of booking, as a new product's opening stock is.
    void deliveryBooked() {
        Shop shop;
        Clock::setSource([] { return QDateTime(QDate(2026, 3, 20), QTime(14, 37, 5)); });
        const auto clockBack = qScopeGuard([] { Clock::setSource({}); });
        TFormArrivals w(shop.sql());
        TFormSelectMaterialArrival picker(shop.sql());
        QAbstractItemModelTester pendingTester(
            named<BoundGrid>(&picker, "cxGrid2")->model(),
            QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester materialsTester(
            named<BoundGrid>(&picker, "cxGrid1")->model(),
            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // As the composition root joins them.
        w.setPickDelivery([&picker](QDate* date, QString* supplier) {
            if (Dialogs::instance().execWindow(&picker) != QDialog::Accepted)
                return false;
            *date = picker.date();
            *supplier = picker.supplier();
            return true;
        });
        w.show();
        ScriptedDialogs dlg;
        bool ran = false;
        QTimer::singleShot(0, &picker, [&] {
            ran = true;
            // Whatever fails in here, the modal picker goes, so that the test ends.
            const auto leave = qScopeGuard([&picker] {
                if (picker.isVisible())
                    picker.reject();
            });
            QVERIFY(QTest::qWaitForWindowExposed(&picker));
            QCOMPARE(named<QComboBox>(&picker, "cxComboBox1")->count(),
                     3); // Альфа, Бета, Гамма: once each
            QCOMPARE(named<QComboBox>(&picker, "cxComboBox1")->currentText(), QString());
            QVERIFY(!named<QPushButton>(&picker, "cxButton3")->isEnabled());
            dlg.expectInput(QStringLiteral("5"), true, QStringLiteral("Укажите кол-во:"));
            pick(picker, Paint);
            QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Краска белая"));
            QCOMPARE(
                dlg.lastPrompt().text.split(QLatin1Char('\n')),
                (QStringList{QStringLiteral("Краска белая"), QStringLiteral("Единица: л."),
                             QStringLiteral("Цена: ") + Money::text(120),
                             QStringLiteral("Остаток: 20"), QStringLiteral("Укажите кол-во:")}));
            dlg.expectInput(QStringLiteral("3"), true);
            pick(picker, Paint);
            dlg.expectInput(QStringLiteral("1,5"), true);
            pick(picker, Putty);
            QCOMPARE(shop.pendingRows(), 2);
            QCOMPARE(shop.scalar("SELECT _COUNT FROM _ARRIVAL_MATERIALS_TEMP WHERE _ID_MATERIAL "
                                 "= 101")
                         .toDouble(),
                     8.0);
            // 8 × 110 + 1,5 × 310 at the materials' wholesale price V.
            QCOMPARE(named<QLabel>(&picker, "cxLabel3")->text(),
                     QStringLiteral("Общая сумма: ") + QLocale().toCurrencyString(1345.0));
            QVERIFY(named<QPushButton>(&picker, "cxButton3")->isEnabled());
            named<QComboBox>(&picker, "cxComboBox1")->setEditText(QStringLiteral("Дельта"));
            named<QDateEdit>(&picker, "cxDateEdit1")->setDate(day(15));
            dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Данные успешно добавлены!"));
            named<QPushButton>(&picker, "cxButton3")->click();
        });
        named<QPushButton>(&w, "cxButton1")->click();
        QVERIFY(ran);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Информация"));
        QCOMPARE(shop.stock(Paint), 28.0);
        QCOMPARE(shop.stock(Putty), 11.5);
        QCOMPARE(shop.pendingRows(), 0);
        QCOMPARE(shop.scalar("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS WHERE _SUPPLIER = 'Дельта'"
                             " AND _CREATE >= '2026-03-15' AND _CREATE < '2026-03-16'")
                     .toInt(),
                 2);
        QCOMPARE(joinedRows(shop.db(), "SELECT substr(_CREATE, 1, 19) FROM _ARRIVAL_MATERIALS"
                                       " WHERE _SUPPLIER = 'Дельта' ORDER BY _ID"),
                 QStringLiteral("2026-03-15 14:37:05,2026-03-15 14:37:05"));
        QCOMPARE(journalIds(w.journal().dataset()).size(), 7);
        QCOMPARE(named<QStatusBar>(&w, "dxStatusBar1")->currentMessage(),
                 QStringLiteral("Всего записей - 7"));
    }

    void supplierRequired_data() {
        QTest::addColumn<QString>("supplier");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
    }
    void supplierRequired() {
        QFETCH(QString, supplier);
        Shop shop;
        TFormSelectMaterialArrival picker(shop.sql());
        picker.show();
        ScriptedDialogs dlg;
        dlg.expectInput(QStringLiteral("2"), true);
        activate(picker, Paint);
        named<QComboBox>(&picker, "cxComboBox1")->setEditText(supplier);
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Не выбран поставщик!"));
        named<QPushButton>(&picker, "cxButton3")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(dlg.lastPrompt().caption, QStringLiteral("Информация"));
        QCOMPARE(dlg.lastPrompt().icon, Dialogs::Icon::Warning);
        QVERIFY(picker.isVisible());
        QCOMPARE(picker.result(), int(QDialog::Rejected));
        QCOMPARE(shop.stock(Paint), 20.0);
        QCOMPARE(shop.pendingRows(), 1);
    }

    // What the picker adds: nothing for a cancel, a zero or a text that is no number; a negative
    // quantity as typed. Removed materials are never offered.
    void quantities_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("pending"); // -1: no row
        QTest::newRow("cancelled") << QString() << false << -1.0;
        QTest::newRow("zero") << QStringLiteral("0") << true << -1.0;
        QTest::newRow("not a number") << QStringLiteral("abc") << true << -1.0;
        QTest::newRow("negative") << QStringLiteral("-2") << true << -2.0;
        QTest::newRow("with a point") << QStringLiteral("2.5") << true << 2.5;
    }
    void quantities() {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(double, pending);
        Shop shop;
        TFormSelectMaterialArrival picker(shop.sql());
        picker.show();
        QCOMPARE(materialRow(picker, Removed), -1);
        QVERIFY(materialRow(picker, Paint) >= 0 && materialRow(picker, Putty) >= 0);
        ScriptedDialogs dlg;
        dlg.expectInput(answer, ok);
        activate(picker, Putty);
        QV_VERIFY_DIALOGS(dlg);
        const QVariant count =
            shop.scalar("SELECT _COUNT FROM _ARRIVAL_MATERIALS_TEMP WHERE _ID_MATERIAL = 102");
        QCOMPARE(count.isValid() ? count.toDouble() : -1.0, pending);
    }

    // The pending list stays in the database when the picker is closed without saving; the
    // search narrows the materials; a count edited in the list moves the amounts.
    void pendingKept() {
        Shop shop;
        {
            TFormSelectMaterialArrival picker(shop.sql());
            picker.show();
            ScriptedDialogs dlg;
            dlg.expectInput(QStringLiteral("4"), true);
            activate(picker, Putty);
            QV_VERIFY_DIALOGS(dlg);
            named<QLineEdit>(&picker, "cxTextEdit1")->setText(QStringLiteral("краск"));
            QCOMPARE(picker.picker().materials()->rowCount(), 1);
            picker.close();
            QVERIFY(!picker.picker().pending()->isActive());
        }
        TFormSelectMaterialArrival again(shop.sql());
        again.show();
        Dataset* pending = again.picker().pending();
        QCOMPARE(pending->rowCount(), 1);
        QCOMPARE(pending->value(0, "_COUNT").toDouble(), 4.0);
        QCOMPARE(named<QLabel>(&again, "cxLabel3")->text(),
                 QStringLiteral("Общая сумма: ") + QLocale().toCurrencyString(1240.0));

        BoundGrid* grid = named<BoundGrid>(&again, "cxGrid2");
        const QModelIndex idx = grid->model()->index(0, grid->model()->columnOf("_COUNT"));
        QVERIFY(grid->model()->setData(idx, 2.0, Qt::EditRole));
        emit grid->cellEdited(0, QStringLiteral("_COUNT"));
        QCOMPARE(pending->value(0, "_SUMMA").toDouble(), 620.0);
        QCOMPARE(named<QLabel>(&again, "cxLabel3")->text(),
                 QStringLiteral("Общая сумма: ") + QLocale().toCurrencyString(620.0));
    }

    // Prices edited in the materials editor while a delivery waits in the pending list are not
    // put back by booking it: only a price typed in the pending list itself is set.
    void bookingKeepsPricesEditedMeanwhile_data() {
        QTest::addColumn<QString>("typedOpt"); // typed in the pending row, empty: untouched
        QTest::addColumn<QString>("typedRozn");
        QTest::addColumn<double>("opt"); // the material's afterwards
        QTest::addColumn<double>("rozn");
        QTest::newRow("untouched") << ""
                                   << "" << 115.0 << 130.0;
        QTest::newRow("retail typed") << ""
                                      << "140" << 115.0 << 140.0;
        QTest::newRow("both typed") << "105"
                                    << "119" << 105.0 << 119.0;
        QTest::newRow("typed as taken") << "110"
                                        << "120" << 115.0 << 130.0;
    }
    void bookingKeepsPricesEditedMeanwhile() {
        QFETCH(QString, typedOpt);
        QFETCH(QString, typedRozn);
        QFETCH(double, opt);
        QFETCH(double, rozn);
        Shop shop;
        TFormArrivals w(shop.sql());
        TFormSelectMaterialArrival picker(shop.sql());
        picker.show();
        ScriptedDialogs dlg;
        dlg.expectInput(QStringLiteral("4"), true);
        activate(picker, Paint); // taken at 110 / 120
        QV_VERIFY_DIALOGS(dlg);
        // The materials editor meanwhile.
        Dataset* materials = shop.sql().Q_EditMaterials;
        shop.sql().QueryCloseOpen(materials);
        QVERIFY(materials->locate(QStringLiteral("_ID"), Paint));
        materials->setFieldValue(QStringLiteral("_PRICE_OPT_V"), 115.0);
        materials->setFieldValue(QStringLiteral("_PRICE_ROZN"), 130.0);
        materials->post();
        BoundGrid* grid = named<BoundGrid>(&picker, "cxGrid2");
        const auto type = [&](const char* field, const QString& text) {
            if (!text.isEmpty())
                QVERIFY(sale_shop::editCell(grid, 0, QString::fromLatin1(field), text));
        };
        type("_PRICE_OPT", typedOpt);
        type("_PRICE_ROZN", typedRozn);
        picker.close();
        w.journal().book(day(15), QStringLiteral("Дельта"));
        QCOMPARE(shop.stock(Paint), 24.0);
        QCOMPARE(shop.scalar("SELECT _PRICE_OPT_V FROM _MATERIALS WHERE _ID = 101").toDouble(),
                 opt);
        QCOMPARE(shop.scalar("SELECT _PRICE_ROZN FROM _MATERIALS WHERE _ID = 101").toDouble(),
                 rozn);
        // The arrival record names the prices the material has from this delivery on.
        QCOMPARE(shop.scalar("SELECT _PRICE_OPT FROM _ARRIVAL_MATERIALS WHERE _SUPPLIER = 'Дельта'")
                     .toDouble(),
                 opt);
        QCOMPARE(
            shop.scalar("SELECT _PRICE_ROZN FROM _ARRIVAL_MATERIALS WHERE _SUPPLIER = 'Дельта'")
                .toDouble(),
            rozn);
    }

    void deleteAndClearPending() {
        Shop shop;
        TFormSelectMaterialArrival picker(shop.sql());
        picker.show();
        ScriptedDialogs dlg;
        dlg.expectInput(QStringLiteral("1"), true);
        activate(picker, Paint);
        dlg.expectInput(QStringLiteral("1"), true);
        activate(picker, Putty);
        QVERIFY(picker.picker().pending()->locate(QStringLiteral("_ID_MATERIAL"), Putty));
        dlg.expectMessage(QMessageBox::Yes,
                          QStringLiteral("Вы действительно хотите удалить \"Шпаклевка\" ?"));
        named<QPushButton>(&picker, "cxButton1")->click();
        QCOMPARE(shop.pendingRows(), 1);
        dlg.expectMessage(QMessageBox::No, QStringLiteral("Вы действительно хотите очистить ?"));
        named<QPushButton>(&picker, "cxButton2")->click();
        QCOMPARE(shop.pendingRows(), 1);
        dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Вы действительно хотите очистить ?"));
        dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Успешно!"));
        named<QPushButton>(&picker, "cxButton2")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(shop.pendingRows(), 0);
        QVERIFY(picker.picker().pending()->isEmpty());
        QVERIFY(!named<QPushButton>(&picker, "cxButton3")->isEnabled());
        QVERIFY(!named<QPushButton>(&picker, "cxButton1")->isEnabled());
        QCOMPARE(shop.stock(Paint), 20.0);
    }
};

QTEST_MAIN(TestArrivals)
#include "tst_arrivals.moc"
