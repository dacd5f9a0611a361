/*
 * Drives the administration window through its buttons and checks what a press leaves behind:
 * journal lines, button states, open datasets, the registration of the database and the files or
 * server databases. main() runs one of two suites, one for a shop on a data file and one for a
 * shop on a PostgreSQL server. Each has its own fixture, which builds a temporary shop, the data
 * module and the window, and publishes the window in the global FormDBUtils. Dialogs are answered
 * from a script, so a test queues its answers before the click that needs them. The clock source,
 * that global and the remembered server passwords outlive a single test, so the fixtures'
 * destructors reset them.
 */
#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/ServerConnectDialog.h"
#include "app/TFormDBUtils.h"
#include "base/Clock.h"
#include "data/AppPaths.h"
#include "data/LocalInstance.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/PgLogin.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {
// Serves as the name of the instance and also of the database registered in it, which is why some
// calls below pass it for both arguments.
const QString kInstance = QStringLiteral("QVDB");

// Makes an empty shop file for a test to choose in the open-file dialog. The connection is local,
// so it is gone before the window attaches the same file.
void makeShopDatabase(const QString& path) {
    DbConnection c;
    c.openFile(path);
    Schema::create(c);
}

// Runs `action` once `w` is on screen (inside its modal loop).
void whenShown(QWidget* w, std::function<void()> action) {
    // The timer is a child of the window, so a window deleted without ever being shown takes the
    // timer with it.
    auto* t = new QTimer(w);
    // Polling is needed because the start-up tests call DataModuleCreate(), which does not return
    // while the window is open. Code after that call would run too late, so the action has to come
    // from the event loop the window runs.
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, w, action] {
        if (!w->isVisible())
            return;
        // Stopped before the action runs: the action may close the window or start an event loop
        // of its own, and a timer still ticking would run it a second time. deleteLater() is used
        // because this code is running inside the timer's own signal.
        t->stop();
        t->deleteLater();
        action();
    });
    t->start();
}

// The administration window and the data module over a temporary shop whose data file lies
// beside the executable and is attached to the instance.
// The administration window of the running Fixture.
TFormDBUtils* FormDBUtils = nullptr;

// The window is built over the shop's TSQL, so the fixture member comes first and is destroyed
// last. A test that passes attach = false gets a shop with no database attached and sets up the
// instance itself, which is how the start-up failures are reached.
struct Fixture {
    ShopFixture fixture;
    Composition::Windows windows;
    TempShop& shop;
    ScriptedDialogs dlg;
    bool mainShown = true;

    explicit Fixture(bool attach = true)
        : fixture({}, &AppHost::instance(),
                  attach ? ShopFixture::Database::Attached : ShopFixture::Database::None),
          shop(fixture.shop()) {
        // The setter is static, so the zero stays in force for windows built later in the run,
        // including the one closingDuringDailyBackup creates itself.
        TFormDBUtils::setInstanceSettleMs(0);
        // One window under two names: windows.FormDBUtils is how the application host finds it,
        // the global is what the tests use. The fixture owns it and deletes it through the global,
        // so a test that deletes the window must put a new one there.
        FormDBUtils = windows.FormDBUtils = new TFormDBUtils(sql());
        // The lambda reads mainShown at the time of the call, so a test can still clear the flag
        // after the fixture is built. The start-up tests do this to play a program whose main
        // window is not up yet.
        FormDBUtils->setMainWindowShown([this] { return mainShown; });
        // The data module's host reaches the window as start-up lets it.
        AppHost::instance().setWindows(&windows);
    }
    // The host lets go of the window first, so nothing can reach it through AppHost while it is
    // being destroyed. The window is deleted here in the body because the members, among them the
    // shop whose TSQL it uses, are destroyed right after. The clock goes back to its default
    // source so that a fixed time does not leak into the next test.
    ~Fixture() {
        AppHost::instance().setWindows(nullptr);
        FormDBUtils->hide();
        delete FormDBUtils;
        FormDBUtils = nullptr;
        Clock::setSource({});
    }
    TSQL& sql() const { return fixture.sql(); }
    // The table name goes into the statement as it stands, so pass a name from the schema. The
    // query runs on the program's own connection and therefore sees the database the window has
    // switched to, which the restore tests rely on.
    int count(const QString& table) const {
        return sql()
            .SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table)
            .toInt();
    }
    QStringList journal() const { return FormDBUtils->journal(); }
    // Creates the data module and shows the window as the ribbon does (journal: connected).
    void open() {
        // The data module has to be connected before the window is shown, because showing it
        // writes the state it finds into the journal. The single line checked here is the starting
        // point of later comparisons, such as 2 + press or mid(2). A failed check returns from
        // open() alone: the failure is recorded and the calling test goes on.
        sql().DataModuleCreate();
        QVERIFY(sql().DatabaseReady);
        FormDBUtils->show();
        QCOMPARE(journal(), QStringList{QStringLiteral("База данных подключена...")});
    }
};
} // namespace

