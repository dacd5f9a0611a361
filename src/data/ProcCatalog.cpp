// Procedures of the catalog: sections and categories, arrivals of goods, synchronisation with the
// catalog server.
#include "base/Clock.h"
#include "data/ProcSupport.h"
#include "data/Schema.h"
#include "data/SyncStaging.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlDialect.h"

#include <QDateTime>
#include <QPointer>
#include <QSqlQuery>

using namespace ProcSupport;

namespace {

using Result = QVector<ProcResultSet>;

QString categoryName(const ProcArgs& a) {
    const QString name = a.get("_name").toString().trimmed();
    if (name.isEmpty())
        refuse(QStringLiteral("Наименование не может быть пустым!!!"));
    const int size = Schema::columnSize(QStringLiteral("_CATALOG"), QStringLiteral("_NAME"));
    if (name.size() > size)
        refuse(QStringLiteral("Наименование не может быть длиннее %1 символов.").arg(size));
    return name;
}

Result insertCategory(DbConnection& c, const QString& name, int parent) {
    const qint64 id = c.insert(
        QStringLiteral("INSERT INTO _CATALOG (_NAME, _ID_PARENT, _ACTIVE) VALUES (:n, :p, 1)"),
        {{"n", name}, {"p", parent}});
    return {singleRow({"_ID"}, {id})};
}

// InsertNewParent(_name): a new active top-level section. One row: _ID.
Result insertNewParent(DbConnection& c, const ProcArgs& a) {
    return insertCategory(c, categoryName(a), 1);
}

// InsertNewCategory(_name, _parent): a new active category under that node. One row: _ID.
Result insertNewCategory(DbConnection& c, const ProcArgs& a) {
    const QString name = categoryName(a);
    const int parent = requireInt(a, "_parent", QStringLiteral("Не выбран раздел!!!"));
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM _CATALOG WHERE _ID = :p"), {{"p", parent}})
            .toInt() == 0)
        refuse(QStringLiteral("Раздел с кодом %1 не найден.").arg(parent));
    return insertCategory(c, name, parent);
}

