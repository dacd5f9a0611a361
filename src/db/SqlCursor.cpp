/*
 * Picks the engine behind the cursor interface: each function asks the connection which engine it
 * runs on and hands the call to the PostgreSQL or the SQLite implementation.
 */
#include "db/SqlCursor.h"

#include "db/DbConnection.h"
#include "db/PgSession.h"
#include "db/SqliteHandle.h"

std::unique_ptr<SqlCursor> SqlCursor::create(DbConnection& connection) {
    if (connection.engine() == DbEngine::Postgres)
        return createPgCursor(connection);
    return createSqliteCursor(connection);
}

QString SqlCursor::dataMark(DbConnection& connection) {
    if (connection.engine() == DbEngine::Postgres)
        return pgDataMark(connection);
    return sqliteDataMark(connection);
}

QStringList SqlCursor::tablesRead(DbConnection& connection, const QString& statement) {
    if (connection.engine() == DbEngine::Postgres) {
        PgSession* server = pgSession(connection);
        // Without a server session the list is empty.
        return server ? server->tablesRead(statement) : QStringList();
    }
    return sqliteTablesRead(connection, statement);
}
