#pragma once

#include <QString>
#include <QTemporaryDir>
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
    std::unique_ptr<DbConnection> createDatabase();

private:
    QTemporaryDir m_dir;
};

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
