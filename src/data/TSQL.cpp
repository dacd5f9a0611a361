#include "data/TSQL.h"

#include "data/AppPaths.h"
#include "data/DbError.h"
#include "data/MaterialSearch.h"
#include "data/ProcRegistry.h"
#include "data/Schema.h"
#include "data/ShopFiles.h"
#include "data/SqlDialect.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>

int CurrentTempId = 0;
bool DatabaseReady = false;
bool ImageAssigned = false;
TSQL* SQL = nullptr;

namespace {

// "Накладная №", two spaces, the number.
const QString SaleCaption = QStringLiteral("'Накладная № ' || ' ' || s._ID");

// Wholesale price chosen by _param (1 = H, 0 = V) over the material `m`.
const QString OptPrice = QStringLiteral(
    "CASE WHEN :_param = 1 THEN m._PRICE_OPT_H WHEN :_param = 0 THEN m._PRICE_OPT_V END");

// Computed columns of the line queries over a line alias `o`.
QString lineColumns(const QString& o) {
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
    return r.arg(o, OptPrice);
}

const QStringList LineComputed = {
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

// Columns of _MATERIALS except the picture (read for the current record only).
const QString MaterialTableColumns =
    QStringLiteral("_ID, _ID_PARENT, _ART, _NAME, _DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H, "
                   "_PRICE_OPT_V, _PRICE_ROZN,"
                   " _COUNT, _ID_IMAGE, _ACTIVE, _IMAGE_NAME");

// Parses the section list of the price export: integers separated by commas, nothing else.
QList<qint64> parseIdList(const QString& text) {
    QList<qint64> ids;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        bool ok = false;
        const qint64 v = p.trimmed().toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("Неверный список разделов: \"") + text + QLatin1Char('"'));
        ids << v;
    }
    return ids;
}

} // namespace

struct TSQL::Private {
    QList<Dataset*> order;
    QSet<Dataset*> atStart;
    QHash<QString, Dataset*> byName;
    MaterialSearch* search = nullptr;
};

