// Datasets of the sales journal and of a sale's lines.

#include "data/TSQL.h"

#include "base/Money.h"
#include "data/DatasetsCommon.h"
#include "data/Enums.h"
#include "data/SalesJournal.h"

void TSQL::buildSalesDatasets() {
    // --- sales ---
    // The per-sale sums come from _SALE_SUMS (kept by triggers, see Schema), read in sale order,
    // so the journal's first rows come at once and all of them without summing any line; a sale
    // without lines has no sums row and is not listed.
    // Newest first. A period (both dates set) is a range over the date index, so a month's
    // sales come without touching the others; with both dates empty every sale is listed, and
    // with only one of them set none is.
    const QString estimate = QString::number(toInt(PayType::Estimate));
    const QString salesHead =
        "SELECT s._ID, s._ID_USER, s._DATE_TIME, s._ID_SKLAD, s._TYPE_PAY, s._ADDRESS, s._LIFT,"
        " s._FLOOR, s._PARKING, s._PORCH, s._ostatok, " +
        datasets::SaleCaption +
        " AS _NUM,"
        " CASE WHEN s._TYPE_PAY <> " +
        estimate + " THEN ss._SUMMA ELSE 0 END AS _summa, CASE WHEN s._TYPE_PAY <> " + estimate +
        " THEN ss._SUMMA_OPT ELSE 0 END AS _summa_OPT,"
        " c._USER, t._TYPE, k._SKLAD FROM _sales s";
    const QString salesJoins = " LEFT JOIN _CLIENTS c ON c._ID = s._ID_USER"
                               " LEFT JOIN _TYPE_PAY t ON t._ID = s._TYPE_PAY"
                               " LEFT JOIN _SKLADS k ON k._id = s._ID_SKLAD";
    registerDataset(Q_Sales, QString(), true);
    Q_Sales->setSqlBuilder([this, salesHead, salesJoins](const Dataset& ds) {
        const bool from = !ds.param(QStringLiteral("dt1")).toString().isEmpty();
        const bool to = !ds.param(QStringLiteral("dt2")).toString().isEmpty();
        QString where;
        // dt2 is where the period's last day ends (Clock::dayEnd), outside the period.
        if (from && to)
            where = QStringLiteral(" WHERE s._DATE_TIME >= :dt1 AND s._DATE_TIME < :dt2");
        else if (from || to)
            where = QStringLiteral(" WHERE 1 = 0");
        return salesHead + SalesJournal::saleSumsJoin(SQL_Connection->engine()) + salesJoins +
               where + QStringLiteral(" ORDER BY s._DATE_TIME DESC, s._ID DESC");
    });
    Q_Sales->declareParam(QStringLiteral("dt1"), QString());
    Q_Sales->declareParam(QStringLiteral("dt2"), QString());
    Q_Sales->setUpdateTable(QStringLiteral("_sales"));
    Q_Sales->setReadOnlyFields({QStringLiteral("_NUM"), QStringLiteral("_summa"),
                                QStringLiteral("_summa_OPT"), QStringLiteral("_USER"),
                                QStringLiteral("_TYPE"), QStringLiteral("_SKLAD")});
    Q_Sales->setAfterPost([this](Dataset&) { emit salesPosted(); });

    registerDataset(
        Q_Sale_Material,
        "SELECT o._ID, o._ID_PRODUCT, o._ID_SALE, o._PRICE, o._COUNT, o._PRICE_CLIENT, o._SUMMA,"
        " o._SUMMA_CLIENT, m._PRICE_ROZN, d._DIMENSION, o._COUNT_CLIENT," +
            datasets::lineColumns(QStringLiteral("o")) +
            ", CASE WHEN o._ID_PRODUCT = 0 THEN o._NAME ELSE COALESCE(m._NAME, o._NAME) END AS "
            "_NAME"
            " FROM _ORDERS_MATERIALS o"
            " LEFT JOIN _sales s ON s._ID = o._ID_SALE"
            " LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT"
            " LEFT JOIN _DIMENSIONS d ON d._ID = o._ID_DIMENSION"
            " WHERE 1 = 1 /*MASTER*/ ORDER BY m._ID_PARENT, o._ID",
        true);
    Q_Sale_Material->declareParam(QStringLiteral("_param"), 0);
    Q_Sale_Material->declareParam(QStringLiteral("_print"), 0);
    Q_Sale_Material->setUpdateTable(QStringLiteral("_ORDERS_MATERIALS"));
    Q_Sale_Material->setReadOnlyFields(
        datasets::LineComputed +
        QStringList{QStringLiteral("_PRICE_ROZN"), QStringLiteral("_NAME")});
    Q_Sale_Material->setMasterLink(Q_Sales, QStringLiteral("_ID"), QStringLiteral("o._ID_SALE"));
    Q_Sale_Material->setMasterSource(Q_Sales);
    Q_Sale_Material->addLookupField(QStringLiteral("_DATE_TIME"), QStringLiteral("_ID_SALE"),
                                    Q_Sales, QStringLiteral("_ID"), QStringLiteral("_DATE_TIME"));

    registerDataset(Q_Orders_Materials,
                    QStringLiteral("SELECT * FROM _ORDERS_MATERIALS ORDER BY _ID"), true);
    Q_Orders_Materials->setUpdateTable(QStringLiteral("_ORDERS_MATERIALS"));
    Q_Orders_Materials->setReadOnlyFields(
        {QStringLiteral("_SUMMA"), QStringLiteral("_SUMMA_CLIENT")});

    registerDataset(Q_Sale,
                    "SELECT o._ID_SALE, " +
                        Money::kopecksSql("SUM(" +
                                          Money::kopecksSql(QStringLiteral("o._PRICE * o._COUNT")) +
                                          ")") +
                        " AS _SUMMA, c._NAME, m._ID_PARENT"
                        " FROM _ORDERS_MATERIALS o LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT"
                        " JOIN _CATALOG c ON c._ID = m._ID_PARENT WHERE 1 = 1 /*MASTER*/"
                        " GROUP BY o._ID_SALE, c._NAME, m._ID_PARENT ORDER BY o._ID_SALE",
                    true);
}
