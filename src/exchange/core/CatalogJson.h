#pragma once

#include <QString>
#include <functional>

class TSQL;

// The catalog written to an export file (".jsn") with its photos in a folder, and read back
// into the shop.
namespace CatalogJson {

// How a long run shows itself: the bar's maximum, then each position. The position call is
// also where the window processes its pending events.
struct Progress {
    std::function<void(int maximum)> setMaximum;
    std::function<void(int position)> setPosition;
    // The import, once the file has been read and checked and before the old catalog goes: how
    // many materials and categories (the root not counted) the file brings. False stops it with
    // nothing changed.
    std::function<bool(int materials, int categories)> beforeReplacing;
};

// Writes every material and category to `file` (replaced when the whole export succeeded) and
// every named photo into `photoFolder`, which must exist. Throws JsnFile::Error or DbError.
void exportCatalog(TSQL& sql, const QString& file, const QString& photoFolder,
                   const Progress& progress = {});

struct ImportResult {
    int materials = 0;
    int categories = 0;
    int photos = 0;        // photos found and stored
    int photosMissing = 0; // named in the file but missing, refused or unsafe
    bool stopped = false;  // beforeReplacing said no
};

// Reads and checks the whole file, then replaces the catalog with its content in one
// transaction, reading the file again as the rows go in (it is never held whole): on any error
// (JsnFile::Error, DbError) the old catalog stays as it was.
// Materials and categories keep the file's ids (a material without one gets a fresh id above
// every id held anywhere); photos keep the file's names, checked as bare names. Photos are
// looked for in `photoFolder` (which need not exist) one at a time.
ImportResult importCatalog(TSQL& sql, const QString& file, const QString& photoFolder,
                           const Progress& progress = {});

} // namespace CatalogJson
