#pragma once

#include "data/Schema.h"
#include "widgets/BoundGrid.h"

#include <QList>
#include <QString>

// Grids are declared as one table of columns, written with the builders below and applied with
// BoundGrid::setColumns:
//
//   const GridColumns kArrivalColumns = {
//       dateTime("_CREATE").caption("Дата").width(110),
//       col("_EVENT").caption("Событие").width(120),
//       money("_PRICE_ROZN").caption("Цена (РОЗН)").width(100),
//       number("_COUNT").caption("Кол-во").width(80),
//   };
//   grid->setColumns(kArrivalColumns);
//
// Each builder call returns a new column, so a table may start from another one's entry.
using GridColumns = QList<BoundGrid::Column>;

class GridColumn {
public:
    GridColumn(const QString& field, BoundGrid::Kind kind) {
        m_c.field = field;
        m_c.kind = kind;
        if (kind == BoundGrid::Kind::Currency || kind == BoundGrid::Kind::Number)
            m_c.align = Qt::AlignRight | Qt::AlignVCenter;
    }
    operator BoundGrid::Column() const { return m_c; }

    GridColumn caption(const QString& text) const {
        return with([&](BoundGrid::Column& c) { c.caption = text; });
    }
    GridColumn width(int px) const {
        return with([&](BoundGrid::Column& c) { c.width = px; });
    }
    GridColumn minWidth(int px) const {
        return with([&](BoundGrid::Column& c) { c.minWidth = px; });
    }
    GridColumn editable(bool on = true) const {
        return with([&](BoundGrid::Column& c) { c.editable = on; });
    }
    // In a fitted grid the column takes what the others leave (a name beside figures).
    GridColumn stretch() const {
        return with([](BoundGrid::Column& c) { c.stretch = true; });
    }
    GridColumn hidden() const {
        return with([](BoundGrid::Column& c) { c.visible = false; });
    }
    GridColumn align(Qt::Alignment a) const {
        return with([&](BoundGrid::Column& c) { c.align = a; });
    }
    // The in-place editor takes no more characters than `table`'s column of this field holds.
    GridColumn fits(const QString& table) const { return fits(table, m_c.field); }
    GridColumn fits(const QString& table, const QString& column) const {
        const int size = Schema::columnSize(table, column);
        return with([&](BoundGrid::Column& c) { c.maxLength = size; });
    }
    // A footer under the column with its sum in this format ("0.00").
    GridColumn footer(const QString& format) const {
        return with([&](BoundGrid::Column& c) { c.footerFormat = format; });
    }
    // A combo editor choosing `display` of `source` and storing its `key`.
    GridColumn lookup(Dataset* source, const QString& key, const QString& display) const {
        return with([&](BoundGrid::Column& c) {
            c.kind = BoundGrid::Kind::Lookup;
            c.lookupDataset = source;
            c.lookupKey = key;
            c.lookupDisplay = display;
        });
    }

private:
    template <class F> GridColumn with(F&& change) const {
        GridColumn copy = *this;
        change(copy.m_c);
        return copy;
    }
    BoundGrid::Column m_c;
};

// Plain text.
inline GridColumn col(const QString& field) {
    return GridColumn(field, BoundGrid::Kind::Text);
}
// Money in the locale's currency format, right-aligned.
inline GridColumn money(const QString& field) {
    return GridColumn(field, BoundGrid::Kind::Currency);
}
// A quantity: locale number without trailing zeros, right-aligned.
inline GridColumn number(const QString& field) {
    return GridColumn(field, BoundGrid::Kind::Number);
}
inline GridColumn dateTime(const QString& field) {
    return GridColumn(field, BoundGrid::Kind::DateTime);
}
inline GridColumn check(const QString& field) {
    return GridColumn(field, BoundGrid::Kind::Check);
}
inline GridColumn phone(const QString& field) {
    return GridColumn(field, BoundGrid::Kind::Phone);
}
