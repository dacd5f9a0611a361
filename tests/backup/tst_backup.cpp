/*
 * Checks the daily and timed backups of a shop database, their rotation, and restoring a backup
 * over the running database. The tests that need a live shop build one in a TempShop folder
 * through openShop, change it with addClient and drive ShopFiles, then judge the result by the
 * files on disk and by the client names read back. A fixed clock makes file names and ages
 * predictable. Failure tests damage files, limit file size or kill a child process, then look for
 * leftovers. Where a later start matters, startsAgain runs the data module's start-up, after the
 * test has closed its own connection.
 */
#include "base/Clock.h"
#include "data/AppPaths.h"
#include "data/InstanceConnection.h"
#include "data/LocalInstance.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/DbError.h"
#include "support/TestEnv.h"
#include "support/TestShops.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The database name for the shop's file, as opposed to "master", which the restore tests connect
// to when the shop's file is not to be opened.
const QString QVDB = QStringLiteral("QVDB");
// 5 March of a leap year, so counting back a week already crosses 29 February: 7 days before is 27
// February, not 26.
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 30));

// SHA-256 of the whole content. A file that cannot be opened gives an empty array, which differs
// from a real 32-byte digest.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Replaces the content if the file exists; the folder must exist already. The bytes are flushed
// when f is destroyed, so callers can look at the file at once. A failed QVERIFY records the
// failure but returns only from this helper, not from the calling test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void addClient(DbConnection& c, const QString& name) {
    test_shop::insert(c, test_shop::Client(name));
}

// Ordered by _ID so that the tests can compare the result with a plain list in the order of
// insertion.
QStringList clients(DbConnection& c) {
    QStringList out;
    QSqlQuery q = c.exec(QStringLiteral("SELECT _USER FROM _CLIENTS ORDER BY _ID"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Reads through a connection of its own, closed on return, so the answer comes from the file named
// and not from the shop connection a test holds.
QStringList clientsIn(const QString& file) {
    InstanceConnection c;
    c.openFile(file);
    return clients(c);
}

// Ages (days before kNow) of the backup files present in the backup folder.
QList<int> backupAges() {
    // Probes the daily name of days 0 to 60 back, so timed copies and foreign files are not
    // counted. The ages come out ascending, ready to compare with an expected list.
    QList<int> ages;
    for (int i = 0; i <= 60; ++i)
        if (QFileInfo::exists(AppPaths::backupDir() +
                              ShopFiles::backupFileName(kNow.date().addDays(-i))))
            ages << i;
    return ages;
}

// A shop as the program runs it: instance, attached file, connection on QVDB.
std::unique_ptr<InstanceConnection> openShop() {
    // The order matters: the instance and its data file have to exist, and server and database
    // have to be set, before connect() uses them.
    ShopFiles::prepareFirstStart();
    auto c = std::make_unique<InstanceConnection>();
    c->setServer(ShopFiles::serverName());
    c->setDatabase(QVDB);
    c->connect();
    return c;
}

// The data module as start-up creates it; nothing may need the user.
class QuietHost : public TSQL::Host {
public:
    // A request for a window or a message counts as a fault instead of blocking the test.
    // Answering false tells the caller that the administration window settled nothing.
    bool showDatabaseAdministration() { return fail(QStringLiteral("administration window")); }
    void showError(const QString& text) { fail(text); }
    void showMessage(const QString& text) { fail(text); }
    bool searchAllTicked() const { return false; }
    QStringList faults;

private:
    bool fail(const QString& what) {
        faults << what;
        return false;
    }
};

// True if start-up reaches a ready database with a non-empty settings query and without a word to
// the user. Callers close their own connection first, so that the data module opens the files as a
// fresh process would.
bool startsAgain() {
    QuietHost host;
    bool ready = false;
    {
        // The host is declared outside this block because the module holds a pointer to it.
        // `ready` has to be read before the module goes, while the faults are read afterwards and
        // so include those raised while it is torn down.
        TSQL sql(&host);
        sql.DataModuleCreate();
        ready = sql.DatabaseReady && sql.Q_settings->isActive() && !sql.Q_settings->isEmpty();
    }
    if (!host.faults.isEmpty())
        qWarning() << host.faults;
    return ready && host.faults.isEmpty();
}

// Files in `dir` other than the expected ones: temporary or partial leftovers.
QStringList leftovers(const QString& dir, const QStringList& expected) {
    // Hidden is needed because the temporary names start with a dot, as in
    // ".DB_QUARVEL.mdf.AbC123". Folders are not listed, so a Backup folder does not count as a
    // leftover, but a plain file of that name does.
    QStringList out;
    for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!expected.contains(f))
            out << f;
    return out;
}
} // namespace

// Qt Test runs the private slots in the order declared and feeds each test from the slot with the
// same name plus "_data", if there is one. init and cleanup surround every data row, not just
// every test.
class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Tests that move the clock replace this source; cleanup drops it, so a shifted time does
        // not reach the next test.
        Clock::setSource([] { return kNow; });
    }
    void cleanup() { Clock::setSource({}); }

    void fileName();
    void rotation_data();
    void rotation();
    void secondBackupOfTheDayWritesNothing();
    void timedCopies();
    void timedCopiesRotateWithTheDailyOnes();
    void backupMadeAt_data();
    void backupMadeAt();
    void timedCopyMeansTheMachineHadAShop();
    void backupIsAConsistentCopy();
    void backupFailureLeavesNoPartialFile_data();
    void backupFailureLeavesNoPartialFile();
    void restoreGoodBackup_data();
    void restoreGoodBackup();
    void restoreDamagedBackup_data();
    void restoreDamagedBackup();
    void restoreFailingStartUpPutsPreviousBack();
    void restoreKilledHalfWay_data();
    void restoreKilledHalfWay();
    void interruptedRestoreIsUndoneAtStart_data();
    void interruptedRestoreIsUndoneAtStart();
    void restoreLostDataFile();
};