// The suite for a shop on a data file. Tests build a fresh Fixture where they need the window, so
// they do not depend on one another's order. A slot whose name ends in _data supplies the rows,
// and the slot of the same name without the ending runs once per row.
class TestDbUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useShopLocale(); }

    void windowLayout() {
        Fixture f;
        QCOMPARE(FormDBUtils->windowTitle(), QStringLiteral("Работа c БД"));
        // The Latin and the Cyrillic letter look alike on screen. This second check fails if
        // somebody retypes the title with the Cyrillic one in both the window and the comparison
        // above, which would still be equal to each other.
        QVERIFY(FormDBUtils->windowTitle().contains(QLatin1Char('c'))); // Latin c
        QCOMPARE(FormDBUtils->cxButton1->text(), QStringLiteral("Подключить БД"));
        QCOMPARE(FormDBUtils->cxButton2->text(), QStringLiteral("Отключить БД"));
        QCOMPARE(FormDBUtils->cxButton3->text(), QStringLiteral("Удалить кластер"));
        QCOMPARE(FormDBUtils->Button3->text(), QStringLiteral("Создать копию"));
        QCOMPARE(FormDBUtils->Button4->text(), QStringLiteral("Восстановить"));
        QCOMPARE(FormDBUtils->Button2->text(), QStringLiteral("Очистить (Клиенты и Продажи)"));
        // isHidden() works here although the window is not on screen: a child of an unshown window
        // counts as hidden once it has been hidden explicitly. A check of !isVisible() would pass
        // for all of its buttons.
        QVERIFY(FormDBUtils->Button1->isHidden());
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // Start-up: an instance without its database and no file beside the executable. The data
    // module opens the window; choosing a data file elsewhere attaches it and the window closes
    // with OK.
    void attachAtStartupClosesWithOk() {
        // No database is attached, and the instance created below is empty, so the data module
        // fails to connect and has to open the window. mainShown is cleared because this happens
        // before the main window exists.
        Fixture f(false);
        f.mainShown = false;
        QVERIFY(LocalInstance::create(kInstance));
        QDir().mkpath(f.shop.appDir() + QStringLiteral("../elsewhere"));
        // The path is cleaned of its ".." because the journal is later compared with this exact
        // text. The apostrophe in the name is deliberate test data: it would end a quoted SQL
        // literal early if the path were put into one without escaping.
        const QString mdf =
            QDir::cleanPath(f.shop.appDir() + QStringLiteral("../elsewhere/shop's.mdf"));
        makeShopDatabase(mdf);

        // Both the file answer and the delayed click must be in place before DataModuleCreate(),
        // which blocks until the window closes.
        f.dlg.expectOpenFile(mdf);
        whenShown(FormDBUtils, [] { FormDBUtils->cxButton1->click(); });
        f.sql().DataModuleCreate();

        QVERIFY(f.sql().DatabaseReady);
        QVERIFY(f.sql().SQL_Connection->hasDatabase());
        // Canonical paths are compared, so a different spelling of the folder or a symbolic link
        // on the way does not matter, just the file reached.
        QCOMPARE(QFileInfo(LocalInstance::attachedFile(kInstance, QStringLiteral("QVDB")))
                     .canonicalFilePath(),
                 QFileInfo(mdf).canonicalFilePath());
        // The log name is derived from the data file's base name: shop's.mdf gives shop's_log.ldf,
        // with the apostrophe kept.
        QCOMPARE(
            QFileInfo(LocalInstance::attachedLogFile(kInstance, QStringLiteral("QVDB"))).fileName(),
            QStringLiteral("shop's_log.ldf"));
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Путь к базе данных"));
        QCOMPARE(f.dlg.lastPrompt().filter, QStringLiteral("Базы данных|*.mdf"));
        // Nothing in the test accepts the window. It closes itself with Accepted once the database
        // is attached, and this is the result start-up waits for.
        QCOMPARE(FormDBUtils->result(), int(QDialog::Accepted));
        const QStringList expected{
            QStringLiteral("Ошибка при подключении к базе данных!!!..."),
            QStringLiteral("Попытка подключиться к кластеру..."),
            QStringLiteral("Подключен..."),
            QStringLiteral("Выбрать файл базы данных..."),
            QStringLiteral("Файл базы данных ") + mdf + QStringLiteral("..."),
            QStringLiteral("Регистрация БД в кластере..."),
            QStringLiteral("Регистрация БД в кластере прошла успешно..."),
            QStringLiteral("База данных подключена..."),
        };
        // The whole list is compared, so an extra, missing or reordered line fails. The first line
        // is the failed start, the rest follow the one press in order: reach the instance, choose
        // the file, register it, connect.
        QCOMPARE(f.journal(), expected);
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // Closing the window without OK at start-up leaves the data module not ready.
    void startupWindowClosedWithoutOk() {
        Fixture f(false);
        f.mainShown = false;
        LocalInstance::create(kInstance);
        whenShown(FormDBUtils, [] { FormDBUtils->reject(); });
        f.sql().DataModuleCreate();
        QVERIFY(!f.sql().DatabaseReady);
        // The journal stops at the failed start because no button was pressed. The buttons then
        // match that state: connecting is offered and disconnecting is not.
        QCOMPARE(f.journal(),
                 QStringList{QStringLiteral("Ошибка при подключении к базе данных!!!...")});
        QVERIFY(FormDBUtils->cxButton1->isEnabled());
        QVERIFY(!FormDBUtils->cxButton2->isEnabled());
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // After the instance was removed, one press creates it, attaches and reconnects; the
    // second attach in the run uses the file chosen the second time.
    void removeInstanceThenAttachCreatesIt() {
        Fixture f;
        f.open();
        // The disconnect button is pressed first here, so the "disconnected" line comes from it.
        // removeInstanceAsks leaves this press out and finds the same line written by the removal
        // itself.
        FormDBUtils->cxButton2->click();
        QVERIFY(!f.sql().SQL_Connection->connected());
        f.dlg.expectMessage(QMessageBox::Yes, QStringLiteral("Удалить кластер QVDB?"));
        FormDBUtils->cxButton3->click();
        QVERIFY(!LocalInstance::exists(kInstance));

        const QString mdf = f.shop.appDir() + QStringLiteral("second.mdf");
        makeShopDatabase(mdf);
        // The new file is queued after the removal, and the connection's file name is checked
        // below. A window that kept using the path of the first attachment would end up on the
        // shop's own data file and not on second.mdf.
        f.dlg.expectOpenFile(mdf);
        FormDBUtils->cxButton1->click();

        QVERIFY(LocalInstance::exists(kInstance));
        QVERIFY(f.sql().SQL_Connection->hasDatabase());
        QCOMPARE(QFileInfo(f.sql().SQL_Connection->fileName()).fileName(),
                 QStringLiteral("second.mdf"));
        QVERIFY(f.sql().Q_settings->isActive()); // re-opened because the main window is showing
        // The connection attempt appears twice on purpose. The first finds no instance and fails,
        // the instance is created, and the second attempt succeeds; from there on the steps are
        // those of an ordinary attach. All of it follows from a single press.
        const QStringList expected{
            QStringLiteral("База данных подключена..."),
            QStringLiteral("База успешно отключена..."),
            QStringLiteral("Кластер остановлен..."),
            QStringLiteral("Кластер удален..."),
            QStringLiteral("Попытка подключиться к кластеру..."),
            QStringLiteral("Ошибка при подключении к БД..."),
            QStringLiteral("Создание кластера для БД..."),
            QStringLiteral("Успешно..."),
            QStringLiteral("Попытка подключиться к кластеру..."),
            QStringLiteral("Подключен..."),
            QStringLiteral("Выбрать файл базы данных..."),
            QStringLiteral("Файл базы данных ") + mdf + QStringLiteral("..."),
            QStringLiteral("Регистрация БД в кластере..."),
            QStringLiteral("Регистрация БД в кластере прошла успешно..."),
            QStringLiteral("База данных подключена..."),
        };
        QCOMPARE(f.journal(), expected);
        QVERIFY(!FormDBUtils->cxButton1->isEnabled());
        QVERIFY(FormDBUtils->cxButton2->isEnabled());
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // An empty file name stands for a cancelled open dialog. By then the program has reached the
    // instance and sits on its master database, so the journal ends with the request to choose a
    // file and no registration line follows.
    void attachCancelledStaysOnMaster() {
        Fixture f;
        f.open();
        FormDBUtils->cxButton2->click();
        f.dlg.expectOpenFile(QString());
        FormDBUtils->cxButton1->click();
        QCOMPARE(f.sql().SQL_Connection->database(), QStringLiteral("master"));
        QCOMPARE(f.journal().constLast(), QStringLiteral("Выбрать файл базы данных..."));
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // The database is still attached: attaching another file under the same name is refused
    // with the standard error box, and the journal keeps what it had.
    void attachWhileAttachedReportsError() {
        Fixture f;
        f.open();
        // The button closes the program's connection but leaves the database registered in the
        // instance, which is what makes the next attach collide. detachDatabase shows the other
        // operation, the one that removes the registration too.
        FormDBUtils->cxButton2->click();
        const QString mdf = f.shop.appDir() + QStringLiteral("other.mdf");
        makeShopDatabase(mdf);
        f.dlg.expectOpenFile(mdf).expectMessage(QMessageBox::Ok);
        FormDBUtils->cxButton1->click();
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(f.dlg.lastPrompt().icon, Dialogs::Icon::Error);
        // The line announcing the registration is written before the attempt, so it stays last
        // when the attempt fails: neither the success line nor the "connected" line follows it.
        QCOMPARE(f.journal().constLast(), QStringLiteral("Регистрация БД в кластере..."));
        QV_VERIFY_DIALOGS(f.dlg);
    }

    void showingEmptiesJournalAndChecks() {
        Fixture f;
        f.open();
        // The window has to be hidden first, because show() on a visible window does nothing. The
        // line logged while it is hidden must be gone afterwards, and the button states must come
        // from a new look at the connection.
        FormDBUtils->hide();
        FormDBUtils->LogLine(QStringLiteral("старое"));
        FormDBUtils->show();
        QCOMPARE(f.journal(), QStringList{QStringLiteral("База данных подключена...")});
        QVERIFY(!FormDBUtils->cxButton1->isEnabled());
        QVERIFY(FormDBUtils->cxButton2->isEnabled());
        FormDBUtils->hide();
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // The first press of the day writes the daily backup; every further press writes a copy
    // under the time (two in one second get a number) and tells where it is.
    void backupTwiceSameDay() {
        Fixture f;
        // The clock stands still for the whole test, so the second and third presses fall into the
        // same second and need the numbered name.
        Clock::setSource([] { return QDateTime(QDate(2023, 3, 5), QTime(9, 30, 7)); });
        f.open();
        // Press 0 finds no copy of the day and takes the plain date. Press 1 finds that name taken
        // and adds the time, 09:30:07. Press 2 finds this one taken as well and adds _2.
        const QStringList expected{QStringLiteral("05.03.2023.bak"),
                                   QStringLiteral("05.03.2023_09-30-07.bak"),
                                   QStringLiteral("05.03.2023_09-30-07_2.bak")};
        for (int press = 0; press < expected.size(); ++press) {
            // The client is added between the first and second copies, so finding it in the second
            // proves that the press wrote the database afresh and did not duplicate the daily
            // file.
            if (press == 1)
                test_shop::insert(*f.sql().SQL_Connection,
                                  test_shop::Client(QStringLiteral("После первой копии")));
            FormDBUtils->Button3->click();
            const QString target = AppPaths::backupDir() + expected[press];
            QString why;
            QVERIFY2(Schema::isShopDatabase(target, &why), qPrintable(why));
            // One line from opening plus one for each press so far: 2 after press 0, 3 after press
            // 1, 4 after press 2. The copy is finished when click() returns, since nothing here
            // waits for it.
            QCOMPARE(f.journal().size(), 2 + press);
            QCOMPARE(f.journal().constLast(),
                     QStringLiteral("Копия создана! Расположение - ") + target);
            QVERIFY(FormDBUtils->Button3->isEnabled());
        }
        // The expected names are already in the order QDir sorts them, because a dot sorts before
        // an underscore. Hidden files are listed too, so a temporary file left behind under a
        // dotted name would fail the comparison.
        QCOMPARE(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden), expected);
        // A later copy holds what was written after the daily one.
        DbConnection later;
        later.openFile(AppPaths::backupDir() + expected[1]);
        QCOMPARE(later
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS WHERE _USER = "
                                            "'После первой копии'"))
                     .toInt(),
                 1);
        QV_VERIFY_DIALOGS(f.dlg);
    }

    void backupErrorGoesToErrorBox() {
        Fixture f;
        f.open();
        // A file where the backup folder should be: the folder cannot be created.
        QFile block(f.shop.appDir() + QStringLiteral("Backup"));
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        // An extra line is put in the journal so that the comparison below shows two things at
        // once: the failure added nothing, and it did not clear what was there.
        FormDBUtils->LogLine(QStringLiteral("до копии"));
        f.dlg.expectMessage(QMessageBox::Ok);
        FormDBUtils->Button3->click();
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QVERIFY(!f.dlg.lastPrompt().text.isEmpty());
        QCOMPARE(f.journal(), (QStringList{QStringLiteral("База данных подключена..."),
                                           QStringLiteral("до копии")}));
        // The button must come back after a failure too, or the user could not try again once the
        // obstacle is removed.
        QVERIFY(FormDBUtils->Button3->isEnabled());
        QV_VERIFY_DIALOGS(f.dlg);
    }

    void restoreGoodBackup() {
        Fixture f;
        Clock::setSource([] { return QDateTime(QDate(2023, 3, 5), QTime(9, 30)); });
        f.open();
        f.sql().SQL_Connection->exec(QStringLiteral("UPDATE _settings SET _defparent = 1"));
        FormDBUtils->Button3->click();
        const QString bak = AppPaths::backupDir() + QStringLiteral("05.03.2023.bak");
        QVERIFY(QFile::exists(bak));
        // Written after the copy, so the restored database must lack this client. The count is
        // taken after the insert, which makes clients - 1 the number expected once the copy is
        // back and clients the number in the file kept from before the restore.
        test_shop::insert(*f.sql().SQL_Connection,
                          test_shop::Client(QStringLiteral("После копии")));
        const int clients = f.count(QStringLiteral("_CLIENTS"));

        // The clock moves to the next day so that the file kept from before the restore is told
        // apart from the copy being restored. Its name carries the time, 06.03.2023_14-05-09,
        // although no copy of that day exists yet: it does not take the plain daily name.
        Clock::setSource([] { return QDateTime(QDate(2023, 3, 6), QTime(14, 5, 9)); });
        // The script fixes the order: the file is chosen first and the question follows. The
        // question has to name the day of the copy, 05.03.2023, and not the current day, because
        // what the user loses is everything since then.
        f.dlg.expectOpenFile(bak).expectMessage(QMessageBox::Yes,
                                                QStringLiteral("из резервной копии от 05.03.2023"));
        FormDBUtils->Button4->click();
        QCOMPARE(f.dlg.prompts().at(0).caption, QStringLiteral("Путь к копии..."));
        QCOMPARE(f.dlg.prompts().at(0).filter, QStringLiteral("Резервные копии|*.bak"));
        const ScriptedDialogs::Prompt& question = f.dlg.prompts().at(1);
        QCOMPARE(question.caption, QStringLiteral("Подтверждение"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(
            question.text.contains(QStringLiteral("продажи, клиенты и все изменения, сделанные "
                                                  "после 05.03.2023, будут потеряны")),
            qPrintable(question.text));

        QVERIFY(f.sql().SQL_Connection->hasDatabase());
        QCOMPARE(f.sql().SQL_Connection->database(), QStringLiteral("QVDB"));
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients - 1);
        // Active datasets show that the program was reconnected and its queries opened again, and
        // not just that the file was replaced underneath it.
        QVERIFY(f.sql().Q_settings->isActive());
        QVERIFY(f.sql().Q_Catalog->isActive());
        // The database as it stood before the restore is kept, and the journal says where.
        const QString kept = AppPaths::backupDir() + QStringLiteral("06.03.2023_14-05-09.bak");
        const QStringList j = f.journal();
        // mid(2) skips the "connected" line of open() and the line of the first copy. The order of
        // the rest matters: the current database is copied before it is disconnected, so the way
        // back exists before anything is replaced.
        QCOMPARE(j.mid(2),
                 (QStringList{QStringLiteral("Копия текущей базы создана! Расположение - ") + kept,
                              QStringLiteral("База успешно отключена..."),
                              QStringLiteral("База данных подключена..."),
                              QStringLiteral("База восстановлена из файла - ") + bak}));
        QString why;
        QVERIFY2(Schema::isShopDatabase(kept, &why), qPrintable(why));
        // Opens the kept file by itself and finds the later client in it, so the state just
        // replaced can be brought back.
        DbConnection old;
        old.openFile(kept);
        QCOMPARE(old.scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS")).toInt(), clients);
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // "Нет" to the question, or a copy of today's database that cannot be written: the program
    // goes on with its database as it was, every dataset open, nothing left beside the files.
    void restoreDeclinedOrUnsafeChangesNothing_data() {
        QTest::addColumn<bool>("copyFails");
        QTest::newRow("answered no") << false;
        QTest::newRow("today's copy cannot be written") << true;
    }
    void restoreDeclinedOrUnsafeChangesNothing() {
        QFETCH(bool, copyFails);
        Fixture f;
        f.open();
        const QString bak = f.shop.appDir() + QStringLiteral("old.bak");
        // The copy is written straight through ShopFiles and beside the data file, not with the
        // button, so that no backup folder exists when the restore starts. The last check of the
        // test relies on this.
        ShopFiles::backupTo(*f.sql().SQL_Connection, bak);
        // Added after the copy, so a restore that went ahead in spite of the refusal would show up
        // as a smaller count.
        test_shop::insert(*f.sql().SQL_Connection, test_shop::Client(QStringLiteral("Сегодня")));
        const int clients = f.count(QStringLiteral("_CLIENTS"));
        const QStringList filesBefore =
            QDir(f.shop.appDir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (copyFails) {
            // A plain file takes the name of the backup folder, so the folder cannot be created
            // and the copy of today's database fails. It is made after the list of files was
            // taken, which is why that name is removed from the second list below.
            QFile block(f.shop.appDir() + QStringLiteral("Backup"));
            QVERIFY(block.open(QIODevice::WriteOnly));
        }
        // The failing row answers "Yes": the copy of today's database is attempted only once the
        // user has agreed, so the error box comes after the question.
        f.dlg.expectOpenFile(bak).expectMessage(copyFails ? QMessageBox::Yes : QMessageBox::No,
                                                QStringLiteral("Восстановить базу данных"));
        if (copyFails)
            f.dlg.expectMessage(QMessageBox::Ok,
                                QStringLiteral("Не удалось создать папку резервных копий"));
        FormDBUtils->Button4->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(f.journal(), QStringList{QStringLiteral("База данных подключена...")});
        QVERIFY(f.sql().SQL_Connection->hasDatabase());
        QVERIFY(f.sql().Q_settings->isActive());
        QVERIFY(!FormDBUtils->cxButton1->isEnabled());
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients);
        QStringList filesAfter =
            QDir(f.shop.appDir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        filesAfter.removeAll(QStringLiteral("Backup"));
        QCOMPARE(filesAfter.join(QLatin1Char(' ')), filesBefore.join(QLatin1Char(' ')));
        // isDir() is asked and not exists(), because in the row where the copy fails a plain file
        // of that name is really there.
        QVERIFY(!QFileInfo(AppPaths::backupDir()).isDir());
    }

    // A backup written by a newer program is refused before any question: the program goes on
    // with its own database.
    void restoreNewerVersionRefused() {
        Fixture f;
        f.open();
        const QString bak = f.shop.appDir() + QStringLiteral("newer.bak");
        makeShopDatabase(bak);
        {
            // The connection has a scope of its own, so it is closed before the window examines
            // the file. CurrentVersion + 1 is the lowest version that counts as newer and so tests
            // the boundary itself.
            DbConnection newer;
            newer.openFile(bak);
            newer.exec(
                QStringLiteral("UPDATE _settings SET _Ver = %1").arg(Schema::CurrentVersion + 1));
        }
        const int clients = f.count(QStringLiteral("_CLIENTS"));
        // The script holds an error box and no Yes/No question, so the version must be checked
        // before the user is asked. No backup folder appears either, which shows that the copy of
        // the current database had not been started.
        f.dlg.expectOpenFile(bak).expectMessage(QMessageBox::Ok,
                                                QStringLiteral("более новой версией программы"));
        FormDBUtils->Button4->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QVERIFY2(f.dlg.lastPrompt().text.contains(
                     QStringLiteral("версия базы данных %1").arg(Schema::CurrentVersion + 1)),
                 qPrintable(f.dlg.lastPrompt().text));
        QCOMPARE(Schema::version(*f.sql().SQL_Connection), Schema::CurrentVersion);
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients);
        QVERIFY(f.sql().Q_settings->isActive());
        QCOMPARE(f.journal(), QStringList{QStringLiteral("База данных подключена...")});
        QVERIFY(!QFileInfo(AppPaths::backupDir()).exists());
    }

    // Removing the instance asks first; afterwards the window shows the truth: the database is
    // disconnected and only "Подключить БД" is offered. The data file stays.
    void removeInstanceAsks_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    // Both rows share the checks by writing the expected state in terms of accept. After "Yes" the
    // instance, the connection and the datasets are gone and connecting is offered; after "No"
    // they are as before.
    void removeInstanceAsks() {
        QFETCH(bool, accept);
        Fixture f;
        f.open();
        f.dlg.expectMessage(accept ? QMessageBox::Yes : QMessageBox::No,
                            QStringLiteral("Удалить кластер QVDB?"));
        FormDBUtils->cxButton3->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Подтверждение"));
        QCOMPARE(LocalInstance::exists(kInstance), !accept);
        QCOMPARE(f.sql().SQL_Connection->hasDatabase(), !accept);
        QCOMPARE(f.sql().Q_settings->isActive(), !accept);
        QCOMPARE(FormDBUtils->cxButton1->isEnabled(), accept);
        QCOMPARE(FormDBUtils->cxButton2->isEnabled(), !accept);
        // Checked in both rows: removing the instance drops the registration, while the shop's
        // data file has to survive even when the user agrees.
        QVERIFY(QFile::exists(f.shop.dataFile()));
        if (!accept) {
            QCOMPARE(f.journal(), QStringList{QStringLiteral("База данных подключена...")});
            return;
        }
        QCOMPARE(f.journal(), (QStringList{QStringLiteral("База данных подключена..."),
                                           QStringLiteral("База успешно отключена..."),
                                           QStringLiteral("Кластер остановлен..."),
                                           QStringLiteral("Кластер удален...")}));
    }

    // A refused file is found out before anything is closed: the program goes on working on its
    // database, every dataset still open.
    void restoreDamagedBackupKeepsData() {
        Fixture f;
        f.open();
        test_shop::insert(*f.sql().SQL_Connection, test_shop::Client(QStringLiteral("Иванов")));
        const int clients = f.count(QStringLiteral("_CLIENTS"));
        const QString bak = f.shop.appDir() + QStringLiteral("damaged.bak");
        QFile file(bak);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file begins with the text of a SQLite header and continues with 4096 filler bytes,
        // so looking at its first characters is not enough to refuse it; the contents have to be
        // checked.
        file.write(QByteArray("SQLite format 3") + QByteArray(4096, '\x5a'));
        file.close();
        // Remembers which datasets were open before the attempt, because not all of them need to
        // be. The guard on more than ten keeps the loop at the end from passing on an empty list.
        QList<Dataset*> open;
        for (Dataset* ds : f.sql().datasets())
            if (ds->isActive())
                open << ds;
        QVERIFY(open.size() > 10);

        f.dlg.expectOpenFile(bak).expectMessage(QMessageBox::Ok);
        FormDBUtils->Button4->click();
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QVERIFY2(f.dlg.lastPrompt().text.contains(QStringLiteral("не является резервной копией")),
                 qPrintable(f.dlg.lastPrompt().text));
        QCOMPARE(f.journal(), QStringList{QStringLiteral("База данных подключена...")});
        QVERIFY(!FormDBUtils->cxButton1->isEnabled());
        QVERIFY(FormDBUtils->cxButton2->isEnabled());
        QVERIFY(f.sql().SQL_Connection->hasDatabase());
        for (Dataset* ds : open)
            QVERIFY2(ds->isActive(), qPrintable(ds->name()));
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients);
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // The daily backup at start runs in the background: the button is off until it ends, then
    // the journal tells where the copy is.
    void dailyBackupInBackground() {
        Fixture f;
        Clock::setSource([] { return QDateTime(QDate(2023, 3, 5), QTime(9, 30)); });
        f.open();
        const QString target = AppPaths::backupDir() + QStringLiteral("05.03.2023.bak");
        FormDBUtils->StartDailyBackup();
        // Asked directly after the start, before the event loop has run again: the call returns
        // while the copy is still going on and the button is already off.
        QVERIFY(FormDBUtils->backupRunning());
        QVERIFY(!FormDBUtils->Button3->isEnabled());
        // The program works on meanwhile.
        test_shop::insert(*f.sql().SQL_Connection,
                          test_shop::Client(QStringLiteral("Во время копии")));
        // QTRY keeps the event loop running while it waits, which lets the window learn that the
        // background copy has ended. A plain sleep would block it.
        QTRY_VERIFY_WITH_TIMEOUT(!FormDBUtils->backupRunning(), 30000);
        QVERIFY(FormDBUtils->Button3->isEnabled());
        QCOMPARE(f.journal().constLast(),
                 QStringLiteral("Копия создана! Расположение - ") + target);
        QVERIFY(Schema::isShopDatabase(target));
        QCOMPARE(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("05.03.2023.bak")});
        // The second start of the day writes nothing.
        FormDBUtils->StartDailyBackup();
        // The day's file already exists, so the second call starts nothing and the button stays
        // available at once, with no wait needed.
        QVERIFY(!FormDBUtils->backupRunning());
        QVERIFY(FormDBUtils->Button3->isEnabled());
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // A copy that fails in the background is reported in the error box once it ends.
    void dailyBackupFailureIsReported() {
        Fixture f;
        f.open();
        // A precondition of the test: the copy can hit the limit set below only if the shop's file
        // is larger than 64 KiB.
        QVERIFY(QFileInfo(f.shop.dataFile()).size() > 64 * 1024);
        f.dlg.expectMessage(QMessageBox::Ok);
        // Every write past 64 KiB fails, as on a full disk.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Just the soft limit is lowered. The hard limit stays, so the old value can be put back
        // afterwards without special rights.
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        FormDBUtils->StartDailyBackup();
        QTRY_VERIFY_WITH_TIMEOUT(!FormDBUtils->backupRunning(), 30000);
        // The limit applies to the whole process, so it has to stay until the copy has ended and
        // is lifted before anything else needs to write a larger file. The server suite can lift
        // it earlier, because there a child process does the writing.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QVERIFY2(f.dlg.lastPrompt().text.startsWith(QStringLiteral("Не удалось создать")),
                 qPrintable(f.dlg.lastPrompt().text));
        QVERIFY(FormDBUtils->Button3->isEnabled());
        QCOMPARE(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // Closing the program while the copy runs leaves no partial backup and a sound database.
    void closingDuringDailyBackup() {
        Fixture f;
        {
            DbConnection c;
            c.openFile(f.shop.dataFile());
            // Adds 60 images of 1,000,000 random bytes, about 60 MB, so that the copy is very
            // likely still running when the window is deleted. It is done through a separate
            // connection before the program opens the shop.
            c.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i < 60) INSERT INTO _Images (_IMAGE) SELECT "
                                  "randomblob(1000000) FROM n"));
        }
        f.open();
        FormDBUtils->StartDailyBackup();
        QVERIFY(FormDBUtils->backupRunning());
        // Deleting the window in the middle of the copy stands for closing the program. The
        // destructor has to stop the background work, and the folder is examined right after it
        // returns.
        delete FormDBUtils;
        FormDBUtils = new TFormDBUtils(f.sql()); // the fixture frees one
        const QStringList left = QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden);
        // Stopped at once; should the copy have been complete already, it is whole.
        QVERIFY2(left.isEmpty() || (left.size() == 1 && !left.first().startsWith(QLatin1Char('.'))),
                 qPrintable(left.join(QLatin1Char(' '))));
        if (!left.isEmpty())
            QVERIFY(Schema::isShopDatabase(AppPaths::backupDir() + left.first()));
        // The copy was reading the live database when it was cut off, so the pages of that
        // database are checked in full as well.
        QVERIFY(Schema::checkDatabase(*f.sql().SQL_Connection, Schema::Pages::Full));
        QV_VERIFY_DIALOGS(f.dlg);
    }

    void restoreCancelledChangesNothing() {
        Fixture f;
        f.open();
        f.dlg.expectOpenFile(QString());
        FormDBUtils->Button4->click();
        QVERIFY(f.sql().SQL_Connection->hasDatabase());
        QCOMPARE(f.journal().size(), 1);
        QV_VERIFY_DIALOGS(f.dlg);
    }

    void clearClientsAndSales_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("refused") << false;
        QTest::newRow("accepted") << true;
    }
    // The shop is given a client who owes 100, a sale with 100 outstanding, a line of that sale
    // and a payment of 40 towards it, so that the tables to be cleared have something to lose. The
    // refused row compares each of them with its own count from before.
    void clearClientsAndSales() {
        QFETCH(bool, accept);
        Fixture f;
        f.open();
        DbConnection* c = f.sql().SQL_Connection;
        test_shop::insert(*c, test_shop::Client(QStringLiteral("Петров")).balance(-100));
        test_shop::insert(
            *c, test_shop::Sale(0, 1, QStringLiteral("2023-03-05 10:00:00"), 1).remainder(100));
        test_shop::insert(*c, test_shop::SaleLine(1, 0, 1, 100).name(QStringLiteral("Доставка")));
        f.sql().call(QStringLiteral("PayToDebtOff"), {{QStringLiteral("id_user"), 1},
                                                      {QStringLiteral("id_sale"), 1},
                                                      {QStringLiteral("sum"), 40.0}});
        // The payment history goes with the sales it belongs to.
        const QStringList tables{QStringLiteral("_sales"), QStringLiteral("_CLIENTS"),
                                 QStringLiteral("_ORDERS_MATERIALS"), QStringLiteral("_PAYMENTS")};
        QMap<QString, int> before;
        for (const QString& t : tables)
            before[t] = f.count(t);
        const QString question =
            QStringLiteral("Подтвердите действия очистки таблиц Клиентов и Продаж. Будут удалены "
                           "ВСЕ клиенты и продажи "
                           "(Накладные а так же задоженности по ним будут очищены!!!)");
        f.dlg.expectMessage(accept ? QMessageBox::Yes : QMessageBox::No, question);
        // The closing message is scripted for the accepted row alone. After a refusal the window
        // has to stay silent.
        if (accept)
            f.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Успешно завершено!"));
        FormDBUtils->Button2->click();

        const auto& ask = f.dlg.prompts().at(0);
        // The question is compared as a whole, not by a fragment as in the restore tests, because
        // it is the only warning before clients, sales and debts are deleted.
        QCOMPARE(ask.text, question);
        QCOMPARE(ask.caption, QStringLiteral("Подтверждение"));
        QCOMPARE(ask.icon, Dialogs::Icon::None);
        QCOMPARE(ask.buttons, QMessageBox::Yes | QMessageBox::No);
        for (const QString& t : tables)
            QCOMPARE(f.count(t), accept ? 0 : before[t]);
        if (accept) {
            QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Информация"));
            QCOMPARE(f.dlg.lastPrompt().icon, Dialogs::Icon::Information);
            QCOMPARE(f.count(QStringLiteral("_ORDER")), 0);
            QCOMPARE(f.count(QStringLiteral("_order_edit")), 0);
        }
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // The server form's buttons: "Перенести магазин на сервер" is offered for a shop working on
    // its file only; the server dialog names every field and starts on the usual port with
    // TLS when the server offers it.
    void serverButtonsAndDialog() {
        Fixture f;
        f.open();
        QCOMPARE(FormDBUtils->ServerButton->text(), QStringLiteral("Подключить сервер"));
        QCOMPARE(FormDBUtils->ServerButton->accessibleName(), QStringLiteral("Подключить сервер"));
        QCOMPARE(FormDBUtils->MoveButton->accessibleName(),
                 QStringLiteral("Перенести магазин на сервер"));
        QVERIFY(FormDBUtils->MoveButton->isEnabled());
        // Once the program is disconnected there is no shop to move, so the button goes off with
        // the connection and not just when the shop is on a server.
        FormDBUtils->cxButton2->click();
        QVERIFY(!FormDBUtils->MoveButton->isEnabled());

        // The dialog is built directly and is not run, so its fields can be set and its address
        // read step by step. 5432 is PostgreSQL's usual port.
        ServerConnectDialog d;
        const QList<QPair<QString, QString>> fields{{"host", "Сервер"},
                                                    {"port", "Порт"},
                                                    {"database", "База данных"},
                                                    {"user", "Пользователь"},
                                                    {"tls", "Шифрование"}};
        for (const auto& [name, caption] : fields)
            QCOMPARE(named<QWidget>(&d, name)->accessibleName(), caption);
        QCOMPARE(named<QSpinBox>(&d, "port")->value(), 5432);
        named<QLineEdit>(&d, "host")->setText("db.shop");
        named<QLineEdit>(&d, "database")->setText("shop");
        // No user was entered, so the string carries no user entry at all. The first encryption
        // choice gives sslmode=prefer, the second gives require.
        QCOMPARE(ServerLogin::conninfo(d.address()),
                 QStringLiteral("host='db.shop' port='5432' dbname='shop' sslmode='prefer'"));
        named<QComboBox>(&d, "tls")->setCurrentIndex(1);
        QVERIFY(ServerLogin::conninfo(d.address()).endsWith(QStringLiteral("sslmode='require'")));
        // Without a server or a database the dialog says so and stays.
        named<QLineEdit>(&d, "database")->clear();
        f.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Укажите сервер и базу данных."));
        named<QPushButton>(&d, "ok")->click();
        // An incomplete form must not be accepted. A dialog that has not been finished still has
        // the result 0, which equals Rejected, so this shows that the press on "ok" did not close
        // it with success.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QV_VERIFY_DIALOGS(f.dlg);
    }

    // A value with a space, a quote, a backslash or a parameter of its own stays one value.
    void connectionStringKeepsValues_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::newRow("plain") << "localhost"
                               << "shop"
                               << "kassa";
        QTest::newRow("space and quote") << "/run/shop db"
                                         << "магазин 'Стройка'"
                                         << "O'Neil";
        QTest::newRow("backslash") << "host\\name"
                                   << "a\\'b"
                                   << "u\\";
        QTest::newRow("a parameter inside") << "h"
                                            << "shop' password='x"
                                            << "qv password=x";
    }
    // A round trip: the fields become a string, the string is parsed back, and the parsed address
    // must give the same fields and the same string again. A value holding text like a password
    // parameter has to come back as part of that value and not as a parameter of its own.
    void connectionStringKeepsValues() {
        QFETCH(QString, host);
        QFETCH(QString, database);
        QFETCH(QString, user);
        ServerLogin::Address a;
        a.host = host;
        a.database = database;
        a.user = user;
        // Differs from the usual 5432, so a port lost on the way and replaced by the default would
        // be noticed.
        a.port = 6543;
        const QString conninfo = ServerLogin::conninfo(a);
        ServerLogin::Address back;
        QVERIFY(ServerLogin::parse(conninfo, &back));
        QCOMPARE(back.host, host);
        QCOMPARE(back.database, database);
        QCOMPARE(back.user, user);
        QCOMPARE(back.port, 6543);
        QCOMPARE(ServerLogin::conninfo(back), conninfo);
        // Replacing the database in a string must quote the new name as well: "x y" contains a
        // space and would otherwise be cut at it.
        QCOMPARE(ServerLogin::databaseOf(ServerLogin::withDatabase(conninfo, "x y")),
                 QStringLiteral("x y"));
        // Registered as it is: no password slipped in.
        QVERIFY(LocalInstance::create(kInstance) || LocalInstance::exists(kInstance));
        LocalInstance::attachServer(kInstance, "QVDB", conninfo);
        QCOMPARE(LocalInstance::attachedFile(kInstance, "QVDB"), conninfo);
    }

    // A cancelled server dialog changes nothing.
    void serverDialogCancelled() {
        Fixture f;
        f.open();
        const QString before = LocalInstance::attachedFile(kInstance, "QVDB");
        // Replaces the dialogs service of the fixture while it lives. The server form arrives in
        // execWindow() and is not run as a modal window: its cancel button is pressed and the
        // result it then has is returned. The counter proves that the form was really offered,
        // since an absent form would change nothing either.
        struct Cancel : ScriptedDialogs {
            int shown = 0;
            int execWindow(QDialog* w) override {
                ++shown;
                named<QPushButton>(w, "cancel")->click();
                return w->result();
            }
        } dlg;
        FormDBUtils->ServerButton->click();
        QCOMPARE(dlg.shown, 1);
        QCOMPARE(LocalInstance::attachedFile(kInstance, "QVDB"), before);
        QCOMPARE(f.journal(), QStringList{QStringLiteral("База данных подключена...")});
        QVERIFY(f.sql().Q_settings->isActive());
        QV_VERIFY_DIALOGS(dlg);
    }

    // A shop registered on a server that cannot be reached at start is not swapped for the data
    // file it was moved from: the administration window opens instead.
    void unreachableServerAtStartKeepsRegistration() {
        Fixture f;
        f.mainShown = false;
        // A host that begins with a slash is the folder of a local socket. This one does not
        // exist, so the connection fails at once and no network is involved.
        const QString server = QStringLiteral("host='/nonexistent/qv' dbname='shop' user='qv'");
        LocalInstance::attachServer(kInstance, "QVDB", server);
        // Without this the test would prove little: the old data file must be there for a wrong
        // fallback to be possible at all.
        QVERIFY(QFile::exists(AppPaths::dataFile()));
        // The flag tells that the window really opened, and rejecting it lets DataModuleCreate()
        // return. The message in the journal names port 5432 although the registered string has
        // none, so the default is filled in for display.
        bool shown = false;
        whenShown(FormDBUtils, [&] {
            shown = true;
            FormDBUtils->reject();
        });
        f.sql().DataModuleCreate();
        QVERIFY(shown);
        QVERIFY(!f.sql().DatabaseReady);
        QCOMPARE(LocalInstance::attachedFile(kInstance, "QVDB"), server);
        QCOMPARE(
            f.journal(),
            (QStringList{QStringLiteral("Ошибка при подключении к базе данных!!!..."),
                         QStringLiteral("База данных магазина на сервере /nonexistent/qv:5432, "
                                        "база данных shop: для подключения нажмите "
                                        "\"Подключить сервер\"...")}));
        QV_VERIFY_DIALOGS(f.dlg);
    }

    void detachDatabase() {
        Fixture f;
        f.open();
        f.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("База успешно отключена!"));
        // Unlike the disconnect button, this removes the registration itself, so the attached file
        // comes back empty. The data file stays on disk and can be attached again.
        FormDBUtils->DetachDatabase();
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Информация"));
        QVERIFY(LocalInstance::attachedFile(kInstance, QStringLiteral("QVDB")).isEmpty());
        QVERIFY(QFile::exists(f.shop.dataFile()));
        QVERIFY(!f.sql().Q_settings->isActive());
        QV_VERIFY_DIALOGS(f.dlg);
    }
};

