/*
 * Drives the local-instance layer against real folders, SQLite files and registrations, then
 * checks both the answers and what is left on disk. Most tests build a TempShop, create an
 * instance, attach a data file to it and connect, in that order, and then disturb one link of that
 * chain. Refusals travel as DbError exceptions, which errorCode() turns into numbers to compare;
 * start-up through TSQL is watched through a host that records instead of showing windows. The
 * application folder, the working directory and the effective user belong to the whole process, so
 * a test that changes one puts it back.
 */
#include "data/AppPaths.h"
#include "data/InstanceConnection.h"
#include "data/LocalInstance.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/DbError.h"
#include "db/SqliteHandle.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Serves as both names in calls such as attach(QVDB, QVDB, file): the first argument is the
// instance, the second the database registered in it.
const QString QVDB = QStringLiteral("QVDB");

// Runs `f` and returns the code of the DbError it throws (0 when it throws none).
template <typename F> qint64 errorCode(F&& f, QString* message = nullptr) {
    try {
        // Only DbError is caught. Another exception type leaves through here and is not mistaken
        // for a refusal.
        f();
    } catch (const DbError& e) {
        if (message)
            *message = e.message();
        return e.code();
    }
    // Success is reported as 0, the value the data tables use for "connects". `message` is written
    // only on a throw, so the caller's string stays as it was when `f` succeeds.
    return 0;
}

