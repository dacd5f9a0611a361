/*
 * Runs a SQL statement and keeps its rows in typed columns, with a current record, buffered edits
 * and a filter. execute() prepares the statement, lays out the fields and pulls the first chunk;
 * further chunks follow when a row, a key or the end is asked for. Edits collect in a buffer until
 * post() writes them and reads the row again. Rows have two numbers, the source row as fetched and
 * the visible row after filtering, and the stores are addressed by source row. Signals tell
 * lookups and detail datasets when to follow.
 */
#include "data/Dataset.h"

#include "data/DbConnection.h"
#include "data/DbError.h"
#include "data/SqlDialect.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

// Place in a statement where the master condition goes. It is replaced with " AND detailExpr =
// :__master" or with nothing, so it has to stand behind a condition that is already there.
const QString kMasterMarker = QStringLiteral("/*MASTER*/");

// How a column keeps its values. A column whose declared type says nothing (an expression)
// takes the kind of its first non-NULL value and widens when a later value does not fit.
enum class Kind : quint8 { Unknown, Int, Double, String, Bool, DateTime, Variant };

// The first test that matches decides, so the order is part of the rule. BIGINT contains INT and
// is not equal to BIT, so it is an integer; DATETIME passes the text and number tests and ends as
// a date. A type no test knows gives Unknown, which leaves the kind to the first value.
Kind kindOfDeclared(const QString& declared) {
    const QString t = declared.toUpper();
    if (t.isEmpty())
        return Kind::Unknown;
    if (t.contains(QLatin1String("BOOL")) || t == QLatin1String("BIT"))
        return Kind::Bool;
    if (t.contains(QLatin1String("INT")))
        return Kind::Int;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) ||
        t.contains(QLatin1String("CLOB")))
        return Kind::String;
    if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BYTEA")) ||
        t.contains(QLatin1String("BINARY")))
        return Kind::Variant;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUMERIC")) ||
        t.contains(QLatin1String("DECIMAL")) || t.contains(QLatin1String("MONEY")))
        return Kind::Double;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return Kind::DateTime;
    return Kind::Unknown;
}

// Kind for a value that arrives in a column of unknown kind. What has no typed vector, a byte
// array for one, is kept as a QVariant.
Kind kindOfMetaType(int id) {
    switch (id) {
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Kind::Int;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Double;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return Kind::DateTime;
    default:
        return Kind::Variant;
    }
}

// Bool counts as integral, so that true and 1 can meet in an Int or a Bool column.
bool isIntegral(int id) {
    return id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong ||
           id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort ||
           id == QMetaType::Bool;
}

QMetaType metaOf(Kind k) {
    switch (k) {
    case Kind::Int:
        return QMetaType::fromType<qlonglong>();
    case Kind::Double:
        return QMetaType::fromType<double>();
    case Kind::String:
        return QMetaType::fromType<QString>();
    case Kind::Bool:
        return QMetaType::fromType<bool>();
    case Kind::DateTime:
        return QMetaType::fromType<QDateTime>();
    default:
        return QMetaType();
    }
}

// A NULL carries the type of its column where there is one; Unknown and Variant give an invalid
// QVariant.
QVariant nullOf(Kind k) {
    const QMetaType m = metaOf(k);
    return m.isValid() ? QVariant(m) : QVariant();
}

// Names that reach SQL text as identifiers come from the program, never from input; anything
// else is refused rather than pasted.
void checkIdentifier(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!re.match(name).hasMatch())
        throw DbError(QStringLiteral("Недопустимое имя в запросе: \"") + name + QLatin1Char('"'));
}

// Column names of a result may hold characters that checkIdentifier() refuses, so they are quoted
// instead, with a quote inside doubled.
QString quoted(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Values the driver would store in a form other than the one the database compares with.
QVariant forBinding(const QVariant& v) {
    if (v.isNull())
        return v;
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return SqlDialect::timestampText(v.toDateTime());
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return v;
    }
}

// Named parameters of a statement, in order of first appearance; quoted text, quoted
// identifiers, comments and "::" casts are skipped.
QStringList placeholders(const QString& sql) {
    QStringList out;
    QSet<QString> seen;
    const int n = sql.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        // A doubled quote inside a literal needs no case of its own: in 'it''s' the scan stops at
        // the second quote and begins another literal at the third, so the whole text is still
        // skipped.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n && sql.at(i) != close)
                ++i;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c == QLatin1Char(':')) {
            // The second colon of a cast is stepped over too, so a::text yields no parameter
            // called text.
            if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            if (j > i + 1) {
                const QString name = sql.mid(i + 1, j - i - 1);
                if (!seen.contains(name.toLower())) {
                    seen.insert(name.toLower());
                    out << name;
                }
            }
            // The loop adds one, so the scan goes on at the first character behind the name.
            i = j - 1;
        }
    }
    return out;
}

// Timestamps are kept as wall-clock milliseconds (the date and time as written, counted from
// 1970-01-01 as if there were no time zone): reading a long journal then costs no local-time
// conversion per row, and a time in a daylight-saving gap comes back as it was stored.
constexpr qint64 kMSecsPerDay = 86400000;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

// Example: 1970-01-02 00:00:01 is one day and 1000 ms, which gives 86401000.
qint64 wallClockMSecs(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - kEpochJulianDay) * kMSecsPerDay + time.msecsSinceStartOfDay();
}

QDateTime wallClockDateTime(qint64 ms) {
    // Division truncates towards zero, so a time before 1970 leaves a negative rest and is moved
    // to the day before: -1000 gives day 0 and rest -1000, then day -1 and rest 86399000, which is
    // 1969-12-31 23:59:59.
    qint64 days = ms / kMSecsPerDay;
    qint64 rest = ms % kMSecsPerDay;
    if (rest < 0) {
        rest += kMSecsPerDay;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(days + kEpochJulianDay),
                     QTime::fromMSecsSinceStartOfDay(int(rest)));
}

// The stored forms "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd HH:mm:ss.zzz" (also with
// "T"), read without the general date parser; false for anything else (the caller then takes the
// general way).
bool parseStampFast(const unsigned char* t, int n, qint64* ms) {
    // Reads count digits from position at, without a bounds check; the length test below has to
    // come before the first call.
    auto digits = [t](int at, int count, int* out) {
        int v = 0;
        for (int i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            v = v * 10 + (t[i] - '0');
        }
        *out = v;
        return true;
    };
    // The three lengths are those of a date, of a date with seconds and of one with milliseconds.
    if (!t || (n != 10 && n != 19 && n != 23))
        return false;
    int y, mo, d, h = 0, mi = 0, se = 0, z = 0;
    if (!digits(0, 4, &y) || t[4] != '-' || !digits(5, 2, &mo) || t[7] != '-' || !digits(8, 2, &d))
        return false;
    if (n > 10) {
        if ((t[10] != ' ' && t[10] != 'T') || !digits(11, 2, &h) || t[13] != ':' ||
            !digits(14, 2, &mi) || t[16] != ':' || !digits(17, 2, &se))
            return false;
        if (n == 23 && (t[19] != '.' || !digits(20, 3, &z)))
            return false;
    }
    // Digits in the right places may still name no date, as in 2023-02-30; such text is left to
    // the caller as well.
    const QDate date(y, mo, d);
    if (!date.isValid() || !QTime::isValid(h, mi, se, z))
        return false;
    *ms = wallClockMSecs(date, QTime(h, mi, se, z));
    return true;
}

// A cell as the Qt driver would hand it over.
QVariant cellValue(sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, c)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, c));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                   sqlite3_column_bytes(st, c)));
    // A NULL comes as a typed null string and not as an invalid QVariant; isNull() holds for both.
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QVariant(QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(st, c)),
                                sqlite3_column_bytes16(st, c) / 2));
    }
}

// Binds a value the way the Qt driver does (a null string or byte array is NULL).
int bindCell(sqlite3_stmt* st, int i, const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, i);
    switch (v.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        if (b.isNull())
            return sqlite3_bind_null(st, i);
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. That is needed because b
        // ends with this function, while the statement is stepped later.
        return sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble());
    default: {
        const QString s = v.toString();
        // Asked of the string itself, since a QVariant that holds a null QString need not be null.
        if (s.isNull())
            return sqlite3_bind_null(st, i);
        // The length is given in bytes, two for each UTF-16 unit.
        return sqlite3_bind_text16(st, i, s.utf16(), int(s.size()) * 2, SQLITE_TRANSIENT);
    }
    }
}

// A text is named by its offset and length in Store::chars and not by a pointer, so the reference
// stays good when chars grows and moves.
struct StrRef {
    quint32 start = 0;
    quint32 size = 0;
};

// One stored column: values kept by type, each with a NULL mask, so that a long list costs a
// few bytes per cell instead of a QVariant.
struct Store {
    Kind kind = Kind::Unknown;
    bool fixed = false; // kind from the declared type
    // Its length is the number of rows. Next to it the vector that belongs to kind is in use, with
    // a filler entry for NULL rows, so that one row number serves both; a column of Unknown kind
    // has nulls alone.
    std::vector<bool> nulls;
    std::vector<qint64> ints; // Int, DateTime (msecs since the epoch)
    std::vector<double> reals;
    std::vector<bool> bools;
    std::vector<StrRef> strs;
    std::vector<char16_t> chars;
    std::vector<QVariant> vars;
    // Repeated short texts (units, types) share their chars: an open-addressed table of
    // references into `chars`, looked up without building a QString.
    std::vector<StrRef> shortStrings;
    int shortCount = 0;

    size_t size() const { return nulls.size(); }

    void clear() {
        nulls.clear();
        ints.clear();
        reals.clear();
        bools.clear();
        strs.clear();
        chars.clear();
        vars.clear();
        shortStrings.clear();
        shortCount = 0;
    }

