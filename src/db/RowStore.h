#pragma once

#include "db/SqlCursor.h"

#include <QString>
#include <QVariant>
#include <vector>

// How a column of a held list keeps its values. A column whose declared type says nothing (an
// expression) takes the kind of its first non-NULL value and widens when a later value does
// not fit.
enum class ColumnKind : quint8 { Unknown, Int, Double, String, Bool, DateTime, Variant };

ColumnKind columnKindOfDeclared(const QString& declared);
// A typed NULL of the kind (what a NULL cell reads as).
QVariant nullOfKind(ColumnKind kind);

// Hands the pages the heap holds free back to the system: after a long list was read to its
// end, what its columns took while growing is free but still counted as the process's memory.
void releaseFreedMemory();
// From how many rows a list read to its end is worth the call (it walks the free blocks).
constexpr size_t kReleaseFreedRows = 20000;

// The bytes of a long column, grown with realloc: a block as large as a long list's column lives
// in pages of its own, which the system moves to a larger place without copying them, so the
// fetch that outgrows the block costs no more than any other. New bytes read 0.
class GrowBytes {
public:
    GrowBytes() = default;
    GrowBytes(const GrowBytes& other);
    GrowBytes(GrowBytes&& other) noexcept { swap(other); }
    GrowBytes& operator=(GrowBytes other) noexcept {
        swap(other);
        return *this;
    }
    ~GrowBytes();

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    char* data() { return m_data; }
    const char* data() const { return m_data; }
    char& operator[](size_t i) { return m_data[i]; }
    char operator[](size_t i) const { return m_data[i]; }
    void push_back(char c) {
        if (m_size == m_capacity)
            grow(m_size + 1);
        m_data[m_size++] = c;
    }
    void resize(size_t n);
    void erase(size_t at, size_t n);
    // Keeps the block, as a vector's clear does.
    void clear() { m_size = 0; }
    // Gives back all but `room` bytes past the size.
    void shrink(size_t room = 0);
    void swap(GrowBytes& other) noexcept;

private:
    void grow(size_t need);

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Signed integers in the narrowest width (1, 2, 4 or 8 bytes) that holds every value so far:
// ids, articles, flags and prices in hundredths mostly fit in far less than eight bytes, and a
// long list is held for as long as its window is open.
class PackedInts {
public:
    size_t size() const { return m_size; }
    qint64 get(size_t i) const;
    void set(size_t i, qint64 v);
    void push(qint64 v);
    // New rows read 0.
    void resize(size_t n);
    // The values from `from` on, in a list of their own.
    PackedInts tail(size_t from) const;
    // Appends the values of `other` from `from` on.
    void append(const PackedInts& other, size_t from);
    void erase(size_t i);
    void clear();
    // Gives back what growing took, keeping room for `room` more values.
    void shrink(size_t room = 0);

private:
    void fit(qint64 v);
    void put(size_t i, qint64 v);

    GrowBytes m_bytes;
    int m_width = 1;
    size_t m_size = 0;
};

// One held column: values kept by type, each with a NULL mask, so that a long list costs a few
// bytes per cell instead of a QVariant.
class ColumnStore {
public:
    explicit ColumnStore(ColumnKind kind = ColumnKind::Unknown);

    ColumnKind kind() const { return m_kind; }
    // An empty column that takes values as this one does (its kind, fixed or not).
    ColumnStore emptyLike() const;
    // Keeps the first n rows.
    void truncate(size_t n);
    size_t size() const { return m_nulls.size(); }
    void clear();
    // Gives back what growing took (a list read to its end), keeping a little room: a refresh
    // that reads a few rows again must not copy every column to write them.
    void shrink();

    QVariant get(size_t row) const;
    void set(size_t row, const QVariant& v);
    void pushNull();
    void push(const QVariant& v);
    // Appends a cell as the cursor holds it; the usual kinds go without a QVariant.
    void pushCell(const SqlCell& cell);
    // Sets a held row from a cell as pushCell would have taken it.
    void setCell(size_t row, const SqlCell& cell);
    void erase(size_t row);
    // Exact comparison of a held cell with a value, without building a QVariant for it.
    bool equals(size_t row, const QVariant& v) const;
    // The value as a cell of this column would read it (a timestamp text becomes a date-time).
    QVariant normalized(const QVariant& v) const;
    // Bytes the column's texts take (what the held rows point at and what they left behind).
    size_t textBytes() const { return m_pool.size(); }

private:
    struct Cell {
        qint64 i = 0;
        double f = 0;
        bool b = false;
        QString s;
    };
    static constexpr size_t kShortSlots = 2048; // power of two, at most half full
    static constexpr int kShortMax = 12;
    static constexpr quint32 kNoSlot = 0xffffffffu;

    // Appends a text to the pool (or finds it among the repeated short ones) and returns where
    // it starts.
    qint64 putString(const char16_t* p, int n);
    qint64 putString(const QString& s);
    QString string(size_t row) const;
    bool textEquals(qint64 at, const char16_t* p, int n) const;
    bool encode(const QVariant& v, Cell& c) const;
    void becomeKind(ColumnKind k);
    void widenFor(const QVariant& v);
    // Gives an all-NULL column its value storage, one zero per row held.
    void materialize();
    void pushZero();
    void storeReal(size_t row, double v);
    void storeStamp(size_t row, qint64 ms);
    double real(size_t row) const;
    qint64 stamp(size_t row) const;

    ColumnKind m_kind;
    bool m_fixed; // kind from the declared type
    std::vector<bool> m_nulls;
    // Whether values are stored: a column NULL in every row so far (a photo id nobody set, an
    // unused note) keeps only its NULL marks.
    bool m_valued = false;
    // Int: the values. DateTime: wall-clock seconds, or milliseconds once a value had some
    // (m_msecs). Double: hundredths while every value is exactly its hundredths (m_cents),
    // after that the values in m_reals.
    PackedInts m_ints;
    bool m_msecs = false;
    bool m_cents = true;
    std::vector<double> m_reals;
    std::vector<bool> m_bools;
    // String: where each row's text starts in m_pool. A text is its header (a varint of
    // length * 2 + wide) and its characters: one byte each when every character has one in the
    // narrow code (ASCII, Cyrillic and the usual signs of a price list), UTF-16 otherwise.
    PackedInts m_strs;
    GrowBytes m_pool;
    std::vector<QVariant> m_vars;
    // Repeated short texts (units, types) share their bytes: an open-addressed table of their
    // starts in m_pool, looked up without building a QString.
    std::vector<quint32> m_shortStrings;
    int m_shortCount = 0;
    // Where the texts of rows cut by truncate() start (rows m_cutFrom on): the same rows read
    // again mostly bring the same texts, which then keep their bytes instead of growing the
    // pool on every refresh.
    PackedInts m_cut;
    size_t m_cutFrom = 0;
};
