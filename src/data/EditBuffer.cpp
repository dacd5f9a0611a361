// Writes to the edit buffer that the sale and order editors make besides editing cells.
//
// Bookkeeping of a buffer row (see the write-back in ProcSales): _COUNT_APPLIED is what has been
// booked against stock for the row. A row copied from its sale line starts with what that line
// had booked; a catalog material added here books what it takes from stock at once.

#include "data/TSQL.h"

#include "data/ProcSupport.h"
#include "data/Schema.h"
#include "db/DbError.h"

#include <QLocale>
#include <QSqlQuery>

namespace {

// Fifteen significant digits hide the binary tail of a double: 0.1 + 0.2 shows as 0.3, with the
// locale's decimal separator.
QString shown(double v) {
    return QLocale().toString(v, 'g', 15);
}

} // namespace

// Changes the quantity of a catalog material in the edited sale, where a negative count takes some
// off. The buffer row and the stock change in one transaction, and the datasets are reloaded after
// it.
void TSQL::AddToEditBuffer(int saleId, int materialId, double count) {
    // Has to come before the comparisons: NaN makes both the zero test and the below-zero tests
    // false and would slip past them.
    ProcSupport::requireFiniteCount(count);
    if (count == 0)
        return;
    DbConnection& c = *SQL_Connection;
    int rowId = 0;
    {
        // Each refusal below is thrown inside this block, so the destructor rolls back and needs
        // no other cleanup.
        DbConnection::Transaction tx(c);
        QSqlQuery m = c.exec(QStringLiteral("SELECT _NAME, _ID_DIMENSION, _PRICE_ROZN FROM "
                                            "_MATERIALS WHERE _ID = :id"),
                             {{"id", materialId}});
        if (!m.next())
            throw DbError(QStringLiteral("Материал с кодом %1 не найден.").arg(materialId),
                          DbError::Refused);
        const QString name = m.value(0).toString();
        const QVariant dimension = m.value(1);
        const QVariant price = m.value(2);

        const int counter = SQL_Connection->counter();
        // The counter is part of the search, so that two counters editing the same sale keep
        // separate rows. If the material stands on several rows, the one with the lowest id is
        // used.
        QSqlQuery line = c.exec(QStringLiteral("SELECT _ID, _COUNT FROM _order_edit WHERE "
                                               "_ID_SALE = :s AND _ID_PRODUCT = :p"
                                               " AND _COUNTER = :counter ORDER BY _ID"),
                                {{"s", saleId}, {"p", materialId}, {"counter", counter}});
        if (line.next()) {
            rowId = line.value(0).toInt();
            const double now = line.value(1).toDouble();
            // With 3 in the row, a count of -5 is refused and shown as 5, while -3 is accepted and
            // leaves the row in place with a quantity of 0.
            if (now + count < 0)
                throw DbError(QStringLiteral("В строке «%1» %2, нельзя убрать %3: количество не "
                                             "может стать меньше 0.")
                                  .arg(name, shown(now), shown(-count)),
                              DbError::Refused);
            // A row with no _COUNT_APPLIED yet starts from what was copied from its sale line:
            // copied 4 and adding 2 gives 6 applied.
            c.exec(
                QStringLiteral("UPDATE _order_edit SET _COUNT = _COUNT + :n,"
                               " _COUNT_APPLIED = COALESCE(_COUNT_APPLIED, _COUNT_COPIED, 0) + :n"
                               " WHERE _ID = :id"),
                {{"n", count}, {"id", rowId}});
        } else {
            if (count < 0)
                throw DbError(
                    QStringLiteral("«%1» нет в накладной: количество не может быть меньше 0.")
                        .arg(name),
                    DbError::Refused);
            // A new row has its whole count applied at once, matching the stock update below. Both
            // prices start from the catalog's _PRICE_ROZN; a missing price becomes 0 and a missing
            // dimension 1.
            rowId = int(c.insert(
                QStringLiteral("INSERT INTO _order_edit (_ID_SALE, _ID_PRODUCT, _NAME, "
                               "_ID_DIMENSION, _COUNT, _PRICE, _PRICE_CLIENT, _COUNT_APPLIED,"
                               " _COUNTER) VALUES (:s, :p, :name, :dim, :n, :price, :price, :n,"
                               " :counter)"),
                {{"s", saleId},
                 {"counter", counter},
                 {"p", materialId},
                 {"name", name},
                 {"dim", dimension.isNull() ? QVariant(1) : dimension},
                 {"n", count},
                 {"price", price.isNull() ? QVariant(0.0) : price}}));
        }
        // Takes off the same amount that was added to _COUNT_APPLIED, so a count of -2 puts 2
        // back. The two must change together, or the row would no longer tell what was booked
        // against stock.
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _COUNT = _COUNT - :n WHERE _ID = :id"),
               {{"n", count}, {"id", materialId}});
        tx.commit();
    }
    // The reload follows the commit so that the dataset shows the new state, and only then can the
    // cursor be placed on the row.
    QueryCloseOpen(Q_Edit_Order);
    Q_Edit_Order->locate(QStringLiteral("_ID"), rowId);
    if (Q_Materials->isActive())
        Q_Materials->refresh();
}

// Adds a line typed by name, with product id 0, quantity 1 and zero prices. It books no stock, and
// each call makes a new row even for a repeated name.
void TSQL::AddOtherGoodsLine(int saleId, const QString& name, int tempId) {
    const QString tooLong =
        Schema::textTooLong(QStringLiteral("_order_edit"), QStringLiteral("_NAME"), name);
    if (!tooLong.isEmpty())
        throw DbError(tooLong, DbError::Refused);
    // A tempId of 0 is stored as NULL. A null name is replaced by an empty string, since Qt would
    // bind a null QString as NULL.
    const int rowId = int(SQL_Connection->insert(
        QStringLiteral("INSERT INTO _order_edit (_ID_SALE, _TEMP_ID, _ID_PRODUCT, _NAME, "
                       "_ID_DIMENSION, _COUNT, _PRICE, _PRICE_CLIENT, _COUNTER)"
                       " VALUES (:s, :t, 0, :name, 1, 1, 0, 0, :counter)"),
        {{"s", saleId},
         {"counter", SQL_Connection->counter()},
         {"t", tempId == 0 ? QVariant() : QVariant(tempId)},
         {"name", name.isNull() ? QStringLiteral("") : name}}));
    QueryCloseOpen(Q_Edit_Order);
    Q_Edit_Order->locate(QStringLiteral("_ID"), rowId);
}
