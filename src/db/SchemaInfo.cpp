#include "db/SchemaInfo.h"

#include "db/DbConnection.h"

#include <QSqlQuery>

namespace {
QString objectSql(DbConnection& c, const QString& type, const QString& name) {
    return c
        .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = :t AND name = :n"
                               " COLLATE NOCASE"),
                {{QStringLiteral("t"), type}, {QStringLiteral("n"), name}})
        .toString();
}

// A table name goes into the pragma as a quoted identifier: it cannot end the statement.
QString quotedName(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
} // namespace

namespace SchemaInfo {

bool hasTable(DbConnection& c, const QString& table) {
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                   "name = :n COLLATE NOCASE"),
                    {{QStringLiteral("n"), table}})
               .toInt() > 0;
}

QStringList columns(DbConnection& c, const QString& table) {
    QStringList out;
    QSqlQuery q =
        c.exec(QStringLiteral("PRAGMA table_info(") + quotedName(table) + QLatin1Char(')'));
    while (q.next())
        out << q.value(1).toString();
    return out;
}

bool hasColumn(DbConnection& c, const QString& table, const QString& column) {
    return columns(c, table).contains(column, Qt::CaseInsensitive);
}

QStringList indexes(DbConnection& c, const QString& table) {
    QStringList out;
    QSqlQuery q =
        c.exec(QStringLiteral("PRAGMA index_list(") + quotedName(table) + QLatin1Char(')'));
    while (q.next())
        out << q.value(1).toString();
    return out;
}

QStringList triggers(DbConnection& c, const QString& table) {
    QStringList out;
    QSqlQuery q = c.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND"
                                        " tbl_name = :t COLLATE NOCASE ORDER BY name"),
                         {{QStringLiteral("t"), table}});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString triggerDefinition(DbConnection& c, const QString& trigger) {
    return objectSql(c, QStringLiteral("trigger"), trigger);
}

} // namespace SchemaInfo