namespace {
// The test server's socket folder and its superuser's address of a database.
QString pgHost() {
    // Empty when the variable is not set. initTestCase of the server suite checks for this, so the
    // helpers below can take a host for granted.
    return qEnvironmentVariable("QV_PG_HOST");
}

// The port and the encryption setting keep the defaults of Address, which is why the journal texts
// in the tests below expect 5432.
ServerLogin::Address serverAt(const QString& database, const QString& user = QStringLiteral("qv")) {
    ServerLogin::Address a;
    a.host = pgHost();
    a.database = database;
    a.user = user;
    return a;
}

// Connects to the postgres database and not to the shop's, because PostgreSQL refuses to drop a
// database from a session working in it. The connection is opened per call and so does not stand
// in the way of a later drop.
void onServer(const QString& statement) {
    DbConnection admin;
    admin.openServer(ServerLogin::conninfo(serverAt(QStringLiteral("postgres"))));
    admin.exec(statement);
}

// Doubles the quotes inside the name and puts quotes around it, so a"b becomes "a""b". The tests
// need this for a database name with a space and an apostrophe. The argument is taken by value
// because replace() changes it in place.
QString quotedName(QString name) {
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The server's databases whose names start with `prefix`.
QStringList databasesLike(const QString& prefix) {
    // The prefix is compared here and not with LIKE, where the underscores in names such as
    // ..._restore_ would match any character and let in databases of other tests.
    DbConnection admin;
    admin.openServer(ServerLogin::conninfo(serverAt(QStringLiteral("postgres"))));
    QSqlQuery q = admin.exec(QStringLiteral("SELECT datname FROM pg_database ORDER BY datname"));
    QStringList out;
    while (q.next())
        if (q.value(0).toString().startsWith(prefix))
            out << q.value(0).toString();
    return out;
}

// Usable for cleaning up in any state: a name already gone is passed over, and FORCE ends sessions
// still connected, which would otherwise make the drop fail.
void dropDatabases(const QStringList& names) {
    for (const QString& n : names)
        onServer(QStringLiteral("DROP DATABASE IF EXISTS ") + quotedName(n) +
                 QStringLiteral(" WITH (FORCE)"));
}

// The role that must give its password (the test server trusts every other one).
const QString kLoginRole = QStringLiteral("qv_login");
// Letters outside ASCII and spaces have to survive the prompt, the password file and the way to
// pg_dump. A replacement must contain no apostrophe, which would end the literal in makeLoginRole,
// and no colon or backslash, which would need escaping in the password file.
const QString kPassword = QStringLiteral("секрет с пробелом");

// Roles belong to the whole server and outlast a test, and CREATE ROLE has no "if not exists"
// form, so an error there is passed over. ALTER ROLE then sets the rights and the password whether
// the role is new or old, and it fails if the role is really missing.
void makeLoginRole() {
    try {
        onServer(QStringLiteral("CREATE ROLE qv_login"));
    } catch (const DbError&) {
        // made by an earlier case
    }
    onServer(QStringLiteral("ALTER ROLE qv_login WITH LOGIN SUPERUSER PASSWORD '") + kPassword +
             QLatin1Char('\''));
}

// The dialogs service with the server dialog filled in as a user would, one answer per showing.
class ServerDialogs : public ScriptedDialogs {
public:
    // Answers for windows, used up from the front, one for each window shown. A test checks that
    // the list is empty afterwards to know that all of them were needed.
    QList<std::function<void(QDialog*)>> windows;
    QStringList unexpected;
    // The window is not run as a modal loop; the scripted function fills it in and presses a
    // button, and the result that press left is returned. A window nobody scripted is recorded by
    // name and rejected, so the test fails with a name to look for and does not hang waiting for a
    // user.
    int execWindow(QDialog* window) override {
        if (windows.isEmpty()) {
            unexpected << window->objectName();
            return QDialog::Rejected;
        }
        windows.takeFirst()(window);
        return window->result();
    }
    // Queues an answer that writes every field, so nothing the form remembered from an earlier
    // showing gets through. The address is captured by value and may change or go away before the
    // window appears. With ok = false the fields are filled in as well, but the form is cancelled.
    ServerDialogs& expectServer(const ServerLogin::Address& a, bool ok = true) {
        windows << [a, ok](QDialog* d) {
            named<QLineEdit>(d, QStringLiteral("host"))->setText(a.host);
            named<QSpinBox>(d, QStringLiteral("port"))->setValue(a.port);
            named<QLineEdit>(d, QStringLiteral("database"))->setText(a.database);
            named<QLineEdit>(d, QStringLiteral("user"))->setText(a.user);
            named<QComboBox>(d, QStringLiteral("tls"))->setCurrentIndex(a.requireTls ? 1 : 0);
            named<QPushButton>(d, ok ? QStringLiteral("ok") : QStringLiteral("cancel"))->click();
        };
        return *this;
    }
};

// The window over the test server's shop (the fixture's fresh database, registered as QVDB).
struct ServerFixture {
    ShopFixture fixture;
    Composition::Windows windows;
    TempShop& shop;
    ServerDialogs dlg;
    QString database; // the shop's database on the server

    ServerFixture() : fixture(QStringList(), &AppHost::instance()), shop(fixture.shop()) {
        // Remembered at the start, because connecting, restoring and moving change the
        // registration. The destructor and the tests build the names of further databases from it.
        database = ServerLogin::databaseOf(shop.serverDatabase());
        TFormDBUtils::setInstanceSettleMs(0);
        FormDBUtils = windows.FormDBUtils = new TFormDBUtils(sql());
        FormDBUtils->setMainWindowShown([] { return true; });
        AppHost::instance().setWindows(&windows);
        // Points libpq at a password file inside the temporary shop, so the file of the person
        // running the tests plays no part. It does not exist until writePasswordFile() makes it,
        // which is the state the prompt tests need.
        qputenv("PGPASSFILE", QFile::encodeName(shop.appDir() + QStringLiteral("pgpass")));
    }
    ~ServerFixture() {
        AppHost::instance().setWindows(nullptr);
        FormDBUtils->hide();
        delete FormDBUtils;
        FormDBUtils = nullptr;
        // The program's connections are closed before the restored databases are dropped.
        // Remembered passwords are forgotten because they belong to the process: the next test
        // would otherwise log in without the prompt it expects. Being in the destructor, all this
        // also happens after a failed check.
        fixture.close();
        ServerLogin::forgetSessionPasswords();
        dropDatabases(databasesLike(database + QStringLiteral("_restore_")));
        Clock::setSource({});
    }
    TSQL& sql() const { return fixture.sql(); }
    QString registered() const { return LocalInstance::attachedFile(kInstance, kInstance); }
    int count(const QString& table) const {
        return sql()
            .SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table)
            .toInt();
    }
    QStringList journal() const { return FormDBUtils->journal(); }
    void open() {
        sql().DataModuleCreate();
        QVERIFY(sql().DatabaseReady);
        FormDBUtils->show();
        QCOMPARE(journal(), QStringList{QStringLiteral("База данных подключена...")});
    }
    // Writes one line in libpq's format of host, port, database, user and password, with wildcards
    // for the first three, so it fits whichever database a test uses. The mode is a parameter
    // because the permissions are what passwordFileMode is about.
    void writePasswordFile(QFile::Permissions mode) {
        QFile f(shop.appDir() + QStringLiteral("pgpass"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((QStringLiteral("*:*:*:") + kLoginRole + QLatin1Char(':') + kPassword +
                 QLatin1Char('\n'))
                    .toUtf8());
        f.close();
        QVERIFY(f.setPermissions(mode));
    }
};
} // namespace

// The suite for a shop on a server. It repeats the backup and restore questions of the file suite
// where the server answers them differently, and adds login, passwords and the move from a file.
class TestDbUtilsServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        // A failure in initTestCase makes Qt Test leave out the remaining tests, so a missing
        // server gives this one message and not a series of connection errors.
        QVERIFY2(!pgHost().isEmpty(), "QV_PG_HOST names no test server");
    }

