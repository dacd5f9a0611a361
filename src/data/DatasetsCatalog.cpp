// Datasets of the catalog: the browser of the main window and the materials editor.

#include "data/TSQL.h"

#include "data/DatasetsCommon.h"
#include "data/MaterialSearch.h"
#include "db/SqlDialect.h"

namespace {

// Columns of _MATERIALS except the picture (read for the current record only).
const QString MaterialTableColumns =
    QStringLiteral("_ID, _ID_PARENT, _ART, _NAME, _DESCRIPTION, _ID_DIMENSION, _PRICE_OPT_H, "
                   "_PRICE_OPT_V, _PRICE_ROZN,"
                   " _COUNT, _ID_IMAGE, _ACTIVE, _IMAGE_NAME, _BARCODE");

} // namespace

// The three datasets form a chain: the current category selects the materials, and the current
// material selects its arrivals.
void TSQL::buildCatalogBrowserDatasets() {
    // --- catalog browser ---
    registerDataset(Q_Catalog, datasets::kCatalogSql, true);
    Q_Catalog->setUpdateTable(QStringLiteral("_CATALOG"));

    // The statement is left empty because the builder set below supplies it, reading what it needs
    // from the dataset it is given.
    registerDataset(Q_Materials, QString(), true);
    Q_Materials->declareParam(QStringLiteral("str"), QString());
    Q_Materials->declareParam(QStringLiteral("yo"), true);
    // materialSearch() is called once, here, and the lambda keeps the result for every later
    // build.
    Q_Materials->setSqlBuilder(
        [s = materialSearch()](const Dataset& ds) { return s->materialsSql(ds); });
    Q_Materials->setUpdateTable(QStringLiteral("_MATERIALS"));
    Q_Materials->setReadOnlyFields({QStringLiteral("_dimension")});
    // Both fields are left to be read separately, from _MATERIALS by _ID, so browsing the list
    // does not carry pictures and long texts.
    Q_Materials->setLazyFields({QStringLiteral("_IMAGE"), QStringLiteral("_DESCRIPTION")},
                               QStringLiteral("_MATERIALS"), QStringLiteral("_ID"));
    // The linked column is qualified with m, so the statement from materialsSql() has to use that
    // alias for the materials.
    Q_Materials->setMasterLink(Q_Catalog, QStringLiteral("_ID"), QStringLiteral("m._ID_PARENT"));

    registerDataset(
        Q_ArrivalTable,
        QStringLiteral("SELECT a.*, m._NAME FROM _ARRIVAL_MATERIALS a"
                       " LEFT JOIN _MATERIALS m ON m._ID = a._ID_MATERIAL WHERE 1 = 1 /*MASTER*/"
                       " ORDER BY a._ID DESC") +
            SqlDialect::limit(20),
        true);
    Q_ArrivalTable->setUpdateTable(QStringLiteral("_ARRIVAL_MATERIALS"));
    // The name comes from the joined _MATERIALS, not from the table that updates go to.
    Q_ArrivalTable->setReadOnlyFields({QStringLiteral("_NAME")});
    Q_ArrivalTable->setMasterLink(Q_Materials, QStringLiteral("_ID"),
                                  QStringLiteral("a._ID_MATERIAL"));
    Q_ArrivalTable->setMasterSource(Q_Materials);
}

void TSQL::buildCatalogEditorDatasets() {
    // --- materials editor ---
    registerDataset(Q_EditMaterials, QString(), true);
    Q_EditMaterials->setSqlBuilder([s = materialSearch()](const Dataset& ds) {
        QStringList cols;
        // Each name is trimmed and given the alias, so "_ID, _ID_PARENT" becomes "m._ID,
        // m._ID_PARENT". A column added to the constant therefore must exist in _MATERIALS itself.
        for (const QString& c : MaterialTableColumns.split(QLatin1Char(',')))
            cols << QStringLiteral("m.") + c.trimmed();
        return s->editorSql(ds, cols.join(QStringLiteral(", ")));
    });
    Q_EditMaterials->declareParam(QStringLiteral("str"), QString());
    // A search reads a screenful and a little more at each keystroke, the rest as the grid
    // scrolls: a frequent term in categories far down the list is walked to for fewer rows.
    Q_EditMaterials->setFetchChunk(64);
    Q_EditMaterials->setUpdateTable(QStringLiteral("_MATERIALS"));
    // The picture is absent from the column list above and reaches the record only through this
    // lazy read.
    Q_EditMaterials->setLazyFields({QStringLiteral("_IMAGE")}, QStringLiteral("_MATERIALS"),
                                   QStringLiteral("_ID"));

    registerDataset(Q_CatalogEditMaterials, datasets::kCatalogSql, true);
    Q_CatalogEditMaterials->setUpdateTable(QStringLiteral("_CATALOG"));
    // The category current in Q_CatalogEditMaterials narrows the materials being edited.
    Q_EditMaterials->setMasterLink(Q_CatalogEditMaterials, QStringLiteral("_ID"),
                                   QStringLiteral("m._ID_PARENT"));

    // Same statement as Q_CatalogEditMaterials but a separate dataset: that one's current row
    // filters the materials, while this one only supplies category names to the lookup below.
    registerDataset(Q_Catalog1, datasets::kCatalogSql, true);
    Q_Catalog1->setUpdateTable(QStringLiteral("_CATALOG"));
    Q_Catalog1->setFieldDisplay(QStringLiteral("_NAME"), QStringLiteral("Категория"));
    registerDataset(Q_Dimensions, datasets::kDimensionsSql, true);
    Q_Dimensions->setUpdateTable(QStringLiteral("_DIMENSIONS"));
    // A second list of units, used as the lookup source, so that it does not share a current row
    // with Q_Dimensions.
    registerDataset(Q_Dimensions2, datasets::kDimensionsSql, true);
    Q_Dimensions2->setUpdateTable(QStringLiteral("_DIMENSIONS"));
    Q_Dimensions2->setFieldDisplay(QStringLiteral("_DIMENSION"), QStringLiteral("Единица"), 40);
    // A material whose _ID_PARENT is 5 shows as _CATALOG the _NAME of the Q_Catalog1 row with _ID
    // 5. Since that list holds active categories only, a material of an inactive one finds no
    // match.
    Q_EditMaterials->addLookupField(QStringLiteral("_CATALOG"), QStringLiteral("_ID_PARENT"),
                                    Q_Catalog1, QStringLiteral("_ID"), QStringLiteral("_NAME"));
    Q_EditMaterials->addLookupField(QStringLiteral("_DIMENSION"), QStringLiteral("_ID_DIMENSION"),
                                    Q_Dimensions2, QStringLiteral("_ID"),
                                    QStringLiteral("_DIMENSION"));
    // The signal covers changes to other fields too, so the name is checked, ignoring case, before
    // the picture handler runs.
    connect(Q_EditMaterials, &Dataset::fieldChanged, this, [this](const QString& field) {
        if (field.compare(QLatin1String("_IMAGE"), Qt::CaseInsensitive) == 0)
            Q_EditMaterials_IMAGEChange();
    });

    // Two more independent copies of the category and unit lists, each with its own position;
    // neither is linked to a master here.
    registerDataset(Q_A_P_CTLG, datasets::kCatalogSql, true);
    Q_A_P_CTLG->setUpdateTable(QStringLiteral("_CATALOG"));
    registerDataset(Q_A_P_Dim, datasets::kDimensionsSql, true);
    Q_A_P_Dim->setUpdateTable(QStringLiteral("_DIMENSIONS"));
}
