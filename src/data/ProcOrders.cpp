// Procedures of the temporary orders (the order tabs of the main window).
#include "data/InstanceConnection.h"
#include "data/ProcSupport.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QSqlQuery>

using namespace ProcSupport;

namespace {

using Result = QVector<ProcResultSet>;

bool orderExists(DbConnection& c, int tempId) {
    return c.scalar(QStringLiteral(
                        "SELECT COUNT(*) FROM _ORDER_NUMS WHERE _id = :t AND _COUNTER = :counter"),
                    {{"t", tempId}, {"counter", counterOf(c)}})
               .toInt() > 0;
}

// Adds a quantity of a material to an order: to the existing line of that material, or as a new
// line with the material's name and retail price.
void addToOrder(DbConnection& c, int materialId, int tempId, double count) {
    requireFiniteCount(count);
    QSqlQuery m =
        c.exec(QStringLiteral("SELECT _NAME, _PRICE_ROZN FROM _MATERIALS WHERE _ID = :id"),
               {{"id", materialId}});
    if (!m.next())
        refuse(QStringLiteral("Материал с кодом %1 не найден.").arg(materialId));
    const QString name = m.value(0).toString();
    const double price = m.value(1).toDouble();
    const QVariant line = c.scalar(
        QStringLiteral("SELECT MIN(_ID) FROM _ORDER WHERE _TEMP_ID = :t AND _ID_PRODUCT = :p"),
        {{"t", tempId}, {"p", materialId}});
    if (line.isValid() && !line.isNull()) {
        c.exec(QStringLiteral("UPDATE _ORDER SET _COUNT = _COUNT + :n WHERE _ID = :id"),
               {{"n", count}, {"id", line.toInt()}});
    } else {
        c.exec(QStringLiteral("INSERT INTO _ORDER (_TEMP_ID, _ID_PRODUCT, _NAME, _COUNT, _PRICE)"
                              " VALUES (:t, :p, :name, :n, :price)"),
               {{"t", tempId}, {"p", materialId}, {"name", name}, {"n", count}, {"price", price}});
    }
}

// AddMaterial(_product_id, _temp_id, _count): no result.
Result addMaterial(DbConnection& c, const ProcArgs& a) {
    const int product = requireInt(a, "_product_id", QStringLiteral("Не указан материал."));
    const int tempId = requireInt(a, "_temp_id", QStringLiteral("Не выбран заказ."));
    if (a.isNull("_count"))
        refuse(QStringLiteral("Не указано количество."));
    if (!orderExists(c, tempId))
        refuse(QStringLiteral("Заказ %1 не найден.").arg(tempId));
    addToOrder(c, product, tempId, a.get("_count").toDouble());
    return {};
}

// NewMaterialToOrder(art, count): into the newest temporary order of the counter. No row when no
// material has the article; otherwise one row: _ID_PRODUCT, _TEMP_ID, _NAME, _COUNT (the line's
// quantity afterwards).
Result newMaterialToOrder(DbConnection& c, const ProcArgs& a) {
    if (a.isNull("art"))
        return {ProcResultSet{{"_ID_PRODUCT", "_TEMP_ID", "_NAME", "_COUNT"}, {}, {}}};
    // An active material wins over a removed one with the same article.
    const QVariant material = c.scalar(
        QStringLiteral(
            "SELECT _ID FROM _MATERIALS WHERE _ART = :art ORDER BY _ACTIVE DESC, _ID LIMIT 1"),
        {{"art", a.get("art").toInt()}});
    if (!material.isValid())
        return {ProcResultSet{{"_ID_PRODUCT", "_TEMP_ID", "_NAME", "_COUNT"}, {}, {}}};
    QVariant tempId =
        c.scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS WHERE _COUNTER = :counter"),
                 {{"counter", counterOf(c)}});
    if (!tempId.isValid() || tempId.isNull())
        tempId = newTempOrder(c);
    const double count = a.isNull("count") ? 0.0 : a.get("count").toDouble();
    addToOrder(c, material.toInt(), tempId.toInt(), count);
    QSqlQuery q =
        c.exec(QStringLiteral("SELECT _ID_PRODUCT, _TEMP_ID, _NAME, _COUNT FROM _ORDER"
                              " WHERE _TEMP_ID = :t AND _ID_PRODUCT = :p ORDER BY _ID LIMIT 1"),
               {{"t", tempId.toInt()}, {"p", material.toInt()}});
    return {readAll(q)};
}

