/*
 * Answers questions about a SQL statement from its text alone, without a full parser. One scanner
 * cuts the text into tokens that carry their bracket depth and offset; the functions for
 * placeholders, ORDER BY, aliases and null extension walk that list and look for keywords by
 * position. Where the shape of a statement is not recognised, the ORDER BY and null-extension
 * functions fall back to the cautious answer (false, the unchanged text, or true). The relation
 * search at the end works on bare words instead and leaves it to a callback to say which of them
 * name something. Nothing is kept between calls except constant patterns and word lists.
 */
#include "db/SqlText.h"

#include "db/DbError.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

namespace SqlText {

namespace {

// Splits statement text into tokens at depth 0 and above: words, quoted names, punctuation.
// Quoted text and comments are dropped (they cannot hold a clause of the statement itself).
struct Token {
    QString text; // identifiers unquoted
    // Also true for numbers, placeholders and quoted names, so a caller that needs a name checks
    // further with plainName().
    bool word = false;
    // Both brackets of a pair carry the depth outside them: in "a (b) c" only b has depth 1.
    int depth = 0;
    int at = 0;          // where it starts in the statement
    bool quoted = false; // a quoted name: never a keyword or a placeholder
};

// Never fails on malformed text: an unclosed literal, quoted name or block comment simply runs to
// the end of the statement.
QList<Token> tokens(const QString& sql) {
    QList<Token> out;
    const int n = sql.size();
    int depth = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c.isSpace())
            continue;
        const int start0 = i;
        const qsizetype before = out.size();
        // Runs at every exit from the iteration, the continues included, and stamps the offset on
        // a token just added. An iteration that adds none (a comment) must leave the previous
        // token's offset alone, hence the size check.
        auto place = qScopeGuard([&out, before, start0] {
            if (out.size() > before)
                out.last().at = start0;
        });
        // A doubled quote inside a literal ends one literal and opens the next at once, so 'it''s'
        // gives two '' tokens and its text still stays out of the list.
        if (c == QLatin1Char('\'')) {
            ++i;
            while (i < n && sql.at(i) != QLatin1Char('\''))
                ++i;
            out << Token{QStringLiteral("''"), false, depth};
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const int start = i + 1;
            ++i;
            while (i < n && sql.at(i) != close)
                ++i;
            out << Token{sql.mid(start, i - start), true, depth, 0, true};
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            // Stops on the closing slash; the loop's own increment then steps past it.
            i = end < 0 ? n : end + 1;
            continue;
        }
        // Must come before the word branch, which would otherwise take the second colon of x::text
        // as the start of a placeholder named text.
        if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            out << Token{QStringLiteral("::"), false, depth}; // a cast, not a placeholder
            ++i;
            continue;
        }
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(':') ||
            c == QLatin1Char('$') || c == QLatin1Char('@')) {
            int j = i + 1;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_') ||
                             sql.at(j) == QLatin1Char('$')))
                ++j;
            out << Token{sql.mid(i, j - i), true, depth};
            i = j - 1;
            continue;
        }
        if (c == QLatin1Char('('))
            out << Token{QStringLiteral("("), false, depth++};
        else if (c == QLatin1Char(')'))
            out << Token{QStringLiteral(")"), false, --depth};
        else
            out << Token{QString(c), false, depth};
    }
    return out;
}

bool is(const Token& t, const char* keyword) {
    return t.word && t.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// Turns away what else counts as a word: numbers, placeholders (their leading colon) and quoted
// names holding spaces or other characters.
bool plainName(const Token& t) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return t.word && re.match(t.text).hasMatch();
}

} // namespace

// Names are compared without case and the first spelling is kept: ":Id" followed by ":id" gives
// just "Id".
QStringList placeholders(const QString& sql) {
    QStringList out;
    QSet<QString> seen;
    for (const Token& t : tokens(sql)) {
        if (!t.word || t.quoted || !t.text.startsWith(QLatin1Char(':')))
            continue;
        // A word token may contain '$', a placeholder name may not, so the name is cut there:
        // ":a$b" gives "a".
        int j = 1;
        while (j < t.text.size() &&
               (t.text.at(j).isLetterOrNumber() || t.text.at(j) == QLatin1Char('_')))
            ++j;
        if (j == 1)
            continue;
        const QString name = t.text.mid(1, j - 1);
        if (!seen.contains(name.toLower())) {
            seen.insert(name.toLower());
            out << name;
        }
    }
    return out;
}

void checkIdentifier(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!re.match(name).hasMatch())
        throw DbError(QStringLiteral("Недопустимое имя в запросе: \"") + name + QLatin1Char('"'));
}

