/*
 * Changes units and catalog categories through the datasets shared in TSQL, so what is edited is
 * whichever record those datasets stand on. Names pass checkedName before anything is written, and
 * the refusals made here go through refuse as a DbError. Removals run their check and their write
 * in one transaction. After a successful change the dependent datasets are read again, so that
 * open lists show it.
 */
#include "data/CatalogReference.h"

#include "data/Schema.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QStringList>

namespace {

const QString kId = QStringLiteral("_ID");
const QString kDimension = QStringLiteral("_DIMENSION");
const QString kName = QStringLiteral("_NAME");

[[noreturn]] void refuse(const QString& text) {
    throw DbError(text, DbError::Refused);
}

// Writes one field of the current record and posts it; an error leaves the record as it was.
void postField(Dataset* ds, const QString& field, const QVariant& value) {
    try {
        ds->setFieldValue(field, value);
        ds->post();
    } catch (...) {
        // A failed post can leave the dataset in edit state, so the edit is cancelled before the
        // error goes on to the caller.
        if (ds->state() != Dataset::State::Browse)
            ds->cancel();
        throw;
    }
}

// Every unit list of the module follows a change (the new-product dialog's list among them).
void unitsChanged(TSQL& sql) {
    // Refreshed without asking whether it is open, because each caller has already opened it or
    // found it active. The other two lists may be closed and are then left so.
    sql.Q_Dimensions2->refresh();
    for (Dataset* ds : {sql.Q_Dimensions, sql.Q_A_P_Dim})
        if (ds->isActive())
            ds->refresh();
}

} // namespace

namespace CatalogReference {

// The length is measured after trimming, so outer spaces never count against the limit. The limit
// is taken literally: 0 would refuse every name.
QString checkedName(const QString& name, int maxLength) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        refuse(QStringLiteral("Наименование не может быть пустым!!!"));
    if (trimmed.size() > maxLength)
        refuse(QStringLiteral("Наименование не может быть длиннее %1 символов.").arg(maxLength));
    return trimmed;
}

bool addUnit(TSQL& sql, const QString& name) {
    // A blank name is a quiet no here; without this test checkedName would throw for it.
    if (name.trimmed().isEmpty())
        return false;
    // Checked before the dataset is touched, so a refused name leaves no half-made record behind.
    const QString checked =
        checkedName(name, Schema::columnSize(QStringLiteral("_DIMENSIONS"), kDimension));
    Dataset* ds = sql.Q_Dimensions2;
    if (!ds->isActive())
        ds->open();
    try {
        ds->append();
        ds->setFieldValue(kDimension, checked);
        ds->post();
    } catch (...) {
        if (ds->state() != Dataset::State::Browse)
            ds->cancel();
        throw;
    }
    unitsChanged(sql);
    return true;
}

bool renameUnit(TSQL& sql, const QString& name) {
    Dataset* ds = sql.Q_Dimensions2;
    // Unlike addUnit, this does not open the dataset: a rename needs a current record, and a
    // freshly opened list would stand on one nobody chose.
    if (name.trimmed().isEmpty() || !ds->isActive() || ds->isEmpty())
        return false;
    postField(ds, kDimension,
              checkedName(name, Schema::columnSize(QStringLiteral("_DIMENSIONS"), kDimension)));
    unitsChanged(sql);
    return true;
}

// One statement looks in all three tables and yields 1 or 0. Materials are not filtered by
// _ACTIVE, so a removed material still holds its unit.
bool unitInUse(TSQL& sql, int unitId) {
    return sql.SQL_Connection
               ->scalar(QStringLiteral(
                            "SELECT CASE WHEN EXISTS (SELECT 1 FROM _MATERIALS WHERE _ID_DIMENSION "
                            "= :u) OR EXISTS (SELECT 1 FROM _ORDERS_MATERIALS WHERE _ID_DIMENSION "
                            "= :u) OR EXISTS (SELECT 1 FROM _order_edit WHERE _ID_DIMENSION = :u)"
                            " THEN 1 ELSE 0 END"),
                        {{QStringLiteral("u"), unitId}})
               .toInt() != 0;
}

void deleteUnit(TSQL& sql) {
    Dataset* ds = sql.Q_Dimensions2;
    if (!ds->isActive() || ds->isEmpty())
        return;
    // The id and name are read while the record still exists, for the checks and the texts of the
    // refusals.
    const int id = ds->fieldValue(kId).toInt();
    const QString name = ds->fieldValue(kDimension).toString();
    if (id == OtherGoodsUnit)
        refuse(QStringLiteral("Единица измерения \"%1\" служит строкам прочих товаров и не может "
                              "быть удалена.")
                   .arg(name));
    // The check and the delete go together, so that no line can take the unit in between.
    DbConnection::Transaction t(*sql.SQL_Connection);
    if (unitInUse(sql, id))
        refuse(QStringLiteral("Единица измерения \"%1\" используется в материалах или строках "
                              "накладных и не может быть удалена.")
                   .arg(name));
    ds->deleteRecord();
    t.commit();
    // The lists are read again after the commit, so they show the finished deletion.
    unitsChanged(sql);
}

