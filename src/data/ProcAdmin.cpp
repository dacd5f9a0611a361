// Procedures of database administration.
#include "data/ProcSupport.h"
#include "data/ShopFiles.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

using namespace ProcSupport;

namespace {

using Result = QVector<ProcResultSet>;

// Create_Backup(_path, _name): a full, consistent copy of the database written to `_path` (the
// file's full path; `_name` is its file name). An existing file is never overwritten. No result.
Result createBackup(DbConnection& c, const ProcArgs& a) {
    if (a.isNull("_path") || a.get("_path").toString().trimmed().isEmpty())
        refuse(QStringLiteral("Не указан файл резервной копии."));
    ShopFiles::backupTo(c, a.get("_path").toString());
    return {};
}

// clearDB(_dbname): empties the catalog before an import: materials, categories (the root
// "Каталог" stays), pictures, temporary orders with their lines, the pending arrival and the
// staged server catalog. Sales, clients, units, settings and the arrival journal stay. No
// temporary order is left; the caller creates the next one. No result.
Result clearDb(DbConnection& c, const ProcArgs&) {
    c.exec(QStringLiteral("DELETE FROM _MATERIALS"));
    c.exec(QStringLiteral("DELETE FROM _CATALOG WHERE _ID <> 1"));
    c.exec(QStringLiteral("DELETE FROM _Images"));
    c.exec(QStringLiteral("DELETE FROM _ORDER"));
    c.exec(QStringLiteral("DELETE FROM _ORDER_NUMS"));
    c.exec(QStringLiteral("DELETE FROM _ARRIVAL_MATERIALS_TEMP"));
    c.exec(QStringLiteral("DELETE FROM _TEMP_MAT"));
    return {};
}

} // namespace

void registerAdminProcs(ProcRegistry& r) {
    // A backup copies the whole file and cannot run inside a transaction.
    r.add("Create_Backup", {{"_path", QMetaType::QString}, {"_name", QMetaType::QString}},
          createBackup, ProcRegistry::OutsideTransaction);
    r.add("clearDB", {{"_dbname", QMetaType::QString}}, clearDb);
}
