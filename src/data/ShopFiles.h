#pragma once

#include <QDate>
#include <QString>

class DbConnection;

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

    // stop, delete and create the instance again; throws when it cannot be created.
    static void recreateLocalInstance();
    // Connects `c` to "master" and attaches the application folder's "DB_QUARVEL.mdf"
    // (log "DB_QUARVEL_log.ldf"). The caller reconnects to QVDB.
    static void attachDatabaseFile(DbConnection& c);
    // Attaches a data file chosen by the user; log = the path with every ".mdf" replaced by
    // "_log.ldf".
    static void attachFile(const QString& mdf);

    // Name of the backup of a day: "dd.mm.yyyy.bak".
    static QString backupFileName(const QDate& day);
    // The daily backup: removes the backups 8 to 30 days old, returns empty when today's backup
    // exists, otherwise writes it into AppPaths::backupDir() and returns its path.
    static QString createBackup(DbConnection& c);
    // Writes a consistent copy of the open database to `target` (which must not exist): into a
    // temporary file of the same folder first, renamed into place when complete, so a failure
    // leaves nothing behind.
    static void backupTo(DbConnection& c, const QString& target);
    // Replaces the attached data file by the backup `bakFile` after checking that it is a sound
    // shop database; the previous file is kept until the restored one opens and is put back on
    // failure. `c` ends connected to QVDB.
    static void restoreBackup(DbConnection& c, const QString& bakFile);
    // Closes `c` and forgets the registration of its database (the files stay).
    static void detachDatabase(DbConnection& c);
};