    // Gives spare capacity back once fetching is over. The table of short texts goes too;
    // putString() builds a new one when a later edit needs it, and new texts are then not shared
    // with those stored before.
    void shrink() {
        nulls.shrink_to_fit();
        ints.shrink_to_fit();
        reals.shrink_to_fit();
        bools.shrink_to_fit();
        strs.shrink_to_fit();
        chars.shrink_to_fit();
        vars.shrink_to_fit();
        shortStrings.clear();
        shortStrings.shrink_to_fit();
        shortCount = 0;
    }

    static constexpr size_t kShortSlots = 2048; // power of two, at most half full
    // Longest text, in UTF-16 units, that is looked up among the shared ones.
    static constexpr int kShortMax = 12;

    // Returns the reference of an equal short text, or appends the characters and returns a new
    // one. The hash gives the first slot and a taken slot leads to the next, wrapping at the end;
    // the mask works as a modulo because kShortSlots is a power of two.
    StrRef putString(const char16_t* p, int n) {
        const bool isShort = n <= kShortMax;
        size_t slot = 0;
        if (isShort) {
            // A size of quint32(-1) marks a free slot. Zero could not do so, being the length of
            // an empty text.
            if (shortStrings.empty())
                shortStrings.assign(kShortSlots, StrRef{0, quint32(-1)});
            slot = qHash(QStringView(p, n)) & (kShortSlots - 1);
            for (;;) {
                const StrRef r = shortStrings[slot];
                if (r.size == quint32(-1))
                    break;
                if (int(r.size) == n && std::equal(p, p + n, chars.data() + r.start))
                    return r;
                slot = (slot + 1) & (kShortSlots - 1);
            }
        }
        StrRef r;
        r.start = quint32(chars.size());
        r.size = quint32(n);
        chars.insert(chars.end(), p, p + n);
        // With 1024 entries in the table, further short texts are stored without being entered.
        // Free slots so remain, and the probing loop above needs one in order to end on an unknown
        // text.
        if (isShort && shortCount < int(kShortSlots / 2)) {
            shortStrings[slot] = r;
            ++shortCount;
        }
        return r;
    }

    StrRef putString(const QString& s) {
        return putString(reinterpret_cast<const char16_t*>(s.utf16()), int(s.size()));
    }

    QString string(size_t row) const {
        const StrRef r = strs[row];
        return QString(reinterpret_cast<const QChar*>(chars.data() + r.start), int(r.size));
    }

    QVariant get(size_t row) const {
        // A Variant column keeps its NULLs as values in vars, so they are returned as they came,
        // before nulls is asked.
        if (kind == Kind::Variant)
            return vars[row];
        if (nulls[row])
            return nullOf(kind);
        switch (kind) {
        case Kind::Int:
            return QVariant(qlonglong(ints[row]));
        case Kind::Double:
            return QVariant(reals[row]);
        case Kind::Bool:
            return QVariant(bool(bools[row]));
        case Kind::String:
            return QVariant(string(row));
        case Kind::DateTime:
            return QVariant(wallClockDateTime(ints[row]));
        default:
            return QVariant();
        }
    }

    // Converts a value to this column's kind; false when it does not fit.
    struct Cell {
        qint64 i = 0;
        double f = 0;
        bool b = false;
        QString s;
    };
    // Fills the member of Cell that belongs to the kind and leaves the column alone, so the caller
    // can still widen it for a refused value. An Int column refuses a real even when it is whole:
    // 2.0 does not fit.
    bool encode(const QVariant& v, Cell& c) const {
        const int id = v.metaType().id();
        switch (kind) {
        case Kind::Int:
            if (!isIntegral(id))
                return false;
            c.i = v.toLongLong();
            return true;
        case Kind::Double:
            if (!isIntegral(id) && id != QMetaType::Double && id != QMetaType::Float)
                return false;
            c.f = v.toDouble();
            return true;
        case Kind::Bool:
            if (!isIntegral(id))
                return false;
            c.b = id == QMetaType::Bool ? v.toBool() : v.toLongLong() != 0;
            return true;
        case Kind::String:
            if (id != QMetaType::QString)
                return false;
            c.s = v.toString();
            return true;
        case Kind::DateTime: {
            // Dates and timestamp texts are taken as well. Text that does not parse leaves dt
            // invalid and is refused, which makes set() turn the column into a Variant one.
            QDateTime dt;
            if (id == QMetaType::QDateTime || id == QMetaType::QDate || id == QMetaType::QString)
                dt = SqlDialect::parseTimestamp(
                    id == QMetaType::QDate ? QVariant(v.toDate().startOfDay()) : v);
            if (!dt.isValid())
                return false;
            c.i = wallClockMSecs(dt.date(), dt.time());
            return true;
        }
        default:
            return false;
        }
    }

    // Gives the rows already present a filler, so that the vector of the new kind is as long as
    // nulls. After three NULLs and then a 7, ints starts with three zeros.
    void becomeKind(Kind k) {
        // Only an all-NULL column changes kind without conversion.
        kind = k;
        const size_t n = nulls.size();
        switch (k) {
        case Kind::Int:
        case Kind::DateTime:
            ints.assign(n, 0);
            break;
        case Kind::Double:
            reals.assign(n, 0);
            break;
        case Kind::Bool:
            bools.assign(n, false);
            break;
        case Kind::String:
            strs.assign(n, StrRef());
            break;
        case Kind::Variant:
            vars.assign(n, QVariant());
            break;
        default:
            break;
        }
    }

    // Widens the column so that v fits: integers become reals, anything else keeps the values
    // as they come.
    void widenFor(const QVariant& v) {
        const int id = v.metaType().id();
        const size_t n = nulls.size();
        // Example: an expression column with 1 and 2 that meets 2.5 becomes 1.0, 2.0 and 2.5. A
        // column declared as integer does not go this way: its values become QVariants, and 1
        // stays an integer beside 2.5.
        if (kind == Kind::Int && !fixed && (id == QMetaType::Double || id == QMetaType::Float)) {
            reals.resize(n);
            for (size_t r = 0; r < n; ++r)
                reals[r] = double(ints[r]);
            ints.clear();
            ints.shrink_to_fit();
            kind = Kind::Double;
            return;
        }
        // get() reads through kind and the old vectors, so the copy has to be complete before they
        // are cleared and kind changes.
        std::vector<QVariant> all(n);
        for (size_t r = 0; r < n; ++r)
            all[r] = get(r);
        ints.clear();
        reals.clear();
        bools.clear();
        strs.clear();
        chars.clear();
        shortStrings.clear();
        shortCount = 0;
        vars = std::move(all);
        kind = Kind::Variant;
    }

    // Adds one entry to nulls and one to the vector in use. Leaving out either would shift the
    // later rows against each other.
    void pushNull() {
        nulls.push_back(true);
        switch (kind) {
        case Kind::Int:
        case Kind::DateTime:
            ints.push_back(0);
            break;
        case Kind::Double:
            reals.push_back(0);
            break;
        case Kind::Bool:
            bools.push_back(false);
            break;
        case Kind::String:
            strs.push_back(StrRef());
            break;
        case Kind::Variant:
            vars.push_back(QVariant());
            break;
        default:
            break;
        }
    }

    // The row is made as a NULL first and set afterwards, so that a widening inside set() finds
    // vectors of equal length.
    void push(const QVariant& v) {
        pushNull();
        set(nulls.size() - 1, v);
    }

