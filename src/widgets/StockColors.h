#pragma once

#include <QColor>
#include <QVariant>

// The one colour rule of a "Кол-во" cell, shared by every grid that lists the catalog's stock
// (the catalog browser, the materials editor): nothing left is pink, little left is pale yellow,
// anything else keeps the grid's own background (an invalid colour).
namespace StockColors {

inline QColor background(const QVariant& stock) {
    if (!stock.isValid() || stock.isNull())
        return QColor();
    const double v = stock.toDouble();
    if (v <= 0)
        return QColor(252, 156, 185);
    if (v <= 10)
        return QColor(255, 255, 183);
    return QColor();
}

} // namespace StockColors