void TestBackup::fileName() {
    QCOMPARE(ShopFiles::backupFileName(QDate(2023, 3, 5)), QStringLiteral("05.03.2023.bak"));
    QCOMPARE(ShopFiles::backupFileName(QDate(2024, 12, 31)), QStringLiteral("31.12.2024.bak"));
}

void TestBackup::rotation_data() {
    QTest::addColumn<bool>("todayExists");
    QTest::newRow("no backup today") << false;
    QTest::newRow("backup of today exists") << true;
}

// Ages 0 to 7 and 31 to 40 stay, 8 to 30 go. With today's file present, 41 files lose 23 and leave
// 18; without it, the new backup makes up the same 18. Rotation therefore has to run even when no
// new backup is written.
void TestBackup::rotation() {
    QFETCH(bool, todayExists);
    TempShop shop;
    Clock::setSource([] { return kNow; });
    auto c = openShop();
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    // 40 days of backups (across the end of February of a leap year) and a foreign file.
    for (int i = todayExists ? 0 : 1; i <= 40; ++i)
        writeBytes(AppPaths::backupDir() + ShopFiles::backupFileName(kNow.date().addDays(-i)),
                   "old");
    writeBytes(AppPaths::backupDir() + QStringLiteral("notes.txt"), "keep");

    const QString path = ShopFiles::createBackup(*c);

    // Built from the two ranges that survive, so a boundary moved by a single day shows up in the
    // comparison.
    QList<int> expected;
    for (int i = 0; i <= 7; ++i)
        expected << i;
    for (int i = 31; i <= 40; ++i)
        expected << i;
    QCOMPARE(backupAges(), expected);
    QVERIFY(QFileInfo::exists(AppPaths::backupDir() + QStringLiteral("notes.txt")));
    // Counted across 29 February.
    QVERIFY(QFileInfo::exists(AppPaths::backupDir() + QStringLiteral("27.02.2024.bak")));  // 7 days
    QVERIFY(!QFileInfo::exists(AppPaths::backupDir() + QStringLiteral("26.02.2024.bak"))); // 8 days
    QVERIFY(
        !QFileInfo::exists(AppPaths::backupDir() + QStringLiteral("04.02.2024.bak")));    // 30 days
    QVERIFY(QFileInfo::exists(AppPaths::backupDir() + QStringLiteral("03.02.2024.bak"))); // 31 days
    const QString today = AppPaths::backupDir() + QStringLiteral("05.03.2024.bak");
    // An empty path means that nothing was written, and the hash of "old" proves that the existing
    // file was not replaced. Otherwise the returned path must be a real shop database, not just a
    // file with the right name.
    if (todayExists) {
        QVERIFY(path.isEmpty());
        QCOMPARE(fileHash(today), QCryptographicHash::hash("old", QCryptographicHash::Sha256));
    } else {
        QCOMPARE(path, today);
        QVERIFY(Schema::isShopDatabase(path));
    }
}

void TestBackup::secondBackupOfTheDayWritesNothing() {
    TempShop shop;
    Clock::setSource([] { return kNow; });
    auto c = openShop();
    // No backup folder exists yet, so the first createBackup has to create it.
    QVERIFY(!QFileInfo::exists(AppPaths::backupDir()));
    const QString first = ShopFiles::createBackup(*c);
    QCOMPARE(first, AppPaths::backupDir() + QStringLiteral("05.03.2024.bak"));
    const QByteArray before = fileHash(first);
    // The new client makes the database differ from the first backup; without it a rewritten file
    // could have the same hash and go unnoticed.
    addClient(*c, QStringLiteral("Петров"));
    // Later the same day.
    Clock::setSource([] { return kNow.addSecs(3600 * 12); });
    QVERIFY(ShopFiles::createBackup(*c).isEmpty());
    QCOMPARE(fileHash(first), before);
    // The next day gets its own file.
    Clock::setSource([] { return kNow.addDays(1); });
    QCOMPARE(ShopFiles::createBackup(*c), AppPaths::backupDir() + QStringLiteral("06.03.2024.bak"));
}

