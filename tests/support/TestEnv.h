#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

class DbConnection;

// A temporary shop for one test: its own application folder and instance folder (both removed
// afterwards), the ru_RU locale, and the clock reset to the system time.
class TempShop {
public:
    TempShop();
    ~TempShop();

    QString appDir() const; // with trailing separator
    QString instancesRoot() const;
    // Path of "DB_QUARVEL.mdf" in the application folder.
    QString dataFile() const;
    // Creates a fresh shop database file at dataFile() (schema and reference rows) and returns
    // a connection opened directly on it.
    // On the test server (testOnServer()) the shop is a fresh database there instead, dropped
    // with the TempShop.
    std::unique_ptr<DbConnection> createDatabase();
    // Opens `other` on the database createDatabase() made (a second connection to it).
    void openAgain(DbConnection& other) const;
    // The connection string of the server database createDatabase() made (empty for a file).
    QString serverDatabase() const { return m_server; }

private:
    QTemporaryDir m_dir;
    QString m_server;
    QString m_serverName;
};

// True when the run asks for the database server (QV_TEST_ENGINE=pg): the test server whose
// socket folder QV_PG_HOST names, reached as the user "qv".
bool testOnServer();
// Makes a fresh empty database on the test server and returns its name; `conninfo` gets its
// connection string. Throws DbError when the server cannot be reached: a test that needs the
// server fails without it.
QString createServerDatabase(QString* conninfo);
void dropServerDatabase(const QString& name);

// The first column of every row of `statement`, in its order, joined by commas: a list read the
// same on both engines (neither has the other's string aggregate).
QString joinedRows(DbConnection& c, const QString& statement, const QVariantMap& params = {});

// Sets the process locale to ru_RU (decimal comma, rouble format) as the shop runs it.
void useShopLocale();
// Folder of the test fixtures (tests/data).
QString fixturePath(const QString& name);

// Files no reader of outside files may trust, made at `path`: "fifo" (a named pipe nobody
// writes), "zero" (a link to /dev/zero), "folder", "empty" (0 bytes), "oversize" (a sparse file
// of `oversize` bytes). False when it could not be made.
bool makeHostileFile(const QByteArray& kind, const QString& path, qint64 oversize = 0);
// The columns "kind" (QByteArray) and "reason" (QString, a fragment of the Russian refusal) and
// one row per kind above, for a test's _data function.
void addHostileFileRows();
