#pragma once

#include <QString>
#include <QVariantList>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// The inserts of one connection bound by position (DbConnection::insertValues), kept prepared on
// the engine's handle: an import adds rows by the hundred thousand through one command, and binding
// through the SQL module costs more than the insert itself.
class SqliteInserts {
public:
    SqliteInserts() = default;
    ~SqliteInserts();
    SqliteInserts(const SqliteInserts&) = delete;
    SqliteInserts& operator=(const SqliteInserts&) = delete;

    // Before the handle closes.
    void clear();
    // Runs `statement` with `values` bound to its placeholders in order; returns the new row's
    // id. Throws DbError.
    qint64 insert(sqlite3* db, const QString& statement, const QVariantList& values);

private:
    sqlite3* m_db = nullptr; // the handle the kept statements belong to
    std::unordered_map<QString, sqlite3_stmt*> m_kept;
};