    // Appends the cell of a statement positioned on a row; the usual kinds are taken straight
    // from the statement, anything unusual goes through the QVariant path.
    void pushFrom(sqlite3_stmt* st, int c) {
        const int t = sqlite3_column_type(st, c);
        if (t == SQLITE_NULL) {
            pushNull();
            // Keeps to the form cellValue() gives a NULL, a null string, where pushNull() put an
            // invalid value.
            if (kind == Kind::Variant)
                vars.back() = QVariant(QMetaType::fromType<QString>());
            return;
        }
        // becomeKind() fills in the rows before this one; the cell itself is added below.
        if (kind == Kind::Unknown)
            becomeKind(t == SQLITE_INTEGER ? Kind::Int
                       : t == SQLITE_FLOAT ? Kind::Double
                       : t == SQLITE_TEXT  ? Kind::String
                                           : Kind::Variant);
        switch (kind) {
        case Kind::Int:
            if (t == SQLITE_INTEGER) {
                nulls.push_back(false);
                ints.push_back(sqlite3_column_int64(st, c));
                return;
            }
            break;
        case Kind::Double:
            if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
                nulls.push_back(false);
                reals.push_back(sqlite3_column_double(st, c));
                return;
            }
            break;
        case Kind::Bool:
            if (t == SQLITE_INTEGER) {
                nulls.push_back(false);
                bools.push_back(sqlite3_column_int64(st, c) != 0);
                return;
            }
            break;
        case Kind::String:
            if (t == SQLITE_TEXT) {
                const auto* p = static_cast<const char16_t*>(sqlite3_column_text16(st, c));
                const int n = sqlite3_column_bytes16(st, c) / 2;
                nulls.push_back(false);
                strs.push_back(putString(p, n));
                return;
            }
            break;
        case Kind::DateTime:
            if (t == SQLITE_TEXT) {
                qint64 ms = 0;
                if (parseStampFast(sqlite3_column_text(st, c), sqlite3_column_bytes(st, c), &ms)) {
                    nulls.push_back(false);
                    ints.push_back(ms);
                    return;
                }
            }
            break;
        default:
            break;
        }
        // Reached by blobs, by dates in an unusual form and by a cell that does not suit the kind,
        // such as text in an Int column. Nothing has been added for this row yet, so push() adds
        // it exactly once.
        push(cellValue(st, c));
    }

    // Replacing or erasing a text leaves its characters in chars, because other rows may refer to
    // the same ones. They go when the column is cleared or turned into QVariants.
    void set(size_t row, const QVariant& v) {
        if (v.isNull() || !v.isValid()) {
            // From here nulls decides; the former entry in the typed vector stays as a filler.
            nulls[row] = true;
            if (kind == Kind::Variant)
                vars[row] = v.isValid() ? v : QVariant();
            return;
        }
        if (kind == Kind::Unknown)
            becomeKind(kindOfMetaType(v.metaType().id()));
        if (kind != Kind::Variant) {
            Cell c;
            if (!encode(v, c)) {
                // The repeated call comes to an end: after widening, the column is either Double
                // and fits the real that caused it, or Variant, which takes any value.
                widenFor(v);
                set(row, v);
                return;
            }
            nulls[row] = false;
            switch (kind) {
            case Kind::Int:
            case Kind::DateTime:
                ints[row] = c.i;
                break;
            case Kind::Double:
                reals[row] = c.f;
                break;
            case Kind::Bool:
                bools[row] = c.b;
                break;
            case Kind::String:
                strs[row] = putString(c.s);
                break;
            default:
                break;
            }
            return;
        }
        nulls[row] = false;
        vars[row] = v;
    }

    // Later rows move down by one in nulls and in the value vector alike. The same row has to be
    // erased from the other stores too, as removeSource() does, or the columns fall out of step.
    void erase(size_t row) {
        nulls.erase(nulls.begin() + row);
        switch (kind) {
        case Kind::Int:
        case Kind::DateTime:
            ints.erase(ints.begin() + row);
            break;
        case Kind::Double:
            reals.erase(reals.begin() + row);
            break;
        case Kind::Bool:
            bools.erase(bools.begin() + row);
            break;
        case Kind::String:
            strs.erase(strs.begin() + row);
            break;
        case Kind::Variant:
            vars.erase(vars.begin() + row);
            break;
        default:
            break;
        }
    }

    // Exact comparison of a stored cell with a value, without building a QVariant for it.
    bool equals(size_t row, const QVariant& v) const {
        if (v.isNull() || !v.isValid())
            return kind == Kind::Variant ? vars[row].isNull() : bool(nulls[row]);
        if (kind == Kind::Variant) {
            const QVariant& x = vars[row];
            return !x.isNull() && x == v;
        }
        if (nulls[row])
            return false;
        const int id = v.metaType().id();
        switch (kind) {
        case Kind::Int:
            if (isIntegral(id))
                return ints[row] == v.toLongLong();
            if (id == QMetaType::Double || id == QMetaType::Float)
                return double(ints[row]) == v.toDouble();
            // A key given as text finds an integer as well: "15" equals 15, while "15a" fails the
            // conversion and equals nothing.
            if (id == QMetaType::QString) {
                bool ok = false;
                const qint64 x = v.toString().toLongLong(&ok);
                return ok && x == ints[row];
            }
            return false;
        case Kind::Double:
            if (isIntegral(id) || id == QMetaType::Double || id == QMetaType::Float)
                return reals[row] == v.toDouble();
            return false;
        case Kind::Bool:
            return isIntegral(id) && bool(bools[row]) == (v.toLongLong() != 0);
        case Kind::String: {
            // Other types are left to QVariant's own comparison, at the cost of building the
            // stored string.
            if (id != QMetaType::QString)
                return get(row) == v;
            const QString s = v.toString();
            const StrRef r = strs[row];
            return int(r.size) == s.size() &&
                   std::equal(chars.begin() + r.start, chars.begin() + r.start + r.size,
                              reinterpret_cast<const char16_t*>(s.utf16()));
        }
        case Kind::DateTime: {
            // The value takes the same encoding as a stored cell, so a QDateTime and a timestamp
            // text can both match.
            Cell c;
            return encode(v, c) && c.i == ints[row];
        }
        default:
            return false;
        }
    }

    size_t bytes() const {
        return nulls.capacity() / 8 + ints.capacity() * sizeof(qint64) +
               reals.capacity() * sizeof(double) + bools.capacity() / 8 +
               strs.capacity() * sizeof(StrRef) + chars.capacity() * sizeof(char16_t) +
               vars.capacity() * sizeof(QVariant);
    }
};

// Stored values sit in a Store, Lazy ones are queried for the current record on demand, and Lookup
// ones are found by key in another dataset.
enum class Role : quint8 { Stored, Lazy, Lookup };

struct Field {
    QString name;
    Role role = Role::Stored;
    int store = -1;  // index into stores (Stored)
    int source = -1; // column of the running statement (Stored, Lazy when selected)
    int lookup = -1; // index into lookups
};

// An empty table or key column stands for the dataset's own update table or key field.
struct LazySource {
    QString table;
    QString keyColumn;
};

// Takes resultField from the row of source whose sourceKey equals keyField in this dataset's row.
// The index is mutable because it is built during const reads; dirty asks for a new one at the
// next read.
struct Lookup {
    QString name;
    QString keyField;
    QPointer<Dataset> source;
    QString sourceKey;
    QString resultField;
    mutable bool dirty = true;
    mutable QHash<QString, int> index; // key text -> source row
};

