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
    // A server tells no cheap mark of everything its other clients committed: every run is read
    // afresh there.
    if (connection.engine() == DbEngine::Postgres)
        return {};
    return sqliteDataMark(connection);
}
