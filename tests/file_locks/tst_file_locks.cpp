// SQLite's locks on the data file are POSIX record locks: they belong to the process and all go
// when any descriptor of the file is closed. These tests open every file dialog of the program,
// for real, on the application folder beside a live data file, and check from outside (the
// kernel's lock table, the sqlite3 program) that the lock is still held, that another reader
// sees every committed write and leaves the write-ahead log in place. The readers and writers of
// files named from outside refuse the database's own files.

#include "app/AppHost.h"
#include "app/Composition.h"
#include "app/MainRibbon.h"
#include "app/Startup.h"
#include "app/TFormDBUtils.h"
#include "app/TFormMain.h"
#include "catalog/TFormAddProduct.h"
#include "catalog/TFormEditMaterials.h"
#include "db/DatabaseFiles.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "exchange/JsonExchange.h"
#include "exchange/core/JsnFile.h"
#include "exchange/core/PhotoFiles.h"
#include "exchange/core/Workbook.h"
#include "print/ExcelSheet.h"
#include "print/PrintKinds.h"
#include "print/TFormReport.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"

#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

using namespace sale_shop;

namespace {

// The program's windows as start-up holds them, for the whole run of the test.
Composition::Windows g_windows;

} // namespace

namespace {

const QString kDataName = QStringLiteral("DB_QUARVEL.mdf");

// Whether the kernel's lock table lists a lock of this process on the file's inode.
bool holdsLock(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QString pid = QString::number(::getpid());
    const QString inode = QLatin1Char(':') + QString::number(st.st_ino);
    // "1: POSIX  ADVISORY  READ 4242 08:02:131090 1073741826 1073742335"
    for (const QByteArray& raw : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(raw).simplified().split(QLatin1Char(' '));
        if (f.size() >= 6 && !f.contains(QStringLiteral("->")) && f.at(4) == pid &&
            f.at(5).endsWith(inode))
            return true;
    }
    return false;
}

// A reader in another process: the sqlite3 program, which checkpoints and deletes the log when
// it believes itself the last connection.
QString outsideRead(const QString& db, const QString& statement) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (exe.isEmpty())
        return QStringLiteral("<no sqlite3 program>");
    QProcess p;
    p.start(exe, {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), db, statement});
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// The real file dialogs of the program with the message boxes scripted, and modal windows
// recorded and closed at once.
class RealFileDialogs : public ScriptedDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& dir) override {
        titles << title;
        return m_real.openFileName(parent, title, filter, dir);
    }
    QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& defaultSuffix, bool confirmOverwrite,
                         const QString& dir) override {
        titles << title;
        return m_real.saveFileName(parent, title, filter, defaultSuffix, confirmOverwrite, dir);
    }
    int execWindow(QDialog* window) override {
        if (window == runs)
            return window->exec();
        windows << window->windowTitle();
        return QDialog::Rejected;
    }
    QStringList titles, windows;
    QDialog* runs = nullptr; // the one window shown for real

private:
    RealDialogs m_real;
};

// Answers the next real file dialog: takes it to `folder`, waits until the folder is listed,
// asks the model for every row's icon and type as the views do, notes the names the dialog
// shows, then types `name` and accepts (an empty name cancels). A dialog that stays open after
// the accept (it refused the name) is noted and cancelled.
class Answerer : public QObject {
public:
    void arm(const QString& start, const QString& folder, const QString& name) {
        // A dialog without a folder of its own opens where the last one was: put that
        // elsewhere, so that the listing waited for below is made after the answerer is there.
        {
            QFileDialog probe;
            probe.setOption(QFileDialog::DontUseNativeDialog, true);
            probe.setDirectory(start);
        }
        m_folder = QDir::cleanPath(folder);
        m_name = name;
        m_dialog.clear();
        m_loaded = m_answered = false;
        shown = stayedOpen = false;
        listed.clear();
        failure.clear();
        m_deadline = QDeadlineTimer(30000);
        connect(&m_timer, &QTimer::timeout, this, &Answerer::tick, Qt::UniqueConnection);
        m_timer.start(20);
    }
    void disarm() { m_timer.stop(); }

