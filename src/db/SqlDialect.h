#pragma once

#include "db/DbEngine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every difference between the SQL dialects the program can run on lives here. The statements
// elsewhere are kept to what both SQLite and PostgreSQL understand, and these helpers produce the
// few parts that differ; the forms without an engine are SQLite's (the shop file's own).
namespace SqlDialect {
QString identityKey(DbEngine engine);
// Clause appended to a SELECT that locks the rows it reads until the transaction ends, so that
// a write computed from them cannot lose another counter's write made meanwhile. Empty where a
// writer holds the whole database from the start of its transaction (the shop file).
QString rowLock(DbEngine engine);
QString blobType(DbEngine engine);
QString computed(const QString& type, const QString& expression, DbEngine engine);
QStringList truncateStatements(const QString& table, DbEngine engine);
QStringList reserveIdentityStatements(const QString& table, DbEngine engine);
// A read of the last id the identity of `table` (from an allow-list) has given out, rows deleted
// since included (0 when none).
QString lastIdentityStatement(const QString& table, DbEngine engine);
// Statements that bring the planner's statistics up to date after a bulk write (none where the
// engine keeps none of its own accord).
QStringList refreshStatisticsStatements(DbEngine engine);
QString orderedAfter(const QStringList& columns, const QList<bool>& descending,
                     const QList<bool>& isNull, const QList<bool>& mayBeNull,
                     const QStringList& params, DbEngine engine);
// Statements that make the database announce, at the commit of each write to one of `tables`
// (names from the program's own list), the table and the writing connection to every connection
// listening on writeChannel(); made once, made again when their definition changed. A file
// has nobody else to tell: nothing there.
QStringList writeAnnouncements(const QStringList& tables, DbEngine engine);
QString writeChannel();
// An inner join of `table` as `alias` on `condition`, at most one of its rows per outer row,
// giving `columns` (each read as `alias`.column); the planner is made to look the row up by
// key for each outer row. The server would otherwise hash the whole table to join a few
// thousand rows of it; SQLite looks up by key on its own and gets the plain join.
QString joinByKey(const QString& table, const QString& alias, const QString& condition,
                  const QString& columns, DbEngine engine);

// Column definition of an identity primary key.
QString identityKey();
// Column type of picture bytes.
QString blobType();
// A column computed by the database from other columns of the row (read-only).
QString computed(const QString& type, const QString& expression);
// Row limit clause appended at the end of a SELECT.
QString limit(int rows);
// Statements that empty a table and restart its identity (the name comes from an allow-list).
QStringList truncateStatements(const QString& table);
// Statements that make the next identity of `table` (from an allow-list) come after the
// parameter :above as well as after every id it has given out.
QStringList reserveIdentityStatements(const QString& table);
// The text form of a timestamp as stored in the database.
QString timestampText(const class QDateTime& dt);
// Condition true for the rows an ORDER BY of `columns` (each ascending or descending) puts
// after one row, whose values are bound as `params`; `isNull` tells which of them are NULL
// (the engines differ in where NULLs sort); `mayBeNull` which columns can hold NULL at all
// (none of a column that cannot: a condition on it stays a range of its index). The columns
// must make the order total.
QString orderedAfter(const QStringList& columns, const QList<bool>& descending,
                     const QList<bool>& isNull, const QList<bool>& mayBeNull,
                     const QStringList& params);
// False when the statement may give other rows for the same data: it calls the clock, a random
// source or asks the connection's state (read by name, so a column that merely looks like one
// counts too).
bool sameRowsForSameData(const QString& statement);
// A parameter value in the form the database stores and compares with (timestamps and dates
// as text).
QVariant forBinding(const QVariant& v);
// Parses a stored timestamp.
QDateTime parseTimestamp(const QVariant& v);

// Column type of a truth value, stored and compared as 0/1.
QString booleanType();
// Column type of a point in time.
QString timestampType();
// Condition true when the two expressions differ, a NULL differing from every value and equal
// to NULL.
QString differs(const QString& a, const QString& b);
// Position (from 1) of the text `needle` in the text `haystack`, 0 when absent: a plain text
// search, no pattern characters.
QString textPosition(const QString& haystack, const QString& needle);
// The planner's hint to read a table through one named index (written after the table's name);
// where the engine takes no such hint, nothing.
QString indexedBy(const QString& index);
} // namespace SqlDialect
