#pragma once

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <functional>

class TSQL;

// What the catalog's exchange (workbooks, .jsn files) reads from and writes into the database.
// Every statement of it lives here; the exchange code sees rows and callbacks only.
namespace CatalogTransfer {

// Columns of a material row handed to eachMaterial, in this order.
enum MaterialColumn {
    MId,
    MIdParent,
    MArt,
    MName,
    MDescription,
    MIdDimension,
    MPriceOptH,
    MPriceOptV,
    MPriceRozn,
    MCount,
    MIdImage,
    MActive,
    MImage,
    MImageName,
    MaterialColumnCount
};
// Columns of a category row handed to eachCategory, in this order.
enum CategoryColumn { CId, CIdParent, CName, CActive, CategoryColumnCount };

int materialCount(TSQL& sql);
// Every material in ascending id order, one row at a time (a photo is held for its row only).
void eachMaterial(TSQL& sql, const std::function<void(const QSqlQuery& row)>& f);
// Every category in ascending id order.
void eachCategory(TSQL& sql, const std::function<void(const QSqlQuery& row)>& f);

// The units of measure by their exact text.
QHash<QString, int> unitsByName(TSQL& sql);

enum class Clearing {
    CatalogTables, // materials and every category (the file brings its own, root included)
    Database,      // the data module's ClearDB: the catalog, pictures and temporary orders
};

// What a replacement of the catalog empties, for the question asked before it: every material
// (removed ones too), every category but the root (which is there afterwards in any case) and,
// when the whole catalog database is cleared, the temporary orders that hold lines and the lines
// of the pending arrival.
struct Contents {
    int materials = 0;
    int categories = 0;
    int orders = 0;
    int arrivalLines = 0;
    bool isEmpty() const { return materials + categories + orders + arrivalLines == 0; }
};
Contents contentsToReplace(TSQL& sql, Clearing clearing);

// Replaces the catalog in one transaction: empties it as `clearing` says, then runs `fill`,
// which adds the new rows. A failure anywhere leaves the old catalog exactly as it was.
// Materials added by `fill` get ids no order, arrival or sale line has ever held; the root
// category 1 exists afterwards.
void replaceCatalog(TSQL& sql, Clearing clearing, const std::function<void()>& fill);
// The same for a catalog coming back with its own ids: `fill` may give materials ids of their
// own up to `keptIdsUpTo` (so the sale lines that name them keep naming them); a material it
// adds without one gets an id above those and above every id an order, arrival or sale line
// has ever held, and so does every material added later.
void replaceCatalog(TSQL& sql, Clearing clearing, qint64 keptIdsUpTo,
                    const std::function<void()>& fill);

} // namespace CatalogTransfer
