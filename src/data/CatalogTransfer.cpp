#include "data/CatalogTransfer.h"

#include "data/MaterialSearch.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/SqlDialect.h"

namespace CatalogTransfer {

int materialCount(TSQL& sql) {
    return sql.SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS")).toInt();
}

void eachMaterial(TSQL& sql, const std::function<void(const QSqlQuery& row)>& f) {
    QSqlQuery q = sql.SQL_Connection->exec(QStringLiteral(
        "SELECT _ID, _ID_PARENT, _ART, _NAME, _DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H,"
        " _PRICE_OPT_V, _PRICE_ROZN, _COUNT, _ID_IMAGE, _ACTIVE, _IMAGE, _IMAGE_NAME"
        " FROM _MATERIALS ORDER BY _ID ASC"));
    while (q.next())
        f(q);
}

void eachCategory(TSQL& sql, const std::function<void(const QSqlQuery& row)>& f) {
    QSqlQuery q = sql.SQL_Connection->exec(
        QStringLiteral("SELECT _ID, _ID_PARENT, _NAME, _ACTIVE FROM _CATALOG ORDER BY _ID ASC"));
    while (q.next())
        f(q);
}

QHash<QString, int> unitsByName(TSQL& sql) {
    QHash<QString, int> units;
    QSqlQuery q = sql.SQL_Connection->exec(
        QStringLiteral("SELECT _ID, _DIMENSION FROM _DIMENSIONS ORDER BY _ID"));
    while (q.next()) {
        const QString name = q.value(1).toString();
        if (!units.contains(name)) // the first unit of a name wins, as a locate would find it
            units.insert(name, q.value(0).toInt());
    }
    return units;
}

Contents contentsToReplace(TSQL& sql, Clearing clearing) {
    DbConnection& c = *sql.SQL_Connection;
    Contents n;
    n.materials = materialCount(sql);
    // The root is always there afterwards: it is not counted.
    n.categories = c.scalar(QStringLiteral("SELECT COUNT(*) FROM _CATALOG WHERE _ID <> 1")).toInt();
    if (clearing == Clearing::Database) {
        n.orders = c.scalar(QStringLiteral("SELECT COUNT(DISTINCT _TEMP_ID) FROM _ORDER")).toInt();
        n.arrivalLines =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS_TEMP")).toInt();
    }
    return n;
}

void replaceCatalog(TSQL& sql, Clearing clearing, const std::function<void()>& fill) {
    replaceCatalog(sql, clearing, 0, fill);
}

void replaceCatalog(TSQL& sql, Clearing clearing, qint64 keptIdsUpTo,
                    const std::function<void()>& fill) {
    DbConnection& c = *sql.SQL_Connection;
    const auto replace = [&] {
        if (clearing == Clearing::Database) {
            // What ClearDB does, without its own pass over the sums.
            sql.call(QStringLiteral("clearDB"),
                     {{QStringLiteral("_dbname"), ShopFiles::databaseName()}});
            sql.CurrentTempId = 0;
        } else {
            c.exec(QStringLiteral("DELETE FROM _MATERIALS"));
            c.exec(QStringLiteral("DELETE FROM _CATALOG"));
        }
        // Old documents, open orders and pending arrivals keep the ids of the materials
        // they name: a material without an id of its own must never take one of them over,
        // nor one the new catalog brings.
        const qint64 held =
            c
                .scalar(QStringLiteral(
                    "SELECT MAX(m) FROM (SELECT MAX(_ID_PRODUCT) AS m FROM "
                    "_ORDERS_MATERIALS"
                    " UNION ALL SELECT MAX(_ID_PRODUCT) FROM _ORDER"
                    " UNION ALL SELECT MAX(_ID_PRODUCT) FROM _order_edit"
                    " UNION ALL SELECT MAX(_ID_MATERIAL) FROM _ARRIVAL_MATERIALS"
                    " UNION ALL SELECT MAX(_ID_MATERIAL) FROM _ARRIVAL_MATERIALS_TEMP) AS ids"))
                .toLongLong();
        const qint64 above = qMax(held, keptIdsUpTo);
        for (const QString& st :
             SqlDialect::reserveIdentityStatements(QStringLiteral("_MATERIALS"), c.engine()))
            c.exec(st, st.contains(QLatin1String(":above"))
                           ? QVariantMap{{QStringLiteral("above"), above}}
                           : QVariantMap{});
        fill();
        if (!c.scalar(QStringLiteral("SELECT 1 FROM _CATALOG WHERE _ID = 1")).isValid())
            sql.SQL_INSERT_CATALOG({{QStringLiteral("_ID"), 1},
                                    {QStringLiteral("_NAME"), QStringLiteral("Каталог")},
                                    {QStringLiteral("_ID_PARENT"), -1},
                                    {QStringLiteral("_ACTIVE"), true}});
    };
    // One pass of the search index and one of the sales' wholesale sums for the whole
    // replacement, however many rows go and come (the sales whose lines find another wholesale
    // price are summed again); the commit leaves copying its many pages into the file to a
    // thread of its own.
    c.bulkTransaction([&] {
        sql.materialSearch()->bulkWrite([&] {
            Schema::withoutSaleSumTriggers(c, replace, Schema::BulkWrite::MaterialsReplaced);
        });
    });
}

} // namespace CatalogTransfer