// SaveChangesArrival(_dt, _supplier): every pending row becomes an arrival record (event
// "Приход") and raises the material's stock by its quantity. A pending row remembers the prices
// it took from its material when it entered the list (_PRICE_OPT_TAKEN, _PRICE_ROZN_TAKEN): only
// a price the user changed in the list since sets the material's wholesale price V or retail
// price; an untouched one leaves the material's price as it is now (it may have been edited in
// the materials editor meanwhile) and the arrival record takes that current price. The pending
// list is emptied. One row: _COUNT, the number of records booked.
Result saveChangesArrival(DbConnection& c, const ProcArgs& a) {
    const QDateTime dt = a.isNull("_dt") ? Clock::now() : a.get("_dt").toDateTime();
    const QString supplier = a.get("_supplier").toString().trimmed();
    const int supplierSize =
        Schema::columnSize(QStringLiteral("_ARRIVAL_MATERIALS"), QStringLiteral("_SUPPLIER"));
    if (supplier.size() > supplierSize)
        refuse(QStringLiteral("Название поставщика не может быть длиннее %1 символов.")
                   .arg(supplierSize));
    // The pending list is the counter's own.
    const QVariantMap own{{"counter", counterOf(c)}};
    const QString missing =
        c.scalar(QStringLiteral("SELECT MIN(t._ID_MATERIAL) FROM _ARRIVAL_MATERIALS_TEMP t"
                                " WHERE t._COUNTER = :counter AND NOT EXISTS (SELECT 1 FROM"
                                " _MATERIALS m WHERE m._ID = t._ID_MATERIAL)"),
                 own)
            .toString();
    if (!missing.isEmpty())
        refuse(QStringLiteral("Материал с кодом %1 из списка прихода не найден.").arg(missing));
    const int rows = c.scalar(QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS_TEMP"
                                             " WHERE _COUNTER = :counter"),
                              own)
                         .toInt();
    // A row written by an earlier program has no taken prices: its prices count as typed.
    const QString optTyped =
        SqlDialect::differs(QStringLiteral("t._PRICE_OPT"), QStringLiteral("t._PRICE_OPT_TAKEN"));
    const QString roznTyped =
        SqlDialect::differs(QStringLiteral("t._PRICE_ROZN"), QStringLiteral("t._PRICE_ROZN_TAKEN"));
    c.exec(QStringLiteral("INSERT INTO _ARRIVAL_MATERIALS (_ID_MATERIAL, _CREATE, _SUPPLIER, "
                          "_EVENT, _PRICE_OPT, _PRICE_ROZN, _COUNT)"
                          " SELECT t._ID_MATERIAL, :dt, :sup, :ev,"
                          " CASE WHEN ") +
               optTyped + QStringLiteral(" THEN t._PRICE_OPT ELSE m._PRICE_OPT_V END, CASE WHEN ") +
               roznTyped +
               QStringLiteral(" THEN t._PRICE_ROZN ELSE m._PRICE_ROZN END, COALESCE(t._COUNT, 0)"
                              " FROM _ARRIVAL_MATERIALS_TEMP t JOIN _MATERIALS m"
                              " ON m._ID = t._ID_MATERIAL WHERE t._COUNTER = :counter"
                              " ORDER BY t._ID"),
           {{"dt", SqlDialect::timestampText(dt)},
            {"sup", supplier},
            {"ev", QStringLiteral("Приход")},
            {"counter", counterOf(c)}});
    // Several pending rows of one material add up; the latest row whose price was typed sets it.
    c.exec(
        QStringLiteral(
            "UPDATE _MATERIALS SET"
            " _COUNT = _COUNT + (SELECT COALESCE(SUM(t._COUNT), 0) FROM _ARRIVAL_MATERIALS_TEMP t"
            "   WHERE t._ID_MATERIAL = _MATERIALS._ID AND t._COUNTER = :counter),"
            " _PRICE_OPT_V = COALESCE((SELECT t._PRICE_OPT FROM _ARRIVAL_MATERIALS_TEMP t"
            "   WHERE t._ID_MATERIAL = _MATERIALS._ID AND t._COUNTER = :counter"
            " AND t._PRICE_OPT IS NOT NULL AND ") +
            optTyped +
            QStringLiteral(" ORDER BY t._ID DESC LIMIT 1), _PRICE_OPT_V),"
                           " _PRICE_ROZN = COALESCE((SELECT t._PRICE_ROZN FROM "
                           "_ARRIVAL_MATERIALS_TEMP t"
                           "   WHERE t._ID_MATERIAL = _MATERIALS._ID AND t._COUNTER = :counter"
                           " AND t._PRICE_ROZN IS NOT NULL AND ") +
            roznTyped +
            QStringLiteral(" ORDER BY t._ID DESC LIMIT 1), _PRICE_ROZN)"
                           " WHERE _ID IN (SELECT _ID_MATERIAL FROM _ARRIVAL_MATERIALS_TEMP"
                           " WHERE _COUNTER = :counter)"),
        own);
    c.exec(QStringLiteral("DELETE FROM _ARRIVAL_MATERIALS_TEMP WHERE _COUNTER = :counter"), own);
    return {singleRow({"_COUNT"}, {rows})};
}

// Sync(_param): the materials to send to the catalog server, compared with the server's list
// staged in _TEMP_MAT (see SyncStaging::rowsStatement for the three passes).
// Columns: _ID, _ID_PARENT, _ART, _NAME, _DESCRIPTION, _ACTIVE, _DIMENSION, _IMAGE_NAME, _IMAGE;
// the photo is read by the material's id for the row asked for, never for all rows at once.
Result sync(DbConnection& c, const ProcArgs& a) {
    const int param = a.isNull("_param") ? 0 : a.get("_param").toInt();
    const QString statement = SyncStaging::rowsStatement(param, QStringLiteral(", NULL AS _IMAGE"));
    QSqlQuery q = c.exec(statement, {{"counter", counterOf(c)}});
    ProcResultSet rs = readAll(q);
    const int image = int(rs.columns.indexOf(QStringLiteral("_IMAGE")));
    rs.deferred.insert(image, [db = QPointer<DbConnection>(&c)](const QVariantList& row) {
        if (!db || !db->hasDatabase() || row.isEmpty())
            return QVariant();
        return db->scalar(QStringLiteral("SELECT _IMAGE FROM _MATERIALS WHERE _ID = :id"),
                          {{QStringLiteral("id"), row.at(0)}});
    });
    return {rs};
}

} // namespace

void registerCatalogProcs(ProcRegistry& r) {
    r.add("InsertNewParent", {{"_name", QMetaType::QString}}, insertNewParent);
    r.add("InsertNewCategory", {{"_name", QMetaType::QString}, {"_parent", QMetaType::Int}},
          insertNewCategory);
    r.add("SaveChangesArrival", {{"_dt", QMetaType::QDateTime}, {"_supplier", QMetaType::QString}},
          saveChangesArrival);
    r.add("Sync", {{"_param", QMetaType::Int}}, sync);
}
