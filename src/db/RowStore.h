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

// One held column: values kept by type, each with a NULL mask, so that a long list costs a few
// bytes per cell instead of a QVariant.
class ColumnStore {
public:
    explicit ColumnStore(ColumnKind kind = ColumnKind::Unknown);

    ColumnKind kind() const { return m_kind; }
    size_t size() const { return m_nulls.size(); }
    void clear();
    // Gives back what growing took (a list read to its end).
    void shrink();

    QVariant get(size_t row) const;
    void set(size_t row, const QVariant& v);
    void pushNull();
    void push(const QVariant& v);
    // Appends a cell as the cursor holds it; the usual kinds go without a QVariant.
    void pushCell(const SqlCell& cell);
    void erase(size_t row);
    // Exact comparison of a held cell with a value, without building a QVariant for it.
    bool equals(size_t row, const QVariant& v) const;
    // The value as a cell of this column would read it (a timestamp text becomes a date-time).
    QVariant normalized(const QVariant& v) const;

private:
    struct StrRef {
        quint32 start = 0;
        quint32 size = 0;
    };
    struct Cell {
        qint64 i = 0;
        double f = 0;
        bool b = false;
        QString s;
    };
    static constexpr size_t kShortSlots = 2048; // power of two, at most half full
    static constexpr int kShortMax = 12;

    StrRef putString(const char16_t* p, int n);
    StrRef putString(const QString& s);
    QString string(size_t row) const;
    bool encode(const QVariant& v, Cell& c) const;
    void becomeKind(ColumnKind k);
    void widenFor(const QVariant& v);

    ColumnKind m_kind;
    bool m_fixed; // kind from the declared type
    std::vector<bool> m_nulls;
    std::vector<qint64> m_ints; // Int, DateTime (wall-clock msecs)
    std::vector<double> m_reals;
    std::vector<bool> m_bools;
    std::vector<StrRef> m_strs;
    std::vector<char16_t> m_chars;
    std::vector<QVariant> m_vars;
    // Repeated short texts (units, types) share their chars: an open-addressed table of
    // references into m_chars, looked up without building a QString.
    std::vector<StrRef> m_shortStrings;
    int m_shortCount = 0;
};
