/*
 * Changes and looks up materials through the session object TSQL, whose connection, datasets and
 * current temporary order are the state shared here. Writes go one of two ways: SQL sent straight
 * to the tables, after which the open datasets showing the rows are re-read, or an edit and post
 * on the current record of Q_EditMaterials, which the caller must have positioned first. Adding a
 * product ties several helpers together: the barcode check, the next article, the insert and the
 * arrival row run in one transaction, and the lists are re-run only after its commit. The
 * remaining functions are lookups that write nothing.
 */
#include "data/Materials.h"

#include "base/Clock.h"
#include "data/Barcodes.h"
#include "data/ProcSupport.h"
#include "data/Schema.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlDialect.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

#include <tuple>

namespace Materials {

void addStock(TSQL& sql, int id, double count) {
    ProcSupport::requireFiniteCount(count);
    // The addition is done by the database on its own value: with 10 on the grid but 7 stored
    // after a sale, adding 5 gives 12, not 15.
    sql.SQL_Request(QStringLiteral("UPDATE _MATERIALS SET _COUNT = _COUNT + :n WHERE _ID = :id"),
                    {{QStringLiteral("n"), count}, {QStringLiteral("id"), id}});
    // Only the current record can be re-read singly, so when the dataset stands on another
    // material its rows stay as they were.
    Dataset* q = sql.Q_EditMaterials;
    if (q->isActive() && q->fieldValue(QStringLiteral("_ID")).toInt() == id)
        q->refreshRecord();
}

void rereadForEdit(TSQL& sql, int row) {
    Dataset* q = sql.Q_EditMaterials;
    // Outside Browse a record is being changed, and re-reading it would compete with values not
    // yet posted; a row beyond the list is ignored too.
    if (!q->isActive() || q->state() != Dataset::State::Browse || row < 0 || row >= q->rowCount())
        return;
    // refreshRecord() works on the current record, so the row has to become current first.
    if (q->currentRow() != row)
        q->setCurrentRow(row);
    q->refreshRecord();
}

bool followStock(TSQL& sql, int first, int last) {
    // A screenful is what a grid shows; more is never compared at once.
    constexpr int MaxRows = 200;
    Dataset* q = sql.Q_EditMaterials;
    // A write's echo may arrive after the database was detached (the administration window).
    if (!sql.SQL_Connection->hasDatabase() || !q->isActive() ||
        q->state() != Dataset::State::Browse || q->rowCount() == 0)
        return false;
    first = std::max(0, first);
    // Clamps the range to existing rows and to MaxRows: rows -3 to 500 of a list of 120 become 0
    // to 119, and of a list of 1000 they become 0 to 199. This also bounds the number of bound
    // parameters below.
    last = std::min({last, q->rowCount() - 1, first + MaxRows - 1});
    if (last < first)
        return false;
    const int idField = q->fieldIndex(QStringLiteral("_ID"));
    const int countField = q->fieldIndex(QStringLiteral("_COUNT"));
    if (idField < 0 || countField < 0)
        return false;
    // Keyed by id, so a material listed twice counts once, just as IN returns it once; the count
    // comparison after the loop relies on this.
    QHash<int, double> shown;
    QStringList names;
    QVariantMap params;
    for (int r = first; r <= last; ++r) {
        // Placeholders are numbered from the start of the range, i0, i1 and so on, and each id is
        // bound rather than pasted into the text.
        const QString name = QStringLiteral("i") + QString::number(r - first);
        const int id = q->value(r, idField).toInt();
        shown.insert(id, q->value(r, countField).toDouble());
        names << QLatin1Char(':') + name;
        params.insert(name, id);
    }
    QSqlQuery now = sql.SQL_Connection->exec(
        QStringLiteral("SELECT _ID, _COUNT FROM _MATERIALS WHERE _ID IN (") +
            names.join(QLatin1Char(',')) + QLatin1Char(')'),
        params);
    int seen = 0;
    bool differs = false;
    while (now.next()) {
        ++seen;
        const auto it = shown.constFind(now.value(0).toInt());
        // The end check must come before it.value(), which may not be read from an end iterator.
        // Once a difference is found, the later rows are only counted.
        differs = differs || it == shown.constEnd() || it.value() != now.value(1).toDouble();
    }
    // A material deleted from the table returns no row and so cannot differ in the loop; it shows
    // up only as fewer rows seen than ids asked for.
    differs = differs || seen != shown.size();
    if (differs)
        q->refresh();
    return differs;
}

void removeCurrent(TSQL& sql) {
    Dataset* q = sql.Q_EditMaterials;
    if (!q->isActive() || q->isEmpty())
        return;
    q->edit();
    // The row itself stays in the table, so order lines and arrivals that refer to its id still
    // find it.
    q->setFieldValue(QStringLiteral("_ACTIVE"), false);
    q->post();
    q->refresh();
}

void setCurrentPhoto(TSQL& sql, const QByteArray& bytes, const QString& name) {
    Dataset* q = sql.Q_EditMaterials;
    if (!q->isActive() || q->isEmpty())
        return;
    q->edit();
    // Picture and name are set to NULL together, so no name is left without its picture.
    q->setFieldValue(QStringLiteral("_IMAGE"), bytes.isEmpty() ? QVariant() : QVariant(bytes));
    q->setFieldValue(QStringLiteral("_IMAGE_NAME"), bytes.isEmpty() ? QVariant() : name);
    q->post();
    q->refreshRecord();
}

bool repriceCurrentOrderLine(TSQL& sql, int id) {
    // A zero CurrentTempId means there is no order to look in.
    if (sql.CurrentTempId == 0)
        return false;
    DbConnection& c = *sql.SQL_Connection;
    const QVariantMap args{{QStringLiteral("temp"), sql.CurrentTempId}, {QStringLiteral("id"), id}};
    // Looked up first because the result tells the caller whether the order holds this material at
    // all; the UPDATE alone would pass silently over no rows.
    const QVariant line = c.scalar(
        QStringLiteral("SELECT _ID FROM _ORDER WHERE _TEMP_ID = :temp AND _ID_PRODUCT = :id"),
        args);
    if (!line.isValid() || line.isNull())
        return false;
    // COALESCE turns a missing material or a NULL retail price into 0, so the line never gets a
    // NULL price.
    sql.SQL_Request(QStringLiteral("UPDATE _ORDER SET _PRICE = COALESCE((SELECT m._PRICE_ROZN"
                                   " FROM _MATERIALS m WHERE m._ID = :id), 0)"
                                   " WHERE _TEMP_ID = :temp AND _ID_PRODUCT = :id"),
                    args);
    if (sql.Q_Order_Materials->isActive())
        sql.Q_Order_Materials->refresh();
    return true;
}

qint64 nextArticle(TSQL& sql) {
    // Materials off sale count too, so their articles are not given out again. MAX over no rows is
    // NULL, which becomes 0 and then article 1.
    const QVariant top =
        sql.SQL_Connection->scalar(QStringLiteral("SELECT MAX(_ART) FROM _MATERIALS"));
    return (top.isValid() && !top.isNull() ? top.toLongLong() : 0) + 1;
}

bool catalogEmpty(TSQL& sql) {
    // Materials without a category count as well here, unlike in findByCode.
    return !sql.SQL_Connection
                ->scalar(
                    QStringLiteral("SELECT EXISTS (SELECT 1 FROM _MATERIALS WHERE _ACTIVE = 1)"))
                .toBool();
}

QStringList suppliers(TSQL& sql) {
    QStringList out;
    QSqlQuery q = sql.SQL_Connection->exec(
        QStringLiteral("SELECT DISTINCT _SUPPLIER FROM _ARRIVAL_MATERIALS"
                       " WHERE _SUPPLIER IS NOT NULL AND _SUPPLIER <> '' ORDER BY _SUPPLIER"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

Added addProduct(TSQL& sql, const NewProduct& p) {
    DbConnection& c = *sql.SQL_Connection;
    // Lengths are checked before the transaction opens, so a text that does not fit is refused
    // before anything is written.
    for (const auto& [table, column, text] :
         {std::tuple(QStringLiteral("_MATERIALS"), QStringLiteral("_NAME"), p.name),
          std::tuple(QStringLiteral("_ARRIVAL_MATERIALS"), QStringLiteral("_SUPPLIER"),
                     p.supplier)}) {
        const QString refusal = Schema::textTooLong(table, column, text);
        if (!refusal.isEmpty())
            throw DbError(refusal, DbError::Refused);
    }
    Added added;
    {
        DbConnection::Transaction tx(c);
        // Id 0 belongs to no stored material, so the check excludes none of them.
        const QString barcodeRefusal = barcodeProblem(sql, 0, p.barcode);
        if (!barcodeRefusal.isEmpty())
            throw DbError(barcodeRefusal, DbError::Refused);
        added.article = nextArticle(sql);
        const bool photo = !p.image.isEmpty();
        added.id = sql.SQL_INSERT_IMPORT({
            {QStringLiteral("_ART"), added.article},
            {QStringLiteral("_ACTIVE"), true},
            {QStringLiteral("_ID_PARENT"), p.category},
            {QStringLiteral("_NAME"), p.name},
            {QStringLiteral("_DESCRIPTION"), p.description},
            {QStringLiteral("_ID_DIMENSION"), p.unit},
            {QStringLiteral("_PRICE_OPT_H"), 0.0},
            {QStringLiteral("_PRICE_OPT_V"), p.priceOptV},
            {QStringLiteral("_PRICE_ROZN"), p.priceRozn},
            {QStringLiteral("_COUNT"), p.count},
            {QStringLiteral("_IMAGE_NAME"), photo ? QVariant(p.imageName) : QVariant()},
            {QStringLiteral("_IMAGE"), photo ? QVariant(p.image) : QVariant()},
        });
        // The barcode is written separately, by the id the insert returned; without one the column
        // is left alone.
        if (!p.barcode.isEmpty())
            c.exec(QStringLiteral("UPDATE _MATERIALS SET _BARCODE = :code WHERE _ID = :id"),
                   {{QStringLiteral("code"), p.barcode}, {QStringLiteral("id"), added.id}});
        c.exec(QStringLiteral("INSERT INTO _ARRIVAL_MATERIALS (_ID_MATERIAL, _CREATE, _SUPPLIER,"
                              " _EVENT, _PRICE_OPT, _PRICE_ROZN, _COUNT) VALUES (:id, :at,"
                              " :supplier, :event, :opt, :rozn, :count)"),
               {{QStringLiteral("id"), added.id},
                {QStringLiteral("at"), SqlDialect::timestampText(Clock::now())},
                {QStringLiteral("supplier"), p.supplier},
                {QStringLiteral("event"), QStringLiteral("Новый товар")},
                {QStringLiteral("opt"), p.priceOptV},
                {QStringLiteral("rozn"), p.priceRozn},
                {QStringLiteral("count"), p.count}});
        tx.commit();
    }
    // Re-run outside the block above, when the transaction is already over, so the lists show
    // committed rows.
    if (sql.Q_EditMaterials->isActive())
        sql.Q_EditMaterials->refresh();
    if (sql.Q_Materials->isActive()) {
        sql.Q_Materials->refresh();
        sql.Q_Materials->last();
    }
    return added;
}

QString barcodeProblem(TSQL& sql, qint64 id, const QString& code) {
    const QString form = Barcodes::problem(code);
    // Returns the form's refusal, or the empty text for an empty code, before any lookup.
    if (!form.isEmpty() || code.isEmpty())
        return form;
    // The terms of the partial unique index, so that the lookup searches it.
    QSqlQuery q = sql.SQL_Connection->exec(
        QStringLiteral("SELECT _ID, _ART, _NAME FROM _MATERIALS WHERE _BARCODE = :code AND"
                       " _BARCODE IS NOT NULL AND _BARCODE <> '' AND _ID <> :id LIMIT 1"),
        {{QStringLiteral("code"), code}, {QStringLiteral("id"), id}});
    if (!q.next())
        return QString();
    // The three-argument arg() substitutes in one pass, so a "%1" inside a material's name is left
    // as it is.
    return QStringLiteral("Штрихкод %1 уже есть у товара «%2» (арт. %3).")
        .arg(code, q.value(2).toString(), q.value(1).toString());
}

int findByCode(TSQL& sql, const QString& code) {
    if (code.isEmpty() || code.size() > Barcodes::MaxLength)
        return 0;
    DbConnection& c = *sql.SQL_Connection;
    // On sale: active and in a category, as the catalog lists it.
    const QVariant byBarcode = c.scalar(
        QStringLiteral("SELECT _ID FROM _MATERIALS WHERE _BARCODE = :code AND _BARCODE IS NOT"
                       " NULL AND _BARCODE <> '' AND _ACTIVE = 1 AND _ID_PARENT > 0"),
        {{QStringLiteral("code"), code}});
    // A barcode wins over an equal article. One held by a material off sale is not matched here,
    // and the code goes on to be tried as an article.
    if (byBarcode.isValid() && !byBarcode.isNull())
        return byBarcode.toInt();
    // Eighteen digits always fit a qint64, while nineteen may overflow. Only the digits 0 to 9
    // pass, so signs and spaces are refused; leading zeros are accepted, and "007" finds article
    // 7.
    bool whole = !code.isEmpty() && code.size() <= 18;
    for (const QChar ch : code)
        whole = whole && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!whole)
        return 0;
    // Should several materials share the article, the lowest id is taken, so the answer is the
    // same each time.
    const QVariant byArticle =
        c.scalar(QStringLiteral("SELECT _ID FROM _MATERIALS WHERE _ART = :art AND _ACTIVE = 1"
                                " AND _ID_PARENT > 0 ORDER BY _ID LIMIT 1"),
                 {{QStringLiteral("art"), code.toLongLong()}});
    return byArticle.isValid() && !byArticle.isNull() ? byArticle.toInt() : 0;
}

Summary summary(TSQL& sql, int id) {
    // The LEFT JOIN keeps a material whose unit is missing; its unit then reads as empty text.
    // Materials off sale are returned too.
    QSqlQuery q = sql.SQL_Connection->exec(
        QStringLiteral("SELECT m._ID, m._NAME, d._DIMENSION, m._PRICE_ROZN, m._COUNT FROM"
                       " _MATERIALS m LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION"
                       " WHERE m._ID = :id"),
        {{QStringLiteral("id"), id}});
    Summary s;
    if (!q.next())
        return s;
    s.id = q.value(0).toInt();
    s.name = q.value(1).toString();
    s.unit = q.value(2).toString();
    // Price and stock stay QVariant, so a NULL can still be told from 0.
    s.priceRozn = q.value(3);
    s.stock = q.value(4);
    return s;
}

} // namespace Materials