TSQL::TSQL(Host* host, QObject* parent) : QObject(parent), d(new Private), m_host(host) {
    SQL = this;
    SQL_Connection = new DbConnection(this);
    SQL_Connection->setServer(ShopFiles::serverName());
    SQL_Connection->setDatabase(ShopFiles::databaseName());
    StoredProc_ = new StoredProc(SQL_Connection);
    d->search = new MaterialSearch(SQL_Connection);
    QObject::connect(SQL_Connection, &DbConnection::connectionChanged, this,
                     [this](bool connected) {
                         if (!connected)
                             d->search->detach();
                     });

    auto make = [this](const QString& name, const QString& sql, bool atStart) {
        auto* ds = new Dataset(SQL_Connection, name, this);
        if (!sql.isEmpty())
            ds->setSql(sql);
        d->order << ds;
        d->byName.insert(name.toLower(), ds);
        if (atStart)
            d->atStart.insert(ds);
        return ds;
    };
    const QString catalogSql =
        QStringLiteral("SELECT * FROM _CATALOG WHERE _ACTIVE = 1 ORDER BY _ID");
    const QString dimSql = QStringLiteral("SELECT * FROM _DIMENSIONS ORDER BY _ID");

    // --- catalog browser ---
    Q_Catalog = make(QStringLiteral("Q_Catalog"), catalogSql, true);
    Q_Catalog->setUpdateTable(QStringLiteral("_CATALOG"));

    Q_Materials = make(QStringLiteral("Q_Materials"), QString(), true);
    Q_Materials->declareParam(QStringLiteral("str"), QString());
    Q_Materials->setSqlBuilder([s = d->search](const Dataset& ds) { return s->materialsSql(ds); });
    Q_Materials->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_Materials->setReadOnlyFields({QStringLiteral("_dimension")});
    Q_Materials->setLazyFields({QStringLiteral("_IMAGE"), QStringLiteral("_DESCRIPTION")},
                               QStringLiteral("_MATERIALS"), QStringLiteral("_ID"));
    Q_Materials->setMasterLink(Q_Catalog, QStringLiteral("_ID"), QStringLiteral("m._ID_PARENT"));

    Q_ArrivalTable = make(
        QStringLiteral("Q_ArrivalTable"),
        QStringLiteral("SELECT a.*, m._NAME FROM _ARRIVAL_MATERIALS a"
                       " LEFT JOIN _MATERIALS m ON m._ID = a._ID_MATERIAL WHERE 1 = 1 /*MASTER*/"
                       " ORDER BY a._ID DESC") +
            SqlDialect::limit(20),
        true);
    Q_ArrivalTable->setUpdateTable(QStringLiteral("_ARRIVAL_MATERIALS"));
    Q_ArrivalTable->setReadOnlyFields({QStringLiteral("_NAME")});
    Q_ArrivalTable->setMasterLink(Q_Materials, QStringLiteral("_ID"),
                                  QStringLiteral("a._ID_MATERIAL"));
    Q_ArrivalTable->setMasterSource(Q_Materials);

    // --- current orders ---
    Q_OrderList = make(QStringLiteral("Q_OrderList"),
                       QStringLiteral("SELECT * FROM _ORDER_NUMS ORDER BY _id DESC"), true);
    Q_OrderList->setUpdateTable(QStringLiteral("_ORDER_NUMS"), QStringLiteral("_id"));
    Q_OrderList->setReadOnlyFields({QStringLiteral("_NUM")});

    Q_Order_Materials = make(QStringLiteral("Q_Order_Materials"),
                             "SELECT e.*, d._DIMENSION, m._ID_PARENT, " + OptPrice +
                                 " AS _PRICE_OPT, (" + OptPrice +
                                 ") * e._COUNT AS _SUMMA_OPT FROM _ORDER e"
                                 " LEFT JOIN _MATERIALS m ON m._ID = e._ID_PRODUCT"
                                 " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION"
                                 " WHERE 1 = 1 /*MASTER*/ ORDER BY m._ID_PARENT, e._ID",
                             true);
    Q_Order_Materials->declareParam(QStringLiteral("_param"), 0);
    Q_Order_Materials->setUpdateTable(QStringLiteral("_ORDER"));
    Q_Order_Materials->setReadOnlyFields(
        {QStringLiteral("_SUMMA"), QStringLiteral("_SUMMA_OPT"), QStringLiteral("_PRICE_OPT"),
         QStringLiteral("_ID_PARENT"), QStringLiteral("_DIMENSION")});
    Q_Order_Materials->setMasterLink(Q_OrderList, QStringLiteral("_id"),
                                     QStringLiteral("e._TEMP_ID"));
    Q_Order_Materials->setMasterSource(Q_OrderList);
    Q_Order_Materials->setAfterPost([this](Dataset& ds) { QueryCloseOpen(&ds); });

    Q_Edit_Order = make(QStringLiteral("Q_Edit_Order"),
                        "SELECT e.*, s._DATE_TIME," + lineColumns(QStringLiteral("e")) +
                            ", d._DIMENSION FROM _order_edit e"
                            " LEFT JOIN _MATERIALS m ON m._ID = e._ID_PRODUCT"
                            " LEFT JOIN _sales s ON s._ID = e._ID_SALE"
                            " LEFT JOIN _DIMENSIONS d ON d._ID = e._ID_DIMENSION"
                            " ORDER BY m._ID_PARENT, e._ID",
                        true);
    Q_Edit_Order->declareParam(QStringLiteral("_param"), 0);
    Q_Edit_Order->declareParam(QStringLiteral("_print"), 0);
    Q_Edit_Order->setUpdateTable(QStringLiteral("_order_edit"));
    Q_Edit_Order->setReadOnlyFields(LineComputed + QStringList{QStringLiteral("_DATE_TIME")});
    Q_Edit_Order->setAfterPost([this](Dataset& ds) { QueryCloseOpen(&ds); });

    // --- sales ---
    // The per-sale sums come from _SALE_SUMS (kept by triggers, see Schema), read in sale order,
    // so the journal's first rows come at once and all of them without summing any line; a sale
    // without lines has no sums row and is not listed.
    Q_Sales = make(
        QStringLiteral("Q_Sales"),
        "SELECT s._ID, s._ID_USER, s._DATE_TIME, s._ID_SKLAD, s._TYPE_PAY, s._ADDRESS, s._LIFT,"
        " s._FLOOR, s._PARKING, s._PORCH, s._ostatok, " +
            SaleCaption +
            " AS _NUM,"
            " CASE WHEN s._TYPE_PAY <> 4 THEN ss._SUMMA ELSE 0 END AS _summa,"
            " CASE WHEN s._TYPE_PAY <> 4 THEN ss._SUMMA_OPT ELSE 0 END AS _summa_OPT,"
            " c._USER, t._TYPE, k._SKLAD FROM _sales s"
            " JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
            " LEFT JOIN _CLIENTS c ON c._ID = s._ID_USER"
            " LEFT JOIN _TYPE_PAY t ON t._ID = s._TYPE_PAY"
            " LEFT JOIN _SKLADS k ON k._id = s._ID_SKLAD"
            " WHERE ((:dt1 <> '' AND :dt2 <> '' AND s._DATE_TIME BETWEEN :dt1 AND :dt2)"
            " OR (COALESCE(:dt1, '') = '' AND COALESCE(:dt2, '') = ''))"
            " ORDER BY s._ID",
        true);
    Q_Sales->declareParam(QStringLiteral("dt1"), QString());
    Q_Sales->declareParam(QStringLiteral("dt2"), QString());
    Q_Sales->setUpdateTable(QStringLiteral("_sales"));
    Q_Sales->setReadOnlyFields({QStringLiteral("_NUM"), QStringLiteral("_summa"),
                                QStringLiteral("_summa_OPT"), QStringLiteral("_USER"),
                                QStringLiteral("_TYPE"), QStringLiteral("_SKLAD")});
    Q_Sales->setAfterPost([this](Dataset&) { emit salesPosted(); });

    Q_Sale_Material = make(
        QStringLiteral("Q_Sale_Material"),
        "SELECT o._ID, o._ID_PRODUCT, o._ID_SALE, o._PRICE, o._COUNT, o._PRICE_CLIENT, o._SUMMA,"
        " o._SUMMA_CLIENT, m._PRICE_ROZN, d._DIMENSION, o._COUNT_CLIENT," +
            lineColumns(QStringLiteral("o")) +
            ", CASE WHEN o._ID_PRODUCT = 0 THEN o._NAME ELSE m._NAME END AS _NAME"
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
        LineComputed + QStringList{QStringLiteral("_PRICE_ROZN"), QStringLiteral("_NAME")});
    Q_Sale_Material->setMasterLink(Q_Sales, QStringLiteral("_ID"), QStringLiteral("o._ID_SALE"));
    Q_Sale_Material->setMasterSource(Q_Sales);
    Q_Sale_Material->addLookupField(QStringLiteral("_DATE_TIME"), QStringLiteral("_ID_SALE"),
                                    Q_Sales, QStringLiteral("_ID"), QStringLiteral("_DATE_TIME"));

    Q_Orders_Materials = make(QStringLiteral("Q_Orders_Materials"),
                              QStringLiteral("SELECT * FROM _ORDERS_MATERIALS ORDER BY _ID"), true);
    Q_Orders_Materials->setUpdateTable(QStringLiteral("_ORDERS_MATERIALS"));
    Q_Orders_Materials->setReadOnlyFields(
        {QStringLiteral("_SUMMA"), QStringLiteral("_SUMMA_CLIENT")});

    Q_Sale = make(QStringLiteral("Q_Sale"),
                  QStringLiteral(
                      "SELECT o._ID_SALE, SUM(o._PRICE * o._COUNT) AS _SUMMA, c._NAME, m._ID_PARENT"
                      " FROM _ORDERS_MATERIALS o LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT"
                      " JOIN _CATALOG c ON c._ID = m._ID_PARENT WHERE 1 = 1 /*MASTER*/"
                      " GROUP BY o._ID_SALE, c._NAME, m._ID_PARENT ORDER BY o._ID_SALE"),
                  true);

    // --- clients and debts ---
    Q_Clients = make(
        QStringLiteral("Q_Clients"),
        "SELECT * FROM _CLIENTS WHERE " +
            MaterialSearch::containsCondition(QStringLiteral("_USER"), QStringLiteral(":_name")) +
            " ORDER BY _ID",
        true);
    Q_Clients->declareParam(QStringLiteral("_name"), QString());
    Q_Clients->setUpdateTable(QStringLiteral("_CLIENTS"));

    Q_Client_Sales = make(
        QStringLiteral("Q_Client_Sales"),
        "SELECT s._ID, s._ID_USER, s._DATE_TIME, s._ID_SKLAD, s._TYPE_PAY, s._ADDRESS, s._LIFT,"
        " s._FLOOR, s._PARKING, s._PORCH, s._ostatok, s._date_close, " +
            SaleCaption +
            " AS _NUM,"
            " ss._SUMMA AS _summa, c._USER, t._TYPE, k._SKLAD FROM _sales s"
            " LEFT JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
            " LEFT JOIN _CLIENTS c ON c._ID = s._ID_USER"
            " LEFT JOIN _TYPE_PAY t ON t._ID = s._TYPE_PAY"
            " LEFT JOIN _SKLADS k ON k._id = s._ID_SKLAD"
            " WHERE 1 = 1 /*MASTER*/ ORDER BY s._ID",
        true);
    Q_Client_Sales->setUpdateTable(QStringLiteral("_sales"));
    Q_Client_Sales->setReadOnlyFields({QStringLiteral("_NUM"), QStringLiteral("_summa"),
                                       QStringLiteral("_USER"), QStringLiteral("_TYPE"),
                                       QStringLiteral("_SKLAD")});
    Q_Client_Sales->setMasterLink(Q_Clients, QStringLiteral("_ID"), QStringLiteral("s._ID_USER"));
    Q_Client_Sales->setMasterSource(Q_Clients);
    Q_Sale->setMasterLink(Q_Client_Sales, QStringLiteral("_ID"), QStringLiteral("o._ID_SALE"));
    Q_Sale->setMasterSource(Q_Client_Sales);

    Q_Debtors =
        make(QStringLiteral("Q_Debtors"),
             QStringLiteral("SELECT * FROM _CLIENTS WHERE _BALANCE < 0 ORDER BY _ID"), true);
    Q_Debtors->setUpdateTable(QStringLiteral("_CLIENTS"));

    Q_Debtors_2 =
        make(QStringLiteral("Q_Debtors_2"),
             "SELECT s._ID, s._ostatok, s._date_close, s._TYPE_PAY, s._ID_USER, s._DATE_TIME, " +
                 SaleCaption +
                 " AS _NUM, ss._SUMMA AS _summa, t._TYPE FROM _sales s"
                 " LEFT JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
                 " LEFT JOIN _TYPE_PAY t ON t._ID = s._TYPE_PAY"
                 " WHERE s._TYPE_PAY IN (1, 3) /*MASTER*/ ORDER BY s._ID_USER, s._ID",
             true);
    Q_Debtors_2->setUpdateTable(QStringLiteral("_sales"));
    Q_Debtors_2->setReadOnlyFields(
        {QStringLiteral("_NUM"), QStringLiteral("_summa"), QStringLiteral("_TYPE")});
    Q_Debtors_2->setMasterLink(Q_Debtors, QStringLiteral("_ID"), QStringLiteral("s._ID_USER"));
    Q_Debtors_2->setMasterSource(Q_Debtors);

    // --- materials editor ---
    Q_EditMaterials =
        make(QStringLiteral("Q_EditMaterials"),
             "SELECT " + MaterialTableColumns + " FROM _MATERIALS WHERE _ACTIVE = 1 AND " +
                 MaterialSearch::materialCondition(QStringLiteral("_NAME"), QStringLiteral("_ART"),
                                                   QStringLiteral(":str")) +
                 " /*MASTER*/ ORDER BY _ID_PARENT, _ID",
             true);
    Q_EditMaterials->declareParam(QStringLiteral("str"), QString());
    Q_EditMaterials->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_EditMaterials->setLazyFields({QStringLiteral("_IMAGE")}, QStringLiteral("_MATERIALS"),
                                   QStringLiteral("_ID"));

    Q_CatalogEditMaterials = make(QStringLiteral("Q_CatalogEditMaterials"), catalogSql, true);
    Q_CatalogEditMaterials->setUpdateTable(QStringLiteral("_CATALOG"));
    Q_EditMaterials->setMasterLink(Q_CatalogEditMaterials, QStringLiteral("_ID"),
                                   QStringLiteral("_ID_PARENT"));

    Q_Catalog1 = make(QStringLiteral("Q_Catalog1"), catalogSql, true);
    Q_Catalog1->setUpdateTable(QStringLiteral("_CATALOG"));
    Q_Dimensions = make(QStringLiteral("Q_Dimensions"), dimSql, true);
    Q_Dimensions->setUpdateTable(QStringLiteral("_DIMENSIONS"));
    Q_Dimensions2 = make(QStringLiteral("Q_Dimensions2"), dimSql, true);
    Q_Dimensions2->setUpdateTable(QStringLiteral("_DIMENSIONS"));
    Q_EditMaterials->addLookupField(QStringLiteral("_CATALOG"), QStringLiteral("_ID_PARENT"),
                                    Q_Catalog1, QStringLiteral("_ID"), QStringLiteral("_NAME"));
    Q_EditMaterials->addLookupField(QStringLiteral("_DIMENSION"), QStringLiteral("_ID_DIMENSION"),
                                    Q_Dimensions2, QStringLiteral("_ID"),
                                    QStringLiteral("_DIMENSION"));
    connect(Q_EditMaterials, &Dataset::fieldChanged, this, [this](const QString& field) {
        if (field.compare(QLatin1String("_IMAGE"), Qt::CaseInsensitive) == 0)
            Q_EditMaterials_IMAGEChange();
    });

    Q_A_P_CTLG = make(QStringLiteral("Q_A_P_CTLG"), catalogSql, true);
    Q_A_P_CTLG->setUpdateTable(QStringLiteral("_CATALOG"));
    Q_A_P_Dim = make(QStringLiteral("Q_A_P_Dim"), dimSql, true);
    Q_A_P_Dim->setUpdateTable(QStringLiteral("_DIMENSIONS"));

    // The settings table has no key column: the one row is addressed by its rowid.
    Q_settings = make(QStringLiteral("Q_settings"),
                      QStringLiteral("SELECT rowid AS _ROWID_, * FROM _settings"), true);
    Q_settings->setUpdateTable(QStringLiteral("_settings"), QStringLiteral("_ROWID_"));

    // --- opened by their users ---
    Q_Images =
        make(QStringLiteral("Q_Images"),
             QStringLiteral("SELECT * FROM _Images WHERE 1 = 1 /*MASTER*/ ORDER BY _ID"), false);
    Q_Images->setUpdateTable(QStringLiteral("_Images"));
    Q_Images->setMasterLink(Q_Materials, QStringLiteral("_ID"), QStringLiteral("_ID"));

    Q_Export_Price_Ostatok = make(QStringLiteral("Q_Export_Price_Ostatok"), QString(), false);
    Q_Export_Price_Ostatok->declareParam(QStringLiteral("id"), QStringLiteral("1"));
    Q_Export_Price_Ostatok->setSqlBuilder([](const Dataset& ds) {
        // The list is rebuilt from parsed integers, so nothing else can reach the statement.
        const QList<qint64> ids = parseIdList(ds.param(QStringLiteral("id")).toString());
        QStringList list;
        for (qint64 v : ids)
            list << QString::number(v);
        if (list.isEmpty())
            list << QStringLiteral("NULL");
        return "WITH RECURSIVE cats(_ID) AS (SELECT _ID FROM _CATALOG WHERE _ACTIVE = 1 AND _ID IN "
               "(" +
               list.join(QLatin1Char(',')) +
               ") UNION SELECT c._ID FROM _CATALOG c JOIN cats ON c._ID_PARENT = cats._ID)"
               " SELECT m._ART, c._NAME AS _CATALOG, m._NAME, m._ID_DIMENSION, m._PRICE_ROZN, "
               "m._COUNT"
               " FROM _MATERIALS m JOIN _CATALOG c ON c._ID = m._ID_PARENT"
               " WHERE m._ID_PARENT IN (SELECT _ID FROM cats) AND m._ACTIVE = 1 ORDER BY "
               "m._ID_PARENT, m._ID";
    });
    Q_Export_Price_Ostatok->addLookupField(QStringLiteral("_DIMENSION"),
                                           QStringLiteral("_ID_DIMENSION"), Q_Dimensions2,
                                           QStringLiteral("_ID"), QStringLiteral("_DIMENSION"));

    // Two statements rather than "id = 0 OR _ID = id", so that a single material is read by key.
    Q_Import_Materials = make(QStringLiteral("Q_Import_Materials"), QString(), false);
    Q_Import_Materials->declareParam(QStringLiteral("id"), 0);
    Q_Import_Materials->setSqlBuilder([](const Dataset& ds) {
        if (ds.param(QStringLiteral("id")).toLongLong() == 0)
            return QStringLiteral("SELECT * FROM _MATERIALS ORDER BY _ID");
        return QStringLiteral("SELECT * FROM _MATERIALS WHERE _ID = :id ORDER BY _ID");
    });
    Q_Import_Materials->setUpdateTable(QStringLiteral("_MATERIALS"));

    Q_Catalog_API = make(QStringLiteral("Q_Catalog_API"),
                         QStringLiteral("SELECT * FROM _CATALOG ORDER BY _ID"), false);
    Q_Catalog_API->setUpdateTable(QStringLiteral("_CATALOG"));
    Q_Materials_API =
        make(QStringLiteral("Q_Materials_API"),
             QStringLiteral("SELECT m.*, d._DIMENSION FROM _MATERIALS m"
                            " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION ORDER BY m._ID"),
             false);
    Q_Materials_API->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_Materials_API->setReadOnlyFields({QStringLiteral("_DIMENSION")});

    // The rows the synchronisation sends: 0 = known to the server and changed here, 1 = not on
    // the server yet, 2 = the server lacks the photo. Updatable in _ART by material id.
    Q_Sync = make(QStringLiteral("Q_Sync"), QString(), false);
    Q_Sync->declareParam(QStringLiteral("_param"), 0);
    Q_Sync->setSqlBuilder([](const Dataset& ds) {
        const QString head = QStringLiteral(
            "SELECT m._ID_PARENT, m._ART, m._NAME, m._DESCRIPTION, m._ACTIVE, d._DIMENSION, m._ID,"
            " m._IMAGE_NAME FROM _MATERIALS m LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION "
            "WHERE ");
        QString where;
        switch (ds.param(QStringLiteral("_param")).toInt()) {
        case 0:
            where = QStringLiteral(
                "m._ART <> 0 AND EXISTS (SELECT 1 FROM _TEMP_MAT t WHERE t._ART = m._ART) AND NOT "
                "EXISTS"
                " (SELECT 1 FROM _TEMP_MAT t WHERE t._ART = m._ART AND t._NAME IS m._NAME"
                " AND COALESCE(t._DESCRIPTION, '') = COALESCE(m._DESCRIPTION, '')"
                " AND t._ID_PARENT IS m._ID_PARENT AND COALESCE(t._ACTIVE, 0) = "
                "COALESCE(m._ACTIVE, 0)"
                " AND COALESCE(t._DIMENSION, '') = COALESCE(d._DIMENSION, ''))");
            break;
        case 1:
            where = QStringLiteral(
                "m._ACTIVE = 1 AND NOT EXISTS (SELECT 1 FROM _TEMP_MAT t WHERE t._ART = m._ART)");
            break;
        default:
            where = QStringLiteral(
                "m._ACTIVE = 1 AND m._IMAGE IS NOT NULL AND COALESCE(m._IMAGE_NAME, '') <> ''"
                " AND EXISTS (SELECT 1 FROM _TEMP_MAT t WHERE t._ART = m._ART)"
                " AND NOT EXISTS (SELECT 1 FROM _TEMP_MAT t WHERE t._ART = m._ART AND "
                "t._image_exist = 1)");
            break;
        }
        return head + where + QStringLiteral(" ORDER BY m._ID");
    });
    Q_Sync->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_Sync->setReadOnlyFields({QStringLiteral("_DIMENSION")});
    Q_Sync->setLazyFields({QStringLiteral("_IMAGE")}, QStringLiteral("_MATERIALS"),
                          QStringLiteral("_ID"));

    Q_Command = make(QStringLiteral("Q_Command"), QString(), false);
}

