/*
 * Keeps table columns in memory in compact form and gives their cells back as QVariants. A
 * ColumnStore holds a NULL flag per row and, parallel to the flags, one value vector chosen by its
 * kind: packed integers (also used for cents, timestamps and the starts of texts), doubles,
 * booleans or plain QVariants. Texts lie in a byte pool that grows until the column is cleared or
 * turned into variants. Cells whose type fits enter through pushCell and setCell without a
 * QVariant; others go through push and set, which may widen the whole column. In typed columns the
 * flag must be checked before the value, because NULL rows hold filler.
 */
#include "db/RowStore.h"

#include "db/SqlDialect.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using Kind = ColumnKind;

// Matches by substring, so length and precision do not matter: "VARCHAR(20)" gives String and
// "NUMERIC(10,2)" gives Double. The first match wins, which makes the order of the tests part of
// the result.
Kind kindOfDeclaredText(const QString& declared) {
    const QString t = declared.toUpper();
    if (t.isEmpty())
        return Kind::Unknown;
    // BIT must match whole, so that a longer type name that merely contains it is not taken for a
    // boolean.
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

// Picks the kind of an undeclared column from its first value. It never returns Unknown: a type
// without compact storage, such as QByteArray, gives Variant and is kept as it is.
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

// Bool counts as integral here although kindOfMetaType gives it a kind of its own, so a bool still
// fits an Int or Double column (true becomes 1).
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
    // Unknown and Variant have no single value type; the invalid meta type makes nullOf return an
    // untyped QVariant for them.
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

// Example: 1970-01-02 00:00:01 is one day and 1000 ms, so 86401000. Dates before 1970 give
// negative numbers.
qint64 wallClockMSecs(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - kEpochJulianDay) * kMSecsPerDay + time.msecsSinceStartOfDay();
}

QDateTime wallClockDateTime(qint64 ms) {
    qint64 days = ms / kMSecsPerDay;
    qint64 rest = ms % kMSecsPerDay;
    // C++ division rounds toward zero, so times before 1970 leave a negative rest. For -1 ms, days
    // is 0 and rest is -1; the correction gives day -1 and 86399999 ms, which is 1969-12-31
    // 23:59:59.999.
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
    // The length test comes first because the fixed positions read below rely on it; no index
    // reaches n.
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
    // Digits in the right places can still name no real day, such as 2023-02-30; such text is
    // rejected here too.
    const QDate date(y, mo, d);
    if (!date.isValid() || !QTime::isValid(h, mi, se, z))
        return false;
    *ms = wallClockMSecs(date, QTime(h, mi, se, z));
    return true;
}

// Cents of a value that is exactly its hundredths (what prices and most quantities are):
// decoding divides by 100 again, which gives back the very same double.
bool asCents(double v, qint64* cents) {
    // Below 9e13 the cents stay under 2^53, so they convert to double exactly. Negative zero is
    // refused because an integer 0 would lose its sign.
    if (!std::isfinite(v) || std::fabs(v) >= 9e13 || (v == 0 && std::signbit(v)))
        return false;
    const qint64 k = qint64(std::nearbyint(v * 100.0));
    // The round trip is the test: 12.34 gives 1234 and 1234 / 100.0 is 12.34 again, while 0.125
    // gives 12 and comes back as 0.12, so it is refused.
    if (double(k) / 100.0 != v)
        return false;
    *cents = k;
    return true;
}

// The narrow code's bytes 0x80-0xff: Cyrillic first (its capitals and small letters are
// contiguous in UTF-16, so they map by subtraction), then the signs and letters a building
// materials price list uses.
constexpr std::array<char16_t, 62> kNarrowSigns = {
    0x00A0, 0x00AB, 0x00BB, 0x2013, 0x2014, 0x2116, 0x00B0, 0x00B1, 0x00D7, 0x00B2, 0x00B3,
    0x2026, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2022, 0x00B7, 0x00BD, 0x00BC, 0x00BE,
    0x00B5, 0x2300, 0x00D8, 0x00F8, 0x20AC, 0x20BD, 0x2264, 0x2265, 0x00A9, 0x00AE, 0x2122,
    0x00A7, 0x2030, 0x2248, 0x2212, 0x00E9, 0x00E8, 0x00E0, 0x00FC, 0x00F6, 0x00E4, 0x00DF,
    0x00C4, 0x00D6, 0x00DC, 0x00E7, 0x00F1, 0x0456, 0x0406, 0x0454, 0x0404, 0x0457, 0x0407,
    0x0491, 0x0490, 0x045E, 0x040E, 0x00B4, 0x2032, 0x2033};