// A copy under the time of now: beside today's backup, never over it, two in one second apart.
void TestBackup::timedCopies() {
    // The clock stands still for the whole test, so the two timed copies fall in the same second
    // and the second one has to take the suffix "_2". The three copies are told apart by their
    // clients: none, one and two.
    TempShop shop;
    Clock::setSource([] { return kNow; });
    auto c = openShop();
    QCOMPARE(ShopFiles::timedBackupFileName(QDateTime(QDate(2024, 3, 5), QTime(9, 4, 3))),
             QStringLiteral("05.03.2024_09-04-03.bak"));
    const QString daily = ShopFiles::createBackup(*c);
    addClient(*c, QStringLiteral("После копии дня"));
    // The daily backup must not have created a timed one as well, or the next name would already
    // be taken.
    QVERIFY(!QFileInfo::exists(AppPaths::backupDir() + QStringLiteral("05.03.2024_10-30-00.bak")));
    const QString first = ShopFiles::createTimedBackup(*c);
    QCOMPARE(first, AppPaths::backupDir() + QStringLiteral("05.03.2024_10-30-00.bak"));
    addClient(*c, QStringLiteral("Второй"));
    const QString second = ShopFiles::createTimedBackup(*c);
    QCOMPARE(second, AppPaths::backupDir() + QStringLiteral("05.03.2024_10-30-00_2.bak"));
    QCOMPARE(clientsIn(daily), QStringList());
    QCOMPARE(clientsIn(first), QStringList{QStringLiteral("После копии дня")});
    QCOMPARE(clientsIn(second),
             (QStringList{QStringLiteral("После копии дня"), QStringLiteral("Второй")}));
    // A "-wal" file beside the copy would mean that the copy is not complete in its single file.
    QVERIFY(!QFileInfo::exists(first + QStringLiteral("-wal")));
    QCOMPARE(
        leftovers(AppPaths::backupDir(), {QFileInfo(daily).fileName(), QFileInfo(first).fileName(),
                                          QFileInfo(second).fileName()}),
        QStringList());
    // Without a database there is nothing to copy, and nothing is left behind.
    c->disconnect();
    // QFAIL returns from the test if no exception comes; otherwise the message has to name the
    // missing connection, not some later file error.
    try {
        ShopFiles::createTimedBackup(*c);
        QFAIL("a copy without a database");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("нет подключения")), qPrintable(e.message()));
    }
    // The daily file and the two timed ones; the refused copy added nothing, hidden files
    // included.
    QCOMPARE(QDir(AppPaths::backupDir()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// The timed copies of the days 8 to 30 before today go with the daily backups of those days.
void TestBackup::timedCopiesRotateWithTheDailyOnes() {
    TempShop shop;
    Clock::setSource([] { return kNow; });
    auto c = openShop();
    // The ages sit on both sides of each limit: 7 and 31 must stay, 8 (26.02) and 30 (04.02) must
    // go. The copy of today shows that a timed file does not stand in for the daily backup, which
    // is still written.
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    for (int i : {0, 7, 8, 30, 31})
        writeBytes(AppPaths::backupDir() + ShopFiles::timedBackupFileName(
                                               QDateTime(kNow.date().addDays(-i), QTime(18, 0, 1))),
                   "old");
    // 20 February is 14 days back, inside the range that goes. The file with the "_2" suffix is
    // removed as a timed copy; the next one starts with the same date but is not named as a
    // backup, so it stays.
    writeBytes(AppPaths::backupDir() + QStringLiteral("20.02.2024_18-00-01_2.bak"), "old");
    writeBytes(AppPaths::backupDir() + QStringLiteral("20.02.2024 заметки.bak"), "keep");
    ShopFiles::createBackup(*c);
    QStringList left = QDir(AppPaths::backupDir()).entryList(QDir::Files);
    // Sorts by character code, whatever order the folder listing used: '.' comes before '_', so
    // the daily file of a day precedes its timed one.
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("03.02.2024_18-00-01.bak"),
                                QStringLiteral("05.03.2024.bak"),
                                QStringLiteral("05.03.2024_18-00-01.bak"),
                                QStringLiteral("20.02.2024 заметки.bak"),
                                QStringLiteral("27.02.2024_18-00-01.bak")}));
}

// A daily name gives the day at midnight and no time, a timed name gives both, and "_2" does not
// change the time. A name that yields no valid date, such as 31 February, falls back to the file's
// last change, which does have a time.
void TestBackup::backupMadeAt_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("made"); // invalid: the file's last change
    QTest::addColumn<bool>("withTime");
    QTest::newRow("daily") << "05.03.2023.bak" << QDateTime(QDate(2023, 3, 5), QTime(0, 0))
                           << false;
    QTest::newRow("timed") << "05.03.2023_18-07-09.bak"
                           << QDateTime(QDate(2023, 3, 5), QTime(18, 7, 9)) << true;
    QTest::newRow("second in a second")
        << "05.03.2023_18-07-09_2.bak" << QDateTime(QDate(2023, 3, 5), QTime(18, 7, 9)) << true;
    QTest::newRow("other name") << "копия.bak" << QDateTime() << true;
    QTest::newRow("impossible day") << "31.02.2023.bak" << QDateTime() << true;
}