void addSection(TSQL& sql, const QString& name) {
    // The name is checked while the arguments are built, so a refused one never reaches the
    // procedure.
    sql.call(QStringLiteral("InsertNewParent"),
             {{QStringLiteral("_name"),
               checkedName(name, Schema::columnSize(QStringLiteral("_CATALOG"), kName))}});
    sql.QueryCloseOpen(sql.Q_A_P_CTLG);
    sql.QueryCloseOpen(sql.Q_Catalog);
}

void addCategory(TSQL& sql, const QString& name, int parentId) {
    sql.call(QStringLiteral("InsertNewCategory"),
             {{QStringLiteral("_name"),
               checkedName(name, Schema::columnSize(QStringLiteral("_CATALOG"), kName))},
              {QStringLiteral("_parent"), parentId}});
    sql.QueryCloseOpen(sql.Q_A_P_CTLG);
    sql.QueryCloseOpen(sql.Q_Catalog);
}

// With no current category this throws, where renameUnit returns false. Q_A_P_CTLG holds the
// edited record itself, so Q_Catalog is the one reopened.
void renameCategory(TSQL& sql, const QString& name) {
    Dataset* ds = sql.Q_A_P_CTLG;
    if (!ds->isActive() || ds->isEmpty())
        refuse(QStringLiteral("Вы не выбрали раздел в каталоге!!!"));
    postField(ds, kName, checkedName(name, Schema::columnSize(QStringLiteral("_CATALOG"), kName)));
    sql.QueryCloseOpen(sql.Q_Catalog);
}

void checkRemovable(TSQL& sql) {
    Dataset* ds = sql.Q_A_P_CTLG;
    if (!ds->isActive() || ds->isEmpty())
        return;
    const QString name = ds->fieldValue(kName).toString();
    const int parent = ds->fieldValue(QStringLiteral("_ID_PARENT")).toInt();
    // The root is recognised by its parent of -1, and is refused whether or not anything lies
    // below it.
    if (parent == -1)
        refuse(QStringLiteral("Корневой раздел каталога \"%1\" удалить нельзя.").arg(name));
    // Active categories below a removed node would hang in no tree, and materials of a removed
    // section would show under "Раздел" a code nobody can choose any more. A category's own
    // materials may stay behind: they keep their place and come back with it.
    const int id = ds->fieldValue(kId).toInt();
    // A section hangs directly below the root; deeper nodes are categories, whose materials are
    // not counted.
    const bool section = parent == Schema::RootCategoryId;
    DbConnection& c = *sql.SQL_Connection;
    // Leaving out the node's own id keeps a row that names itself as parent from blocking its own
    // removal.
    const int categories =
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM _CATALOG WHERE _ID_PARENT = :id AND "
                                "_ACTIVE = 1 AND _ID <> :id"),
                 {{QStringLiteral("id"), id}})
            .toInt();
    const int materials =
        section ? c.scalar(QStringLiteral("SELECT COUNT(*) FROM _MATERIALS WHERE _ID_PARENT = :id "
                                          "AND _ACTIVE = 1"),
                           {{QStringLiteral("id"), id}})
                      .toInt()
                : 0;
    if (categories == 0 && materials == 0)
        return;
    // With 3 categories and 12 materials the reason reads "категории (3) и материалы (12)"; a zero
    // count is left out.
    QStringList held;
    if (categories > 0)
        held << QStringLiteral("категории (%1)").arg(categories);
    if (materials > 0)
        held << QStringLiteral("материалы (%1)").arg(materials);
    // Both values go into one arg call, so a percent sign and digit inside the name are not taken
    // for a placeholder.
    refuse((section ? QStringLiteral("Раздел \"%1\" нельзя удалить: в нём есть %2. ")
                    : QStringLiteral("Категорию \"%1\" нельзя удалить: в ней есть %2. "))
               .arg(name, held.join(QStringLiteral(" и "))) +
           QStringLiteral("Сначала удалите их или перенесите в другой раздел."));
}

void removeCategory(TSQL& sql) {
    Dataset* ds = sql.Q_A_P_CTLG;
    if (!ds->isActive() || ds->isEmpty())
        return;
    {
        // The check and the removal go together, so that nothing can be added below in between.
        DbConnection::Transaction t(*sql.SQL_Connection);
        checkRemovable(sql);
        // Removal clears _ACTIVE and keeps the row. A refusal from checkRemovable leaves the block
        // before this write.
        postField(ds, QStringLiteral("_ACTIVE"), false);
        t.commit();
    }
    // The refresh stands outside the block, so the transaction object is gone before the datasets
    // are read again.
    sql.RefreshFull();
}

} // namespace CatalogReference
