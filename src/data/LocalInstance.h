#pragma once

#include <QString>

// The per-user database instance (the stand-in for a LocalDB instance): a folder under
// AppPaths::instancesRoot() named after the instance, holding one registration file
// (instance.json) that records the data file and log file attached under each database name
// and whether the instance runs. create/stop/delete act on that folder; attach registers a
// file, detach forgets it. Data files never live in, and are never removed with, the folder.
// Instance and database names are case-insensitive, as the server treats them.
class LocalInstance {
public:
    // "(localDB)\QVDB" -> "QVDB" (case-insensitive server prefix); empty when not a local server.
    static QString instanceNameOf(const QString& server);

    static bool exists(const QString& instance);
    // Folder of the instance (whether it exists or not); empty for a name that cannot be one.
    static QString folderOf(const QString& instance);
    // "create NAME -s": creates the instance and starts it; an existing instance is started.
    // True when the instance exists and runs afterwards.
    static bool create(const QString& instance);
    // "stop NAME": marks the instance stopped; the next connection starts it again.
    static bool stop(const QString& instance);
    // Starts a stopped instance (what a connection does); false when it does not exist.
    static bool start(const QString& instance);
    static bool isRunning(const QString& instance);
    // "delete NAME": removes the instance and its registrations (never the data files).
    static bool remove(const QString& instance);

    // Registers `dataFile` as database `database` of the instance. Throws DbError when the
    // instance does not exist (DbError::InstanceMissing), a database of that name is already
    // attached to a file that is still there, the file is already attached under another name,
    // or the file is missing or no shop database. A registration whose file has disappeared is
    // stale and is replaced. An empty `logFile` is derived from the data file (logFileFor).
    static void attach(const QString& instance, const QString& database, const QString& dataFile,
                       const QString& logFile = QString());
    // Forgets the registration (the files stay). Throws DbError when the instance does not
    // exist or nothing is attached under that name.
    static void detach(const QString& instance, const QString& database);
    // Registers a database on a PostgreSQL server as `database` (replacing what was attached
    // under that name): `conninfo` is libpq's connection string. It must carry no password (the
    // registration is a plain file): the password comes from libpq's password file. Throws
    // DbError.
    static void attachServer(const QString& instance, const QString& database,
                             const QString& conninfo);
    // Absolute path of the file attached as `database` (the connection string for a server
    // database, see DbConnection::isServerAddress), or empty.
    static QString attachedFile(const QString& instance, const QString& database);
    // Log file registered with it, or empty.
    static QString attachedLogFile(const QString& instance, const QString& database);

    // Whether a database was ever attached to an instance of this user on this machine: every
    // attach adds a line to a history file in the instances folder (beside the instance
    // folders), which deleting an instance leaves in place.
    static bool anyAttachedBefore();
    static QString historyFile();
    // Adds a line for a database in use to a history that has none yet (a shop attached by an
    // older program).
    static void rememberInUse(const QString& instance, const QString& database,
                              const QString& dataFile);

    // The counter (cash desk) this machine sells at on the instance's shop: a number from 1 that
    // the machine keeps with its connection, never in the shared database. 1 when none was set
    // (the one counter of an embedded shop) or the instance does not exist.
    static int counter(const QString& instance);
    // False when the instance does not exist, `counter` is below 1 or the registration cannot
    // be written.
    static bool setCounter(const QString& instance, int counter);

    // Log file name of a data file: every lower-case ".mdf" replaced by "_log.ldf".
    static QString logFileFor(const QString& dataFile);
};