void TestBackup::backupMadeAt() {
    QFETCH(QString, name);
    QFETCH(QDateTime, made);
    QFETCH(bool, withTime);
    TempShop shop;
    const QString path = shop.appDir() + name;
    writeBytes(path, "x");
    // Starts as the opposite of the expected value, so the check fails if backupMadeAt leaves the
    // flag unset.
    bool time = !withTime;
    const QDateTime at = ShopFiles::backupMadeAt(path, &time);
    QCOMPARE(at, made.isValid() ? made : QFileInfo(path).lastModified());
    QCOMPARE(time, withTime);
    // With no file there is no last change to fall back on, so the result is an invalid QDateTime.
    QVERIFY(!ShopFiles::backupMadeAt(path + QStringLiteral(".missing")).isValid());
}

// One file with a timed backup name is enough to stop a first start from being needed, even with
// the content "x": the machine once had a shop, and a new one must not be set up as if it had not.
void TestBackup::timedCopyMeansTheMachineHadAShop() {
    TempShop shop;
    QVERIFY(ShopFiles::firstStartNeeded());
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    writeBytes(AppPaths::backupDir() + QStringLiteral("05.03.2024_10-30-00.bak"), "x");
    QVERIFY(!ShopFiles::firstStartNeeded());
}

void TestBackup::backupIsAConsistentCopy() {
    TempShop shop;
    auto c = openShop();
    addClient(*c, QStringLiteral("Иванов"));
    // Another connection's unfinished write is not part of the copy and does not block it;
    // neither does a read still open on the program's own connection.
    InstanceConnection other;
    // The transaction t is left open without a commit while the backup runs, so its client must be
    // missing from the copy below.
    other.openFile(shop.dataFile());
    DbConnection::Transaction t(other);
    addClient(other, QStringLiteral("Незаписанный"));
    // Stepping to the first row and stopping there keeps the statement, and with it a read
    // transaction, open on the connection that is being backed up.
    QSqlQuery reading = c->exec(QStringLiteral("SELECT _USER FROM _CLIENTS"));
    QVERIFY(reading.next());
    const QString path = ShopFiles::createBackup(*c);
    QVERIFY(!path.isEmpty());
    // The copy stands alone: one file, no write-ahead log needed beside it.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    QCOMPARE(leftovers(AppPaths::backupDir(), {QFileInfo(path).fileName()}), QStringList());
    QVERIFY(Schema::isShopDatabase(path));
    QCOMPARE(clientsIn(path), QStringList{QStringLiteral("Иванов")});
    {
        // The copy carries the current schema version, so opening it later needs no upgrade.
        InstanceConnection b;
        b.openFile(path);
        QCOMPARE(Schema::version(b), Schema::CurrentVersion);
    }
}

void TestBackup::backupFailureLeavesNoPartialFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("backup folder cannot be created") << "blocked";
    QTest::newRow("disk full while writing") << "full";
}

void TestBackup::backupFailureLeavesNoPartialFile() {
    QFETCH(QString, how);
    TempShop shop;
    auto c = openShop();
    // Enough rows that the copy cannot fit under the size limit.
    {
        // One transaction for the 200 rows, instead of a commit for each.
        DbConnection::Transaction t(*c);
        for (int i = 0; i < 200; ++i)
            addClient(*c, QStringLiteral("Клиент с довольно длинным именем номер ") +
                              QString::number(i));
        t.commit();
    }
    QString message;
    bool thrown = false;
    // backupDir() ends with a separator, since file names are appended to it directly. cleanPath
    // removes it, so the same path can also name a plain file.
    const QString backupDir = QDir::cleanPath(AppPaths::backupDir());
    if (how == QLatin1String("blocked")) {
        // A file under the folder's name makes creating the folder fail, whatever rights the test
        // runs with.
        writeBytes(backupDir, "a file where the folder should be");
        try {
            ShopFiles::createBackup(*c);
        } catch (const DbError& e) {
            thrown = true;
            message = e.message();
        }
        // The obstacle itself must survive: a backup may not clear away a file to make room for
        // its folder.
        QVERIFY(QFileInfo(backupDir).isFile());
        QCOMPARE(leftovers(shop.appDir(),
                           {QStringLiteral("DB_QUARVEL.mdf"), QStringLiteral("DB_QUARVEL.mdf-wal"),
                            QStringLiteral("DB_QUARVEL.mdf-shm"), QStringLiteral("Backup")}),
                 QStringList());
    } else {
        QVERIFY(QDir().mkpath(backupDir));
        // A file size limit makes every write past 16 KiB fail, as a full disk does.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered. The hard one stays, so the old value can be set again
        // afterwards.
        small.rlim_cur = 16 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        try {
            ShopFiles::createBackup(*c);
        } catch (const DbError& e) {
            thrown = true;
            message = e.message();
        }
        // The limit holds for the whole process, so it is lifted before the checks below, which
        // may return from the test early, and before later writes to the database.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(leftovers(backupDir, {}), QStringList());
    }
    QVERIFY(thrown);
    QVERIFY2(message.startsWith(QStringLiteral("Не удалось создать")), qPrintable(message));
    // The running database is not harmed and a later backup succeeds.
    QCOMPARE(clients(*c).size(), 200);
    // With the file gone, the next createBackup can create the folder and succeed.
    if (how == QLatin1String("blocked"))
        QVERIFY(QFile::remove(backupDir));
    const QString path = ShopFiles::createBackup(*c);
    QVERIFY(Schema::isShopDatabase(path));
    QCOMPARE(clientsIn(path).size(), 200);
}