    // Another shop database on the server (its name with a space and a quote, which the
    // connection string must keep as one value): the registration and the program follow it.
    void connectAccepted() {
        ServerFixture f;
        f.open();
        const QString other = f.database + QStringLiteral(" магазин's");
        onServer(QStringLiteral("CREATE DATABASE ") + quotedName(other));
        // Drops the extra database however the test ends, a failed check included. It is declared
        // after the fixture and is therefore destroyed before it.
        struct Drop {
            QString name;
            ~Drop() { dropDatabases({name}); }
        } drop{other};
        {
            DbConnection c;
            c.openServer(ServerLogin::conninfo(serverAt(other)));
            Schema::create(c);
            // A client with a name of its own, so that the query after the switch proves which
            // database the program is reading.
            test_shop::insert(c, test_shop::Client(QStringLiteral("С другого сервера")));
        }
        ServerLogin::Address a = serverAt(other);
        f.dlg.expectServer(a);
        FormDBUtils->ServerButton->click();
        QVERIFY2(f.dlg.windows.isEmpty() && f.dlg.unexpected.isEmpty(),
                 qPrintable(f.dlg.unexpected.join(',')));
        QV_VERIFY_DIALOGS(f.dlg);
        // The registration must be the very string built from the typed address, and it must not
        // have gained a password entry on the way.
        QCOMPARE(f.registered(), ServerLogin::conninfo(a));
        QCOMPARE(ServerLogin::databaseOf(f.registered()), other);
        QVERIFY(!f.registered().contains(QStringLiteral("password")));
        QCOMPARE(
            f.sql().SQL_Connection->scalar(QStringLiteral("SELECT _USER FROM _CLIENTS")).toString(),
            QStringLiteral("С другого сервера"));
        QVERIFY(f.sql().Q_settings->isActive());
        QVERIFY(f.sql().Q_Catalog->isActive());
        const QString where = QStringLiteral("%1:5432, база данных %2").arg(pgHost(), other);
        QCOMPARE(f.journal(),
                 (QStringList{
                     QStringLiteral("База данных подключена..."),
                     QStringLiteral("Подключение к серверу ") + where + QStringLiteral("..."),
                     QStringLiteral("Подключен..."), QStringLiteral("Регистрация БД на сервере..."),
                     QStringLiteral("Регистрация БД на сервере прошла успешно..."),
                     QStringLiteral("База данных подключена...")}));
        // A shop on a server is not moved again.
        QVERIFY(!FormDBUtils->MoveButton->isEnabled());
        // The program is still working in the extra database, which the local guard drops before
        // the fixture is torn down. Disconnecting first lets it go in an orderly way.
        f.sql().SQL_Connection->disconnect();
    }