// An inner quote is doubled so that it cannot end the identifier early: a"b becomes "a""b".
QString quoted(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

bool finalOrderBy(const QString& sql, QList<OrderTerm>* terms) {
    const QList<Token> t = tokens(sql);
    int at = -1;
    // The last match at depth 0 wins; an ORDER BY inside a subquery or an OVER (...) lies deeper
    // and is passed over.
    for (int i = 0; i + 1 < t.size(); ++i)
        if (t[i].depth == 0 && is(t[i], "order") && is(t[i + 1], "by"))
            at = i + 2;
    if (at < 0)
        return false;
    QList<OrderTerm> out;
    int i = at;
    // One term per round: "m._ART DESC, _ID" gives {m, _ART, descending} and then {_ID,
    // ascending}. The caller's list is assigned only after the whole clause has been accepted, so
    // a false result leaves it untouched.
    for (;;) {
        OrderTerm term;
        if (i >= t.size() || !plainName(t[i]))
            return false;
        term.column = t[i].text;
        ++i;
        if (i + 1 < t.size() && t[i].text == QLatin1String(".") && plainName(t[i + 1])) {
            term.qualifier = term.column;
            term.column = t[i + 1].text;
            i += 2;
        }
        if (i < t.size() && (is(t[i], "asc") || is(t[i], "desc"))) {
            term.descending = is(t[i], "desc");
            ++i;
        }
        out << term;
        if (i >= t.size() || is(t[i], "limit"))
            break;
        if (t[i].text == QLatin1String(",")) {
            ++i;
            continue;
        }
        if (t[i].text == QLatin1String(";") && i + 1 == t.size())
            break;
        return false; // COLLATE, NULLS FIRST, an operator: not a plain column
    }
    *terms = out;
    return true;
}

QString withoutFinalOrderBy(const QString& sql) {
    const QList<Token> t = tokens(sql);
    int at = -1;
    for (int i = 0; i + 1 < t.size(); ++i)
        if (t[i].depth == 0 && is(t[i], "order") && is(t[i + 1], "by"))
            at = i;
    if (at < 0)
        return sql;
    // With a row limit the order decides which rows are returned, so the statement stays whole. A
    // limit in a nested subquery does not count.
    for (int i = at + 2; i < t.size(); ++i)
        if (t[i].depth == 0 && (is(t[i], "limit") || is(t[i], "offset") || is(t[i], "fetch")))
            return sql;
    return sql.left(t[at].at);
}

QHash<QString, QString> tableAliases(const QString& sql) {
    static const QSet<QString> notAlias = {
        QStringLiteral("where"),   QStringLiteral("left"),  QStringLiteral("right"),
        QStringLiteral("inner"),   QStringLiteral("outer"), QStringLiteral("cross"),
        QStringLiteral("join"),    QStringLiteral("on"),    QStringLiteral("using"),
        QStringLiteral("group"),   QStringLiteral("order"), QStringLiteral("limit"),
        QStringLiteral("natural"), QStringLiteral("full"),  QStringLiteral("union"),
        QStringLiteral("having"),  QStringLiteral("window")};
    QHash<QString, QString> out;
    QSet<QString> ambiguous; // one alias for two tables (in subqueries): not used
    // Aliases are gathered at every depth. A clash is only noted here and removed after the scan,
    // because a later use of the same alias would otherwise put it back.
    auto add = [&out, &ambiguous](const QString& alias, const QString& table) {
        const QString k = alias.toLower();
        if (out.contains(k) && out.value(k).compare(table, Qt::CaseInsensitive) != 0)
            ambiguous.insert(k);
        out.insert(k, table);
    };
    const QList<Token> t = tokens(sql);
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (!(is(t[i], "from") || is(t[i], "join")) || !plainName(t[i + 1]))
            continue;
        const QString table = t[i + 1].text;
        add(table, table);
        int j = i + 2;
        if (j < t.size() && is(t[j], "as"))
            ++j;
        // Without the word list, "FROM a WHERE" would record "where" as an alias of a.
        if (j < t.size() && plainName(t[j]) && !notAlias.contains(t[j].text.toLower()))
            add(t[j].text, table);
    }
    for (const QString& k : std::as_const(ambiguous))
        out.remove(k);
    return out;
}

// True is the answer in doubt. For "FROM a LEFT JOIN b" it is true for b and false for a.
bool mayBeNullExtended(const QString& sql, const QString& table) {
    const QList<Token> t = tokens(sql);
    for (int i = 0; i < t.size(); ++i) {
        if (is(t[i], "union") || is(t[i], "intersect") || is(t[i], "except") || is(t[i], "right") ||
            is(t[i], "full") || (i == 0 && is(t[i], "with")))
            return true;
        if (!is(t[i], "left"))
            continue;
        int j = i + 1;
        if (j < t.size() && is(t[j], "outer"))
            ++j;
        // LEFT not followed by JOIN is something else, such as a function call, and is skipped.
        if (j >= t.size() || !is(t[j], "join"))
            continue;
        ++j;
        // A token that is not a word here is the bracket of a subquery, which may contain the
        // table.
        if (j >= t.size() || !t[j].word || t[j].text.compare(table, Qt::CaseInsensitive) == 0)
            return true;
        // "main._x": the schema's name, then the table's
        if (j + 2 < t.size() && t[j + 1].text == QLatin1String(".") &&
            t[j + 2].text.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace SqlText

QSet<QString> SqlText::wordsOf(const QString& text) {
    QSet<QString> out;
    const int n = int(text.size());
    int start = -1;
    // Goes one step past the end, where a made-up space closes a word that reaches the end of the
    // text.
    for (int i = 0; i <= n; ++i) {
        const QChar c = i < n ? text.at(i) : QChar(u' ');
        const bool inWord = c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
        if (inWord && start < 0)
            start = i;
        else if (!inWord && start >= 0) {
            out.insert(text.mid(start, i - start).toLower());
            start = -1;
        }
    }
    return out;
}

// The order of the result is unspecified, since the words come from a hash set.
QStringList SqlText::relationsRead(const QString& statement, const RelationOf& relation) {
    QStringList out;
    QSet<QString> seen;
    QList<QString> texts{statement};
    while (!texts.isEmpty()) {
        const QString text = texts.takeLast();
        for (const QString& w : wordsOf(text)) {
            if (seen.contains(w))
                continue;
            QString follows;
            if (!relation(w, &out, &follows))
                continue;
            // Marked before its text is read, so a definition that contains its own name, or views
            // that name each other, cannot loop forever.
            seen.insert(w);
            if (!follows.isEmpty())
                texts << follows;
        }
    }
    return out;
}
