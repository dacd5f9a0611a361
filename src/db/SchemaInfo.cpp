/*
 * Answers questions about tables, columns, indexes and triggers of the open database. Table,
 * column and trigger definition lookups go to the connection; index and trigger names are queried
 * here, with separate SQL for PostgreSQL and SQLite, and firstColumn() turns the result into a
 * list.
 */
#include "db/SchemaInfo.h"

#include "db/DbConnection.h"

#include <QSqlQuery>

namespace {
// A table name goes into the pragma as a quoted identifier: it cannot end the statement.
QString quotedName(const QString& name) {
    // Inner quotes are doubled: a"b becomes "a""b".
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Reads the column at the given index from all remaining rows; no rows give an empty list.
QStringList firstColumn(QSqlQuery q, int column) {
    QStringList out;
    while (q.next())
        out << q.value(column).toString();
    return out;
}
} // namespace

namespace SchemaInfo {

// The connection knows where its engine keeps the catalog of tables, columns and triggers.
bool hasTable(DbConnection& c, const QString& table) {
    return c.hasTable(table);
}

QStringList columns(DbConnection& c, const QString& table) {
    return c.columnNames(table);
}

bool hasColumn(DbConnection& c, const QString& table, const QString& column) {
    // A missing table has an empty column list, so the answer is false.
    return columns(c, table).contains(column, Qt::CaseInsensitive);
}

QStringList indexes(DbConnection& c, const QString& table) {
    // PostgreSQL folds unquoted names to lower case and the catalog comparison is exact, hence
    // toLower().
    if (c.engine() == DbEngine::Postgres)
        return firstColumn(c.exec(QStringLiteral("SELECT indexname FROM pg_indexes WHERE "
                                                 "tablename = :t ORDER BY indexname"),
                                  {{QStringLiteral("t"), table.toLower()}}),
                           0);
    // Column 1 of index_list is the index name; column 0 is a sequence number.
    return firstColumn(
        c.exec(QStringLiteral("PRAGMA index_list(") + quotedName(table) + QLatin1Char(')')), 1);
}

QStringList triggers(DbConnection& c, const QString& table) {
    // to_regclass gives NULL for an unknown table, so the list is empty instead of an error. The
    // tgisinternal test leaves out triggers PostgreSQL creates itself, such as those behind
    // foreign keys.
    if (c.engine() == DbEngine::Postgres)
        return firstColumn(c.exec(QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid = "
                                                 "to_regclass(:t) AND NOT tgisinternal"
                                                 " ORDER BY tgname"),
                                  {{QStringLiteral("t"), table.toLower()}}),
                           0);
    return firstColumn(
        c.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND"
                              " tbl_name = :t COLLATE NOCASE ORDER BY name"),
               {{QStringLiteral("t"), table}}),
        0);
}

QString triggerDefinition(DbConnection& c, const QString& trigger) {
    return c.triggerDefinition(trigger);
}

} // namespace SchemaInfo