    // Every refusal is a Russian message; the registration and the running shop stay.
    void connectRefused_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password"); // typed when the server asks
        QTest::addColumn<QString>("message");
        // An empty host or database in a row means the test server and the shop's own database.
        // The rows differ in where the attempt breaks off: finding the host, reaching a server,
        // logging in, finding the database, or recognising a shop in it. Names ending in .invalid
        // are reserved and do not resolve.
        QTest::newRow("no such database")
            << QString() << QStringLiteral("qv_no_such_db") << QStringLiteral("qv") << QString()
            << QStringLiteral("На сервере нет такой базы данных");
        QTest::newRow("no such user")
            << QString() << QString() << QStringLiteral("qv_nobody") << QString()
            << QStringLiteral("Сервер базы данных отказал во входе");
        QTest::newRow("wrong password")
            << QString() << QString() << kLoginRole << QStringLiteral("неверный")
            << QStringLiteral("Сервер базы данных отказал во входе");
        QTest::newRow("unknown host")
            << QStringLiteral("qv-no-such-host.invalid") << QString() << QStringLiteral("qv")
            << QString() << QStringLiteral("не найден");
        QTest::newRow("no server on the socket")
            << QStringLiteral("/tmp") << QString() << QStringLiteral("qv") << QString()
            << QStringLiteral("Нет связи с сервером базы данных");
        QTest::newRow("not a shop database")
            << QString() << QStringLiteral("postgres") << QStringLiteral("qv") << QString()
            << QStringLiteral("не является базой данных магазина");
    }
    void connectRefused() {
        QFETCH(QString, host);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        makeLoginRole();
        ServerFixture f;
        f.open();
        const QString before = f.registered();
        const int clients = f.count(QStringLiteral("_CLIENTS"));
        ServerLogin::Address a = serverAt(database.isEmpty() ? f.database : database, user);
        if (!host.isEmpty())
            a.host = host;
        f.dlg.expectServer(a);
        // The prompt is scripted for the one row that types a password, between the form and the
        // error box. In the other rows a prompt would be out of place.
        if (!password.isEmpty())
            f.dlg.expectInput(password, true, QStringLiteral("Пароль пользователя qv_login"));
        f.dlg.expectMessage(QMessageBox::Ok, message);
        FormDBUtils->ServerButton->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(f.registered(), before);
        // Index 0 is the line of open(), index 1 announces the server, index 2 is the error. The
        // size of 3 shows that the attempt ended there, before any line about registering.
        QCOMPARE(f.journal().at(2), QStringLiteral("Ошибка при подключении к серверу..."));
        QCOMPARE(f.journal().size(), 3);
        QVERIFY(f.sql().Q_settings->isActive());
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients);
        // A password the server turned down must not be remembered, or the next attempt would use
        // it again without asking.
        QVERIFY(ServerLogin::sessionPassword(ServerLogin::conninfo(a)).isEmpty());
    }

    // The server asks a password: typed once, it is kept in memory for this run only (never in
    // the registration, the attach history or anywhere in the instance folder) and given to
    // pg_dump through its environment. A cancelled prompt changes nothing.
    void passwordTypedForTheRun() {
        makeLoginRole();
        ServerFixture f;
        Clock::setSource([] { return QDateTime(QDate(2023, 3, 5), QTime(9, 30)); });
        f.open();
        const QString before = f.registered();
        const ServerLogin::Address a = serverAt(f.database, kLoginRole);
        // The false makes the password prompt a cancelled one. This is a choice of the user and
        // not an error: the journal says so, no error box is scripted, and the registration stays.
        f.dlg.expectServer(a).expectInput(QString(), false);
        FormDBUtils->ServerButton->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(f.journal().constLast(), QStringLiteral("Подключение отменено..."));
        QCOMPARE(f.registered(), before);

        // The dialog offers what was typed before.
        QString offered;
        // This answer leaves the fields alone and just reads them before pressing "ok". The values
        // must come from the cancelled attempt above, and the login below then succeeds with them.
        f.dlg.windows << [&](QDialog* d) {
            offered = named<QLineEdit>(d, QStringLiteral("database"))->text() + QLatin1Char('/') +
                      named<QLineEdit>(d, QStringLiteral("user"))->text();
            named<QPushButton>(d, QStringLiteral("ok"))->click();
        };
        f.dlg.expectInput(kPassword, true, QStringLiteral("Пароль пользователя qv_login"));
        FormDBUtils->ServerButton->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(offered, f.database + QLatin1Char('/') + kLoginRole);
        QCOMPARE(f.registered(), ServerLogin::conninfo(a));
        // Asks the server who is logged in. The registration alone would not show that the running
        // connection uses the new user.
        QCOMPARE(f.sql().SQL_Connection->scalar(QStringLiteral("SELECT current_user")).toString(),
                 kLoginRole);
        // Collects the file names of the instances folder and of the instance's own folder, and
        // then tries each name in both. A name missing from one of them just fails to open, so the
        // password is searched for in whatever files exist.
        for (const QString& file :
             QDir(f.shop.instancesRoot())
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot) +
                 QDir(f.shop.instancesRoot() + QStringLiteral("/QVDB")).entryList(QDir::Files)) {
            for (const QString& dir :
                 {f.shop.instancesRoot(), f.shop.instancesRoot() + QStringLiteral("/QVDB")}) {
                QFile in(dir + QLatin1Char('/') + file);
                if (in.open(QIODevice::ReadOnly))
                    QVERIFY2(!QString::fromUtf8(in.readAll()).contains(kPassword),
                             qPrintable(file));
            }
        }
        // The copy logs in with the typed password (there is no password file).
        QVERIFY(!QFile::exists(ServerLogin::passwordFile()));
        FormDBUtils->Button3->click();
        QV_VERIFY_DIALOGS(f.dlg);
        const QString dump = AppPaths::backupDir() + QStringLiteral("05.03.2023.dump");
        QCOMPARE(f.journal().constLast(), QStringLiteral("Копия создана! Расположение - ") + dump);
        QVERIFY(QFileInfo(dump).size() > 0);
    }

    // A password file others may read is refused with a message saying so (libpq would quietly
    // ignore it); with mode 0600 its password logs in without a prompt.
    void passwordFileMode() {
        makeLoginRole();
        ServerFixture f;
        f.open();
        const QString before = f.registered();
        const ServerLogin::Address a = serverAt(f.database, kLoginRole);
        // Read rights for group and others make the mode 0644, which the message has to quote so
        // that the user sees what is wrong with the file.
        f.writePasswordFile(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                            QFile::ReadOther);
        f.dlg.expectServer(a).expectMessage(QMessageBox::Ok,
                                            QStringLiteral("доступен не только его владельцу"));
        FormDBUtils->ServerButton->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QVERIFY2(f.dlg.lastPrompt().text.contains(QStringLiteral("0644")),
                 qPrintable(f.dlg.lastPrompt().text));
        QCOMPARE(f.registered(), before);

        QVERIFY(QFile::setPermissions(ServerLogin::passwordFile(),
                                      QFile::ReadOwner | QFile::WriteOwner));
        // No password prompt is scripted this time: with mode 0600 the file alone has to be
        // enough. The check below that no password is remembered for the run confirms where it
        // came from.
        f.dlg.expectServer(a);
        FormDBUtils->ServerButton->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(f.registered(), ServerLogin::conninfo(a));
        QVERIFY(ServerLogin::sessionPassword(f.registered()).isEmpty());
        QCOMPARE(f.sql().SQL_Connection->scalar(QStringLiteral("SELECT current_user")).toString(),
                 kLoginRole);
    }

    // "Создать копию" writes a pg_dump file under the day's name (then under the time); it
    // restores into a new database, checked before the registration switches to it; the
    // previous database stays on the server as it was, and the journal names it.
    void backupAndRestoreIntoNewDatabase() {
        ServerFixture f;
        Clock::setSource([] { return QDateTime(QDate(2023, 3, 5), QTime(9, 30, 7)); });
        f.open();
        FormDBUtils->Button3->click();
        // Two presses with the clock standing still: the first takes the plain date and the second
        // adds the time, the same naming as for a data file but with the ending .dump.
        FormDBUtils->Button3->click();
        const QString dump = AppPaths::backupDir() + QStringLiteral("05.03.2023.dump");
        QCOMPARE(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("05.03.2023.dump"),
                              QStringLiteral("05.03.2023_09-30-07.dump")}));
        QCOMPARE(f.journal().at(1), QStringLiteral("Копия создана! Расположение - ") + dump);
        test_shop::insert(*f.sql().SQL_Connection,
                          test_shop::Client(QStringLiteral("После копии")));
        const int clients = f.count(QStringLiteral("_CLIENTS"));
        const QString previous = f.registered();

        Clock::setSource([] { return QDateTime(QDate(2023, 3, 6), QTime(14, 5, 9)); });
        // The flag is set inside the question, while the window is waiting for the answer. At that
        // moment the new database must exist and the registration must still be the old one; a
        // check after the click could not tell the order in which this happened.
        bool askedBeforeSwitch = false;
        f.dlg.expectOpenFile(dump).expectMessage(
            QMessageBox::Yes, QStringLiteral("из резервной копии от 05.03.2023"), [&] {
                // The copy is in its database, checked, and nothing switched yet.
                askedBeforeSwitch =
                    LocalInstance::attachedFile(kInstance, kInstance) == previous &&
                    databasesLike(f.database + QStringLiteral("_restore_")).size() == 1;
            });
        FormDBUtils->Button4->click();
        QV_VERIFY_DIALOGS(f.dlg);
        QVERIFY(askedBeforeSwitch);
        QCOMPARE(f.dlg.prompts().at(0).filter, QStringLiteral("Резервные копии сервера|*.dump"));
        QCOMPARE(f.dlg.prompts().at(0).dir, AppPaths::backupDir());
        QVERIFY(f.dlg.prompts().at(1).text.contains(f.database));
        // The name is the shop's database plus _restore_ and the moment of the restore: 6 March
        // 2023, 14:05:09 gives 20230306_140509.
        const QString restored = f.database + QStringLiteral("_restore_20230306_140509");
        QCOMPARE(ServerLogin::databaseOf(f.registered()), restored);
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients - 1);
        QVERIFY(f.sql().Q_settings->isActive());
        QVERIFY(f.sql().Q_Catalog->isActive());
        // The previous database is untouched.
        DbConnection old;
        // Connects with the earlier registration and finds the late client still counted, so the
        // restore went into a database of its own and did not write over the old one.
        old.openServer(previous);
        QCOMPARE(old.scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS")).toInt(), clients);
        old.disconnect();
        const QString kept = AppPaths::backupDir() + QStringLiteral("06.03.2023_14-05-09.dump");
        QVERIFY(QFileInfo(kept).size() > 0);
        QCOMPARE(
            f.journal().mid(3),
            (QStringList{QStringLiteral("Копия текущей базы создана! Расположение - ") + kept,
                         QStringLiteral("База успешно отключена..."),
                         QStringLiteral("База данных подключена..."),
                         QStringLiteral("База восстановлена из файла - ") + dump,
                         QStringLiteral("Восстановлена в базу данных на сервере - ") + restored +
                             QStringLiteral("; прежняя база данных сохранена на сервере - ") +
                             f.database}));
    }

    // A damaged file, the copy of a database that is no shop, or "Нет" to the question: the
    // program goes on with its database, the registration is the same and no new database is
    // left on the server.
    void restoreRefusedChangesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged dump")
            << QStringLiteral("damaged") << QStringLiteral("не является резервной копией");
        QTest::newRow("truncated dump")
            << QStringLiteral("truncated") << QStringLiteral("не является резервной копией");
        QTest::newRow("not a shop")
            << QStringLiteral("foreign") << QStringLiteral("В базе данных нет таблиц");
        QTest::newRow("answered no") << QStringLiteral("no") << QString();
    }
    void restoreRefusedChangesNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        ServerFixture f;
        f.open();
        const QString dump = f.shop.appDir() + QStringLiteral("copy.dump");
        ShopFiles::backupTo(*f.sql().SQL_Connection, dump);
        // The three bad files fail in different ways. The damaged one keeps its beginning and its
        // length, but a quarter of its size is overwritten from the middle: with 1000 bytes, those
        // from 500 up to 750. The truncated one loses its second half. The foreign one is a sound
        // dump without shop tables, so it can be refused only for what it contains.
        if (kind == QLatin1String("damaged")) {
            QFile file(dump);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(file.size() / 2);
            file.write(QByteArray(int(file.size() / 4), '\x5a'));
        } else if (kind == QLatin1String("truncated")) {
            QFile file(dump);
            QVERIFY(file.resize(file.size() / 2));
        } else if (kind == QLatin1String("foreign")) {
            // A dump of a database of the server that holds one table of another program.
            const QString foreign = f.database + QStringLiteral("_other");
            onServer(QStringLiteral("CREATE DATABASE ") + foreign);
            {
                DbConnection c;
                c.openServer(ServerLogin::conninfo(serverAt(foreign)));
                c.exec(QStringLiteral("CREATE TABLE t (a INTEGER)"));
            }
            QFile::remove(dump);
            QProcess p;
            // pg_dump is run directly, in its custom format, to get a valid dump of a database
            // that is not a shop. The exit code is checked so that the test does not go on with an
            // empty or missing file and pass for the wrong reason.
            p.start(QStringLiteral("pg_dump"),
                    {QStringLiteral("--format=custom"), QStringLiteral("--file=") + dump,
                     QStringLiteral("--dbname=") + ServerLogin::conninfo(serverAt(foreign))});
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            dropDatabases({foreign});
        }
        test_shop::insert(*f.sql().SQL_Connection, test_shop::Client(QStringLiteral("Сегодня")));
        const int clients = f.count(QStringLiteral("_CLIENTS"));
        const QString before = f.registered();
        f.dlg.expectOpenFile(dump);
        // An empty message marks the row where the user answers "No"; it gets a question, while
        // the rows with a bad file get an error box and no question at all.
        if (kind == QLatin1String("no"))
            f.dlg.expectMessage(QMessageBox::No, QStringLiteral("Восстановить базу данных"));
        else
            f.dlg.expectMessage(QMessageBox::Ok, message);
        FormDBUtils->Button4->click();
        QV_VERIFY_DIALOGS(f.dlg);
        if (!message.isEmpty())
            QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QCOMPARE(f.registered(), before);
        QCOMPARE(f.journal(), QStringList{QStringLiteral("База данных подключена...")});
        QVERIFY(f.sql().Q_settings->isActive());
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients);
        // Looked up while the fixture is still alive, because its destructor drops databases with
        // this prefix and would hide one left behind.
        QCOMPARE(databasesLike(f.database + QStringLiteral("_restore_")), QStringList());
        QVERIFY(!QFileInfo(AppPaths::backupDir()).exists());
    }

    // "Перенести магазин на сервер": the shop on its file goes into an empty server database,
    // the program then works there, the file stays as it was. A target that already holds a
    // shop is refused and the program goes on with its file.
    void moveShopToServer_data() {
        QTest::addColumn<bool>("targetHoldsShop");
        QTest::newRow("empty database") << false;
        QTest::newRow("database with a shop") << true;
    }
    void moveShopToServer() {
        QFETCH(bool, targetHoldsShop);
        ServerFixture f;
        // The machine's shop on its file, as it was before the server.
        const QString mdf = f.shop.appDir() + QStringLiteral("DB_QUARVEL.mdf");
        {
            DbConnection c;
            c.openFile(mdf);
            Schema::create(c);
            TestShops::withSales().apply(c);
        }
        // The fixture registers the shop on the server, so that registration is replaced by the
        // file under the same name. It has to happen before open(), which connects to whatever is
        // registered.
        LocalInstance::detach(kInstance, kInstance);
        LocalInstance::attach(kInstance, kInstance, mdf);
        f.open();
        QVERIFY(FormDBUtils->MoveButton->isEnabled());
        const int clients = f.count(QStringLiteral("_CLIENTS"));
        const int lines = f.count(QStringLiteral("_ORDERS_MATERIALS"));
        QString target;
        // The refused row aims at the fixture's own database, which already holds a shop. The
        // other row asks for a new, empty one.
        QString name = f.database;
        if (!targetHoldsShop)
            name = createServerDatabase(&target);
        // Drops the database made for this test. In the refused row the name is empty and nothing
        // is dropped, because that database belongs to the fixture.
        struct Drop {
            QString name;
            ~Drop() {
                if (!name.isEmpty())
                    dropDatabases({name});
            }
        } drop{targetHoldsShop ? QString() : name};

        f.dlg.expectServer(serverAt(name))
            .expectMessage(QMessageBox::Yes, QStringLiteral("Перенести магазин в базу данных"));
        if (targetHoldsShop)
            f.dlg.expectMessage(QMessageBox::Ok);
        FormDBUtils->MoveButton->click();
        QV_VERIFY_DIALOGS(f.dlg);
        // The counts must match in both rows, though they are read from different places: from the
        // server after a successful move and from the file after a refused one.
        QCOMPARE(f.count(QStringLiteral("_CLIENTS")), clients);
        QCOMPARE(f.count(QStringLiteral("_ORDERS_MATERIALS")), lines);
        QVERIFY(f.sql().Q_settings->isActive());
        if (targetHoldsShop) {
            QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
            // After the refusal the registration leads to the data file again and the engine is
            // SQLite, so the program has gone back to it. The button stays on, so the move can be
            // tried with another target.
            QCOMPARE(QFileInfo(f.registered()).canonicalFilePath(),
                     QFileInfo(mdf).canonicalFilePath());
            QCOMPARE(f.sql().SQL_Connection->engine(), DbEngine::Sqlite);
            QVERIFY(f.journal().constLast().startsWith(
                QStringLiteral("Перенос не выполнен: магазин работает с файлом")));
            QVERIFY(FormDBUtils->MoveButton->isEnabled());
            return;
        }
        QCOMPARE(f.registered(), ServerLogin::conninfo(serverAt(name)));
        QCOMPARE(f.sql().SQL_Connection->engine(), DbEngine::Postgres);
        QVERIFY(!FormDBUtils->MoveButton->isEnabled());
        const QStringList j = f.journal();
        QVERIFY2(j.contains(QStringLiteral("Перенос магазина на сервер...")),
                 qPrintable(j.join('\n')));
        QVERIFY2(j.contains(QStringLiteral("Магазин перенесён на сервер; файл базы данных остался "
                                           "на месте - ") +
                            QDir::toNativeSeparators(mdf)),
                 qPrintable(j.join('\n')));
        QCOMPARE(j.constLast(), QStringLiteral("База данных подключена..."));
        // The progress display may have been removed or merely hidden; both are accepted, as long
        // as it is not left on the screen.
        QVERIFY(!FormDBUtils->findChild<QWidget*>(QStringLiteral("MoveProgress")) ||
                !FormDBUtils->findChild<QWidget*>(QStringLiteral("MoveProgress"))->isVisible());
        // The file still holds the whole shop.
        f.fixture.close();
        DbConnection file;
        file.openFile(mdf);
        QCOMPARE(file.scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS")).toInt(), clients);
        QCOMPARE(file.scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDERS_MATERIALS")).toInt(),
                 lines);
    }

    // The daily backup at start runs pg_dump in the background; the journal tells where the
    // copy is once it has ended, and the second start of the day writes nothing.
    void dailyBackupInBackground() {
        ServerFixture f;
        Clock::setSource([] { return QDateTime(QDate(2023, 3, 5), QTime(9, 30)); });
        f.open();
        FormDBUtils->StartDailyBackup();
        QVERIFY(FormDBUtils->backupRunning());
        QVERIFY(!FormDBUtils->Button3->isEnabled());
        // Allows a minute, twice the wait of the file suite, because a separate pg_dump process
        // has to start, log in and write.
        QTRY_VERIFY_WITH_TIMEOUT(!FormDBUtils->backupRunning(), 60000);
        QV_VERIFY_DIALOGS(f.dlg);
        const QString target = AppPaths::backupDir() + QStringLiteral("05.03.2023.dump");
        QVERIFY(FormDBUtils->Button3->isEnabled());
        QCOMPARE(f.journal().constLast(),
                 QStringLiteral("Копия создана! Расположение - ") + target);
        QCOMPARE(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("05.03.2023.dump")});
        FormDBUtils->StartDailyBackup();
        QVERIFY(!FormDBUtils->backupRunning());
    }

    // pg_dump failing in the background (here: every write past 1 KiB refused, as on a full
    // disk) is reported in the error box once it ends, and leaves no file.
    void dailyBackupFailureIsReported() {
        ServerFixture f;
        f.open();
        f.dlg.expectMessage(QMessageBox::Ok, QStringLiteral("Не удалось создать резервную копию"));
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit and the ignored signal must be set before this call. A child process inherits
        // both when it starts, so they can be put back directly afterwards while pg_dump goes on
        // with the 1 KiB limit.
        FormDBUtils->StartDailyBackup();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QTRY_VERIFY_WITH_TIMEOUT(!FormDBUtils->backupRunning(), 60000);
        QV_VERIFY_DIALOGS(f.dlg);
        QCOMPARE(f.dlg.lastPrompt().caption, QStringLiteral("Ошибка"));
        QVERIFY(FormDBUtils->Button3->isEnabled());
        QCOMPARE(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

// Runs one suite per start and returns its result as the exit code. testOnServer() makes the
// choice, so covering both forms takes two runs.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    // The same window on the test server: its server form (login, pg_dump copies, restore into
    // a new database); the file form is the suite's plain run.
    if (testOnServer()) {
        TestDbUtilsServer tc;
        return QTest::qExec(&tc, argc, argv);
    }
    TestDbUtils tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_dbutils.moc"