// A fresh shop database file at `path` (the folders are created).
void makeShopFile(const QString& path) {
    // SQLite creates a missing file but not a missing folder, so paths such as
    // "elsewhere/shop.mdf" need this first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The connection is local, so it is gone before the caller attaches, damages or deletes the
    // file.
    InstanceConnection c;
    c.openFile(path);
    Schema::create(c);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failing QVERIFY returns from the function it stands in, which is why this helper returns
    // void. The test that called it goes on running.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// Start-up's data module with a host that records what it is asked to show.
class RecordingHost : public TSQL::Host {
public:
    // Records the request and answers false without opening anything, so a start that ends here
    // leaves DatabaseReady false.
    bool showDatabaseAdministration() {
        administration = true;
        return false;
    }
    // Errors and plain messages go into the same list, so a check that `errors` holds one entry
    // also rules out a stray message.
    void showError(const QString& text) { errors << text; }
    void showMessage(const QString& text) { errors << text; }
    bool searchAllTicked() const { return false; }
    bool administration = false;
    QStringList errors;
};

// A file system of 4 MB mounted for the test (only root may mount one); fill() takes its last
// free byte.
class SmallDisk {
public:
    // The path is cleaned because callers build it with "..": an application folder /t/app/ plus
    // "../disk" becomes /t/disk, and mkpath, mount and umount all get that same form.
    explicit SmallDisk(const QString& where) : m_path(QDir::cleanPath(where)) {
        QDir().mkpath(m_path);
        // The user check comes first, so mount is not even started for an ordinary user. An exit
        // code other than 0, or a mount program that cannot be run, leaves m_mounted false;
        // callers must test mounted() before fill(), which would otherwise write to the
        // surrounding disk.
        m_mounted =
            ::geteuid() == 0 &&
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=4m"), QStringLiteral("tmpfs"), m_path}) == 0;
    }
    ~SmallDisk() {
        // The lazy option detaches the mount even while a file on it is still open, so a test that
        // returns early does not leave it behind.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }
    void fill() {
        QFile f(m_path + QStringLiteral("/filler"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers writes, so a write can look complete before the disk has refused it; the
        // flush brings the refusal out in the same round. With 4 MB and blocks of 4096 bytes the
        // loop ends after at most 1024 rounds, fewer when the shop's own files already take space.
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    // Gives the space back so that the later start on the same disk can write again.
    void unfill() { QFile::remove(m_path + QStringLiteral("/filler")); }

private:
    QString m_path;
    bool m_mounted = false;
};

// File permissions count for root only through another effective user: the scope runs as an
// ordinary user when the tests run as root.
class OrdinaryUser {
public:
    OrdinaryUser() : m_switched(::geteuid() == 0) {
        if (m_switched) {
            // The group has to change first: once the effective user is no longer root, the
            // process may not change its group. Only the effective ids change, which is what lets
            // the destructor return to root.
            QVERIFY(::setegid(65534) == 0);
            QVERIFY(::seteuid(65534) == 0);
        }
    }
    ~OrdinaryUser() {
        if (m_switched) {
            // The reverse order of the constructor: root's user id comes back first, because
            // setting the group needs it.
            QVERIFY(::seteuid(0) == 0);
            QVERIFY(::setegid(0) == 0);
        }
    }

private:
    // Remembered from construction, since geteuid() no longer answers 0 while the scope is active.
    // It is false for an ordinary user, and then both ends of the scope do nothing.
    bool m_switched;
};
} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot X with a partner X_data is called once for each row the partner adds. There is no init or
// cleanup slot, so each test sets up its own shop.
class TestInstance : public QObject {
    Q_OBJECT
private slots:
    void instanceNameOf_data();
    void instanceNameOf();
    void createStopDelete();
    void deleteKeepsDataFiles();
    void damagedRegistrationCountsAsMissing();
    void attachDetach();
    void attachRefusals_data();
    void attachRefusals();
    void staleRegistrationGivesWay();
    void logFileNames_data();
    void logFileNames();
    void attachPathWithQuote();
    void connectErrors_data();
    void connectErrors();
    void connectOpensAttachedFileInWal();
    void firstStart();
    void firstStartKeepsExistingFile();
    void lostFileIsNotRecreated();
    void recoveryOfMissingInstance();
    void detachDatabase();
    void environmentFaultsInRussian_data();
    void environmentFaultsInRussian();
    void registrationLostIsNoFirstStart();
};

// An empty expected name means the server is not taken as a local instance. The prefix matches in
// any letter case while the name keeps its own: "(localdb)\\qvdb" gives "qvdb", not "QVDB".
void TestInstance::instanceNameOf_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::newRow("as written") << "(localDB)\\QVDB"
                                << "QVDB";
    QTest::newRow("window spelling") << "(LocalDB)\\QVDB"
                                     << "QVDB";
    QTest::newRow("lower case") << "(localdb)\\qvdb"
                                << "qvdb";
    QTest::newRow("no prefix") << "QVDB"
                               << "";
    QTest::newRow("network server") << "shop-pc\\QVDB"
                                    << "";
    QTest::newRow("empty name") << "(localdb)\\"
                                << "";
    // The name becomes a folder below the instances root, as createStopDelete shows, so a name
    // with a path separator must be rejected or it could lead out of that root.
    QTest::newRow("path escape") << "(localdb)\\..\\etc"
                                 << "";
    QTest::newRow("slash") << "(localdb)\\a/b"
                           << "";
}

void TestInstance::instanceNameOf() {
    QFETCH(QString, server);
    QFETCH(QString, name);
    QCOMPARE(LocalInstance::instanceNameOf(server), name);
}

void TestInstance::createStopDelete() {
    TempShop shop;
    QVERIFY(!LocalInstance::exists(QVDB));
    // Stopping or removing an instance that does not exist answers false; it does not throw.
    QVERIFY(!LocalInstance::stop(QVDB));
    QVERIFY(!LocalInstance::remove(QVDB));

    QVERIFY(LocalInstance::create(QVDB));
    QVERIFY(LocalInstance::exists(QVDB));
    // Instance names are looked up without regard to letter case, so the folder QVDB also answers
    // to "qvdb".
    QVERIFY(LocalInstance::exists(QStringLiteral("qvdb")));
    QVERIFY(LocalInstance::isRunning(QVDB));
    const QString reg = shop.instancesRoot() + QStringLiteral("/QVDB/instance.json");
    QVERIFY(QFileInfo(reg).isFile());
    // The lambda closes the file before parsing. If it could not be opened, readAll() gives no
    // bytes, the parse yields no object and the check fails.
    QVERIFY(QJsonDocument::fromJson([&] {
                QFile f(reg);
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }())
                .isObject());

    // Stopping changes the running state only. The registration stays, so exists() remains true
    // while isRunning() turns false.
    QVERIFY(LocalInstance::stop(QVDB));
    QVERIFY(LocalInstance::exists(QVDB));
    QVERIFY(!LocalInstance::isRunning(QVDB));
    // A connection starts a stopped instance.
    InstanceConnection c;
    // "master" names the instance itself, not an attached file: the connection counts as connected
    // while hasDatabase() is false. No data file has been made at this point.
    c.setDatabase(QStringLiteral("master"));
    c.connect();
    QVERIFY(c.connected());
    QVERIFY(!c.hasDatabase());
    QVERIFY(LocalInstance::isRunning(QVDB));
    c.disconnect();

    // Creating an existing instance keeps it (and its registrations).
    makeShopFile(shop.dataFile());
    LocalInstance::attach(QVDB, QVDB, shop.dataFile());
    QVERIFY(LocalInstance::create(QVDB));
    QCOMPARE(LocalInstance::attachedFile(QVDB, QVDB), shop.dataFile());

    QVERIFY(LocalInstance::remove(QVDB));
    QVERIFY(!LocalInstance::exists(QVDB));
    // With no data file inside, the instance folder itself goes too; deleteKeepsDataFiles covers
    // the case where it has to stay.
    QVERIFY(!QFileInfo::exists(shop.instancesRoot() + QStringLiteral("/QVDB")));
    QVERIFY(LocalInstance::attachedFile(QVDB, QVDB).isEmpty());
    QVERIFY(!LocalInstance::remove(QVDB));
}

void TestInstance::deleteKeepsDataFiles() {
    TempShop shop;
    QVERIFY(LocalInstance::create(QVDB));
    // Even a data file kept inside the instance folder survives the deletion.
    const QString inside = LocalInstance::folderOf(QVDB) + QStringLiteral("/inside.mdf");
    makeShopFile(inside);
    makeShopFile(shop.dataFile());
    LocalInstance::attach(QVDB, QVDB, shop.dataFile());
    LocalInstance::attach(QVDB, QStringLiteral("OTHER"), inside);
    QVERIFY(LocalInstance::remove(QVDB));
    // inside.mdf still lies in the instance folder, so the folder is still there. exists() must
    // therefore go by the registration and not by the folder.
    QVERIFY(!LocalInstance::exists(QVDB));
    QVERIFY(QFileInfo(shop.dataFile()).isFile());
    QVERIFY(QFileInfo(inside).isFile());
    QVERIFY(Schema::isShopDatabase(inside));
}

void TestInstance::damagedRegistrationCountsAsMissing() {
    TempShop shop;
    QVERIFY(LocalInstance::create(QVDB));
    writeBytes(LocalInstance::folderOf(QVDB) + QStringLiteral("/instance.json"), "{ not json");
    QVERIFY(!LocalInstance::exists(QVDB));
    InstanceConnection c;
    // An unreadable registration gives the same code as an instance that was never created, so the
    // same cure applies: recreateLocalInstance().
    QCOMPARE(errorCode([&] { c.connect(); }), DbError::InstanceMissing);
    ShopFiles::recreateLocalInstance();
    QVERIFY(LocalInstance::exists(QVDB));
}

void TestInstance::attachDetach() {
    TempShop shop;
    QVERIFY(LocalInstance::create(QVDB));
    // appDir() ends with a slash and paths are appended to it directly, while instancesRoot() and
    // folderOf() need one added.
    const QString file = shop.appDir() + QStringLiteral("data/shop.mdf");
    makeShopFile(file);
    // A relative path is registered absolute.
    const QString cwd = QDir::currentPath();
    // The relative path means something only while this is the working directory. It is put back
    // before the lookups, so they match only if attach resolved the path when it was called.
    QDir::setCurrent(shop.appDir());
    LocalInstance::attach(QVDB, QVDB, QStringLiteral("data/shop.mdf"));
    QDir::setCurrent(cwd);
    QCOMPARE(LocalInstance::attachedFile(QVDB, QVDB), file);
    QCOMPARE(LocalInstance::attachedFile(QVDB, QStringLiteral("qvdb")), file);
    QCOMPARE(LocalInstance::attachedLogFile(QVDB, QVDB),
             shop.appDir() + QStringLiteral("data/shop_log.ldf"));

    LocalInstance::detach(QVDB, QVDB);
    QVERIFY(LocalInstance::attachedFile(QVDB, QVDB).isEmpty());
    QVERIFY(QFileInfo(file).isFile());
    // Two failures are told apart: an instance without this database gives Generic, and after
    // remove() the same call gives InstanceMissing.
    QCOMPARE(errorCode([&] { LocalInstance::detach(QVDB, QVDB); }), DbError::Generic);
    QVERIFY(LocalInstance::remove(QVDB));
    QCOMPARE(errorCode([&] { LocalInstance::detach(QVDB, QVDB); }), DbError::InstanceMissing);
}

// `what` picks the branch of attachRefusals that prepares the obstacle; `code` is what attach must
// throw for it.
void TestInstance::attachRefusals_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("reason"); // a fragment of the message; empty: any message
    QTest::newRow("no instance") << "noinstance" << DbError::InstanceMissing << QString();
    QTest::newRow("name taken") << "taken" << DbError::Generic << QString();
    QTest::newRow("file missing") << "missing" << DbError::Generic << QString();
    QTest::newRow("not a database") << "garbage" << DbError::Generic << QString();
    QTest::newRow("no shop tables") << "foreign" << DbError::Generic << QString();
    QTest::newRow("file attached under other name") << "twice" << DbError::Generic << QString();
    // What the chosen name really is, not "not found" or "no tables".
    QTest::newRow("folder") << "folder" << DbError::Generic
                            << QStringLiteral("это папка, а не файл");
    QTest::newRow("empty file") << "empty" << DbError::Generic << QStringLiteral("пуст.");
    QTest::newRow("named pipe") << "fifo" << DbError::Generic
                                << QStringLiteral("не является обычным файлом");
}

void TestInstance::attachRefusals() {
    QFETCH(QString, what);
    QFETCH(qint64, code);
    QFETCH(QString, reason);
    TempShop shop;
    const QString first = shop.appDir() + QStringLiteral("first.mdf");
    const QString second = shop.appDir() + QStringLiteral("second.mdf");
    makeShopFile(first);
    makeShopFile(second);
    // These defaults would attach without trouble once the instance exists: a sound file under a
    // free name. Each branch below spoils one thing, so the refusal can only come from that.
    QString target = second;
    QString database = QVDB;
    if (what != QLatin1String("noinstance"))
        QVERIFY(LocalInstance::create(QVDB));
    if (what == QLatin1String("taken")) {
        // The name is now held by an existing file, and the attach under test offers `second` for
        // the same name.
        LocalInstance::attach(QVDB, QVDB, first);
    } else if (what == QLatin1String("missing")) {
        target = shop.appDir() + QStringLiteral("absent.mdf");
    } else if (what == QLatin1String("garbage")) {
        target = shop.appDir() + QStringLiteral("garbage.mdf");
        // Two blocks of 'x' have a plausible size but no SQLite header, unlike the "foreign" row,
        // which is a valid database without the shop's tables.
        writeBytes(target, QByteArray(8192, 'x'));
    } else if (what == QLatin1String("foreign")) {
        target = shop.appDir() + QStringLiteral("foreign.mdf");
        InstanceConnection f;
        f.openFile(target);
        f.exec(QStringLiteral("CREATE TABLE t (a INTEGER)"));
    } else if (what == QLatin1String("twice")) {
        // Here the name QVDB is free, but the file already belongs to OTHER in the same instance.
        LocalInstance::attach(QVDB, QStringLiteral("OTHER"), second);
    } else if (what == QLatin1String("folder") || what == QLatin1String("empty") ||
               what == QLatin1String("fifo")) {
        target = shop.appDir() + QStringLiteral("odd.mdf");
        QVERIFY(makeHostileFile(what.toLatin1(), target));
    }
    QString message;
    QCOMPARE(errorCode([&] { LocalInstance::attach(QVDB, database, target); }, &message), code);
    QVERIFY(!message.isEmpty());
    QVERIFY2(message.contains(reason), qPrintable(message));
    // A refused attach changes no registration.
    if (what == QLatin1String("taken"))
        QCOMPARE(LocalInstance::attachedFile(QVDB, QVDB), first);
    else
        QVERIFY(LocalInstance::attachedFile(QVDB, QVDB).isEmpty());
    // SQLite creates a missing file when it opens one for writing, so probing the absent path must
    // not leave an empty database there.
    QVERIFY(!QFileInfo::exists(shop.appDir() + QStringLiteral("absent.mdf")));
}

void TestInstance::staleRegistrationGivesWay() {
    TempShop shop;
    QVERIFY(LocalInstance::create(QVDB));
    const QString lost = shop.appDir() + QStringLiteral("lost.mdf");
    makeShopFile(lost);
    LocalInstance::attach(QVDB, QVDB, lost);
    QVERIFY(QFile::remove(lost));
    // The lost file's registration must not block attaching a new one.
    makeShopFile(shop.dataFile());
    // Attaching under a name held by an existing file is refused in the "taken" row of
    // attachRefusals. The holder's file is gone here, so the name may pass to the new one.
    ShopFiles::attachFile(shop.dataFile());
    QCOMPARE(LocalInstance::attachedFile(QVDB, QVDB), shop.dataFile());
    InstanceConnection c;
    c.connect();
    QVERIFY(c.hasDatabase());
}

// The log name comes from replacing ".mdf" with "_log.ldf" wherever it occurs, folders included,
// and the match is case-sensitive. Where nothing matches, "_log.ldf" is appended: "/srv/SHOP.MDF"
// becomes "/srv/SHOP.MDF_log.ldf".
void TestInstance::logFileNames_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("log");
    QTest::newRow("shop.mdf") << "/srv/shop/shop.mdf"
                              << "/srv/shop/shop_log.ldf";
    QTest::newRow("every .mdf") << "/srv/a.mdf.d/shop.mdf"
                                << "/srv/a_log.ldf.d/shop_log.ldf";
    QTest::newRow("upper case kept") << "/srv/SHOP.MDF"
                                     << "/srv/SHOP.MDF_log.ldf";
    QTest::newRow("no extension") << "/srv/shop"
                                  << "/srv/shop_log.ldf";
}

void TestInstance::logFileNames() {
    QFETCH(QString, data);
    QFETCH(QString, log);
    QCOMPARE(LocalInstance::logFileFor(data), log);
}

void TestInstance::attachPathWithQuote() {
    TempShop shop;
    QVERIFY(LocalInstance::create(QVDB));
    // An apostrophe ends a string literal in SQL, so this path comes through whole only if the
    // attach and connect steps never paste it raw into a statement.
    const QString file = shop.appDir() + QStringLiteral("O'Brien's shop/shop.mdf");
    makeShopFile(file);
    {
        // The writer lives in its own block so that it is gone before the file is attached and
        // opened through the instance.
        InstanceConnection w;
        w.openFile(file);
        test_shop::insert(w, test_shop::Client(QStringLiteral("Д'Артаньян")));
    }
    ShopFiles::attachFile(file);
    QCOMPARE(LocalInstance::attachedFile(QVDB, QVDB), file);
    QCOMPARE(LocalInstance::attachedLogFile(QVDB, QVDB),
             shop.appDir() + QStringLiteral("O'Brien's shop/shop_log.ldf"));
    InstanceConnection c;
    c.setServer(ShopFiles::serverName());
    c.setDatabase(QVDB);
    c.connect();
    QCOMPARE(c.fileName(), file);
    // The LIKE pattern finds the client by its first letter, which keeps the apostrophe out of the
    // query text.
    QCOMPARE(
        c.scalar(QStringLiteral("SELECT _USER FROM _CLIENTS WHERE _USER LIKE 'Д%'")).toString(),
        QStringLiteral("Д'Артаньян"));
}

// The codes form two levels. Without an instance the answer is InstanceMissing, even for "master";
// with one, a database that is unknown, lost or unusable gives CannotOpenDatabase. "master" needs
// the instance only, so it connects with nothing attached.
void TestInstance::connectErrors_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("database");
    QTest::addColumn<qint64>("code");
    QTest::newRow("no instance, QVDB") << "none"
                                       << "QVDB" << DbError::InstanceMissing;
    QTest::newRow("no instance, master") << "none"
                                         << "master" << DbError::InstanceMissing;
    QTest::newRow("deleted instance") << "deleted"
                                      << "QVDB" << DbError::InstanceMissing;
    QTest::newRow("nothing attached") << "empty"
                                      << "QVDB" << DbError::CannotOpenDatabase;
    QTest::newRow("other database name") << "attached"
                                         << "SHOP2" << DbError::CannotOpenDatabase;
    QTest::newRow("file lost") << "lost"
                               << "QVDB" << DbError::CannotOpenDatabase;
    QTest::newRow("file overwritten") << "garbage"
                                      << "QVDB" << DbError::CannotOpenDatabase;
    QTest::newRow("tables dropped") << "foreign"
                                    << "QVDB" << DbError::CannotOpenDatabase;
    QTest::newRow("master with instance") << "empty"
                                          << "master" << qint64(0);
    QTest::newRow("attached") << "attached"
                              << "QVDB" << qint64(0);
}