// ClearOrder(_temp_id): no result.
Result clearOrder(DbConnection& c, const ProcArgs& a) {
    const int tempId = requireInt(a, "_temp_id", QStringLiteral("Не выбран заказ."));
    c.exec("DELETE FROM _ORDER WHERE _TEMP_ID = :t AND " + notAnotherCountersOrder(":t"),
           {{"t", tempId}, {"counter", counterOf(c)}});
    return {};
}

// DeleteNum(_id): removes the order and its lines; an order already gone is no error. At least
// one temporary order always remains, so the main window always has a tab to show. No result.
Result deleteNum(DbConnection& c, const ProcArgs& a) {
    if (!a.isNull("_id")) {
        const int tempId = a.get("_id").toInt();
        const QVariantMap p{{"t", tempId}, {"counter", counterOf(c)}};
        c.exec("DELETE FROM _ORDER WHERE _TEMP_ID = :t AND " + notAnotherCountersOrder(":t"), p);
        c.exec(QStringLiteral("DELETE FROM _ORDER_NUMS WHERE _id = :t AND _COUNTER = :counter"), p);
    }
    ensureTempOrder(c);
    return {};
}

// TransferOrder(id_sale): copies the sale's lines into a new temporary order (never into an
// existing order, whose id might equal the sale's). The sale itself stays as it is; no stock
// moves. One row: _id (the new order's id) and _NUM (its caption).
Result transferOrder(DbConnection& c, const ProcArgs& a) {
    const int sale = requireInt(a, "id_sale", QStringLiteral("Не указана накладная."));
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM _sales WHERE _ID = :s"), {{"s", sale}})
            .toInt() == 0)
        refuse(QStringLiteral("Накладная № %1 не найдена.").arg(sale));
    const int tempId = newTempOrder(c);
    c.exec(
        QStringLiteral("INSERT INTO _ORDER (_TEMP_ID, _ID_SALE, _ID_PRODUCT, _NAME, _COUNT, _PRICE)"
                       " SELECT :t, o._ID_SALE, o._ID_PRODUCT, COALESCE(o._NAME, m._NAME, ''),"
                       " o._COUNT, COALESCE(o._PRICE, 0)"
                       " FROM _ORDERS_MATERIALS o LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT"
                       " WHERE o._ID_SALE = :s ORDER BY o._ID"),
        {{"t", tempId}, {"s", sale}});
    QSqlQuery q =
        c.exec(QStringLiteral("SELECT _id, _NUM FROM _ORDER_NUMS WHERE _id = :t"), {{"t", tempId}});
    return {readAll(q)};
}

} // namespace

void registerOrderProcs(ProcRegistry& r) {
    r.add("AddMaterial",
          {{"_product_id", QMetaType::Int},
           {"_temp_id", QMetaType::Int},
           {"_count", QMetaType::Double}},
          addMaterial);
    r.add("NewMaterialToOrder", {{"art", QMetaType::Int}, {"count", QMetaType::Double}},
          newMaterialToOrder);
    r.add("ClearOrder", {{"_temp_id", QMetaType::Int}}, clearOrder);
    r.add("DeleteNum", {{"_id", QMetaType::Int}}, deleteNum);
    r.add("TransferOrder", {{"id_sale", QMetaType::Int}}, transferOrder);
}
