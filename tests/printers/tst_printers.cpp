/*
 * Drives the printer settings window and checks what it shows and what it writes to the _settings
 * row. The Settings fixture joins a shop database, the window and a fake list of installed
 * printers; tests prepare the row with store(), act through clicks or choose(), and read the
 * outcome with stored(). A name travels from the row to a box, or from the fake list through the
 * drop-down to a box, and reaches the database when cxButton2 is clicked. The last test wires the
 * window to the ribbon and the report window and opens it from both.
 */
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/TFormMain.h"
#include "print/TFormPrinters.h"
#include "print/TFormReport.h"
#include "sales/TFormEditOrder.h"
#include "sales/TFormEditSale.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/Widgets.h"

#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// The names are not in alphabetical order, so a box that sorted its items would fail the
// comparison in chooseReceiptOnly().
const QStringList kInstalled = {QStringLiteral("Kassa-58"), QStringLiteral("HP LaserJet 1020"),
                                QStringLiteral("PDF")};

// The member order matters: the window is built on the shop's SQL object, so the shop must be
// constructed before it and destroyed after it.
struct Settings {
    ShopFixture shop;
    TFormPrinters window{shop.sql()};
    int listed = 0; // how often the installed printers were asked for

    Settings() {
        shop.connect();
        // Replaces the system's printer list, so the tests do not depend on the machine. The
        // lambda captures this, so the fixture must stay where it was created.
        window.setPrinterNames([this] {
            ++listed;
            return kInstalled;
        });
    }
    // Closes the window while the shop is still alive; the members are destroyed only after this
    // body.
    ~Settings() { window.hide(); }
    // Reads the column straight from the database, past the window and its query, so it shows what
    // was really saved. The field name is pasted into the SQL and must be a plain column name.
    QVariant stored(const QString& field) {
        return shop.sql().SQL_Connection->scalar(QStringLiteral("SELECT ") + field +
                                                 QStringLiteral(" FROM _settings"));
    }
    void store(const QString& assignments) {
        shop.sql().SQL_Connection->exec(QStringLiteral("UPDATE _settings SET ") + assignments);
        // The settings query keeps the rows it read earlier; without reopening it the window would
        // not see the update.
        shop.sql().QueryCloseOpen(shop.sql().Q_settings);
    }
    // Opens a box's drop-down (which refills it) and picks a name.
    void choose(PrinterBox* box, const QString& name) {
        box->showPopup();
        box->hidePopup();
        // The popup must have been opened first, because the names are listed only then. A name
        // that is not in the list gives index -1, which clears the selection.
        box->setCurrentIndex(box->findText(name));
    }
};

} // namespace