constexpr int kCyrillicFirst = 0x0410, kCyrillicLast = 0x044F; // А..я
constexpr int kYoCapital = 0x0401, kYoSmall = 0x0451;          // Ё, ё

// A one-byte character code: ASCII as it is, then 64 Cyrillic letters, the two forms of Ё and the
// 62 signs, which fill the 128 upper bytes exactly. Bytes in the pools depend on this order, and
// byteOf repeats the offsets 64 and 65 by hand, so constructor and lookup must change together.
struct NarrowCode {
    char16_t high[128] = {};
    // The same signs keyed by character and sorted, for the binary search in byteOf; `high` serves
    // the opposite direction.
    std::array<std::pair<char16_t, uchar>, kNarrowSigns.size()> signs{};
    NarrowCode() {
        int b = 0;
        for (int c = kCyrillicFirst; c <= kCyrillicLast; ++c)
            high[b++] = char16_t(c);
        high[b++] = char16_t(kYoCapital);
        high[b++] = char16_t(kYoSmall);
        for (size_t i = 0; i < kNarrowSigns.size(); ++i) {
            signs[i] = {kNarrowSigns[i], uchar(0x80 + b)};
            high[b++] = kNarrowSigns[i];
        }
        std::sort(signs.begin(), signs.end());
    }
    // The byte of a character, or -1 when it has none.
    int byteOf(char16_t c) const {
        if (c < 0x80)
            return c;
        if (c >= kCyrillicFirst && c <= kCyrillicLast)
            return 0x80 + (c - kCyrillicFirst);
        if (c == kYoCapital)
            return 0x80 + 64;
        if (c == kYoSmall)
            return 0x80 + 65;
        // Pairs compare by character first and 0 is the smallest byte, so the search lands on the
        // entry of c if there is one.
        const auto it =
            std::lower_bound(signs.begin(), signs.end(), std::pair<char16_t, uchar>(c, 0));
        return it != signs.end() && it->first == c ? it->second : -1;
    }
    char16_t charOf(uchar b) const { return b < 0x80 ? char16_t(b) : high[b - 0x80]; }
};

// The tables are built once, at the first call, and shared by all columns; nothing changes them
// afterwards.
const NarrowCode& narrowCode() {
    static const NarrowCode code;
    return code;
}

// A text of the pool: its characters and how they are kept.
struct PoolText {
    const char* p;
    int n;
    bool wide;
};

// Reads the header putString wrote: 7 bits per byte, lowest group first, with the top bit set
// while more bytes follow. The number is the length times two, plus 1 for UTF-16. A narrow text of
// 100 characters has the header 200, stored as 0xC8 0x01. The returned pointer goes into the pool
// and is no longer valid once the pool reallocates.
PoolText poolText(const GrowBytes& pool, qint64 at) {
    const uchar* q = reinterpret_cast<const uchar*>(pool.data()) + at;
    quint64 h = 0;
    int shift = 0;
    uchar b;
    do {
        b = *q++;
        h |= quint64(b & 0x7f) << shift;
        shift += 7;
    } while (b & 0x80);
    return {reinterpret_cast<const char*>(q), int(h >> 1), bool(h & 1)};
}

// The smallest signed width that holds v: 127 takes one byte, 128 already two.
int widthOf(qint64 v) {
    if (v >= std::numeric_limits<qint8>::min() && v <= std::numeric_limits<qint8>::max())
        return 1;
    if (v >= std::numeric_limits<qint16>::min() && v <= std::numeric_limits<qint16>::max())
        return 2;
    if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
        return 4;
    return 8;
}