void TestInstance::connectErrors() {
    QFETCH(QString, setup);
    QFETCH(QString, database);
    QFETCH(qint64, code);
    TempShop shop;
    // The setups build on each other: "none" makes nothing, "empty" only the instance, and the
    // rest also attach a sound file.
    if (setup != QLatin1String("none")) {
        QVERIFY(LocalInstance::create(QVDB));
        if (setup != QLatin1String("empty")) {
            makeShopFile(shop.dataFile());
            ShopFiles::attachFile(shop.dataFile());
        }
    }
    // The damage comes after attaching because attach itself refuses absent, garbage and foreign
    // files, as attachRefusals checks.
    if (setup == QLatin1String("deleted"))
        QVERIFY(LocalInstance::remove(QVDB));
    else if (setup == QLatin1String("lost"))
        QVERIFY(QFile::remove(shop.dataFile()));
    else if (setup == QLatin1String("garbage"))
        writeBytes(shop.dataFile(), QByteArray(4096, '\x7f'));
    else if (setup == QLatin1String("foreign")) {
        InstanceConnection f;
        f.openFile(shop.dataFile());
        // One missing table is enough for the file to stop counting as a shop database, although
        // SQLite can still open it.
        f.exec(QStringLiteral("DROP TABLE _settings"));
    }

    InstanceConnection c;
    c.setServer(QStringLiteral("(localDB)\\QVDB"));
    c.setDatabase(database);
    // The spy has to exist before connect(), or the signal sent during the call would go
    // uncounted.
    QSignalSpy changed(&c, &DbConnection::connectionChanged);
    QString message;
    QCOMPARE(errorCode([&] { c.connect(); }, &message), code);
    if (code != 0) {
        // A failed connect must leave nothing half open: both flags are false, and a later
        // statement throws CannotOpenDatabase.
        QVERIFY(!c.connected());
        QVERIFY(!c.hasDatabase());
        QVERIFY(message.contains(QStringLiteral("QVDB")) || message.contains(database));
        QCOMPARE(errorCode([&] { c.exec(QStringLiteral("SELECT 1")); }),
                 DbError::CannotOpenDatabase);
    } else {
        QVERIFY(c.connected());
        // Only the QVDB row has a data file behind the connection; "master" is connected without
        // one. Both report the change exactly once.
        QCOMPARE(c.hasDatabase(), database == QVDB);
        QCOMPARE(changed.count(), 1);
    }
    // SQLite must not have created an empty file where the lost one was.
    if (setup == QLatin1String("lost"))
        QVERIFY(!QFileInfo::exists(shop.dataFile()));
}

