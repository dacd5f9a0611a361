// Datasets of the temporary orders and of the editing copy of a sale.

#include "data/TSQL.h"

#include "data/DatasetsCommon.h"

void TSQL::buildOrderDatasets() {
    // --- current orders ---
    // Each counter has its own orders; a new one is the counter's.
    registerDataset(
        Q_OrderList,
        QStringLiteral("SELECT * FROM _ORDER_NUMS WHERE _COUNTER = :counter ORDER BY _id DESC"),
        true);
    // The key is named explicitly, in the lower-case spelling this table's queries use.
    Q_OrderList->setUpdateTable(QStringLiteral("_ORDER_NUMS"), QStringLiteral("_id"));
    Q_OrderList->setReadOnlyFields({QStringLiteral("_NUM")});
    Q_OrderList->declareParam(QStringLiteral("counter"), 1);
    // A new order gets the connection's counter as soon as insertion starts. Without it the row
    // would not match the _COUNTER = :counter filter and would be missing from the list when next
    // read.
    QObject::connect(Q_OrderList, &Dataset::stateChanged, this, [this](Dataset::State s) {
        if (s == Dataset::State::Insert && Q_OrderList->hasField(QStringLiteral("_COUNTER")))
            Q_OrderList->setFieldValue(QStringLiteral("_COUNTER"), SQL_Connection->counter());
    });

    // The price expression is written out twice because SQL does not let one selected column refer
    // to another's alias. With :_param 1, _PRICE_OPT_H 10 and _COUNT 3, _SUMMA_OPT is 30. The left
    // joins keep lines that have no material; their wholesale columns are NULL.
    registerDataset(Q_Order_Materials,
                    "SELECT e.*, d._DIMENSION, m._ID_PARENT, " + datasets::OptPrice +
                        " AS _PRICE_OPT, (" + datasets::OptPrice +
                        ") * e._COUNT AS _SUMMA_OPT FROM _ORDER e"
                        " LEFT JOIN _MATERIALS m ON m._ID = e._ID_PRODUCT"
                        " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION"
                        " WHERE 1 = 1 /*MASTER*/ ORDER BY m._ID_PARENT, e._ID",
                    true);
    // The default 0 selects _PRICE_OPT_V; 1 selects _PRICE_OPT_H.
    Q_Order_Materials->declareParam(QStringLiteral("_param"), 0);
    Q_Order_Materials->setUpdateTable(QStringLiteral("_ORDER"));
    Q_Order_Materials->setReadOnlyFields(
        {QStringLiteral("_SUMMA"), QStringLiteral("_SUMMA_OPT"), QStringLiteral("_PRICE_OPT"),
         QStringLiteral("_ID_PARENT"), QStringLiteral("_DIMENSION")});
    // Lines belong to an order through _TEMP_ID, which holds the order's _id.
    Q_Order_Materials->setMasterLink(Q_OrderList, QStringLiteral("_id"),
                                     QStringLiteral("e._TEMP_ID"));
    Q_Order_Materials->setMasterSource(Q_OrderList);
    // The wholesale sum is computed by the statement, so a changed count shows its new sum only
    // once the query has run again.
    Q_Order_Materials->setAfterPost([this](Dataset& ds) { QueryCloseOpen(&ds); });

    // Lines are chosen by counter, not by a master link. The joins to s and m are required by
    // lineColumns(), whose text has no comma at either end, hence those around it. The unit
    // follows the line's own _ID_DIMENSION, so a line without a material can still have one.
    registerDataset(Q_Edit_Order,
                    "SELECT e.*, s._DATE_TIME," + datasets::lineColumns(QStringLiteral("e")) +
                        ", d._DIMENSION FROM _order_edit e"
                        " LEFT JOIN _MATERIALS m ON m._ID = e._ID_PRODUCT"
                        " LEFT JOIN _sales s ON s._ID = e._ID_SALE"
                        " LEFT JOIN _DIMENSIONS d ON d._ID = e._ID_DIMENSION"
                        " WHERE e._COUNTER = :counter ORDER BY m._ID_PARENT, e._ID",
                    true);
    Q_Edit_Order->declareParam(QStringLiteral("_param"), 0);
    Q_Edit_Order->declareParam(QStringLiteral("counter"), 1);
    // With 0 the print columns repeat _PRICE, _SUMMA and _COUNT; with 1 they prefer the client's
    // values and fall back to these.
    Q_Edit_Order->declareParam(QStringLiteral("_print"), 0);
    Q_Edit_Order->setUpdateTable(QStringLiteral("_order_edit"));
    // e.* would otherwise leave _SUMMA and _SUMMA_CLIENT open to writing, and _DATE_TIME belongs
    // to the joined sale.
    Q_Edit_Order->setReadOnlyFields(datasets::LineComputed +
                                    QStringList{QStringLiteral("_DATE_TIME")});
    Q_Edit_Order->setAfterPost([this](Dataset& ds) { QueryCloseOpen(&ds); });
}