// Two datasets may hold one key in different types, so keys are compared as text, whole reals
// without a fraction: 5 and 5.0 both give "5". NULL gives an empty text, which lookupValue() takes
// as no key.
QString keyText(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return QString();
    const int id = v.metaType().id();
    if (id == QMetaType::Double || id == QMetaType::Float) {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

} // namespace

struct Dataset::Private {
    Dataset* q = nullptr;
    QPointer<DbConnection> conn;
    QString name;

    QString sql;
    // When set, it takes the place of sql and is asked again each time the statement text is
    // needed, so the text can depend on the parameters.
    std::function<QString(const Dataset&)> builder;
    QHash<QString, QVariant> declared; // lower-case name -> default
    QHash<QString, QVariant> params;   // lower-case name -> value set

    QString updateTable;
    QString keyField = QStringLiteral("_ID");
    QSet<QString> readOnly;          // lower-case
    QHash<QString, LazySource> lazy; // lower-case field -> where it lives
    QStringList lazyOrder;           // declared spelling, in order
    std::vector<Lookup> lookups;

    // master/detail
    QPointer<Dataset> linkMaster;
    QString masterField;
    QString detailExpr;
    QPointer<Dataset> master;
    QList<QMetaObject::Connection> masterConns;
    // Master key the present rows were fetched for; it counts while masterKeyValid is set.
    QVariant lastMasterKey;
    bool masterKeyValid = false;
    // Set when the master was reset, so that this dataset runs again at the master's next
    // currentChanged even for an equal key.
    bool masterDirty = false;

    // rows
    bool active = false;
    std::vector<Field> fields;
    QHash<QString, int> fieldByName; // lower-case -> field
    std::vector<Store> stores;
    // Rows fetched so far, whether the filter shows them or not.
    size_t sourceRows = 0;
    bool filtered = false;
    std::function<bool(const Dataset&, int)> filter;
    std::vector<int> view; // filtered row -> source row
    // Rows taken from the statement at a time, counted before filtering.
    int chunk = 256;

    // The statement rows come from. It is prepared and bound once per run; settling reads before
    // a write resets it (nothing stays open on the connection) and the next fetch steps it again
    // past the rows already taken.
    sqlite3_stmt* stmt = nullptr;
    bool stream = false;  // rows may remain (statement running or suspended)
    bool running = false; // stepped and not reset since
    size_t stepped = 0;   // rows taken from the statement in this run
    QVariant lastKey;     // key of the last row taken (checks the position on resuming)
    int keyColumn = -1;   // statement column of the key field, -1 when none
    bool registered = false;
    QHash<QString, QStringList> projectionCache; // statement -> its column names

    // current record
    int current = -1;
    bool eofFlag = true;
    bool bofFlag = true;

    // editing
    State state = State::Inactive;
    // Values set since edit() or append(), by field index. The stores stay as they were until
    // post() has written these.
    QHash<int, QVariant> buffer; // field -> value
    QSet<int> changed;
    std::function<void(Dataset&)> afterPost;
    QHash<QString, QSet<QString>> tableColumns; // lower table -> lower columns

    // the lazy values of the current record
    mutable bool lazyValid = false;
    // Key the cached lazy values belong to; a current record with another key empties the cache.
    mutable QVariant lazyKey;
    mutable QHash<int, QVariant> lazyValues;

    // Visible rows. Without a filter they are the source rows themselves, and view is not used.
    int rows() const { return filtered ? int(view.size()) : int(sourceRows); }
    int toSource(int row) const { return filtered ? view[size_t(row)] : row; }

    int field(const QString& n) const { return fieldByName.value(n.toLower(), -1); }

    int requireField(const QString& n) const {
        const int f = field(n);
        if (f < 0)
            throw DbError(QStringLiteral("Поле \"") + n +
                          QStringLiteral("\" не найдено в наборе данных ") + name +
                          QLatin1Char('.'));
        return f;
    }

    // A master without a detail expression leaves the statement unrestricted.
    bool masterInForce() const { return master && !detailExpr.isEmpty(); }

    // NULL while the master is closed, empty or without the field. The condition on :__master then
    // compares with NULL, which SQL does not count as true, so the detail list comes out empty and
    // not complete.
    QVariant masterKey() const {
        if (!master || !master->isActive() || master->isEmpty() || !master->hasField(masterField))
            return QVariant();
        return master->fieldValue(masterField);
    }

    // The name __master is reserved for the master's key. A value given to setParam() wins over
    // the declared default even when it is NULL, and an unknown name gives an invalid value, which
    // is bound as NULL.
    QVariant paramValue(const QString& n) const {
        const QString k = n.toLower();
        if (k == QLatin1String("__master"))
            return masterKey();
        auto it = params.constFind(k);
        if (it != params.constEnd())
            return it.value();
        return declared.value(k);
    }

    // Values in extra win over the dataset's parameters. Their names must be written in lower
    // case, since they are looked up in that form.
    void bindAll(QSqlQuery& query, const QString& text, const QVariantMap& extra = {}) const {
        for (const QString& p : placeholders(text)) {
            QVariant v;
            auto it = extra.constFind(p.toLower());
            v = it != extra.constEnd() ? it.value() : paramValue(p);
            query.bindValue(QLatin1Char(':') + p, forBinding(v));
        }
    }

    DbConnection& connection() const {
        if (!conn || !conn->hasDatabase())
            throw DbError(QStringLiteral("Нет подключения к базе данных."),
                          DbError::CannotOpenDatabase);
        return *conn;
    }

    QSqlQuery run(const QString& text, const QVariantMap& extra = {}) const {
        DbConnection& c = connection();
        QSqlQuery query(c.sql());
        query.setForwardOnly(true);
        // The comma expression binds between prepare and exec; when prepare fails, neither of the
        // two runs and the error is that of prepare.
        if (!query.prepare(text) || (bindAll(query, text, extra), !query.exec())) {
            throw DbError::fromSql(query.lastError());
        }
        return query;
    }

    // Ends the present run. It may be called in any state, also twice, because what is already
    // released is skipped. The registration at the connection goes together with the statement it
    // was made for.
    void dropStream() {
        if (stmt) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        stream = false;
        running = false;
        if (registered) {
            if (conn)
                conn->unregisterStream(q);
            registered = false;
        }
    }

    // The fields and their kinds stay until layout() replaces them for the next statement.
    void clearRows() {
        for (Store& s : stores)
            s.clear();
        sourceRows = 0;
        view.clear();
        current = -1;
        invalidateLazy();
    }

    void invalidateLazy() const {
        lazyValid = false;
        lazyValues.clear();
        lazyKey = QVariant();
    }

    void invalidateLookups() {
        for (Lookup& l : lookups)
            l.dirty = true;
    }

    // Lays out the fields for the columns of a fresh statement. Stored fields reuse their store
    // when the layout did not change.
    void layout(sqlite3_stmt* st) {
        std::vector<Field> nf;
        QHash<QString, int> byName;
        std::vector<Store> ns;
        const int count = sqlite3_column_count(st);
        for (int i = 0; i < count; ++i) {
            // Named as the Qt driver names them (quotes dropped).
            QString n = QString(reinterpret_cast<const QChar*>(sqlite3_column_name16(st, i)));
            n.remove(QLatin1Char('"'));
            if (byName.contains(n.toLower()))
                continue; // a second column of the same name cannot be addressed by name
            Field f;
            f.name = n;
            f.source = i;
            // A lazy column keeps its place among the fields but gets no store, so its cells are
            // not read even when the statement selects it.
            if (lazy.contains(n.toLower())) {
                f.role = Role::Lazy;
            } else {
                f.role = Role::Stored;
                f.store = int(ns.size());
                Store s;
                const char* d = sqlite3_column_decltype(st, i);
                s.kind = kindOfDeclared(d ? QString::fromUtf8(d) : QString());
                // Marks an integer column as declared, which stops widenFor() from turning its
                // values into reals.
                s.fixed = s.kind != Kind::Unknown;
                ns.push_back(std::move(s));
            }
            byName.insert(n.toLower(), int(nf.size()));
            nf.push_back(f);
        }
        // Lazy fields the statement does not select come behind its columns, and the lookups
        // behind those. A name that is already taken by a column is not added again, so the column
        // wins.
        for (const QString& n : lazyOrder) {
            if (byName.contains(n.toLower()))
                continue;
            Field f;
            f.name = n;
            f.role = Role::Lazy;
            byName.insert(n.toLower(), int(nf.size()));
            nf.push_back(f);
        }
        for (size_t i = 0; i < lookups.size(); ++i) {
            if (byName.contains(lookups[i].name.toLower()))
                continue;
            Field f;
            f.name = lookups[i].name;
            f.role = Role::Lookup;
            f.lookup = int(i);
            byName.insert(f.name.toLower(), int(nf.size()));
            nf.push_back(f);
        }
        fields = std::move(nf);
        fieldByName = std::move(byName);
        stores = std::move(ns);
        sourceRows = 0;
    }

    // Takes the same row into each stored column, which keeps the stores as long as sourceRows
    // says.
    void appendFromStatement() {
        for (const Field& f : fields) {
            if (f.role == Role::Stored)
                stores[size_t(f.store)].pushFrom(stmt, f.source);
        }
        ++sourceRows;
    }

    QVariant statementKey() const {
        return keyColumn >= 0 ? cellValue(stmt, keyColumn) : QVariant();
    }

    [[noreturn]] void failStream() {
        // Text and code are copied before dropStream(), since a further call on the connection can
        // replace them. When the connection object is gone, the handle comes from the statement
        // itself.
        sqlite3* db = conn ? conn->handle() : sqlite3_db_handle(stmt);
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        const int rc = sqlite3_errcode(db);
        dropStream();
        for (Store& s : stores)
            s.shrink();
        throw DbError::fromSqlite(rc, text);
    }

    // Steps a suspended statement back to where it stopped. Rows already held are passed over
    // without reading them; when the row before the stop is not the one taken last (rows came or
    // went meanwhile), the position is found again by its key.
    void resume() {
        // A statement belongs to the database handle it was prepared on; after a reconnect the
        // handles differ and the remaining rows cannot be read from it.
        if (!conn || !conn->hasDatabase() || conn->handle() != sqlite3_db_handle(stmt))
            throw DbError(QStringLiteral("Нет подключения к базе данных."),
                          DbError::CannotOpenDatabase);
        running = true;
        size_t n = 0;
        // With nothing taken yet there is no place to find again.
        bool atKey = stepped == 0;
        while (n < stepped) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                finishStream();
                return;
            }
            if (rc != SQLITE_ROW)
                failStream();
            ++n;
            // Without a key column, or with a NULL key, the number of rows passed is all there is
            // to go by.
            if (n == stepped)
                atKey = keyColumn < 0 || lastKey.isNull() || statementKey() == lastKey;
        }
        if (atKey)
            return;
        // Example: 256 rows were taken, the last with key 300, and an earlier one was deleted
        // since, so row 256 now has key 301. The scan from the start meets key 300 at row 255 and
        // sets stepped to 255; the next step gives 301, which would have been passed over
        // otherwise.
        sqlite3_reset(stmt);
        for (size_t at = 1;; ++at) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                // The last row taken is gone: go on after as many rows as were taken.
                sqlite3_reset(stmt);
                for (size_t i = 0; i < stepped; ++i) {
                    const int r2 = sqlite3_step(stmt);
                    if (r2 == SQLITE_DONE) {
                        finishStream();
                        return;
                    }
                    if (r2 != SQLITE_ROW)
                        failStream();
                }
                return;
            }
            if (rc != SQLITE_ROW)
                failStream();
            if (statementKey() == lastKey) {
                stepped = at;
                return;
            }
        }
    }

    // Reads up to n rows of the statement; returns the range of new visible rows.
    std::pair<int, int> pull(int n) {
        // n counts rows of the statement, so with a filter fewer may become visible. When none
        // does, the end of the returned range lies one below its start.
        const int before = rows();
        if (!stream)
            return {before, before - 1};
        if (!running) {
            resume();
            // resume() may have met the end of the statement and closed it.
            if (!stream)
                return {before, rows() - 1};
        }
        int got = 0;
        while (got < n) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                finishStream();
                break;
            }
            if (rc != SQLITE_ROW)
                failStream();
            appendFromStatement();
            ++stepped;
            if (filtered) {
                // The filter is given the source row, whose cells are already in the stores.
                // Appending keeps view in ascending order.
                const int s = int(sourceRows) - 1;
                if (filter(*q, s))
                    view.push_back(s);
            }
            ++got;
        }
        // The statement still stands on the last row taken. After its end it has been finalized,
        // hence the test of stream.
        if (stream && keyColumn >= 0 && got > 0)
            lastKey = statementKey();
        return {before, rows() - 1};
    }

    // Closes the statement while keeping the place (see resume()).
    void suspend() {
        // A reset keeps the bound values, so a resumed statement goes on with the parameters of
        // its start even if setParam() was called in between.
        if (stmt && running) {
            sqlite3_reset(stmt);
            running = false;
        }
    }

    void finishStream() {
        // No more rows will be fetched into the stores, so their spare capacity is given back.
        const bool had = stream;
        dropStream();
        if (had) {
            for (Store& s : stores)
                s.shrink();
        }
    }

    QString statementText() const {
        QString text = builder ? builder(*q) : sql;
        if (text.contains(kMasterMarker)) {
            text.replace(kMasterMarker, masterInForce() ? QStringLiteral(" AND ") + detailExpr +
                                                              QStringLiteral(" = :__master")
                                                        : QString());
        } else if (masterInForce()) {
            // A linked statement without the marker is filtered from outside (after any limit of
            // its own); statements of the program carry the marker.
            QString col = detailExpr.section(QLatin1Char('.'), -1);
            // Outside the subquery the column is known without its table alias: a detailExpr of
            // t._ID is compared as __m._ID.
            text = QStringLiteral("SELECT * FROM (") + text +
                   QStringLiteral(") AS __m WHERE __m.") + col + QStringLiteral(" = :__master");
        }
        return text;
    }

    // With lazy fields the statement is wrapped so that only the listed columns are read: the
    // photos of a long list are never loaded, not even by the driver.
    QString projected(const QString& text) {
        if (lazy.isEmpty())
            return text;
        auto it = projectionCache.constFind(text);
        QStringList cols;
        if (it != projectionCache.constEnd()) {
            cols = it.value();
        } else {
            try {
                // WHERE 1=0 yields the column names without fetching a row.
                QSqlQuery probe = run(QStringLiteral("SELECT * FROM (") + text +
                                      QStringLiteral(") AS q WHERE 1=0"));
                const QSqlRecord rec = probe.record();
                QSet<QString> seen;
                bool clash = false;
                bool anyLazy = false;
                for (int i = 0; i < rec.count(); ++i) {
                    const QString n = rec.fieldName(i);
                    clash = clash || seen.contains(n.toLower());
                    seen.insert(n.toLower());
                    if (lazy.contains(n.toLower()))
                        anyLazy = true;
                    else
                        cols << n;
                }
                // An empty list stands for running the statement as it is. With two columns of one
                // name, q.name would be ambiguous; without a lazy column there is nothing to leave
                // out.
                if (clash || !anyLazy || cols.isEmpty())
                    cols.clear();
            } catch (const DbError&) {
                cols.clear();
            }
            // The probe costs a query of its own, so its outcome is kept for the text, a failed
            // probe included.
            projectionCache.insert(text, cols);
        }
        if (cols.isEmpty())
            return text;
        QStringList list;
        for (const QString& c : cols)
            list << QStringLiteral("q.") + quoted(c);
        return QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) +
               QStringLiteral(" FROM (") + text + QStringLiteral(") AS q");
    }

    // Prepares and binds the statement of a run (parameters by the names the statement uses).
    void prepareStream(const QString& text) {
        DbConnection& c = connection();
        sqlite3* db = c.handle();
        if (!db)
            throw DbError(QStringLiteral("Нет подключения к базе данных."),
                          DbError::CannotOpenDatabase);
        const QByteArray utf8 = text.toUtf8();
        sqlite3_stmt* st = nullptr;
        // Text without a statement in it, an empty one for instance, prepares successfully to a
        // null st. SQLite then has no error to report, and the program's own message is used.
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &st, nullptr) != SQLITE_OK ||
            !st) {
            const QString e = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(st);
            throw DbError(st ? e
                             : (e.isEmpty() || e == QLatin1String("not an error")
                                    ? QStringLiteral("Пустой запрос")
                                    : e));
        }
        const int paramCount = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= paramCount; ++i) {
            const char* pn = sqlite3_bind_parameter_name(st, i);
            // The first character of the name is its prefix, as in :id, and is left out. A
            // nameless ? has nothing to be looked up by and is bound to NULL.
            const QString n = pn ? QString::fromUtf8(pn + 1) : QString();
            if (bindCell(st, i, n.isEmpty() ? QVariant() : forBinding(paramValue(n))) !=
                SQLITE_OK) {
                const QString e = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_finalize(st);
                throw DbError(e);
            }
        }
        stmt = st;
    }

    // Runs the statement afresh and fills the first chunk. No signals.
    void execute() {
        // The old rows and the current one are gone from here on, even if the new statement fails.
        // A caller that wants to return to its record has to read the key before this call, as
        // refresh() does.
        dropStream();
        clearRows();
        active = false;
        const QString text = statementText();
        const QString run1 = projected(text);
        try {
            prepareStream(run1);
        } catch (const DbError&) {
            if (run1 == text)
                throw;
            // The wrapped form does not prepare. An empty list is remembered, so that the next run
            // takes the plain text at once; if that fails as well, its own error goes to the
            // caller.
            projectionCache.insert(text, QStringList());
            prepareStream(text);
        }
        layout(stmt);
        stream = true;
        running = true;
        stepped = 0;
        lastKey = QVariant();
        keyColumn = -1;
        {
            const int kf = field(keyField);
            // A key that is lazy or not selected leaves keyColumn at -1, and resume() then relies
            // on counting rows.
            if (kf >= 0 && fields[size_t(kf)].role == Role::Stored)
                keyColumn = fields[size_t(kf)].source;
        }
        if (conn) {
            conn->registerStream(q);
            registered = true;
        }
        active = true;
        if (masterInForce()) {
            // Remembered so that the handler in setMasterSource() can tell whether the master's
            // key has really changed.
            lastMasterKey = masterKey();
            masterKeyValid = true;
        } else {
            masterKeyValid = false;
        }
        masterDirty = false;
        invalidateLookups();
        pull(chunk);
    }

    void ensureRows(int n) {
        // Repeated because a filter may reject rows of a chunk. With 256 rows present and 300
        // wanted, a whole chunk of 256 is read and not just 44 rows.
        while (rows() < n && stream)
            pull(std::max(chunk, n - rows()));
    }

    QVariant stored(int sourceRow, int fieldIdx) const {
        const Field& f = fields[size_t(fieldIdx)];
        return stores[size_t(f.store)].get(size_t(sourceRow));
    }

    // Invalid when the key field is missing, lazy or a lookup, or when the row is out of range;
    // callers treat that as a record without a key.
    QVariant keyOfSource(int sourceRow) const {
        const int k = field(keyField);
        if (k < 0 || fields[size_t(k)].role != Role::Stored || sourceRow < 0 ||
            size_t(sourceRow) >= sourceRows)
            return QVariant();
        return stored(sourceRow, k);
    }

    QVariant currentKey() const {
        return current >= 0 ? keyOfSource(toSource(current)) : QVariant();
    }

    // First visible row whose field equals v, fetching as needed; -1 when none.
    int find(int fieldIdx, const QVariant& v) {
        const Field& f = fields[size_t(fieldIdx)];
        // Kept across the chunks, so rows already compared are not compared again after a pull.
        int r = 0;
        for (;;) {
            const int n = rows();
            for (; r < n; ++r) {
                if (f.role == Role::Stored) {
                    if (stores[size_t(f.store)].equals(size_t(toSource(r)), v))
                        return r;
                } else if (f.role == Role::Lookup) {
                    const QVariant x = lookupValue(f.lookup, toSource(r));
                    if (!x.isNull() && x == v)
                        return r;
                }
            }
            if (!stream)
                return -1;
            pull(chunk);
        }
    }

    QVariant lookupValue(int li, int sourceRow) const {
        const Lookup& l = lookups[size_t(li)];
        if (!l.source || !l.source->isActive())
            return QVariant();
        const int kf = field(l.keyField);
        if (kf < 0 || fields[size_t(kf)].role != Role::Stored)
            return QVariant();
        if (l.dirty) {
            l.index.clear();
            // The source is read to its end and indexed by source row, so a filter on it hides no
            // key. fetchAll() may signal rowsFetched, which marks this lookup dirty again; the
            // flag is therefore cleared last.
            l.source->fetchAll();
            const int keyCol = l.source->fieldIndex(l.sourceKey);
            if (keyCol < 0)
                return QVariant();
            const int n = l.source->sourceRowCount();
            for (int r = 0; r < n; ++r) {
                const QString k = keyText(l.source->sourceValue(r, keyCol));
                // Where several rows share a key, the first one counts.
                if (!k.isEmpty() && !l.index.contains(k))
                    l.index.insert(k, r);
            }
            l.dirty = false;
        }
        const QString k = keyText(stored(sourceRow, kf));
        auto it = l.index.constFind(k);
        if (k.isEmpty() || it == l.index.constEnd())
            return QVariant();
        const int rc = l.source->fieldIndex(l.resultField);
        return rc < 0 ? QVariant() : l.source->sourceValue(it.value(), rc);
    }

    QVariant lazyValue(int fieldIdx) const {
        // Lazy values are read for the current record alone, and its key is what the query below
        // asks by.
        const QVariant key = currentKey();
        if (key.isNull())
            return QVariant();
        if (!lazyValid || !(lazyKey == key)) {
            lazyValues.clear();
            lazyKey = key;
            lazyValid = true;
        }
        auto it = lazyValues.constFind(fieldIdx);
        if (it != lazyValues.constEnd())
            return it.value();
        const Field& f = fields[size_t(fieldIdx)];
        const LazySource src = lazy.value(f.name.toLower());
        const QString table = src.table.isEmpty() ? updateTable : src.table;
        const QString keyCol = src.keyColumn.isEmpty() ? keyField : src.keyColumn;
        // Names cannot be bound like values, so they are checked before they enter the text; the
        // key itself is bound.
        checkIdentifier(table);
        checkIdentifier(keyCol);
        checkIdentifier(f.name);
        QSqlQuery query =
            run(QStringLiteral("SELECT ") + f.name + QStringLiteral(" FROM ") + table +
                    QStringLiteral(" WHERE ") + keyCol + QStringLiteral(" = :__key"),
                {{QStringLiteral("__key"), key}});
        const QVariant v = query.next() ? query.value(0) : QVariant();
        // An invalid value, left when the table has no such row, is cached too, so the query is
        // not repeated until the cache is emptied.
        lazyValues.insert(fieldIdx, v);
        return v;
    }

    QSet<QString> columnsOf(const QString& table) {
        const QString k = table.toLower();
        // Looked up once per table and kept as long as the dataset lives.
        auto it = tableColumns.constFind(k);
        if (it != tableColumns.constEnd())
            return it.value();
        QSet<QString> cols;
        // The driver's table record leaves out generated columns, which are never written.
        const QSqlRecord rec = connection().sql().record(table);
        for (int i = 0; i < rec.count(); ++i)
            cols.insert(rec.fieldName(i).toLower());
        tableColumns.insert(k, cols);
        return cols;
    }

    // The key is written only when the program gives it to a new row itself; an existing row
    // keeps its identity.
    bool writable(int fieldIdx, const QSet<QString>& cols, bool inserting) const {
        const Field& f = fields[size_t(fieldIdx)];
        const QString n = f.name.toLower();
        // Lazy and lookup fields, fields declared read-only and columns the table does not have,
        // such as joined ones, are turned away here.
        if (f.role != Role::Stored || readOnly.contains(n) || !cols.contains(n))
            return false;
        if (n == keyField.toLower())
            return inserting && !buffer.value(fieldIdx).isNull();
        return true;
    }

    // Fills one source row from a statement positioned on it (columns matched by name).
    void fillRow(int sourceRow, const QSqlQuery& query) {
        const QSqlRecord rec = query.record();
        for (const Field& f : fields) {
            if (f.role != Role::Stored)
                continue;
            const int i = rec.indexOf(f.name);
            // A column the query does not return keeps its value. That matters when reread() falls
            // back to the update table, which need not have the joined columns.
            if (i >= 0)
                stores[size_t(f.store)].set(size_t(sourceRow), query.value(i));
        }
    }

    // Re-reads one source row by key: through the statement (computed and joined columns),
    // else from the update table. False when the row is gone from both.
    bool reread(int sourceRow, const QVariant& key) {
        const int k = field(keyField);
        if (k < 0 || key.isNull())
            return false;
        checkIdentifier(fields[size_t(k)].name);
        const QVariantMap extra{{QStringLiteral("__key"), key}};
        {
            // The wrapped statement still applies its parameters and master condition. A record
            // that no longer meets them is not found here but in the table below, so it stays
            // listed: one renamed away from the search text does not vanish while it is being
            // edited.
            QSqlQuery query = run(QStringLiteral("SELECT * FROM (") + statementText() +
                                      QStringLiteral(") AS q WHERE q.") + fields[size_t(k)].name +
                                      QStringLiteral(" = :__key"),
                                  extra);
            if (query.next()) {
                fillRow(sourceRow, query);
                return true;
            }
        }
        if (updateTable.isEmpty())
            return false;
        checkIdentifier(updateTable);
        QSqlQuery query =
            run(QStringLiteral("SELECT * FROM ") + updateTable + QStringLiteral(" WHERE ") +
                    keyField + QStringLiteral(" = :__key"),
                extra);
        if (!query.next())
            return false;
        fillRow(sourceRow, query);
        return true;
    }

    void removeSource(int sourceRow) {
        for (Store& s : stores)
            s.erase(size_t(sourceRow));
        --sourceRows;
        if (filtered) {
            // Source rows behind the erased one move down by one. With view {0, 2, 5} and source
            // row 2 removed, the new view is {0, 4}.
            std::vector<int> nv;
            nv.reserve(view.size());
            for (int r : view) {
                if (r == sourceRow)
                    continue;
                nv.push_back(r > sourceRow ? r - 1 : r);
            }
            view = std::move(nv);
        }
    }

    void rebuildView() {
        // Covers the rows fetched so far; pull() applies the filter to those that come later.
        view.clear();
        if (!filtered)
            return;
        for (int r = 0; r < int(sourceRows); ++r)
            if (filter(*q, r))
                view.push_back(r);
    }
};

