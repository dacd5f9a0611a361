/*
 * Supplies the SQL fragments and value conversions that are written in SQLite's own way. The
 * functions keep no state between calls and mostly return text for the caller to put into a
 * statement. Dates are bound as text by forBinding() and read back by parseTimestamp(), so the two
 * must agree on the format.
 */
#include "db/SqlDialect.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QVariant>

namespace SqlDialect {

QString identityKey() {
    // AUTOINCREMENT makes SQLite keep the highest id in sqlite_sequence, the table that the
    // truncate and reserve statements below change.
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

// The second statement drops the table's id counter, so numbering starts from 1 again.
QStringList truncateStatements(const QString& table) {
    return {QStringLiteral("DELETE FROM ") + table,
            QStringLiteral("DELETE FROM sqlite_sequence WHERE name = '") + table +
                QLatin1Char('\'')};
}

// Run both in order: a table without inserts has no counter row, so the first adds one for the
// second to raise. MAX never lowers it: with seq 40, :above 100 makes the next id 101, and :above
// 10 leaves 40.
QStringList reserveIdentityStatements(const QString& table) {
    const QString name = QLatin1Char('\'') + table + QLatin1Char('\'');
    return {QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ") + name +
                QStringLiteral(", 0 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name "
                               "= ") +
                name + QLatin1Char(')'),
            QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, :above) WHERE name = ") +
                name};
}

QString timestampText(const QDateTime& dt) {
    // Fixed-width parts, largest first, make text order the same as time order.
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QVariant forBinding(const QVariant& v) {
    if (v.isNull())
        return v;
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return timestampText(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return v;
    }
}

// For columns name, id ascending with no NULLs, the last column gives id > :b, and the first wraps
// it into (name >= :a AND (name > :a OR id > :b)).
QString orderedAfter(const QStringList& columns, const QList<bool>& descending,
                     const QList<bool>& isNull, const QList<bool>& mayBeNull,
                     const QStringList& params) {
    // SQLite sorts NULL before every value, ascending. Built from the last column back:
    // after(i) = notBefore(i) AND (after-on-this-column(i) OR after(i + 1)).
    QString rest;
    for (qsizetype i = columns.size() - 1; i >= 0; --i) {
        const QString& c = columns[i];
        const QString& p = params[i];
        QString gt, ge;
        // Plain comparisons suffice when NULLs sort before the place or cannot occur. A missing
        // mayBeNull entry counts as nullable.
        if (!descending[i] || (!isNull[i] && !mayBeNull.value(i, true))) {
            const QString op = descending[i] ? QStringLiteral(" <") : QStringLiteral(" >");
            gt = isNull[i] ? c + QStringLiteral(" IS NOT NULL") : c + op + QStringLiteral(" ") + p;
            // After a NULL in ascending order no row is excluded by this column alone, so there is
            // no lower bound to add.
            ge = isNull[i] ? QString() : c + op + QStringLiteral("= ") + p;
        } else {
            // Descending puts NULLs last: nothing follows a NULL, hence 0, and after a value the
            // NULL rows still have to come.
            gt = isNull[i] ? QStringLiteral("0")
                           : QLatin1Char('(') + c + QStringLiteral(" < ") + p +
                                 QStringLiteral(" OR ") + c + QStringLiteral(" IS NULL)");
            ge = isNull[i] ? c + QStringLiteral(" IS NULL")
                           : QLatin1Char('(') + c + QStringLiteral(" <= ") + p +
                                 QStringLiteral(" OR ") + c + QStringLiteral(" IS NULL)");
        }
        QString here = rest.isEmpty() ? gt
                                      : QLatin1Char('(') + gt + QStringLiteral(" OR ") + rest +
                                            QLatin1Char(')');
        // The bound is already implied by the OR, but as a separate AND term it gives an index a
        // range to search.
        if (!rest.isEmpty() && !ge.isEmpty())
            here = ge + QStringLiteral(" AND ") + here;
        rest = rest.isEmpty() ? here : QLatin1Char('(') + here + QLatin1Char(')');
    }
    return rest;
}

// A plain text search that errs towards false: a column called "known" contains "now" and is
// enough to refuse. The pattern catches date() and strftime('%Y'), but not date(col).
bool sameRowsForSameData(const QString& statement) {
    static const char* const volatileNames[] = {
        "now", "current_date", "current_time", "random", "changes", "last_insert_rowid", "sqlite_"};
    // The date functions without a time value read the clock as well.
    static const QRegularExpression clock(
        QStringLiteral("\\b(date|time|datetime|julianday|unixepoch)\\s*\\(\\s*\\)|"
                       "\\bstrftime\\s*\\(\\s*'[^']*'\\s*\\)"));
    const QString text = statement.toLower();
    for (const char* n : volatileNames)
        if (text.contains(QLatin1String(n)))
            return false;
    return !clock.match(text).hasMatch();
}

QDateTime parseTimestamp(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString s = v.toString();
    // Each format must match the whole text, so "2024-05-01" fails the first four and is read by
    // the last as midnight. Text that fits none gives an invalid date-time.
    for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                          "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return {};
}

QString booleanType() {
    return QStringLiteral("BOOLEAN");
}

QString timestampType() {
    return QStringLiteral("DATETIME");
}

QString differs(const QString& a, const QString& b) {
    // IS NOT is SQLite's null-safe inequality; it keeps triggers stored in the file readable by
    // every SQLite version.
    return a + QStringLiteral(" IS NOT ") + b;
}

// instr counts from 1 and gives 0 when the needle is absent.
QString textPosition(const QString& haystack, const QString& needle) {
    return QStringLiteral("instr(") + haystack + QStringLiteral(", ") + needle + QLatin1Char(')');
}

} // namespace SqlDialect