void TestInstance::connectOpensAttachedFileInWal() {
    TempShop shop;
    QVERIFY(LocalInstance::create(QVDB));
    const QString file = shop.appDir() + QStringLiteral("elsewhere/shop.mdf");
    makeShopFile(file);
    ShopFiles::attachFile(file);
    InstanceConnection c;
    c.connect();
    QVERIFY(c.hasDatabase());
    QCOMPARE(c.fileName(), file);
    QVERIFY(sqliteHandle(c) != nullptr);
    QCOMPARE(c.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(Schema::version(c), Schema::CurrentVersion);
    // The connection can go back to master and to the database again.
    c.setDatabase(QStringLiteral("master"));
    // connect() is called on a connection that is already open, with no disconnect() before it, so
    // it has to let go of the old database before taking the new name.
    c.connect();
    QVERIFY(c.connected() && !c.hasDatabase());
    c.setDatabase(QVDB);
    c.connect();
    QVERIFY(c.hasDatabase());
}

void TestInstance::firstStart() {
    TempShop shop;
    QVERIFY(ShopFiles::firstStartNeeded());
    ShopFiles::prepareFirstStart();
    // One call creates the instance, the data file and the registration, and a second start must
    // then see nothing left to prepare.
    QVERIFY(!ShopFiles::firstStartNeeded());
    QVERIFY(LocalInstance::exists(QVDB));
    QVERIFY(QFileInfo(shop.dataFile()).isFile());
    QCOMPARE(LocalInstance::attachedFile(QVDB, QVDB), shop.dataFile());
    QCOMPARE(LocalInstance::attachedLogFile(QVDB, QVDB),
             shop.appDir() + QStringLiteral("DB_QUARVEL_log.ldf"));
    // No temporary file is left beside it (only the file's own write-ahead log may be).
    QStringList left = QDir(shop.appDir()).entryList(QDir::Files | QDir::Hidden);
    // Only the write-ahead companions are taken out of the list. Hidden files are listed as well,
    // so a leftover temporary file whose name starts with a dot would fail the comparison below.
    left.removeAll(QStringLiteral("DB_QUARVEL.mdf-wal"));
    left.removeAll(QStringLiteral("DB_QUARVEL.mdf-shm"));
    QCOMPARE(left, QStringList{QStringLiteral("DB_QUARVEL.mdf")});

    InstanceConnection c;
    c.connect();
    QCOMPARE(Schema::version(c), Schema::CurrentVersion);
    // A new shop is usable but has no trade in it: payment types are filled in, settings hold
    // exactly one row and sales hold none.
    QVERIFY(c.scalar(QStringLiteral("SELECT COUNT(*) FROM _TYPE_PAY")).toInt() >= 3);
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM _settings")).toInt(), 1);
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM _sales")).toInt(), 0);
}

void TestInstance::firstStartKeepsExistingFile() {
    TempShop shop;
    makeShopFile(shop.dataFile());
    {
        InstanceConnection w;
        w.openFile(shop.dataFile());
        // This client marks the file. An empty shop put in its place would make the final count 0
        // instead of 1.
        test_shop::insert(w, test_shop::Client(QStringLiteral("Иванов")).balance(-10));
    }
    // The data file alone decides this; no instance has been created yet.
    QVERIFY(!ShopFiles::firstStartNeeded());
    // Called anyway, it must attach the file, not replace it.
    ShopFiles::prepareFirstStart();
    InstanceConnection c;
    c.connect();
    QCOMPARE(
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS WHERE _USER = 'Иванов'")).toInt(),
        1);
}

void TestInstance::lostFileIsNotRecreated() {
    TempShop shop;
    ShopFiles::prepareFirstStart();
    QVERIFY(QFile::remove(shop.dataFile()));
    // The instance still exists and remembers the file, so this is a loss to report and not a new
    // machine. Answering true would let start-up put an empty shop where the old one was.
    QVERIFY(!ShopFiles::firstStartNeeded());
    InstanceConnection c;
    QCOMPARE(errorCode([&] { c.connect(); }), DbError::CannotOpenDatabase);
    QVERIFY(!QFileInfo::exists(shop.dataFile()));
    // Recovery without a data file beside the program attaches nothing either.
    QVERIFY(errorCode([&] { ShopFiles::attachDatabaseFile(c); }) != 0);
    QVERIFY(!QFileInfo::exists(shop.dataFile()));
}

void TestInstance::recoveryOfMissingInstance() {
    // The data file is there but the instance is gone: recreate, attach, connect.
    TempShop shop;
    makeShopFile(shop.dataFile());
    InstanceConnection c;
    c.setServer(ShopFiles::serverName());
    c.setDatabase(QVDB);
    QCOMPARE(errorCode([&] { c.connect(); }), DbError::InstanceMissing);
    ShopFiles::recreateLocalInstance();
    // The error moves on by one step: the instance exists again but starts without registrations,
    // so now the database is what cannot be opened.
    QCOMPARE(errorCode([&] { c.connect(); }), DbError::CannotOpenDatabase);
    ShopFiles::attachDatabaseFile(c);
    // attachDatabaseFile() leaves the connection on "master". The caller must name the database
    // again and reconnect before it can read shop data.
    QCOMPARE(c.database(), QStringLiteral("master"));
    QVERIFY(c.connected());
    c.setDatabase(QVDB);
    c.connect();
    QVERIFY(c.hasDatabase());
    QCOMPARE(LocalInstance::attachedLogFile(QVDB, QVDB),
             shop.appDir() + QStringLiteral("DB_QUARVEL_log.ldf"));

    // Recreating drops the registration, never the file.
    c.disconnect();
    // Unlike LocalInstance::create(), which keeps an existing instance and what is attached to it,
    // this one starts over with an empty registration.
    ShopFiles::recreateLocalInstance();
    QVERIFY(LocalInstance::exists(QVDB));
    QVERIFY(LocalInstance::attachedFile(QVDB, QVDB).isEmpty());
    QVERIFY(Schema::isShopDatabase(shop.dataFile()));
}

void TestInstance::detachDatabase() {
    TempShop shop;
    ShopFiles::prepareFirstStart();
    InstanceConnection c;
    c.connect();
    ShopFiles::detachDatabase(c);
    QVERIFY(!c.connected());
    QVERIFY(LocalInstance::attachedFile(QVDB, QVDB).isEmpty());
    QVERIFY(LocalInstance::exists(QVDB));
    QVERIFY(Schema::isShopDatabase(shop.dataFile()));
    // The instance is still there, so connecting to "master" would succeed. The error shows that
    // the connection still asks for QVDB after the detach.
    QCOMPARE(errorCode([&] { c.connect(); }), DbError::CannotOpenDatabase);
    // A second attach in the same run uses the file chosen the second time.
    const QString other = shop.appDir() + QStringLiteral("other/shop.mdf");
    // The first data file still exists beside the program, so comparing fileName() with `other`
    // proves that the new choice wins.
    makeShopFile(other);
    ShopFiles::attachFile(other);
    c.connect();
    QCOMPARE(c.fileName(), other);
}

// `fault` selects the setup and `expected` is a fragment of the message shown. Faults at start are
// read from what the host recorded, faults during work from the exception of a failed write.
void TestInstance::environmentFaultsInRussian_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expected");
    QTest::newRow("read-only folder at start") << "readonly"
                                               << "доступна для записи";
    QTest::newRow("full disk at start") << "full"
                                        << "недостаточно места";
    QTest::newRow("full disk during work") << "fullwork"
                                           << "недостаточно места";
    QTest::newRow("database locked by another program") << "locked"
                                                        << "занята";
}

