#pragma once

#include <QString>

// The per-user database instance (the stand-in for a LocalDB instance): a folder under
// AppPaths::instancesRoot() named after the instance, which records the data file attached to
// it under each database name. create/stop/delete act on that folder; attach registers a file,
// detach forgets it.
class LocalInstance {
public:
    // "(localDB)\QVDB" -> "QVDB" (case-insensitive server prefix); empty when not a local server.
    static QString instanceNameOf(const QString& server);

    static bool exists(const QString& instance);
    // "create NAME -s": creates (and starts) the instance; true on success.
    static bool create(const QString& instance);
    // "stop NAME": marks the instance stopped; connections then start it again.
    static bool stop(const QString& instance);
    // "delete NAME": removes the instance and its registrations (never the data files).
    static bool remove(const QString& instance);

    // Registers `dataFile` as database `database` of the instance. Throws DbError when the
    // instance does not exist, a database of that name is already attached, or the file is
    // missing.
    static void attach(const QString& instance, const QString& database, const QString& dataFile,
                       const QString& logFile = QString());
    // Forgets the registration (the files stay).
    static void detach(const QString& instance, const QString& database);
    // Absolute path of the file attached as `database`, or empty.
    static QString attachedFile(const QString& instance, const QString& database);
};
