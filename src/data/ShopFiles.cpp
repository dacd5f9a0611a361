#include "data/ShopFiles.h"

#include "data/AppPaths.h"
#include "data/Clock.h"
#include "data/DbConnection.h"
#include "data/DbError.h"
#include "data/LocalInstance.h"
#include "data/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sqlite3.h>

namespace {
QString instanceOf(const DbConnection& c) {
    const QString name = LocalInstance::instanceNameOf(c.server());
    if (name.isEmpty() || !LocalInstance::exists(name))
        throw DbError(QStringLiteral("Экземпляр базы данных \"") + c.server() +
                          QStringLiteral("\" не существует."),
                      DbError::InstanceMissing);
    return name;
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

QString sqliteReason(int rc, const QString& detail) {
    QString reason;
    switch (rc & 0xff) {
    case SQLITE_FULL:
        reason = QStringLiteral("на диске недостаточно места");
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        reason = QStringLiteral("нет доступа на запись");
        break;
    case SQLITE_IOERR:
        reason = QStringLiteral("ошибка записи на диск");
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        reason = QStringLiteral("файл базы данных повреждён");
        break;
    case SQLITE_LOCKED:
    case SQLITE_BUSY:
        reason = QStringLiteral("база данных занята незавершённой операцией");
        break;
    default:
        reason = QStringLiteral("ошибка базы данных");
        break;
    }
    return detail.isEmpty() ? reason : reason + QStringLiteral(" (") + detail + QLatin1Char(')');
}

// Copies the whole database behind `src` into the empty file `dest` with SQLite's online
// backup, leaving it a self-contained file (rollback journal, no -wal beside it). Returns an
// empty string on success, else the Russian reason.
QString copyDatabase(sqlite3* src, const QString& dest) {
    sqlite3* dst = nullptr;
    int rc = sqlite3_open_v2(dest.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE, nullptr);
    QString err;
    if (rc != SQLITE_OK) {
        err = sqliteReason(rc, dst ? QString::fromUtf8(sqlite3_errmsg(dst)) : QString());
    } else {
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        if (!b) {
            err = sqliteReason(sqlite3_errcode(dst), QString::fromUtf8(sqlite3_errmsg(dst)));
        } else {
            // A lock held briefly by another process is waited for; a transaction still open on
            // the program's own connection (SQLITE_LOCKED) cannot end meanwhile and fails at once.
            int tries = 0;
            do {
                rc = sqlite3_backup_step(b, -1);
                if (rc == SQLITE_BUSY)
                    sqlite3_sleep(50);
            } while ((rc == SQLITE_BUSY || rc == SQLITE_OK) && ++tries < 100);
            const int frc = sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE)
                err = sqliteReason(rc, QString::fromUtf8(sqlite3_errstr(rc)));
            else if (frc != SQLITE_OK)
                err = sqliteReason(frc, QString::fromUtf8(sqlite3_errmsg(dst)));
        }
        if (err.isEmpty()) {
            // The copy inherits the source's WAL flag; a backup must stand alone as one file.
            char* msg = nullptr;
            rc = sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &msg);
            if (rc != SQLITE_OK)
                err = sqliteReason(rc, QString::fromUtf8(msg ? msg : sqlite3_errstr(rc)));
            sqlite3_free(msg);
        }
    }
    if (dst) {
        rc = sqlite3_close(dst);
        if (rc != SQLITE_OK && err.isEmpty())
            err = sqliteReason(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    }
    return err;
}

// Reconnects to QVDB after a failed operation; its own failure must not hide the first error.
void reconnectQuietly(DbConnection& c) {
    c.setDatabase(ShopFiles::databaseName());
    try {
        c.connect();
    } catch (const DbError&) {
    }
}

QString keptName(const QString& data) {
    QString old = data + QStringLiteral(".old");
    for (int i = 1; QFileInfo::exists(old) || QFileInfo::exists(old + QStringLiteral("-wal")); ++i)
        old = data + QStringLiteral(".old") + QString::number(i);
    return old;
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

bool ShopFiles::firstStartNeeded() {
    return !LocalInstance::exists(instanceName()) && !QFileInfo::exists(AppPaths::dataFile());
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

void ShopFiles::recreateLocalInstance() {
    LocalInstance::stop(instanceName());
    LocalInstance::remove(instanceName());
    if (!LocalInstance::create(instanceName()))
        throw DbError(QStringLiteral("Не удалось создать экземпляр базы данных \"") +
                      instanceName() + QStringLiteral("\" в папке ") +
                      QDir::toNativeSeparators(LocalInstance::folderOf(instanceName())));
}

void ShopFiles::attachDatabaseFile(DbConnection& c) {
    c.setDatabase(QStringLiteral("master"));
    c.connect();
    const QString data = AppPaths::dataFile();
    const QString log = AppPaths::appDir() + QStringLiteral("DB_QUARVEL_log.ldf");
    LocalInstance::attach(instanceOf(c), databaseName(), data, log);
}

void ShopFiles::attachFile(const QString& mdf) {
    LocalInstance::attach(instanceName(), databaseName(), mdf, LocalInstance::logFileFor(mdf));
}

QString ShopFiles::backupFileName(const QDate& day) {
    return day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".bak");
}

QString ShopFiles::createBackup(DbConnection& c) {
    const QDateTime now = Clock::now();
    const QString dir = AppPaths::backupDir();
    for (int i = 8; i <= 30; ++i) {
        const QString old = dir + backupFileName(now.addSecs(-qint64(24) * 3600 * i).date());
        if (QFileInfo::exists(old) && !QFile::remove(old))
            throw DbError(QStringLiteral("Не удалось удалить старую резервную копию ") +
                          QDir::toNativeSeparators(old));
    }
    const QString target = dir + backupFileName(now.date());
    if (QFileInfo::exists(target))
        return QString();
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw DbError(QStringLiteral("Не удалось создать папку резервных копий ") +
                      QDir::toNativeSeparators(dir));
    backupTo(c, target);
    return target;
}

void ShopFiles::backupTo(DbConnection& c, const QString& target) {
    const QString what =
        QStringLiteral("Не удалось создать резервную копию ") + QDir::toNativeSeparators(target);
    sqlite3* src = c.hasDatabase() ? c.handle() : nullptr;
    if (!src)
        throw DbError(what + QStringLiteral(": нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    if (QFileInfo::exists(target))
        throw DbError(what + QStringLiteral(": файл уже существует."));
    const QFileInfo info(target);
    const QString tmp = reserveTemp(info.absolutePath(), info.fileName(), what);
    const QString err = copyDatabase(src, tmp);
    if (!err.isEmpty()) {
        removeDbFiles(tmp);
        throw DbError(what + QStringLiteral(": ") + err + QLatin1Char('.'));
    }
    if (!QFile::rename(tmp, target)) {
        removeDbFiles(tmp);
        throw DbError(what + QStringLiteral(": не удалось переименовать временный файл."));
    }
}

void ShopFiles::restoreBackup(DbConnection& c, const QString& bakFile) {
    const QString what = QStringLiteral("Не удалось восстановить базу данных из файла ") +
                         QDir::toNativeSeparators(bakFile);
    QString why;
    if (!Schema::isShopDatabase(bakFile, &why))
        throw DbError(what +
                      QStringLiteral(": файл не является резервной копией базы данных магазина. ") +
                      why);
    const QString instance = instanceOf(c);
    const QString data = LocalInstance::attachedFile(instance, databaseName());
    if (data.isEmpty())
        throw DbError(what + QStringLiteral(": к экземпляру не подключена база данных \"") +
                          databaseName() +
                          QStringLiteral("\". Сначала подключите файл базы данных."),
                      DbError::CannotOpenDatabase);

    // The copy is made before anything is closed: a backup that cannot be read or a folder that
    // cannot be written leaves the running database as it was.
    const QFileInfo info(data);
    const QString tmp = reserveTemp(info.absolutePath(), info.fileName(), what);
    {
        sqlite3* src = nullptr;
        int rc = sqlite3_open_v2(bakFile.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
        const QString err = rc == SQLITE_OK
                                ? copyDatabase(src, tmp)
                                : sqliteReason(rc, QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(src);
        if (!err.isEmpty()) {
            removeDbFiles(tmp);
            throw DbError(what + QStringLiteral(": ") + err + QLatin1Char('.'));
        }
    }

    c.disconnect();
    // A lost data file may simply be restored in its place; an existing one is kept aside
    // until the restored file has opened.
    const bool hadOld = QFileInfo::exists(data);
    const QString old = keptName(data);
    if (hadOld && !moveDbFile(data, old)) {
        removeDbFiles(tmp);
        reconnectQuietly(c);
        throw DbError(what +
                      QStringLiteral(": не удалось переименовать текущий файл базы данных."));
    }
    auto putBack = [&]() {
        removeDbFiles(data);
        if (hadOld)
            moveDbFile(old, data);
        reconnectQuietly(c);
    };
    if (!moveDbFile(tmp, data)) {
        removeDbFiles(tmp);
        putBack();
        throw DbError(what + QStringLiteral(
                                 ": не удалось поместить восстановленный файл на место текущего."));
    }
    try {
        c.setDatabase(databaseName());
        c.connect();
    } catch (const DbError& e) {
        c.disconnect();
        putBack();
        throw DbError(what + QStringLiteral(": восстановленная база данных не открывается (") +
                      e.message() +
                      QStringLiteral("). Прежний файл базы данных возвращён на место."));
    }
    if (hadOld)
        removeDbFiles(old);
}

void ShopFiles::detachDatabase(DbConnection& c) {
    const QString instance = instanceOf(c);
    const QString database = c.database();
    c.disconnect();
    LocalInstance::detach(instance, database);
}