// A sound file on a full disk, in a read-only folder or locked by another program is reported as
// what it is, in Russian, with what to do; start-up does not take it for a damaged file (no
// recovery, no administration window) and the file stays sound.
void TestInstance::environmentFaultsInRussian() {
    QFETCH(QString, fault);
    QFETCH(QString, expected);
    TempShop shop;
    // A full disk for real: the shop on a small file system of its own.
    std::unique_ptr<SmallDisk> disk;
    if (fault.startsWith(QLatin1String("full"))) {
        // The disk is mounted next to the application folder, inside the temporary shop. It is
        // declared after `shop`, so it is unmounted before the shop is destroyed.
        disk = std::make_unique<SmallDisk>(shop.appDir() + QStringLiteral("../disk"));
        if (!disk->mounted())
            QSKIP("a small file system cannot be mounted here (needs root)");
        AppPaths::setAppDir(disk->path());
    }
    // Runs after the application folder has been redirected, so that the data file is created on
    // the small disk.
    ShopFiles::prepareFirstStart();
    const QByteArray data = QFile::encodeName(AppPaths::dataFile());
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(AppPaths::appDir()));
    QString text;
    qint64 code = 0;
    if (fault == QLatin1String("readonly") || fault == QLatin1String("full")) {
        InstanceConnection holder; // keeps the shared-memory file of the log in place
        if (fault == QLatin1String("readonly")) {
            // Everything readable by anyone, the folder of the data file writable by nobody.
            QCOMPARE(
                ::chmod(QFile::encodeName(QDir::cleanPath(shop.appDir() + "..")).constData(), 0755),
                0);
            // The file itself stays writable for everyone, so the folder is the only obstacle.
            // Mode 0555 allows listing and entering but no new files, and SQLite creates its log
            // files in that folder.
            QCOMPARE(::chmod(data.constData(), 0666), 0);
            QCOMPARE(::chmod(folder.constData(), 0555), 0);
        } else {
            // The start must write (an index to make) and the disk has no room left.
            holder.openFile(AppPaths::dataFile());
            holder.exec(QStringLiteral("DROP INDEX ix_temp_mat_art"));
            // Filled only after the index is dropped, because that statement needs disk space too.
            disk->fill();
        }
        RecordingHost host;
        {
            // Declared before `sql`, so it is destroyed after it: the data module is also torn
            // down as the ordinary user, and root is back in time for the chmod below.
            std::unique_ptr<OrdinaryUser> user;
            if (fault == QLatin1String("readonly"))
                user = std::make_unique<OrdinaryUser>();
            TSQL sql(&host);
            sql.DataModuleCreate();
            QVERIFY(!sql.DatabaseReady);
        }
        ::chmod(folder.constData(), 0755);
        if (disk)
            disk->unfill();
        QVERIFY(!host.administration);
        // Exactly one text may appear: silence would hide the fault, and a second entry would mean
        // that start-up went on to another step.
        QCOMPARE(host.errors.size(), 1);
        text = host.errors.first();
    } else {
        InstanceConnection c;
        c.connect();
        InstanceConnection other;
        // A second connection to the same file plays the other program. Its open transaction is
        // what the INSERT below runs into in the "locked" row.
        other.openFile(AppPaths::dataFile());
        std::unique_ptr<DbConnection::Transaction> holding;
        if (fault == QLatin1String("locked"))
            holding = std::make_unique<DbConnection::Transaction>(other);
        else
            disk->fill();
        try {
            // The picture takes about 49 blocks of the size fill() writes, so it cannot fit into
            // what is left of a full disk.
            c.exec(QStringLiteral("INSERT INTO _Images (_IMAGE) VALUES (randomblob(200000))"));
            QFAIL("the write went through");
        } catch (const DbError& e) {
            text = e.message();
            code = e.code();
        }
        // The lock must be released before the start at the end of the test, which would otherwise
        // meet it again. In the "fullwork" row the pointer is empty and this does nothing.
        holding.reset();
        if (disk)
            disk->unfill();
        // Generic keeps this apart from CannotOpenDatabase, the code connectErrors expects for a
        // lost or overwritten file.
        QCOMPARE(code, DbError::Generic);
    }
    QVERIFY2(text.contains(expected), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("повреждён")), qPrintable(text));
    QVERIFY(Schema::isShopDatabase(AppPaths::dataFile()));
    // Once the fault is gone the program starts.
    {
        RecordingHost host;
        TSQL sql(&host);
        sql.DataModuleCreate();
        QVERIFY2(sql.DatabaseReady, qPrintable(host.errors.join('\n')));
        sql.DatabaseReady = false;
    }
    // The folder set for the small disk outlives this function, so it is pointed back to the shop
    // before the disk is unmounted on return.
    AppPaths::setAppDir(shop.appDir());
}

