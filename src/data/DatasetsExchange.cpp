// Datasets of the catalog exchange: pictures, price export, import and synchronisation.

#include "data/TSQL.h"

#include "data/SyncStaging.h"
#include "db/DbError.h"

namespace {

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

void TSQL::buildExchangeDatasets() {
    // --- opened by their users ---
    registerDataset(Q_Images,
                    QStringLiteral("SELECT * FROM _Images WHERE 1 = 1 /*MASTER*/ ORDER BY _ID"),
                    false);
    Q_Images->setUpdateTable(QStringLiteral("_Images"));
    Q_Images->setMasterLink(Q_Materials, QStringLiteral("_ID"), QStringLiteral("_ID"));

    registerDataset(Q_Export_Price_Ostatok, QString(), false);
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
    registerDataset(Q_Import_Materials, QString(), false);
    Q_Import_Materials->declareParam(QStringLiteral("id"), 0);
    Q_Import_Materials->setSqlBuilder([](const Dataset& ds) {
        if (ds.param(QStringLiteral("id")).toLongLong() == 0)
            return QStringLiteral("SELECT * FROM _MATERIALS ORDER BY _ID");
        return QStringLiteral("SELECT * FROM _MATERIALS WHERE _ID = :id ORDER BY _ID");
    });
    Q_Import_Materials->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_Import_Materials->setLazyFields({QStringLiteral("_IMAGE"), QStringLiteral("_DESCRIPTION")});

    registerDataset(Q_Catalog_API, QStringLiteral("SELECT * FROM _CATALOG ORDER BY _ID"), false);
    Q_Catalog_API->setUpdateTable(QStringLiteral("_CATALOG"));
    registerDataset(
        Q_Materials_API,
        QStringLiteral("SELECT m.*, d._DIMENSION FROM _MATERIALS m"
                       " LEFT JOIN _DIMENSIONS d ON d._ID = m._ID_DIMENSION ORDER BY m._ID"),
        false);
    Q_Materials_API->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_Materials_API->setReadOnlyFields({QStringLiteral("_DIMENSION")});
    Q_Materials_API->setLazyFields({QStringLiteral("_IMAGE"), QStringLiteral("_DESCRIPTION")});

    // The rows the synchronisation sends: those of the procedure Sync for the pass in _param
    // (the same statement). Updatable in _ART by material id; the photo is read for the current
    // row only.
    registerDataset(Q_Sync, QString(), false);
    Q_Sync->declareParam(QStringLiteral("_param"), 0);
    Q_Sync->declareParam(QStringLiteral("counter"), 1);
    Q_Sync->setSqlBuilder([](const Dataset& ds) {
        return SyncStaging::rowsStatement(ds.param(QStringLiteral("_param")).toInt());
    });
    Q_Sync->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_Sync->setReadOnlyFields({QStringLiteral("_DIMENSION")});
    Q_Sync->setLazyFields({QStringLiteral("_IMAGE")}, QStringLiteral("_MATERIALS"),
                          QStringLiteral("_ID"));
}
