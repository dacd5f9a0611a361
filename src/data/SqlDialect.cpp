/*
 * Spells the SQL fragments in SQLite's own form and turns timestamps into stored text and back. No
 * state is kept, and arguments are spliced in unquoted, so a table name or expression must already
 * be valid SQL.
 */
#include "data/SqlDialect.h"

#include <QDateTime>
#include <QVariant>

namespace SqlDialect {

QString identityKey() {
    return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
}

QString blobType() {
    return QStringLiteral("BLOB");
}

QString computed(const QString& type, const QString& expression) {
    return type + QStringLiteral(" GENERATED ALWAYS AS (") + expression +
           QStringLiteral(") VIRTUAL");
}

QString limit(int rows) {
    return QStringLiteral(" LIMIT ") + QString::number(rows);
}

QStringList truncateStatements(const QString& table) {
    // Dropping the table's sqlite_sequence row makes AUTOINCREMENT number the emptied table from 1
    // again.
    return {QStringLiteral("DELETE FROM ") + table,
            QStringLiteral("DELETE FROM sqlite_sequence WHERE name = '") + table +
                QLatin1Char('\'')};
}

QString timestampText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QDateTime parseTimestamp(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString s = v.toString();
    // A format must match the whole text, so "2024-05-01" fails the first four and is read by the
    // last as midnight.
    for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                          "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return {};
}

} // namespace SqlDialect