// Throughout these tests cxComboBox1 holds the receipt printer (_Print_Check) and cxComboBox2 the
// invoice printer (_Print_Sale); cxButton2 saves and cxButton1 resets.
class TestPrinters : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    // Nothing stored: both boxes empty, and saving without a choice stores null in both.
    void nothingStoredSavesNull() {
        Settings s;
        ScriptedDialogs dlg;
        // Both columns get a name first and are nulled next, so the window starts from a null that
        // has replaced a value.
        s.store(QStringLiteral("_Print_Check = 'x', _Print_Sale = 'y'"));
        s.store(QStringLiteral("_Print_Check = NULL, _Print_Sale = NULL"));
        s.window.show();
        QCOMPARE(s.window.windowTitle(), QStringLiteral("Настройки"));
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox1")->currentText(), QString());
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox2")->currentText(), QString());
        QTest::mouseClick(named<QPushButton>(&s.window, "cxButton2"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(s.stored(QStringLiteral("_Print_Check")).isNull());
        QVERIFY(s.stored(QStringLiteral("_Print_Sale")).isNull());
        // Saving must also close the dialog as accepted.
        QCOMPARE(s.window.result(), int(QDialog::Accepted));
    }

    // The drop-down lists the installed printers in the system's order; choosing only the
    // receipt printer leaves the invoice printer null; names are stored whole, however long.
    void chooseReceiptOnly_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("name");
        QTest::newRow("installed") << kInstalled << QStringLiteral("HP LaserJet 1020");
        // A queue name longer than the column's declared 50 characters.
        const QString longName =
            QStringLiteral("Принтер_чеков_на_втором_этаже_у_кассы_номер_два_(резервный)");
        QTest::newRow("long name") << QStringList{QStringLiteral("PDF"), longName} << longName;
    }
    void chooseReceiptOnly() {
        QFETCH(QStringList, installed);
        QFETCH(QString, name);
        Settings s;
        ScriptedDialogs dlg;
        // Overrides the fixture's list for this row, so the listed counter does not move here.
        s.window.setPrinterNames([installed] { return installed; });
        s.window.show();
        s.choose(named<PrinterBox>(&s.window, "cxComboBox1"), name);
        QStringList items;
        for (int i = 0; i < named<PrinterBox>(&s.window, "cxComboBox1")->count(); ++i)
            items << named<PrinterBox>(&s.window, "cxComboBox1")->itemText(i);
        // The lists must match exactly: an additional blank entry or a changed order fails.
        QCOMPARE(items, installed);
        QTest::mouseClick(named<QPushButton>(&s.window, "cxButton2"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(s.stored(QStringLiteral("_Print_Check")).toString(), name);
        QVERIFY(s.stored(QStringLiteral("_Print_Sale")).isNull());
    }

    // A stored name is shown at once, before the printers are listed; a stored printer that is
    // no longer installed stays shown when the list is refilled.
    void storedNameShownAtOnce() {
        Settings s;
        ScriptedDialogs dlg;
        s.store(QStringLiteral("_Print_Check = 'Старый принтер', _Print_Sale = 'PDF'"));
        s.window.show();
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox1")->currentText(),
                 QStringLiteral("Старый принтер"));
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox2")->currentText(), QStringLiteral("PDF"));
        // Asking the system for its printers can be slow, so merely showing the window must not do
        // it; only the drop-down may.
        QCOMPARE(s.listed, 0);
        named<PrinterBox>(&s.window, "cxComboBox1")->showPopup();
        named<PrinterBox>(&s.window, "cxComboBox1")->hidePopup();
        QCOMPARE(s.listed, 1);
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox1")->currentText(),
                 QStringLiteral("Старый принтер"));
        // Three installed names plus the stored one that is no longer installed make four.
        // Dropping it on refill would silently change the user's setting at the next save.
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox1")->count(), kInstalled.size() + 1);
        QV_VERIFY_DIALOGS(dlg);
    }

    // "Сбросить" empties the lists and the names shown, so that "Сохранить" stores null.
    void resetThenSave() {
        Settings s;
        ScriptedDialogs dlg;
        s.store(QStringLiteral("_Print_Check = 'Kassa-58', _Print_Sale = 'PDF'"));
        s.window.show();
        QTest::mouseClick(named<QPushButton>(&s.window, "cxButton1"), Qt::LeftButton);
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox1")->count(), 0);
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox1")->currentText(), QString());
        QCOMPARE(named<PrinterBox>(&s.window, "cxComboBox2")->currentText(), QString());
        QTest::mouseClick(named<QPushButton>(&s.window, "cxButton2"), Qt::LeftButton);
        QV_VERIFY_DIALOGS(dlg);
        QVERIFY(s.stored(QStringLiteral("_Print_Check")).isNull());
        QVERIFY(s.stored(QStringLiteral("_Print_Sale")).isNull());
    }

    // The ribbon's "Настройка принтеров" and the report window's "Выбрать по умолчанию" open
    // the dialog modally; the ribbon button is enabled once wired.
    void openedFromRibbonAndReport() {
        Settings s;
        ScriptedDialogs dlg;
        TFormMain main(s.shop.sql());
        TFormReport report(s.shop.sql());
        TFormEditOrder orderEditor(s.shop.sql());
        TFormEditSale saleEditor(s.shop.sql());
        // The wiring must be done before the clicks; it connects the openers to the window and
        // enables the buttons checked below.
        Composition::connectPrinting(main, report, s.window, orderEditor, saleEditor);
        QToolButton* ribbon = main.Ribbon1->dxBarButton5;
        QVERIFY(ribbon->isEnabled());
        int opened = 0;
        bool modal = false;
        // Must be called before each click: a modal window runs its own event loop and the click
        // does not return until it closes. The zero timer fires inside that loop, notes the state
        // and rejects the dialog.
        auto closeSoon = [&] {
            QTimer::singleShot(0, &s.window, [&] {
                ++opened;
                // Overwritten at each opening, so the final check of modal speaks of the latest
                // one, while opened counts both.
                modal = s.window.isModal() && s.window.isVisible();
                s.window.reject();
            });
        };
        closeSoon();
        ribbon->click();
        closeSoon();
        named<QPushButton>(&report, "cxButton2")->click();
        QV_VERIFY_DIALOGS(dlg);
        QCOMPARE(opened, 2);
        QVERIFY(modal);
        // The same wiring call also has to bring the print buttons of the order and sale editors
        // to life.
        QVERIFY(named<QPushButton>(&orderEditor, print_kinds::buttonName(PrintKind::Check))
                    ->isEnabled());
        QVERIFY(named<QPushButton>(&saleEditor, print_kinds::buttonName(PrintKind::SaleClient))
                    ->isEnabled());
    }
};

// Real windows are shown here, so the test needs the main function that creates a full
// QApplication.
QTEST_MAIN(TestPrinters)
#include "tst_printers.moc"
