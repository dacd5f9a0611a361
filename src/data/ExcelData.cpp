/*
 * Reads the catalog sections and one sale's delivery header for the Excel documents, each with a
 * single query on the TSQL object's connection, and copies the rows into plain structs.
 */
#include "data/ExcelData.h"

#include "data/Schema.h"
#include "data/TSQL.h"
#include "db/DbConnection.h"

#include <QSqlQuery>
#include <QVariant>

namespace ExcelData {

QList<Section> sections(TSQL& sql) {
    QSqlQuery q = sql.SQL_Connection->exec(
        QStringLiteral("SELECT _ID, _NAME FROM _CATALOG WHERE _ACTIVE = 1 AND _ID_PARENT = :root"
                       " ORDER BY _ID"),
        {{QStringLiteral("root"), Schema::RootCategoryId}});
    QList<Section> out;
    while (q.next())
        out.append(Section{q.value(0).toInt(), q.value(1).toString()});
    return out;
}

SaleHeader saleHeader(TSQL& sql, int saleId) {
    // The LEFT JOIN keeps a sale whose client row does not exist; its buyer is then empty.
    QSqlQuery q = sql.SQL_Connection->exec(
        QStringLiteral("SELECT s._ID, c._USER, s._ADDRESS, s._LIFT, s._PARKING, s._FLOOR,"
                       " s._PORCH, s._DATE_TIME FROM _sales s"
                       " LEFT JOIN _CLIENTS c ON c._ID = s._ID_USER WHERE s._ID = :id"),
        {{QStringLiteral("id"), saleId}});
    SaleHeader h;
    if (!q.next())
        return h;
    // NULL columns turn into empty text, false or 0 in the conversions below, so a floor that was
    // not filled in looks the same as floor 0.
    h.found = true;
    h.num = QStringLiteral("Накладная №  ") + QString::number(q.value(0).toInt());
    h.buyer = q.value(1).toString();
    h.address = q.value(2).toString();
    h.lift = q.value(3).toBool();
    h.parking = q.value(4).toBool();
    h.floor = q.value(5).toInt();
    h.porch = q.value(6).toInt();
    h.dateTime = q.value(7).toString();
    return h;
}

} // namespace ExcelData