// Copies through memcpy because the packed bytes, reached through a byte pointer, are not read as
// integer objects. The signed types extend the sign, so a one-byte 0xFF reads as -1.
qint64 readPacked(const uchar* p, int width) {
    switch (width) {
    case 1:
        return qint8(*p);
    case 2: {
        qint16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        qint32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        qint64 v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// Cuts v down to the width without checking; PackedInts::fit has to run first for a value that may
// be larger.
void writePacked(uchar* p, int width, qint64 v) {
    switch (width) {
    case 1:
        *p = uchar(qint8(v));
        break;
    case 2: {
        const qint16 x = qint16(v);
        std::memcpy(p, &x, 2);
        break;
    }
    case 4: {
        const qint32 x = qint32(v);
        std::memcpy(p, &x, 4);
        break;
    }
    default:
        std::memcpy(p, &v, 8);
        break;
    }
}

// Capacity cut down to the size and `room` more (a copy only when it is more than that).
template <class V> void shrinkKeeping(V& v, size_t room) {
    if (v.capacity() <= v.size() + room)
        return;
    V t;
    t.reserve(v.size() + room);
    t.insert(t.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(t);
}

// The room a column read to its end keeps: a windowed refresh writes a screen or two of rows
// again and the next fetches push a chunk or so; a small share of a long list, no more.
size_t roomFor(size_t n) {
    return std::min<size_t>(n / 64, 4096);
}

} // namespace

GrowBytes::GrowBytes(const GrowBytes& other) {
    if (other.m_size == 0)
        return;
    // The copy is sized by the content, not by the other's capacity, so spare room is not copied
    // along.
    grow(other.m_size);
    std::memcpy(m_data, other.m_data, other.m_size);
    m_size = other.m_size;
}

GrowBytes::~GrowBytes() {
    std::free(m_data);
}

// Doubling keeps repeated pushes cheap, and 64 bytes is the smallest block. The members change
// only after realloc succeeded, so when bad_alloc is thrown the old block and its size are still
// valid.
void GrowBytes::grow(size_t need) {
    const size_t capacity = std::max({need, m_capacity * 2, size_t(64)});
    void* p = std::realloc(m_data, capacity);
    if (!p)
        throw std::bad_alloc();
    m_data = static_cast<char*>(p);
    m_capacity = capacity;
}

void GrowBytes::resize(size_t n) {
    if (n > m_capacity)
        grow(n);
    // Bytes that come into use are zeroed, also those left from before an earlier cut.
    // PackedInts::resize relies on this for new entries to read as 0.
    if (n > m_size)
        std::memset(m_data + m_size, 0, n - m_size);
    m_size = n;
}

// The caller must keep at + n within the size; the subtraction is unsigned and would wrap
// otherwise.
void GrowBytes::erase(size_t at, size_t n) {
    std::memmove(m_data + at, m_data + at + n, m_size - at - n);
    m_size -= n;
}

void GrowBytes::shrink(size_t room) {
    const size_t keep = m_size + room;
    if (m_capacity <= keep)
        return;
    // Handled apart because realloc with size 0 does not behave the same everywhere.
    if (keep == 0) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    void* p = std::realloc(m_data, keep);
    if (!p)
        return; // the larger block stays, which is no fault
    m_data = static_cast<char*>(p);
    m_capacity = keep;
}

void GrowBytes::swap(GrowBytes& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

// Does not check i; the caller keeps it below the number of entries.
qint64 PackedInts::get(size_t i) const {
    return readPacked(reinterpret_cast<const uchar*>(m_bytes.data()) + i * size_t(m_width),
                      m_width);
}

void PackedInts::put(size_t i, qint64 v) {
    writePacked(reinterpret_cast<uchar*>(m_bytes.data()) + i * size_t(m_width), m_width, v);
}

// Makes sure v can be stored, rewriting all entries when it needs more bytes. With three one-byte
// entries, fitting 300 turns 3 bytes into 6. The width never goes down here; only clear brings it
// back to 1.
void PackedInts::fit(qint64 v) {
    const int w = widthOf(v);
    if (w <= m_width)
        return;
    GrowBytes old;
    // The old bytes are moved aside first, because they have to be read at the old width while the
    // new ones are written at the wider one.
    old.swap(m_bytes);
    const int from = m_width;
    m_width = w;
    m_bytes.resize(m_size * size_t(w));
    for (size_t i = 0; i < m_size; ++i)
        put(i, readPacked(reinterpret_cast<const uchar*>(old.data()) + i * size_t(from), from));
}

void PackedInts::set(size_t i, qint64 v) {
    fit(v);
    put(i, v);
}

void PackedInts::push(qint64 v) {
    // Must come before the resize, since the byte count for the new entry depends on the final
    // width.
    fit(v);
    m_bytes.resize((m_size + 1) * size_t(m_width));
    put(m_size++, v);
}

void PackedInts::resize(size_t n) {
    m_bytes.resize(n * size_t(m_width));
    m_size = n;
}

PackedInts PackedInts::tail(size_t from) const {
    PackedInts t;
    t.append(*this, from);
    return t;
}

void PackedInts::append(const PackedInts& other, size_t from) {
    if (from >= other.m_size)
        return;
    // An empty list takes over the wider width at once, so the copy below can move whole blocks
    // instead of pushing entry by entry.
    if (m_size == 0)
        m_width = std::max(m_width, other.m_width);
    // Different widths cannot be copied as bytes. Each push then widens this list if a value needs
    // it.
    if (other.m_width != m_width) {
        for (size_t i = from; i < other.m_size; ++i)
            push(other.get(i));
        return;
    }
    const size_t w = size_t(m_width);
    const size_t n = other.m_size - from;
    m_bytes.resize((m_size + n) * w);
    std::memcpy(m_bytes.data() + m_size * w, other.m_bytes.data() + from * w, n * w);
    m_size += n;
}

void PackedInts::erase(size_t i) {
    m_bytes.erase(i * size_t(m_width), size_t(m_width));
    --m_size;
}

void PackedInts::clear() {
    m_bytes.clear();
    m_width = 1;
    m_size = 0;
}

void PackedInts::shrink(size_t room) {
    m_bytes.shrink(room * size_t(m_width));
}

// Asks glibc to hand free heap pages back to the system, which free alone need not do; with other
// C libraries this does nothing.
void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

ColumnKind columnKindOfDeclared(const QString& declared) {
    return kindOfDeclaredText(declared);
}

QVariant nullOfKind(ColumnKind kind) {
    return nullOf(kind);
}

// A kind given here counts as fixed, while an Unknown column takes its kind from its first
// non-NULL value. A fixed Int column that meets a fraction turns into Variant instead of Double.
ColumnStore::ColumnStore(ColumnKind kind) : m_kind(kind), m_fixed(kind != ColumnKind::Unknown) {}

ColumnStore ColumnStore::emptyLike() const {
    ColumnStore c(m_kind);
    // The constructor would mark any known kind as fixed, also one merely learned from the data,
    // so the flag is copied over it.
    c.m_fixed = m_fixed;
    return c;
}

// Cuts the column to n rows but leaves the texts in the pool and remembers where those of the cut
// rows start. When the same rows are fetched again, pushCell can point to the old bytes instead of
// storing them twice.
void ColumnStore::truncate(size_t n) {
    if (n >= m_nulls.size())
        return;
    // Example: cutting 100 rows at 60 remembers rows 60 to 99. If ten rows are pushed and the
    // column is then cut at 65, the tail gives rows 65 to 69 and the old list, from index 70 - 60
    // = 10 on, gives 70 to 99. Entry i always stands for row m_cutFrom + i at the time of the cut.
    if (m_valued && m_kind == Kind::String && m_strs.size() > n) {
        // the cut rows' starts, then those of rows cut before that were not pushed again
        PackedInts cut = m_strs.tail(n);
        if (m_cutFrom <= m_strs.size())
            cut.append(m_cut, m_strs.size() - m_cutFrom);
        m_cut = std::move(cut);
        m_cutFrom = n;
    }
    m_nulls.resize(n);
    // Variant columns never set m_valued, so their values are cut before the return below.
    if (m_vars.size() > n)
        m_vars.resize(n);
    if (!m_valued)
        return;
    m_ints.resize(std::min(m_ints.size(), n));
    m_strs.resize(std::min(m_strs.size(), n));
    if (m_reals.size() > n)
        m_reals.resize(n);
    if (m_bools.size() > n)
        m_bools.resize(n);
}

// The kind and m_fixed stay, so rows pushed later meet the same column type. The storage forms
// start over with the compact ones: whole seconds and cents.
void ColumnStore::clear() {
    m_nulls.clear();
    m_valued = false;
    m_ints.clear();
    m_msecs = false;
    m_cents = true;
    m_reals.clear();
    m_bools.clear();
    m_strs.clear();
    m_pool.clear();
    m_vars.clear();
    m_shortStrings.clear();
    m_shortCount = 0;
    m_cut.clear();
    m_cut.shrink();
    m_cutFrom = 0;
}

void ColumnStore::shrink() {
    const size_t room = roomFor(m_nulls.size());
    shrinkKeeping(m_nulls, room);
    m_ints.shrink(room);
    shrinkKeeping(m_reals, room);
    shrinkKeeping(m_bools, room);
    m_strs.shrink(room);
    m_pool.shrink(std::min<size_t>(m_pool.size() / 64, 64 * 1024));
    shrinkKeeping(m_vars, room);
    // The table of short texts and the list of cut rows only save space. Without them later texts
    // may be stored again, but the cells read the same.
    m_shortStrings.clear();
    m_shortStrings.shrink_to_fit();
    m_shortCount = 0;
    m_cut.clear();
    m_cut.shrink();
    m_cutFrom = 0;
}

// `at` must be the start of a text in the pool, because a header is decoded there.
bool ColumnStore::textEquals(qint64 at, const char16_t* p, int n) const {
    const PoolText t = poolText(m_pool, at);
    if (t.n != n)
        return false;
    if (t.wide)
        return std::memcmp(t.p, p, size_t(n) * 2) == 0;
    // A narrow text is decoded character by character; putString makes a text wide as soon as one
    // character has no byte, so both forms can occur side by side.
    const NarrowCode& code = narrowCode();
    for (int i = 0; i < n; ++i)
        if (code.charOf(uchar(t.p[i])) != p[i])
            return false;
    return true;
}

// Stores a text and returns its start in the pool. Short texts are looked up first, so repeated
// ones share a single copy; rows may therefore point to the same bytes, which must not be changed
// in place.
qint64 ColumnStore::putString(const char16_t* p, int n) {
    const bool isShort = n <= kShortMax;
    size_t slot = 0;
    if (isShort) {
        if (m_shortStrings.empty())
            m_shortStrings.assign(kShortSlots, kNoSlot);
        // The mask picks a slot only if kShortSlots is a power of two. A collision moves on to the
        // next slot, and the loop ends because at most half of the table is ever filled.
        slot = qHash(QStringView(p, n)) & (kShortSlots - 1);
        for (;;) {
            const quint32 at = m_shortStrings[slot];
            if (at == kNoSlot)
                break;
            if (textEquals(at, p, n))
                return at;
            slot = (slot + 1) & (kShortSlots - 1);
        }
    }
    const NarrowCode& code = narrowCode();
    bool narrow = true;
    // One character without a byte makes the whole text UTF-16, at two bytes per character.
    for (int i = 0; i < n && narrow; ++i)
        narrow = code.byteOf(p[i]) >= 0;
    const qint64 at = qint64(m_pool.size());
    quint64 header = (quint64(n) << 1) | (narrow ? 0 : 1);
    do {
        uchar b = uchar(header & 0x7f);
        header >>= 7;
        if (header)
            b |= 0x80;
        m_pool.push_back(char(b));
    } while (header);
    const size_t from = m_pool.size();
    if (narrow) {
        m_pool.resize(from + size_t(n));
        for (int i = 0; i < n; ++i)
            m_pool[from + size_t(i)] = char(code.byteOf(p[i]));
    } else {
        m_pool.resize(from + size_t(n) * 2);
        std::memcpy(m_pool.data() + from, p, size_t(n) * 2);
    }
    // The slot found above is still the free one. When the table is half full, or the start does
    // not fit 32 bits, the text is stored without an entry and simply is not shared later.
    if (isShort && m_shortCount < int(kShortSlots / 2) && at < qint64(kNoSlot)) {
        m_shortStrings[slot] = quint32(at);
        ++m_shortCount;
    }
    return at;
}

qint64 ColumnStore::putString(const QString& s) {
    return putString(reinterpret_cast<const char16_t*>(s.utf16()), int(s.size()));
}

QString ColumnStore::string(size_t row) const {
    const PoolText t = poolText(m_pool, m_strs.get(row));
    if (t.n == 0)
        return QStringLiteral(""); // empty, not NULL
    // Left uninitialized because both branches below write all t.n characters.
    QString s(t.n, Qt::Uninitialized);
    if (t.wide) {
        std::memcpy(s.data(), t.p, size_t(t.n) * 2);
        return s;
    }
    const NarrowCode& code = narrowCode();
    QChar* d = s.data();
    for (int i = 0; i < t.n; ++i)
        d[i] = QChar(code.charOf(uchar(t.p[i])));
    return s;
}

double ColumnStore::real(size_t row) const {
    return m_cents ? double(m_ints.get(row)) / 100.0 : m_reals[row];
}

qint64 ColumnStore::stamp(size_t row) const {
    return m_msecs ? m_ints.get(row) : m_ints.get(row) * 1000;
}

// The row must already have its place in the vector. The first value that is not exact cents turns
// the whole column into doubles: after 1.50 and 2.25, storing 0.125 converts both and stays with
// doubles until the column is cleared.
void ColumnStore::storeReal(size_t row, double v) {
    if (m_cents) {
        qint64 cents = 0;
        if (asCents(v, &cents)) {
            m_ints.set(row, cents);
            return;
        }
        std::vector<double> reals(m_ints.size());
        for (size_t r = 0; r < reals.size(); ++r)
            reals[r] = double(m_ints.get(r)) / 100.0;
        m_reals = std::move(reals);
        m_ints.clear();
        m_ints.shrink();
        m_cents = false;
    }
    m_reals[row] = v;
}

// Whole seconds are kept as long as possible because they pack tighter: 1700000000 fits four
// bytes, the same moment in milliseconds needs eight. The first stamp with a fraction of a second
// multiplies all earlier ones by 1000.
void ColumnStore::storeStamp(size_t row, qint64 ms) {
    if (!m_msecs) {
        if (ms % 1000 == 0) {
            m_ints.set(row, ms / 1000);
            return;
        }
        PackedInts msecs;
        for (size_t r = 0; r < m_ints.size(); ++r)
            msecs.push(m_ints.get(r) * 1000);
        m_ints = std::move(msecs);
        m_msecs = true;
    }
    m_ints.set(row, ms);
}

// Creates the value vector at the first non-NULL value; until then a column of NULLs costs only
// its flags. The new row must already be in m_nulls, since that size sets the length. Earlier rows
// get zeros.
void ColumnStore::materialize() {
    if (m_valued || m_kind == Kind::Unknown || m_kind == Kind::Variant)
        return;
    const size_t n = m_nulls.size();
    switch (m_kind) {
    case Kind::Int:
    case Kind::DateTime:
        m_ints.resize(n);
        break;
    case Kind::Double:
        if (m_cents)
            m_ints.resize(n);
        else
            m_reals.resize(n);
        break;
    case Kind::Bool:
        m_bools.resize(n);
        break;
    case Kind::String:
        m_strs.resize(n);
        break;
    default:
        break;
    }
    m_valued = true;
}

// Adds filler for one row so that the values stay parallel to m_nulls. For a text the filler is
// start 0, which means nothing while the flag is set.
void ColumnStore::pushZero() {
    switch (m_kind) {
    case Kind::Int:
    case Kind::DateTime:
        m_ints.push(0);
        break;
    case Kind::Double:
        if (m_cents)
            m_ints.push(0);
        else
            m_reals.push_back(0);
        break;
    case Kind::Bool:
        m_bools.push_back(false);
        break;
    case Kind::String:
        m_strs.push(0);
        break;
    default:
        break;
    }
}

QVariant ColumnStore::get(size_t row) const {
    // Variant cells hold their own NULL with its type, so they are returned before the flag is
    // looked at.
    if (m_kind == Kind::Variant)
        return m_vars[row];
    if (m_nulls[row])
        return nullOf(m_kind);
    switch (m_kind) {
    case Kind::Int:
        return QVariant(qlonglong(m_ints.get(row)));
    case Kind::Double:
        return QVariant(real(row));
    case Kind::Bool:
        return QVariant(bool(m_bools[row]));
    case Kind::String:
        return QVariant(string(row));
    case Kind::DateTime:
        return QVariant(wallClockDateTime(stamp(row)));
    default:
        return QVariant();
    }
}

// Converts a value to this column's m_kind; false when it does not fit.
bool ColumnStore::encode(const QVariant& v, Cell& c) const {
    const int id = v.metaType().id();
    switch (m_kind) {
    case Kind::Int:
        // A double is refused even when it is whole, which leads set to widen the column instead
        // of cutting off a fraction.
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
        // Any integer other than 0 counts as true, so 5 is read back as true.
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
        // Text that cannot be read as a time does not fit, and the caller then turns the column
        // into Variant, which keeps the text.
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
    // Only an all-NULL column changes m_kind without conversion; its values are stored from its
    // first non-NULL one on (materialize).
    m_kind = k;
    // Variant cells are read from m_vars without a look at the flags, so the rows so far need an
    // entry each.
    if (k == Kind::Variant)
        m_vars.assign(m_nulls.size(), QVariant());
}

// Widens the column so that v fits: integers become reals, anything else keeps the values as
// they come.
void ColumnStore::widenFor(const QVariant& v) {
    const int id = v.metaType().id();
    const size_t n = m_nulls.size();
    if (m_kind == Kind::Int && !m_fixed && (id == QMetaType::Double || id == QMetaType::Float)) {
        m_kind = Kind::Double;
        // With no values stored yet there is nothing to convert, and the column can start in the
        // cents form.
        if (!m_valued) {
            m_ints.clear();
            m_cents = true;
            return;
        }
        std::vector<double> reals(n);
        for (size_t r = 0; r < n; ++r)
            reals[r] = double(m_ints.get(r));
        m_reals = std::move(reals);
        m_ints.clear();
        m_ints.shrink();
        // The integers become doubles directly, not cents: 1, 2, 3 followed by 2.5 ends as four
        // plain doubles.
        m_cents = false;
        return;
    }
    // All cells are read before anything is cleared and before m_kind changes, because get depends
    // on both. NULL rows become typed NULLs of the former kind, and their flags stay.
    std::vector<QVariant> all(n);
    for (size_t r = 0; r < n; ++r)
        all[r] = get(r);
    m_ints.clear();
    m_reals.clear();
    m_bools.clear();
    m_strs.clear();
    m_pool.clear();
    m_shortStrings.clear();
    m_shortCount = 0;
    m_cut.clear();
    m_cutFrom = 0;
    m_valued = false;
    m_vars = std::move(all);
    m_kind = Kind::Variant;
}

void ColumnStore::pushNull() {
    m_nulls.push_back(true);
    if (m_kind == Kind::Variant)
        m_vars.push_back(QVariant());
    else if (m_valued)
        pushZero();
}

// Adds the row as NULL and then sets it, so that choosing a kind, converting and widening happen
// in set alone.
void ColumnStore::push(const QVariant& v) {
    pushNull();
    set(m_nulls.size() - 1, v);
}

// Appends a database cell. A cell of the expected type goes straight into the typed vector; one
// that does not fit is wrapped in a QVariant and takes the slower way through push.
void ColumnStore::pushCell(const SqlCell& x) {
    using T = SqlCell::Type;
    if (x.type == T::Null) {
        pushNull();
        if (m_kind == Kind::Variant)
            m_vars.back() = QVariant(QMetaType::fromType<QString>());
        return;
    }
    // NULL cells have returned by now, so the first real value decides the kind.
    if (m_kind == Kind::Unknown)
        becomeKind(x.type == T::Integer ? Kind::Int
                   : x.type == T::Real  ? Kind::Double
                   : x.type == T::Text  ? Kind::String
                                        : Kind::Variant);
    qint64 ms = 0;
    // For a DateTime column this test also does the parsing: it fills ms, which storeStamp uses
    // below.
    const bool typed =
        (m_kind == Kind::Int && x.type == T::Integer) ||
        (m_kind == Kind::Double && (x.type == T::Integer || x.type == T::Real)) ||
        (m_kind == Kind::Bool && x.type == T::Integer) ||
        (m_kind == Kind::String && x.type == T::Text) ||
        (m_kind == Kind::DateTime && x.type == T::Text && parseStampFast(x.text, x.textSize, &ms));
    if (typed) {
        m_nulls.push_back(false);
        // materialize already counts the flag just pushed and makes room for this row too, so
        // exactly one of the two may run; both together would add a value too many.
        if (m_valued)
            pushZero();
        else
            materialize();
        const size_t row = m_nulls.size() - 1;
        if (m_kind == Kind::DateTime) {
            storeStamp(row, ms);
        } else if (m_kind == Kind::String) {
            // Texts do not go through setCell here: the row is already marked non-NULL with start
            // 0, and setCell would compare against that start, possibly in an empty pool.
            qint64 at = -1;
            // Example: after a cut at 60, row 62 tries entry 2. The start is used only if the text
            // there is equal, so a changed row or a shift after an erase costs space but never
            // gives a wrong text.
            if (row >= m_cutFrom && row - m_cutFrom < m_cut.size()) {
                at = m_cut.get(row - m_cutFrom);
                // (a NULL row's start is the first text's, or nothing while the pool is empty)
                if (at < 0 || size_t(at) >= m_pool.size() || !textEquals(at, x.text, x.textSize))
                    at = -1;
            }
            m_strs.set(row, at >= 0 ? at : putString(x.text, x.textSize));
        } else {
            setCell(row, x);
        }
        return;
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

// Overwrites an existing row. Each fitting case creates the vector first, then clears the NULL
// flag and stores; whatever does not fit leaves the switch and goes through set, which may change
// the column's kind.
void ColumnStore::setCell(size_t row, const SqlCell& x) {
    using T = SqlCell::Type;
    switch (m_kind) {
    case Kind::Int:
        if (x.type == T::Integer) {
            materialize();
            m_nulls[row] = false;
            m_ints.set(row, x.integer);
            return;
        }
        break;
    case Kind::Double:
        if (x.type == T::Integer || x.type == T::Real) {
            materialize();
            m_nulls[row] = false;
            storeReal(row, x.type == T::Integer ? double(x.integer) : x.real);
            return;
        }
        break;
    case Kind::Bool:
        if (x.type == T::Integer) {
            materialize();
            m_nulls[row] = false;
            m_bools[row] = x.integer != 0;
            return;
        }
        break;
    case Kind::String:
        if (x.type == T::Text) {
            materialize();
            // A row written again with the text it holds (a refresh reading rows that did
            // not change) keeps its bytes.
            if (!m_nulls[row] && textEquals(m_strs.get(row), x.text, x.textSize))
                return;
            m_nulls[row] = false;
            m_strs.set(row, putString(x.text, x.textSize));
            return;
        }
        break;
    case Kind::DateTime:
        if (x.type == T::Text) {
            qint64 ms = 0;
            // Only the fixed forms are read here. Other time texts fall through to set, whose
            // encode uses the general parser.
            if (parseStampFast(x.text, x.textSize, &ms)) {
                materialize();
                m_nulls[row] = false;
                storeStamp(row, ms);
                return;
            }
        }
        break;
    default:
        break;
    }
    switch (x.type) {
    case T::Null:
        set(row, QVariant(QMetaType::fromType<QString>()));
        break;
    case T::Integer:
        set(row, QVariant(qlonglong(x.integer)));
        break;
    case T::Real:
        set(row, QVariant(x.real));
        break;
    case T::Text:
        set(row, QVariant(QString(reinterpret_cast<const QChar*>(x.text), x.textSize)));
        break;
    default:
        set(row, QVariant(QByteArray(x.bytes, x.byteSize)));
        break;
    }
}

// The general way to write a cell. The row must exist; the column may change its kind to take the
// value.
void ColumnStore::set(size_t row, const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        // The old value stays in the typed vector, hidden by the flag. A NULL does not settle the
        // kind of an Unknown column.
        m_nulls[row] = true;
        if (m_kind == Kind::Variant)
            m_vars[row] = v.isValid() ? v : QVariant();
        return;
    }
    if (m_kind == Kind::Unknown)
        becomeKind(kindOfMetaType(v.metaType().id()));
    if (m_kind != Kind::Variant) {
        Cell c;
        // Widening leads either to Double, which takes the number that caused it, or to Variant,
        // which takes anything, so the second call to set does not widen again.
        if (!encode(v, c)) {
            widenFor(v);
            set(row, v);
            return;
        }
        materialize();
        m_nulls[row] = false;
        switch (m_kind) {
        case Kind::Int:
            m_ints.set(row, c.i);
            break;
        case Kind::DateTime:
            storeStamp(row, c.i);
            break;
        case Kind::Double:
            storeReal(row, c.f);
            break;
        case Kind::Bool:
            m_bools[row] = c.b;
            break;
        case Kind::String:
            m_strs.set(row, putString(c.s));
            break;
        default:
            break;
        }
        return;
    }
    m_nulls[row] = false;
    m_vars[row] = v;
}

// Moves all later rows up by one. The bytes of a text stay in the pool, since other rows may share
// them.
void ColumnStore::erase(size_t row) {
    m_nulls.erase(m_nulls.begin() + std::ptrdiff_t(row));
    if (m_kind == Kind::Variant) {
        m_vars.erase(m_vars.begin() + std::ptrdiff_t(row));
        return;
    }
    if (!m_valued)
        return;
    switch (m_kind) {
    case Kind::Int:
    case Kind::DateTime:
        m_ints.erase(row);
        break;
    case Kind::Double:
        if (m_cents)
            m_ints.erase(row);
        else
            m_reals.erase(m_reals.begin() + std::ptrdiff_t(row));
        break;
    case Kind::Bool:
        m_bools.erase(m_bools.begin() + std::ptrdiff_t(row));
        break;
    case Kind::String:
        m_strs.erase(row);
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
            return m_ints.get(row) == v.toLongLong();
        if (id == QMetaType::Double || id == QMetaType::Float)
            return double(m_ints.get(row)) == v.toDouble();
        if (id == QMetaType::QString) {
            bool ok = false;
            const qint64 x = v.toString().toLongLong(&ok);
            return ok && x == m_ints.get(row);
        }
        return false;
    case Kind::Double:
        // Compares without tolerance; this works because both storage forms give back the exact
        // double that was stored.
        if (isIntegral(id) || id == QMetaType::Double || id == QMetaType::Float)
            return real(row) == v.toDouble();
        return false;
    case Kind::Bool:
        // Compares truth, not number: a stored true equals 7.
        return isIntegral(id) && bool(m_bools[row]) == (v.toLongLong() != 0);
    case Kind::String: {
        if (id != QMetaType::QString)
            return get(row) == v;
        const QString s = v.toString();
        return textEquals(m_strs.get(row), reinterpret_cast<const char16_t*>(s.utf16()),
                          int(s.size()));
    }
    case Kind::DateTime: {
        Cell c;
        // The value is converted as for storing, so a text and a QDateTime that name the same
        // wall-clock time are both equal to the cell.
        return encode(v, c) && c.i == stamp(row);
    }
    default:
        return false;
    }
}

// Shows how a value would read back from a column of this kind by passing it through a column of
// one row; this column does not change. In an Int column true comes back as 1 and a NULL text as
// an integer NULL, while a value that does not fit, such as 2.5, comes back as it is.
QVariant ColumnStore::normalized(const QVariant& v) const {
    ColumnStore one(m_kind);
    one.push(v);
    return one.get(0);
}
