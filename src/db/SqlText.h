#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// Reading and building statement text for the dataset layer (no engine specifics).
namespace SqlText {
// Named parameters of a statement, in order of first appearance; quoted text, quoted
// identifiers, comments and "::" casts are skipped.
QStringList placeholders(const QString& sql);
// Names that reach SQL text as identifiers come from the program, never from input; anything
// else is refused (DbError) rather than pasted.
void checkIdentifier(const QString& name);
QString quoted(const QString& name);

// One term of an ORDER BY that names a column ("m._ART DESC").
struct OrderTerm {
    QString qualifier; // table or alias, empty when unqualified
    QString column;
    bool descending = false;
};
// The terms of the statement's own (outermost) ORDER BY when every term is a plain column;
// false when there is none or a term is anything else (an expression, a number, a collation).
bool finalOrderBy(const QString& sql, QList<OrderTerm>* terms);
// The statement without its own ORDER BY when nothing (a LIMIT) depends on that order: what a
// sum over its rows runs, so that the engine need not sort or compute unused columns.
QString withoutFinalOrderBy(const QString& sql);
// Tables named in FROM and JOIN clauses, by lower-case alias (and by their own name).
QHash<QString, QString> tableAliases(const QString& sql);
// True when rows of `table` may come null-extended (every column NULL) in the statement's
// result: the table is the inner side of an outer join, or the statement's shape (a compound
// select, a common table expression, a right or full join, a join to a subquery) hides which
// side it is on. False only for a table every result row takes from a row of its own.
bool mayBeNullExtended(const QString& sql, const QString& table);
// Every run of letters, digits, '_' and '$' of the text, lower-case, quoted or not (a name in a
// string, as an external-content table's, counts as well): what a statement may name.
QSet<QString> wordsOf(const QString& text);
// The relations a statement reads, as each engine's cursor reports them: every word of the text
// that `relation` knows, followed into the texts it stands for (a view's definition). For a
// known word `relation` returns true, adds the names it counts as read to `reads` and sets
// `follows` to the text to read in turn (empty for a plain table).
using RelationOf = std::function<bool(const QString& word, QStringList* reads, QString* follows)>;
QStringList relationsRead(const QString& statement, const RelationOf& relation);
} // namespace SqlText
