#include "db/RowStore.h"

#include "db/SqlDialect.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <algorithm>

namespace {

using Kind = ColumnKind;

Kind kindOfDeclaredText(const QString& declared) {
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

QVariant nullOf(Kind k) {
    const QMetaType m = metaOf(k);
    return m.isValid() ? QVariant(m) : QVariant();
}

// Timestamps are kept as wall-clock milliseconds (the date and time as written, counted from
// 1970-01-01 as if there were no time zone): reading a long journal then costs no local-time
// conversion per row, and a time in a daylight-saving gap comes back as it was stored.
constexpr qint64 kMSecsPerDay = 86400000;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

qint64 wallClockMSecs(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - kEpochJulianDay) * kMSecsPerDay + time.msecsSinceStartOfDay();
}

QDateTime wallClockDateTime(qint64 ms) {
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
bool parseStampFast(const char16_t* t, int n, qint64* ms) {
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
    const QDate date(y, mo, d);
    if (!date.isValid() || !QTime::isValid(h, mi, se, z))
        return false;
    *ms = wallClockMSecs(date, QTime(h, mi, se, z));
    return true;
}

} // namespace

ColumnKind columnKindOfDeclared(const QString& declared) {
    return kindOfDeclaredText(declared);
}

QVariant nullOfKind(ColumnKind kind) {
    return nullOf(kind);
}

ColumnStore::ColumnStore(ColumnKind kind) : m_kind(kind), m_fixed(kind != ColumnKind::Unknown) {}

void ColumnStore::clear() {
    m_nulls.clear();
    m_ints.clear();
    m_reals.clear();
    m_bools.clear();
    m_strs.clear();
    m_chars.clear();
    m_vars.clear();
    m_shortStrings.clear();
    m_shortCount = 0;
}

void ColumnStore::shrink() {
    m_nulls.shrink_to_fit();
    m_ints.shrink_to_fit();
    m_reals.shrink_to_fit();
    m_bools.shrink_to_fit();
    m_strs.shrink_to_fit();
    m_chars.shrink_to_fit();
    m_vars.shrink_to_fit();
    m_shortStrings.clear();
    m_shortStrings.shrink_to_fit();
    m_shortCount = 0;
}

ColumnStore::StrRef ColumnStore::putString(const char16_t* p, int n) {
    const bool isShort = n <= kShortMax;
    size_t slot = 0;
    if (isShort) {
        if (m_shortStrings.empty())
            m_shortStrings.assign(kShortSlots, StrRef{0, quint32(-1)});
        slot = qHash(QStringView(p, n)) & (kShortSlots - 1);
        for (;;) {
            const StrRef r = m_shortStrings[slot];
            if (r.size == quint32(-1))
                break;
            if (int(r.size) == n && std::equal(p, p + n, m_chars.data() + r.start))
                return r;
            slot = (slot + 1) & (kShortSlots - 1);
        }
    }
    StrRef r;
    r.start = quint32(m_chars.size());
    r.size = quint32(n);
    m_chars.insert(m_chars.end(), p, p + n);
    if (isShort && m_shortCount < int(kShortSlots / 2)) {
        m_shortStrings[slot] = r;
        ++m_shortCount;
    }
    return r;
}

ColumnStore::StrRef ColumnStore::putString(const QString& s) {
    return putString(reinterpret_cast<const char16_t*>(s.utf16()), int(s.size()));
}

QString ColumnStore::string(size_t row) const {
    const StrRef r = m_strs[row];
    return QString(reinterpret_cast<const QChar*>(m_chars.data() + r.start), int(r.size));
}

QVariant ColumnStore::get(size_t row) const {
    if (m_kind == Kind::Variant)
        return m_vars[row];
    if (m_nulls[row])
        return nullOf(m_kind);
    switch (m_kind) {
    case Kind::Int:
        return QVariant(qlonglong(m_ints[row]));
    case Kind::Double:
        return QVariant(m_reals[row]);
    case Kind::Bool:
        return QVariant(bool(m_bools[row]));
    case Kind::String:
        return QVariant(string(row));
    case Kind::DateTime:
        return QVariant(wallClockDateTime(m_ints[row]));
    default:
        return QVariant();
    }
}

// Converts a value to this column's m_kind; false when it does not fit.
struct Cell {
    qint64 i = 0;
    double f = 0;
    bool b = false;
    QString s;
};
bool ColumnStore::encode(const QVariant& v, Cell& c) const {
    const int id = v.metaType().id();
    switch (m_kind) {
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

void ColumnStore::becomeKind(Kind k) {
    // Only an all-NULL column changes m_kind without conversion.
    m_kind = k;
    const size_t n = m_nulls.size();
    switch (k) {
    case Kind::Int:
    case Kind::DateTime:
        m_ints.assign(n, 0);
        break;
    case Kind::Double:
        m_reals.assign(n, 0);
        break;
    case Kind::Bool:
        m_bools.assign(n, false);
        break;
    case Kind::String:
        m_strs.assign(n, StrRef());
        break;
    case Kind::Variant:
        m_vars.assign(n, QVariant());
        break;
    default:
        break;
    }
}

// Widens the column so that v fits: integers become m_reals, anything else keeps the values
// as they come.
void ColumnStore::widenFor(const QVariant& v) {
    const int id = v.metaType().id();
    const size_t n = m_nulls.size();
    if (m_kind == Kind::Int && !m_fixed && (id == QMetaType::Double || id == QMetaType::Float)) {
        m_reals.resize(n);
        for (size_t r = 0; r < n; ++r)
            m_reals[r] = double(m_ints[r]);
        m_ints.clear();
        m_ints.shrink_to_fit();
        m_kind = Kind::Double;
        return;
    }
    std::vector<QVariant> all(n);
    for (size_t r = 0; r < n; ++r)
        all[r] = get(r);
    m_ints.clear();
    m_reals.clear();
    m_bools.clear();
    m_strs.clear();
    m_chars.clear();
    m_shortStrings.clear();
    m_shortCount = 0;
    m_vars = std::move(all);
    m_kind = Kind::Variant;
}

void ColumnStore::pushNull() {
    m_nulls.push_back(true);
    switch (m_kind) {
    case Kind::Int:
    case Kind::DateTime:
        m_ints.push_back(0);
        break;
    case Kind::Double:
        m_reals.push_back(0);
        break;
    case Kind::Bool:
        m_bools.push_back(false);
        break;
    case Kind::String:
        m_strs.push_back(StrRef());
        break;
    case Kind::Variant:
        m_vars.push_back(QVariant());
        break;
    default:
        break;
    }
}

void ColumnStore::push(const QVariant& v) {
    pushNull();
    set(m_nulls.size() - 1, v);
}

void ColumnStore::pushCell(const SqlCell& x) {
    using T = SqlCell::Type;
    if (x.type == T::Null) {
        pushNull();
        if (m_kind == Kind::Variant)
            m_vars.back() = QVariant(QMetaType::fromType<QString>());
        return;
    }
    if (m_kind == Kind::Unknown)
        becomeKind(x.type == T::Integer ? Kind::Int
                   : x.type == T::Real  ? Kind::Double
                   : x.type == T::Text  ? Kind::String
                                        : Kind::Variant);
    switch (m_kind) {
    case Kind::Int:
        if (x.type == T::Integer) {
            m_nulls.push_back(false);
            m_ints.push_back(x.integer);
            return;
        }
        break;
    case Kind::Double:
        if (x.type == T::Integer || x.type == T::Real) {
            m_nulls.push_back(false);
            m_reals.push_back(x.type == T::Integer ? double(x.integer) : x.real);
            return;
        }
        break;
    case Kind::Bool:
        if (x.type == T::Integer) {
            m_nulls.push_back(false);
            m_bools.push_back(x.integer != 0);
            return;
        }
        break;
    case Kind::String:
        if (x.type == T::Text) {
            m_nulls.push_back(false);
            m_strs.push_back(putString(x.text, x.textSize));
            return;
        }
        break;
    case Kind::DateTime:
        if (x.type == T::Text) {
            qint64 ms = 0;
            if (parseStampFast(x.text, x.textSize, &ms)) {
                m_nulls.push_back(false);
                m_ints.push_back(ms);
                return;
            }
        }
        break;
    default:
        break;
    }
    switch (x.type) {
    case T::Integer:
        push(QVariant(qlonglong(x.integer)));
        break;
    case T::Real:
        push(QVariant(x.real));
        break;
    case T::Text:
        push(QVariant(QString(reinterpret_cast<const QChar*>(x.text), x.textSize)));
        break;
    default:
        push(QVariant(QByteArray(x.bytes, x.byteSize)));
        break;
    }
}

void ColumnStore::set(size_t row, const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        m_nulls[row] = true;
        if (m_kind == Kind::Variant)
            m_vars[row] = v.isValid() ? v : QVariant();
        return;
    }
    if (m_kind == Kind::Unknown)
        becomeKind(kindOfMetaType(v.metaType().id()));
    if (m_kind != Kind::Variant) {
        Cell c;
        if (!encode(v, c)) {
            widenFor(v);
            set(row, v);
            return;
        }
        m_nulls[row] = false;
        switch (m_kind) {
        case Kind::Int:
        case Kind::DateTime:
            m_ints[row] = c.i;
            break;
        case Kind::Double:
            m_reals[row] = c.f;
            break;
        case Kind::Bool:
            m_bools[row] = c.b;
            break;
        case Kind::String:
            m_strs[row] = putString(c.s);
            break;
        default:
            break;
        }
        return;
    }
    m_nulls[row] = false;
    m_vars[row] = v;
}

void ColumnStore::erase(size_t row) {
    m_nulls.erase(m_nulls.begin() + row);
    switch (m_kind) {
    case Kind::Int:
    case Kind::DateTime:
        m_ints.erase(m_ints.begin() + row);
        break;
    case Kind::Double:
        m_reals.erase(m_reals.begin() + row);
        break;
    case Kind::Bool:
        m_bools.erase(m_bools.begin() + row);
        break;
    case Kind::String:
        m_strs.erase(m_strs.begin() + row);
        break;
    case Kind::Variant:
        m_vars.erase(m_vars.begin() + row);
        break;
    default:
        break;
    }
}

// Exact comparison of a stored cell with a value, without building a QVariant for it.
bool ColumnStore::equals(size_t row, const QVariant& v) const {
    if (v.isNull() || !v.isValid())
        return m_kind == Kind::Variant ? m_vars[row].isNull() : bool(m_nulls[row]);
    if (m_kind == Kind::Variant) {
        const QVariant& x = m_vars[row];
        return !x.isNull() && x == v;
    }
    if (m_nulls[row])
        return false;
    const int id = v.metaType().id();
    switch (m_kind) {
    case Kind::Int:
        if (isIntegral(id))
            return m_ints[row] == v.toLongLong();
        if (id == QMetaType::Double || id == QMetaType::Float)
            return double(m_ints[row]) == v.toDouble();
        if (id == QMetaType::QString) {
            bool ok = false;
            const qint64 x = v.toString().toLongLong(&ok);
            return ok && x == m_ints[row];
        }
        return false;
    case Kind::Double:
        if (isIntegral(id) || id == QMetaType::Double || id == QMetaType::Float)
            return m_reals[row] == v.toDouble();
        return false;
    case Kind::Bool:
        return isIntegral(id) && bool(m_bools[row]) == (v.toLongLong() != 0);
    case Kind::String: {
        if (id != QMetaType::QString)
            return get(row) == v;
        const QString s = v.toString();
        const StrRef r = m_strs[row];
        return int(r.size) == s.size() &&
               std::equal(m_chars.begin() + r.start, m_chars.begin() + r.start + r.size,
                          reinterpret_cast<const char16_t*>(s.utf16()));
    }
    case Kind::DateTime: {
        Cell c;
        return encode(v, c) && c.i == m_ints[row];
    }
    default:
        return false;
    }
}

QVariant ColumnStore::normalized(const QVariant& v) const {
    ColumnStore one(m_kind);
    one.push(v);
    return one.get(0);
}
