#include "data/ShopFiles.h"

#include "base/Clock.h"
#include "data/AppPaths.h"
#include "data/InstanceConnection.h"
#include "data/LocalInstance.h"
#include "data/MaterialSearch.h"
#include "data/OutsideFile.h"
#include "data/Schema.h"
#include "data/ServerShop.h"
#include "db/DatabaseFiles.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/RawDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>

namespace {
QString instanceOf(const InstanceConnection& c) {
    const QString name = LocalInstance::instanceNameOf(c.server());
    if (name.isEmpty() || !LocalInstance::exists(name))
        throw DbError(QStringLiteral("Экземпляр базы данных \"") + c.server() +
                          QStringLiteral("\" не существует."),
                      DbError::InstanceMissing);
    return name;
}

// The names the program gives its backups: the day ("dd.mm.yyyy"), for a timed copy the time
// ("_HH-mm-ss") and, for a second copy within the same second, a number ("_2"); then ".bak".
// Captures: 1 the day, 2 the time (empty for a daily backup).
const QString kBackupName = QStringLiteral(
    "(\\d{2}\\.\\d{2}\\.\\d{4})(?:_(\\d{2}-\\d{2}-\\d{2})(?:_\\d+)?)?\\.(?:bak|dump)");

const QRegularExpression& backupNameShape() {
    static const QRegularExpression re(QLatin1Char('^') + kBackupName + QLatin1Char('$'));
    return re;
}

void removeDbFiles(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// A free name for a temporary file in `folder`, created empty so nobody else takes it.
// Throws when the folder cannot be written.
QString reserveTemp(const QString& folder, const QString& base, const QString& what) {
    QTemporaryFile f(folder + QStringLiteral("/.") + base + QStringLiteral(".XXXXXX"));
    f.setAutoRemove(false);
    if (!f.open())
        throw DbError(what + QStringLiteral(": папка ") + QDir::toNativeSeparators(folder) +
                      QStringLiteral(" недоступна для записи (") + f.errorString() +
                      QStringLiteral(")."));
    const QString name = f.fileName();
    f.close();
    return name;
}

// A failed database call in Russian, with the engine's own text kept after it.
QString sqliteReason(int rc, const QString& detail) {
    return DbError::fromSqlite(rc, detail).message();
}

// Reconnects to QVDB after a failed operation; its own failure must not hide the first error.
void reconnectQuietly(InstanceConnection& c) {
    c.setDatabase(ShopFiles::databaseName());
    try {
        c.connect();
    } catch (const DbError&) {
    }
}

// The two files of a restore beside the data file. Their names are fixed, so that whatever a
// restore killed half-way left behind is found again at the next start.
QString besideData(const QString& data, const char* what) {
    const QFileInfo info(data);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
           QLatin1String(what);
}

// Running background backups (they read the data file through handles of their own).
std::atomic_int& runningBackups() {
    static std::atomic_int n{0};
    return n;
}

// Waits until no background backup reads the data file (a restore or a detach is about to move
// or forget it). A backup takes seconds at most; the wait is bounded all the same.
void waitForBackups() {
    for (int i = 0; i < 6000 && runningBackups().load() > 0; ++i)
        QThread::msleep(10);
}

// Removes temporary files a killed program left in `folder`: "." + base + "." + six characters
// (the temporary names reserveTemp gives), with their journals.
void removeStaleTemps(const QString& folder, const QRegularExpression& base) {
    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names)
        if (base.match(n).hasMatch())
            QFile::remove(dir.filePath(n));
}

// Moves a closed data file with its write-ahead log: a log left under the old name would be
// replayed into whatever file takes that name next.
bool moveDbFile(const QString& from, const QString& to) {
    if (!QFile::rename(from, to))
        return false;
    const QString wal = from + QStringLiteral("-wal");
    if (QFileInfo::exists(wal))
        QFile::rename(wal, to + QStringLiteral("-wal"));
    QFile::remove(from + QStringLiteral("-shm"));
    return true;
}

// Brings a restored copy through what start-up does to a database (the upgrade, the upkeep of
// indexes and sums) and checks it fully before and after: every page and index, every table and
// column the program uses, the settings row.
void prepareRestored(const QString& candidate, const QString& what,
                     const std::function<DbError(const QString&)>& refuse) {
    DbConnection k;
    auto rethrow = [&](const DbError& e) {
        if (DbError::isEnvironmentFault(e.sqliteCode()))
            throw e;
        throw refuse(e.message());
    };
    try {
        k.openFile(candidate);
    } catch (const DbError& e) {
        rethrow(e);
    }
    // A copy written by a newer program may hold what this one does not know; the upgrade leaves
    // a newer file as it is, so this program would go on working on a schema it was not made for.
    const int version = Schema::version(k);
    if (version > Schema::CurrentVersion)
        throw DbError(what + QStringLiteral(": резервная копия сделана более новой версией "
                                            "программы (версия базы данных %1, эта программа "
                                            "работает с версией %2). Восстановите её в программе "
                                            "этой или более новой версии.")
                                 .arg(version)
                                 .arg(Schema::CurrentVersion),
                      DbError::Refused);
    QString why;
    if (!Schema::checkDatabase(k, Schema::Pages::Full, &why))
        throw refuse(why);
    try {
        Schema::upgrade(k);
        Schema::ensureIndexes(k);
        // The search index is brought up to date here too, so that the restored file has
        // nothing left to build once it is in place.
        MaterialSearch search(&k);
        search.attach();
    } catch (const DbError& e) {
        rethrow(e);
    }
    if (!Schema::checkDatabase(k, Schema::Pages::Skip, &why))
        throw refuse(why);
    k.disconnect();
}

void createDataFile(const QString& data) {
    const QFileInfo info(data);
    const QString what =
        QStringLiteral("Не удалось создать файл базы данных ") + QDir::toNativeSeparators(data);
    const QString tmp = reserveTemp(info.absolutePath(), info.fileName(), what);
    try {
        DbConnection c;
        c.openFile(tmp);
        Schema::create(c);
        c.disconnect();
    } catch (const DbError& e) {
        removeDbFiles(tmp);
        throw DbError(what + QStringLiteral(": ") + e.message());
    }
    if (!moveDbFile(tmp, data)) {
        removeDbFiles(tmp);
        throw DbError(what + QStringLiteral(": не удалось переименовать временный файл."));
    }
}
} // namespace

