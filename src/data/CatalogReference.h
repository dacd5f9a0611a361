#pragma once

#include <QString>

class TSQL;

// The catalog's reference data as the units window and the catalog editor change it: units of
// measure (Q_Dimensions2) and categories (Q_A_P_CTLG). Each operation works on the dataset's
// current record, checks what it is given and throws DbError (code Refused) with the text the
// user is to read when it refuses; nothing is written then.
namespace CatalogReference {

// The unit the free-text lines of a sale use: never deleted.
constexpr int OtherGoodsUnit = 1;

// The name trimmed; refused when empty or longer than `maxLength`.
QString checkedName(const QString& name, int maxLength);

// --- units ---
// Appends a unit; an empty name adds nothing and returns false.
bool addUnit(TSQL& sql, const QString& name);
// Renames the current unit; an empty name changes nothing and returns false.
bool renameUnit(TSQL& sql, const QString& name);
// Deletes the current unit for good. Refused for the other-goods unit and while any material
// (removed ones too) or any line of a sale or of the edit buffer refers to it.
void deleteUnit(TSQL& sql);
// Whether any material, sale line or edit buffer line refers to the unit.
bool unitInUse(TSQL& sql, int unitId);

// --- categories ---
// A new top-level section (InsertNewParent); Q_A_P_CTLG and Q_Catalog are read again.
void addSection(TSQL& sql, const QString& name);
// A new category under `parentId` (InsertNewCategory); the same datasets are read again.
void addCategory(TSQL& sql, const QString& name, int parentId);
// Renames the current category of Q_A_P_CTLG; Q_Catalog is read again.
void renameCategory(TSQL& sql, const QString& name);
// Refuses (DbError) when the current category may not be removed: the root of the catalog, a
// node holding active categories, a section (a node below the root) holding active materials.
void checkRemovable(TSQL& sql);
// Removes the current category softly (the materials of a category keep their rows), then
// refreshes the data module. What checkRemovable refuses is refused.
void removeCategory(TSQL& sql);

} // namespace CatalogReference