TSQL::~TSQL() {
    // Unlink details first, so closing a master re-runs nothing while the module goes away.
    for (Dataset* ds : d->order)
        ds->setMasterSource(nullptr);
    for (Dataset* ds : d->order) {
        try {
            ds->close();
        } catch (const std::exception&) {
        }
    }
    SQL_Connection->disconnect();
    delete StoredProc_;
    delete d->search;
    delete d;
    if (SQL == this)
        SQL = nullptr;
}

QList<Dataset*> TSQL::datasets() const {
    return d->order;
}
bool TSQL::openedAtStart(Dataset* ds) const {
    return d->atStart.contains(ds);
}
Dataset* TSQL::dataset(const QString& name) const {
    return d->byName.value(name.toLower(), nullptr);
}
MaterialSearch* TSQL::materialSearch() const {
    return d->search;
}

void TSQL::DataModuleCreate() {
    DatabaseReady = false;
    ShopFiles::cleanUpInterruptedWork();
    for (;;) {
        try {
            SQL_Connection->setServer(ShopFiles::serverName());
            SQL_Connection->setDatabase(ShopFiles::databaseName());
            if (!SQL_Connection->hasDatabase())
                SQL_Connection->connect();
            SQL_Connection->exec(QStringLiteral("PRAGMA cache_size=-65536"));
            Schema::upgrade(*SQL_Connection);
            Schema::ensureIndexes(*SQL_Connection);
            d->search->attach();
            if (Q_settings->isActive())
                Q_settings->close();
            Q_settings->open();
            if (!SQL_Connection->hasDatabase())
                SQL_Connection->connect();
            DatabaseReady = SetActiveQuery();
            return;
        } catch (const DbError& e) {
            if (e.code() != DbError::InstanceMissing && e.code() != DbError::CannotOpenDatabase) {
                m_host->showError(e.displayText());
                return;
            }
            try {
                if (e.code() == DbError::InstanceMissing) {
                    // A new machine gets a fresh shop; a lost data file is never replaced.
                    if (ShopFiles::firstStartNeeded()) {
                        ShopFiles::prepareFirstStart();
                        continue;
                    }
                    RecreateLocalInstance();
                }
                if (QFile::exists(AppPaths::dataFile())) {
                    AttachDatabaseFile();
                    continue;
                }
                if (m_host->showDatabaseAdministration())
                    continue;
                return;
            } catch (const DbError& e2) {
                m_host->showError(e2.displayText());
                return;
            } catch (const std::exception& e2) {
                m_host->showError(QStringLiteral("Exception сообщение ") +
                                  QString::fromUtf8(e2.what()));
                return;
            }
        } catch (const std::exception& e) {
            m_host->showError(QStringLiteral("Exception сообщение ") + QString::fromUtf8(e.what()));
            return;
        }
    }
}

