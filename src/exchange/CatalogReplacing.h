#pragma once

#include "data/CatalogTransfer.h"

#include <QString>
#include <optional>

class QWidget;
class TSQL;

// The step every import takes before it empties the catalog: the question naming what goes
// (and what the file brings), then, on "Да", a copy of the whole database in the backup folder
// so that a mistaken import can be undone by a restore.
namespace CatalogReplacing {

// Asks whether the catalog may be replaced by the content of `file`; `incoming` says what the
// file brings ("категорий — 2, материалов — 120"). Returns the path of the copy made, an empty
// path when the catalog held nothing to lose (no question, no copy), nothing when the user said
// no. Throws DbError when the copy cannot be made: the import must not go on then.
std::optional<QString> confirm(QWidget* parent, TSQL& sql, CatalogTransfer::Clearing clearing,
                               const QString& file, const QString& incoming);

// "категорий — 2, материалов — 120" in the locale's number format.
QString incomingText(int categories, int materials);

} // namespace CatalogReplacing