void TestBackup::restoreGoodBackup_data() {
    QTest::addColumn<QString>("startOn");
    QTest::newRow("connected to QVDB") << "QVDB";
    QTest::newRow("connected to master, as the window does") << "master";
}

void TestBackup::restoreGoodBackup() {
    QFETCH(QString, startOn);
    TempShop shop;
    auto c = openShop();
    addClient(*c, QStringLiteral("Иванов"));
    // The chosen backup may lie anywhere, under any name.
    const QString bak = shop.appDir() + QStringLiteral("copies of Д'Артаньян/05.03.2024.bak");
    QVERIFY(QDir().mkpath(QFileInfo(bak).absolutePath()));
    ShopFiles::backupTo(*c, bak);
    const QByteArray bakHash = fileHash(bak);
    // Added after the backup, so a successful restore must make this client disappear.
    addClient(*c, QStringLiteral("Петров"));
    QCOMPARE(clients(*c).size(), 2);

    if (startOn == QLatin1String("master")) {
        c->disconnect();
        c->setDatabase(QStringLiteral("master"));
        c->connect();
    }
    // The previous file must still be kept when the restored one is opened.
    bool oldKeptWhileOpening = false;
    // The flag is set anew each time the connection opens on QVDB, so the last opening during the
    // restore decides. It has to be checked before the reconnect further down, when the kept copy
    // is gone and the flag would change.
    QObject::connect(c.get(), &DbConnection::connectionChanged, c.get(), [&](bool on) {
        if (on && c->database() == QVDB)
            oldKeptWhileOpening = QFileInfo::exists(ShopFiles::keptCopyOf(shop.dataFile()));
    });
    // Whichever database the connection starts on, it must end on QVDB with the shop's own file
    // name, not that of the backup.
    ShopFiles::restoreBackup(*c, bak);
    QVERIFY(oldKeptWhileOpening);
    QVERIFY(c->hasDatabase());
    QCOMPARE(c->database(), QVDB);
    QCOMPARE(c->fileName(), shop.dataFile());
    QCOMPARE(clients(*c), QStringList{QStringLiteral("Иванов")});
    // The restored database must be in write-ahead mode, as the running shop is, although a backup
    // is a single file without a log.
    QCOMPARE(c->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // The kept copy and the temporary file are gone; the backup itself is untouched.
    QCOMPARE(leftovers(shop.appDir(),
                       {QStringLiteral("DB_QUARVEL.mdf"), QStringLiteral("DB_QUARVEL.mdf-wal"),
                        QStringLiteral("DB_QUARVEL.mdf-shm")}),
             QStringList());
    // The restore works from a copy: the chosen file keeps its bytes and can be restored again.
    QCOMPARE(fileHash(bak), bakHash);
    // The restored database takes writes and survives a reconnect.
    addClient(*c, QStringLiteral("Сидоров"));
    c->connect();
    QCOMPARE(clients(*c), (QStringList{QStringLiteral("Иванов"), QStringLiteral("Сидоров")}));
}

// `accepted` is true only for the version 6 database. The other rows must be refused, for reasons
// that range from no file at all to a sound database with the wrong structure or version.
void TestBackup::restoreDamagedBackup_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("not a database") << "garbage" << false;
    QTest::newRow("truncated backup") << "truncated" << false;
    QTest::newRow("corrupted pages") << "corrupted" << false;
    QTest::newRow("database of another program") << "foreign" << false;
    QTest::newRow("a column missing") << "column" << false;
    QTest::newRow("no settings row") << "settings" << false;
    QTest::newRow("broken index that passes quick_check") << "index" << false;
    QTest::newRow("search index of another form") << "search" << false;
    QTest::newRow("written by a newer program") << "newer" << false;
    QTest::newRow("version 6, upgraded on restore") << "version6" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("empty file") << "empty" << false;
}