QString ShopFiles::instanceName() {
    return QStringLiteral("QVDB");
}
QString ShopFiles::databaseName() {
    return QStringLiteral("QVDB");
}
QString ShopFiles::serverName() {
    return QStringLiteral("(localDB)\\QVDB");
}

// A machine "had a shop" when a database was ever attached or opened here (the attach history
// kept in the instances folder, which survives the loss or deletion of the instance's
// registration; a shop attached by an older program is noted at its first connection) or when
// the application folder holds a daily backup. Only a machine that had none of these, and has no
// instance and no data file beside the executable, gets a new empty shop; any other start
// without a database goes through recovery (attach, administration window), so a shop whose
// file lies elsewhere is never silently replaced by an empty one.
bool ShopFiles::firstStartNeeded() {
    if (LocalInstance::exists(instanceName()) || QFileInfo::exists(AppPaths::dataFile()) ||
        LocalInstance::anyAttachedBefore())
        return false;
    const QStringList backups = QDir(AppPaths::backupDir()).entryList(QDir::Files);
    for (const QString& name : backups)
        if (backupNameShape().match(name).hasMatch())
            return false;
    return true;
}

void ShopFiles::prepareFirstStart() {
    if (!LocalInstance::create(instanceName()))
        throw DbError(QStringLiteral("Не удалось создать экземпляр базы данных \"") +
                      instanceName() + QStringLiteral("\" в папке ") +
                      QDir::toNativeSeparators(LocalInstance::folderOf(instanceName())));
    const QString data = AppPaths::dataFile();
    if (!QFileInfo::exists(data))
        createDataFile(data);
    const QString attached = LocalInstance::attachedFile(instanceName(), databaseName());
    if (!attached.isEmpty() &&
        QFileInfo(attached).canonicalFilePath() == QFileInfo(data).canonicalFilePath())
        return;
    LocalInstance::attach(instanceName(), databaseName(), data, LocalInstance::logFileFor(data));
}

bool ShopFiles::registeredOnServer() {
    return DbConnection::isServerAddress(
        LocalInstance::attachedFile(instanceName(), databaseName()));
}

void ShopFiles::recreateLocalInstance() {
    LocalInstance::stop(instanceName());
    LocalInstance::remove(instanceName());
    if (!LocalInstance::create(instanceName()))
        throw DbError(QStringLiteral("Не удалось создать экземпляр базы данных \"") +
                      instanceName() + QStringLiteral("\" в папке ") +
                      QDir::toNativeSeparators(LocalInstance::folderOf(instanceName())));
}

