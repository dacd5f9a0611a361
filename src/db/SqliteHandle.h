#pragma once

#include <QString>
#include <QStringList>
#include <memory>

struct sqlite3;
class DbConnection;
class SqlCursor;

// The engine's own handle of the connection's open database (nullptr when none). For the engine
// files of this library and for tests that watch the engine itself.
sqlite3* sqliteHandle(const DbConnection& c);
// The cursor and the data mark of SqlCursor on an SQLite connection.
std::unique_ptr<SqlCursor> createSqliteCursor(DbConnection& connection);
QString sqliteDataMark(DbConnection& connection);
// SqlCursor::tablesRead on an SQLite connection.
QStringList sqliteTablesRead(DbConnection& connection, const QString& statement);