    bool shown = false;
    bool stayedOpen = false;
    QStringList listed;
    QString failure;

private:
    void tick() {
        if (!m_dialog) {
            if (m_answered) {
                m_timer.stop();
                return;
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    m_dialog = d;
            if (!m_dialog) {
                if (m_deadline.hasExpired()) {
                    failure = QStringLiteral("no file dialog opened");
                    m_timer.stop();
                }
                return;
            }
            shown = true;
            auto* model = m_dialog->findChild<QFileSystemModel*>();
            if (!model) {
                failure = QStringLiteral("the dialog has no file system model");
                m_dialog->reject();
                return;
            }
            connect(model, &QFileSystemModel::directoryLoaded, this, [this](const QString& p) {
                if (QDir::cleanPath(p) == m_folder)
                    m_loaded = true;
            });
            m_dialog->setDirectory(m_folder);
            return;
        }
        if (m_answered) {
            // Still open after the accept: the dialog refused the name. A question of Qt's own
            // (replace the file?) is answered No, so that nothing is replaced.
            for (QMessageBox* box : m_dialog->findChildren<QMessageBox*>())
                if (box->isVisible()) {
                    box->done(QMessageBox::No);
                    return;
                }
            stayedOpen = true;
            m_dialog->reject();
            return;
        }
        if (!m_loaded) {
            if (m_deadline.hasExpired()) {
                failure = QStringLiteral("the folder was never listed");
                m_dialog->reject();
            }
            return;
        }
        auto* model = m_dialog->findChild<QFileSystemModel*>();
        const QModelIndex root = model->index(m_folder);
        for (int r = 0; r < model->rowCount(root); ++r)
            for (int c = 0; c < model->columnCount(root); ++c) {
                model->data(model->index(r, c, root), Qt::DecorationRole);
                model->data(model->index(r, c, root), Qt::DisplayRole);
            }
        if (auto* view = m_dialog->findChild<QListView*>(QStringLiteral("listView"))) {
            const QModelIndex shownRoot = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(shownRoot); ++r)
                listed << view->model()->index(r, 0, shownRoot).data().toString();
        }
        m_answered = true;
        if (m_name.isEmpty()) {
            m_dialog->reject();
            return;
        }
        m_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_name);
        QMetaObject::invokeMethod(m_dialog, "accept");
    }

    QTimer m_timer;
    QPointer<QFileDialog> m_dialog;
    QString m_folder, m_name;
    bool m_loaded = false, m_answered = false;
    QDeadlineTimer m_deadline;
};

// One way the program opens a file dialog.
struct Entry {
    const char* name;
    QString choose;                  // the file typed into the dialog; empty: cancelled
    std::function<void()> trigger;   // what the user does
    std::function<void()> expect;    // the message boxes that follow (scripted)
    std::function<bool()> completed; // what the chosen file did, when one was chosen
};

} // namespace

class TestFileLocks : public QObject {
    Q_OBJECT

    std::unique_ptr<SaleShop> m_shop;
    RealFileDialogs* m_dlg = nullptr;
    Answerer m_answerer;
    std::vector<Entry> m_entries;