void ShopFiles::attachDatabaseFile(InstanceConnection& c) {
    c.setDatabase(QStringLiteral("master"));
    c.connect();
    const QString data = AppPaths::dataFile();
    const QString log = AppPaths::appDir() + QStringLiteral("DB_QUARVEL_log.ldf");
    LocalInstance::attach(instanceOf(c), databaseName(), data, log);
}

void ShopFiles::attachFile(const QString& mdf) {
    LocalInstance::attach(instanceName(), databaseName(), mdf, LocalInstance::logFileFor(mdf));
}

QString ShopFiles::backupFileName(const QDate& day, const QString& extension) {
    return day.toString(QStringLiteral("dd.MM.yyyy")) + extension;
}

QString ShopFiles::timedBackupFileName(const QDateTime& when, const QString& extension) {
    return when.toString(QStringLiteral("dd.MM.yyyy_HH-mm-ss")) + extension;
}

QString ShopFiles::backupExtensionOf(const DbConnection& c) {
    return c.engine() == DbEngine::Postgres ? ServerShop::backupExtension()
                                            : QStringLiteral(".bak");
}

QDateTime ShopFiles::backupMadeAt(const QString& path, bool* withTime) {
    if (withTime)
        *withTime = true;
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    const QRegularExpressionMatch m = backupNameShape().match(info.fileName());
    const QDate day =
        m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy")) : QDate();
    if (day.isValid()) {
        if (m.captured(2).isEmpty()) {
            if (withTime)
                *withTime = false;
            return QDateTime(day, QTime(0, 0));
        }
        const QTime time = QTime::fromString(m.captured(2), QStringLiteral("HH-mm-ss"));
        if (time.isValid())
            return QDateTime(day, time);
    }
    return info.lastModified();
}

namespace {
void makeBackupDir(const QString& dir) {
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw DbError(QStringLiteral("Не удалось создать папку резервных копий ") +
                      QDir::toNativeSeparators(dir));
}

void removeOldBackup(const QString& path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DbError(QStringLiteral("Не удалось удалить старую резервную копию ") +
                      QDir::toNativeSeparators(path));
}
} // namespace