void TSQL::DataModuleDestroy() {
    for (Dataset* ds : d->order)
        ds->close();
    SQL_Connection->disconnect();
}

void TSQL::SQL_Request(const QString& statement, const QVariantMap& params) {
    SQL_Connection->exec(statement, params);
}

bool TSQL::SetActiveQuery() {
    Q_Command->close();
    Q_Command->setSql(QStringLiteral("select _ver from _settings"));
    Q_Command->open();
    const QVariant ver = Q_Command->fieldValue(QStringLiteral("_ver"));
    Q_Command->close();
    if (ver.isValid() && ver.toInt() < Schema::CurrentVersion) {
        Schema::upgrade(*SQL_Connection);
        Q_settings->close();
        Q_settings->open();
    }
    // A new connection handle (reconnect, restore) lacks the search functions and triggers.
    if (SQL_Connection->hasDatabase() && !d->search->isAttached())
        d->search->attach();
    for (Dataset* ds : d->order) {
        if (d->atStart.contains(ds) && !ds->isActive())
            ds->open();
    }
    return true;
}

void TSQL::RefreshFull() {
    for (Dataset* ds : d->order) {
        if (d->atStart.contains(ds))
            QueryCloseOpen(ds);
    }
}

void TSQL::OFFDataBase() {
    for (Dataset* ds : d->order) {
        if (!ds->isActive())
            continue;
        try {
            ds->close();
        } catch (const std::exception&) {
            m_host->showMessage(ds->name());
        }
    }
}

