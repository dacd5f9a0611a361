/*
 * Takes the engine's handle out of Qt's SQL driver; the handle still belongs to the driver, so
 * callers must not close it.
 */
#include "db/SqliteHandle.h"

#include "db/DbConnection.h"

#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

Q_DECLARE_OPAQUE_POINTER(sqlite3*)
Q_DECLARE_METATYPE(sqlite3*)

sqlite3* sqliteHandle(const DbConnection& c) {
    if (!c.hasDatabase())
        return nullptr;
    const QSqlDatabase db = c.sql();
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // Another engine's driver holds a different pointer type, and the cast below would misread it.
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}
