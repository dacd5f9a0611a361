/*
 * Supplies SQL fragments and column names that the dataset builders splice into their statements.
 * The fragments depend on aliases of the enclosing query: s for the sale, m for the material, and
 * a line alias passed to lineColumns(). That function embeds OptPrice, so a query using it must
 * declare both :_param and :_print. LineComputed goes with it as the list of fields to mark
 * read-only.
 */
#pragma once

// Statement parts shared by the dataset definitions of several subsystems (Datasets*.cpp).

#include <QString>
#include <QStringList>

namespace datasets {

inline const QString kCatalogSql =
    QStringLiteral("SELECT * FROM _CATALOG WHERE _ACTIVE = 1 ORDER BY _ID");
inline const QString kDimensionsSql = QStringLiteral("SELECT * FROM _DIMENSIONS ORDER BY _ID");

// "Накладная №", two spaces, the number.
inline const QString SaleCaption = QStringLiteral("'Накладная № ' || ' ' || s._ID");

// Wholesale price chosen by _param (1 = H, 0 = V) over the material `m`.
inline const QString OptPrice = QStringLiteral(
    "CASE WHEN :_param = 1 THEN m._PRICE_OPT_H WHEN :_param = 0 THEN m._PRICE_OPT_V END");

// Computed columns of the line queries over a line alias `o`.
inline QString lineColumns(const QString& o) {
    // A line with _ID_PRODUCT 7 and _SUMMA 300 gives _SUMMA_TOTAL 300 and _SUMMA_other 0; with
    // _ID_PRODUCT 0 it is the reverse, so no line counts in both. A :_print other than 0 or 1
    // leaves the print columns NULL.
    const QString r = QStringLiteral(
        " CASE WHEN s._ADDRESS <> '' THEN 'Адрес: ' || s._ADDRESS END AS _ADDRESS,"
        " %2 AS _PRICE_OPT, (%2) * %1._COUNT AS _SUMMA_OPT,"
        " CASE WHEN %1._ID_PRODUCT > 0 THEN %1._SUMMA ELSE 0 END AS _SUMMA_TOTAL,"
        " CASE WHEN %1._ID_PRODUCT > 0 THEN %1._SUMMA_CLIENT ELSE 0 END AS _SUMMA_CLIENT_TOTAL,"
        " CASE WHEN %1._ID_PRODUCT = 0 THEN %1._SUMMA ELSE 0 END AS _SUMMA_other,"
        " CASE WHEN %1._ID_PRODUCT = 0 THEN %1._SUMMA_CLIENT ELSE 0 END AS _SUMMA_CLIENT_other,"
        " CASE WHEN :_print = 0 THEN %1._PRICE WHEN :_print = 1 THEN COALESCE(%1._PRICE_CLIENT, "
        "%1._PRICE, 0)"
        " END AS _PRICE_PRINT,"
        " CASE WHEN :_print = 0 THEN %1._SUMMA WHEN :_print = 1 THEN COALESCE(%1._SUMMA_CLIENT, "
        "%1._SUMMA, 0)"
        " END AS _SUMMA_PRINT,"
        " CASE WHEN :_print = 0 THEN %1._COUNT WHEN :_print = 1 THEN COALESCE(%1._COUNT_CLIENT, "
        "%1._COUNT, 0)"
        " END AS _COUNT_PRINT");
    // Both places are filled in one call, so the inserted text is not searched for markers again.
    return r.arg(o, OptPrice);
}

// Keep in step with lineColumns(). The last three names are not produced there; the queries select
// them from the line table or a join.
inline const QStringList LineComputed = {
    QStringLiteral("_ADDRESS"),
    QStringLiteral("_PRICE_OPT"),
    QStringLiteral("_SUMMA_OPT"),
    QStringLiteral("_SUMMA_TOTAL"),
    QStringLiteral("_SUMMA_CLIENT_TOTAL"),
    QStringLiteral("_SUMMA_other"),
    QStringLiteral("_SUMMA_CLIENT_other"),
    QStringLiteral("_PRICE_PRINT"),
    QStringLiteral("_SUMMA_PRINT"),
    QStringLiteral("_COUNT_PRINT"),
    QStringLiteral("_SUMMA"),
    QStringLiteral("_SUMMA_CLIENT"),
    QStringLiteral("_DIMENSION"),
};

} // namespace datasets
