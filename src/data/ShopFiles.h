#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>

class DbConnection;
class InstanceConnection;

// The shop's files as the data module and the administration window handle them: the instance
// and the data file attached to it, first start, daily backups and restore. Every failure is
// thrown as DbError with a Russian message; nothing here talks to the user.
class ShopFiles {
public:
    static QString instanceName(); // "QVDB"
    static QString databaseName(); // "QVDB"
    static QString serverName();   // "(localDB)\QVDB"

    // A new machine: no instance yet and no "DB_QUARVEL.mdf" in the application folder.
    static bool firstStartNeeded();
    // Creates the instance and a fresh data file (current schema, reference rows) in the
    // application folder and attaches it. An existing data file is attached, never replaced.
    static void prepareFirstStart();

    // Whether the instance's QVDB is registered on a database server (not a data file): the
    // file beside the executable is then an old copy start-up must not attach in its place.
    static bool registeredOnServer();

    // stop, delete and create the instance again; throws when it cannot be created.
    static void recreateLocalInstance();
    // Connects `c` to "master" and attaches the application folder's "DB_QUARVEL.mdf"
    // (log "DB_QUARVEL_log.ldf"). The caller reconnects to QVDB.
    static void attachDatabaseFile(InstanceConnection& c);
    // Attaches a data file chosen by the user; log = the path with every ".mdf" replaced by
    // "_log.ldf".
    static void attachFile(const QString& mdf);

    // Name of the backup of a day: "dd.mm.yyyy.bak" (a server shop's: ".dump").
    static QString backupFileName(const QDate& day,
                                  const QString& extension = QStringLiteral(".bak"));
    // Name of a backup made at a moment, beside the daily ones: "dd.mm.yyyy_HH-mm-ss.bak".
    static QString timedBackupFileName(const QDateTime& when,
                                       const QString& extension = QStringLiteral(".bak"));
    // The extension of the backups of the database open on `c`: ".bak" for a data file,
    // ".dump" (pg_dump's custom format) for a server database.
    static QString backupExtensionOf(const DbConnection& c);
    // When a backup was made, as far as its name tells ("dd.mm.yyyy.bak" gives the day only,
    // `withTime` false; a timed name the day and time); a file named otherwise is dated by its
    // last change. Invalid when there is no such file.
    static QDateTime backupMadeAt(const QString& path, bool* withTime = nullptr);
    // A copy of the open database in AppPaths::backupDir() named by the time of now, made before
    // anything replaces or empties the database (and on demand once today's backup exists), so
    // the step can be undone. Two copies in one second get different names. Returns its path.
    static QString createTimedBackup(InstanceConnection& c);
    // The daily backup: removes the backups 8 to 30 days old, returns empty when today's backup
    // exists, otherwise writes it into AppPaths::backupDir() and returns its path.
    static QString createBackup(InstanceConnection& c);
    // The first half of createBackup: the old backups removed and the folder made; returns the
    // path today's backup (with `extension`) is to be written to, or empty when it exists.
    static QString prepareBackup(const QString& extension = QStringLiteral(".bak"));
    // Writes a consistent copy of the data file to `target` through a handle of its own (safe in
    // a thread of its own while the program works on), into a temporary file first. `cancel`
    // stops it between two steps; a stopped or failed copy leaves nothing behind.
    static void backupFileTo(const QString& dataFile, const QString& target,
                             const std::atomic_bool& cancel);
    // Writes a consistent copy of the open database to `target` (which must not exist): into a
    // temporary file of the same folder first, renamed into place when complete, so a failure
    // leaves nothing behind. A server database is written by pg_dump (ServerShop).
    static void backupTo(DbConnection& c, const QString& target);
    // Replaces the attached data file by the backup `bakFile`. The backup is copied beside the
    // data file, checked fully, upgraded and given the start-up upkeep before anything is
    // closed, so a refused file (a damaged one, one of another schema, one written by a newer
    // program) leaves `c` as it was. Then `beforeSwap` runs (the caller closes
    // what uses the connection), the files are swapped and `c` connects to QVDB; `afterOpen`
    // runs start-up on it. The previous file is kept until then and is put back on any
    // failure, `c` connected to it again. On a server the copy goes into a new database and the
    // previous one stays (ServerShop::restore).
    static void restoreBackup(InstanceConnection& c, const QString& bakFile,
                              const std::function<void()>& beforeSwap = {},
                              const std::function<void()>& afterOpen = {});
    // Hidden files of a restore beside the data file: the checked copy, the kept previous file.
    static QString restoreCandidateOf(const QString& dataFile);
    static QString keptCopyOf(const QString& dataFile);
    // Start-up: finishes what a program killed during a restore or a backup left: a kept
    // previous file goes back in place (the restore did not complete), copies and temporary
    // files are removed.
    static void cleanUpInterruptedWork();
    // Closes `c` and forgets the registration of its database (the files stay).
    static void detachDatabase(InstanceConnection& c);
};
