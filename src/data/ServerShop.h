#pragma once

#include <QObject>
#include <QString>

#include <functional>

class DbConnection;
class InstanceConnection;
class QProcess;

// A shop whose database lives on a PostgreSQL server: logging in and switching the instance's
// registration to it, its backups (pg_dump files in the backup folder, named as the file
// backups are, with ".dump") and their restore into a new database of the same server. Every
// failure is thrown as DbError with a Russian message; nothing here talks to the user, and a
// failure leaves the registration and the running connection as they were.
class ServerShop {
public:
    // The extension of a server backup (".dump"; a file backup has ".bak").
    static QString backupExtension();

    // The server database the connection works on (its name), empty for a data file.
    static QString databaseOf(const DbConnection& c);

    // Whether the server database open on `c` is a shop database the program can use: the
    // shop's tables with the columns its version has, the settings row, a version not newer
    // than this program's. On false `why` gets a Russian explanation.
    static bool checkShop(DbConnection& c, QString* why = nullptr);

    // Logs in to `conninfo` (libpq's password file, or a password typed for this run): when the
    // server asks for a password neither gave, `askPassword` is called (empty: cancelled, and
    // false is returned). A typed password that works is kept for this run only. Then the
    // database must be a shop database. Throws DbError for a refused login, an unreadable
    // password file, a missing database, a server not reached, a database that is no shop.
    // `shop` false: any database the login reaches will do (the target of a move, which must be
    // empty).
    static bool login(const QString& conninfo, const std::function<QString()>& askPassword,
                      bool shop = true);
    // Copies the shop open on `from` (its file) into the empty server database `conninfo`
    // (ShopMove::copy, verified by counts and sums before its commit); the registration is not
    // touched. Returns the journal lines of the report. Throws DbError, nothing left behind.
    static QStringList
    moveTo(DbConnection& from, const QString& conninfo,
           const std::function<void(int done, int total, const QString& table)>& progress);
    // Registers the server database as the instance's QVDB and connects `c` to it; `beforeSwap`
    // runs first (the caller closes what uses the connection). On a failure the previous
    // registration comes back and `c` is connected to it again.
    static void switchTo(InstanceConnection& c, const QString& conninfo,
                         const std::function<void()>& beforeSwap = {});

    // pg_dump and pg_restore; throws DbError naming the package when they are missing.
    static QString dumpTool();
    static QString restoreTool();

    // Writes a custom-format copy of the server database of `c` to `target` (which must not
    // exist), into a temporary file of the same folder first: a failure leaves nothing.
    static void dumpTo(const DbConnection& c, const QString& target);

    // Restores the server backup `dumpFile` into a new database of the same server,
    // "<database>_restore_<time>", checks it as a restored file is checked (a shop database of
    // a version this program knows, upgraded and given the start-up upkeep), and only then runs
    // `beforeSwap`, switches the registration to it and connects `c`; `afterOpen` runs start-up
    // on it. The previous database stays on the server untouched; its name is returned. On a
    // refusal or a failure the new database is dropped and `c` stays on (or goes back to) the
    // previous one.
    static QString restore(InstanceConnection& c, const QString& dumpFile,
                           const std::function<void()>& beforeSwap = {},
                           const std::function<void()>& afterOpen = {});
};

// A copy written while the program works on (the daily backup): pg_dump runs as a child
// process; `finished` comes when it ended. Destroying the job stops the copy and leaves no
// file behind.
class ServerBackupJob : public QObject {
    Q_OBJECT
public:
    // Starts pg_dump of the server database `conninfo` into `target`; throws DbError.
    ServerBackupJob(const QString& conninfo, const QString& target, QObject* parent = nullptr);
    ~ServerBackupJob() override;
    bool isRunning() const;
    void cancel();
signals:
    // `error` (Russian) when the copy failed, empty when `target` was written.
    void finished(const QString& error);

private:
    void ended();
    QProcess* m_process;
    QString m_tmp;
    QString m_target;
    bool m_done = false;
};