// Whatever the chosen file, the shop's current database survives a refused restore untouched and
// still connected, and the data module starts on it again; a backup of an older version is
// upgraded on its way in.
void TestBackup::restoreDamagedBackup() {
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    TempShop shop;
    auto c = openShop();
    {
        // 300 clients make the file large enough for the truncated and corrupted cases, which need
        // more than 8 pages of 4096 bytes.
        DbConnection::Transaction t(*c);
        for (int i = 0; i < 300; ++i)
            addClient(*c, QStringLiteral("Клиент ") + QString::number(i));
        t.commit();
    }
    const QString bak = shop.appDir() + QStringLiteral("Backup/chosen.bak");
    QVERIFY(QDir().mkpath(AppPaths::backupDir()));
    // Starts from a good backup and changes it through plain SQLite, so none of the program's own
    // opening steps touch the file. The connection is closed at the end, which leaves the damage
    // on disk. A failed QCOMPARE in here leaves the lambda only.
    auto damage = [&](const QStringList& statements) {
        ShopFiles::backupTo(*c, bak);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(bak.toUtf8().constData(), &db), SQLITE_OK);
        for (const QString& st : statements)
            QCOMPARE(sqlite3_exec(db, st.toUtf8().constData(), nullptr, nullptr, nullptr),
                     SQLITE_OK);
        sqlite3_close(db);
    };
    // "missing" has no branch: the chosen file is simply not created.
    if (kind == QLatin1String("garbage")) {
        writeBytes(bak, QByteArray(20000, 'z'));
    } else if (kind == QLatin1String("truncated") || kind == QLatin1String("corrupted")) {
        ShopFiles::backupTo(*c, bak);
        QFile f(bak);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        QVERIFY(size > 8 * 4096);
        if (kind == QLatin1String("truncated")) {
            // Half the pages are gone while the header at the start of the file stays intact, so a
            // look at the first bytes does not reveal the damage.
            QVERIFY(f.resize(size / 2));
        } else {
            // Overwrite the interior of the pages after the first few.
            for (qint64 page = 3; page * 4096 < size; ++page) {
                // For page 3, counted from 0, this fills bytes 12388 to 14387. Pages 0 to 2 and
                // the first 100 bytes of the later ones stay as they were, so the file still looks
                // like a database from its start.
                f.seek(page * 4096 + 100);
                f.write(QByteArray(2000, '\xA5'));
            }
        }
    } else if (kind == QLatin1String("foreign")) {
        // A sound database without the shop's tables: only a check of the schema can refuse it.
        InstanceConnection f;
        f.openFile(bak);
        f.exec(QStringLiteral("CREATE TABLE notes (t TEXT)"));
        f.exec(QStringLiteral("PRAGMA journal_mode=DELETE")); // one file, as backups are
    } else if (kind == QLatin1String("column")) {
        damage({QStringLiteral("ALTER TABLE _MATERIALS DROP COLUMN _PRICE_ROZN")});
    } else if (kind == QLatin1String("search")) {
        // Start-up keeps a search table it finds and reads columns this one lacks.
        damage({QStringLiteral("DROP TABLE IF EXISTS _MAT_SKEY"),
                QStringLiteral("CREATE TABLE _MAT_SKEY (_ID INTEGER PRIMARY KEY)")});
    } else if (kind == QLatin1String("settings")) {
        damage({QStringLiteral("DELETE FROM _settings")});
    } else if (kind == QLatin1String("newer")) {
        // One above the current version is the smallest number that has to be refused as newer.
        damage({QStringLiteral("UPDATE _settings SET _Ver = %1").arg(Schema::CurrentVersion + 1)});
    } else if (kind == QLatin1String("index")) {
        // The index keeps the balances while its definition names the client names: the pages
        // are sound, the index no longer matches its table.
        damage({QStringLiteral("PRAGMA writable_schema=ON"),
                QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_clients_balance "
                               "ON _CLIENTS (_USER)' WHERE name = 'ix_clients_balance'")});
        // Makes sure the case tests what it claims: if quick_check already reported the mismatch,
        // the refusal would not show that the restore looks deeper.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(bak.toUtf8().constData(), &db), SQLITE_OK);
        QString quick;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            quick = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // The text belongs to the statement and is freed here; `quick` already holds its own copy.
        sqlite3_finalize(st);
        sqlite3_close(db);
        QCOMPARE(quick, QStringLiteral("ok"));
    } else if (kind == QLatin1String("version6")) {
        // The old database gets a single client of its own, so the list after the restore shows
        // that its data came through the upgrade.
        InstanceConnection old;
        old.openFile(bak);
        Schema::createVersion6(old);
        addClient(old, QStringLiteral("Из старой версии"));
        old.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    } else if (kind == QLatin1String("folder") || kind == QLatin1String("empty")) {
        QVERIFY(makeHostileFile(kind.toLatin1(), bak));
    }
    // Taken after the chosen file was made, so that file is part of both lists and the comparison
    // at the end shows only what the restore itself added or removed.
    const QStringList before = leftovers(shop.appDir(), {});
    const QStringList backupsBefore = leftovers(AppPaths::backupDir(), {});
    bool swapped = false;
    QString message;
    try {
        // The callback comes just before the files are swapped. If `swapped` stays false, the file
        // was refused while the current database was still open and in place.
        ShopFiles::restoreBackup(*c, bak, [&] { swapped = true; });
    } catch (const DbError& e) {
        message = e.message();
    }
    if (accepted) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QVERIFY(swapped);
        QCOMPARE(clients(*c), QStringList{QStringLiteral("Из старой версии")});
        QCOMPARE(Schema::version(*c), Schema::CurrentVersion);
        // The full check also compares indexes with their tables, so an upgrade that left an index
        // out of step would fail here.
        QVERIFY(Schema::checkDatabase(*c, Schema::Pages::Full));
    } else {
        QVERIFY2(message.contains(kind == QLatin1String("newer")
                                      ? QStringLiteral("более новой версией программы")
                                      : QStringLiteral("не является резервной копией")),
                 qPrintable(message));
        // Named as what it is, not as missing or as a database without tables.
        if (kind == QLatin1String("folder"))
            QVERIFY2(message.contains(QStringLiteral("это папка, а не файл")), qPrintable(message));
        if (kind == QLatin1String("empty"))
            QVERIFY2(message.contains(QStringLiteral("пуст.")), qPrintable(message));
        // Refused before anything was closed: same connection, same data, no new files.
        QVERIFY(!swapped);
        QVERIFY(c->hasDatabase());
        QCOMPARE(c->fileName(), shop.dataFile());
        QCOMPARE(clients(*c).size(), 300);
        // Reading could still work on a connection that no longer takes writes, so one more client
        // is added: 300 becomes 301.
        addClient(*c, QStringLiteral("После отказа"));
        QCOMPARE(clients(*c).size(), 301);
    }
    QCOMPARE(leftovers(shop.appDir(), {}), before);
    QCOMPARE(leftovers(AppPaths::backupDir(), {}), backupsBefore);
    // The program starts again on whatever is in place.
    c.reset();
    QVERIFY(startsAgain());
}