// The shop's file was attached from another folder and the instance's registration is lost:
// this is no new machine, and no empty shop is made beside the executable.
void TestInstance::registrationLostIsNoFirstStart() {
    TempShop shop;
    QVERIFY(ShopFiles::firstStartNeeded());
    const QString elsewhere = shop.appDir() + QStringLiteral("../elsewhere/shop.mdf");
    makeShopFile(elsewhere);
    QVERIFY(LocalInstance::create(QVDB));
    ShopFiles::attachFile(elsewhere);
    QVERIFY(LocalInstance::remove(QVDB));
    // The instance is gone and no data file lies beside the program. What still speaks against a
    // first start is the history file, and the answer flips as soon as that is removed.
    QVERIFY(!ShopFiles::firstStartNeeded());
    // Backups beside the program tell the same.
    QVERIFY(QFile::remove(LocalInstance::historyFile()));
    QVERIFY(ShopFiles::firstStartNeeded());
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    // The content is no database at all, so the presence of a .bak file in the backup folder is
    // enough to count as a sign of earlier work.
    writeBytes(AppPaths::backupDir() + QStringLiteral("05.03.2024.bak"), "copy");
    QVERIFY(!ShopFiles::firstStartNeeded());

    RecordingHost host;
    TSQL sql(&host);
    sql.DataModuleCreate();
    QVERIFY(!sql.DatabaseReady);
    // Start-up turns to the administration window instead of making a shop. The recording host
    // answers false, so the module stays not ready and no data file appears.
    QVERIFY(host.administration);
    QVERIFY(!QFileInfo::exists(shop.dataFile()));
}

// Runs the tests without a GUI application, so no display is needed. The .moc include follows
// because a Q_OBJECT class declared in a .cpp file needs its meta-object code compiled into the
// same unit.
QTEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