void TSQL::QueryCloseOpen(Dataset* q) {
    if (q->isActive())
        q->refresh();
    else
        q->open();
}

void TSQL::SetMasterSource(Dataset* q, Dataset* master) {
    q->setMasterSource(master);
    QueryCloseOpen(q);
}

void TSQL::SetVisible(Dataset* ds, const QString& field, bool value) {
    ds->edit();
    ds->setFieldValue(field, value);
    ds->post();
}

void TSQL::Quik_Fund(const QString& text) {
    Q_Materials->setParam(QStringLiteral("str"), text);
    Q_Materials->setMasterSource(m_host && m_host->searchAllTicked() ? nullptr : Q_Catalog);
    Q_Materials->close();
    Q_Materials->open();
}

void TSQL::AddProduct(int materialId, double count) {
    ProcExeSet(QStringLiteral("AddMaterial"));
    StoredProc_->setParam(QStringLiteral("_product_id"), materialId);
    StoredProc_->setParam(QStringLiteral("_temp_id"), CurrentTempId);
    StoredProc_->setParam(QStringLiteral("_count"), count);
    StoredProc_->execProc();
    QueryCloseOpen(Q_Order_Materials);
}

void TSQL::ProcExeSet(const QString& procName) {
    StoredProc_->setStoredProcName(procName);
    StoredProc_->prepare();
}