// The restored file opens but fails what start-up does to it: the previous file comes back and
// the connection is on it again.
void TestBackup::restoreFailingStartUpPutsPreviousBack() {
    TempShop shop;
    auto c = openShop();
    addClient(*c, QStringLiteral("Иванов"));
    const QString bak = shop.appDir() + QStringLiteral("copy.bak");
    ShopFiles::backupTo(*c, bak);
    addClient(*c, QStringLiteral("Петров"));
    QString message;
    try {
        // The last callback runs when the connection is already on the restored file, which is why
        // only the first client is seen. The exception stands for a failing start-up and must make
        // the restore go back. If the QCOMPARE fails, the lambda returns without throwing and the
        // message check below fails as well.
        ShopFiles::restoreBackup(*c, bak, {}, [&] {
            QCOMPARE(clients(*c), QStringList{QStringLiteral("Иванов")});
            throw DbError(QStringLiteral("сбой при запуске"));
        });
    } catch (const DbError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QStringLiteral("Прежний файл базы данных возвращён")),
             qPrintable(message));
    QVERIFY(c->hasDatabase());
    // The second client was added after the backup, so its presence proves that the previous file
    // came back and not another copy of the backup.
    QCOMPARE(clients(*c), (QStringList{QStringLiteral("Иванов"), QStringLiteral("Петров")}));
    QCOMPARE(leftovers(shop.appDir(),
                       {QStringLiteral("DB_QUARVEL.mdf"), QStringLiteral("DB_QUARVEL.mdf-wal"),
                        QStringLiteral("DB_QUARVEL.mdf-shm"), QStringLiteral("copy.bak")}),
             QStringList());
}

// "copying": the current file is in place beside an unfinished copy. "moved": the current file
// exists only under its kept name and the candidate waits. "placed": the restored file is in
// place, the previous one still kept. In these three stages the previous database has to win.
void TestBackup::interruptedRestoreIsUndoneAtStart_data() {
    QTest::addColumn<QString>("stage");
    QTest::newRow("killed while copying the backup") << "copying";
    QTest::newRow("killed with the current file moved aside") << "moved";
    QTest::newRow("killed before the restored file passed start-up") << "placed";
}

void TestBackup::restoreKilledHalfWay_data() {
    QTest::addColumn<bool>("afterSwap");
    QTest::newRow("killed as the files are about to be swapped") << false;
    QTest::newRow("killed while the restored file starts") << true;
}