QString ShopFiles::prepareBackup(const QString& extension) {
    const QDateTime now = Clock::now();
    const QString dir = AppPaths::backupDir();
    QSet<QDate> oldDays;
    for (int i = 8; i <= 30; ++i) {
        const QDate day = now.addSecs(-qint64(24) * 3600 * i).date();
        oldDays.insert(day);
        // A shop moved to a server keeps one week of backups of either kind.
        removeOldBackup(dir + backupFileName(day));
        removeOldBackup(dir + backupFileName(day, ServerShop::backupExtension()));
    }
    // The timed copies of those days go with them, so the folder keeps the same week.
    const QStringList names = QDir(dir).entryList(QDir::Files);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = backupNameShape().match(name);
        if (m.hasMatch() && !m.captured(2).isEmpty() &&
            oldDays.contains(QDate::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy"))))
            removeOldBackup(dir + name);
    }
    const QString target = dir + backupFileName(now.date(), extension);
    if (QFileInfo::exists(target))
        return QString();
    makeBackupDir(dir);
    return target;
}

QString ShopFiles::createTimedBackup(InstanceConnection& c) {
    const QString dir = AppPaths::backupDir();
    makeBackupDir(dir);
    const QString extension = backupExtensionOf(c);
    const QString name = timedBackupFileName(Clock::now(), extension);
    QString target = dir + name;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = dir + name.chopped(extension.size()) + QLatin1Char('_') + QString::number(n) +
                 extension;
    backupTo(c, target);
    return target;
}

QString ShopFiles::createBackup(InstanceConnection& c) {
    const QString target = prepareBackup(backupExtensionOf(c));
    if (!target.isEmpty())
        backupTo(c, target);
    return target;
}

namespace {
// Copies the database behind `src` into `target` through a temporary file of the same folder.
void copyInto(const RawDatabase& src, const QString& target, const std::atomic_bool* cancel) {
    const QString what =
        QStringLiteral("Не удалось создать резервную копию ") + QDir::toNativeSeparators(target);
    if (QFileInfo::exists(target))
        throw DbError(what + QStringLiteral(": файл уже существует."));
    const QFileInfo info(target);
    const QString tmp = reserveTemp(info.absolutePath(), info.fileName(), what);
    // The copy is a database file the engine holds open while it is written.
    const DatabaseFiles::Held held(tmp);
    const RawDatabase::CopyResult r = src.copyTo(tmp, cancel);
    if (!r.error.isEmpty()) {
        removeDbFiles(tmp);
        throw DbError(what + QStringLiteral(": ") + r.error + QLatin1Char('.'), DbError::Generic,
                      QStringLiteral("EDatabaseError"), r.rc & 0xff);
    }
    if (!QFile::rename(tmp, target)) {
        removeDbFiles(tmp);
        throw DbError(what + QStringLiteral(": не удалось переименовать временный файл."));
    }
}
} // namespace

void ShopFiles::backupTo(DbConnection& c, const QString& target) {
    if (c.hasDatabase() && c.engine() == DbEngine::Postgres) {
        ServerShop::dumpTo(c, target);
        return;
    }
    const auto src = RawDatabase::of(c);
    if (!src)
        throw DbError(QStringLiteral("Не удалось создать резервную копию ") +
                          QDir::toNativeSeparators(target) +
                          QStringLiteral(": нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    copyInto(*src, target, nullptr);
}

void ShopFiles::backupFileTo(const QString& dataFile, const QString& target,
                             const std::atomic_bool& cancel) {
    ++runningBackups();
    struct Done {
        ~Done() { --runningBackups(); }
    } done;
    const QString what =
        QStringLiteral("Не удалось создать резервную копию ") + QDir::toNativeSeparators(target);
    const DatabaseFiles::Held held(dataFile);
    const auto src = RawDatabase::open(dataFile, RawDatabase::Mode::ReadOnly);
    if (!src->isOpen())
        throw DbError::fromSqlite(src->openCode(), {}, what);
    // One read transaction for the whole copy: the copy is the database as it stood at its
    // start, and the program's writes meanwhile neither wait for it nor make it begin again.
    const int rc = src->beginRead();
    if (rc != RawDatabase::Ok)
        throw DbError::fromSqlite(rc, src->lastMessage(), what);
    try {
        copyInto(*src, target, &cancel);
    } catch (...) {
        src->endRead();
        throw;
    }
    src->endRead();
}

QString ShopFiles::restoreCandidateOf(const QString& dataFile) {
    return besideData(dataFile, "restoring");
}
QString ShopFiles::keptCopyOf(const QString& dataFile) {
    return besideData(dataFile, "previous");
}

void ShopFiles::restoreBackup(InstanceConnection& c, const QString& bakFile,
                              const std::function<void()>& beforeSwap,
                              const std::function<void()>& afterOpen) {
    if (c.hasDatabase() && c.engine() == DbEngine::Postgres) {
        ServerShop::restore(c, bakFile, beforeSwap, afterOpen);
        return;
    }
    const QString what = QStringLiteral("Не удалось восстановить базу данных из файла ") +
                         QDir::toNativeSeparators(bakFile);
    auto refuse = [&](const QString& why) {
        return DbError(
            what + QStringLiteral(": файл не является резервной копией базы данных магазина. ") +
            why);
    };
    // A folder, a pipe or an empty file is named as what it is (looked at without opening).
    const OutsideFile::Check backup = OutsideFile::inspect(bakFile, -1);
    if (!backup.ok())
        throw refuse(backup.message);
    const QString instance = instanceOf(c);
    const QString data = LocalInstance::attachedFile(instance, databaseName());
    if (data.isEmpty())
        throw DbError(what + QStringLiteral(": к экземпляру не подключена база данных \"") +
                          databaseName() +
                          QStringLiteral("\". Сначала подключите файл базы данных."),
                      DbError::CannotOpenDatabase);

    // Everything about the chosen file is settled on a copy beside the data file before anything
    // is closed: a backup that is damaged, incomplete or of another schema, or a folder that
    // cannot take the copy, leaves the running database as it was.
    const QString candidate = restoreCandidateOf(data);
    removeDbFiles(candidate);
    {
        QFile reserve(candidate);
        if (!reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw DbError(what + QStringLiteral(": папка ") +
                          QDir::toNativeSeparators(QFileInfo(data).absolutePath()) +
                          QStringLiteral(" недоступна для записи (") + reserve.errorString() +
                          QStringLiteral(")."));
    }
    try {
        bool opened = false;
        const RawDatabase::CopyResult copied = [&] {
            const DatabaseFiles::Held heldSource(bakFile);
            const DatabaseFiles::Held heldCopy(candidate);
            const auto src = RawDatabase::open(bakFile, RawDatabase::Mode::ReadOnly);
            opened = src->isOpen();
            return opened ? src->copyTo(candidate)
                          : RawDatabase::CopyResult{src->openCode(),
                                                    sqliteReason(src->openCode(), {})};
        }();
        if (!copied.error.isEmpty()) {
            if (DbError::isDamage(copied.rc) || !opened)
                throw refuse(QStringLiteral("Файл повреждён или не является базой данных."));
            throw DbError(what + QStringLiteral(": ") + copied.error + QLatin1Char('.'));
        }
        prepareRestored(candidate, what, refuse);
    } catch (...) {
        removeDbFiles(candidate);
        throw;
    }

    // The swap. A kept copy of the current file stays under a fixed name until the restored file
    // has opened and passed start-up; a program killed in between finds it at its next start and
    // puts it back (cleanUpInterruptedWork).
    try {
        if (beforeSwap)
            beforeSwap();
        waitForBackups();
        c.disconnect();
    } catch (...) {
        removeDbFiles(candidate);
        throw;
    }
    const QString old = keptCopyOf(data);
    removeDbFiles(old);
    const bool hadOld = QFileInfo::exists(data);
    if (hadOld && !moveDbFile(data, old)) {
        removeDbFiles(candidate);
        reconnectQuietly(c);
        throw DbError(what +
                      QStringLiteral(": не удалось переименовать текущий файл базы данных."));
    }
    auto putBack = [&]() {
        c.disconnect();
        removeDbFiles(data);
        if (hadOld)
            moveDbFile(old, data);
        reconnectQuietly(c);
    };
    if (!moveDbFile(candidate, data)) {
        removeDbFiles(candidate);
        putBack();
        throw DbError(what + QStringLiteral(
                                 ": не удалось поместить восстановленный файл на место текущего."));
    }
    try {
        c.setDatabase(databaseName());
        c.connect();
        if (afterOpen)
            afterOpen();
    } catch (const DbError& e) {
        putBack();
        throw DbError(what + QStringLiteral(": восстановленная база данных не открывается (") +
                          e.message() +
                          QStringLiteral("). Прежний файл базы данных возвращён на место."),
                      DbError::Generic, e.kind(), e.sqliteCode());
    } catch (const std::exception& e) {
        putBack();
        throw DbError(what + QStringLiteral(": восстановленная база данных не открывается (") +
                      QString::fromUtf8(e.what()) +
                      QStringLiteral("). Прежний файл базы данных возвращён на место."));
    }
    if (hadOld)
        removeDbFiles(old);
}

void ShopFiles::cleanUpInterruptedWork() {
    QStringList files{AppPaths::dataFile()};
    const QString attached = LocalInstance::attachedFile(instanceName(), databaseName());
    if (!attached.isEmpty() && QFileInfo(attached).absoluteFilePath() !=
                                   QFileInfo(AppPaths::dataFile()).absoluteFilePath())
        files << attached;
    for (const QString& data : files) {
        const QString old = keptCopyOf(data);
        // A kept copy means the restore did not get as far as a restored file that passed
        // start-up: the previous file is the shop's database.
        if (QFileInfo::exists(old)) {
            removeDbFiles(data);
            moveDbFile(old, data);
        }
        removeDbFiles(restoreCandidateOf(data));
        const QFileInfo info(data);
        removeStaleTemps(info.absolutePath(),
                         QRegularExpression(
                             QStringLiteral("^\\.") + QRegularExpression::escape(info.fileName()) +
                             QStringLiteral("\\.[A-Za-z0-9]{6}(-journal|-wal|-shm)?$")));
    }
    if (runningBackups().load() == 0)
        removeStaleTemps(
            AppPaths::backupDir(),
            QRegularExpression(QStringLiteral("^\\.") + kBackupName +
                               QStringLiteral("\\.[A-Za-z0-9]{6}(-journal|-wal|-shm)?$")));
}

void ShopFiles::detachDatabase(InstanceConnection& c) {
    const QString instance = instanceOf(c);
    const QString database = c.database();
    c.disconnect();
    LocalInstance::detach(instance, database);
}
