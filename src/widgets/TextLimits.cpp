#include "widgets/TextLimits.h"

#include "data/Schema.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

namespace TextLimits {

int of(const QString& table, const QString& column) {
    return Schema::columnSize(table, column);
}

void apply(QLineEdit* edit, const QString& table, const QString& column) {
    const int size = of(table, column);
    if (edit && size > 0)
        edit->setMaxLength(size);
}

void apply(QComboBox* box, const QString& table, const QString& column) {
    if (box && box->lineEdit())
        apply(box->lineEdit(), table, column);
}

void apply(QPlainTextEdit* edit, const QString& table, const QString& column) {
    apply(edit, of(table, column));
}

void apply(QPlainTextEdit* edit, int size) {
    if (!edit || size <= 0)
        return;
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, size] {
        const QString text = edit->toPlainText();
        const int excess = int(text.size()) - size;
        if (excess <= 0)
            return;
        // What was just typed or pasted ends at the cursor: drop its tail, as a line edit
        // with a maximum length does, rather than the end of the text.
        const int pos = edit->textCursor().position();
        const int from = pos >= excess ? pos - excess : int(text.size()) - excess;
        QTextCursor c = edit->textCursor();
        c.setPosition(from);
        c.setPosition(from + excess, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        edit->setTextCursor(c);
    });
}

} // namespace TextLimits
