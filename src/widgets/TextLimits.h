#pragma once

#include <QString>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// Holds a text box to the declared size of the column it is written to, so what the user types
// always fits (SQLite keeps longer text; a server database refuses it).
namespace TextLimits {

// The column's size in characters; 0 when it has none.
int of(const QString& table, const QString& column);
void apply(QLineEdit* edit, const QString& table, const QString& column);
// An editable combo box: its line edit.
void apply(QComboBox* box, const QString& table, const QString& column);
// A plain text box has no length of its own: text over the size, typed or pasted, is cut back
// at once, keeping the cursor where it was.
void apply(QPlainTextEdit* edit, const QString& table, const QString& column);
void apply(QPlainTextEdit* edit, int size);

} // namespace TextLimits
