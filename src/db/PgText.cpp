#include "db/PgSession.h"

#include "db/SqlDialect.h"

#include <QDateTime>
#include <QRegularExpression>
#include <libpq-fe.h>

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNamePart(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The dollar-quote tag starting at `i` ("$$" or "$tag$"), empty when there is none.
QString dollarTag(const QString& s, qsizetype i) {
    if (s.at(i) != QLatin1Char('$'))
        return {};
    qsizetype j = i + 1;
    while (j < s.size() && isNamePart(s.at(j)) && !s.at(j).isDigit())
        ++j;
    if (j < s.size() && s.at(j) == QLatin1Char('$'))
        return s.mid(i, j - i + 1);
    return {};
}

QString quotedText(const QString& s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// SQLite's column types as the server's: integers are 64-bit as in SQLite, truth values and
// timestamps keep SQLite's stored forms (0/1, the text form) under domains named after them, so
// a column still reads as what it was declared.
QString serverTypes(QString s) {
    static const QRegularExpression identity(
        QStringLiteral(R"(\bINTEGER\s+PRIMARY\s+KEY\s+AUTOINCREMENT\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression integer(QStringLiteral(R"(\bINTEGER\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression boolean(QStringLiteral(R"(\bBOOLEAN\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression datetime(QStringLiteral(R"(\bDATETIME\b)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blob(QStringLiteral(R"(\bBLOB\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression real(QStringLiteral(R"(\bREAL\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression isVirtual(QStringLiteral(R"(\)\s*VIRTUAL\b)"),
                                              QRegularExpression::CaseInsensitiveOption);
    s.replace(identity, SqlDialect::identityKey(DbEngine::Postgres));
    s.replace(integer, QStringLiteral("BIGINT"));
    s.replace(boolean, QStringLiteral("qv_boolean"));
    s.replace(datetime, QStringLiteral("qv_datetime"));
    s.replace(blob, SqlDialect::blobType(DbEngine::Postgres));
    s.replace(real, QStringLiteral("DOUBLE PRECISION"));
    s.replace(isVirtual, QStringLiteral(") STORED"));
    return s;
}

// Made with the first table of a database: the domains, and the text functions the shop's
// statements call where SQLite has them built in or the program registers them on its file
// connection (folded containment: both sides folded to lower case, ё kept apart from е, the
// needle literal, an empty needle matching everything).
const char* const kDomains =
    "DO $qv$ BEGIN"
    " IF to_regtype('qv_boolean') IS NULL THEN CREATE DOMAIN qv_boolean AS SMALLINT; END IF;"
    " IF to_regtype('qv_datetime') IS NULL THEN CREATE DOMAIN qv_datetime AS TEXT; END IF;"
    " IF to_regprocedure('qv_fold(text)') IS NULL THEN CREATE FUNCTION qv_fold(t text) RETURNS"
    " text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT lower(t) $f$; END IF;"
    " IF to_regprocedure('qv_contains(text,text)') IS NULL THEN CREATE FUNCTION"
    " qv_contains(h text, n text) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$"
    " SELECT CASE WHEN COALESCE(n, '') = '' THEN 1 WHEN h IS NULL THEN 0"
    " WHEN strpos(lower(h), lower(n)) > 0 THEN 1 ELSE 0 END $f$; END IF;"
    " IF to_regprocedure('instr(text,text)') IS NULL THEN CREATE FUNCTION instr(h text, n text)"
    " RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT strpos(h, n) $f$;"
    " END IF;"
    " EXCEPTION WHEN duplicate_object OR unique_violation OR duplicate_function THEN NULL;"
    " END $qv$";

// SQLite's "IS NOT" (null-safe inequality) as the server writes it; "IS NOT NULL" stays.
QString nullSafe(QString s) {
    static const QRegularExpression isNot(QStringLiteral(R"(\bIS\s+NOT\b(?!\s+(NULL|DISTINCT)\b))"),
                                          QRegularExpression::CaseInsensitiveOption);
    s.replace(isNot, QStringLiteral("IS DISTINCT FROM"));
    return s;
}

// The statement with quoted text, quoted names, comments and dollar-quoted bodies blanked out
// (same length, same positions), so that a rewrite of its words never reaches inside them.
QString outsideQuotes(const QString& s) {
    QString m = s;
    const qsizetype size = s.size();
    auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < size; ++k)
            m[k] = QLatin1Char(' ');
    };
    qsizetype i = 0;
    while (i < size) {
        const QChar c = s.at(i);
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < size && !(s.at(j) == c && (j + 1 >= size || s.at(j + 1) != c)))
                j += s.at(j) == c ? 2 : 1;
            end = qMin(size, j + 1);
            blank(i, end);
        } else if (c == QLatin1Char('-') && i + 1 < size && s.at(i + 1) == QLatin1Char('-')) {
            const qsizetype e = s.indexOf(QLatin1Char('\n'), i);
            end = e < 0 ? size : e;
            blank(i, end);
        } else if (c == QLatin1Char('/') && i + 1 < size && s.at(i + 1) == QLatin1Char('*')) {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            end = e < 0 ? size : e + 2;
            blank(i, end);
        } else if (c == QLatin1Char('$') && !dollarTag(s, i).isEmpty()) {
            const QString tag = dollarTag(s, i);
            const qsizetype e = s.indexOf(tag, i + tag.size());
            end = e < 0 ? size : e + tag.size();
            blank(i, end);
        }
        i = end;
    }
    return m;
}

// The SQLite-only words the shop's statements may still carry, in the server's form: the
// null-safe "IS NOT" (the server's "IS DISTINCT FROM"; "IS NOT NULL" and the like stay) and the
// planner's index hints, "INDEXED BY" and "NOT INDEXED" (the server plans by itself, so they are
// dropped).
QString serverWords(const QString& s) {
    static const QRegularExpression words(
        QStringLiteral(R"(\bIS\s+NOT\b(?!\s+(NULL|DISTINCT|TRUE|FALSE|UNKNOWN)\b)|)"
                       R"(\s+INDEXED\s+BY\s+\w+|\s+NOT\s+INDEXED\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString masked = outsideQuotes(s);
    QString out;
    qsizetype from = 0;
    for (auto it = words.globalMatch(masked); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(from, m.capturedStart() - from);
        if (m.captured().trimmed().startsWith(QLatin1String("IS"), Qt::CaseInsensitive))
            out += QStringLiteral("IS DISTINCT FROM");
        from = m.capturedEnd();
    }
    if (from == 0)
        return s;
    out += QStringView(s).mid(from);
    return out;
}

// The columns named in a definition list with upper-case letters keep their spelling in a
// comment: the server folds the names, and the program shows a column by the name it gave it.
QStringList spellings(const QString& table, const QString& definitions) {
    QStringList out;
    int depth = 0;
    QString part;
    QStringList parts;
    for (const QChar c : definitions) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    parts << part;
    static const QRegularExpression name(QStringLiteral(R"(^\s*(?:ADD\s+(?:COLUMN\s+)?)?(\w+)\s)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QStringList constraints{QStringLiteral("primary"), QStringLiteral("unique"),
                                         QStringLiteral("check"), QStringLiteral("foreign"),
                                         QStringLiteral("constraint")};
    for (const QString& p : std::as_const(parts)) {
        const QRegularExpressionMatch m = name.match(p);
        if (!m.hasMatch())
            continue;
        const QString n = m.captured(1);
        if (n == n.toLower() || constraints.contains(n.toLower()))
            continue;
        out << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                   .arg(table.toLower(), n.toLower(), quotedText(n));
    }
    return out;
}

QStringList createTable(const QString& statement) {
    static const QRegularExpression head(
        QStringLiteral(R"(^\s*CREATE\s+TABLE\s+(IF\s+NOT\s+EXISTS\s+)?("?\w+"?)\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression identity(
        QStringLiteral(R"(("?\w+"?)\s+INTEGER\s+PRIMARY\s+KEY\s+AUTOINCREMENT\b)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList out{QLatin1String(kDomains), serverTypes(statement)};
    const QRegularExpressionMatch h = head.match(statement);
    if (h.hasMatch()) {
        const qsizetype open = h.capturedEnd(0);
        const qsizetype close = statement.lastIndexOf(QLatin1Char(')'));
        QString t = h.captured(2);
        t.remove(QLatin1Char('"'));
        if (close > open)
            out << spellings(t, statement.mid(open, close - open));
    }
    const QRegularExpressionMatch id = identity.match(statement);
    if (!h.hasMatch() || !id.hasMatch())
        return out;
    // An id given explicitly (reference rows, a copied catalog) moves the identity past it, as
    // SQLite's AUTOINCREMENT does: the next id given out never collides with one in the table.
    QString table = h.captured(2);
    QString column = id.captured(1);
    table.remove(QLatin1Char('"'));
    column.remove(QLatin1Char('"'));
    const QString t = table.toLower();
    const QString c = column.toLower();
    const QString fn = QStringLiteral("qv_identity_") + t;
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                          "$qv$ DECLARE s regclass := pg_get_serial_sequence('%2', '%3'); BEGIN "
                          "IF NEW.%3 > COALESCE(pg_sequence_last_value(s), 0) THEN "
                          "PERFORM setval(s, NEW.%3); END IF; RETURN NULL; END $qv$")
               .arg(fn, t, c);
    out << QStringLiteral("CREATE OR REPLACE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW EXECUTE "
                          "FUNCTION %1()")
               .arg(fn, t);
    return out;
}

QStringList createTrigger(const QString& statement) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*CREATE\s+TRIGGER\s+(IF\s+NOT\s+EXISTS\s+)?(\w+)\s+(BEFORE|AFTER)\s+)"
                       R"((INSERT|DELETE|UPDATE(\s+OF\s+[\w\s,]+?)?)\s+ON\s+(\w+)\s+)"
                       R"((FOR\s+EACH\s+ROW\s+)?(WHEN\s+(.*?)\s+)?BEGIN\s+(.*)\bEND\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(statement);
    if (!m.hasMatch())
        return {statement};
    const QString name = m.captured(2).toLower();
    const QString when = m.captured(3).toUpper();
    const QString event = m.captured(4);
    const QString table = m.captured(6).toLower();
    const QString condition = m.captured(9);
    // SQLite's refusal from a trigger ("SELECT RAISE(ABORT, 'why')") as the server's.
    static const QRegularExpression refusal(
        QStringLiteral(
            R"(\bSELECT\s+RAISE\s*\(\s*(ABORT|FAIL|ROLLBACK)\s*,\s*('(?:[^']|'')*')\s*\))"),
        QRegularExpression::CaseInsensitiveOption);
    QString body = nullSafe(m.captured(10).trimmed());
    body.replace(refusal, QStringLiteral("RAISE EXCEPTION USING MESSAGE = \\2"));
    if (!body.endsWith(QLatin1Char(';')))
        body += QLatin1Char(';');
    // The server allows no subquery in a trigger's WHEN: the condition is tested in the body.
    if (!condition.isEmpty())
        body = QStringLiteral("IF ") + nullSafe(condition) + QStringLiteral(" THEN ") + body +
               QStringLiteral(" END IF;");
    const QString back = when == QLatin1String("AFTER") ? QStringLiteral("NULL")
                         : event.startsWith(QLatin1String("DELETE"), Qt::CaseInsensitive)
                             ? QStringLiteral("OLD")
                             : QStringLiteral("NEW");
    const QString fn = name + QStringLiteral("_fn");
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                       "$qv$ BEGIN %2 RETURN %3; END $qv$")
            .arg(fn, body, back),
        QStringLiteral("CREATE OR REPLACE TRIGGER %1 %2 %3 ON %4 FOR EACH ROW EXECUTE FUNCTION "
                       "%5()")
            .arg(name, when, event, table, fn),
        // The definition as written is kept with the trigger, so that the program can compare
        // it with the one it would write, as it does with the file's own copy on SQLite.
        QStringLiteral("COMMENT ON TRIGGER %1 ON %2 IS %3").arg(name, table, quotedText(statement)),
    };
}

QStringList dropTrigger(const QString& name) {
    return {QStringLiteral(
                "DO $qv$ DECLARE t regclass; BEGIN SELECT tgrelid::regclass INTO t FROM pg_trigger"
                " WHERE tgname = %1 AND NOT tgisinternal LIMIT 1; IF t IS NOT NULL THEN EXECUTE "
                "format('DROP TRIGGER %I ON %s', %1, t); END IF; END $qv$")
                .arg(quotedText(name.toLower()))};
}

} // namespace

namespace PgText {

QString numbered(const QString& s, QStringList* names, const QStringList& questionNames,
                 QList<int>* sources, const std::function<bool(int, const QString&)>& isNull) {
    QString out;
    out.reserve(s.size() + 8);
    int n = 0;
    int ordinal = 0;           // placeholders met so far
    int questions = 0;         // of them written "?"
    QHash<QString, int> given; // a name seen before: its number, so that the server reads
                               // one parameter with one type wherever it stands
    auto place = [&](const QString& name) {
        const int at = ordinal++;
        // A NULL goes as the literal: a parameter the server must give a type to would fail
        // where nothing says the type (":p IS NULL"), and a NULL needs none.
        if (isNull && isNull(at, name)) {
            out += QStringLiteral("NULL");
            return;
        }
        if (!name.isEmpty()) {
            const auto it = given.constFind(name);
            if (it != given.constEnd()) {
                out += QLatin1Char('$') + QString::number(*it);
                return;
            }
            given.insert(name, n + 1);
        }
        if (names)
            *names << name;
        if (sources)
            *sources << at;
        out += QLatin1Char('$') + QString::number(++n);
    };
    const qsizetype size = s.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out += QStringView(s).mid(i, end - i);
        i = end;
    };
    while (i < size) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < size) {
                if (s.at(j) == c) {
                    if (j + 1 < size && s.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype end = qMin(size, j + 1);
            // A quoted plain name is the same name to SQLite whatever its case; the server
            // folds unquoted names to lower case, so a quoted one must be written folded too.
            static const QRegularExpression plain(QStringLiteral("^\"[A-Za-z_][A-Za-z0-9_]*\"$"));
            const QString quoted = s.mid(i, end - i);
            if (c == QLatin1Char('"') && plain.match(quoted).hasMatch()) {
                out += quoted.toLower();
                i = end;
            } else {
                copyUntil(end);
            }
        } else if (c == QLatin1Char('-') && i + 1 < size && s.at(i + 1) == QLatin1Char('-')) {
            const qsizetype e = s.indexOf(QLatin1Char('\n'), i);
            copyUntil(e < 0 ? size : e);
        } else if (c == QLatin1Char('/') && i + 1 < size && s.at(i + 1) == QLatin1Char('*')) {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            copyUntil(e < 0 ? size : e + 2);
        } else if (c == QLatin1Char('$') && !dollarTag(s, i).isEmpty()) {
            const QString tag = dollarTag(s, i);
            const qsizetype e = s.indexOf(tag, i + tag.size());
            copyUntil(e < 0 ? size : e + tag.size());
        } else if (c == QLatin1Char(':') && i + 1 < size && s.at(i + 1) == QLatin1Char(':')) {
            copyUntil(i + 2);
        } else if (c == QLatin1Char(':') && i + 1 < size && isNameStart(s.at(i + 1)) &&
                   (i == 0 || !isNamePart(s.at(i - 1)))) {
            qsizetype j = i + 1;
            while (j < size && isNamePart(s.at(j)))
                ++j;
            place(s.mid(i + 1, j - i - 1).toLower());
            i = j;
        } else if (c == QLatin1Char('?')) {
            const int q = questions++;
            place(q < questionNames.size() ? questionNames[q].toLower() : QString());
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QStringList translated(const QString& statement) {
    static const QRegularExpression table(QStringLiteral(R"(^\s*CREATE\s+TABLE\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trigger(QStringLiteral(R"(^\s*CREATE\s+TRIGGER\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression drop(
        QStringLiteral(R"(^\s*DROP\s+TRIGGER\s+(IF\s+EXISTS\s+)?(\w+)\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression addColumn(
        QStringLiteral(R"(^\s*ALTER\s+TABLE\s+(\w+)\s+(ADD\b.*)$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (table.match(statement).hasMatch())
        return createTable(statement);
    if (trigger.match(statement).hasMatch())
        return createTrigger(statement);
    const QRegularExpressionMatch d = drop.match(statement);
    if (d.hasMatch())
        return dropTrigger(d.captured(2));
    const QRegularExpressionMatch a = addColumn.match(statement);
    if (a.hasMatch())
        return QStringList{QLatin1String(kDomains), serverTypes(statement)} +
               spellings(a.captured(1), a.captured(2));
    return {serverWords(statement)};
}

QByteArray parameter(const QVariant& given, bool* binary, unsigned* type) {
    *binary = false;
    *type = 0; // text: the server reads it as the type the statement wants there
    const QVariant v = SqlDialect::forBinding(given);
    if (!v.isValid() || v.isNull())
        return QByteArray();
    switch (v.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        if (b.isNull())
            return QByteArray();
        *binary = true;
        *type = 17;
        return b.isEmpty() ? QByteArray("", 0) : b;
    }
    case QMetaType::Bool:
        *type = 23;
        return v.toBool() ? QByteArray("1") : QByteArray("0");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar: {
        // Numbers go typed, so that an expression of parameters alone has a type; a 32-bit one
        // where it fits, as the functions taking a count want it.
        const qint64 n = v.toLongLong();
        *type = n >= INT32_MIN && n <= INT32_MAX ? 23 : 20;
        return QByteArray::number(n);
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const quint64 n = v.toULongLong();
        *type = n <= quint64(INT32_MAX) ? 23 : 20;
        return QByteArray::number(n);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        *type = 701;
        return QByteArray::number(d, 'g', 17);
    }
    default: {
        const QString s = v.toString();
        if (s.isNull())
            return QByteArray("", 0);
        return s.toUtf8();
    }
    }
}

QVariant value(const char* text, int length, unsigned oid) {
    switch (oid) {
    case 16: // bool: as SQLite stores it
        return QVariant(qlonglong(text[0] == 't' ? 1 : 0));
    case 20:
    case 21:
    case 23:
    case 26:
        return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case 700:
    case 701:
        return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case 1700: {
        const QByteArray t = QByteArray::fromRawData(text, length);
        bool whole = false;
        const qlonglong n = t.toLongLong(&whole);
        if (whole)
            return QVariant(n);
        return QVariant(t.toDouble());
    }
    case 17: {
        size_t size = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        if (!raw)
            return QVariant(QByteArray());
        QByteArray b(reinterpret_cast<const char*>(raw), qsizetype(size));
        PQfreemem(raw);
        return QVariant(b);
    }
    default:
        return QVariant(QString::fromUtf8(text, length));
    }
}

} // namespace PgText