// A real process killed in the middle of a restore: the next start finds the previous
// database in place and nothing hidden left beside it.
void TestBackup::restoreKilledHalfWay() {
    QFETCH(bool, afterSwap);
    TempShop shop;
    {
        auto c = openShop();
        addClient(*c, QStringLiteral("Текущий"));
        const QString bak = shop.appDir() + QStringLiteral("copy.bak");
        {
            // The backup is a separate database with a client of its own, so the name read at the
            // end tells which of the two files is in place.
            InstanceConnection o;
            o.openFile(bak);
            Schema::create(o);
            addClient(o, QStringLiteral("Из копии"));
            o.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        // An open SQLite connection must not be carried across fork(), so it is closed here and
        // the child opens its own.
        c.reset(); // the killed program is the only one on the file
        // The child ends with _exit on every path, so it runs no destructors and neither deletes
        // the TempShop folder nor reports test results. Code 0 comes only from the two callbacks;
        // 1 means that the restore threw or returned without being stopped.
        const pid_t child = ::fork();
        if (child == 0) {
            // No clean-up of any kind: the process just ends where it is.
            try {
                InstanceConnection own;
                own.setServer(ShopFiles::serverName());
                own.connect();
                ShopFiles::restoreBackup(
                    own, bak,
                    [&] {
                        if (!afterSwap)
                            ::_exit(0);
                    },
                    [&] { ::_exit(0); });
            } catch (...) {
            }
            ::_exit(1);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Without this check a restore that failed early would leave the database untouched, and
        // the test would pass without having interrupted anything.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // With the backup gone, the next start has to rely on what the restore left beside the
        // data file.
        QVERIFY(QFile::remove(bak));
    }
    QVERIFY(startsAgain());
    InstanceConnection c;
    c.setServer(ShopFiles::serverName());
    c.connect();
    QCOMPARE(clients(c), QStringList{QStringLiteral("Текущий")});
    // Closing the last connection removes the "-wal" and "-shm" files, so only the data file may
    // be left.
    c.disconnect();
    QCOMPARE(leftovers(shop.appDir(), {QStringLiteral("DB_QUARVEL.mdf")}), QStringList());
}

// What a restore killed half-way leaves is found at the next start: the previous database is in
// place and no hidden copy stays behind.
void TestBackup::interruptedRestoreIsUndoneAtStart() {
    // Builds by hand the files that each stage leaves behind. The previous database holds one
    // client and the one being restored another, so the name read after the start shows which file
    // was chosen.
    QFETCH(QString, stage);
    TempShop shop;
    {
        auto c = openShop();
        addClient(*c, QStringLiteral("Текущий"));
        const QString other = shop.appDir() + QStringLiteral("other.mdf");
        {
            InstanceConnection o;
            o.openFile(other);
            Schema::create(o);
            addClient(o, QStringLiteral("Из копии"));
        }
        // The copy of the current database has to be made while the connection is open, but gets
        // its final name only after disconnect. It then becomes the candidate in the "copying"
        // stage and the kept file in the other two.
        ShopFiles::backupTo(*c, ShopFiles::keptCopyOf(shop.dataFile()) + QStringLiteral(".tmp"));
        c->disconnect();
        const QString data = shop.dataFile();
        const QString kept = ShopFiles::keptCopyOf(data);
        const QString candidate = ShopFiles::restoreCandidateOf(data);
        QVERIFY(
            QFile::rename(kept + QStringLiteral(".tmp"), stage == "copying" ? candidate : kept));
        if (stage == QLatin1String("copying")) {
            writeBytes(shop.appDir() + QStringLiteral(".DB_QUARVEL.mdf.AbC123"), "half");
        } else {
            // The log files go together with the data file, because SQLite would take a "-wal"
            // left there for the log of whatever file is put in its place. They may be gone
            // already after disconnect, so those results are not checked.
            QVERIFY(QFile::remove(data));
            QFile::remove(data + QStringLiteral("-wal"));
            QFile::remove(data + QStringLiteral("-shm"));
            if (stage == QLatin1String("placed"))
                QVERIFY(QFile::rename(other, data));
            else
                QVERIFY(QFile::copy(other, candidate));
        }
        // In the "placed" stage the file was renamed and is no longer here, so the result is
        // ignored.
        QFile::remove(other);
        QVERIFY(QDir().mkpath(AppPaths::backupDir()));
        // A half-written backup under a hidden temporary name: the next start has to clear the
        // backup folder too, not just the data folder.
        writeBytes(AppPaths::backupDir() + QStringLiteral(".05.03.2024.bak.xY12zQ"), "partial");
    }
    QVERIFY(startsAgain());
    InstanceConnection c;
    c.setServer(ShopFiles::serverName());
    c.connect();
    QCOMPARE(clients(c), QStringList{QStringLiteral("Текущий")});
    c.disconnect();
    QCOMPARE(leftovers(shop.appDir(), {QStringLiteral("DB_QUARVEL.mdf"), QStringLiteral("Backup")}),
             QStringList());
    QCOMPARE(leftovers(AppPaths::backupDir(), {}), QStringList());
}

void TestBackup::restoreLostDataFile() {
    // The attached file is gone; the backup takes its place.
    TempShop shop;
    auto c = openShop();
    addClient(*c, QStringLiteral("Иванов"));
    const QString bak = ShopFiles::createBackup(*c);
    c->disconnect();
    QVERIFY(QFile::remove(shop.dataFile()));
    // The lambda turns the outcome into a number: the error code if connect() throws, 0 if it
    // succeeds, which then fails the comparison. The missing file has to be reported, not replaced
    // by a new empty database.
    QCOMPARE(
        [&] {
            try {
                c->connect();
            } catch (const DbError& e) {
                return e.code();
            }
            return qint64(0);
        }(),
        DbError::CannotOpenDatabase);
    // Connecting to master does not need the shop's file, so there is a live connection to restore
    // through. There is no previous file to keep aside here, and the restore has to work without
    // one.
    c->setDatabase(QStringLiteral("master"));
    c->connect();
    ShopFiles::restoreBackup(*c, bak);
    QVERIFY(c->hasDatabase());
    QCOMPARE(clients(*c), QStringList{QStringLiteral("Иванов")});
}

// Runs without a GUI application object, so the tests need no display. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
