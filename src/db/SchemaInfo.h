#pragma once

#include <QString>
#include <QStringList>

class DbConnection;

// What the open database of a connection holds: its tables, columns, indexes and triggers, asked
// in the engine's own way. Names compare case-insensitively, as the engines treat them. Throws
// DbError.
namespace SchemaInfo {
bool hasTable(DbConnection& c, const QString& table);
// Columns of `table` in their order, names as stored (empty when there is no such table).
QStringList columns(DbConnection& c, const QString& table);
bool hasColumn(DbConnection& c, const QString& table, const QString& column);
// Names of the indexes on `table`.
QStringList indexes(DbConnection& c, const QString& table);
// Names of the triggers on `table`.
QStringList triggers(DbConnection& c, const QString& table);
// The statement the trigger was created with, as the database keeps it; empty when there is no
// such trigger.
QString triggerDefinition(DbConnection& c, const QString& trigger);
} // namespace SchemaInfo