void TSQL::ProcExeRun() {
    StoredProc_->execProc();
}

QString TSQL::GetImageName(const QByteArray& picture) {
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex())
            .toUpper();
    QString name;
    for (int i = 2; i <= 10; ++i)
        name += digest.at(32 / i - 1);
    return name.toLower() + QStringLiteral(".jpg");
}

void TSQL::ClearDB() {
    ProcExeSet(QStringLiteral("clearDB"));
    const QStringList params = StoredProc_->paramNames();
    if (!params.isEmpty())
        StoredProc_->setParam(params.first(), ShopFiles::databaseName());
    // Every material goes: re-summing the sales of each one through the triggers would take
    // minutes on a big shop; the wholesale sums are made afresh once instead.
    Schema::withoutSaleSumTriggers(*SQL_Connection, [this] { StoredProc_->execProc(); });
    CurrentTempId = 0;
}

void TSQL::TruncateTable(const QString& table) {
    QString canonical;
    for (const QString& t : Schema::tableNames()) {
        if (t.compare(table.trimmed(), Qt::CaseInsensitive) == 0)
            canonical = t;
    }
    if (canonical.isEmpty())
        throw DbError(QStringLiteral("Очистка таблицы \"") + table +
                      QStringLiteral("\" не допускается."));
    auto truncate = [&] {
        for (const QString& st : SqlDialect::truncateStatements(canonical))
            SQL_Request(st);
    };
    // Emptying the lines (or the materials) row by row through the per-sale sums' triggers would
    // take seconds on a big shop; the sums are made afresh from what is left instead.
    if (canonical == QLatin1String("_ORDERS_MATERIALS") ||
        canonical == QLatin1String("_MATERIALS")) {
        Schema::withoutSaleSumTriggers(*SQL_Connection, truncate);
        return;
    }
    DbConnection::Transaction t(*SQL_Connection);
    truncate();
    t.commit();
}