Dataset::Dataset(DbConnection* connection, const QString& name, QObject* parent)
    : QObject(parent), d(new Private) {
    d->q = this;
    d->conn = connection;
    d->name = name;
    setObjectName(name);
}

Dataset::~Dataset() {
    // Finalizes the statement and takes back the registration made under this dataset's address.
    d->dropStream();
    for (const auto& c : d->masterConns)
        disconnect(c);
}

QString Dataset::name() const {
    return d->name;
}
DbConnection* Dataset::connection() const {
    return d->conn;
}

void Dataset::setSql(const QString& statement) {
    d->sql = statement;
    // statementText() prefers a builder, so it has to go for the new text to count.
    d->builder = nullptr;
}
QString Dataset::sql() const {
    return d->sql;
}
void Dataset::setSqlBuilder(std::function<QString(const Dataset&)> builder) {
    d->builder = std::move(builder);
}
QString Dataset::effectiveSql() const {
    return d->statementText();
}

void Dataset::declareParam(const QString& name, const QVariant& defaultValue) {
    d->declared.insert(name.toLower(), defaultValue);
}
void Dataset::setParam(const QString& name, const QVariant& value) {
    // Takes effect when the statement is run again; one that is still open keeps the value bound
    // to it.
    d->params.insert(name.toLower(), value);
}
QVariant Dataset::param(const QString& name) const {
    return d->paramValue(name);
}

