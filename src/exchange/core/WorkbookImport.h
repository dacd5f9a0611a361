#pragma once

#include <QString>
#include <functional>

class TSQL;

// A new catalog built from a workbook: every sheet a category under the root (named by its A1),
// every row from 3 on whose A holds a whole number a material of it (B name, C unit, D stock,
// E retail, F and G wholesale prices, H description, I the photo's file name without ".jpg",
// looked for beside the workbook).
namespace WorkbookImport {

struct Hooks {
    std::function<void(const QString& line)> journal;
    std::function<void(int maximum)> sheetsMaximum;
    std::function<void(int position)> sheetsPosition;
    std::function<void(int maximum)> rowsMaximum;
    // Also where the window processes its pending events.
    std::function<void(int position)> rowsPosition;
    // Once the workbook has been read, before anything is cleared: how many categories (sheets)
    // and materials it brings. False stops the import with nothing changed.
    std::function<bool(int categories, int materials)> beforeClearing;
};

struct Result {
    int categories = 0;
    int materials = 0;
    bool stopped = false; // beforeClearing said no
};

// Reads the whole workbook first, asks beforeClearing, then clears the database (ClearDB) and
// imports it in one transaction: a workbook that cannot be read, or any failure on the way,
// leaves the old catalog as it was. Throws Workbook::Error or DbError.
Result run(TSQL& sql, const QString& path, const Hooks& hooks);

// The text of the box that reports a failed import: "Ошибка с сообщением - " + the message +
// ". Класс ошибки - " + the class, with one period between them however the message ends.
QString failureText(const QString& message, const QString& errorClass);

// A whole-number cell: empty once every space is gone gives 0, so does any text that is not a
// whole decimal number.
qint64 wholeNumber(const QString& text);

} // namespace WorkbookImport