QString TSQL::CreateBackup() {
    return ShopFiles::createBackup(*SQL_Connection);
}

// The restored file must pass start-up on this connection (upgrade, upkeep, the search, every
// dataset opened at start) before the previous file is let go; a failure closes the datasets
// again and the previous file comes back.
void TSQL::RestoreBackup(const QString& backupFile, const std::function<void()>& beforeSwap) {
    ShopFiles::restoreBackup(
        *SQL_Connection, backupFile,
        [&] {
            OFFDataBase();
            if (beforeSwap)
                beforeSwap();
        },
        [this] {
            try {
                Schema::upgrade(*SQL_Connection);
                Schema::ensureIndexes(*SQL_Connection);
                if (Q_settings->isActive())
                    Q_settings->close();
                SetActiveQuery();
            } catch (...) {
                OFFDataBase();
                throw;
            }
        });
}

void TSQL::RecreateLocalInstance() {
    ShopFiles::recreateLocalInstance();
}

void TSQL::AttachDatabaseFile() {
    ShopFiles::attachDatabaseFile(*SQL_Connection);
}

void TSQL::Q_EditMaterials_IMAGEChange() {
    if (!ImageAssigned)
        return;
    ImageAssigned = false;
    const QString name =
        GetImageName(Q_EditMaterials->fieldValue(QStringLiteral("_IMAGE")).toByteArray());
    const QVariant id = Q_EditMaterials->fieldValue(QStringLiteral("_ID"));
    if (!id.isNull())
        SQL_Request(QStringLiteral("UPDATE _MATERIALS SET _IMAGE_NAME = :name WHERE _ID = :id"),
                    {{QStringLiteral("name"), name}, {QStringLiteral("id"), id}});
    // While the picture is still in the edit buffer the name goes with it on post; a stored
    // picture is re-read with its new name.
    if (Q_EditMaterials->state() == Dataset::State::Browse)
        Q_EditMaterials->refreshRecord();
    else
        Q_EditMaterials->setFieldValue(QStringLiteral("_IMAGE_NAME"), name);
}