    TSQL& sql() { return m_shop->sql(); }
    QString appDir() { return m_shop->fixture().shop().appDir(); }
    QString dataFile() { return m_shop->fixture().shop().dataFile(); }
    QString file(const QString& name) { return appDir() + name; }
    // The committed write watched: a client's balance, which no import replaces.
    double stock() {
        return m_shop->scalar(QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = 7"))
            .toDouble();
    }
    void addStock() {
        m_shop->db().exec(
            QStringLiteral("UPDATE _CLIENTS SET _BALANCE = _BALANCE + 1 WHERE _ID = 7"));
    }
    QString outsideStock() {
        return outsideRead(dataFile(),
                           QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = 7;"));
    }
    // A material to order (the JSON import gives the catalog new ids).
    int anyMaterial() {
        return m_shop->scalar(QStringLiteral("SELECT MIN(_ID) FROM _MATERIALS WHERE _ACTIVE = 1"))
            .toInt();
    }
    // The outside reader sees the stock the program committed last.
    bool outsideSeesStock(QString* seen) {
        *seen = outsideStock();
        bool ok = false;
        return seen->toDouble(&ok) == stock() && ok;
    }

    // The lock is held, the log is there, an outside reader sees the last write and leaves the
    // log, and a write after it reaches the file it reads.
    void verifyDatabaseIntact(const char* when) {
        const QString data = dataFile();
        QVERIFY2(holdsLock(data), when);
        QVERIFY2(QFileInfo::exists(data + QStringLiteral("-wal")), when);
        QString seen;
        QVERIFY2(outsideSeesStock(&seen), qPrintable(seen));
        QVERIFY2(QFileInfo::exists(data + QStringLiteral("-wal")), when);
        QVERIFY2(holdsLock(data), when);
        addStock();
        QVERIFY2(outsideSeesStock(&seen), qPrintable(seen));
    }

    void buildEntries() {
        auto ribbon = [] { return g_windows.FormMain->Ribbon1; };
        auto exists = [this](const char* name) {
            return [this, name] { return QFileInfo::exists(file(QString::fromLatin1(name))); };
        };
        m_entries = {
            {"materials editor photo",
             QStringLiteral("photo.jpg"),
             [this] {
                 g_windows.FormEditMaterials->showEditor();
                 sql().Q_EditMaterials->fetchAll();
                 QVERIFY(sql().Q_EditMaterials->locate(QStringLiteral("_ID"), anyMaterial()));
                 g_windows.FormEditMaterials->loadPhotoClick();
             },
             {},
             [this] {
                 return !m_shop
                             ->scalar(QStringLiteral("SELECT _IMAGE_NAME FROM _MATERIALS WHERE "
                                                     "_ID = :id"),
                                      {{"id", anyMaterial()}})
                             .toString()
                             .isEmpty();
             }},
            {"new product photo",
             QStringLiteral("photo.jpg"),
             [] {
                 g_windows.FormAddProduct->FormShow();
                 g_windows.FormAddProduct->addPhotoClick();
             },
             {},
             [] { return true; }},
            {"order saved to a file",
             QStringLiteral("order.idb"),
             [this] {
                 m_shop->useNewestOrder();
                 sql().AddProduct(anyMaterial(), 2);
                 g_windows.FormMain->dxBarLargeButton20Click();
             },
             {},
             exists("order.idb")},
            {"order read from a file", QStringLiteral("order.idb"),
             [] { g_windows.FormMain->dxBarLargeButton19Click(); },
             [this] { m_dlg->expectMessage(QMessageBox::No, QStringLiteral("Очистить")); },
             [] { return true; }},
            {"workbook import",
             QStringLiteral("catalog.xls"),
             [ribbon] { ribbon()->btnLoadWorkbook->click(); },
             {},
             [this] { return m_dlg->windows.size() == 1; }},
            {"JSON export", QStringLiteral("catalog.jsn"),
             [] { g_windows.FormJsonExchange->btnExportDataClick(); },
             [this] { m_dlg->expectMessage(QMessageBox::Ok, QStringLiteral("Экспорт данных")); },
             exists("ExportImages")},
            {"JSON import", QStringLiteral("catalog.jsn"),
             [] { g_windows.FormJsonExchange->btnImportDataClick(); },
             [this] {
                 m_dlg->expectMessage(QMessageBox::Yes, QStringLiteral("заменит весь каталог"))
                     .expectMessage(QMessageBox::Ok, QStringLiteral("Импорт данных"));
             },
             [] { return true; }},
            {"receipt saved as PDF",
             QStringLiteral("check.pdf"),
             [this] {
                 m_shop->checkout({{anyMaterial(), 1}});
                 QTimer::singleShot(0, g_windows.FormReport, [] {
                     g_windows.FormReport->SavePdfClick();
                     g_windows.FormReport->reject();
                 });
                 g_windows.FormReport->PrintSale(sql().Q_Edit_Order, PrintKind::Check);
             },
             {},
             exists("check.pdf")},
            {"price list",
             QStringLiteral("price.xlsx"),
             [ribbon] { ribbon()->btnPriceList->click(); },
             {},
             [this] { return m_dlg->windows.size() == 1; }},
            {"stock list",
             QStringLiteral("stock.xlsx"),
             [ribbon] { ribbon()->btnStockList->click(); },
             {},
             [this] { return m_dlg->windows.size() == 1; }},
            {"backup to restore", QString(), [] { g_windows.FormDBUtils->Button4Click(); }, {}, {}},
        };
    }

private slots:
    void initTestCase() {
        useShopLocale();
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(),
                 "the sqlite3 program is needed (scripts/deps.sh installs it)");
        m_shop = std::make_unique<SaleShop>(&AppHost::instance());
        // Files the dialogs choose beside the data file.
        QImage photo(16, 16, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        QVERIFY(photo.save(file(QStringLiteral("photo.jpg")), "JPG"));
        // The import window only reads the workbook once shown; here it is closed at once.
        QFile workbook(file(QStringLiteral("catalog.xls")));
        QVERIFY(workbook.open(QIODevice::WriteOnly));
        workbook.write("not read");
        workbook.close();
        // Every dialog starts in a folder of its own; the answerer then takes it to the
        // application folder, so that the listing seen is the one made there.
        QDir().mkpath(file(QStringLiteral("start")));
        QDir::setCurrent(file(QStringLiteral("start")));

        m_dlg = new RealFileDialogs;
        g_windows.FormMain = new TFormMain(sql());
        Composition::connectAdministration(*g_windows.FormMain, g_windows);
        g_windows.FormDBUtils = new TFormDBUtils(sql());
        g_windows.FormDBUtils->setMainWindowShown(
            [] { return g_windows.FormMain && g_windows.FormMain->isVisible(); });
        AppHost::instance().setWindows(&g_windows);
        Startup::createRemainingWindows(sql(), g_windows);
        Startup::connectWindows(sql(), g_windows);
        m_dlg->runs = g_windows.FormReport;
        g_windows.FormMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(g_windows.FormMain));
        buildEntries();
        QVERIFY(holdsLock(dataFile()));
    }

    void cleanupTestCase() {
        m_answerer.disarm();
        Startup::freeRemainingWindows(g_windows);
        AppHost::instance().setWindows(nullptr);
        delete g_windows.FormDBUtils;
        g_windows.FormDBUtils = nullptr;
        delete g_windows.FormMain;
        g_windows.FormMain = nullptr;
        delete m_dlg;
        m_dlg = nullptr;
        m_shop.reset();
    }

    // Every dialog of the program, opened on the application folder and answered there; the
    // database is untouched by it and by what the chosen file does.
    void dialogsKeepTheLock_data() {
        QTest::addColumn<int>("entry");
        for (size_t i = 0; i < m_entries.size(); ++i)
            QTest::newRow(m_entries[i].name) << int(i);
    }
    void dialogsKeepTheLock() {
        QFETCH(int, entry);
        const Entry& e = m_entries[size_t(entry)];
        addStock();
        m_dlg->clear();
        m_dlg->windows.clear();
        if (e.expect)
            e.expect();
        m_answerer.arm(file(QStringLiteral("start")), appDir(), e.choose);
        e.trigger();
        m_answerer.disarm();
        QVERIFY2(m_answerer.failure.isEmpty(), qPrintable(m_answerer.failure));
        QVERIFY(m_answerer.shown);
        QV_VERIFY_DIALOGS(*m_dlg);
        QVERIFY2(!m_answerer.listed.contains(kDataName),
                 qPrintable(m_answerer.listed.join(QLatin1Char(','))));
        if (e.completed)
            QVERIFY(e.completed());
        verifyDatabaseIntact(e.name);
    }

    // A typed name of the data file or its log is refused by the dialog itself, which stays
    // open; the caller gets nothing and the file is as it was.
    void typedDatabaseFileIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("save");
        QTest::newRow("open the data file") << kDataName << false;
        QTest::newRow("open its log") << kDataName + QStringLiteral("-wal") << false;
        QTest::newRow("save over the data file") << kDataName << true;
        QTest::newRow("save over its index") << kDataName + QStringLiteral("-shm") << true;
    }
    void typedDatabaseFileIsRefused() {
        QFETCH(QString, name);
        QFETCH(bool, save);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(dataFile()).constData(), &before), 0);
        m_dlg->clear();
        m_dlg->windows.clear();
        m_dlg->expectMessage(QMessageBox::Ok, QStringLiteral("принадлежит открытой базе данных"));
        m_answerer.arm(file(QStringLiteral("start")), appDir(), name);
        if (save)
            g_windows.FormJsonExchange->btnExportDataClick();
        else
            g_windows.FormMain->Ribbon1->btnLoadWorkbook->click();
        m_answerer.disarm();
        QVERIFY2(m_answerer.failure.isEmpty(), qPrintable(m_answerer.failure));
        QVERIFY(m_answerer.shown);
        QVERIFY2(m_answerer.stayedOpen, qPrintable(m_dlg->messageTexts().join(QLatin1Char('|'))));
        QV_VERIFY_DIALOGS(*m_dlg);
        QVERIFY(m_dlg->windows.isEmpty()); // the import window never saw the file
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(dataFile()).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        verifyDatabaseIntact(qPrintable(name));
    }

    // The attach dialog is the one that must list a data file: the program has closed its
    // database for it (the instance is reached as "master").
    void attachListsTheClosedDataFile() {
        m_dlg->clear();
        m_answerer.arm(file(QStringLiteral("start")), appDir(), QString());
        g_windows.FormDBUtils->cxButton1Click();
        m_answerer.disarm();
        QVERIFY2(m_answerer.failure.isEmpty(), qPrintable(m_answerer.failure));
        QVERIFY(m_dlg->titles.contains(QStringLiteral("Путь к базе данных")));
        QVERIFY2(m_answerer.listed.contains(kDataName),
                 qPrintable(m_answerer.listed.join(QLatin1Char(','))));
        InstanceConnection* c = sql().SQL_Connection;
        QVERIFY(!c->hasDatabase());
        c->setDatabase(QStringLiteral("QVDB"));
        c->connect();
        QVERIFY(sql().SetActiveQuery());
        verifyDatabaseIntact("after reconnecting");
    }

    // The files of an open database are recognised under every name that reaches them, and
    // only while it is open.
    void heldNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("held");
        const QString d = dataFile();
        QTest::newRow("data file") << d << true;
        QTest::newRow("log") << d + QStringLiteral("-wal") << true;
        QTest::newRow("index") << d + QStringLiteral("-shm") << true;
        QTest::newRow("journal, not there") << d + QStringLiteral("-journal") << true;
        QTest::newRow("another spelling")
            << appDir() + QStringLiteral("start/../") + kDataName << true;
        QTest::newRow("folder by a link") << appDir() + QStringLiteral("link/") + kDataName << true;
        QTest::newRow("hard link") << appDir() + QStringLiteral("hard.mdf") << true;
        QTest::newRow("another file") << file(QStringLiteral("photo.jpg")) << false;
        QTest::newRow("similar name") << d + QStringLiteral(".bak") << false;
    }
    void heldNames() {
        QFETCH(QString, path);
        QFETCH(bool, held);
        QFile::link(QDir::cleanPath(appDir()), appDir() + QStringLiteral("link"));
        ::link(QFile::encodeName(dataFile()).constData(),
               QFile::encodeName(appDir() + QStringLiteral("hard.mdf")).constData());
        QCOMPARE(DatabaseFiles::isHeld(path), held);
        // A second handle and its release leave the first one's registration.
        DatabaseFiles::hold(dataFile());
        DatabaseFiles::release(dataFile());
        QCOMPARE(DatabaseFiles::isHeld(path), held);
    }

    // What reads or writes a file named from outside refuses the database's files before
    // touching them.
    void readersAndWritersRefuse_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("suffix");
        for (const char* op :
             {"order file written", "order file read", "export file written", "export file read",
              "workbook read", "Excel file written", "photo of an import read", "receipt as PDF"})
            for (const char* suffix : {"", "-wal"})
                QTest::newRow(qPrintable(QString::fromLatin1(op) +
                                         (*suffix ? QStringLiteral(" (log)") : QString())))
                    << QString::fromLatin1(op) << QString::fromLatin1(suffix);
    }
    void readersAndWritersRefuse() {
        QFETCH(QString, operation);
        QFETCH(QString, suffix);
        const QString target = dataFile() + suffix;
        if (operation == QLatin1String("order file written")) {
            m_shop->useNewestOrder();
            sql().AddProduct(anyMaterial(), 1);
        }
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);
        QString error;
        try {
            if (operation == QLatin1String("order file written")) {
                sql().SaveOrderToFile(target);
            } else if (operation == QLatin1String("order file read")) {
                sql().LoadOrderFromFile(target);
            } else if (operation == QLatin1String("export file written")) {
                JsnFile::Writer w(target);
            } else if (operation == QLatin1String("export file read")) {
                JsnFile::read(target);
            } else if (operation == QLatin1String("workbook read")) {
                Workbook::read(target);
            } else if (operation == QLatin1String("Excel file written")) {
                xl::WorkbookFile w(target);
            } else if (operation == QLatin1String("photo of an import read")) {
                const QFileInfo info(target);
                const PhotoFiles::Loaded l = PhotoFiles::load(info.absolutePath(), info.fileName());
                QCOMPARE(int(l.result), int(PhotoFiles::Loaded::Refused));
                error = l.error;
            } else if (operation == QLatin1String("receipt as PDF")) {
                QVERIFY(!g_windows.FormReport->savePdf(target));
                error = DatabaseFiles::refusalText(target);
            }
        } catch (const DbError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(QStringLiteral("принадлежит открытой базе данных")),
                 qPrintable(error));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        verifyDatabaseIntact(qPrintable(operation));
    }
};

QTEST_MAIN(TestFileLocks)
#include "tst_file_locks.moc"