void Dataset::setUpdateTable(const QString& table, const QString& keyField) {
    d->updateTable = table;
    d->keyField = keyField;
}
QString Dataset::updateTable() const {
    return d->updateTable;
}
void Dataset::setKeyField(const QString& field) {
    d->keyField = field;
}
QString Dataset::keyField() const {
    return d->keyField;
}

void Dataset::setReadOnlyFields(const QStringList& fields) {
    // Replaces the former list, where setLazyFields() adds to its own.
    d->readOnly.clear();
    for (const QString& f : fields)
        d->readOnly.insert(f.toLower());
}
bool Dataset::isReadOnlyField(const QString& field) const {
    const int f = d->field(field);
    // A lookup value belongs to another dataset, so there is nothing here that a write could
    // reach.
    if (f >= 0 && d->fields[size_t(f)].role == Role::Lookup)
        return true;
    return d->readOnly.contains(field.toLower());
}

void Dataset::setLazyFields(const QStringList& fields, const QString& table,
                            const QString& keyColumn) {
    for (const QString& f : fields) {
        // A field named a second time keeps its place in the order and gets the new source below.
        if (!d->lazy.contains(f.toLower()))
            d->lazyOrder << f;
        d->lazy.insert(f.toLower(), LazySource{table, keyColumn});
    }
    // The cached column lists were made with the former set of lazy fields and would leave out the
    // wrong columns.
    d->projectionCache.clear();
}
bool Dataset::isLazyField(const QString& field) const {
    return d->lazy.contains(field.toLower());
}

void Dataset::addLookupField(const QString& name, const QString& keyField, Dataset* source,
                             const QString& sourceKey, const QString& resultField) {
    Lookup l;
    l.name = name;
    l.keyField = keyField;
    l.source = source;
    l.sourceKey = sourceKey;
    l.resultField = resultField;
    const size_t idx = d->lookups.size();
    d->lookups.push_back(l);
    if (source) {
        // The position is captured and not a reference, because a later push_back may move the
        // lookups in memory.
        auto dirty = [this, idx] {
            if (idx < d->lookups.size())
                d->lookups[idx].dirty = true;
        };
        // Any of these signals can change keys or row numbers, and the index holds both. It is
        // rebuilt at the next read and not here, so several signals in a row cost one rebuild.
        connect(source, &Dataset::reset, this, dirty);
        connect(source, &Dataset::rowsFetched, this, dirty);
        connect(source, &Dataset::rowChanged, this, dirty);
        connect(source, &Dataset::rowInserted, this, dirty);
        connect(source, &Dataset::rowRemoved, this, dirty);
    }
    // An open dataset already has its layout, so the field is added to it here; otherwise layout()
    // adds it at the next run.
    if (d->active && d->field(name) < 0) {
        Field f;
        f.name = name;
        f.role = Role::Lookup;
        f.lookup = int(idx);
        d->fieldByName.insert(name.toLower(), int(d->fields.size()));
        d->fields.push_back(f);
    }
}

void Dataset::setMasterLink(Dataset* master, const QString& masterField,
                            const QString& detailExpr) {
    // Just records the fields of the link. The statement is restricted once setMasterSource()
    // names a master.
    d->linkMaster = master;
    d->masterField = masterField;
    d->detailExpr = detailExpr;
}

void Dataset::setMasterSource(Dataset* master) {
    if (d->master == master)
        return;
    for (const auto& c : d->masterConns)
        disconnect(c);
    d->masterConns.clear();
    d->master = master;
    d->masterKeyValid = false;
    if (!master)
        return;
    // The master emits reset before currentChanged when it is opened or refreshed, so the flag is
    // set by the time follow runs.
    d->masterConns << connect(master, &Dataset::reset, this, [this] { d->masterDirty = true; });
    auto follow = [this] {
        if (!d->active || !d->masterInForce())
            return;
        const QVariant key = d->masterKey();
        // The same master key needs no new run unless the master was reset in between, when the
        // detail rows may have changed as well.
        if (!d->masterDirty && d->masterKeyValid && key.isNull() == d->lastMasterKey.isNull() &&
            key == d->lastMasterKey)
            return;
        // Unposted changes belong to the former master's details; they are dropped and not
        // written.
        if (d->state == State::Edit || d->state == State::Insert)
            cancel();
        emit aboutToReset();
        try {
            d->execute();
        } catch (...) {
            d->state = State::Inactive;
            emit reset();
            emit stateChanged(d->state);
            emit currentChanged(-1);
            throw;
        }
        d->current = d->rows() > 0 ? 0 : -1;
        d->bofFlag = true;
        d->eofFlag = d->current < 0;
        d->state = State::Browse;
        emit reset();
        emit currentChanged(d->current);
        emit fieldChanged(QString());
    };
    d->masterConns << connect(master, &Dataset::currentChanged, this, follow);
    d->masterConns << connect(master, &Dataset::rowChanged, this, [this, follow](int row) {
        // A change in another row of the master does not touch the key in force.
        if (d->master && row == d->master->currentRow())
            follow();
    });
    d->masterConns << connect(master, &QObject::destroyed, this,
                              [this] { setMasterSource(nullptr); });
}

Dataset* Dataset::masterSource() const {
    return d->master;
}

