/*
 * Stages the server's product list in _TEMP_MAT and builds the query that compares it with the
 * shop's materials. replace() fills the calling counter's rows and marks the photos the server
 * stores; rowsStatement() then joins materials to those rows by article. The two meet in the table
 * alone, so a list has to be staged before a pass means anything, and the query's :counter must be
 * the counter that staged it.
 */
#include "data/SyncStaging.h"

#include "data/TSQL.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlDialect.h"

#include <QSet>

namespace SyncStaging {

QString rowsStatement(int param, const QString& extraColumns) {
    const QString select = QStringLiteral(
        "SELECT m._ID, m._ID_PARENT, m._ART, m._NAME, m._DESCRIPTION, m._ACTIVE, d._DIMENSION,"
        " m._IMAGE_NAME");
    // The first staged row of an article stands for the server's product; article 0 is what a
    // product without an article reads as and never matches a material.
    const QString from = QStringLiteral(
        " FROM _MATERIALS m LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION"
        " LEFT JOIN _TEMP_MAT t ON m._ART > 0 AND t._id = (SELECT MIN(x._id) FROM _TEMP_MAT x"
        " WHERE x._ART = m._ART AND x._COUNTER = :counter)");
    QString where;
    switch (param) {
    case 0:
        where =
            " WHERE t._id IS NOT NULL AND (" +
            SqlDialect::differs(QStringLiteral("t._ID_PARENT"), QStringLiteral("m._ID_PARENT")) +
            " OR COALESCE(t._NAME, '') <> COALESCE(m._NAME, '')"
            " OR COALESCE(t._DESCRIPTION, '') <> COALESCE(m._DESCRIPTION, '')"
            " OR COALESCE(t._ACTIVE, 0) <> COALESCE(m._ACTIVE, 0)"
            " OR COALESCE(t._DIMENSION, '') <> COALESCE(d._DIMENSION, ''))";
        break;
    case 1:
        where = QStringLiteral(" WHERE t._id IS NULL");
        break;
    case 2:
        where = QStringLiteral(
            " WHERE t._id IS NOT NULL AND m._IMAGE IS NOT NULL AND COALESCE(m._IMAGE_NAME, '') <> "
            "''"
            " AND (COALESCE(t._image_exist, 0) = 0 OR COALESCE(t._IMAGE, '') <> m._IMAGE_NAME)");
        break;
    default:
        throw DbError(QStringLiteral("Неверный режим синхронизации: %1.").arg(param),
                      DbError::Refused);
    }
    return select + extraColumns + from + where + QStringLiteral(" ORDER BY m._ID");
}

void replace(TSQL& sql, const QVector<ServerProduct>& products, const QStringList& storedPhotos,
             const std::function<void()>& pulse) {
    // The delete, the inserts and the marks belong to one transaction, so an exception before
    // commit() keeps the previous list.
    DbConnection::Transaction tr(*sql.SQL_Connection);
    // The staged list is the counter's own.
    sql.SQL_Request(QStringLiteral("DELETE FROM _TEMP_MAT WHERE _COUNTER = :counter"),
                    {{QStringLiteral("counter"), sql.SQL_Connection->counter()}});
    QSet<QString> named; // photo names some staged row carries: only those need a mark
    int n = 0;
    for (const ServerProduct& p : products) {
        sql.SQL_INSERT_MAT_API({{QStringLiteral("_ART"), p.article},
                                {QStringLiteral("_ID_PARENT"), p.parent},
                                {QStringLiteral("_NAME"), p.title},
                                {QStringLiteral("_DESCRIPTION"), p.description},
                                {QStringLiteral("_DIMENSION"), p.unit},
                                {QStringLiteral("_ACTIVE"), p.available},
                                {QStringLiteral("_IMAGE"), p.photo}});
        if (!p.photo.isEmpty())
            named.insert(p.photo);
        if (pulse && ++n % 4096 == 0)
            pulse();
    }
    QSet<QString> marked;
    for (const QString& name : storedPhotos) {
        // One UPDATE marks each staged row carrying the name, so a repeated name would only do the
        // same work again.
        if (!named.contains(name) || marked.contains(name))
            continue;
        marked.insert(name);
        sql.SQL_Request(QStringLiteral("UPDATE _TEMP_MAT SET _image_exist = 1 WHERE _IMAGE = :name"
                                       " AND _COUNTER = :counter"),
                        {{QStringLiteral("name"), name},
                         {QStringLiteral("counter"), sql.SQL_Connection->counter()}});
        // The count runs on from the products: with 5000 of them, the second pulse comes at the
        // 3192nd mark (8192 in all).
        if (pulse && ++n % 4096 == 0)
            pulse();
    }
    tr.commit();
}

} // namespace SyncStaging