void Dataset::open() {
    // Opening discards a pending edit, where refresh() posts one that has changes.
    if (d->state == State::Edit || d->state == State::Insert)
        cancel();
    const State before = d->state;
    emit aboutToReset();
    try {
        d->execute();
    } catch (...) {
        // The former rows are gone by now, so listeners learn that no record is current before the
        // error goes on to the caller.
        d->state = State::Inactive;
        d->active = false;
        emit reset();
        if (before != d->state)
            emit stateChanged(d->state);
        emit currentChanged(-1);
        throw;
    }
    d->current = d->rows() > 0 ? 0 : -1;
    d->bofFlag = true;
    // An empty list is at its beginning and its end at once.
    d->eofFlag = d->current < 0;
    d->state = State::Browse;
    emit reset();
    if (before != d->state)
        emit stateChanged(d->state);
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::close() {
    if (!d->active && !d->stream && d->state == State::Inactive)
        return;
    emit aboutToReset();
    d->dropStream();
    d->clearRows();
    d->buffer.clear();
    d->changed.clear();
    d->active = false;
    d->masterKeyValid = false;
    d->state = State::Inactive;
    emit reset();
    emit stateChanged(d->state);
    emit currentChanged(-1);
    emit fieldChanged(QString());
}

bool Dataset::isActive() const {
    return d->active;
}

void Dataset::refresh() {
    if (!d->active) {
        open();
        return;
    }
    // An edit without changes is dropped. One with changes is written first, and if post() throws,
    // the list is not run again.
    if (d->state == State::Edit || d->state == State::Insert) {
        if (d->changed.isEmpty())
            cancel();
        else
            post();
    }
    // Read before execute(), which clears the rows and the current position.
    const QVariant key = d->currentKey();
    const int oldRow = d->current;
    emit aboutToReset();
    try {
        d->execute();
    } catch (...) {
        d->state = State::Inactive;
        d->active = false;
        emit reset();
        emit stateChanged(d->state);
        emit currentChanged(-1);
        throw;
    }
    int row = -1;
    const int kf = d->field(d->keyField);
    if (!key.isNull() && kf >= 0)
        row = d->find(kf, key);
    if (row < 0 && oldRow >= 0) {
        d->ensureRows(oldRow + 1);
        // The record is no longer listed, so its row number is kept as far as the list reaches:
        // with row 7 current before and six rows left now, row 5 becomes current.
        row = std::min(oldRow, d->rows() - 1);
    }
    if (row < 0 && d->rows() > 0)
        row = 0;
    d->current = row;
    d->bofFlag = row <= 0;
    d->eofFlag = row < 0;
    d->state = State::Browse;
    emit reset();
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::refreshRecord() {
    if (!d->active || d->current < 0)
        return;
    const int row = d->current;
    const int src = d->toSource(row);
    const QVariant key = d->keyOfSource(src);
    if (key.isNull())
        return;
    // The lazy values of the record may have changed as well, so they are read anew when next
    // asked for.
    d->invalidateLazy();
    if (d->reread(src, key)) {
        d->invalidateLookups();
        emit rowChanged(row);
        emit fieldChanged(QString());
        return;
    }
    // Gone from the database: drop it as a fresh run would.
    emit aboutToRemoveRow(row);
    d->removeSource(src);
    if (d->current >= d->rows())
        d->current = d->rows() - 1;
    emit rowRemoved(row);
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

int Dataset::fieldCount() const {
    return int(d->fields.size());
}
QString Dataset::fieldName(int column) const {
    return column >= 0 && column < fieldCount() ? d->fields[size_t(column)].name : QString();
}
int Dataset::fieldIndex(const QString& name) const {
    return d->field(name);
}
bool Dataset::hasField(const QString& name) const {
    return d->field(name) >= 0;
}
int Dataset::rowCount() const {
    // Counts what has been fetched and passed the filter so far; while canFetchMore() holds, more
    // may follow.
    return d->rows();
}
int Dataset::sourceRowCount() const {
    return int(d->sourceRows);
}
bool Dataset::canFetchMore() const {
    return d->stream;
}
void Dataset::setFetchChunk(int rows) {
    d->chunk = std::max(1, rows);
}
int Dataset::fetchChunk() const {
    return d->chunk;
}

void Dataset::fetchMore(int rows) {
    if (!d->stream)
        return;
    // Zero or a negative number asks for a chunk of the usual size.
    const auto range = d->pull(rows > 0 ? rows : d->chunk);
    // A filter may have rejected the whole chunk, and then there is nothing to announce.
    if (range.second >= range.first)
        emit rowsFetched(range.first, range.second);
}

void Dataset::suspendStream() {
    d->suspend();
}

void Dataset::fetchAll() {
    if (!d->stream)
        return;
    const int before = d->rows();
    // The rows come in large steps and one signal covers them together, so listeners are not
    // called for each step.
    while (d->stream)
        d->pull(4096);
    if (d->rows() > before)
        emit rowsFetched(before, d->rows() - 1);
}

QVariant Dataset::value(int row, int column) const {
    if (row < 0 || row >= d->rows() || column < 0 || column >= fieldCount())
        return QVariant();
    const Field& f = d->fields[size_t(column)];
    switch (f.role) {
    case Role::Stored:
        return d->stored(d->toSource(row), column);
    case Role::Lookup:
        return d->lookupValue(f.lookup, d->toSource(row));
    case Role::Lazy:
        // The lazy value of another row is given as invalid, since reading it would take a query
        // for each row a grid shows.
        return row == d->current ? d->lazyValue(column) : QVariant();
    }
    return QVariant();
}

QVariant Dataset::value(int row, const QString& field) const {
    return value(row, d->field(field));
}

QVariant Dataset::sourceValue(int sourceRow, int column) const {
    if (sourceRow < 0 || size_t(sourceRow) >= d->sourceRows || column < 0 || column >= fieldCount())
        return QVariant();
    const Field& f = d->fields[size_t(column)];
    switch (f.role) {
    case Role::Stored:
        return d->stored(sourceRow, column);
    case Role::Lookup:
        return d->lookupValue(f.lookup, sourceRow);
    case Role::Lazy:
        // The current row is a visible number and has to be translated before it is compared with
        // a source row.
        return d->current >= 0 && d->toSource(d->current) == sourceRow ? d->lazyValue(column)
                                                                       : QVariant();
    }
    return QVariant();
}

int Dataset::currentRow() const {
    return d->current;
}

bool Dataset::setCurrentRow(int row) {
    if (row < 0)
        return false;
    // Reads on until the row exists or the statement ends; row 9 needs ten rows.
    d->ensureRows(row + 1);
    if (row >= d->rows())
        return false;
    if (row == d->current) {
        // Standing on a row ends the conditions of both ends, even when the row stays the same.
        d->bofFlag = d->eofFlag = false;
        return true;
    }
    // Leaving a record writes its pending edit. If that throws, the move to the new row does not
    // take place.
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    d->current = row;
    d->bofFlag = d->eofFlag = false;
    d->invalidateLazy();
    emit currentChanged(row);
    emit fieldChanged(QString());
    return true;
}

bool Dataset::isEmpty() const {
    // While the statement is open more rows may come, so a list whose rows were filtered out so
    // far does not yet count as empty.
    return d->rows() == 0 && !d->stream;
}

void Dataset::first() {
    if (d->rows() > 0)
        setCurrentRow(0);
    // Set after the move, because setCurrentRow() clears both flags.
    d->bofFlag = true;
    d->eofFlag = d->rows() == 0;
}

void Dataset::next() {
    if (d->current < 0) {
        d->eofFlag = true;
        return;
    }
    // The next row number exists once there are current + 2 rows: going from row 4 to row 5 takes
    // six.
    if (d->current + 1 >= d->rows())
        d->ensureRows(d->current + 2);
    if (d->current + 1 < d->rows()) {
        setCurrentRow(d->current + 1);
    } else {
        // The last row stays current and just the flag changes, which is what ends a loop of
        // next() over eof().
        d->eofFlag = true;
    }
}

void Dataset::prior() {
    if (d->current > 0) {
        setCurrentRow(d->current - 1);
    } else {
        d->bofFlag = true;
    }
}

void Dataset::last() {
    // The last row is not known until the statement has been read to its end.
    if (d->stream) {
        fetchAll();
    }
    if (d->rows() > 0)
        setCurrentRow(d->rows() - 1);
    d->eofFlag = true;
    d->bofFlag = d->rows() == 0;
}

bool Dataset::eof() const {
    // Without rows the list is at its end whatever the flag says.
    return d->eofFlag || d->rows() == 0;
}
bool Dataset::bof() const {
    return d->bofFlag || d->rows() == 0;
}

bool Dataset::locate(const QString& field, const QVariant& value) {
    const int f = d->requireField(field);
    // Lazy values are not kept per row, so a search would have nothing to compare.
    if (d->fields[size_t(f)].role == Role::Lazy)
        throw DbError(QStringLiteral("Поиск по полю \"") + field +
                      QStringLiteral("\" невозможен."));
    const int before = d->rows();
    const int row = d->find(f, value);
    // The search may have read on. The new rows are announced whether or not the value was found.
    if (d->rows() > before)
        emit rowsFetched(before, d->rows() - 1);
    if (row < 0)
        return false;
    // Moves as setCurrentRow() does, so a pending edit is posted on the way; without a hit the
    // current row stays.
    return setCurrentRow(row);
}

QVariant Dataset::fieldValue(const QString& field) const {
    const int f = d->requireField(field);
    if (d->state == State::Edit || d->state == State::Insert) {
        // During an edit the value not yet posted comes before the stored one.
        auto it = d->buffer.constFind(f);
        if (it != d->buffer.constEnd())
            return it.value();
        // A new record has no row yet. A field not set is a NULL of its column's type, and not the
        // value of the row that is still current.
        if (d->state == State::Insert) {
            const Field& fd = d->fields[size_t(f)];
            return fd.role == Role::Stored ? nullOf(d->stores[size_t(fd.store)].kind) : QVariant();
        }
    }
    return value(d->current, f);
}

Dataset::State Dataset::state() const {
    return d->state;
}

void Dataset::edit() {
    if (d->state == State::Edit || d->state == State::Insert)
        return;
    if (!d->active)
        throw DbError(QStringLiteral("Набор данных ") + d->name + QStringLiteral(" закрыт."));
    if (d->current < 0) {
        // A first chunk may have been filtered out completely, so rows are looked for before the
        // list is taken as empty; with none, editing turns into appending.
        d->ensureRows(1);
        if (d->rows() == 0) {
            append();
            return;
        }
        setCurrentRow(0);
    }
    d->buffer.clear();
    d->changed.clear();
    d->state = State::Edit;
    emit stateChanged(d->state);
}

void Dataset::append() {
    if (!d->active)
        throw DbError(QStringLiteral("Набор данных ") + d->name + QStringLiteral(" закрыт."));
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    // The new record lives in the buffer alone. The current row stays where it was until post()
    // has written the record, so cancel() has no position to restore.
    d->buffer.clear();
    d->changed.clear();
    d->state = State::Insert;
    emit stateChanged(d->state);
    emit fieldChanged(QString());
}

void Dataset::setFieldValue(const QString& field, const QVariant& value) {
    const int f = d->requireField(field);
    const Field& fd = d->fields[size_t(f)];
    // Tested before edit() is called, so a refused field does not start an edit.
    if (fd.role == Role::Lookup || d->readOnly.contains(fd.name.toLower()))
        throw DbError(QStringLiteral("Поле \"") + fd.name +
                      QStringLiteral("\" доступно только для чтения."));
    if (d->state != State::Edit && d->state != State::Insert)
        edit();
    d->buffer.insert(f, value);
    d->changed.insert(f);
    emit fieldChanged(fd.name);
}

bool Dataset::isModified() const {
    return (d->state == State::Edit || d->state == State::Insert) && !d->changed.isEmpty();
}

// Writes the buffer: the changed fields are divided into table columns and lazy values, the rest
// of the list is fetched, the statements run in one transaction, and the row is then updated in
// the stores and read again. A failure before the commit leaves state and buffer as they were, so
// the caller can correct a value and post again, or cancel().
void Dataset::post() {
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    DbConnection& c = d->connection();
    if (d->updateTable.isEmpty())
        throw DbError(QStringLiteral("Набор данных ") + d->name +
                      QStringLiteral(" нельзя изменять."));
    checkIdentifier(d->updateTable);
    checkIdentifier(d->keyField);
    const QSet<QString> cols = d->columnsOf(d->updateTable);
    const bool inserting = d->state == State::Insert;
    QList<int> changedFields = d->changed.values();
    // A QSet has no fixed order; sorted by field index, the same fields give the same statement
    // text.
    std::sort(changedFields.begin(), changedFields.end());
    QStringList names;
    QVariantMap values;
    QList<int> lazyChanged;
    for (int f : changedFields) {
        const Field& fd = d->fields[size_t(f)];
        if (fd.role == Role::Lazy) {
            lazyChanged << f;
            continue;
        }
        // A changed field that cannot be written is left out without an error, so a form may set a
        // joined column for display.
        if (!d->writable(f, cols, inserting))
            continue;
        checkIdentifier(fd.name);
        names << fd.name;
        // The number is taken after the name was added, so names[0] goes with :p1 and names[1]
        // with :p2.
        values.insert(QStringLiteral("p") + QString::number(names.size()),
                      forBinding(d->buffer.value(f)));
    }
    QVariant key = inserting ? QVariant() : d->currentKey();
    // Rows still to come would be read after this dataset's own change and could repeat or
    // skip the row written; the list is completed first, as it stood.
    fetchAll();
    {
        DbConnection::Transaction tx(c);
        if (inserting) {
            QString text;
            // Nothing writable was set, and an INSERT with an empty column list is not valid SQL;
            // the row takes its defaults.
            if (names.isEmpty()) {
                text = QStringLiteral("INSERT INTO ") + d->updateTable +
                       QStringLiteral(" DEFAULT VALUES");
            } else {
                QStringList marks;
                for (int i = 1; i <= names.size(); ++i)
                    marks << QStringLiteral(":p") + QString::number(i);
                text = QStringLiteral("INSERT INTO ") + d->updateTable + QStringLiteral(" (") +
                       names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                       marks.join(QStringLiteral(", ")) + QLatin1Char(')');
            }
            QSqlQuery ins = c.exec(text, values);
            key = ins.lastInsertId();
            // Where the program gave the key itself, that value counts and not the driver's last
            // insert id.
            const int kf = d->field(d->keyField);
            if (kf >= 0 && d->changed.contains(kf) && !d->buffer.value(kf).isNull())
                key = d->buffer.value(kf); // a key given by the program itself
        } else if (!names.isEmpty()) {
            // Reached when a table column changed; a NULL key would match no row and the change
            // would be lost without notice.
            if (key.isNull())
                throw DbError(QStringLiteral("Запись набора данных ") + d->name +
                              QStringLiteral(" не имеет ключа."));
            QStringList sets;
            for (int i = 0; i < names.size(); ++i)
                sets << names[i] + QStringLiteral(" = :p") + QString::number(i + 1);
            values.insert(QStringLiteral("__key"), key);
            c.exec(QStringLiteral("UPDATE ") + d->updateTable + QStringLiteral(" SET ") +
                       sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + d->keyField +
                       QStringLiteral(" = :__key"),
                   values);
        }
        // Comes after the INSERT, because a new record has its key only then. These columns have
        // statements of their own since they may live in another table.
        for (int f : lazyChanged) {
            const Field& fd = d->fields[size_t(f)];
            const LazySource src = d->lazy.value(fd.name.toLower());
            const QString table = src.table.isEmpty() ? d->updateTable : src.table;
            const QString keyCol = src.keyColumn.isEmpty() ? d->keyField : src.keyColumn;
            checkIdentifier(table);
            checkIdentifier(keyCol);
            checkIdentifier(fd.name);
            c.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + fd.name +
                       QStringLiteral(" = :v WHERE ") + keyCol + QStringLiteral(" = :k"),
                   {{QStringLiteral("v"), forBinding(d->buffer.value(f))},
                    {QStringLiteral("k"), key}});
        }
        tx.commit();
    }
    // Written: the row now shows what the database holds (identity, computed columns).
    int row = d->current;
    // The new row goes to the end whatever the statement's order says, and the filter is not asked
    // about it. The next run of the statement decides its place.
    if (inserting) {
        // A NULL row is added to every store first, so that they stay equally long where a field
        // was not set.
        for (Store& s : d->stores)
            s.pushNull();
        ++d->sourceRows;
        const int src = int(d->sourceRows) - 1;
        // The buffer's values are put in although reread() follows: should that fail, the row
        // still shows what was written.
        for (int f : changedFields) {
            const Field& fd = d->fields[size_t(f)];
            if (fd.role == Role::Stored)
                d->stores[size_t(fd.store)].set(size_t(src), d->buffer.value(f));
        }
        const int kf = d->field(d->keyField);
        if (kf >= 0 && d->fields[size_t(kf)].role == Role::Stored)
            d->stores[size_t(d->fields[size_t(kf)].store)].set(size_t(src), key);
        if (d->filtered)
            d->view.push_back(src);
        try {
            d->reread(src, key);
        } catch (const DbError&) {
            // the row is written; its computed columns show on the next refresh
        }
        row = d->rows() - 1;
    } else if (row >= 0) {
        const int src = d->toSource(row);
        for (int f : changedFields) {
            const Field& fd = d->fields[size_t(f)];
            if (fd.role == Role::Stored)
                d->stores[size_t(fd.store)].set(size_t(src), d->buffer.value(f));
        }
        try {
            d->reread(src, key);
        } catch (const DbError&) {
        }
    }
    // The edit is closed before the signals go out, so a listener that reads the dataset sees the
    // stored row and the Browse state.
    d->buffer.clear();
    d->changed.clear();
    d->invalidateLazy();
    d->invalidateLookups();
    d->state = State::Browse;
    emit stateChanged(d->state);
    if (inserting) {
        emit rowInserted(row);
        // Until rowInserted has been sent, listeners do not know of the row, so it becomes current
        // afterwards.
        d->current = row;
        d->bofFlag = d->eofFlag = false;
        emit currentChanged(row);
    } else if (row >= 0) {
        emit rowChanged(row);
    }
    emit fieldChanged(QString());
    // Called last, after the state change and the signals; an error thrown by the hook comes when
    // the record is already committed.
    if (d->afterPost)
        d->afterPost(*this);
}

void Dataset::cancel() {
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    // The stores were not touched by the edit, so emptying the buffer is enough to bring the old
    // values back.
    d->buffer.clear();
    d->changed.clear();
    d->invalidateLazy();
    d->state = State::Browse;
    emit stateChanged(d->state);
    emit fieldChanged(QString());
}

void Dataset::deleteRecord() {
    // A record being appended is not in the database yet, so dropping the buffer is the whole
    // deletion and the current row stays.
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (!d->active || d->current < 0)
        throw DbError(QStringLiteral("Нет записи для удаления."));
    if (d->updateTable.isEmpty())
        throw DbError(QStringLiteral("Набор данных ") + d->name +
                      QStringLiteral(" нельзя изменять."));
    checkIdentifier(d->updateTable);
    checkIdentifier(d->keyField);
    const QVariant key = d->currentKey();
    if (key.isNull())
        throw DbError(QStringLiteral("Запись набора данных ") + d->name +
                      QStringLiteral(" не имеет ключа."));
    // Read to the end first. After the DELETE the statement would give one row fewer, and the
    // number of rows already taken would no longer mark the right place.
    fetchAll();
    d->connection().exec(QStringLiteral("DELETE FROM ") + d->updateTable +
                             QStringLiteral(" WHERE ") + d->keyField + QStringLiteral(" = :__key"),
                         {{QStringLiteral("__key"), key}});
    const int row = d->current;
    // Sent while the row is still there. Both signals carry the visible row number, whereas
    // removeSource() needs the source row.
    emit aboutToRemoveRow(row);
    d->removeSource(d->toSource(row));
    d->invalidateLazy();
    d->invalidateLookups();
    // The row behind the deleted one takes over its number and becomes current. After the last row
    // the number steps back by one, which gives -1 in an emptied list.
    if (d->current >= d->rows())
        d->current = d->rows() - 1;
    emit rowRemoved(row);
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::setAfterPost(std::function<void(Dataset&)> hook) {
    d->afterPost = std::move(hook);
}

void Dataset::setFilter(std::function<bool(const Dataset&, int sourceRow)> accept) {
    // post() fetches the remaining rows and may add one, so it comes before the view is rebuilt.
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    emit aboutToReset();
    d->filter = std::move(accept);
    // An empty function turns filtering off. Unlike clearFilter(), this way goes to the first row
    // and does not keep the current record.
    d->filtered = bool(d->filter);
    d->rebuildView();
    d->current = d->rows() > 0 ? 0 : -1;
    d->bofFlag = true;
    d->eofFlag = d->current < 0;
    d->invalidateLazy();
    emit reset();
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}

void Dataset::clearFilter() {
    if (!d->filtered)
        return;
    if (d->state == State::Edit || d->state == State::Insert)
        post();
    // Translated while view still exists. With view {2, 5, 9} and row 1 current, source row 5 is
    // current afterwards, since without a filter visible and source numbers are the same.
    const int src = d->current >= 0 ? d->toSource(d->current) : -1;
    emit aboutToReset();
    d->filter = nullptr;
    d->filtered = false;
    d->view.clear();
    d->current = src >= 0 ? src : (d->rows() > 0 ? 0 : -1);
    d->bofFlag = d->current <= 0;
    d->eofFlag = d->current < 0;
    emit reset();
    emit currentChanged(d->current);
    emit fieldChanged(QString());
}
